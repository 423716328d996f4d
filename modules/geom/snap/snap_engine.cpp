/*
 * Finds the snap point nearest to a cursor among the entities of a model space. build_cache turns
 * the entities into candidate points filed in a square grid, while straight segments and circles
 * go into column arrays gathered on first need. After an edit update_entities retires the old rows
 * and appends new ones, so row numbers stay valid until invalidate. find_nearest asks the grid
 * first and uses the arrays for the snaps that depend on the cursor or a from point. A budget
 * shared in list order bounds how many block parts are expanded, with the same outcome on one
 * thread or several.
 */
#include "modules/geom/snap/snap_engine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <span>
#include <string>
#include <thread>

#include "core/base/log.h"
#include "core/history/entity_refs.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/geometry/explode.h"
#include "dxf/math/angles.h"
#include "dxf/math/arcs.h"
#include "dxf/math/intersect.h"
#include "dxf/math/ocs.h"
#include "dxf/util/parallel.h"
#include "modules/geom/circle_arc_geom/circle_arc_geom.h"

namespace pelmio {

namespace ids = dxf::type_ids;
using dxf::Entity;
using dxf::EntityPtr;
using dxf::Vec2;
using dxf::Vec3;

namespace {

using dxf::DEG;
// Serves two purposes in the arrays: as start and end angle it marks a full circle, and in a box
// or radius it marks a retired row, since every ordered comparison with it is false.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Used by _nearest_in_grid as the candidate number that means nothing has been found yet.
constexpr std::uint32_t NO_OWNER = std::numeric_limits<std::uint32_t>::max();

// The kinds stored as fixed points in the grid. The rest depend on the cursor, a from point or a
// pair of segments and are computed per search, so find_nearest masks the active modes with this
// set.
constexpr SnapModes GRID_KINDS = snap_bit(SnapMode::ENDPOINT) | snap_bit(SnapMode::MIDPOINT) |
                                 snap_bit(SnapMode::CENTER) | snap_bit(SnapMode::QUADRANT) |
                                 snap_bit(SnapMode::NODE) | snap_bit(SnapMode::INSERTION);
// What find_nearest_endpoint looks for, whatever modes are active; insertion points are narrowed
// further by _is_corner_like.
constexpr SnapModes CORNER_KINDS =
    snap_bit(SnapMode::ENDPOINT) | snap_bit(SnapMode::NODE) | snap_bit(SnapMode::INSERTION);

/// Object coordinates to world x, y for one entity: the identity unless its
/// extrusion leaves +Z (mirrored parts carry −Z and would show x negated).
class WcsMap {
public:
    // The identity map, also used for polylines whose vertices already hold world coordinates.
    WcsMap() = default;
    explicit WcsMap(const Entity& e) {
        try {
            const Vec3 ex = e.get_point(dxf::keys::common.EXTRUSION, dxf::Z_AXIS);
            // Negated so that a NaN component also leaves the shortcut and goes through the OCS.
            // If reading or building it throws, _identity keeps its default of true and the
            // coordinates are used as they stand.
            if (!(std::abs(ex.x) < 1e-12 && std::abs(ex.y) < 1e-12 && ex.z > 0)) {
                _ocs = dxf::OCS(ex);
                _identity = _ocs.is_wcs();
            }
        } catch (const std::exception& ex) {
            log_line("snap", std::string("an extrusion could not be read: ") + ex.what());
        }
    }
    Vec2 operator()(double x, double y, double z) const {
        if (_identity) return {x, y};
        // Under an extrusion of (0, 0, −1) the object point (5, 2, 0) becomes (−5, 2). The z is
        // needed as well, because under a tilted extrusion it shifts the world x and y.
        const Vec3 w = _ocs.to_wcs(Vec3{x, y, z});
        return {w.x, w.y};
    }

private:
    bool _identity = true;
    dxf::OCS _ocs;
};

WcsMap wcs_xy_fn(const Entity& e) { return WcsMap(e); }

bool finite2(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

/// The point halfway along a polyline span: on its arc when the span is
/// bulged (the chord's midpoint lies off the drawn line), else on the chord.
Vec2 span_midpoint(Vec2 a, Vec2 b, double bulge) {
    const Vec2 mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
    // A bulge that is tiny, NaN or infinite is treated as a straight span.
    if (!(std::abs(bulge) >= 1e-9) || !std::isfinite(bulge)) return mid;
    // The sagitta is bulge × half the chord, to the right of a → b for a
    // counter-clockwise (positive) bulge.
    const Vec2 d = b - a;
    // From (0, 0) to (2, 0) with bulge 1, a half circle, d is (2, 0) and the result (1, −1), the
    // lowest point of the arc.
    return {mid.x + d.y * bulge / 2, mid.y - d.x * bulge / 2};
}

// In a polyface mesh a vertex with a position carries both bits, 64 and 128, while a face record
// carries 128 without 64.
bool is_polyface_face_record(const Entity& vertex) {
    const std::int64_t flags = vertex.get_int(dxf::keys::vertex.FLAGS, 0);
    return (flags & 128) && !(flags & 64);
}

/// The key of a cell (i, j); the indices are held to 32 bits, so points
/// beyond that many cells from the origin share the outermost cells.
std::uint64_t pack_cell(double fi, double fj) {
    // The clamp comes before the cast because converting a double outside the 32-bit range is
    // undefined. NaN would pass through it, so callers must hand in finite values, which finite2
    // ensures for candidates and cursors.
    constexpr double LIMIT = 2147483647.0;
    const auto i = static_cast<std::int32_t>(std::clamp(fi, -LIMIT, LIMIT));
    const auto j = static_cast<std::int32_t>(std::clamp(fj, -LIMIT, LIMIT));
    // j goes through an unsigned 32-bit type so that a negative value does not spread its sign
    // into the half of i: (1, −1) gives 0x00000001FFFFFFFF.
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(i)) << 32) | static_cast<std::uint32_t>(j);
}

/// Room for the edits to come, so that the first one after a build does not
/// copy the whole column.
template <class T>
void leave_room(std::vector<T>& v) {
    // 1000 rows get room for 1189: an eighth more plus 64.
    v.reserve(v.size() + v.size() / 8 + 64);
}

// _circle_rows writes NaN angles for a full circle; here they turn into no span, which tells the
// circle functions not to limit their points to an arc.
std::optional<ArcSpan> arc_span(double start, double end) {
    if (std::isnan(start) || std::isnan(end)) return std::nullopt;
    return ArcSpan{start, end};
}

/// A budget no block reference can use up: a pass that does not yet know how
/// much of the real budget is left measures what an entity would take.
constexpr int UNMEASURED_BUDGET = std::numeric_limits<int>::max() / 2;
/// The need of an entity gathered with no budget left (its references unexpanded).
constexpr int GATHERED_WITHOUT = -1;

/// The rows of every entity of `entities` by `gather(i, entity, budget,
/// rows)`, handed to `take(i, entity, rows, count)` in list order; what is
/// left of `budget` (shared by the block references in list order) returns.
/// On several threads the rows are gathered in chunks, each entity with a
/// budget it cannot use up, which tells what it needs; handing them over in
/// order, an entity whose need exceeds what is left is gathered again with
/// that rest, so the rows are exactly those of one pass in order. A chunk
/// whose earlier chunks have already needed the whole budget gathers its
/// references with none, as the pass in order would.
template <class Row, class List, class Gather, class Take>
int gather_in_order(const List& entities, int budget, unsigned threads, std::size_t chunk_size, const Gather& gather,
                    const Take& take) {
    const std::size_t n = entities.size();
    // hardware_concurrency may answer 0 when it cannot tell, hence the lower bound of one thread.
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    // Rounded up: 2500 entities in chunks of 1000 make 3 chunks. The chunk size must not be 0.
    const std::size_t chunks = (n + chunk_size - 1) / chunk_size;
    std::vector<Row> rows;
    auto in_order = [&] {
        for (std::size_t i = 0; i < n; ++i) {
            // The buffer is reused for the next entity, so `take` has to copy the rows it wants to
            // keep.
            rows.clear();
            gather(i, entities[i], budget, rows);
            take(i, entities[i], rows.data(), rows.size());
        }
        return budget;
    };
    // With one thread or a single chunk the plain pass gives the rows directly, without measuring
    // anything.
    if (threads <= 1 || chunks < 2) return in_order();

    struct Chunk {
        std::vector<Row> rows;
        std::vector<std::uint32_t> ends;  ///< per entity, the end of its rows
        std::vector<int> needs;           ///< per entity, its budget need or GATHERED_WITHOUT
    };
    // Sized before the threads start, so each chunk writes its own element and no lock is needed
    // around the rows.
    std::vector<Chunk> out(chunks);
    // The budget each finished chunk needed; -1 while it runs.
    std::vector<std::atomic<long long>> needed(chunks);
    for (auto& v : needed) v.store(-1);
    // Chunks are taken in order, so every earlier chunk has at least begun.
    auto work = [&](std::size_t begin, std::size_t end) {
        // Relies on every range starting at a multiple of chunk_size, as range_size asks of
        // for_ranges.
        const std::size_t c = begin / chunk_size;
        // Earlier chunks needed at least this much of the budget.
        long long before = 0;
        // A chunk still running holds −1 and counts as 0, so the sum may be too low but not too
        // high. A low sum merely costs some needless gathering; a high one would leave out
        // references that still had budget.
        for (std::size_t k = 0; k < c; ++k) before += std::max(0LL, needed[k].load());
        Chunk& chunk = out[c];
        chunk.ends.reserve(end - begin);
        chunk.needs.reserve(end - begin);
        long long own = 0;
        for (std::size_t i = begin; i < end; ++i) {
            // Once the needs so far reach the budget, the pass in order would have none left here
            // either, so expanding references would be wasted work.
            const bool none_left = before + own >= budget;
            int local = none_left ? 0 : UNMEASURED_BUDGET;
            gather(i, entities[i], local, chunk.rows);
            // What was taken from the huge budget is the need: an entity that expanded 7 parts
            // leaves 7 less and gets 7, one without references gets 0.
            const int need = none_left ? GATHERED_WITHOUT : UNMEASURED_BUDGET - local;
            // GATHERED_WITHOUT is negative and must not lower the sum.
            own += std::max(need, 0);
            // The rows of entity k run from the end of the one before it to this end, or from 0
            // for the first of the chunk.
            chunk.ends.push_back(static_cast<std::uint32_t>(chunk.rows.size()));
            chunk.needs.push_back(need);
        }
        // Published after the whole chunk is done, so later chunks see either its final need or
        // −1.
        needed[c].store(own);
    };
    try {
        dxf::for_ranges({.count = n,
                         .threads = threads,
                         .range_size = chunk_size,
                         .fewer_threads =
                             [](const std::system_error& e) {
                                 log_line("snap", std::string("the snap candidates are gathered on fewer threads: ") +
                                                      e.what());
                             }},
                        work);
    } catch (const std::exception& ex) {
        log_line("snap", std::string("a thread gathering the snap candidates stopped; gathered again in one pass: ") +
                             ex.what());
        // Nothing has been handed to `take` yet and `budget` has only been read, so starting over
        // neither doubles rows nor loses budget.
        rows.clear();
        return in_order();
    }
    // This part runs on the calling thread and in list order, so `take` may change the engine's
    // caches without locking.
    for (std::size_t c = 0; c < chunks; ++c) {
        const Chunk& chunk = out[c];
        const std::size_t begin = c * chunk_size;
        std::uint32_t first = 0;
        for (std::size_t k = 0; k < chunk.ends.size(); ++k) {
            const std::size_t i = begin + k;
            const int need = chunk.needs[k];
            const std::uint32_t last = chunk.ends[k];
            // The stored rows stand if no budget was needed, if the need still fits, or if they
            // were gathered without budget and none is left. With 10 left and needs of 6 and 7,
            // the first is taken and leaves 4; the second does not fit and is gathered again with
            // those 4.
            const bool as_gathered = need == 0 || (need > 0 && need <= budget) || (need < 0 && budget <= 0);
            if (as_gathered) {
                if (need > 0) budget -= need;
                take(i, entities[i], chunk.rows.data() + first, last - first);
            } else {
                rows.clear();
                // This call lowers `budget` itself, so nothing is subtracted afterwards.
                gather(i, entities[i], budget, rows);
                take(i, entities[i], rows.data(), rows.size());
            }
            first = last;
        }
    }
    return budget;
}

/// Follows an edit in one of the arrays: the rows of every touched entity
/// are retired (`clear(n)` makes row n fail every test over the columns),
/// those of the entities still drawn (`keep`) gathered again and appended by
/// `add`, in list order; the block-reference budget left returns.
template <class Row, class Array, class Clear, class Gather, class Add>
int update_array(Array& a, const std::vector<EntityPtr>& entities, const std::vector<char>& keep, unsigned threads,
                 std::size_t chunk, const Clear& clear, const Gather& gather, const Add& add) {
    // Retired rows stay in the columns, so the numbers of later rows do not shift. The pair is
    // copied out first because the map entry is erased at the end, and resetting the table entry
    // lets go of the entity.
    auto retire = [&](auto it) {
        const auto [first, count] = it->second;
        for (std::uint32_t n = first; n < first + count; ++n) {
            clear(n);
            a.owners.table[a.owners.row[n]].reset();
        }
        a.live -= count;
        a.owners.rows_of.erase(it);
    };
    // Everything listed is retired before any row is appended, whether or not the entity is still
    // drawn; null entries are skipped.
    for (const EntityPtr& e : entities) {
        if (!e) continue;
        if (const auto it = a.owners.rows_of.find(e.get()); it != a.owners.rows_of.end()) retire(it);
    }
    return gather_in_order<Row>(
        entities, INSERT_EXPAND_PER_UPDATE, threads, chunk,
        [&](std::size_t i, const EntityPtr& e, int& budget, std::vector<Row>& out) {
            // May run on several threads, so it only reads `keep` and touches neither the array
            // nor its owner tables; those change in the taking step below.
            if (keep[i]) gather(e, budget, out);
        },
        [&](std::size_t i, const EntityPtr& e, const Row* rows, std::size_t count) {
            // This also stops null entities, since `keep` is false for them.
            if (!keep[i]) return;
            // Listed twice, an entity keeps only its newest rows.
            if (const auto again = a.owners.rows_of.find(e.get()); again != a.owners.rows_of.end()) retire(again);
            add(e, rows, count);
        });
}

} // namespace

