#include "modules/pdf/region_closer/face_filter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <tuple>

#include "core/base/log.h"
#include "dxf/math/intersect.h"
#include "modules/geom/geos_handle/geos_handle.h"

namespace pelmio::region_closer {

namespace {

using geos::GeomPtr;
using geos::GeosContext;

// Most companion offsets tried, and the least distance between two of them.
constexpr std::size_t SPAN_MAX_OFFSETS = 6;
constexpr double SPAN_OFFSET_MIN_SEP_MM = 20.0;
constexpr int REFILTER_PASSES = 3;
// A cut worked out directly this much clear of the tolerance is on the same
// side of it as GEOS's intersection, whatever the rounding of either.
constexpr double CUT_CLEAR_MM = 0.01;

struct ProtectedFace {
    GeomPtr eroded;
    std::vector<Vec2> ring;  // outer ring of the face itself, closed
};

struct Interval {
    double lo, hi;
};

struct Column {
    double c1, c2, lo, hi;
};

GeomPtr polygon_of(GeosContext& ctx, const std::vector<Vec2>& ring) {
    GEOSContextHandle_t h = ctx.handle();
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, static_cast<unsigned>(ring.size() + 1), 2);
    if (!seq) ctx.fail("GEOSCoordSeq_create_r");
    for (std::size_t i = 0; i <= ring.size(); ++i) {
        const Vec2 p = ring[i % ring.size()];
        GEOSCoordSeq_setXY_r(h, seq, static_cast<unsigned>(i), p.x, p.y);
    }
    GEOSGeometry* shell = GEOSGeom_createLinearRing_r(h, seq);
    if (!shell) ctx.fail("GEOSGeom_createLinearRing_r");
    return geos::own(ctx, GEOSGeom_createPolygon_r(h, shell, nullptr, 0), "GEOSGeom_createPolygon_r");
}

std::vector<Vec2> outer_ring(GeosContext& ctx, const GEOSGeometry* g) {
    GEOSContextHandle_t h = ctx.handle();
    if (GEOSGeomTypeId_r(h, g) == GEOS_MULTIPOLYGON) {
        // a repaired face may fall apart; its largest part stands for it
        const GEOSGeometry* best = nullptr;
        double best_area = -1;
        for (int i = 0; i < GEOSGetNumGeometries_r(h, g); ++i) {
            const GEOSGeometry* part = GEOSGetGeometryN_r(h, g, i);
            double a = 0;
            if (part && GEOSArea_r(h, part, &a) && a > best_area) best_area = a, best = part;
        }
        if (!best) ctx.fail("GEOSGetGeometryN_r");
        g = best;
    }
    const GEOSGeometry* shell = GEOSGetExteriorRing_r(h, g);
    if (!shell) ctx.fail("GEOSGetExteriorRing_r");
    return geos::coords_of(ctx, shell);
}

// The rings of a polygon or of each part of a multi-polygon; none for
// anything else.
std::vector<std::vector<Vec2>> rings_of(GeosContext& ctx, const GEOSGeometry* g) {
    GEOSContextHandle_t h = ctx.handle();
    std::vector<std::vector<Vec2>> rings;
    const int type = GEOSGeomTypeId_r(h, g);
    if (type != GEOS_POLYGON && type != GEOS_MULTIPOLYGON) return rings;
    const int parts = type == GEOS_POLYGON ? 1 : GEOSGetNumGeometries_r(h, g);
    for (int i = 0; i < parts; ++i) {
        const GEOSGeometry* part = type == GEOS_POLYGON ? g : GEOSGetGeometryN_r(h, g, i);
        if (!part || GEOSGeomTypeId_r(h, part) != GEOS_POLYGON) return {};
        const GEOSGeometry* shell = GEOSGetExteriorRing_r(h, part);
        const int holes = GEOSGetNumInteriorRings_r(h, part);
        if (!shell || holes < 0) return {};
        rings.push_back(geos::coords_of(ctx, shell));
        for (int k = 0; k < holes; ++k) {
            const GEOSGeometry* hole = GEOSGetInteriorRingN_r(h, part, k);
            if (!hole) return {};
            rings.push_back(geos::coords_of(ctx, hole));
        }
    }
    return rings;
}

// Nearer than this to an edge of the area's rings, in millimetres, a point
// or a run of the bridge is taken to lie on the boundary.
constexpr double ON_BOUNDARY_MM = 1e-6;

// Whether `p` lies inside the closed rings, counted even-odd (a hole's ring
// takes its inside away again), and clear of their edges.
std::optional<bool> inside_rings(const std::vector<std::vector<Vec2>>& rings, Vec2 p) {
    bool inside = false;
    for (const std::vector<Vec2>& ring : rings)
        for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
            const Vec2 q0 = ring[i], q1 = ring[i + 1];
            if (dxf::Segment{q0, q1}.distance(p) <= ON_BOUNDARY_MM) return std::nullopt;
            if ((q0.y > p.y) != (q1.y > p.y) && p.x < q0.x + (p.y - q0.y) / (q1.y - q0.y) * (q1.x - q0.x))
                inside = !inside;
        }
    return inside;
}

