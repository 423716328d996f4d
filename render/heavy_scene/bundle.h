#pragma once
// The pieces a large-drawing scene is made of: fragments (flat segment runs,
// stroke and fill paths, points) in world coordinates, grouped into bundles
// of one layer, tile, kind, pen and draw-order level, each drawn by one item.
// Nothing here makes a Qt item, so fragments may be built on a worker thread.
#include <QBrush>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "render/fill_outlines.h"

class QGraphicsItem;

namespace pelmio::dxf {
class Entity;
}

namespace pelmio {

/// Fewest and most tiles across the larger side of the extent, and the entities aimed at per tile.
inline constexpr int TILES_MIN = 8;
inline constexpr int TILES_MAX = 48;
inline constexpr int TARGET_ENTITIES_PER_TILE = 300;
/// Most dashes laid along one line; a longer walk (a tiny pattern against a
/// long line) would exhaust memory, so such a line is drawn solid.
inline constexpr std::size_t MAX_DASHES_PER_LINE = 100000;

/// Tile count for `n` entities: ⌊√(max(1, n) / 300)⌋ clamped to 8..48.
int tiles_for(std::int64_t n);

struct Tile {
    std::int64_t ix = 0;
    std::int64_t iy = 0;
    bool operator==(const Tile&) const = default;
};
/// The tile of a point on a grid of `size` anchored at the world origin; all
/// of (0, 0) when `size` is 0 (or not a usable number). Tiles cut the drawing
/// into items that Qt can leave unpainted off screen; nothing is searched by
/// them, so they are no index like the spatial index's or the snap grid.
Tile tile_of(double x, double y, double size);

/// The dashes of `pattern` (dash, gap, ... all > 0) along one line, as a flat
/// run x1, y1, x2, y2, ...; the pattern restarts at the line's start and the
/// last piece is cut at its end. Empty for a line of no length. When more
/// than `max_dashes` dashes would come, the whole line is one segment.
std::vector<double> dash_segments(double x1, double y1, double x2, double y2, const std::vector<double>& pattern,
                                  std::size_t max_dashes = MAX_DASHES_PER_LINE);
/// The same into `out` (cleared first), which keeps its room for the next line.
void dash_segments_into(std::vector<double>& out, double x1, double y1, double x2, double y2,
                        const std::vector<double>& pattern, std::size_t max_dashes = MAX_DASHES_PER_LINE);

/// The numbers of many flat runs in a few large blocks: a full emission
/// makes no allocation per run, and fresh memory is touched a large page at
/// a time where the system offers them (the first touch of every small page
/// is a fault, and the faults are a large share of making a scene). Numbers
/// stay where they were put until the store goes; a store is used by one
/// thread at a time.
class RunStore {
public:
    RunStore() = default;
    ~RunStore();
    RunStore(const RunStore&) = delete;
    RunStore& operator=(const RunStore&) = delete;

    /// A copy of `n` numbers that stays put for the store's life.
    const double* keep(const double* numbers, std::size_t n);
    /// Takes over every block of `other`; the runs kept there stay where they are.
    void absorb(RunStore& other);
    /// Bytes of the blocks taken so far.
    std::size_t reserved_bytes() const noexcept;

private:
    struct Block {
        double* data = nullptr;
        std::size_t capacity = 0; // numbers
        bool mapped = false; // from the system's page mapping, else from the heap
    };
    void grow(std::size_t at_least);
    std::vector<Block> _blocks;
    double* _next = nullptr;
    std::size_t _left = 0;
};

/// Bundle kinds: stroke, fill, points.
enum class BundleKind : char { STROKE = 'S', FILL = 'F', POINTS = 'D' };

/// One glyph of a text in a fill bundle: an outline that every text showing
/// the glyph shares (ready for the winding rule), placed by its own affine
/// map (Qt's m11, m12, m21, m22, dx, dy) into world coordinates.
struct PlacedOutline {
    std::shared_ptr<const QPainterPath> outline;
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
};
/// The glyphs of one text: a fill path kept as shared outlines and their
/// placements, a small fraction of the memory of the outlines written out.
using GlyphRun = std::vector<PlacedOutline>;

/// A flat run: every four numbers one segment. The numbers of a full
/// emission's runs lie in the scene's run store; a run made otherwise (by an
/// update, or by hand) holds its own, so that edits never grow the store.
class FlatRun {
public:
    FlatRun() = default;
    /// A run holding its own copy of the numbers.
    FlatRun(const std::vector<double>& numbers) : FlatRun(numbers.data(), numbers.size()) {}
    FlatRun(const double* numbers, std::size_t n);
    /// A run of `n` numbers that `store` keeps.
    static FlatRun kept(RunStore& store, const double* numbers, std::size_t n);
    FlatRun(FlatRun&&) noexcept = default;
    FlatRun& operator=(FlatRun&&) noexcept = default;

