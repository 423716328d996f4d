#include "render/heavy_scene/heavy_scene.h"

#include <QGraphicsPathItem>
#include <QThread>
#include <QTransform>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <exception>
#include <system_error>
#include <thread>
#include <typeinfo>

#include "core/base/log.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/tables.h"
#include "dxf/draw/linetypes.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/math/angles.h"
#include "dxf/math/ocs.h"
#include "dxf/math/path.h"
#include "dxf/model/type_ids.h"
#include "dxf/named/sortents.h"
#include "dxf/named/spatial_filter.h"
#include "dxf/util/parallel.h"
#include "render/qt_backend.h"

namespace pelmio {

namespace {

constexpr int CHECK_EVERY = 500;
constexpr int MAX_NESTING = 64;

bool invisible(const dxf::Entity& e) {
    try {
        return e.attribs().get_int(dxf::ATTR_INVISIBLE).value_or(0) != 0;
    } catch (const std::exception& err) {
        log_caught("heavy", std::string("the invisibility flag could not be read: ") + err.what());
        return false;
    }
}

/// Counter-clockwise span from `a` to `b` in [0, full]: 0 when equal, full for whole turns apart.
double ccw_span(double a, double b, double full) {
    if (a == b) return 0.0;
    double s = std::fmod(b - a, full);
    if (s < 0) s += full;
    return s == 0.0 ? full : s;
}

/// A path with room for `elements` elements. A path begun otherwise keeps
/// room for sixteen, mostly unused by an arc or a short polyline: across the
/// hundreds of thousands of curves of a large drawing that is tens of megabytes.
QPainterPath sized_path(int elements) {
    QPainterPath p{QPointF()}; // begun at a point: its first move takes that place
    p.reserve(elements);
    return p;
}

/// Elements of an arc of `span` degrees as Qt builds it: a move and a
/// cubic per piece, cut at every quarter turn it crosses.
int arc_elements(double span) { return 1 + 3 * (static_cast<int>(std::ceil(std::min(span, 360.0) / 90.0)) + 1); }

/// Maps every point of a path that nothing else shares where it lies: Qt's
/// own mapping would make a second copy of it for every curve in a block.
void map_in_place(QPainterPath& p, const QTransform& t) {
    if (t.isIdentity()) return;
    for (int i = 0, n = p.elementCount(); i < n; ++i) {
        const QPainterPath::Element e = p.elementAt(i);
        p.setElementPositionAt(i, t.m11() * e.x + t.m21() * e.y + t.dx(), t.m12() * e.x + t.m22() * e.y + t.dy());
    }
}

/// The sign of a glyph's turn: twice its signed area through every point,
/// control points included (positive: outer outlines counter-clockwise).
double turn_of(const dxf::Path& path) {
    double area2 = 0;
    dxf::Vec3 first = path.start(), prev = first;
    auto edge = [&area2, &prev](const dxf::Vec3& to) {
        area2 += prev.xy().det(to.xy());
        prev = to;
    };
    for (const dxf::PathCommand& c : path.commands()) {
        switch (c.type) {
        case dxf::PathCommandType::MOVE_TO:
            edge(first);
            first = prev = c.end;
            break;
        case dxf::PathCommandType::LINE_TO: edge(c.end); break;
        case dxf::PathCommandType::CURVE3_TO:
            edge(c.ctrl1);
            edge(c.end);
            break;
        case dxf::PathCommandType::CURVE4_TO:
            edge(c.ctrl1);
            edge(c.ctrl2);
            edge(c.end);
            break;
        }
    }
    edge(first);
    return area2;
}

/// A glyph outline as a Qt path, or run the other way round: under a
/// mirroring placement the reversed outline keeps outer contours turning
/// counter-clockwise, so that texts filled together never cancel out.
QPainterPath outline_path(const dxf::GlyphOutline& o, bool reversed) {
    using Verb = dxf::GlyphOutline::Verb;
    const std::vector<Verb>& verbs = o.verbs;
    auto at = [&o](std::size_t i) { return QPointF(o.points[i].x, o.points[i].y); };
    QPainterPath out;
    out.setFillRule(Qt::WindingFill);
    out.reserve(static_cast<qsizetype>(o.points.size()));
    if (!reversed) {
        std::size_t k = 0;
        for (const Verb v : verbs) {
            switch (v) {
            case Verb::MOVE: out.moveTo(at(k++)); break;
            case Verb::LINE: out.lineTo(at(k++)); break;
            case Verb::CUBIC:
                out.cubicTo(at(k), at(k + 1), at(k + 2));
                k += 3;
                break;
            }
        }
        return out;
    }
    // Each contour from its last point back to its start; a curve runs back
    // with its controls swapped.
    std::size_t first_verb = 0, first_point = 0;
    while (first_verb < verbs.size()) {
        std::size_t end_verb = first_verb + 1, end_point = first_point + 1;
        while (end_verb < verbs.size() && verbs[end_verb] != Verb::MOVE)
            end_point += verbs[end_verb++] == Verb::CUBIC ? 3 : 1;
        std::size_t k = end_point - 1; // the contour's last point
        out.moveTo(at(k));
        for (std::size_t v = end_verb - 1; v > first_verb; --v) {
            if (verbs[v] == Verb::CUBIC) {
                out.cubicTo(at(k - 1), at(k - 2), at(k - 3));
                k -= 3;
            } else {
                out.lineTo(at(k - 1));
                k -= 1;
            }
        }
        first_verb = end_verb;
        first_point = end_point;
    }
    return out;
}

QStringList to_list(const std::vector<std::string>& v) {
    QStringList out;
    for (const std::string& s : v) out.append(QString::fromStdString(s));
    return out;
}

} // namespace

// ----------------------------------------------------------------- front end

/// The screen front end with the background step open to the scene, which
/// hands entities over one at a time instead of drawing a layout.
class HeavyFrontend : public PelmioFrontend {
public:
    using PelmioFrontend::PelmioFrontend;
    using PelmioFrontend::set_background;
};

/// Turns every primitive of the front end into a fragment of the current
/// top-level entity of its owner. Makes no Qt item.
class CaptureBackend : public dxf::Backend {
public:
    explicit CaptureBackend(HeavyScene& owner) : _o(owner) {}

    void enter_entity(const dxf::Entity& e, const std::string&) override { _types.push_back(e.type_id()); }
    void exit_entity(const dxf::Entity&) override {
        if (!_types.empty()) _types.pop_back();
    }