// The length of the segment a→b inside the closed rings, worked out from
// where it crosses their edges; none where it runs along an edge, passes
// through a vertex or any run of it comes so near the boundary that the
// answer would hang on rounding.
std::optional<double> inside_length(const std::vector<std::vector<Vec2>>& rings, Vec2 a, Vec2 b) {
    const Vec2 d = b - a;
    const double len = d.magnitude();
    if (rings.empty() || !(len > 0)) return std::nullopt;
    std::vector<double> ts = {0.0, 1.0};
    for (const std::vector<Vec2>& ring : rings)
        for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
            const Vec2 q0 = ring[i], q1 = ring[i + 1];
            // signed distances of the edge's ends from the bridge's line
            const double s0 = d.det(q0 - a) / len, s1 = d.det(q1 - a) / len;
            if ((s0 > ON_BOUNDARY_MM && s1 > ON_BOUNDARY_MM) || (s0 < -ON_BOUNDARY_MM && s1 < -ON_BOUNDARY_MM)) continue;
            const auto along = [&](Vec2 q) { return (q - a).dot(d) / (len * len); };
            const double reach = ON_BOUNDARY_MM / len;
            if (std::abs(s0) <= ON_BOUNDARY_MM || std::abs(s1) <= ON_BOUNDARY_MM) {
                // an end of the edge on the line: a vertex on the bridge, or an edge along it
                const double t0 = along(q0), t1 = along(q1);
                const bool on0 = std::abs(s0) <= ON_BOUNDARY_MM, on1 = std::abs(s1) <= ON_BOUNDARY_MM;
                if ((on0 && t0 >= -reach && t0 <= 1 + reach) || (on1 && t1 >= -reach && t1 <= 1 + reach) ||
                    (on0 && on1 && std::min(t0, t1) <= 1 && std::max(t0, t1) >= 0))
                    return std::nullopt;
                continue;
            }
            const Vec2 e = q1 - q0;
            const double t = (q0 - a).det(e) / d.det(e);
            if (t > 0 && t < 1) ts.push_back(t);
        }
    std::sort(ts.begin(), ts.end());
    double total = 0;
    for (std::size_t i = 0; i + 1 < ts.size(); ++i) {
        if (!(ts[i + 1] > ts[i])) continue;
        const std::optional<bool> in = inside_rings(rings, a + d * ((ts[i] + ts[i + 1]) / 2));
        if (!in) return std::nullopt;
        if (*in) total += (ts[i + 1] - ts[i]) * len;
    }
    return total;
}

std::vector<ProtectedFace> protect(GeosContext& ctx, const std::vector<std::vector<Vec2>>& faces, double least,
                                   double shrink) {
    GEOSContextHandle_t h = ctx.handle();
    std::vector<ProtectedFace> out;
    for (const std::vector<Vec2>& ring : faces) {
        if (ring.size() < 3) continue;
        try {
            GeomPtr poly = polygon_of(ctx, ring);
            if (GEOSisValid_r(h, poly.get()) != 1) poly = geos::own(ctx, GEOSBuffer_r(h, poly.get(), 0, 8), "GEOSBuffer_r");
            double area = 0;
            if (!GEOSArea_r(h, poly.get(), &area)) ctx.fail("GEOSArea_r");
            if (area < least) continue;
            GeomPtr eroded = geos::own(ctx, GEOSBuffer_r(h, poly.get(), -shrink, 8), "GEOSBuffer_r");
            if (GEOSisEmpty_r(h, eroded.get()) != 0) continue;
            out.push_back({std::move(eroded), outer_ring(ctx, poly.get())});
        } catch (const geos::GeosError&) {
            log_caught("region", "a face left unprotected");
        }
    }
    return out;
}

double distance_to_ring(Vec2 p, const std::vector<Vec2>& ring) {
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) best = std::min(best, dxf::Segment{ring[i], ring[i + 1]}.distance(p));
    return best;
}

// The chain walk: from the bridge's own reach outwards over intervals with
// hops of at most RASTER_SPAN_CHAIN_GAP_MM.
std::pair<double, double> walk(std::vector<Interval> intervals, double half) {
    double low = -half, high = half;
    // intervals that tie in the order are equal, or (by their high ends) give
    // the same reach in whichever order they come
    std::sort(intervals.begin(), intervals.end(),
              [](const Interval& a, const Interval& b) { return a.lo < b.lo || (a.lo == b.lo && a.hi < b.hi); });
    for (const Interval& iv : intervals) {
        if (iv.lo > high + RASTER_SPAN_CHAIN_GAP_MM) break;
        if (iv.hi > high) high = iv.hi;
    }
    std::sort(intervals.begin(), intervals.end(), [](const Interval& a, const Interval& b) { return a.hi > b.hi; });
    for (const Interval& iv : intervals) {
        if (iv.hi < low - RASTER_SPAN_CHAIN_GAP_MM) break;
        if (iv.lo < low) low = iv.lo;
    }
    return {low, high};
}