// A segment shorter than about 1e-10 has no usable direction and gives no point; the negated
// comparison also turns away NaN coordinates.
std::optional<Vec2> nearest_point_on_segment(double px, double py, double x1, double y1, double x2,
                                             double y2) noexcept {
    const dxf::Segment s{{x1, y1}, {x2, y2}};
    const Vec2 d = s.direction();
    if (!(d.dot(d) >= 1e-20)) return std::nullopt;
    return s.closest({px, py});
}

SnapEngine::SnapEngine() = default;

// ------------------------------------------------------------------ candidates

void SnapEngine::_iter_insert_parts(const Entity& reference, int depth, int& budget,
                                    const std::function<void(const EntityPtr&)>& take) {
    // References in the model space (depth 0) and those directly inside them (depth 1) are
    // expanded, deeper ones are not. This also ends the recursion through the row gatherers.
    if (depth >= 2) return;
    if (budget <= 0) return;
    std::vector<EntityPtr> parts;
    try {
        // If the listing throws, the reference yields no parts, costs no budget, and the entities
        // after it go on as usual.
        parts = dxf::virtual_entities(reference);
    } catch (const std::exception& ex) {
        log_line("snap", std::string("the parts of a block reference could not be listed: ") + ex.what());
        return;
    }
    int taken = 0;
    for (const EntityPtr& part : parts) {
        // Two limits apply: direct parts per reference, and the budget that all references of the
        // pass share. The budget is tested again on each turn because nested parts lower it during
        // the loop.
        if (taken >= INSERT_EXPAND_PER_REF || budget <= 0) break;
        ++taken;
        // Counted before its own parts, so nested references share the budget.
        --budget;
        // A null part has already been counted against both limits; it is just not passed on.
        if (!part) continue;
        // The try sits inside the loop so that one failing part does not cost its siblings.
        try {
            take(part);
        } catch (const std::exception& ex) {
            log_line("snap", std::string("a part of a block reference was left out: ") + ex.what());
        }
    }
}

void SnapEngine::_points_for(const EntityPtr& entity, const EntityPtr& owner_in, int depth,
                             std::vector<SnapPoint>& out) {
    if (!entity) return;
    // The points of a block's parts belong to the entity the user sees, so a given owner takes
    // precedence over the part itself.
    const EntityPtr& owner = owner_in ? owner_in : entity;
    // Filled at first use and then used up across calls, since _point_rows lowers the member
    // directly through its reference.
    if (!_insert_budget) _insert_budget = INSERT_EXPAND_BUDGET;
    std::vector<PointRow> rows;
    _point_rows(entity, depth, *_insert_budget, rows);
    for (const PointRow& r : rows) out.push_back(SnapPoint{{r.x, r.y}, r.mode, {}, owner});
}

