#pragma once
// The one-scene renderer of a large model space: instead of one Qt item per
// drawn piece, the drawing becomes few large items, one per bundle (layer,
// tile, kind, pen, draw-order level). Building has two steps so that the slow
// one can leave the window thread: emit_all turns entities into fragments
// and makes no Qt item (any thread); assemble makes the items (window
// thread). After an edit, update_entities replaces only the fragments of the
// touched entities. Layer visibility is item visibility: every layer is
// drawn into bundles and the items of layers not shown are hidden.
//
// Calling order: construct; set `hidden`; emit_all (once, any thread);
// assemble (window thread); then update_entities and apply_visibility on the
// window thread. A cancelled or failed run leaves a scene to discard.
//
// Scene marks set on the Qt scene: pelmio_heavy (true), pelmio_heavy_scene
// (this object, as void*), pelmio_items_by_layer (&items_by_layer, as void*),
// pelmio_layer_vis (QVariantMap layer → visibility last applied), and after
// each run or update pelmio_missing_block_refs and pelmio_broken_entities
// (QStringList), as the light render path sets them.
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QPen>
#include <QPolygonF>
#include <QRectF>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/draw/config.h"
#include "render/lod.h"
#include "dxf/draw/properties.h"
#include "dxf/math/bulge.h"
#include "render/frontend.h"
#include "render/heavy_scene/bundle.h"
#include "render/layer_visibility.h"
#include "modules/state/draw_order/draw_order.h"

class QTransform;

namespace pelmio {

/// The text recorded for a reference in a cycle or nested too deeply.
inline constexpr const char* CYCLE_ISSUE = "INSERT（循環・深すぎる参照）";


/// Blocks of at least this many entities are drawn once per run, in block
/// coordinates, and every top-level reference places those pieces by its
/// own map instead of drawing the block out again.
inline constexpr std::size_t SHARED_BLOCK_MIN = 256;

/// The progress of a run, written by the run and read by the window; and the
/// cancel flag, written by the window and read by the run every 500 entities.
struct EmitState {
    std::atomic<std::int64_t> done{0};
    std::atomic<std::int64_t> total{0};
    std::atomic<bool> cancel{false};
};

class HeavyFrontend;
class CaptureBackend;

class HeavyScene {
public:
    /// Raised by emit_all when the cancel flag was seen; (done, total) at that moment.
    struct Cancelled : std::runtime_error {
        Cancelled(std::int64_t d, std::int64_t t);
        std::int64_t done, total;
    };
    using EntityId = const dxf::Entity*;
    /// Issues of one top-level entity: (kind "block" or "entity", detail).
    using Issues = std::set<std::pair<std::string, std::string>>;

    /// Fills `scene` (a new one when null; a caller that emits on a worker
    /// makes it on the window thread first). `extent`: the model space's
    /// extent; without it everything lies in one tile.
    HeavyScene(const dxf::Document& doc, dxf::Configuration config, std::optional<SceneExtent> extent = std::nullopt,
               QGraphicsScene* scene = nullptr, bool screen_contrast = true);
    virtual ~HeavyScene();
    HeavyScene(const HeavyScene&) = delete;
    HeavyScene& operator=(const HeavyScene&) = delete;

    QGraphicsScene& scene() const noexcept { return *_scene; }
    /// Takes the scene this object made itself (null for a caller's scene).
    std::unique_ptr<QGraphicsScene> take_scene() { return std::move(_owned_scene); }