double cover(const std::vector<Interval>& intervals, double low, double high) {
    std::vector<Interval> clipped;
    for (const Interval& iv : intervals)
        if (iv.hi > low && iv.lo < high) clipped.push_back({std::max(iv.lo, low), std::min(iv.hi, high)});
    std::sort(clipped.begin(), clipped.end(), [](const Interval& a, const Interval& b) { return a.lo < b.lo; });
    double total = 0, cur_lo = 0, cur_hi = -std::numeric_limits<double>::infinity();
    for (const Interval& iv : clipped) {
        if (iv.lo > cur_hi) {
            if (cur_hi > cur_lo) total += cur_hi - cur_lo;
            cur_lo = iv.lo;
            cur_hi = iv.hi;
        } else {
            cur_hi = std::max(cur_hi, iv.hi);
        }
    }
    if (cur_hi > cur_lo) total += cur_hi - cur_lo;
    return total;
}

// Where the bridge's axis, lengthened by the exemption tolerance, meets the
// ring: a crossing behind the midpoint reaches the low side, ahead of it
// the high side; an overlapping piece counts by its vertices.
bool reaches_ring_both(const std::vector<Vec2>& ring, Vec2 m, Vec2 u, double low, double high) {
    bool low_ok = distance_to_ring(m + u * low, ring) <= RASTER_SPAN_EXEMPT_TOL_MM;
    bool high_ok = distance_to_ring(m + u * high, ring) <= RASTER_SPAN_EXEMPT_TOL_MM;
    if (low_ok && high_ok) return true;
    const double t0 = low - RASTER_SPAN_EXEMPT_TOL_MM, t1 = high + RASTER_SPAN_EXEMPT_TOL_MM;
    const Vec2 p = m + u * t0;
    const Vec2 r = u * (t1 - t0);
    auto mark = [&](double t) {
        if (t <= 0) low_ok = true;
        if (t >= 0) high_ok = true;
    };
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
        const Vec2 q = ring[i], s = ring[i + 1] - ring[i];
        const std::optional<dxf::LineParameters> hit = dxf::line_parameters(p, r, q, s, 1e-12);
        const Vec2 qp = q - p;
        if (!hit) {
            if (std::abs(qp.det(r)) > 1e-9 * std::max(1.0, r.magnitude())) continue;  // parallel, apart
            for (Vec2 v : {ring[i], ring[i + 1]}) {
                const double t = (v - m).dot(u);
                if (t >= t0 && t <= t1) mark(t);
            }
            continue;
        }
        const double a = hit->t, b = hit->u;
        if (a >= 0 && a <= 1 && b >= 0 && b <= 1) mark(t0 + a * (t1 - t0));
    }
    return low_ok && high_ok;
}

bool span_debug() {
    static const bool on = [] {
        const char* v = std::getenv("PELMIO_SPAN_DEBUG");
        return v && std::string(v) == "1";
    }();
    return on;
}

long long whole(double v) { return std::llround(v); }

// The bridge's own line as the span test reads it: its midpoint and unit
// direction; false for a bridge too short to have one.
bool line_of(const Segment& bridge, Vec2& m, Vec2& u) {
    const Vec2 a = bridge.a, b = bridge.b;
    const double len = (b - a).magnitude();
    if (len < 1e-9) return false;
    m = (a + b) / 2;
    u = (b - a) / len;
    return true;
}

constexpr double SPAN_REACH_MM = RASTER_SPAN_PAIR_MAX_MM + RASTER_SPAN_LATERAL_MM;

// Whether segment `s` lies too far from the line (m, u) to take any part in
// its span test.
bool beyond_reach(const Segment& s, Vec2 m, Vec2 u) {
    const double c1 = u.det(s.a - m), c2 = u.det(s.b - m);
    return std::abs(c1) > SPAN_REACH_MM || std::abs(c2) > SPAN_REACH_MM;
}

} // namespace

// What the line work near a bridge's line says, whatever face the bridge
// cuts: the reach of the bridge's own band, and for each companion offset
// (the other face of a double-line wall) the reach of both bands together
// and how much of it each covers. Only the face's ring is left to try.
struct SpanReading {
    struct Pair {
        double d;
        std::size_t n;  // companion pieces
        double low, high, own_cover, pair_cover;
    };
    bool has_own = false;
    double own_low = 0, own_high = 0;
    std::vector<Pair> pairs;  // in the order they are tried
};