// Appends the rows of one entity, including those of block parts, to `out`. It uses nothing of the
// engine but its arguments, so gather_in_order can run it on several threads. When an entity
// throws halfway, the rows already added stay.
void SnapEngine::_point_rows(const EntityPtr& entity, int depth, int& budget, std::vector<PointRow>& out) {
    if (!entity) return;
    const Entity& e = *entity;
    auto add = [&](Vec2 p, SnapMode mode) {
        // A point with a NaN or infinite coordinate is dropped here, so whatever reaches the grid
        // can be keyed.
        if (finite2(p)) out.push_back(PointRow{p.x, p.y, static_cast<int>(mode)});
    };
    try {
        switch (e.type_id()) {
        case ids::IMAGE: {
            const Vec3 size = e.get_point(dxf::keys::image.IMAGE_SIZE, Vec3{1, 1, 0});
            const Vec3 i = e.get_point(dxf::keys::image.INSERT, Vec3{});
            // The axis vectors are per pixel, so times the pixel counts they become the edges: 200
            // pixels along (0.01, 0) give the edge (2, 0).
            const Vec3 u = e.get_point(dxf::keys::image.U_PIXEL, dxf::X_AXIS) * size.x;
            const Vec3 v = e.get_point(dxf::keys::image.V_PIXEL, dxf::Y_AXIS) * size.y;
            // The corners go round the frame, so each neighbouring pair is a side; the midpoints
            // below rely on that order.
            const Vec2 c[4] = {{i.x, i.y}, {i.x + u.x, i.y + u.y}, {i.x + u.x + v.x, i.y + u.y + v.y},
                               {i.x + v.x, i.y + v.y}};
            for (const Vec2& p : c) add(p, SnapMode::ENDPOINT);
            for (int k = 0; k < 4; ++k) add(c[k].lerp(c[(k + 1) % 4], 0.5), SnapMode::MIDPOINT);
            break;
        }
        case ids::LINE: {
            // The ends of a LINE are stored in world coordinates, so no extrusion mapping is
            // applied, unlike for circles and arcs.
            const Vec3 s = e.get_point(dxf::keys::line.START, Vec3{}), t = e.get_point(dxf::keys::line.END, Vec3{});
            add({s.x, s.y}, SnapMode::ENDPOINT);
            add({t.x, t.y}, SnapMode::ENDPOINT);
            add({(s.x + t.x) / 2, (s.y + t.y) / 2}, SnapMode::MIDPOINT);
            break;
        }
        case ids::CIRCLE: {
            const WcsMap m = wcs_xy_fn(e);
            const Vec3 c = e.get_point(dxf::keys::circle.CENTER, Vec3{});
            const double r = e.get_double(dxf::keys::circle.RADIUS, 1.0);
            add(m(c.x, c.y, c.z), SnapMode::CENTER);
            // The quadrants are taken in object coordinates and then mapped. Under −Z the left and
            // right ones swap places, and the set stays the same.
            add(m(c.x + r, c.y, c.z), SnapMode::QUADRANT);
            add(m(c.x, c.y + r, c.z), SnapMode::QUADRANT);
            add(m(c.x - r, c.y, c.z), SnapMode::QUADRANT);
            add(m(c.x, c.y - r, c.z), SnapMode::QUADRANT);
            break;
        }
        case ids::ELLIPSE: {
            const Vec3 c = e.get_point(dxf::keys::ellipse.CENTER, Vec3{});
            const Vec3 major = e.get_point(dxf::keys::ellipse.MAJOR_AXIS, dxf::X_AXIS);
            const Vec3 ex = e.get_point(dxf::keys::ellipse.EXTRUSION, dxf::Z_AXIS);
            const double ratio = e.get_double(dxf::keys::ellipse.RATIO, 1.0);
            // The minor axis is at right angles to both extrusion and major axis: +Z with major
            // (4, 0, 0) and ratio 0.5 gives (0, 2, 0). The extrusion is normalized first, so its
            // length does not scale the axis.
            const Vec3 minor = ex.normalized().cross(major) * ratio;
            const double s = e.get_double(dxf::keys::ellipse.START_PARAM, 0.0);
            const double t = e.get_double(dxf::keys::ellipse.END_PARAM, dxf::TAU);
            // p is the ellipse's parameter, not the angle seen from the centre; the two agree at
            // the axis ends.
            auto at = [&](double p) {
                return Vec2{c.x + major.x * std::cos(p) + minor.x * std::sin(p),
                            c.y + major.y * std::cos(p) + minor.y * std::sin(p)};
            };
            add({c.x, c.y}, SnapMode::CENTER);
            // A full ellipse from 0 to 2π leaves a remainder of 0 and gets the four quadrants. Any
            // larger sweep counts as an open arc and gets its two ends instead.
            double sweep = std::fmod(t - s, dxf::TAU);
            if (sweep < 0) sweep += dxf::TAU;
            if (sweep < 1e-9) {
                for (int k = 0; k < 4; ++k) add(at(k * dxf::PI / 2), SnapMode::QUADRANT);
            } else {
                add(at(s), SnapMode::ENDPOINT);
                add(at(t), SnapMode::ENDPOINT);
            }
            break;
        }
        case ids::ARC: {
            const WcsMap m = wcs_xy_fn(e);
            const Vec3 c = e.get_point(dxf::keys::arc.CENTER, Vec3{});
            const double r = e.get_double(dxf::keys::arc.RADIUS, 1.0);
            const double a0 = e.get_double(dxf::keys::arc.START_ANGLE, 0.0), a1 = e.get_double(dxf::keys::arc.END_ANGLE, 360.0);
            auto at = [&](double deg) { return m(c.x + r * std::cos(deg * DEG), c.y + r * std::sin(deg * DEG), c.z); };
            add(m(c.x, c.y, c.z), SnapMode::CENTER);
            add(at(a0), SnapMode::ENDPOINT);
            add(at(a1), SnapMode::ENDPOINT);
            const double s = dxf::normalize_deg(a0);
            double sweep = dxf::normalize_deg(a1 - a0);
            // Equal angles, or 0 to 360, stand for the whole circle, so all four quadrants pass
            // the test below.
            if (sweep <= 1e-9) sweep = 360.0;
            for (const double q : {0.0, 90.0, 180.0, 270.0}) {
                // The quadrant is measured from the start angle, which copes with arcs passing 0°.
                // From 300° to 100° the sweep is 160: 0° lies 60 on and 90° lies 150 on, both
                // kept; 180° lies 240 on and 270° lies 330 on, both left out.
                if (dxf::normalize_deg(q - s) <= sweep) add(at(q), SnapMode::QUADRANT);
            }
            break;
        }
        case ids::LWPOLYLINE: {
            const auto& pl = static_cast<const dxf::LWPolyline&>(e);
            const WcsMap m = wcs_xy_fn(e);
            const double z = e.get_double(dxf::keys::lwpolyline.ELEVATION, 0.0);
            const auto& v = pl.vertices();
            for (const dxf::LwVertex& p : v) add(m(p.x, p.y, z), SnapMode::ENDPOINT);
            auto span = [&](const dxf::LwVertex& a, const dxf::LwVertex& b) {
                // The midpoint is found before mapping, because the sign of the bulge holds in
                // object coordinates; a mirrored extrusion would turn the arc to the other side.
                const Vec2 mid = span_midpoint({a.x, a.y}, {b.x, b.y}, a.bulge);
                add(m(mid.x, mid.y, z), SnapMode::MIDPOINT);
            };
            for (std::size_t k = 0; k + 1 < v.size(); ++k) span(v[k], v[k + 1]);
            // A closed polyline has one more span, from the last vertex to the first, bent by the
            // bulge of the last vertex.
            if ((e.get_int(dxf::keys::lwpolyline.FLAGS, 0) & 1) && v.size() >= 2) span(v.back(), v.front());
            break;
        }
        case ids::POLYLINE: {
            const std::int64_t flags = e.get_int(dxf::keys::polyline.FLAGS, 0);
            // The bits 8, 16 and 64 mark 3D polylines, polygon meshes and polyface meshes. Their
            // vertices are read as world coordinates, without elevation, extrusion or bulge.
            const bool plain_2d = !(flags & (8 | 16 | 64));
            const WcsMap m = plain_2d ? wcs_xy_fn(e) : WcsMap();
            const double z = plain_2d ? e.get_point(dxf::keys::polyline.ELEVATION, Vec3{}).z : 0.0;
            struct V {
                double x, y, bulge;
            };
            std::vector<V> verts;
            for (const EntityPtr& sub : e.sub_entities()) {
                // The face records of a polyface mesh name vertices and have no place.
                if (!sub || sub->type_id() != ids::VERTEX || is_polyface_face_record(*sub)) continue;
                const Vec3 p = sub->get_point(dxf::keys::vertex.LOCATION, Vec3{});
                verts.push_back({p.x, p.y, plain_2d ? sub->get_double(dxf::keys::vertex.BULGE, 0.0) : 0.0});
            }
            for (const V& p : verts) add(m(p.x, p.y, z), SnapMode::ENDPOINT);
            for (std::size_t k = 0; k + 1 < verts.size(); ++k) {
                const Vec2 mid = span_midpoint({verts[k].x, verts[k].y}, {verts[k + 1].x, verts[k + 1].y},
                                               verts[k].bulge);
                add(m(mid.x, mid.y, z), SnapMode::MIDPOINT);
            }
            break;
        }
        case ids::POINT: {
            const Vec3 p = e.get_point(dxf::keys::point.LOCATION, Vec3{});
            add({p.x, p.y}, SnapMode::NODE);
            break;
        }
        case ids::TEXT: {
            // Texts inside a block give no insertion point; only those directly in the model space
            // do. MTEXT follows the same rule.
            if (depth != 0) break;
            const WcsMap m = wcs_xy_fn(e);
            const std::int64_t h = e.get_int(dxf::keys::text.HALIGN, 0), v = e.get_int(dxf::keys::text.VALIGN, 0);
            // Left-aligned, aligned and fitted texts are placed by their
            // insert point, every other alignment by its alignment point.
            Vec3 p = e.get_point(dxf::keys::text.INSERT, Vec3{});
            const bool by_insert = v == 0 && (h == 0 || h == 3 || h == 5);
            if (!by_insert) {
                // Without an alignment point the insert point read above stays in use.
                if (const auto a = e.attribs().get_point(dxf::keys::text.ALIGN_POINT.in(e.schema()))) p = *a;
            }
            add(m(p.x, p.y, p.z), SnapMode::INSERTION);
            break;
        }
        case ids::MTEXT: {
            if (depth != 0) break;
            const Vec3 p = e.get_point(dxf::keys::mtext.INSERT, Vec3{});
            add({p.x, p.y}, SnapMode::INSERTION);
            break;
        }
        case ids::INSERT: {
            const WcsMap m = wcs_xy_fn(e);
            const Vec3 p = e.get_point(dxf::keys::insert.INSERT, Vec3{});
            // The reference's own insertion point comes before those of its parts and costs no
            // budget, so it is there even when the budget is used up.
            add(m(p.x, p.y, p.z), SnapMode::INSERTION);
            _iter_insert_parts(e, depth, budget,
                               [&](const EntityPtr& part) { _point_rows(part, depth + 1, budget, out); });
            break;
        }
        default:
            break;
        }
    } catch (const std::exception& ex) {
        log_line("snap", "the snap points of a " + e.dxftype() + " were cut short: " + ex.what());
    }
}