    /// Makes the fragments of every model-space entity, in drawing order.
    /// Makes no Qt item. Raises Cancelled when `state->cancel` is seen set.
    /// With `threads` above 1 the entities are cut into that many runs of
    /// the drawing order, emitted side by side and joined in order: the
    /// bundles, ranks, entity filing and issues are those of one thread. A
    /// derived class, whose overrides a side run would not call, is always
    /// emitted on the calling thread alone.
    void emit_all(EmitState* state = nullptr, int threads = 1);
    /// Makes and updates the items (window thread); applies `visible` when given.
    QGraphicsScene& assemble(const std::optional<ShownLayers>& visible = std::nullopt);
    /// `assemble` in slices, so that the window thread can turn its event
    /// loop in between: makes items until `until` has passed and answers
    /// false while some are left; the call that answers true has done all
    /// that `assemble` does. Nothing else may change the scene meanwhile.
    bool assemble_until(std::chrono::steady_clock::time_point until,
                        const std::optional<ShownLayers>& visible = std::nullopt);
    /// Replaces the fragments of the touched entities (repetitions allowed);
    /// returns the count of distinct entities drawn again.
    std::size_t update_entities(const std::vector<dxf::EntityPtr>& touched,
                                const std::optional<ShownLayers>& visible = std::nullopt);
    /// Shows exactly the layers `visible` shows (a ShownLayers: by key, and
    /// names it never hid count as shown); no rebuild.
    void apply_visibility(const ShownLayers& visible);
    /// The same for a plain list of names (exact names).
    void apply_visibility(const std::vector<std::string>& visible);
    /// True stops Qt from painting the bundle items (the canvas paints them).
    void set_paint_disabled(bool flag);
    /// Grows with every update or assembly, which may free or move the items
    /// and fragments that painting work units point into.
    std::uint64_t revision() const noexcept { return _revision; }
    /// False once this object has gone: lets a holder of its pointer tell.
    std::shared_ptr<const bool> alive_flag() const { return _alive; }
    /// Shows the scene on the canvas colour `background` without emitting it
    /// again: every bundle takes the colour its pieces show there, and later
    /// updates draw for it. False, with nothing changed, when a colour cannot
    /// be told (see recoloured), when two styles would become one, when an
    /// image's pixels follow the background, or for a scene drawn without
    /// the screen contrast (window thread, outside a run).
    bool recolour(const std::string& background);

    /// Freeing the side runs of an emission on several threads takes a tenth
    /// of a second over a million entities. With this set, emit_all keeps
    /// them once they are joined, for take_side_runs to hand over, instead
    /// of letting them go before it returns.
    bool keep_side_runs = false;
    /// Lets go of the side runs the last emit_all kept (any thread, once;
    /// nothing to do when it kept none). Until it is called they go with
    /// this object.
    std::function<void()> take_side_runs();

    /// Handles skipped at top level (temporarily hidden); set before building or updating.
    HandleSet hidden;
    /// True for a top-level entity that is not drawn at all (a picture of a
    /// part of the drawing leaves out what cannot reach it); set before
    /// building. Called from every thread of an emission.
    std::function<bool(const dxf::Entity&)> leave_out;
    /// Bundles are told apart by the pen number too, not only by the colour
    /// it shows: a print scene gives each pen number its own width, and two
    /// numbers may show one colour. Set before building.
    bool key_by_pen = false;
    /// Applied to the resolved properties of every entity drawn, as the
    /// screen front end's property overrides are (a print scene's white to
    /// black on white paper). Set before building.
    dxf::PropertyOverride property_override;
    /// The least entity count of a block whose references share its pieces
    /// (0: every reference draws its block out); set before building.
    std::size_t shared_block_min = SHARED_BLOCK_MIN;
    /// (done, total) of the last run.
    std::pair<std::int64_t, std::int64_t> progress{0, 0};
    /// Tile size in drawing units (0: one tile) and the tile count chosen.
    double tile = 0.0;
    int tiles = 0;

    const std::vector<std::unique_ptr<Bundle>>& bundles() const noexcept { return _bundles; }
    const Bundle* bundle_of_item(const QGraphicsItem* item) const;
    const std::map<std::string, std::unordered_set<QGraphicsItem*>>& items_by_layer() const noexcept {
        return _items_by_layer;
    }
    const std::unordered_map<EntityId, Issues>& render_issues() const noexcept { return _render_issues; }
    /// The image items of each entity.
    const std::unordered_map<EntityId, std::vector<QGraphicsItem*>>& extra_items() const noexcept {
        return _extra_items;
    }

protected:
    /// Prepares a run: render context (every layer counts visible), capture
    /// back end, front end (`_fe`), background; clears the property memo.
    virtual void _begin();
    /// Emits one top-level entity; a derived class skips it by not calling this.
    virtual void _emit_top(const dxf::Entity& entity);
    /// Resolved properties of an entity for the fast path and block references;
    /// memoised. An override returns a changed copy.
    virtual const dxf::Properties& _props(const dxf::Entity& entity);
    void _end();
    /// The front end of the run that _begin prepared.
    dxf::Frontend& _frontend() const;

