/*
 * Decides how a drawing becomes a scene. A model space judged heavy goes to the functions
 * registered with set_heavy_road; everything else is drawn by the light front end with a
 * configuration chosen by zoom level. The verdict comes from Estimator, which guesses how many
 * line pieces the entities produce, and is_heavy_layout remembers it per layout behind a mutex.
 * Finished heavy scenes carry HEAVY_SCENE_MARK, without which incremental_update_scene refuses
 * them. The registered road itself has no lock.
 */
#include "render/lod.h"

#include <QGraphicsScene>
#include <QVariant>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "core/base/log.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/math/angles.h"
#include "dxf/named/table_rows.h"
#include "render/qt_backend.h"

namespace pelmio {
namespace {

using namespace dxf::type_ids;
namespace keys = dxf::keys;

/// No single entity counts for more than this many dashes: a dash unit that
/// is tiny against the length (a wrong $LTSCALE, site lines kilometres away)
/// must neither overflow the count nor wrap it round to a small number.
constexpr double MAX_DASHES_PER_ENTITY = 1e12;
/// Blocks are read only while the nesting depth is below this.
constexpr int MAX_ESTIMATE_DEPTH = 4;

// The cast to unsigned char is needed because std::toupper is undefined for negative char values,
// which bytes of non-ASCII names can be.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Compares before adding, since signed overflow is undefined. Holds for b >= 0, which the weights
// here are.
long long saturating_add(long long a, long long b) {
    constexpr long long MAX = std::numeric_limits<long long>::max();
    return a > MAX - b ? MAX : a + b;
}

// The header value may be held as a double or an integer. Any other kind, zero, a negative or a
// non-finite value counts as 1, so the scale returned is always positive.
double global_ltscale(const dxf::Document* doc) {
    if (!doc) return 1.0;
    try {
        const dxf::DxfValue v = doc->header().get_or("$LTSCALE", 1.0);
        double s = 1.0;
        if (const auto* d = std::get_if<double>(&v)) s = *d;
        else if (const auto* i = std::get_if<std::int64_t>(&v)) s = static_cast<double>(*i);
        return s > 0.0 && std::isfinite(s) ? s : 1.0;
    } catch (const std::exception& e) {
        log_line("render", std::string("$LTSCALE could not be read: ") + e.what());
        return 1.0;
    }
}

double xy_distance(const dxf::Vec3& a, const dxf::Vec3& b) { return std::hypot(b.x - a.x, b.y - a.y); }

/// The length the dashes of an entity are laid along; 0 for other types.
double entity_length(const dxf::Entity& e) {
    switch (e.type_id()) {
    case LINE: return xy_distance(e.get_point(keys::line.START), e.get_point(keys::line.END));
    case CIRCLE: return dxf::TAU * std::abs(e.get_double(keys::circle.RADIUS, 0.0));
    case ARC: {
        // From 350 to 10 degrees the difference is -340, which becomes a span of 20. Equal angles,
        // or a whole turn that fmod reduces to 0, mean the full circle.
        double span = std::fmod(e.get_double(keys::arc.END_ANGLE, 0.0) - e.get_double(keys::arc.START_ANGLE, 0.0), 360.0);
        if (span < 0) span += 360.0;
        if (span == 0.0) span = 360.0;
        return std::abs(e.get_double(keys::arc.RADIUS, 0.0)) * span * dxf::PI / 180.0;
    }
    case ELLIPSE: {
        const dxf::Vec3 axis = e.get_point(keys::ellipse.MAJOR_AXIS);
        const double a = std::hypot(axis.x, axis.y);
        const double b = a * std::abs(e.get_double(keys::ellipse.RATIO, 1.0));
        // Both half axes can be zero in a damaged ellipse; the test avoids 0 / 0.
        const double h = a + b == 0.0 ? 0.0 : ((a - b) / (a + b)) * ((a - b) / (a + b));
        // Ramanujan's approximation of the perimeter; for a circle h is 0 and it gives exactly
        // 2πa.
        const double perimeter = dxf::PI * (a + b) * (1.0 + 3.0 * h / (10.0 + std::sqrt(4.0 - 3.0 * h)));
        const double end = e.get_double(keys::ellipse.END_PARAM, dxf::TAU);
        double span = std::fmod(end - e.get_double(keys::ellipse.START_PARAM, 0.0), dxf::TAU);
        if (span < 0) span += dxf::TAU;
        if (span == 0.0) span = dxf::TAU;
        // The share of the parameter range stands for the share of the perimeter. On a flat
        // ellipse that is not the true arc length, but it serves for an estimate.
        return perimeter * span / dxf::TAU;
    }
    case LWPOLYLINE: {
        const auto* pl = dynamic_cast<const dxf::LWPolyline*>(&e);
        if (!pl) return 0.0;
        double sum = 0.0;
        const auto& v = pl->vertices();
        // Sums the straight distances between neighbouring vertices, so an arc segment counts as
        // its chord.
        for (std::size_t i = 1; i < v.size(); ++i) sum += std::hypot(v[i].x - v[i - 1].x, v[i].y - v[i - 1].y);
        return sum;
    }
    case POLYLINE: {
        double sum = 0.0;
        const dxf::Entity* last = nullptr;
        for (const dxf::EntityPtr& v : e.sub_entities()) {
            if (!v) continue;
            if (last) sum += xy_distance(last->get_point(keys::vertex.LOCATION), v->get_point(keys::vertex.LOCATION));
            last = v.get();
        }
        return sum;
    }
    default: return 0.0;
    }
}

// An LWPOLYLINE keeps its vertices in its own list, a POLYLINE as sub-entities.
std::size_t vertex_count(const dxf::Entity& e) {
    if (e.type_id() == LWPOLYLINE) {
        const auto* pl = dynamic_cast<const dxf::LWPolyline*>(&e);
        return pl ? pl->vertices().size() : 0;
    }
    return e.sub_entities().size();
}

/// A linetype's repeat as the estimate needs it.
struct Repeat {
    double length = 0.0;
    // Dashes in one repeat; 0 marks a continuous line, for which dash_count stops before dividing
    // by the length.
    int pieces = 0;
};

/// One run of the estimate over one drawing; remembers what it looked up.
class Estimator {
public:
    explicit Estimator(const dxf::Document* doc) : _doc(doc), _global_scale(global_ltscale(doc)) {}