std::uint64_t SnapEngine::_grid_key(double x, double y) const noexcept {
    // Keeps the division away from a cell size of zero or nearly so.
    const double cell = _grid_cell < 1e-6 ? SNAP_DEFAULT_GRID_CELL : _grid_cell;
    // Rounded down rather than toward zero, so −0.5 falls into cell −1 and cell 0 is not twice as
    // wide as the others.
    return pack_cell(std::floor(x / cell), std::floor(y / cell));
}

// Files a candidate added after the build. The packed _cell_items cannot grow in the middle, so
// the number goes into the cell's extra list, and a new cell gets the next free id.
void SnapEngine::_file(std::uint32_t candidate) {
    const Candidate& c = _cache[candidate];
    const std::uint64_t key = _grid_key(c.x, c.y);
    auto [it, fresh] = _cell_id.try_emplace(key, static_cast<std::uint32_t>(_cell_live.size()));
    if (fresh) _cell_live.push_back(0);
    _cell_extra[it->second].push_back(candidate);
    // The count before the increment tells whether the cell was empty, either new or emptied by an
    // edit, and so becomes non-empty now.
    if (_cell_live[it->second]++ == 0) ++_nonempty_cells;
}

// Picks a cell size from the spread of the candidates. It has to run before the first key is made,
// since keys from two different sizes do not match.
void SnapEngine::_size_grid() {
    const std::size_t k = _cache.size();
    if (k == 0) return;
    std::vector<double> xs(k), ys(k);
    for (std::size_t n = 0; n < k; ++n) {
        xs[n] = _cache[n].x;
        ys[n] = _cache[n].y;
    }
    std::size_t lo = 0, hi = k - 1;
    if (k >= SNAP_ROBUST_EXTENT_MIN_N) {
        // Large sets ignore half a percent at each end, so a few stray points far away do not blow
        // up the cells: 10000 candidates give the ranks 50 and 9949.
        lo = static_cast<std::size_t>(std::floor(0.005 * static_cast<double>(k)));
        hi = std::max(lo, static_cast<std::size_t>(std::floor(0.995 * static_cast<double>(k))) - 1);
    }
    // Only two ranks of each column are needed, not a full sort.
    auto rank = [](std::vector<double>& v, std::size_t n) {
        // nth_element shuffles the column, which is harmless: the columns are copies, and the next
        // rank is found in any order.
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n), v.end());
        return v[n];
    };
    const double x_lo = rank(xs, lo), x_hi = rank(xs, hi), y_lo = rank(ys, lo), y_hi = rank(ys, hi);
    // At least 1, so candidates that all share one place still give a cell of real size.
    const double extent = std::max({x_hi - x_lo, y_hi - y_lo, 1.0});
    // About √k cells along the longer side, at least 10: 2500 candidates over an extent of 1000
    // give 50 cells of 20 each.
    _grid_cell = extent / std::max(10.0, std::floor(std::sqrt(static_cast<double>(k))));
    if (!(_grid_cell >= 1e-6) || !std::isfinite(_grid_cell)) _grid_cell = SNAP_DEFAULT_GRID_CELL;
}

// Leaves the engine stale: searches return nothing and update_entities does nothing until
// build_cache has run. Fresh arrays also drop their `built` mark, so segments and circles are
// gathered anew on the next demand.
void SnapEngine::invalidate() {
    _dirty = true;
    _cache.clear();
    _cache.shrink_to_fit();
    _live_candidates = 0;
    _owners.clear();
    _by_entity.clear();
    _cell_id.clear();
    _cell_start.clear();
    _cell_items.clear();
    _cell_extra.clear();
    _cell_live.clear();
    _nonempty_cells = 0;
    _seg = SegArray{};
    _circ = CircArray{};
}

// The rows of one entity lie side by side, so first and count are enough to find them again. The
// map entry is overwritten, so old rows of the same entity must be retired before this call, as
// update_entities does.
void SnapEngine::_append_candidates(const EntityPtr& entity, const PointRow* points, std::size_t count) {
    const auto slot = static_cast<std::uint32_t>(_owners.size());
    _owners.push_back(entity);
    const auto first = static_cast<std::uint32_t>(_cache.size());
    for (std::size_t n = 0; n < count; ++n)
        _cache.push_back(Candidate{points[n].x, points[n].y, slot, static_cast<std::uint16_t>(points[n].mode), false});
    _live_candidates += count;
    _by_entity[entity.get()] = OwnerSlot{slot, first, static_cast<std::uint32_t>(count)};
}

void SnapEngine::build_cache(const dxf::Document& doc) {
    invalidate();
    // Only the address is kept, and the arrays are gathered from it later, so the document has to
    // outlive its use by the engine.
    _doc = &doc;
    const dxf::BlockLayout& model = doc.modelspace();
    _by_entity.reserve(model.size());
    _owners.reserve(model.size());
    _cache.reserve(model.size() * 3);
    _insert_budget = gather_in_order<PointRow>(
        model, INSERT_EXPAND_BUDGET, _threads, _chunk,
        [this](std::size_t, const EntityPtr& e, int& budget, std::vector<PointRow>& out) {
            // After a stop request the remaining entities give no rows, which ends the pass
            // quickly; the incomplete cache is thrown away below.
            if (!stopped()) _point_rows(e, 0, budget, out);
        },
        [this](std::size_t, const EntityPtr& e, const PointRow* points, std::size_t count) {
            // Entities without points take no owner slot and no map entry.
            if (count) _append_candidates(e, points, count);
        });
    if (stopped()) {
        invalidate();
        return;
    }
    if (!_cache.empty()) {
        _size_grid();
        // Cells numbered in the order they are first filled, then one block
        // of items per cell in candidate order (the filing order).
        const std::size_t k = _cache.size();
        // Remembers each candidate's cell from the counting pass, so the filling pass needs no
        // second lookup in the hash map.
        std::vector<std::uint32_t> cell_of(k);
        _cell_id.reserve(std::min<std::size_t>(k, 1u << 22));
        for (std::size_t n = 0; n < k; ++n) {
            const std::uint64_t key = _grid_key(_cache[n].x, _cache[n].y);
            auto [it, fresh] = _cell_id.try_emplace(key, static_cast<std::uint32_t>(_cell_live.size()));
            if (fresh) _cell_live.push_back(0);
            cell_of[n] = it->second;
            ++_cell_live[it->second];
        }
        const std::size_t cells = _cell_live.size();
        _cell_start.assign(cells + 1, 0);
        // Running sums of the counts: cells holding 2, 1 and 3 candidates start at 0, 2 and 3, and
        // the last entry is 6. Cell c then owns the items from _cell_start[c] up to _cell_start[c
        // + 1].
        for (std::size_t c = 0; c < cells; ++c) _cell_start[c + 1] = _cell_start[c] + _cell_live[c];
        _cell_items.resize(k);
        // A copy of the starts that moves on as items are placed, so _cell_start itself stays
        // intact for the searches.
        std::vector<std::uint32_t> fill(_cell_start.begin(), _cell_start.end() - 1);
        for (std::size_t n = 0; n < k; ++n) _cell_items[fill[cell_of[n]]++] = static_cast<std::uint32_t>(n);
        // Each cell was created by a candidate, so at this point none of them is empty.
        _nonempty_cells = cells;
    }
    leave_room(_cache);
    leave_room(_owners);
    // Cleared last: until here the engine counts as stale.
    _dirty = false;
}