namespace {

// The reading of a bridge that has a line (line_of holds) from the
// evidence near that line.
SpanReading read_span(const Segment& bridge, const std::vector<const Segment*>& evidence) {
    SpanReading r;
    Vec2 m, u;
    if (!line_of(bridge, m, u)) return r;
    const double len = (bridge.b - bridge.a).magnitude();

    std::vector<Column> columns;
    std::vector<Interval> own;
    for (const Segment* e : evidence) {
        const Segment& s = *e;
        if (beyond_reach(s, m, u)) continue;
        const double c1 = u.det(s.a - m), c2 = u.det(s.b - m);
        const double t1 = (s.a - m).dot(u), t2 = (s.b - m).dot(u);
        const Column col{c1, c2, std::min(t1, t2), std::max(t1, t2)};
        columns.push_back(col);
        if (std::abs(c1) <= RASTER_SPAN_LATERAL_MM && std::abs(c2) <= RASTER_SPAN_LATERAL_MM)
            own.push_back({col.lo, col.hi});
    }
    if (own.empty()) return r;
    r.has_own = true;
    std::tie(r.own_low, r.own_high) = walk(own, len / 2);

    // companion offsets: lines parallel to the bridge, binned by offset
    std::vector<const Column*> parallel;
    for (const Column& c : columns)
        if (std::abs(c.c1 - c.c2) <= 2 * RASTER_SPAN_LATERAL_MM) parallel.push_back(&c);
    auto mean_of = [](const Column* c) { return (c->c1 + c->c2) / 2; };
    auto bin_of = [](double o) { return static_cast<long long>(std::nearbyint(o / RASTER_SPAN_LATERAL_MM)); };
    std::vector<std::pair<long long, double>> bins;  // in order of first use
    for (const Column* c : parallel) {
        const double o = mean_of(c);
        if (std::abs(o) < RASTER_SPAN_PAIR_MIN_MM || std::abs(o) > RASTER_SPAN_PAIR_MAX_MM) continue;
        const long long k = bin_of(o);
        auto it = std::find_if(bins.begin(), bins.end(), [&](const auto& e) { return e.first == k; });
        if (it == bins.end()) bins.push_back({k, c->hi - c->lo});
        else it->second += c->hi - c->lo;
    }
    std::stable_sort(bins.begin(), bins.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
    if (bins.size() > SPAN_MAX_OFFSETS) bins.resize(SPAN_MAX_OFFSETS);
    std::vector<double> offsets;
    for (const auto& [k, total] : bins) {
        if (!(total > 0)) continue;
        double weight = 0, sum = 0;
        for (const Column* c : parallel)
            if (std::llabs(bin_of(mean_of(c)) - k) <= 1) {
                weight += c->hi - c->lo;
                sum += (c->hi - c->lo) * mean_of(c);
            }
        if (!(weight > 0)) continue;
        const double d = sum / weight;
        if (std::any_of(offsets.begin(), offsets.end(),
                        [&](double o) { return std::abs(o - d) < SPAN_OFFSET_MIN_SEP_MM; }))
            continue;
        offsets.push_back(d);
    }

    for (double d : offsets) {
        std::vector<Interval> companion;
        for (const Column* c : parallel)
            if (std::abs(mean_of(c) - d) <= RASTER_SPAN_LATERAL_MM) companion.push_back({c->lo, c->hi});
        if (companion.empty()) continue;
        std::vector<Interval> both = own;
        both.insert(both.end(), companion.begin(), companion.end());
        const auto [low, high] = walk(both, len / 2);
        r.pairs.push_back({d, companion.size(), low, high, cover(own, low, high), cover(companion, low, high)});
    }
    return r;
}

// Whether the line the bridge continues runs across the face from ring to
// ring: its own band alone, or together with the other face of a
// double-line wall.
bool spans_face(const Segment& bridge, const SpanReading& r, const ProtectedFace& face) {
    Vec2 m, u;
    if (!line_of(bridge, m, u) || !r.has_own) return false;
    const Vec2 a = bridge.a, b = bridge.b;
    if (distance_to_ring(m + u * r.own_low, face.ring) <= RASTER_SPAN_EXEMPT_TOL_MM &&
        distance_to_ring(m + u * r.own_high, face.ring) <= RASTER_SPAN_EXEMPT_TOL_MM)
        return true;
    if (span_debug())
        std::printf("[span] bridge (%lld,%lld)-(%lld,%lld) own reach=[%lld,%lld] 単一帯不成立\n", whole(a.x),
                    whole(a.y), whole(b.x), whole(b.y), whole(r.own_low), whole(r.own_high));
    for (const SpanReading::Pair& p : r.pairs) {
        const double span = std::max(p.high - p.low, 1e-9);
        const bool ring = reaches_ring_both(face.ring, m, u, p.low, p.high);
        if (span_debug())
            std::printf("[span]   d=%+lld n=%zu reach=[%lld,%lld] ring=%s cover own=%lld%%/pair=%lld%%\n",
                        whole(p.d), p.n, whole(p.low), whole(p.high), ring ? "True" : "False",
                        whole(100 * p.own_cover / span), whole(100 * p.pair_cover / span));
        if (ring && p.own_cover >= RASTER_SPAN_PAIR_MIN_COVER * span &&
            p.pair_cover >= RASTER_SPAN_PAIR_MIN_COVER * span)
            return true;
    }
    return false;
}

// The evidence that can lie within `reach` of a bridge's whole line: the
// given segments filed by the grid cell of their first end (a segment with
// both ends near the line has its first end there too), found through the
// cells the line's strip crosses within their bounds, followed by the bridges
// accepted since; all in list order, as a scan of the whole list meets them.
// The cells are filed twice, row by row and column by column, so that a
// strip along either axis reads a few stretches of the grid instead of a
// cell or three from each of hundreds of rows.
class Evidence {
public:
    explicit Evidence(const std::vector<Segment>* given) : _given(given) {
        if (!given) return;
        for (const Segment& s : *given) {
            if (!segment_finite(s)) continue;
            const dxf::Box b = dxf::Box::around(s.a, s.b);
            _bounds = _has_bounds ? dxf::Box{std::min(_bounds.xmin, b.xmin), std::min(_bounds.ymin, b.ymin),
                                             std::max(_bounds.xmax, b.xmax), std::max(_bounds.ymax, b.ymax)}
                                  : b;
            _has_bounds = true;
        }
        if (!_has_bounds) return;
        if (given->size() >= NONE) {
            // more than the filing can number: every line meets all of them
            _unfiled = true;
            return;
        }
        // cells small enough that a strip holds few segments, but no more
        // than MAX_CELLS of them however large the drawing
        _cell = std::max(MIN_CELL_MM, std::sqrt(_bounds.width() * _bounds.height() / MAX_CELLS));
        _nx = static_cast<std::int64_t>(_bounds.width() / _cell) + 1;
        _ny = static_cast<std::int64_t>(_bounds.height() / _cell) + 1;
        std::vector<std::uint32_t> cx(given->size(), NONE), cy(given->size(), NONE);
        for (std::size_t i = 0; i < given->size(); ++i) {
            if (!segment_finite((*given)[i])) continue;
            cx[i] = static_cast<std::uint32_t>(column((*given)[i].a.x));
            cy[i] = static_cast<std::uint32_t>(row((*given)[i].a.y));
        }
        _rows.file(cx, cy, _nx, _ny);
        _columns.file(cy, cx, _ny, _nx);
        _added_in_row.resize(static_cast<std::size_t>(_ny));
        _added_in_column.resize(static_cast<std::size_t>(_nx));
    }
    bool empty() const { return (!_given || _given->empty()) && _added.empty(); }
    std::size_t added_count() const { return _added.size(); }
    const Segment& added(std::size_t i) const { return _added[i]; }
    /// A bridge accepted since: filed by the cell of its first end like the
    /// given segments where that end lies inside their bounds, else kept for
    /// every line. A pass accepts thousands, and a line meets only a few.
    void add(const Segment& s) {
        const auto id = static_cast<std::uint32_t>(_added.size());
        _added.push_back(s);
        const bool inside = _given && _has_bounds && !_unfiled && segment_finite(s) && s.a.x >= _bounds.xmin &&
                            s.a.x <= _bounds.xmax && s.a.y >= _bounds.ymin && s.a.y <= _bounds.ymax;
        if (!inside) {
            _added_anywhere.push_back(id);
            return;
        }
        const std::int64_t cx = column(s.a.x), cy = row(s.a.y);
        _added_in_row[static_cast<std::size_t>(cy)].push_back({cx, id});
        _added_in_column[static_cast<std::size_t>(cx)].push_back({cy, id});
    }

    /// Every segment with both ends within `reach` of the line through `m`
    /// along the unit `u`, and perhaps some more.
    std::vector<const Segment*> near_line(Vec2 m, Vec2 u, double reach) const {
        std::vector<const Segment*> out;
        if (_unfiled) {
            for (const Segment& s : *_given) out.push_back(&s);
            for (const Segment& s : _added) out.push_back(&s);
            return out;
        }
        // the accepted bridges that may lie near: those in the strip's cells and those filed nowhere
        std::vector<std::uint32_t> added = _added_anywhere;
        if (!_given || !_has_bounds) added.clear();
        double t0 = 0, t1 = 0;
        if (_given && _has_bounds && clip(m, u, reach, t0, t1)) {
            // the cells the strip of half width `reach` passes, step by step
            // along its steeper axis, each once
            const bool by_x = std::abs(u.x) >= std::abs(u.y);
            const double along = by_x ? u.x : u.y, across = by_x ? u.y : u.x;
            const double half = reach / std::abs(along) + 1e-9;
            const Vec2 a = m + u * t0, b = m + u * t1;
            const double s0 = std::min(by_x ? a.x : a.y, by_x ? b.x : b.y);
            const double s1 = std::max(by_x ? a.x : a.y, by_x ? b.x : b.y);
            const double base = by_x ? m.x : m.y, offset = by_x ? m.y : m.x;
            const double origin = by_x ? _bounds.xmin : _bounds.ymin;
            const std::int64_t steps = by_x ? _nx : _ny;
            // along x the strip's cells come row by row, along y column by column
            const Filing& filing = by_x ? _rows : _columns;
            const std::vector<std::vector<AddedAt>>& added_in = by_x ? _added_in_row : _added_in_column;
            std::vector<std::uint32_t> found;
            // the cells from..to of one line of the filing
            const auto take = [&](std::int64_t line, std::int64_t from, std::int64_t to) {
                const std::uint32_t* ids = filing.ids.data();
                found.insert(found.end(), ids + filing.first(line, from), ids + filing.first(line, to + 1));
                for (const AddedAt& at : added_in[static_cast<std::size_t>(line)])
                    if (at.step >= from && at.step <= to) added.push_back(at.id);
            };
            const std::int64_t first_step = clamp(std::floor((s0 - reach - origin) / _cell), steps);
            const std::int64_t last_step = clamp(std::floor((s1 + reach - origin) / _cell), steps);
            // steps of equal cross range in a run: one stretch of each line of the filing
            std::int64_t run_first = first_step, run_lo = 0, run_hi = -1;
            const auto flush = [&](std::int64_t run_last) {
                for (std::int64_t line = run_lo; line <= run_hi; ++line) take(line, run_first, run_last);
            };
            if (across == 0) {
                // a line along an axis keeps one cross range all the way
                run_lo = by_x ? row(offset - half) : column(offset - half);
                run_hi = by_x ? row(offset + half) : column(offset + half);
                flush(last_step);
                run_hi = -1;
            }
            for (std::int64_t step = first_step; step <= last_step && across != 0; ++step) {
                const double c0 = std::max(s0 - reach, origin + step * _cell);
                const double c1 = std::min(s1 + reach, origin + (step + 1) * _cell);
                const double w0 = offset + (c0 - base) * across / along, w1 = offset + (c1 - base) * across / along;
                const double lo_w = std::min(w0, w1) - half, hi_w = std::max(w0, w1) + half;
                const std::int64_t lo = by_x ? row(lo_w) : column(lo_w);
                const std::int64_t hi = by_x ? row(hi_w) : column(hi_w);
                if (lo != run_lo || hi != run_hi) {
                    flush(step - 1);
                    run_first = step;
                    run_lo = lo;
                    run_hi = hi;
                }
            }
            flush(last_step);
            // only what lies within reach across the line is wanted: the
            // strip's cells hold about three times as much, left out before
            // they are put in order
            const auto beyond = [&](std::uint32_t i) {
                const Segment& s = (*_given)[i];
                return std::abs(u.det(s.a - m)) > reach || std::abs(u.det(s.b - m)) > reach;
            };
            std::erase_if(found, beyond);
            std::sort(found.begin(), found.end());
            out.reserve(found.size() + added.size());
            for (const std::uint32_t i : found) out.push_back(&(*_given)[i]);
        }
        if (!_given || !_has_bounds) {
            for (const Segment& s : _added) out.push_back(&s);
            return out;
        }
        std::sort(added.begin(), added.end());
        for (const std::uint32_t i : added) out.push_back(&_added[i]);
        return out;
    }

private:
    static constexpr double MIN_CELL_MM = 500.0;
    static constexpr double MAX_CELLS = 4e6;
    static constexpr std::uint32_t NONE = static_cast<std::uint32_t>(-1);

    // The given segments by cell, line after line of the grid (a row, or a
    // column), in list order within a cell: the cells of line k from step
    // i on begin at ids[first(k, i)].
    struct Filing {
        std::vector<std::uint32_t> start, ids;
        std::int64_t steps = 0;

        // `step_of` and `line_of` each segment's place, NONE for one not filed.
        void file(const std::vector<std::uint32_t>& step_of, const std::vector<std::uint32_t>& line_of,
                  std::int64_t steps_per_line, std::int64_t lines) {
            steps = steps_per_line;
            start.assign(static_cast<std::size_t>(steps * lines + 1), 0);
            const auto cell = [&](std::size_t i) {
                return static_cast<std::size_t>(static_cast<std::int64_t>(line_of[i]) * steps + step_of[i]);
            };
            for (std::size_t i = 0; i < step_of.size(); ++i)
                if (step_of[i] != NONE) ++start[cell(i) + 1];
            for (std::size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
            ids.resize(start.back());
            std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
            for (std::size_t i = 0; i < step_of.size(); ++i)
                if (step_of[i] != NONE) ids[fill[cell(i)]++] = static_cast<std::uint32_t>(i);
        }
        std::uint32_t first(std::int64_t line, std::int64_t step) const {
            return start[static_cast<std::size_t>(line * steps + step)];
        }
    };

    // An accepted bridge in a line of the grid: the step along that line of
    // the cell of its first end.
    struct AddedAt {
        std::int64_t step;
        std::uint32_t id;
    };

    static std::int64_t clamp(double v, std::int64_t n) {
        if (!(v > 0)) return 0;
        return v >= static_cast<double>(n - 1) ? n - 1 : static_cast<std::int64_t>(v);
    }
    std::int64_t column(double x) const { return clamp(std::floor((x - _bounds.xmin) / _cell), _nx); }
    std::int64_t row(double y) const { return clamp(std::floor((y - _bounds.ymin) / _cell), _ny); }

    // The stretch t0..t1 of the line inside the bounds grown by `reach`; false when it misses them.
    bool clip(Vec2 m, Vec2 u, double reach, double& t0, double& t1) const {
        t0 = -std::numeric_limits<double>::infinity();
        t1 = std::numeric_limits<double>::infinity();
        const double lo[2] = {_bounds.xmin - reach, _bounds.ymin - reach};
        const double hi[2] = {_bounds.xmax + reach, _bounds.ymax + reach};
        const double p[2] = {m.x, m.y}, d[2] = {u.x, u.y};
        for (int k = 0; k < 2; ++k) {
            if (std::abs(d[k]) < 1e-15) {
                if (p[k] < lo[k] || p[k] > hi[k]) return false;
                continue;
            }
            double a = (lo[k] - p[k]) / d[k], b = (hi[k] - p[k]) / d[k];
            if (a > b) std::swap(a, b);
            t0 = std::max(t0, a);
            t1 = std::min(t1, b);
        }
        return t0 <= t1;
    }

    const std::vector<Segment>* _given = nullptr;
    dxf::Box _bounds;
    bool _has_bounds = false;
    bool _unfiled = false;
    double _cell = MIN_CELL_MM;
    std::int64_t _nx = 0, _ny = 0;
    Filing _rows, _columns;
    std::vector<Segment> _added;
    std::vector<std::vector<AddedAt>> _added_in_row, _added_in_column;
    std::vector<std::uint32_t> _added_anywhere;
};

} // namespace

// The span reading of each bridge against the given line work alone, by
// the bridge's place in the list; none for a bridge the span test never
// reads (not finite, no line, no line work) or whose reading failed.
struct BridgeLineReadings::Store {
    const std::vector<Segment>* bridges = nullptr;
    const std::vector<Segment>* segments = nullptr;
    std::size_t bridge_count = 0, segment_count = 0;
    std::vector<std::optional<SpanReading>> readings;

    bool made_of(const std::vector<Segment>& b, const std::vector<Segment>* s) const {
        return bridges == &b && segments == s && bridge_count == b.size() && s && segment_count == s->size();
    }
};

BridgeLineReadings::BridgeLineReadings(const std::vector<Segment>& bridges, const std::vector<Segment>& segments)
    : _store(std::make_unique<Store>()) {
    Store& st = *_store;
    st.bridges = &bridges;
    st.segments = &segments;
    st.bridge_count = bridges.size();
    st.segment_count = segments.size();
    st.readings.resize(bridges.size());
    const Evidence evidence(&segments);
    if (evidence.empty()) return;
    for (std::size_t i = 0; i < bridges.size(); ++i) {
        const Segment& bridge = bridges[i];
        Vec2 m, u;
        if (!segment_finite(bridge) || !line_of(bridge, m, u)) continue;
        try {
            const Vec2 v = bridge.b - bridge.a;
            st.readings[i] = read_span(bridge, evidence.near_line((bridge.a + bridge.b) / 2, v / v.magnitude(),
                                                                  SPAN_REACH_MM));
        } catch (const std::exception&) {
            log_caught("region", "a bridge's line, read again when its faces are known");
        }
    }
}
BridgeLineReadings::BridgeLineReadings(BridgeLineReadings&&) noexcept = default;
BridgeLineReadings& BridgeLineReadings::operator=(BridgeLineReadings&&) noexcept = default;
BridgeLineReadings::~BridgeLineReadings() = default;

FaceFilterResult filter_bridges_by_closed_faces(const std::vector<Segment>& bridges,
                                                const std::vector<std::vector<Vec2>>& faces,
                                                std::optional<double> least_area_mm2, std::optional<double> shrink_mm,
                                                std::optional<double> cut_tol_mm, const std::vector<Segment>* segments,
                                                const BridgeLineReadings* readings) {
    FaceFilterResult result;
    if (bridges.empty()) return result;
    if (faces.empty()) {
        result.retained = bridges;
        return result;
    }
    GeosContext ctx;
    GEOSContextHandle_t h = ctx.handle();
    const std::vector<ProtectedFace> prot =
        protect(ctx, faces, least_area_mm2.value_or(RASTER_LOOPTIP_PROTECT_MIN_MM2),
                shrink_mm.value_or(RASTER_LOOPTIP_PROTECT_SHRINK_MM));
    if (prot.empty()) {
        result.retained = bridges;
        return result;
    }
    const double cut_tol = cut_tol_mm.value_or(RASTER_LOOPTIP_PROTECT_CUT_MM);
    geos::StrTree tree(ctx);
    for (std::size_t i = 0; i < prot.size(); ++i) tree.insert(prot[i].eroded.get(), i);
    // Each face prepared for quick questions on first use. A bridge near a
    // face mostly misses its eroded inside or lies wholly in it; the cut is
    // then nothing or the bridge itself, and only a bridge that crosses the
    // boundary needs the intersection worked out.
    struct PreparedDeleter {
        GEOSContextHandle_t h;
        void operator()(const GEOSPreparedGeometry* p) const { GEOSPreparedGeom_destroy_r(h, p); }
    };
    std::vector<std::unique_ptr<const GEOSPreparedGeometry, PreparedDeleter>> prepared(prot.size());
    std::vector<char> prepare_tried(prot.size(), 0);
    const auto prepared_face = [&](std::size_t f) -> const GEOSPreparedGeometry* {
        if (!prepare_tried[f]) {
            prepare_tried[f] = 1;
            prepared[f] = {GEOSPrepare_r(h, prot[f].eroded.get()), PreparedDeleter{h}};
        }
        return prepared[f].get();
    };
    // Every ring of each eroded face, shells and holes of each part, on first
    // use; none where they could not be taken.
    std::vector<std::optional<std::vector<std::vector<Vec2>>>> eroded_rings(prot.size());
    const auto rings_of_face = [&](std::size_t f) -> const std::vector<std::vector<Vec2>>& {
        if (!eroded_rings[f]) {
            try {
                eroded_rings[f] = rings_of(ctx, prot[f].eroded.get());
            } catch (const geos::GeosError&) {
                log_caught("region", "a face's rings, its cuts measured by GEOS");
                eroded_rings[f].emplace();
            }
        }
        return *eroded_rings[f];
    };
    Evidence evidence(segments);
    const BridgeLineReadings::Store* read_before =
        readings && readings->store().made_of(bridges, segments) ? &readings->store() : nullptr;

    // A bridge still to be decided. Its reading from before holds while
    // every bridge accepted since lies beyond reach of its line: only those
    // within reach take part in its span test.
    struct Pending {
        std::size_t index;
        std::size_t seen = 0;     // accepted bridges in the evidence at its last decision
        std::size_t checked = 0;  // accepted bridges found beyond reach of its line
        bool read_stale = false;
    };
    // Beyond this many accepted bridges to check, reading the line again is no slower.
    constexpr std::size_t CHECK_MOST = 512;
    const auto reading_before = [&](Pending& p) -> const SpanReading* {
        if (!read_before || p.read_stale || !read_before->readings[p.index]) return nullptr;
        const Segment& bridge = bridges[p.index];
        Vec2 m, u;
        if (evidence.added_count() - p.checked > CHECK_MOST || !line_of(bridge, m, u)) {
            p.read_stale = true;
            return nullptr;
        }
        for (; p.checked < evidence.added_count(); ++p.checked)
            if (!beyond_reach(evidence.added(p.checked), m, u)) {
                p.read_stale = true;
                return nullptr;
            }
        return &*read_before->readings[p.index];
    };

    auto decide = [&](Pending& p) {
        const Segment& bridge = bridges[p.index];
        if (!segment_finite(bridge)) return true;
        // the bridge as a GEOS line and what the evidence says along its
        // line, each made once for all the faces it may cut
        GeomPtr line;
        const SpanReading* reading = nullptr;
        std::optional<SpanReading> read_now;
        for (std::size_t f : tree.query_box(dxf::Box::around(bridge.a, bridge.b))) {
            bool cuts = false;
            try {
                if (!line) line = geos::make_linestring(ctx, {bridge.a, bridge.b});
                const GEOSPreparedGeometry* face = prepared_face(f);
                double cut = 0;
                if (face && GEOSPreparedIntersects_r(h, face, line.get()) == 0) {
                    cut = 0;
                } else if (face && GEOSPreparedContains_r(h, face, line.get()) == 1) {
                    if (!GEOSLength_r(h, line.get(), &cut)) ctx.fail("GEOSLength_r");
                } else if (const std::optional<double> own = inside_length(rings_of_face(f), bridge.a, bridge.b);
                           own && std::abs(*own - cut_tol) > CUT_CLEAR_MM) {
                    // worked out directly where it is clear which side of
                    // the tolerance the cut lies, else by GEOS
                    cut = *own;
                } else {
                    GeomPtr inside = geos::own(ctx, GEOSIntersection_r(h, line.get(), prot[f].eroded.get()),
                                               "GEOSIntersection_r");
                    if (!GEOSLength_r(h, inside.get(), &cut)) ctx.fail("GEOSLength_r");
                }
                cuts = cut > cut_tol;
            } catch (const geos::GeosError&) {
                log_caught("region", "a face passed over in the cut test");
                continue;
            }
            if (!cuts) continue;
            bool forgiven = false;
            try {
                if (segments && !evidence.empty()) {
                    const Vec2 v = bridge.b - bridge.a;
                    const double len = v.magnitude();
                    if (len >= 1e-9 && !reading) {
                        reading = reading_before(p);
                        if (!reading)
                            reading = &read_now.emplace(read_span(
                                bridge, evidence.near_line((bridge.a + bridge.b) / 2, v / len, SPAN_REACH_MM)));
                    }
                    forgiven = len >= 1e-9 && spans_face(bridge, *reading, prot[f]);
                }
            } catch (const std::exception&) {
                log_caught("region", "the span exemption, taken as not holding");
            }
            if (!forgiven) return false;
        }
        return true;
    };

    // A refused bridge is decided again only when a bridge accepted since
    // its last decision lies within reach of its line: its faces and the
    // given line work are the same in every pass, and accepted bridges beyond
    // that reach take no part in its span test, so the answer would be the
    // same. Most of a traced plan's bridges are refused, and a pass that
    // accepts a few would otherwise decide them all again.
    const auto unchanged = [&](const Pending& p) {
        Vec2 m, u;
        if (!line_of(bridges[p.index], m, u)) return true;
        for (std::size_t i = p.seen; i < evidence.added_count(); ++i)
            if (!beyond_reach(evidence.added(i), m, u)) return false;
        return true;
    };
    std::vector<Pending> pending;
    pending.reserve(bridges.size());
    for (std::size_t i = 0; i < bridges.size(); ++i) pending.push_back({i});
    for (int pass = 0; pass < REFILTER_PASSES && !pending.empty(); ++pass) {
        std::vector<Pending> still;
        bool accepted_any = false;
        for (Pending& p : pending) {
            if (pass > 0 && unchanged(p)) {
                p.seen = evidence.added_count();
                still.push_back(p);
                continue;
            }
            p.seen = evidence.added_count();
            if (decide(p)) {
                result.retained.push_back(bridges[p.index]);
                if (segments) evidence.add(bridges[p.index]);
                accepted_any = true;
            } else {
                still.push_back(p);
            }
        }
        pending = std::move(still);
        if (!accepted_any) break;
    }
    result.refused = pending.size();
    return result;
}

} // namespace pelmio::region_closer