    HeavyFrontend* _fe = nullptr;
    EntityId _cur_id = nullptr;
    /// Part of the key under which resolved properties are remembered: a
    /// derived class whose property overrides answer differently for the
    /// same entity attributes (by the top-level entity being drawn) sets it
    /// to tell those answers apart before it draws.
    std::uint32_t _props_tag = 0;

private:
    friend class CaptureBackend;
    struct PropMemo;
    struct ShardOf {};
    /// A side run of `owner`'s emission: the same drawing, configuration,
    /// tiles and levels, no Qt scene; its glyph paths are the owner's.
    HeavyScene(HeavyScene& owner, ShardOf);
    /// Emits order[begin, end) as a side run (or the calling thread's first
    /// run): false when the cancel or `stop` was seen. `done` grows by the
    /// entities emitted, every CHECK_EVERY of them and at the end.
    bool _emit_span(const std::vector<dxf::EntityPtr>& order, std::size_t begin, std::size_t end,
                    std::atomic<std::int64_t>& done, const std::atomic<bool>* cancel, const std::atomic<bool>& stop);
    void _emit_parallel(const std::vector<dxf::EntityPtr>& order, EmitState* state, int runs);
    struct SideRanks {
        /// Per later side run: its ranks → this scene's.
        std::vector<std::vector<std::uint32_t>> maps;
        /// Per rank of this scene: the fragments and members coming to it.
        std::vector<std::pair<std::size_t, std::size_t>> coming;
    };
    /// Ranks every bundle of the later side runs, in order, as one thread
    /// would have met them, and counts what each rank will take over.
    SideRanks _rank_side_runs(const std::vector<std::unique_ptr<HeavyScene>>& shards);
    /// Moves every side-run bundle's fragments into the bundle of its rank
    /// here (made when missing), on up to `threads` threads; the side runs'
    /// bundles are left empty.
    void _join_bundles(const std::vector<std::unique_ptr<HeavyScene>>& shards, const SideRanks& ranks, int threads);
    /// Lets the side runs go, side by side.
    static void _let_go(std::vector<std::unique_ptr<HeavyScene>>& shards);
    /// The side runs kept by the last emission (keep_side_runs).
    std::vector<std::unique_ptr<HeavyScene>> _kept_side_runs;
    /// Takes over a later side run's flat runs, entity filing, issues and images.
    void _absorb(HeavyScene& shard, const std::vector<std::uint32_t>& rank_map);
    struct Resolved {
        dxf::Properties props;
        dxf::BackendProperties bp;
        std::vector<double> dashes;
    };

    /// A large block's pieces for one set of reference properties, made by
    /// the first top-level reference of a run (shared_blocks.cpp).
    struct SharedBlock {
        struct Group {
            dxf::BackendProperties bp;
            BundleKind kind = BundleKind::STROKE;
            std::shared_ptr<SharedPieces> pieces = std::make_shared<SharedPieces>();
            std::vector<double> pending; // segments joined into one run until it is full
            QPointF anchor; // the first piece's first point: its tile, placed
            bool anchored = false;
            /// Makes the joined segments a piece.
            void flush();
        };
        std::vector<Group> groups;
        std::vector<std::pair<std::string, std::string>> issues;
        /// False when the block holds what placing cannot carry (images):
        /// every reference draws it out.
        bool usable = true;
        /// Dashes were laid or the front end drew (flattened, hatched) in
        /// block coordinates: only a map that neither scales nor mirrors
        /// places the pieces as drawing the block out would.
        bool rigid_only = false;
    };
    /// Draws a top-level reference by placing its block's shared pieces by
    /// `map`; false when the reference must draw its block out.
    bool _place_shared(const dxf::Entity& ref, const dxf::BlockLayout& block, const dxf::Properties& props,
                       const QTransform& map);
    std::shared_ptr<SharedBlock> _capture_block(const dxf::BlockLayout& block, const dxf::Properties& props);
    /// Keeps a piece of the block being captured.
    void _capture_piece(const dxf::BackendProperties& bp, BundleKind kind, Fragment piece, QPointF first);
    void _capture_run(const dxf::BackendProperties& bp, const double* numbers, std::size_t n);
    SharedBlock::Group& _capture_group(const dxf::BackendProperties& bp, BundleKind kind);
    /// Within a run: the shared blocks by (block, reference properties).
    std::map<std::pair<const dxf::BlockLayout*, const dxf::Properties*>, std::shared_ptr<SharedBlock>>
        _shared_blocks;
    SharedBlock* _capturing = nullptr; // the block whose pieces are being made