// Without a document or a model space there is no key, and _belongs then leaves out the owner
// test.
std::optional<dxf::Handle> SnapEngine::_model_key() const {
    if (!_doc) return std::nullopt;
    try {
        if (const dxf::LayoutPtr model = _doc->layouts().modelspace()) return model->key();
    } catch (const std::exception& ex) {
        log_line("snap", std::string("the model space could not be found: ") + ex.what());
    }
    return std::nullopt;
}

bool SnapEngine::_belongs(const EntityPtr& e, const std::optional<dxf::Handle>& key) const {
    try {
        // Being in the drawing is not enough: an entity moved to another layout or into a block
        // must lose its rows here.
        return still_in_drawing(e) && (!key || e->owner_value() == *key);
    } catch (const std::exception& ex) {
        log_line("snap", std::string("whether an entity is still drawn could not be told: ") + ex.what());
        // In doubt the entity counts as gone, so its old rows are retired rather than left
        // pointing to an outdated place.
        return false;
    }
}

// Brings the candidates, and the arrays if built, in line with the listed entities, whether added,
// changed or removed. It returns how many list entries got new points, so a removed entity does
// not count.
std::size_t SnapEngine::update_entities(const std::vector<EntityPtr>& entities) {
    // A stale engine holds nothing to correct; the next build reads the drawing as it then is.
    if (_dirty || !_doc) return 0;
    const std::optional<dxf::Handle> key = _model_key();
    // Told once for every pass, before any of them changes the caches.
    std::vector<char> keep(entities.size());
    for (std::size_t i = 0; i < entities.size(); ++i) keep[i] = entities[i] && _belongs(entities[i], key);
    std::size_t count = 0;
    _insert_budget = gather_in_order<PointRow>(
        entities, INSERT_EXPAND_PER_UPDATE, _threads, _chunk,
        [&keep](std::size_t i, const EntityPtr& e, int& budget, std::vector<PointRow>& out) {
            // Entities no longer drawn give no rows, but the step below still sees them and
            // retires their old ones.
            if (keep[i]) _point_rows(e, 0, budget, out);
        },
        [&](std::size_t i, const EntityPtr& e, const PointRow* points, std::size_t n_points) {
            if (!e) return;
            if (const auto it = _by_entity.find(e.get()); it != _by_entity.end()) {
                // Copied, because the map entry is erased before the new rows are appended.
                const OwnerSlot old = it->second;
                for (std::uint32_t n = old.first; n < old.first + old.count; ++n) {
                    Candidate& c = _cache[n];
                    if (c.dead) continue;
                    // The row stays in place as dead, since cells and other entities refer to
                    // candidates by number.
                    c.dead = true;
                    --_live_candidates;
                    // The cell size does not change between builds, so the key computed from the
                    // stored point leads to the cell it was filed in.
                    if (const auto cell = _cell_id.find(_grid_key(c.x, c.y)); cell != _cell_id.end()) {
                        if (--_cell_live[cell->second] == 0) --_nonempty_cells;
                    }
                }
                // Lets go of the entity; the slot itself stays, so the slot numbers of other
                // candidates remain valid.
                _owners[old.slot].reset();
                _by_entity.erase(it);
            }
            if (!keep[i] || n_points == 0) return;
            const auto first = static_cast<std::uint32_t>(_cache.size());
            _append_candidates(e, points, n_points);
            // Filing reads the point from _cache, so it follows the append. An entity listed twice
            // has had its first rows retired above by the time the second ones are filed.
            for (std::uint32_t n = first; n < _cache.size(); ++n) _file(n);
            ++count;
        });
    // Both calls reuse the `keep` answers from above and do nothing for an array that has not been
    // built yet.
    _update_segments(entities, keep);
    _update_circles(entities, keep);
    return count;
}

std::vector<SnapPoint> SnapEngine::candidates() const {
    std::vector<SnapPoint> out;
    out.reserve(_live_candidates);
    for (const Candidate& c : _cache)
        if (!c.dead) out.push_back(_result({c.x, c.y}, static_cast<SnapMode>(c.kind), _owners[c.owner]));
    return out;
}

// Adds the mode's name to the point. The owner may be null, as for intersections and for points
// computed on segments.
SnapPoint SnapEngine::_result(Vec2 p, SnapMode mode, EntityPtr owner) const {
    return SnapPoint{p, static_cast<int>(mode), std::string(snap_mode_name(mode)), std::move(owner)};
}

// ------------------------------------------------------------------ arrays

void SnapEngine::_segment_rows(const EntityPtr& entity, int depth, int& budget,
                               std::vector<std::array<double, 4>>& out) {
    if (!entity) return;
    const Entity& e = *entity;
    try {
        switch (e.type_id()) {
        case ids::LINE: {
            const Vec3 s = e.get_point(dxf::keys::line.START, Vec3{}), t = e.get_point(dxf::keys::line.END, Vec3{});
            out.push_back({s.x, s.y, t.x, t.y});
            break;
        }
        case ids::LWPOLYLINE: {
            const auto& pl = static_cast<const dxf::LWPolyline&>(e);
            const WcsMap m = wcs_xy_fn(e);
            const double z = e.get_double(dxf::keys::lwpolyline.ELEVATION, 0.0);
            // Works on a copy, so that a closed polyline can get its first vertex once more at the
            // end: 4 vertices become 5, and the loop yields 4 spans including the closing one.
            std::vector<dxf::LwVertex> v = pl.vertices();
            if ((e.get_int(dxf::keys::lwpolyline.FLAGS, 0) & 1) && v.size() >= 2) v.push_back(v.front());
            for (std::size_t k = 0; k + 1 < v.size(); ++k) {
                // Spans with a bulge are arcs, and their chord is not drawn, so they give no
                // segment; a NaN bulge is skipped too.
                if (!(std::abs(v[k].bulge) < 1e-9)) continue;
                const Vec2 a = m(v[k].x, v[k].y, z), b = m(v[k + 1].x, v[k + 1].y, z);
                out.push_back({a.x, a.y, b.x, b.y});
            }
            break;
        }
        case ids::INSERT:
            // Nested parts write into the same `out` and draw on the same budget, so all segments
            // of a block end up as rows of the outer reference.
            _iter_insert_parts(e, depth, budget,
                               [&](const EntityPtr& part) { _segment_rows(part, depth + 1, budget, out); });
            break;
        default:
            break;
        }
    } catch (const std::exception& ex) {
        log_line("snap", "the segments of a " + e.dxftype() + " were cut short: " + ex.what());
    }
}

void SnapEngine::_circle_rows(const EntityPtr& entity, int depth, int& budget,
                              std::vector<std::array<double, 5>>& out) {
    if (!entity) return;
    const Entity& e = *entity;
    try {
        const dxf::TypeId type = e.type_id();
        if (type == ids::CIRCLE || type == ids::ARC) {
            const dxf::keys::CircleKeys& k = dxf::keys::circle_keys(type);
            const Vec3 ex = e.get_point(k.EXTRUSION, dxf::Z_AXIS);
            if (!(std::abs(ex.x) <= 1e-9 && std::abs(ex.y) <= 1e-9)) return;  // tilted: not a circle from above
            const double r = e.get_double(k.RADIUS, 1.0);
            // Only finite positive radii get in, which leaves NaN free to mean a retired row.
            if (!std::isfinite(r) || !(r > 0)) return;
            const Vec3 c = e.get_point(k.CENTER, Vec3{});
            // With the extrusion along ±Z the mapping keeps lengths, so the centre needs it and
            // the radius does not.
            const Vec2 w = wcs_xy_fn(e)(c.x, c.y, c.z);
            if (type == ids::CIRCLE) {
                // The NaN angles stand for the full circle and are read back by arc_span.
                out.push_back({w.x, w.y, r, NaN, NaN});
            } else {
                double s = e.get_double(k.START_ANGLE, 0.0), t = e.get_double(k.END_ANGLE, 360.0);
                // Seen from +Z, an arc on −Z runs the other way round.
                if (ex.z < 0) std::tie(s, t) = std::pair{180.0 - t, 180.0 - s};
                out.push_back({w.x, w.y, r, dxf::normalize_deg(s), dxf::normalize_deg(t)});
            }
        } else if (type == ids::INSERT) {
            _iter_insert_parts(e, depth, budget,
                               [&](const EntityPtr& part) { _circle_rows(part, depth + 1, budget, out); });
        }
    } catch (const std::exception& ex) {
        log_line("snap", "the circles of a " + e.dxftype() + " were cut short: " + ex.what());
    }
}