    void draw_point(const dxf::Vec3& p, const dxf::BackendProperties& bp) override { _o._add_point(bp, p.x, p.y); }
    void draw_line(const dxf::Vec3& a, const dxf::Vec3& b, const dxf::BackendProperties& bp) override {
        if (a.x == b.x && a.y == b.y) return _o._add_point(bp, a.x, a.y);
        const double run[] = {a.x, a.y, b.x, b.y};
        _o._add_run(bp, run, 4);
    }
    void draw_solid_lines(const dxf::LinePairs& lines, const dxf::BackendProperties& bp) override {
        std::vector<double>& run = _o._run_scratch;
        run.clear();
        run.reserve(lines.size() * 4);
        for (const auto& [a, b] : lines) {
            if (a.x == b.x && a.y == b.y) {
                _o._add_point(bp, a.x, a.y);
                continue;
            }
            run.insert(run.end(), {a.x, a.y, b.x, b.y});
        }
        if (!run.empty()) _o._add_run(bp, run.data(), run.size());
    }
    void draw_path(const dxf::Path& path, const dxf::BackendProperties& bp) override {
        if (path.empty()) return;
        _o._add_stroke(bp, to_qpainter_path(path));
    }
    void draw_filled_paths(const std::vector<dxf::Path>& paths, const dxf::BackendProperties& bp) override {
        QPainterPath all;
        if (in_text()) {
            // Glyph outlines come from the font engine neither crossing nor
            // overlapping, outer ones counter-clockwise: only a mirrored
            // text needs turning, and no text needs simplifying.
            all.setFillRule(Qt::WindingFill);
            qsizetype elements = 0;
            for (const dxf::Path& p : paths) elements += 2 + 3 * static_cast<qsizetype>(p.commands().size());
            all.reserve(elements);
            for (const dxf::Path& p : paths) {
                if (p.empty()) continue;
                if (turn_of(p) >= 0) append_qpainter_path(all, p, true);
                else all.addPath(reversed_outlines(to_qpainter_path(p, true)));
            }
            if (all.isEmpty()) return;
            return _o._add_fill(bp, std::move(all), true);
        }
        all.setFillRule(Qt::OddEvenFill);
        for (const dxf::Path& p : paths)
            if (!p.empty()) all.addPath(to_qpainter_path(p, true));
        if (all.isEmpty()) return;
        _o._add_fill(bp, std::move(all));
    }
    void draw_glyphs(const std::vector<dxf::PlacedGlyph>& glyphs, const dxf::Matrix44& m,
                     const dxf::BackendProperties& bp) override {
        // Glyph frame → text frame → world (its plan view), one map per glyph.
        const double a = m.get(0, 0), b = m.get(0, 1), c = m.get(1, 0), d = m.get(1, 1);
        const double tx = m.get(3, 0), ty = m.get(3, 1);
        const bool mirrored = a * d - b * c < 0;
        GlyphRun run;
        run.reserve(glyphs.size());
        for (const dxf::PlacedGlyph& g : glyphs) {
            if (!g.outline || g.outline->empty()) continue;
            std::shared_ptr<const QPainterPath> outline = _o._glyph_path(g.outline, mirrored);
            run.push_back({std::move(outline), a * g.scale, b * g.scale, c * g.scale, d * g.scale, tx + a * g.x,
                           ty + b * g.x});
        }
        if (!run.empty()) _o._add_glyphs(bp, std::move(run));
    }
    void draw_filled_polygon(const std::vector<dxf::Vec3>& pts, const dxf::BackendProperties& bp) override {
        if (pts.size() < 3) return;
        QPainterPath p;
        p.moveTo(pts[0].x, pts[0].y);
        for (std::size_t i = 1; i < pts.size(); ++i) p.lineTo(pts[i].x, pts[i].y);
        p.closeSubpath();
        _o._add_fill(bp, std::move(p));
    }
    void draw_image(const dxf::ImageData& image, const dxf::BackendProperties& bp) override {
        _o._add_image(image, bp);
    }

private:
    bool in_text() const {
        if (_types.empty()) return false;
        const dxf::TypeId t = _types.back();
        return t == dxf::type_ids::TEXT || t == dxf::type_ids::MTEXT || t == dxf::type_ids::ATTRIB ||
               t == dxf::type_ids::ATTDEF;
    }