    void _emit(const dxf::Entity& e, const QTransform* t);
    bool _fast(const dxf::Entity& e, const QTransform* t);
    void _emit_insert(const dxf::Entity& ref, const QTransform* t);
    /// Draws the block's entities under a reference of properties `props`, mapped by `t`.
    void _emit_block(const dxf::BlockLayout& block, const dxf::Properties& props, const QTransform* t);
    void _fallback(const dxf::Entity& e, const QTransform* t);
    const Resolved& _resolved(const dxf::Entity& e);
    std::vector<double> _dash_pattern(const dxf::Properties& p);
    void _record_issue(const std::string& kind, const std::string& detail);
    void _publish_issues();
    void _apply_marks();

    Bundle& _bundle(const dxf::BackendProperties& bp, BundleKind kind, double x, double y);
    /// A flat run of `n` numbers (at least one segment to count).
    void _add_run(const dxf::BackendProperties& bp, const double* numbers, std::size_t n);
    void _add_stroke(const dxf::BackendProperties& bp, QPainterPath path);
    /// `oriented`: the outlines are ready for the winding rule already.
    void _add_fill(const dxf::BackendProperties& bp, QPainterPath path, bool oriented = false);
    void _add_point(const dxf::BackendProperties& bp, double x, double y);
    /// The glyphs of one text (never empty), as one fill of its first glyph's tile.
    void _add_glyphs(const dxf::BackendProperties& bp, GlyphRun run);
    /// A glyph's outline as a Qt path, made once per glyph and direction.
    std::shared_ptr<const QPainterPath> _glyph_path(const std::shared_ptr<const dxf::GlyphOutline>& glyph,
                                                    bool reversed);
    const QPen& _pen(const std::string& color, double lineweight);

    /// Takes the entities of `sorted` (ascending by std::less, no repeats)
    /// out of every bundle and their images off the scene.
    void _remove_entities(const std::vector<EntityId>& sorted);
    /// An image waits as a record until the items are made (images.cpp).
    void _add_image(const dxf::ImageData& image, const dxf::BackendProperties& bp);
    void _flush_images();
    void _remove_images(EntityId e);
    void _rebuild_dirty();
    /// Makes or refreshes the items of the dirty bundles from `_assembly.next`
    /// on until `until` has passed; true when it reached the last bundle.
    bool _make_items(std::chrono::steady_clock::time_point until);
    /// Drops the emptied bundles and restacks the new items.
    void _end_items();
    /// Where a sliced assembly (or an update's rebuild) has come.
    struct Assembly {
        bool running = false;
        std::size_t next = 0;
        std::vector<Bundle*> created;
        bool emptied = false;
    };
    Assembly _assembly;
    void _restack(const std::vector<Bundle*>& created);
    /// Takes the items of emptied bundles off the scene and deletes them.
    void _take_off(std::vector<Bundle*>& emptied);
    void _register(QGraphicsItem* item, const std::string& layer);
    void _set_layer_visible(const std::string& layer, bool shown);

    const dxf::Document* _doc;
    dxf::Configuration _config;
    bool _screen_contrast;
    QGraphicsScene* _scene;
    std::unique_ptr<QGraphicsScene> _owned_scene;
    bool _paint_disabled = false;