void SnapEngine::_add_segment_rows(const EntityPtr& owner, const std::array<double, 4>* rows, std::size_t count) {
    if (count == 0) return;
    SegArray& a = _seg;
    const auto idx = static_cast<std::uint32_t>(a.owners.table.size());
    a.owners.table.push_back(owner);
    // Recorded before the columns grow, because the current size is the number of the first new
    // row.
    a.owners.rows_of[owner.get()] = {static_cast<std::uint32_t>(a.size()), static_cast<std::uint32_t>(count)};
    for (const std::array<double, 4>& r : std::span(rows, count)) {
        a.x1.push_back(r[0]);
        a.y1.push_back(r[1]);
        a.x2.push_back(r[2]);
        a.y2.push_back(r[3]);
        // The box is stored next to the ends so that _segments_near can compare columns without
        // working out minima for every row.
        a.bx0.push_back(std::min(r[0], r[2]));
        a.by0.push_back(std::min(r[1], r[3]));
        a.bx1.push_back(std::max(r[0], r[2]));
        a.by1.push_back(std::max(r[1], r[3]));
        // Each row refers to the owner by its index in the table, so the entity pointer is held
        // once per entity and not once per row.
        a.owners.row.push_back(idx);
    }
    a.live += count;
}

// Same layout as the segment rows: one table entry per owner, its rows side by side, and the old
// rows already retired by the caller.
void SnapEngine::_add_circle_rows(const EntityPtr& owner, const std::array<double, 5>* rows, std::size_t count) {
    if (count == 0) return;
    CircArray& a = _circ;
    const auto idx = static_cast<std::uint32_t>(a.owners.table.size());
    a.owners.table.push_back(owner);
    a.owners.rows_of[owner.get()] = {static_cast<std::uint32_t>(a.size()), static_cast<std::uint32_t>(count)};
    for (const std::array<double, 5>& r : std::span(rows, count)) {
        a.cx.push_back(r[0]);
        a.cy.push_back(r[1]);
        a.r.push_back(r[2]);
        a.start.push_back(r[3]);
        a.end.push_back(r[4]);
        a.owners.row.push_back(idx);
    }
    a.live += count;
}

// Gathers the segments once, on first demand, and then tells whether any live row is left.
bool SnapEngine::_ensure_segments() {
    if (_seg.built) return _seg.live > 0;
    _seg = SegArray{};
    // Set before gathering, so a failed attempt leaves an empty array and is not repeated on each
    // search; invalidate clears the mark.
    _seg.built = true;
    if (_dirty || !_doc) return false;
    try {
        using Row = std::array<double, 4>;
        // Starts with the full budget again, independent of what the points used up, so blocks
        // expand as in build_cache.
        _insert_budget = gather_in_order<Row>(
            _doc->modelspace(), INSERT_EXPAND_BUDGET, _threads, _chunk,
            [this](std::size_t, const EntityPtr& e, int& budget, std::vector<Row>& out) {
                if (!stopped()) _segment_rows(e, 0, budget, out);
            },
            [this](std::size_t, const EntityPtr& e, const Row* rows, std::size_t count) {
                _add_segment_rows(e, rows, count);
            });
    } catch (const std::exception& ex) {
        log_line("snap", std::string("the segments could not be gathered: ") + ex.what());
        // Rows gathered before the failure are dropped, so the searches do not work with part of
        // the drawing.
        _seg = SegArray{};
        _seg.built = true;
    }
    // Done once the size is known, to spare the first edit from moving all eight columns.
    for (auto* column : {&_seg.x1, &_seg.y1, &_seg.x2, &_seg.y2, &_seg.bx0, &_seg.by0, &_seg.bx1, &_seg.by1})
        leave_room(*column);
    leave_room(_seg.owners.row);
    return _seg.live > 0;
}

// Follows the same steps as _ensure_segments, for circles and arcs: marked as built first,
// gathered with a fresh budget, emptied on failure.
bool SnapEngine::_ensure_circles() {
    if (_circ.built) return _circ.live > 0;
    _circ = CircArray{};
    _circ.built = true;
    if (_dirty || !_doc) return false;
    try {
        using Row = std::array<double, 5>;
        _insert_budget = gather_in_order<Row>(
            _doc->modelspace(), INSERT_EXPAND_BUDGET, _threads, _chunk,
            [this](std::size_t, const EntityPtr& e, int& budget, std::vector<Row>& out) {
                if (!stopped()) _circle_rows(e, 0, budget, out);
            },
            [this](std::size_t, const EntityPtr& e, const Row* rows, std::size_t count) {
                _add_circle_rows(e, rows, count);
            });
    } catch (const std::exception& ex) {
        log_line("snap", std::string("the circles could not be gathered: ") + ex.what());
        _circ = CircArray{};
        _circ.built = true;
    }
    for (auto* column : {&_circ.cx, &_circ.cy, &_circ.r, &_circ.start, &_circ.end}) leave_room(*column);
    leave_room(_circ.owners.row);
    return _circ.live > 0;
}

// Gathers both arrays ahead of the first search, which would otherwise pay for it.
void SnapEngine::prepare_arrays() {
    _ensure_segments();
    _ensure_circles();
    // Arrays cut short by the stop would miss rows: the engine goes stale.
    if (stopped()) invalidate();
}

// Rows of an edited entity are retired in place (their box or radius made
// NaN, so no test over the columns passes them) and the new rows appended:
// the rows still come out in array order, kept rows before new ones.
void SnapEngine::_update_segments(const std::vector<EntityPtr>& entities, const std::vector<char>& keep) {
    // An array not gathered yet needs no update; when it is asked for, it reads the edited
    // drawing.
    if (!_seg.built) return;
    SegArray& a = _seg;
    // The clearing step makes all four box columns NaN; the coordinates x1 to y2 keep their old
    // values, so a reader of those must check the box first.
    _insert_budget = update_array<std::array<double, 4>>(
        a, entities, keep, _threads, _chunk, [&a](std::uint32_t n) { a.bx0[n] = a.by0[n] = a.bx1[n] = a.by1[n] = NaN; },
        [](const EntityPtr& e, int& budget, std::vector<std::array<double, 4>>& out) { _segment_rows(e, 0, budget, out); },
        [this](const EntityPtr& e, const std::array<double, 4>* rows, std::size_t count) { _add_segment_rows(e, rows, count); });
}

void SnapEngine::_update_circles(const std::vector<EntityPtr>& entities, const std::vector<char>& keep) {
    if (!_circ.built) return;
    CircArray& a = _circ;
    // For circles the radius alone marks a retired row, since the angles may be NaN for a full
    // circle.
    _insert_budget = update_array<std::array<double, 5>>(
        a, entities, keep, _threads, _chunk, [&a](std::uint32_t n) { a.r[n] = NaN; },
        [](const EntityPtr& e, int& budget, std::vector<std::array<double, 5>>& out) { _circle_rows(e, 0, budget, out); },
        [this](const EntityPtr& e, const std::array<double, 5>* rows, std::size_t count) { _add_circle_rows(e, rows, count); });
}

std::vector<SnapEngine::SegmentRow> SnapEngine::segment_rows() {
    std::vector<SegmentRow> out;
    _ensure_segments();
    for (std::size_t n = 0; n < _seg.size(); ++n) {
        // A NaN box marks a retired row, whose table entry no longer holds an entity.
        if (std::isnan(_seg.bx0[n])) continue;
        out.push_back({_seg.x1[n], _seg.y1[n], _seg.x2[n], _seg.y2[n], _seg.owners.table[_seg.owners.row[n]]});
    }
    return out;
}

std::vector<SnapEngine::CircleRow> SnapEngine::circle_rows() {
    std::vector<CircleRow> out;
    _ensure_circles();
    for (std::size_t n = 0; n < _circ.size(); ++n) {
        // Tested on the radius, not on the angles, which are NaN for full circles that still
        // count.
        if (std::isnan(_circ.r[n])) continue;
        out.push_back({_circ.cx[n], _circ.cy[n], _circ.r[n], _circ.start[n], _circ.end[n],
                       _circ.owners.table[_circ.owners.row[n]]});
    }
    return out;
}

// ------------------------------------------------------------------ searches

bool SnapEngine::_is_corner_like(const Candidate& c) const {
    // Insertion points count as corners for block references but not for texts. The owner is the
    // outer entity, so a point from inside a block is judged by the reference.
    if (c.kind != snap_bit(SnapMode::INSERTION)) return true;
    const EntityPtr& owner = _owners[c.owner];
    if (!owner) return true;
    try {
        return owner->type_id() == ids::INSERT;
    } catch (const std::exception& ex) {
        log_line("snap", std::string("the type of a snap point's owner could not be read: ") + ex.what());
        // An owner whose type cannot be read is left out rather than offered as a corner.
        return false;
    }
}