    HeavyScene& _o;
    std::vector<dxf::TypeId> _types; // the entities being drawn, innermost last
};

// ------------------------------------------------------------ property memo

struct HeavyScene::PropMemo {
    struct Key {
        std::string layer;
        std::int64_t color;
        std::optional<std::int64_t> true_color, transparency;
        std::string linetype;
        std::int64_t lineweight;
        double ltscale;
        const void* ref;
        bool text;
        int type;
        std::uint32_t tag;
        bool operator==(const Key&) const = default;
    };
    struct Hash {
        std::size_t operator()(const Key& k) const noexcept {
            std::size_t h = std::hash<std::string>{}(k.layer);
            auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
            mix(std::hash<std::int64_t>{}(k.color));
            mix(std::hash<std::int64_t>{}(k.true_color.value_or(-1)));
            mix(std::hash<std::int64_t>{}(k.transparency.value_or(-1)));
            mix(std::hash<std::string>{}(k.linetype));
            mix(std::hash<std::int64_t>{}(k.lineweight));
            mix(std::hash<double>{}(k.ltscale));
            mix(std::hash<const void*>{}(k.ref));
            mix(k.text);
            mix(std::hash<int>{}(k.type));
            mix(k.tag);
            return h;
        }
    };
    std::unordered_map<Key, HeavyScene::Resolved, Hash> map;
};

// ------------------------------------------------------------- construction

HeavyScene::Cancelled::Cancelled(std::int64_t d, std::int64_t t)
    : std::runtime_error("[heavy] emission cancelled"), done(d), total(t) {}

HeavyScene::HeavyScene(const dxf::Document& doc, dxf::Configuration config, std::optional<SceneExtent> extent,
                       QGraphicsScene* scene, bool screen_contrast)
    : _doc(&doc), _config(std::move(config)), _screen_contrast(screen_contrast), _scene(scene),
      _memo(std::make_unique<PropMemo>()) {
    if (!_scene) {
        _owned_scene = std::make_unique<QGraphicsScene>();
        _scene = _owned_scene.get();
    }
    _scene->setProperty("pelmio_heavy", true);
    _scene->setProperty("pelmio_heavy_scene", QVariant::fromValue(static_cast<void*>(this)));
    _scene->setProperty("pelmio_items_by_layer", QVariant::fromValue(static_cast<void*>(&_items_by_layer)));
    _scene->setProperty("pelmio_layer_vis", QVariantMap());
    if (extent) {
        const double span = std::max(extent->x1 - extent->x0, extent->y1 - extent->y0);
        tiles = tiles_for(static_cast<std::int64_t>(_doc->modelspace().size()));
        if (span > 0 && std::isfinite(span)) tile = span / tiles;
        const Tile low = tile_of(extent->x0, extent->y0, tile), high = tile_of(extent->x1, extent->y1, tile);
        // Beyond a few hundred tiles a side the grids would cost more than they save.
        if (tile > 0 && high.ix - low.ix < 200 && high.iy - low.iy < 200) {
            _grid_x0 = low.ix - 1;
            _grid_y0 = low.iy - 1;
            _grid_w = high.ix - low.ix + 3;
            _grid_h = high.iy - low.iy + 3;
        }
    }
}

HeavyScene::~HeavyScene() { *_alive = false; }

const Bundle* HeavyScene::bundle_of_item(const QGraphicsItem* item) const {
    auto it = _bundle_of_item.find(item);
    return it == _bundle_of_item.end() ? nullptr : it->second;
}

// ------------------------------------------------------------- emission run

void HeavyScene::emit_all(EmitState* state, int threads) {
    try {
        const dxf::DxfValue v = _doc->header().get_or("$PDMODE", std::int64_t{0});
        const auto* n = std::get_if<std::int64_t>(&v);
        _fast_points = !n || *n == 0;
    } catch (const std::exception& err) {
        log_caught("heavy", std::string("$PDMODE could not be read: ") + err.what());
        _fast_points = true;
    }
    const dxf::BlockLayout& ms = _doc->modelspace();
    const std::int64_t total = static_cast<std::int64_t>(ms.size());
    progress = {0, total};
    if (state) {
        state->done = 0;
        state->total = total;
    }
    // A bundle cannot keep the order of single entities inside it: the draw
    // order is split into levels, each painted over the ones below.
    _levels = draw_order::levels_of(ms);
    // Storage order serves as it stands: the entities that are no longer
    // alive are passed over as they come, instead of copying the live ones.
    const std::vector<dxf::EntityPtr>& order = _levels.order ? *_levels.order : ms.space().entities();
    // Most entities fall into one bundle; a block reference into a few.
    _rank_table.reserve(_rank_table.size() + order.size() + order.size() / 4);
    // Side runs join a scene that has nothing yet, made by this class itself:
    // a derived class's overrides are called on the calling thread only.
    // Runs are cut by entity count however small: a few references to large
    // blocks are worth a thread each.
    const int runs = static_cast<int>(std::min<std::size_t>(std::max(threads, 1), order.size()));
    if (runs > 1 && typeid(*this) == typeid(HeavyScene) && _bundles.empty() && _rank_count == 0 &&
        _rank_table.empty() && _entity_bundles.empty()) {
        _emit_parallel(order, state, runs);
        progress = {static_cast<std::int64_t>(order.size()), total};
        if (state) state->done = progress.first;
        return;
    }
    _filing_table = true;
    _begin();
    std::int64_t n = 0;
    try {
        for (const dxf::EntityPtr& e : order) {
            if (e && e->is_alive()) _emit_top(*e);
            if (++n % CHECK_EVERY != 0) continue;
            progress = {n, total};
            if (!state) continue;
            state->done = n;
            if (state->cancel) {
                _end();
                _sort_rank_table();
                throw Cancelled(n, total);
            }
        }
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        _end();
        _sort_rank_table();
        throw;
    }
    _end();
    _sort_rank_table();
    progress = {n, total};
    if (state) state->done = n;
}

HeavyScene::HeavyScene(HeavyScene& owner, ShardOf)
    : hidden(owner.hidden), leave_out(owner.leave_out), key_by_pen(owner.key_by_pen), property_override(owner.property_override),
      shared_block_min(owner.shared_block_min), tile(owner.tile), tiles(owner.tiles), _doc(owner._doc), _config(owner._config),
      _screen_contrast(owner._screen_contrast), _scene(nullptr), _grid_x0(owner._grid_x0), _grid_y0(owner._grid_y0),
      _grid_w(owner._grid_w), _grid_h(owner._grid_h), _memo(std::make_unique<PropMemo>()), _owner(&owner),
      _lv(&owner._levels), _fast_points(owner._fast_points) {}

bool HeavyScene::_emit_span(const std::vector<dxf::EntityPtr>& order, std::size_t begin, std::size_t end,
                            std::atomic<std::int64_t>& done, const std::atomic<bool>* cancel,
                            const std::atomic<bool>& stop) {
    std::int64_t n = 0;
    for (std::size_t i = begin; i < end; ++i) {
        if (const dxf::EntityPtr& e = order[i]; e && e->is_alive()) _emit_top(*e);
        if (++n % CHECK_EVERY != 0) continue;
        done += CHECK_EVERY;
        if ((cancel && *cancel) || stop) return false;
    }
    done += n % CHECK_EVERY;
    // A run shorter than the check interval still answers the cancel.
    return !((cancel && *cancel) || stop);
}

void HeavyScene::_emit_parallel(const std::vector<dxf::EntityPtr>& order, EmitState* state, int runs) {
    const std::int64_t total = state ? state->total.load() : static_cast<std::int64_t>(order.size());
    std::vector<std::unique_ptr<HeavyScene>> shards;
    for (int r = 1; r < runs; ++r) shards.push_back(std::unique_ptr<HeavyScene>(new HeavyScene(*this, ShardOf{})));
    std::atomic<std::int64_t> own_done{0};
    std::atomic<std::int64_t>& done = state ? state->done : own_done;
    const std::atomic<bool>* cancel = state ? &state->cancel : nullptr;
    std::atomic<bool> stop{false}; // a run failed: the others need not go on
    std::vector<char> finished(static_cast<std::size_t>(runs), 0);
    auto side_run = [&](std::size_t r, std::size_t begin, std::size_t end) {
        HeavyScene& shard = *shards[r - 1];
        shard._filing_table = true;
        // As the full run does: the table grows once, not by doubling.
        shard._rank_table.reserve((end - begin) * 5 / 4);
        shard._begin();
        try {
            finished[r] = shard._emit_span(order, begin, end, done, cancel, stop);
        } catch (...) {
            shard._end();
            throw;
        }
        shard._end();
    };
    // Run r covers the entities from order.size() r / runs on; run 0 is this
    // thread's own, and a failed run stops the others.
    bool begun = false;
    const std::exception_ptr error = dxf::try_for_ranges(
        {.count = order.size(),
         .threads = static_cast<std::size_t>(runs),
         .stop = &stop,
         .fewer_threads =
             [](const std::system_error& err) {
                 log_caught("heavy", std::string("a side run is drawn on the calling thread: ") + err.what());
             }},
        [&](std::size_t begin, std::size_t end, std::size_t r) {
            if (r != 0) return side_run(r, begin, end);
            _filing_table = true;
            _begin();
            begun = true;
            finished[0] = _emit_span(order, begin, end, done, cancel, stop);
        });
    if (!begun) { // this thread's run failed to begin, or was not begun after another failed
        _let_go(shards);
        if (error) std::rethrow_exception(error);
        throw Cancelled(done.load(), total);
    }
    const bool cancelled = cancel && *cancel;
    if (!error && !cancelled) {
        const SideRanks ranks = _rank_side_runs(shards);
        _join_bundles(shards, ranks, runs);
        for (std::size_t s = 0; s < shards.size(); ++s) _absorb(*shards[s], ranks.maps[s]);
    }
    // Joined, the side runs hold only what they outgrew and their own
    // records: nothing of this scene refers to them any more.
    if (keep_side_runs && !error && !cancelled) {
        _let_go(_kept_side_runs);
        _kept_side_runs = std::move(shards);
    } else {
        _let_go(shards);
    }
    _end();
    _sort_rank_table();
    if (error) std::rethrow_exception(error);
    if (cancelled || std::find(finished.begin(), finished.end(), 0) != finished.end())
        throw Cancelled(done.load(), total);
}

HeavyScene::SideRanks HeavyScene::_rank_side_runs(const std::vector<std::unique_ptr<HeavyScene>>& shards) {
    SideRanks out;
    out.maps.resize(shards.size());
    // Fragments and members each rank will take over: a bundle grows once,
    // not once per side run, and its pieces are moved once.
    std::vector<std::pair<std::size_t, std::size_t>>& coming = out.coming;
    for (std::size_t s = 0; s < shards.size(); ++s) {
        const HeavyScene& shard = *shards[s];
        std::vector<std::uint32_t> style_map(shard._styles.size());
        for (const auto& [key, number] : shard._styles) style_map[number] = _style_of(key);
        // The side run's keys in the order they first occurred there: a key not
        // met by an earlier run gets the next rank, as one thread would give it.
        std::vector<std::uint32_t>& rank_map = out.maps[s];
        rank_map.assign(shard._rank_count, 0);
        for (const std::unique_ptr<Bundle>& from : shard._bundles) {
            const std::uint32_t rank = _rank_of(style_map[shard._rank_styles[from->rank]], from->key.tile);
            rank_map[from->rank] = rank;
            if (coming.size() <= rank) coming.resize(rank + 1);
            coming[rank].first += from->fragment_slots();
            coming[rank].second += from->member_slots();
        }
    }
    return out;
}

void HeavyScene::_join_bundles(const std::vector<std::unique_ptr<HeavyScene>>& shards, const SideRanks& ranks,
                               int threads) {
    // Every side-run bundle goes to the bundle of its rank here; the missing
    // ones are made first, in the order one thread would have made them.
    // The side-run bundles are then listed by rank, each rank's in run order.
    std::vector<std::uint32_t> first(ranks.coming.size() + 1, 0); // per rank: where its list starts
    std::vector<std::uint32_t> targets; // ranks that take something, in the order first met
    std::size_t count = 0;
    for (std::size_t s = 0; s < shards.size(); ++s) {
        for (const std::unique_ptr<Bundle>& from : shards[s]->_bundles) {
            const std::uint32_t rank = ranks.maps[s][from->rank];
            if (_by_rank.size() <= rank) _by_rank.resize(rank + 1, nullptr);
            if (!_by_rank[rank]) {
                const BundleKey& k = from->key;
                _bundles.push_back(
                    std::make_unique<Bundle>(k, _pen(k.color, k.lineweight), from->brush, from->z, rank));
                _by_rank[rank] = _bundles.back().get();
            }
            if (first[rank + 1]++ == 0) targets.push_back(rank);
            ++count;
        }
    }
    for (std::size_t r = 1; r < first.size(); ++r) first[r] += first[r - 1];
    std::vector<std::unique_ptr<Bundle>*> sources(count);
    {
        std::vector<std::uint32_t> filled(first.begin(), first.end() - 1);
        for (std::size_t s = 0; s < shards.size(); ++s)
            for (std::unique_ptr<Bundle>& from : shards[s]->_bundles)
                sources[filled[ranks.maps[s][from->rank]]++] = &from;
    }
    // Moving the fragments over is most of the joining, and each bundle's is
    // its own: the bundles are shared out among threads in small batches.
    // Nothing is freed meanwhile: threads freeing into one another's parts
    // of the heap would wait on each other's locks. The lists the bundles
    // here outgrow are let go on this thread, the side runs' with them.
    constexpr std::size_t BATCH = 64;
    const std::size_t helpers =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)) - 1, targets.size() / BATCH);
    // One list of spent parts per thread, each filled by its own thread only.
    std::vector<Bundle::Spent> spent_lists(helpers + 1);
    dxf::for_ranges({.count = targets.size(), .threads = helpers + 1, .range_size = BATCH},
                    [&](std::size_t begin, std::size_t end, std::size_t worker) {
                        for (std::size_t i = begin; i < end; ++i) {
                            const std::uint32_t rank = targets[i];
                            Bundle& into = *_by_rank[rank];
                            into.reserve(ranks.coming[rank].first, ranks.coming[rank].second, &spent_lists[worker]);
                            for (std::uint32_t k = first[rank]; k < first[rank + 1]; ++k) into.absorb(**sources[k]);
                        }
                    });
}