    /// The numbers of the full run's flat runs (side runs' stores join it).
    RunStore _runs;
    /// Room reused for the flat run being made (dashes, a front end's lines).
    std::vector<double> _run_scratch;
    /// Room reused for the vertices of a polyline with arcs.
    std::vector<dxf::BulgeVertex> _bulge_scratch;
    std::vector<std::unique_ptr<Bundle>> _bundles; // creation order
    /// A bundle key is a style (layer, colour, lineweight, kind, level) and a
    /// tile. Styles are few and numbered once; the rank of every key ever
    /// made is found by (style number, tile), which hashes and compares no text.
    struct StyleKey {
        std::string layer;
        std::string color;
        double lineweight = 0.0;
        BundleKind kind = BundleKind::STROKE;
        int level = 0;
        int pen = 0; // the pen number with key_by_pen, else 0
        bool operator==(const StyleKey&) const = default;
    };
    struct StyleKeyHash {
        std::size_t operator()(const StyleKey& k) const noexcept;
    };
    struct TileKey {
        std::uint32_t style = 0;
        std::int64_t ix = 0, iy = 0;
        bool operator==(const TileKey&) const = default;
    };
    struct TileKeyHash {
        std::size_t operator()(const TileKey& k) const noexcept;
    };
    std::unordered_map<StyleKey, std::uint32_t, StyleKeyHash> _styles;
    /// The tiles of the extent (and one beyond each edge) form a grid; each
    /// style that occurs keeps the rank + 1 of every cell of it (0: none yet),
    /// made when the style first occurs. Tiles off the grid are found by key.
    std::vector<std::vector<std::uint32_t>> _style_grids;
    std::int64_t _grid_x0 = 0, _grid_y0 = 0, _grid_w = 1, _grid_h = 1;
    std::unordered_map<TileKey, std::uint32_t, TileKeyHash> _ranks;
    std::uint32_t _rank_count = 0; // keys ranked so far
    std::vector<std::uint32_t> _rank_styles; // the style of each rank
    /// The number of a style, given when it first occurs.
    std::uint32_t _style_of(const StyleKey& key);
    /// The rank of a style in a tile, given when the pair first occurs.
    std::uint32_t _rank_of(std::uint32_t style, Tile at);
    const StyleKey* _last_style_key = nullptr; // the style of the last fragment
    std::uint32_t _last_style = 0;
    std::uint32_t _last_bundle_style = 0;
    /// The bundles of each entity by their ranks: a rank names its key for
    /// the life of the scene, and is far smaller to keep than the key. The
    /// full run files (entity, rank) pairs in one table sorted by entity when
    /// the run ends, 16 bytes a pair where a map keeps a node and a list per
    /// entity; entities drawn again by an update are filed in the map.
    std::vector<std::pair<EntityId, std::uint32_t>> _rank_table;
    std::unordered_map<EntityId, std::vector<std::uint32_t>> _entity_bundles;
    bool _filing_table = false; // within the full run: pairs go to the table
    void _sort_rank_table();
    std::vector<Bundle*> _by_rank; // the live bundle of each rank, null when it went
    bool _new_member = false; // whether the last _bundle call found the current entity new there
    // Within a run: the bundle of the last fragment, and the current entity's ranks.
    Bundle* _last_bundle = nullptr;
    std::vector<std::uint32_t>* _cur_ranks = nullptr;
    EntityId _ranks_of = nullptr;
    std::unordered_map<const QGraphicsItem*, Bundle*> _bundle_of_item;
    std::map<std::string, std::unordered_set<QGraphicsItem*>> _items_by_layer;
    std::unordered_map<std::string, bool> _layer_vis;

    struct PendingImage {
        EntityId entity;
        std::string layer;
        dxf::ImageData data;
        std::string handle;
        int level = 0;
    };
    std::vector<PendingImage> _pending_images;
    std::unordered_map<EntityId, std::vector<QGraphicsItem*>> _extra_items;

    std::unordered_map<EntityId, Issues> _render_issues;
    std::vector<EntityId> _issue_order;
    QStringList _missing_refs, _broken;

    std::unique_ptr<PropMemo> _memo;
    std::map<std::pair<std::string, double>, std::vector<double>> _dash_cache;
    std::map<std::pair<std::string, double>, QPen> _pens;
    struct GlyphPaths {
        std::shared_ptr<const dxf::GlyphOutline> source;
        std::shared_ptr<const QPainterPath> forward, reversed;
    };
    /// Every glyph the scene's texts show, shared by all of them for its life.
    std::unordered_map<const dxf::GlyphOutline*, GlyphPaths> _glyph_paths;
    /// The emission this one is a side run of; null for a scene's own.
    HeavyScene* _owner = nullptr;
    std::mutex _glyph_lock; // side runs share the owner's glyph paths
    std::vector<const dxf::Properties*> _ref_props; // block-reference properties being expanded
    std::vector<const dxf::BlockLayout*> _block_path; // blocks being expanded
    std::unordered_map<std::string, dxf::BlockLayoutPtr> _blocks_by_name; // within a run
    std::string _cur_layer = "0";
    /// The draw-order levels of the last full run; entities of different
    /// levels never share a bundle, and a higher level covers a lower one.
    draw_order::Levels _levels;
    const draw_order::Levels* _lv = &_levels; // a side run reads its owner's
    int _cur_level = 0;
    bool _fast_points = true;
    bool _solid_lines = false;