// Looks through the grid cells the search square meets and keeps the closest live candidate of the
// wanted kinds. With no kinds set every candidate is turned away and the result is empty.
std::optional<SnapPoint> SnapEngine::_nearest_in_grid(Vec2 cursor, double radius, const PickFilter& layers,
                                                      SnapModes kinds, bool corner_only) {
    if (_grid_cell < 1e-6 || _cell_live.empty() || !(radius > 0)) return std::nullopt;
    // The comparison is strict, so a point exactly at the radius is not taken, and of two equally
    // near points the one seen first stays.
    double best = radius;
    std::uint32_t best_n = NO_OWNER;
    auto visit_cell = [&](std::uint32_t cell) {
        auto look = [&](std::uint32_t n) {
            const Candidate& c = _cache[n];
            if (c.dead || !(c.kind & kinds)) return;
            const double d = std::hypot(c.x - cursor.x, c.y - cursor.y);
            // The filters are checked only for a point that would win.
            if (!(d < best)) return;
            if (corner_only && !_is_corner_like(c)) return;
            if (!entity_on_layers(_owners[c.owner], layers)) return;
            best = d;
            best_n = n;
        };
        // Cells created by later edits have ids beyond the packed table and keep their candidates
        // in the extra lists alone.
        if (cell + 1 < _cell_start.size())
            for (std::uint32_t k = _cell_start[cell]; k < _cell_start[cell + 1]; ++k) look(_cell_items[k]);
        if (!_cell_extra.empty())
            if (const auto extra = _cell_extra.find(cell); extra != _cell_extra.end())
                for (std::uint32_t n : extra->second) look(n);
    };
    // The span of cells that the square around the cursor covers: x 12 with radius 3 and cell size
    // 5 gives floor(1.8) = 1 to floor(3.0) = 3, so three columns.
    const double i0 = std::floor((cursor.x - radius) / _grid_cell), i1 = std::floor((cursor.x + radius) / _grid_cell);
    const double j0 = std::floor((cursor.y - radius) / _grid_cell), j1 = std::floor((cursor.y + radius) / _grid_cell);
    const double range = (i1 - i0 + 1) * (j1 - j0 + 1);
    // Far beyond the cells the keys can tell apart (and where a double no
    // longer counts by one) every cell that exists is walked instead.
    constexpr double KEY_LIMIT = 2e9;
    const bool beyond_keys = !(std::abs(i0) < KEY_LIMIT && std::abs(i1) < KEY_LIMIT && std::abs(j0) < KEY_LIMIT &&
                               std::abs(j1) < KEY_LIMIT);
    // With more cells in range than non-empty ones exist, as for a zoomed-out view, walking the
    // existing cells is cheaper than looking up mostly missing keys.
    if (beyond_keys || !std::isfinite(range) || range > static_cast<double>(_nonempty_cells)) {
        for (std::uint32_t cell = 0; cell < _cell_live.size(); ++cell)
            if (_cell_live[cell]) visit_cell(cell);
    } else {
        // The counters stay doubles and are packed exactly as in _grid_key; within KEY_LIMIT they
        // are whole numbers that still count by one.
        for (double i = i0; i <= i1; ++i)
            for (double j = j0; j <= j1; ++j)
                if (const auto it = _cell_id.find(pack_cell(i, j)); it != _cell_id.end()) visit_cell(it->second);
    }
    if (best_n == NO_OWNER) return std::nullopt;
    const Candidate& c = _cache[best_n];
    return _result({c.x, c.y}, static_cast<SnapMode>(c.kind), _owners[c.owner]);
}

// Gives the rows whose box meets the square around the point, in array order. This is a coarse
// choice: a long diagonal can pass with its line far away, so the callers measure the distance
// themselves.
std::vector<std::uint32_t> SnapEngine::_segments_near(double x, double y, double r, const PickFilter& layers) {
    std::vector<std::uint32_t> rows;
    if (!_ensure_segments()) return rows;
    const double x0 = x - r, x1 = x + r, y0 = y - r, y1 = y + r;
    const std::size_t n = _seg.size();
    const double* bx0 = _seg.bx0.data();
    const double* by0 = _seg.by0.data();
    const double* bx1 = _seg.bx1.data();
    const double* by1 = _seg.by1.data();
    for (std::size_t k = 0; k < n; ++k) {
        // Retired rows hold NaN and fail every comparison.
        if (bx0[k] <= x1 && bx1[k] >= x0 && by0[k] <= y1 && by1[k] >= y0) rows.push_back(static_cast<std::uint32_t>(k));
    }
    if (layers.has_value()) {
        // The layer test follows the box test because it has to look up each owner, which would be
        // slow over the whole array.
        std::erase_if(rows, [&](std::uint32_t k) {
            return !entity_on_layers(_seg.owners.table[_seg.owners.row[k]], layers);
        });
    }
    return rows;
}

// Tries every pair of nearby segments and keeps the crossing closest to the cursor, provided it
// lies within the radius.
std::optional<SnapPoint> SnapEngine::_find_intersection(double x, double y, double radius,
                                                        const std::vector<std::uint32_t>& near) {
    if (near.size() < 2) return std::nullopt;
    std::vector<std::uint32_t> rows = near;
    // The number of pairs grows with the square, 100 rows making 4950, so in a dense spot only the
    // rows with the nearest midpoints are tried.
    if (rows.size() > INTERSECT_MAX_CAND) {
        std::vector<std::pair<double, std::uint32_t>> by_mid;
        by_mid.reserve(rows.size());
        for (std::uint32_t k : rows) {
            // The squared distance orders the rows just as well and spares the square root.
            const double mx = (_seg.x1[k] + _seg.x2[k]) / 2 - x, my = (_seg.y1[k] + _seg.y2[k]) / 2 - y;
            by_mid.emplace_back(mx * mx + my * my, k);
        }
        // Ties keep array order: the row number is the second key.
        std::partial_sort(by_mid.begin(), by_mid.begin() + INTERSECT_MAX_CAND, by_mid.end());
        rows.resize(INTERSECT_MAX_CAND);
        for (std::size_t n = 0; n < INTERSECT_MAX_CAND; ++n) rows[n] = by_mid[n].second;
    }
    double best = radius;
    std::optional<Vec2> found;
    for (std::size_t a = 0; a < rows.size(); ++a) {
        const std::uint32_t i = rows[a];
        for (std::size_t b = a + 1; b < rows.size(); ++b) {
            const std::uint32_t j = rows[b];
            const auto p = dxf::line_intersection({{_seg.x1[i], _seg.y1[i]}, {_seg.x2[i], _seg.y2[i]}},
                                                  {{_seg.x1[j], _seg.y1[j]}, {_seg.x2[j], _seg.y2[j]}},
                                                  INTERSECT_PARALLEL_SINE);
            if (!p) continue;
            // Measured again, because two lines whose boxes are near the cursor may cross well
            // outside the radius.
            const double d = std::hypot(p->x - x, p->y - y);
            if (d < best) {
                best = d;
                found = p;
            }
        }
    }
    if (!found) return std::nullopt;
    // No owner is given, as the point belongs to two segments.
    return _result(*found, SnapMode::INTERSECTION, nullptr);
}

// Gives the rows whose outline passes within `radius` of the point. Arcs are judged by their whole
// circle here; whether the point falls on the drawn part is left to the later steps.
std::vector<std::uint32_t> SnapEngine::_circles_near(double x, double y, double radius, const PickFilter& layers) {
    std::vector<std::uint32_t> rows;
    if (!_ensure_circles()) return rows;
    std::vector<double> gaps;
    const std::size_t n = _circ.size();
    const double* cx = _circ.cx.data();
    const double* cy = _circ.cy.data();
    const double* rr = _circ.r.data();
    // A square root per row is the cost of this loop, so the squared
    // distance is first held between slightly widened squared bounds and
    // only the rows that pass are measured exactly.
    constexpr double WIDEN = 1e-9;
    for (std::size_t k = 0; k < n; ++k) {
        const double dx = x - cx[k], dy = y - cy[k];
        const double d2 = dx * dx + dy * dy;
        // A circle of radius 10 and a search radius of 2 let squared distances from 64 to 144
        // pass, a ring 2 wide on either side of the line.
        const double hi = (rr[k] + radius) * (1 + WIDEN);
        // Held at 0 when the search radius exceeds the circle's: with 3 and 5 the bound would be
        // −2, whose square of 4 would wrongly turn away cursors close to the centre.
        const double lo = std::max(0.0, (rr[k] - radius) * (1 - WIDEN));
        if (!(d2 <= hi * hi && d2 >= lo * lo)) continue;  // retired rows hold NaN and stop here
        const double gap = std::abs(std::sqrt(d2) - rr[k]);
        if (gap <= radius) {
            rows.push_back(static_cast<std::uint32_t>(k));
            gaps.push_back(gap);
        }
    }
    // Hidden circles go before the cap, so they never crowd out a visible one.
    if (layers.has_value()) {
        // Rows and gaps are compacted together, since the cap below pairs them by position.
        std::size_t kept = 0;
        for (std::size_t m = 0; m < rows.size(); ++m) {
            if (!entity_on_layers(_circ.owners.table[_circ.owners.row[rows[m]]], layers)) continue;
            rows[kept] = rows[m];
            gaps[kept] = gaps[m];
            ++kept;
        }
        rows.resize(kept);
        gaps.resize(kept);
    }
    if (rows.size() > TANGENT_MAX_CAND) {
        std::vector<std::pair<double, std::uint32_t>> by_gap(rows.size());
        for (std::size_t m = 0; m < rows.size(); ++m) by_gap[m] = {gaps[m], rows[m]};
        // The closest outlines are kept; equal gaps fall back to the row number, so the choice is
        // the same each time.
        std::partial_sort(by_gap.begin(), by_gap.begin() + TANGENT_MAX_CAND, by_gap.end());
        rows.resize(TANGENT_MAX_CAND);
        for (std::size_t m = 0; m < TANGENT_MAX_CAND; ++m) rows[m] = by_gap[m].second;
    }
    return rows;
}