std::function<void()> HeavyScene::take_side_runs() {
    if (_kept_side_runs.empty()) return {};
    // Shared, so that the task can be copied; whoever holds it last lets go.
    auto runs = std::make_shared<std::vector<std::unique_ptr<HeavyScene>>>(std::move(_kept_side_runs));
    _kept_side_runs.clear();
    return [runs] { _let_go(*runs); };
}

void HeavyScene::_let_go(std::vector<std::unique_ptr<HeavyScene>>& shards) {
    // Each side run's memory came from its own thread's part of the heap:
    // one thread per run gives it back without waiting on the others' locks.
    dxf::for_ranges({.count = shards.size(),
                     .threads = shards.size(),
                     .fewer_threads =
                         [](const std::system_error& err) {
                             log_caught("heavy", std::string("a side run is let go on the calling thread: ") + err.what());
                         }},
                    [&shards](std::size_t begin, std::size_t end) {
                        for (std::size_t s = begin; s < end; ++s) shards[s].reset();
                    });
    shards.clear();
}

void HeavyScene::_absorb(HeavyScene& shard, const std::vector<std::uint32_t>& rank_map) {
    _runs.absorb(shard._runs); // the side run's flat runs stay where they are
    _rank_table.reserve(_rank_table.size() + shard._rank_table.size());
    for (const auto& [entity, rank] : shard._rank_table) _rank_table.emplace_back(entity, rank_map[rank]);
    for (EntityId id : shard._issue_order) {
        auto it = shard._render_issues.find(id);
        if (it == shard._render_issues.end()) continue;
        _issue_order.push_back(id);
        _render_issues[id] = std::move(it->second);
    }
    for (PendingImage& image : shard._pending_images) _pending_images.push_back(std::move(image));
}