    // An INSERT weighs as much as the contents of its block, any other entity by itself.
    long long top_level(const dxf::Entity& e) {
        if (e.type_id() == INSERT) {
            try {
                return block_weight(std::string(e.get_text(keys::insert.NAME)), 0);
            } catch (const std::exception&) { // error value: an unreadable reference weighs nothing
                return 0;
            }
        }
        return own_weight(e);
    }

private:
    // Weight of one entity that is not an INSERT; both callers branch off INSERT beforehand. A
    // polyline counts its vertices plus its dashes, so 5 vertices and 20 dashes weigh 25, while a
    // line with 20 dashes weighs 21.
    long long own_weight(const dxf::Entity& e) {
        try {
            switch (e.type_id()) {
            case TEXT:
            case MTEXT:
            case DIMENSION:
            case HATCH:
            case ATTRIB: return 3;
            case LWPOLYLINE:
            case POLYLINE:
                return saturating_add(static_cast<long long>(std::max<std::size_t>(vertex_count(e), 1)),
                                      dash_count(e));
            case LINE:
            case CIRCLE:
            case ARC:
            case ELLIPSE: return saturating_add(1, dash_count(e));
            default: return 1;
            }
        } catch (const std::exception&) { // error value: an unreadable entity weighs one
            return 1;
        }
    }

    // Each block is weighed once per run and its sum reused: a thousand references to a block of
    // weight 50 add 50,000, yet its entities are read only once.
    long long block_weight(const std::string& name, int depth) {
        if (auto it = _blocks.find(name); it != _blocks.end()) return it->second;
        _blocks[name] = 0; // a block that refers back to itself adds nothing more
        if (depth >= MAX_ESTIMATE_DEPTH || !_doc) return 0;
        const dxf::BlockLayoutPtr block = _doc->blocks().find(name);
        if (!block) return 0;
        long long sum = 0;
        for (const dxf::EntityPtr& e : *block) {
            if (!e) continue;
            long long w = 0;
            if (e->type_id() == INSERT) {
                try {
                    w = block_weight(std::string(e->get_text(keys::insert.NAME)), depth + 1);
                } catch (const std::exception&) { // error value: an unreadable reference weighs nothing
                    w = 0;
                }
            } else {
                w = own_weight(*e);
            }
            sum = saturating_add(sum, w);
        }
        // Replaces the provisional 0, so that later references get the full sum.
        _blocks[name] = sum;
        return sum;
    }