    const double* data() const noexcept { return _data; }
    std::size_t size() const noexcept { return _size; }
    bool empty() const noexcept { return _size == 0; }
    double operator[](std::size_t i) const noexcept { return _data[i]; }
    const double* begin() const noexcept { return _data; }
    const double* end() const noexcept { return _data + _size; }
    /// Whether the numbers are the same, wherever they are kept.
    friend bool operator==(const FlatRun& a, const FlatRun& b) noexcept;

private:
    std::unique_ptr<double[]> _own;
    const double* _data = nullptr;
    std::size_t _size = 0;
};

struct BlockPlacement;
/// A large block's pieces of one style placed by one reference: the pieces
/// are made once in block coordinates and shared by every reference, so a
/// block of many thousand lines inserted a thousand times is held once.
struct Placed {
    std::shared_ptr<const BlockPlacement> at;
};

/// One piece of one top-level entity: a flat run, a stroke path, a fill path,
/// a point, the glyphs of a text (a fill path too), or a block's shared
/// pieces placed by a reference. The kind of the bundle tells a stroke path
/// from a fill path.
using Fragment = std::variant<FlatRun, QPainterPath, QPointF, GlyphRun, Placed>;

/// The pieces of one style that a block shows, in block coordinates. They
/// never hold a Placed of their own.
struct SharedPieces {
    std::vector<Fragment> fragments;
    /// The rectangle of every piece's points (control points of paths); null for none.
    QRectF bounds;
};
/// Shared pieces and the map from block coordinates into the world.
struct BlockPlacement {
    std::shared_ptr<const SharedPieces> pieces;
    QTransform map;
};

/// The fragment's pieces in the world: a Placed's pieces each mapped, any other
/// fragment itself; `f` takes the piece and the map it needs (null: none).
template <class F>
void for_each_piece(const Fragment& fragment, F&& f) {
    if (const auto* placed = std::get_if<Placed>(&fragment)) {
        for (const Fragment& piece : placed->at->pieces->fragments) f(piece, &placed->at->map);
        return;
    }
    f(fragment, static_cast<const QTransform*>(nullptr));
}
/// The glyphs placed once more by `map`.
GlyphRun mapped_glyph_run(const GlyphRun& run, const QTransform& map);
/// The rectangle of a fragment's points in the world (control points of
/// paths; for a Placed, its pieces' rectangle mapped); null for none.
QRectF fragment_rect(const Fragment& fragment);

/// Appends every glyph of the run, placed, to `out`.
void append_glyph_run(QPainterPath& out, const GlyphRun& run);
/// The rectangle of the run's placed control points; null for no glyphs.
QRectF glyph_run_rect(const GlyphRun& run);

/// (layer, tile, kind, colour, lineweight rounded to 4 decimals, draw-order
/// level, pen number where the scene keys by it, else 0).
struct BundleKey {
    std::string layer;
    Tile tile;
    BundleKind kind = BundleKind::STROKE;
    std::string color;
    double lineweight = 0.0;
    int level = 0;
    int pen = 0;
    bool operator==(const BundleKey&) const = default;
};
struct BundleKeyHash {
    std::size_t operator()(const BundleKey& k) const noexcept;
};

/// The lineweight as bundle keys hold it.
double round_lineweight(double lineweight);

/// The fragments of one layer, tile, kind, pen and draw-order level, with the
/// top-level entity each came from, drawn by one item.
class Bundle {
public:
    using EntityId = const dxf::Entity*;
    /// An entity's fragments: `count` of them from `begin` in the bundle's list.
    struct Member {
        EntityId entity = nullptr; // null once removed
        std::uint32_t begin = 0;
        std::uint32_t count = 0;
    };