void HeavyScene::_begin() {
    // Every layer, off and frozen ones too, is drawn into bundles; which
    // layers are seen is decided on the items. The context's hook does this
    // without touching the drawing's layer table.
    dxf::RenderHooks hooks;
    hooks.layer = [](dxf::LayerProperties& layer, bool) { layer.is_visible = true; };
    _ctx = std::make_unique<dxf::RenderContext>(_doc, std::move(hooks));
    _capture = std::make_unique<CaptureBackend>(*this);
    _fe_owned = std::make_unique<HeavyFrontend>(*_ctx, *_capture, _config, _screen_contrast);
    _fe = _fe_owned.get();
    if (property_override) _fe->push_property_override(property_override);
    const std::string bg = _config.background_policy == dxf::BackgroundPolicy::CUSTOM ? _config.custom_bg_color
                                                                                       : _config.default_model_bg_color;
    try {
        _fe->set_background(bg);
    } catch (const std::exception& err) {
        log_caught("heavy", std::string("the background could not be set: ") + err.what());
    }
    _solid_lines = _config.linetype_policy == dxf::LinetypePolicy::SOLID;
    _memo->map.clear();
    _ref_props.clear();
    _block_path.clear();
    _blocks_by_name.clear(); // blocks may have come or gone since the last run
    _shared_blocks.clear(); // and been edited: their pieces are made again
    // Bundles may have gone and entities been removed since the last run.
    _last_bundle = nullptr;
    _cur_ranks = nullptr;
    _ranks_of = nullptr;
}

dxf::Frontend& HeavyScene::_frontend() const { return *_fe; }

void HeavyScene::_end() {
    if (_fe) {
        try {
            _fe->pipeline().backend().finalize();
        } catch (const std::exception& err) {
            log_caught("heavy", std::string("the pipeline could not be finalised: ") + err.what());
        }
    }
    _publish_issues();
    _fe = nullptr;
    _fe_owned.reset();
    _capture.reset();
    _ctx.reset();
    _memo->map.clear();
    _blocks_by_name.clear();
    _shared_blocks.clear(); // the placements keep the pieces they share
    _cur_id = nullptr;
}

void HeavyScene::_emit_top(const dxf::Entity& e) {
    if (invisible(e)) return;
    if (!hidden.empty() && handle_listed(e, hidden)) return;
    if (leave_out && leave_out(e)) return;
    _cur_id = &e;
    _cur_layer = std::string(e.layer());
    _cur_level = _lv->single() ? 0 : _lv->level_of(e);
    if (auto it = _render_issues.find(&e); it != _render_issues.end()) _render_issues.erase(it);
    _emit(e, nullptr);
}

void HeavyScene::_emit(const dxf::Entity& e, const QTransform* t) {
    const dxf::TypeId type = e.type_id();
    if (type == dxf::type_ids::INSERT) return _emit_insert(e, t);
    if ((type == dxf::type_ids::LINE || type == dxf::type_ids::ARC || type == dxf::type_ids::CIRCLE ||
         type == dxf::type_ids::ELLIPSE || type == dxf::type_ids::POINT || type == dxf::type_ids::LWPOLYLINE) &&
        _fast(e, t))
        return;
    _fallback(e, t);
}

// ---------------------------------------------------------------- fast path

bool HeavyScene::_fast(const dxf::Entity& e, const QTransform* t) {
    try {
        const dxf::Vec3 z = e.get_point(dxf::keys::common.EXTRUSION, dxf::Z_AXIS);
        if (std::abs(z.x) > 1e-12 || std::abs(z.y) > 1e-12 || z.z < 0) return false;
    } catch (const std::exception&) { // error value: an unreadable extrusion takes the full path
        return false;
    }
    const Resolved& r = _resolved(e);
    const dxf::BackendProperties& bp = r.bp;
    auto map_pt = [t](double x, double y) { return t ? t->map(QPointF(x, y)) : QPointF(x, y); };
    const dxf::TypeId type = e.type_id();
    if (type == dxf::type_ids::LINE) {
        if (!e.has(dxf::keys::line.START) || !e.has(dxf::keys::line.END)) return false;
        const dxf::Vec3 s = e.get_point(dxf::keys::line.START), en = e.get_point(dxf::keys::line.END);
        const QPointF a = map_pt(s.x, s.y), b = map_pt(en.x, en.y);
        const bool degenerate = std::abs(a.x() - b.x()) < 1e-12 && std::abs(a.y() - b.y()) < 1e-12;
        if (!r.dashes.empty()) {
            if (_capturing) _capturing->rigid_only = true; // dashes are laid in world units
            std::vector<double>& run = _run_scratch;
            dash_segments_into(run, a.x(), a.y(), b.x(), b.y(), r.dashes, _config.max_dashes_per_path);
            if (!run.empty()) _add_run(bp, run.data(), run.size());
            else if (degenerate) _add_point(bp, a.x(), a.y());
        } else if (degenerate) {
            _add_point(bp, a.x(), a.y());
        } else {
            const double run[] = {a.x(), a.y(), b.x(), b.y()};
            _add_run(bp, run, 4);
        }
        return true;
    }
    if (type == dxf::type_ids::POINT) {
        if (!_fast_points) return false;
        const dxf::Vec3 p = e.get_point(dxf::keys::point.LOCATION);
        const QPointF m = map_pt(p.x, p.y);
        _add_point(bp, m.x(), m.y());
        return true;
    }
    if (!r.dashes.empty()) return false; // dashed curves go through the front end
    QPainterPath path;
    if (type == dxf::type_ids::CIRCLE || type == dxf::type_ids::ARC) {
        const dxf::keys::CircleKeys& k = dxf::keys::circle_keys(type);
        const double radius = e.get_double(k.RADIUS, 0.0);
        if (!(radius > 0)) return false;
        const dxf::Vec3 c = e.get_point(k.CENTER);
        const QRectF box(c.x - radius, c.y - radius, 2 * radius, 2 * radius);
        if (type == dxf::type_ids::CIRCLE) {
            path = sized_path(13); // a move and four cubics
            path.addEllipse(box);
        } else {
            const double start = e.get_double(k.START_ANGLE, 0.0), end = e.get_double(k.END_ANGLE, 360.0);
            const double span = ccw_span(start, end, 360.0);
            if (span <= 1e-9) return true;
            path = sized_path(arc_elements(span));
            // Qt measures angles on a Y-down surface: both are handed over negated.
            path.arcMoveTo(box, -start);
            path.arcTo(box, -start, -span);
        }
    } else if (type == dxf::type_ids::ELLIPSE) {
        const dxf::keys::EllipseKeys& k = dxf::keys::ellipse;
        const dxf::Vec3 c = e.get_point(k.CENTER), M = e.get_point(k.MAJOR_AXIS);
        const double ratio = e.get_double(k.RATIO, 1.0);
        const double s = e.get_double(k.START_PARAM, 0.0), en = e.get_double(k.END_PARAM, dxf::TAU);
        const double span = ccw_span(s, en, dxf::TAU) * 180.0 / dxf::PI;
        if (span <= 1e-9) return true;
        const QRectF box(-1, -1, 2, 2);
        const double start_deg = s * 180.0 / dxf::PI;
        path = sized_path(arc_elements(span));
        path.arcMoveTo(box, -start_deg);
        path.arcTo(box, -start_deg, -span);
        const QTransform to_world(M.x, M.y, -M.y * ratio, M.x * ratio, c.x, c.y);
        map_in_place(path, t ? to_world * *t : to_world);
        _add_stroke(bp, std::move(path));
        return true;
    } else if (type == dxf::type_ids::LWPOLYLINE) {
        const auto* pl = dynamic_cast<const dxf::LWPolyline*>(&e);
        if (!pl) return false;
        const std::vector<dxf::LwVertex>& v = pl->vertices();
        if (v.size() < 2 || e.get_double(dxf::keys::lwpolyline.CONST_WIDTH, 0.0) != 0.0) return false;
        bool bulged = false;
        for (const dxf::LwVertex& p : v) {
            if (p.start_width != 0.0 || p.end_width != 0.0) return false;
            bulged = bulged || p.bulge != 0.0;
        }
        const bool closed = e.get_int(dxf::keys::lwpolyline.FLAGS, 0) & 1;
        if (bulged) {
            // The arcs are the front end's own pieces, made without its
            // second path, its copy of it and a Qt path grown piece by piece.
            // A tilted plane goes through the front end.
            if (e.get_point(dxf::keys::lwpolyline.EXTRUSION, dxf::Z_AXIS) != dxf::Z_AXIS) return false;
            std::vector<dxf::BulgeVertex>& vertices = _bulge_scratch;
            vertices.clear();
            for (const dxf::LwVertex& p : v) vertices.push_back({{p.x, p.y}, p.bulge});
            dxf::Path arcs;
            dxf::add_bulge_polyline(arcs, vertices, closed);
            path = sized_path(1 + 3 * static_cast<int>(arcs.size()));
            append_qpainter_path(path, arcs);
        } else {
            path = sized_path(static_cast<int>(v.size()) + (closed ? 1 : 0));
            path.moveTo(v[0].x, v[0].y);
            for (std::size_t i = 1; i < v.size(); ++i) path.lineTo(v[i].x, v[i].y);
            if (closed) path.closeSubpath();
        }
    } else {
        return false;
    }
    if (t) map_in_place(path, *t);
    _add_stroke(bp, std::move(path));
    return true;
}