    std::unique_ptr<dxf::RenderContext> _ctx;
    std::unique_ptr<CaptureBackend> _capture;
    std::unique_ptr<HeavyFrontend> _fe_owned;
    /// Read by the bundle items, which the scene may keep longer than this object.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    std::uint64_t _revision = 0;
};

/// The item that draws a points bundle: every point as a round cosmetic dot
/// 2 pixels wide, with one draw-points call.
class PointsItem : public QGraphicsItem {
public:
    explicit PointsItem(const QPen& pen);
    void set_points(QPolygonF points);
    const QPolygonF& points() const noexcept { return _points; }
    QPen pen() const { return _pen; }
    void set_pen(const QPen& pen);
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget = nullptr) override;

private:
    QPen _pen;
    QPolygonF _points;
    QRectF _rect;
};

/// The item that draws a stroke or fill bundle straight from the bundle's
/// fragments: flat runs as lines, paths one by one, fills with the bundle's
/// brush. It keeps no copy of the geometry, only its rectangle, so a scene
/// holds each piece once and an update only measures the changed bundles.
class BundleItem : public QGraphicsItem {
public:
    /// `alive` turns false when the bundle's HeavyScene goes, which may
    /// happen before its scene goes: the item then paints nothing.
    BundleItem(const Bundle& bundle, std::shared_ptr<const bool> alive);
    /// Measures the bundle's fragments again after they changed.
    void refresh();
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget = nullptr) override;

private:
    const Bundle* _bundle;
    std::shared_ptr<const bool> _alive;
    QRectF _rect;
};

/// Paints every fragment of a stroke or fill bundle with its pen or brush.
void paint_bundle(QPainter& painter, const Bundle& bundle);

/// Screen pixels above which a bundle item is painted fragment by fragment.
inline constexpr double CULL_LIMIT_PX = 6000.0;
/// Fragments per work unit of such a bundle.
inline constexpr std::size_t CULL_CHUNK = 400;

/// A piece of painting: takes a painter already mapping scene coordinates to the target.
using WorkUnit = std::function<void(QPainter&)>;

/// The work units that paint `items` (bottom first) of a heavy scene (or
/// none) for the canvas's background raster, produced one at a time on
/// request: a bundle wider or taller than CULL_LIMIT_PX screen pixels gives
/// one unit per CULL_CHUNK fragments, culled against `visible`; every other
/// item one unit. `view_scale`: screen pixels per drawing unit. With
/// `contentless_only`, hidden items and items that paint themselves are
/// passed over as they are reached, so that sorting them out costs the
/// slices rather than the turn that lists the items.
class RasterUnits {
public:
    RasterUnits(const HeavyScene* heavy, std::vector<QGraphicsItem*> items, QRectF visible, double view_scale,
                bool contentless_only = false);
    /// The next unit; nothing at the end.
    std::optional<WorkUnit> next();
    /// How many fragments (or a placement's pieces) the last unit produced
    /// covers (0 for a whole item).
    std::size_t last_fragment_count() const noexcept { return _last_count; }

private:
    const HeavyScene* _heavy;
    std::vector<QGraphicsItem*> _items;
    QRectF _visible;
    double _limit;
    bool _contentless_only;
    std::size_t _item = 0;
    // The bundle being cut into chunks: its fragments listed when reached.
    std::vector<const Fragment*> _frags;
    const Bundle* _bundle = nullptr;
    std::size_t _at = 0;
    std::size_t _inner = 0; // the next piece of the placement at _at
    std::size_t _last_count = 0;
};
RasterUnits raster_units(const HeavyScene* heavy, std::vector<QGraphicsItem*> items, QRectF visible,
                         double view_scale, bool contentless_only = false);

/// Paints one item of a heavy scene with a painter already in scene coordinates.
void paint_item(QPainter& painter, QGraphicsItem& item);
/// Paints fragments of a bundle culled against `visible`; with `map`, the
/// fragments are a placement's pieces, mapped by it into the world.
void paint_fragments(QPainter& painter, const Bundle& bundle, const std::vector<const Fragment*>& fragments,
                  const QRectF& visible, const QTransform* map = nullptr);
/// Whether the segment's bounding box meets the rectangle (touching counts).
bool segment_box_meets(double x1, double y1, double x2, double y2, double x0, double y0, double xr, double yb);

} // namespace pelmio