    // An empty layer name is looked up as layer "0"; an unknown layer or one without a readable
    // linetype counts as continuous. The reference returned stays valid as the map grows, because
    // unordered_map does not move its elements.
    const std::string& layer_linetype(std::string_view layer) {
        auto it = _layer_linetypes.find(std::string(layer));
        if (it != _layer_linetypes.end()) return it->second;
        std::string linetype = "CONTINUOUS";
        if (_doc) {
            if (const dxf::RowPtr row = _doc->find_layer(layer.empty() ? std::string_view("0") : layer)) {
                const dxf::DxfValue v = row->get_or("linetype", std::string("CONTINUOUS"));
                if (const auto* s = std::get_if<std::string>(&v)) linetype = *s;
            }
        }
        return _layer_linetypes.emplace(std::string(layer), std::move(linetype)).first->second;
    }

    // Cached under the upper-case name, so different spellings share one entry. BYBLOCK is taken
    // as continuous.
    const Repeat& repeat_of(std::string_view linetype) {
        std::string name = upper(linetype);
        auto it = _patterns.find(name);
        if (it != _patterns.end()) return it->second;
        Repeat r;
        if (!name.empty() && name != "CONTINUOUS" && name != "BYBLOCK" && name != "BYLAYER" && _doc) {
            try {
                if (const dxf::RowPtr row = _doc->find_linetype(linetype)) {
                    const std::vector<double> pattern = dxf::Linetype(row).simplified_pattern();
                    if (pattern.size() >= 2) {
                        // Absolute values, so that pieces of opposite sign add up instead of
                        // cancelling: 0.5, -0.25, 0, -0.25 give a length of 1.
                        for (double x : pattern) r.length += std::abs(x);
                        // Half the pieces, rounded up, count as dashes: 4 pieces give 2, and 3
                        // give 2 as well.
                        r.pieces = static_cast<int>((pattern.size() + 1) / 2);
                    }
                    // A repeat of no length or of infinite length cannot be divided into a
                    // distance, so it falls back to continuous.
                    if (!(r.length > 0.0) || !std::isfinite(r.length)) r = {};
                }
            } catch (const std::exception& e) {
                log_line("render", "the pattern of linetype " + name + " could not be read; it counts as continuous: " + e.what());
                r = {};
            }
        }
        return _patterns.emplace(std::move(name), r).first->second;
    }

    long long dash_count(const dxf::Entity& e) {
        std::string_view linetype = e.linetype();
        // The length is compared first, so that an upper-case copy is made only for names that can
        // match.
        if (linetype.size() == 7 && upper(linetype) == "BYLAYER") linetype = layer_linetype(e.layer());
        const Repeat& r = repeat_of(linetype);
        if (r.pieces == 0) return 0;
        double scale = _global_scale;
        const double own = e.get_double(keys::common.LTSCALE, 1.0);
        if (std::isfinite(own)) scale *= own;
        // A product of zero or less, for instance from a negative scale on the entity, is replaced
        // by 1.
        const double unit = r.length * (scale > 0.0 ? scale : 1.0);
        if (!(unit > 1e-9)) return 0;
        // The negated test that follows also turns a NaN into 0, before the conversion to an
        // integer, which would be undefined for it.
        const double count = entity_length(e) / unit * r.pieces;
        // In doubles and clamped before it becomes an integer.
        if (!(count >= 1.0)) return 0;
        return static_cast<long long>(std::min(count, MAX_DASHES_PER_ENTITY));
    }