// ------------------------------------------------------------ block references

namespace {

QTransform m44_to_qt(const dxf::Matrix44& m) {
    return QTransform(m.get(0, 0), m.get(0, 1), m.get(1, 0), m.get(1, 1), m.get(3, 0), m.get(3, 1));
}

dxf::Matrix44 qt_to_m44(const QTransform& t) {
    return dxf::Matrix44({t.m11(), t.m12(), 0, 0, t.m21(), t.m22(), 0, 0, 0, 0, 1, 0, t.dx(), t.dy(), 0, 1});
}

} // namespace

void HeavyScene::_emit_insert(const dxf::Entity& ref, const QTransform* t) {
    if (invisible(ref)) return;
    dxf::BlockLayoutPtr block;
    QTransform combined;
    const dxf::Properties* props = nullptr;
    try {
        const std::int64_t cols = ref.get_int(dxf::keys::insert.COLUMN_COUNT, 1);
        const std::int64_t rows = ref.get_int(dxf::keys::insert.ROW_COUNT, 1);
        dxf::SpatialFilterPtr clip = dxf::find_xclip(ref);
        // Arrays and clipped references are the front end's.
        if (cols > 1 || rows > 1 || (clip && clip->is_clipping_enabled())) return _fallback(ref, t);
        const std::string name(ref.get_text(dxf::keys::insert.NAME));
        // The table folds the name's case for every look-up; within a run the
        // name as written finds its block again.
        auto known = _blocks_by_name.find(name);
        if (known == _blocks_by_name.end()) known = _blocks_by_name.emplace(name, _doc->blocks().find(name)).first;
        block = known->second;
        if (!block) return _record_issue("block", name);
        // The table finds a block by its name in any case: the block object
        // itself tells whether it is on the path, without folding the name.
        if (std::find(_block_path.begin(), _block_path.end(), block.get()) != _block_path.end() ||
            _block_path.size() >= static_cast<std::size_t>(MAX_NESTING))
            return _record_issue("entity", CYCLE_ISSUE);
        combined = m44_to_qt(dxf::Frontend::insert_matrix(ref, block->base_point()));
        if (t) combined = combined * *t;
        props = &_props(ref);
    } catch (const std::exception& err) {
        log_caught("heavy", std::string("a block reference goes through the front end: ") + err.what());
        return _fallback(ref, t);
    }
    if (!t && _block_path.empty() && _place_shared(ref, *block, *props, combined)) return;
    _emit_block(*block, *props, &combined);
    // Attributes stand in the space that holds the reference, not in block coordinates.
    for (const dxf::EntityPtr& a : ref.sub_entities())
        if (a && a->type_id() == dxf::type_ids::ATTRIB) _fallback(*a, t);
}

void HeavyScene::_emit_block(const dxf::BlockLayout& block, const dxf::Properties& props, const QTransform* t) {
    _ctx->push_state(props);
    _ref_props.push_back(&props);
    _block_path.push_back(&block);
    struct Leave {
        HeavyScene& s;
        ~Leave() {
            s._block_path.pop_back();
            s._ref_props.pop_back();
            s._ctx->pop_state();
        }
    } leave{*this};
    for (const dxf::EntityPtr& sub : block) {
        if (!sub || sub->type_id() == dxf::type_ids::ATTDEF) continue;
        if (invisible(*sub)) continue;
        _emit(*sub, t);
    }
}

// ----------------------------------------------------------------- fallback

void HeavyScene::_fallback(const dxf::Entity& e, const QTransform* t) {
    if (_capturing) _capturing->rigid_only = true; // the front end flattens and dashes in world units
    const std::size_t missing_before = _fe->missing_block_refs ? _fe->missing_block_refs->size() : 0;
    const std::size_t broken_before = _fe->broken_entities ? _fe->broken_entities->size() : 0;
    // Inside a block the front end draws the entity through the combined
    // transform on its pipeline, which is what a transformed copy would give.
    if (t) _fe->pipeline().push_transform(qt_to_m44(*t));
    try {
        _fe->draw_entity(e);
    } catch (const std::exception& err) {
        log_caught("heavy", "entity " + e.dxftype() + " could not be drawn: " + err.what());
        _record_issue("entity", e.dxftype());
    }
    if (t) _fe->pipeline().pop_transform();
    if (_fe->missing_block_refs)
        for (std::size_t i = missing_before; i < _fe->missing_block_refs->size(); ++i)
            _record_issue("block", (*_fe->missing_block_refs)[i]);
    if (_fe->broken_entities)
        for (std::size_t i = broken_before; i < _fe->broken_entities->size(); ++i)
            _record_issue("entity", (*_fe->broken_entities)[i]);
}

// --------------------------------------------------------------- properties