// Drops a perpendicular from the from point onto each nearby segment and circle and keeps the foot
// closest to the cursor, not the one closest to the from point.
std::optional<SnapPoint> SnapEngine::_find_perpendicular(double x, double y, double radius,
                                                         const std::vector<std::uint32_t>& segs,
                                                         const std::vector<std::uint32_t>& circs,
                                                         std::optional<Vec2> from_point) {
    if (!from_point || !finite2(*from_point)) return std::nullopt;
    const Vec2 p = *from_point;
    double best = radius;
    std::optional<Vec2> found;
    EntityPtr owner;
    for (std::uint32_t k : segs) {
        const dxf::Segment s{{_seg.x1[k], _seg.y1[k]}, {_seg.x2[k], _seg.y2[k]}};
        const Vec2 dir = s.direction();
        // A segment without length has no direction to be perpendicular to.
        if (dir.dot(dir) < 1e-20) continue;
        // t is the place along the segment, 0 at its start and 1 at its end: from (3, 4) onto (0,
        // 0) to (10, 0) it is 0.3 and the foot is (3, 0). Outside that range, apart from a small
        // tolerance, the foot is off the drawn line.
        const double t = s.project(p);
        if (t < -PERP_ON_SEGMENT_TOL || t > 1 + PERP_ON_SEGMENT_TOL) continue;
        const Vec2 f = s.at(t);
        // A from point lying on the segment is its own foot, and the perpendicular would have no
        // length.
        if (f.distance(p) < 1e-9) continue;
        const double d = std::hypot(f.x - x, f.y - y);
        if (d < best) {
            best = d;
            found = f;
            owner.reset();
        }
    }
    for (std::uint32_t k : circs) {
        // A circle can offer several feet, and an arc limits them to its span, so each one is
        // compared with the cursor.
        for (const Vec2& f : perpendicular_points_on_circle(p, {_circ.cx[k], _circ.cy[k]}, _circ.r[k],
                                                            arc_span(_circ.start[k], _circ.end[k]))) {
            const double d = std::hypot(f.x - x, f.y - y);
            if (d < best) {
                best = d;
                found = f;
                owner = _circ.owners.table[_circ.owners.row[k]];
            }
        }
    }
    if (!found) return std::nullopt;
    return _result(*found, SnapMode::PERPENDICULAR, owner);
}

// The closest place on any nearby segment or circle. Segments go first and a circle must be
// strictly nearer, so on a tie the segment's point stays and no owner is reported.
std::optional<SnapPoint> SnapEngine::_find_nearest_on(double x, double y, double radius,
                                                      const std::vector<std::uint32_t>& segs,
                                                      const std::vector<std::uint32_t>& circs) {
    double best = radius;
    std::optional<Vec2> found;
    EntityPtr owner;
    for (std::uint32_t k : segs) {
        const auto q = nearest_point_on_segment(x, y, _seg.x1[k], _seg.y1[k], _seg.x2[k], _seg.y2[k]);
        if (!q) continue;
        const double d = std::hypot(q->x - x, q->y - y);
        if (d < best) {
            best = d;
            found = q;
            owner.reset();
        }
    }
    for (std::uint32_t k : circs) {
        const auto q = nearest_point_on_circle({x, y}, {_circ.cx[k], _circ.cy[k]}, _circ.r[k],
                                               arc_span(_circ.start[k], _circ.end[k]));
        if (!q) continue;
        const double d = std::hypot(q->x - x, q->y - y);
        if (d < best) {
            best = d;
            found = q;
            owner = _circ.owners.table[_circ.owners.row[k]];
        }
    }
    if (!found) return std::nullopt;
    return _result(*found, SnapMode::NEAREST, owner);
}

// Needs a from point, since a tangent is drawn from there; among the circles near the cursor the
// closest tangent point within the radius wins.
std::optional<SnapPoint> SnapEngine::_find_tangent(double x, double y, double radius,
                                                   const std::vector<std::uint32_t>& circs,
                                                   std::optional<Vec2> from_point) {
    if (!from_point || !finite2(*from_point)) return std::nullopt;
    double best = radius;
    std::optional<Vec2> found;
    EntityPtr owner;
    for (std::uint32_t k : circs) {
        const auto hit = nearest_tangent_point(*from_point, {x, y}, {_circ.cx[k], _circ.cy[k]}, _circ.r[k],
                                               arc_span(_circ.start[k], _circ.end[k]));
        // `best` starts at the radius and shrinks with each hit, so this one test covers both the
        // radius and the comparison with earlier circles.
        if (!hit || !(hit->distance < best)) continue;
        best = hit->distance;
        found = hit->point;
        owner = _circ.owners.table[_circ.owners.row[k]];
    }
    if (!found) return std::nullopt;
    return _result(*found, SnapMode::TANGENT, owner);
}

// Works by precedence, not by distance alone: a grid point or a nearer tangent, then an
// intersection, a perpendicular foot and at last the nearest place on a line. The last three are
// tried in turn, and the first that finds something ends the search.
std::optional<SnapPoint> SnapEngine::find_nearest(Vec2 cursor, double radius, const PickFilter& layers,
                                                  std::optional<Vec2> from_point) {
    if (_dirty || !finite2(cursor) || !(radius > 0)) return std::nullopt;
    const SnapModes modes = _active_modes;
    std::optional<SnapPoint> best = _nearest_in_grid(cursor, radius, layers, modes & GRID_KINDS, false);
    const bool from = from_point.has_value();
    // Each array is scanned once per search, only when a step needs it.
    std::optional<std::vector<std::uint32_t>> circs, segs;
    auto circles = [&]() -> const std::vector<std::uint32_t>& {
        // The row list is kept for the rest of this search, so tangent, perpendicular and nearest
        // share one scan. If no step asks for it, the array is not even built.
        if (!circs) circs = _circles_near(cursor.x, cursor.y, radius, layers);
        return *circs;
    };
    auto segments = [&]() -> const std::vector<std::uint32_t>& {
        if (!segs) segs = _segments_near(cursor.x, cursor.y, radius, layers);
        return *segs;
    };
    if (from && has_snap_mode(modes, SnapMode::TANGENT)) {
        const auto tangent = _find_tangent(cursor.x, cursor.y, radius, circles(), from_point);
        // The tangent point must be strictly closer to the cursor than the grid point; on a tie
        // the endpoint, centre or other fixed point stays.
        if (tangent && (!best || tangent->point.distance(cursor) < best->point.distance(cursor))) return tangent;
    }
    // A fixed point within the radius wins even if an intersection or a place on a line would be
    // closer, because those are everywhere along the geometry.
    if (best) return best;
    if (has_snap_mode(modes, SnapMode::INTERSECTION)) {
        if (auto p = _find_intersection(cursor.x, cursor.y, radius, segments())) return p;
    }
    if (from && has_snap_mode(modes, SnapMode::PERPENDICULAR)) {
        if (auto p = _find_perpendicular(cursor.x, cursor.y, radius, segments(), circles(), from_point)) return p;
    }
    if (has_snap_mode(modes, SnapMode::NEAREST)) {
        if (auto p = _find_nearest_on(cursor.x, cursor.y, radius, segments(), circles())) return p;
    }
    return std::nullopt;
}

std::optional<SnapPoint> SnapEngine::find_nearest_endpoint(Vec2 cursor, double radius, const PickFilter& layers) {
    // The radius is not tested here, since _nearest_in_grid returns nothing for one that is zero,
    // negative or NaN.
    if (_dirty || !finite2(cursor)) return std::nullopt;
    return _nearest_in_grid(cursor, radius, layers, CORNER_KINDS, true);
}

} // namespace pelmio