    // Not owned; the document has to outlive the estimator.
    const dxf::Document* _doc;
    double _global_scale;
    std::unordered_map<std::string, long long> _blocks;
    std::unordered_map<std::string, std::string> _layer_linetypes;
    std::unordered_map<std::string, Repeat> _patterns;
};

/// The last verdict of each layout. The layout classes belong to the DXF
/// library, so the memo lives beside them, tied to the layout's block record:
/// an entry whose block record is gone belongs to a layout that no longer
/// exists, even when a new layout took its address.
struct HeavyMemo {
    std::weak_ptr<dxf::BlockLayout> block;
    long long count = -1;
    // The limit the verdict was reached with; under another limit the entry no longer counts.
    long long threshold = 0;
    bool verdict = false;
};
// Held only to look up and to store, not while a layout is weighed. Two threads may therefore
// weigh the same layout at once, and the later result replaces the earlier.
std::mutex g_memo_mutex;
std::map<const dxf::Layout*, HeavyMemo> g_memo;

long long entity_count(const dxf::Layout& layout) {
    try {
        return static_cast<long long>(layout.space().size());
    } catch (const std::exception&) { // error value: -1: the count is not known
        return -1;
    }
}

// Built on first use, so a road can be registered even while other files' globals are still being
// set up.
HeavyRoad& road_slot() {
    static HeavyRoad road;
    return road;
}

} // namespace

// Goes from the farthest zoom to the nearest, so the coarser limit has to be tested first. A scale
// exactly on a limit gets the finer level.
QString lod_level_for(double units_per_pixel) {
    if (units_per_pixel > LOD_LOW) return QStringLiteral("low");
    if (units_per_pixel > LOD_MEDIUM) return QStringLiteral("medium");
    return QStringLiteral("high");
}

// Any level other than "medium" and "low" keeps the full configuration unchanged.
dxf::Configuration render_config_lod(std::string_view bg, std::string_view level) {
    dxf::Configuration c = render_config(bg);
    if (level == "medium") {
        c.hatch_policy = dxf::HatchPolicy::OUTLINE;
        c.text_policy = dxf::TextPolicy::OUTLINE;
        c.proxy_graphics = false;
        c.linetype_policy = dxf::LinetypePolicy::APPROXIMATE;
    } else if (level == "low") {
        c.hatch_policy = dxf::HatchPolicy::NONE;
        c.text_policy = dxf::TextPolicy::OUTLINE;
        c.proxy_graphics = false;
        c.linetype_policy = dxf::LinetypePolicy::SOLID;
    }
    return c;
}

// Stops as soon as the total reaches `enough`, so from there on the result is only a lower bound.
// It answers whether the limit is reached, not how large the drawing is.
long long estimate_line_count(const dxf::Layout& layout, long long enough) {
    const dxf::BlockLayout& space = layout.space();
    Estimator estimator(space.doc());
    long long total = 0;
    for (const dxf::EntityPtr& e : space) {
        if (e) total = saturating_add(total, estimator.top_level(*e));
        if (total >= enough) break;
    }
    return total;
}

bool is_heavy_layout(const dxf::Layout& layout) {
    const long long count = entity_count(layout);
    {
        std::lock_guard lock(g_memo_mutex);
        auto it = g_memo.find(&layout);
        if (it != g_memo.end() && it->second.block.lock() == layout.block() && it->second.count == count &&
            it->second.threshold == LOD_MERGE_MIN_LINES)
            return it->second.verdict;
    }
    // Every edit that changes the count asks again: the count stops at the
    // threshold, so a large drawing is not weighed whole after each command.
    const bool verdict = estimate_line_count(layout, LOD_MERGE_MIN_LINES) >= LOD_MERGE_MIN_LINES;
    std::lock_guard lock(g_memo_mutex);
    // Entries of layouts that are gone are dropped before each store, so the memo does not grow
    // with every document closed.
    std::erase_if(g_memo, [](const auto& entry) { return entry.second.block.expired(); });
    g_memo[&layout] = HeavyMemo{layout.block(), count, LOD_MERGE_MIN_LINES, verdict};
    return verdict;
}

// hardware_concurrency may return 0 when the number is not known; at least one thread is needed.
int heavy_emit_threads() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

void set_heavy_road(HeavyRoad road) { road_slot() = std::move(road); }
const HeavyRoad& heavy_road() { return road_slot(); }

bool is_heavy_scene(const QGraphicsScene& scene) { return scene.property(HEAVY_SCENE_MARK).toBool(); }

std::unique_ptr<QGraphicsScene> render_to_scene_lod(const dxf::Document& doc, const QString& bg,
                                                    std::string_view lod_level, const dxf::Layout* layout,
                                                    const std::optional<SceneExtent>& extent,
                                                    const std::optional<ShownLayers>& visible_layers,
                                                    const HandleSet* hidden, const ShownInput& shown,
                                                    bool screen_contrast, int emit_threads) {
    const dxf::Layout* target = layout;
    // Keeps the model space alive while `target` points to it.
    dxf::LayoutPtr model;
    if (!target) {
        model = doc.layouts().modelspace();
        target = model.get();
    }
    const HeavyRoad& road = heavy_road();
    // Only a call without a layout can take the heavy road; model space passed explicitly is drawn
    // the light way. The level of detail is not handed on here.
    if (!layout && target && road.build && is_heavy_layout(*target)) {
        HeavySceneArgs args;
        args.background = bg;
        args.extent = extent;
        // An explicit set of layers comes first, then the one derived from `shown`, and last the
        // drawing's own layer states.
        if (visible_layers) args.visible_layers = *visible_layers;
        else if (std::optional<ShownLayers> s = as_shown(doc, shown)) args.visible_layers = *s;
        else args.visible_layers = doc_visible_layers(doc);
        if (hidden) args.hidden = *hidden;
        args.screen_contrast = screen_contrast;
        args.threads = emit_threads;
        std::unique_ptr<QGraphicsScene> scene = road.build(doc, args);
        // Without a scene the function does not fail but goes on to the light drawing below.
        if (scene) {
            scene->setProperty(HEAVY_SCENE_MARK, true);
            scene->setBackgroundBrush(QColor(bg));
            return scene;
        }
        log_line("render", "the large-drawing scene was not built; the drawing is drawn as a light one");
    }
    // A paper layout, a light model space, or no large-drawing road yet.
    std::unique_ptr<dxf::RenderContext> ctx = render_context(doc, as_shown(doc, shown));
    // The front end writes into `out`, so the scene may be taken only after draw_layout has
    // returned.
    PelmioQtBackend out;
    PelmioFrontend frontend(*ctx, out, render_config_lod(bg.toStdString(), lod_level), screen_contrast);
    if (target) frontend.draw_layout(*target, hide_filter(hidden));
    return out.take_scene();
}

namespace {

/// Marks a finished large-drawing scene as render_to_scene_lod does.
class MarkedBuild : public HeavyBuild {
public:
    // Takes over the inner build, to which every call is forwarded; only finish adds something of
    // its own.
    MarkedBuild(std::unique_ptr<HeavyBuild> inner, QString bg) : _inner(std::move(inner)), _bg(std::move(bg)) {}
    bool emit_all(int threads) override { return _inner->emit_all(threads); }
    std::function<void()> take_leftovers() override { return _inner->take_leftovers(); }
    void cancel() override { _inner->cancel(); }
    std::pair<long long, long long> progress() const override { return _inner->progress(); }
    bool finish_until(std::chrono::steady_clock::time_point until) override { return _inner->finish_until(until); }
    void set_paint_disabled(bool flag) override { _inner->set_paint_disabled(flag); }
    // The mark has to be set here, since this path bypasses render_to_scene_lod; without it later
    // edits could not update the scene in place. A null scene from the inner build is passed on as
    // it is.
    std::unique_ptr<QGraphicsScene> finish() override {
        std::unique_ptr<QGraphicsScene> scene = _inner->finish();
        if (scene) {
            scene->setProperty(HEAVY_SCENE_MARK, true);
            scene->setBackgroundBrush(QColor(_bg));
        }
        return scene;
    }

private:
    std::unique_ptr<HeavyBuild> _inner;
    QString _bg;
};

} // namespace

// Starts a build in steps instead of returning a finished scene. Null means that nothing was
// started: no start function is registered, the model space is missing or not heavy, or the road
// declined. The caller then has to draw in another way. The number of threads is not set here,
// because emit_all receives it.
std::unique_ptr<HeavyBuild> start_heavy_build(const dxf::Document& doc, const QString& bg,
                                              const ShownLayers& visible_layers, const HandleSet* hidden,
                                              bool screen_contrast, const std::optional<SceneExtent>& extent) {
    const HeavyRoad& road = heavy_road();
    if (!road.start) return nullptr;
    const dxf::LayoutPtr model = doc.layouts().modelspace();
    if (!model || !is_heavy_layout(*model)) return nullptr;
    HeavySceneArgs args;
    args.background = bg;
    args.extent = extent;
    args.visible_layers = visible_layers;
    if (hidden) args.hidden = *hidden;
    args.screen_contrast = screen_contrast;
    std::unique_ptr<HeavyBuild> build = road.start(doc, args);
    if (!build) return nullptr;
    return std::make_unique<MarkedBuild>(std::move(build), bg);
}

// False means that the scene was not brought up to date: it is not a heavy one, no update function
// is registered, or that function reported false itself.
bool incremental_update_scene(QGraphicsScene& scene, const std::vector<dxf::EntityPtr>& touched,
                              const ShownLayers& visible_layers, const HandleSet* hidden) {
    if (!is_heavy_scene(scene)) return false;
    const HeavyRoad& road = heavy_road();
    if (!road.update) return false;
    return road.update(scene, touched, visible_layers, hidden);
}

} // namespace pelmio