const dxf::Properties& HeavyScene::_props(const dxf::Entity& e) { return _resolved(e).props; }

const HeavyScene::Resolved& HeavyScene::_resolved(const dxf::Entity& e) {
    const dxf::AttribStore& a = e.attribs();
    const dxf::TypeId type = e.type_id();
    PropMemo::Key k{std::string(a.get_text(dxf::ATTR_LAYER).value_or("0")),
                    a.get_int(dxf::ATTR_COLOR).value_or(256),
                    a.get_int(dxf::ATTR_TRUE_COLOR),
                    a.get_int(dxf::ATTR_TRANSPARENCY),
                    std::string(a.get_text(dxf::ATTR_LINETYPE).value_or("BYLAYER")),
                    a.get_int(dxf::ATTR_LINEWEIGHT).value_or(-1),
                    a.get_double(dxf::ATTR_LTSCALE).value_or(1.0),
                    _ref_props.empty() ? nullptr : _ref_props.back(),
                    type == dxf::type_ids::TEXT || type == dxf::type_ids::MTEXT || type == dxf::type_ids::ATTRIB,
                    // an override may tell entity types apart
                    _fe->has_property_overrides() ? static_cast<int>(type) : -1,
                    _props_tag};
    auto it = _memo->map.find(k);
    if (it != _memo->map.end()) return it->second;
    Resolved r;
    r.props = _ctx->resolve_all(e);
    // The front end's overrides (property_override among them), as the
    // entities it draws itself get them.
    _fe->apply_property_overrides(e, r.props);
    r.bp = _fe->pipeline().backend_properties(r.props);
    r.bp.handle.clear(); // nothing of a bundle depends on a handle
    r.dashes = _dash_pattern(r.props);
    return _memo->map.emplace(std::move(k), std::move(r)).first->second;
}

std::vector<double> HeavyScene::_dash_pattern(const dxf::Properties& p) {
    if (_solid_lines || p.linetype_pattern.size() < 2) return {};
    const auto key = std::make_pair(p.linetype_name, p.linetype_scale);
    auto it = _dash_cache.find(key);
    if (it != _dash_cache.end()) return it->second;
    std::vector<double> pattern = dxf::scaled_pattern(p.linetype_pattern, p.linetype_scale, _config.min_dash_length);
    if (pattern.size() % 2) pattern.pop_back();
    return _dash_cache.emplace(key, std::move(pattern)).first->second;
}

const QPen& HeavyScene::_pen(const std::string& color, double lineweight) {
    auto key = std::make_pair(color, lineweight);
    auto it = _pens.find(key);
    if (it != _pens.end()) return it->second;
    return _pens.emplace(std::move(key), screen_pen(color, lineweight)).first->second;
}

// ------------------------------------------------------------------- issues

void HeavyScene::_record_issue(const std::string& kind, const std::string& detail) {
    if (_capturing) { // every reference placing the block records it
        _capturing->issues.emplace_back(kind, detail);
        return;
    }
    auto [it, fresh] = _render_issues.try_emplace(_cur_id);
    if (fresh) _issue_order.push_back(_cur_id);
    it->second.emplace(kind, detail);
}

void HeavyScene::_publish_issues() {
    std::vector<std::string> missing, broken;
    std::vector<EntityId> order;
    for (EntityId id : _issue_order) {
        auto it = _render_issues.find(id);
        if (it == _render_issues.end()) continue;
        order.push_back(id);
        for (const auto& [kind, detail] : it->second) (kind == "block" ? missing : broken).push_back(detail);
    }
    // Entities without issues any more leave the order too (a set of entities seen once each).
    std::unordered_set<EntityId> seen;
    _issue_order.clear();
    for (EntityId id : order)
        if (seen.insert(id).second) _issue_order.push_back(id);
    _missing_refs = to_list(missing);
    _broken = to_list(broken);
    // The marks are set on the scene's own thread; a worker's run leaves them to assemble.
    if (_scene && QThread::currentThread() == _scene->thread()) _apply_marks();
}

void HeavyScene::_apply_marks() {
    _scene->setProperty("pelmio_missing_block_refs", _missing_refs);
    _scene->setProperty("pelmio_broken_entities", _broken);
}

// -------------------------------------------------------------- fragments

std::size_t HeavyScene::StyleKeyHash::operator()(const StyleKey& k) const noexcept {
    std::size_t h = std::hash<std::string>{}(k.layer);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>{}(k.color));
    mix(std::hash<double>{}(k.lineweight));
    mix(static_cast<std::size_t>(k.kind));
    mix(static_cast<std::size_t>(k.level));
    mix(static_cast<std::size_t>(k.pen));
    return h;
}

std::size_t HeavyScene::TileKeyHash::operator()(const TileKey& k) const noexcept {
    std::uint64_t h = k.style * 0x9e3779b97f4a7c15ULL;
    h ^= static_cast<std::uint64_t>(k.ix) * 0xc2b2ae3d27d4eb4fULL + (h << 6) + (h >> 2);
    h ^= static_cast<std::uint64_t>(k.iy) * 0x165667b19e3779f9ULL + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h ^ (h >> 29));
}

Bundle& HeavyScene::_bundle(const dxf::BackendProperties& bp, BundleKind kind, double x, double y) {
    const Tile at = tile_of(x, y, tile);
    const double lineweight = round_lineweight(bp.lineweight);
    const int pen = key_by_pen ? bp.pen : 0;
    // Fragments come in runs of one style (an entity's pieces, a block's
    // lines): the last style is checked before any key is hashed.
    const StyleKey* last = _last_style_key;
    if (!last || last->kind != kind || last->lineweight != lineweight || last->level != _cur_level ||
        last->pen != pen || last->layer != bp.layer || last->color != bp.color) {
        auto [it, fresh] = _styles.try_emplace(StyleKey{bp.layer, bp.color, lineweight, kind, _cur_level, pen},
                                               static_cast<std::uint32_t>(_styles.size()));
        _last_style_key = &it->first; // map nodes stay put while others are added
        _last_style = it->second;
        if (fresh) _style_grids.emplace_back();
    }
    Bundle* b = _last_bundle && _last_bundle_style == _last_style && _last_bundle->key.tile == at ? _last_bundle
                                                                                                   : nullptr;
    if (!b) {
        // A key keeps its rank for the life of the scene, also when its bundle went.
        const std::uint32_t rank = _rank_of(_last_style, at);
        if (rank < _by_rank.size()) b = _by_rank[rank];
        if (!b) {
            std::optional<QBrush> brush;
            if (kind == BundleKind::FILL) brush = QBrush(qcolor_of(bp.color));
            _bundles.push_back(std::make_unique<Bundle>(BundleKey{bp.layer, at, kind, bp.color, lineweight, _cur_level, pen},
                                                        _pen(bp.color, lineweight), brush, _lv->z_of(_cur_level), rank));
            b = _bundles.back().get();
            if (_by_rank.size() <= rank) _by_rank.resize(rank + 1, nullptr);
            _by_rank[rank] = b;
        }
    }
    _last_bundle_style = _last_style;
    _last_bundle = b;
    b->dirty = true;
    const auto rank = static_cast<std::uint32_t>(b->rank);
    if (_filing_table) {
        // The current entity's pairs are the last ones of the table.
        _new_member = true;
        for (auto it = _rank_table.rbegin(); it != _rank_table.rend() && it->first == _cur_id; ++it)
            if (it->second == rank) {
                _new_member = false;
                break;
            }
        if (_new_member) _rank_table.emplace_back(_cur_id, rank);
        return *b;
    }
    if (_ranks_of != _cur_id || !_cur_ranks) {
        _cur_ranks = &_entity_bundles[_cur_id]; // map nodes stay put while others are added
        _ranks_of = _cur_id;
    }
    std::vector<std::uint32_t>& ranks = *_cur_ranks;
    _new_member = std::find(ranks.begin(), ranks.end(), rank) == ranks.end();
    if (_new_member) ranks.push_back(rank);
    return *b;
}