    Bundle(BundleKey key, QPen pen, std::optional<QBrush> brush, double z, std::size_t rank);

    const BundleKey key;
    const BundleKind kind;
    QPen pen;
    std::optional<QBrush> brush; // fill bundles only
    QGraphicsItem* item = nullptr; // absent until assembled
    bool dirty = true;
    const std::string& layer() const noexcept { return key.layer; }
    const double z;
    const std::size_t rank;

    /// Appends a fragment to the entity's list (the entity joins the end of
    /// the members when new). `new_member`: the caller knows the entity has
    /// no fragment here yet, which spares the look-up.
    void add(EntityId entity, Fragment fragment, bool new_member = false);
    /// Appends every member of `other` (of the same key, with none of this
    /// bundle's entities) after this bundle's, moving its fragments; `other`
    /// is left empty.
    void absorb(Bundle& other);
    /// Lists a bundle outgrew, kept to be let go later.
    struct Spent {
        std::vector<std::vector<Fragment>> fragments;
        std::vector<std::vector<Member>> members;
    };
    /// Room for `fragments` more fragments and `members` more members, so
    /// that taking over others' grows the lists once. The lists outgrown go
    /// to `spent` when given, else they are freed here.
    void reserve(std::size_t fragments, std::size_t members, Spent* spent = nullptr);
    /// Fragments and members held, removed ones' places included (what absorbing this bundle adds).
    std::size_t fragment_slots() const noexcept { return _fragments.size(); }
    std::size_t member_slots() const noexcept { return _members.size(); }
    /// Drops every fragment of the entity; false when it had none here.
    bool remove(EntityId entity);
    /// Drops every fragment of the entities of `sorted` (ascending by
    /// std::less, no repeats); how many of them had fragments here. Many at
    /// once are found by one walk over the members, which needs no index.
    std::size_t remove_all(std::span<const EntityId> sorted);
    bool holds(EntityId entity) const;
    bool empty() const noexcept { return member_count() == 0; }
    std::size_t member_count() const noexcept { return _members.size() - _removed; }
    /// Calls `f` for every fragment, members in order, each member's fragments in order.
    void for_each_fragment(const std::function<void(const Fragment&)>& f) const;
    std::size_t fragment_count() const;

    /// One path of every fragment: in a stroke bundle a flat run gives a move
    /// and a line per segment and a path is added as sub-paths; in a fill
    /// bundle every path is added.
    QPainterPath build_path() const;
    /// Every point of a points bundle, members in order.
    QPolygonF points() const;
    /// The rectangle of every fragment's points (control points of paths);
    /// a null rectangle when there are none. Kept up as fragments come, on
    /// the thread that makes them, so that the window thread measures only
    /// bundles that lost fragments.
    QRectF bounds() const;

private:
    /// Marks the entity's place empty and frees its fragments; false when absent.
    bool drop(EntityId entity);
    void drop_member(Member& m);
    /// Closes up the list once half of it is gaps.
    void compact_if_sparse();
    void compact();
    /// Room for one more fragment, moving (never copying) the list when it grows.
    void make_room();
    template <class F>
    void each_fragment(F&& f) const {
        for (const Member& m : _members)
            if (m.entity)
                for (std::uint32_t i = m.begin; i < m.begin + m.count; ++i) f(_fragments[i]);
    }

    std::vector<Member> _members;
    /// Every member's fragments in one list, members in order: one
    /// allocation per bundle instead of one per entity.
    std::vector<Fragment> _fragments;
    /// Entity → position in _members, made when first needed: an emission
    /// adds entities one after another and never needs it.
    void ensure_index() const;
    mutable std::unordered_map<EntityId, std::size_t> _index;
    mutable bool _indexed = false;
    std::size_t _removed = 0;
    /// The extent of the fragments added since the last full measure; stale
    /// once a fragment went, since the extent cannot shrink by adding.
    void extend(const Fragment& fragment) const;
    mutable double _x0 = HUGE_VAL, _y0 = HUGE_VAL, _x1 = -HUGE_VAL, _y1 = -HUGE_VAL;
    mutable bool _bounds_stale = false;
};

} // namespace pelmio