std::uint32_t HeavyScene::_style_of(const StyleKey& key) {
    auto [it, fresh] = _styles.try_emplace(key, static_cast<std::uint32_t>(_styles.size()));
    if (fresh) _style_grids.emplace_back();
    return it->second;
}

std::uint32_t HeavyScene::_rank_of(std::uint32_t style, Tile at) {
    const std::int64_t gx = at.ix - _grid_x0, gy = at.iy - _grid_y0;
    std::uint32_t rank = 0;
    bool fresh = false;
    if (gx >= 0 && gx < _grid_w && gy >= 0 && gy < _grid_h) {
        std::vector<std::uint32_t>& grid = _style_grids[style];
        if (grid.empty()) grid.assign(static_cast<std::size_t>(_grid_w * _grid_h), 0);
        std::uint32_t& cell = grid[static_cast<std::size_t>(gy * _grid_w + gx)];
        fresh = cell == 0;
        if (fresh) cell = ++_rank_count;
        rank = cell - 1;
    } else {
        auto [r, made] = _ranks.try_emplace(TileKey{style, at.ix, at.iy}, 0);
        fresh = made;
        if (fresh) r->second = _rank_count++;
        rank = r->second;
    }
    if (fresh) _rank_styles.push_back(style);
    return rank;
}

void HeavyScene::_sort_rank_table() {
    _filing_table = false;
    std::sort(_rank_table.begin(), _rank_table.end(),
              [](const auto& a, const auto& b) { return std::less<EntityId>{}(a.first, b.first); });
}

void HeavyScene::_add_run(const dxf::BackendProperties& bp, const double* numbers, std::size_t n) {
    if (n < 4) return;
    if (_capturing) return _capture_run(bp, numbers, n);
    Bundle& b = _bundle(bp, BundleKind::STROKE, numbers[0], numbers[1]);
    // The full run's numbers join the store; an update's runs hold their own,
    // so that editing never grows the store.
    b.add(_cur_id, _filing_table ? FlatRun::kept(_runs, numbers, n) : FlatRun(numbers, n), _new_member);
}

void HeavyScene::_add_stroke(const dxf::BackendProperties& bp, QPainterPath path) {
    if (path.elementCount() == 0) return;
    const QPainterPath::Element first = path.elementAt(0);
    if (_capturing) return _capture_piece(bp, BundleKind::STROKE, std::move(path), QPointF(first));
    Bundle& b = _bundle(bp, BundleKind::STROKE, first.x, first.y);
    b.add(_cur_id, std::move(path), _new_member);
}

void HeavyScene::_add_fill(const dxf::BackendProperties& bp, QPainterPath path, bool oriented) {
    if (path.elementCount() == 0) return;
    const QPainterPath::Element first = path.elementAt(0);
    // A bundle fills all its paths with one winding rule, so that the fills
    // of different entities never cancel out; a path of several outlines is
    // first reduced to non-crossing outlines that keep its own rule.
    int moves = 0;
    for (int i = 0; i < path.elementCount() && moves < 2; ++i) moves += path.elementAt(i).isMoveTo();
    if (moves > 1 && !oriented) path = winding_outlines(path);
    if (_capturing) return _capture_piece(bp, BundleKind::FILL, std::move(path), QPointF(first));
    Bundle& b = _bundle(bp, BundleKind::FILL, first.x, first.y);
    b.add(_cur_id, std::move(path), _new_member);
}

std::shared_ptr<const QPainterPath> HeavyScene::_glyph_path(const std::shared_ptr<const dxf::GlyphOutline>& glyph,
                                                           bool reversed) {
    if (_owner) {
        // A side run's texts share the owner's paths, as one thread's would;
        // it remembers those it got, so that most glyphs need no lock.
        GlyphPaths& known = _glyph_paths[glyph.get()];
        std::shared_ptr<const QPainterPath>& path = reversed ? known.reversed : known.forward;
        if (!path) {
            path = _owner->_glyph_path(glyph, reversed);
            if (!known.source) known.source = glyph;
        }
        return path;
    }
    const std::lock_guard lock(_glyph_lock);
    GlyphPaths& paths = _glyph_paths[glyph.get()];
    if (!paths.source) paths.source = glyph; // keeps the key's outline alive
    std::shared_ptr<const QPainterPath>& path = reversed ? paths.reversed : paths.forward;
    if (!path) {
        auto made = std::make_shared<QPainterPath>(outline_path(*glyph, reversed));
        // Qt measures a path when first asked and keeps the measure inside
        // it, writing to the shared path: measured here, under the lock,
        // before the runs on other threads read it side by side.
        static_cast<void>(made->boundingRect());
        static_cast<void>(made->controlPointRect());
        path = std::move(made);
    }
    return path;
}

void HeavyScene::_add_glyphs(const dxf::BackendProperties& bp, GlyphRun run) {
    const PlacedOutline& first = run.front();
    const QPointF start = first.outline->elementCount() ? QPointF(first.outline->elementAt(0)) : QPointF();
    const QPointF at(first.m11 * start.x() + first.m21 * start.y() + first.dx,
                     first.m12 * start.x() + first.m22 * start.y() + first.dy);
    if (_capturing) return _capture_piece(bp, BundleKind::FILL, std::move(run), at);
    Bundle& b = _bundle(bp, BundleKind::FILL, at.x(), at.y());
    b.add(_cur_id, std::move(run), _new_member);
}

void HeavyScene::_add_point(const dxf::BackendProperties& bp, double x, double y) {
    if (_capturing) return _capture_piece(bp, BundleKind::POINTS, QPointF(x, y), QPointF(x, y));
    Bundle& b = _bundle(bp, BundleKind::POINTS, x, y);
    b.add(_cur_id, QPointF(x, y), _new_member);
}

} // namespace pelmio
