/*
 * Turns a click into a distance from one entity, and tests infinite lines against boxes and
 * polylines. pick_distance tries a shortcut for one-primitive entities; otherwise it builds an
 * outline for outline_distance, or falls back to box_pick_distance when that outline is
 * incomplete. The segment and arc helpers take the nearest distance found so far and return it
 * unchanged when they cannot beat it. The ray functions first go through ray_of, whose unit XY
 * direction makes line parameters and cross products plain lengths.
 */
#include "modules/geom/pick_geom/pick.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <span>
#include <string>

#include "core/base/log.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/math/intersect.h"
#include "dxf/math/polygons.h"
#include "dxf/model/type_ids.h"
#include "modules/geom/pick_geom/entity_reads.h"
#include "modules/geom/pick_geom/extents.h"

namespace pelmio {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

double pt_seg(double x, double y, double x1, double y1, double x2, double y2) {
    return dxf::Segment{{x1, y1}, {x2, y2}}.distance({x, y});
}

/// Whether (x, y) cannot come nearer than `best` to the segment: it lies
/// outside the segment's box grown by `best`.
bool beyond(double x, double y, double x1, double y1, double x2, double y2, double best) {
    // Four comparisons spare the full distance. For a segment from (0, 0) to (10, 0) and a best of
    // 2, the point (13, 1) is out because 13 > 10 + 2. An infinite best rejects nothing.
    return x < std::min(x1, x2) - best || x > std::max(x1, x2) + best || y < std::min(y1, y2) - best ||
           y > std::max(y1, y2) + best;
}

/// Even-odd inside test over all rings, each read as closed.
template <class Rings>
bool in_rings(const Rings& rings, double x, double y) {
    // Each ring around the point flips the answer, so a point inside an outer ring and its hole
    // flips twice and counts as outside.
    bool inside = false;
    for (const auto& ring : rings)
        if (dxf::crosses_odd({x, y}, std::span<const Vec2>(ring))) inside = !inside;
    return inside;
}

/// The nearer of `best` and the distance from (x, y) to the segment.
double segment_distance(double x, double y, const Vec2& a, const Vec2& b, double best) {
    if (beyond(x, y, a.x, a.y, b.x, b.y, best)) return best;
    return std::min(best, pt_seg(x, y, a.x, a.y, b.x, b.y));
}

/// The nearer of `best` and the distance from (x, y) to the arc.
double arc_distance(const dxf::Arc& a, double x, double y, double best) {
    const double cx = a.center.x, cy = a.center.y, r = a.radius;
    const double dc = std::hypot(x - cx, y - cy);
    // No point of the circle is nearer than dc - r. Inside the circle the difference is negative
    // and nothing is skipped here.
    if (dc - r > best) return best;
    // Within the sweep the nearest point lies on the same radius; a full circle skips the angle
    // test, so rounding at the start angle cannot matter.
    if (a.sweep >= dxf::TAU - 1e-12 || dxf::normalize_rad(std::atan2(y - cy, x - cx) - a.start) <= a.sweep)
        return std::min(best, std::abs(dc - r));
    const double a1 = a.end();
    // Outside the sweep an end point is nearest. For centre (0, 0), radius 5, start 0 and a
    // quarter sweep, the point (-7, 0) is 12 from (5, 0) and about 8.6 from (0, 5), so 8.6 is
    // taken.
    return std::min({best, std::hypot(x - cx - r * std::cos(a.start), y - cy - r * std::sin(a.start)),
                     std::hypot(x - cx - r * std::cos(a1), y - cy - r * std::sin(a1))});
}

/// The outline distance of a LINE, CIRCLE or ARC, whose outline is one
/// primitive, read straight from the entity; none for any other entity or
/// one that cannot be read so (measured the full way, which tells of it).
std::optional<double> one_primitive_distance(const dxf::Entity& e, double x, double y) noexcept {
    try {
        switch (e.type_id()) {
        case dxf::type_ids::LINE: {
            const dxf::Vec3 a = attr_point(e, dxf::keys::line.START, {}), b = attr_point(e, dxf::keys::line.END, {});
            return segment_distance(x, y, {a.x, a.y}, {b.x, b.y}, INF);
        }
        case dxf::type_ids::CIRCLE:
        case dxf::type_ids::ARC:
            if (const std::optional<dxf::Arc> arc = arc_entity_arc(e)) return arc_distance(*arc, x, y, INF);
            return std::nullopt;
        default: return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The modulo joins the last vertex to the first, so a ring need not repeat its start. An empty
// ring leaves `best` as it was.
double ring_edges_distance(const std::vector<Vec2>& ring, double x, double y, double best) {
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2& a = ring[i];
        const Vec2& b = ring[(i + 1) % n];
        if (beyond(x, y, a.x, a.y, b.x, b.y, best)) continue;
        best = std::min(best, pt_seg(x, y, a.x, a.y, b.x, b.y));
    }
    return best;
}

/// The parameter range of the line inside the box; none when it misses.
std::optional<std::pair<double, double>> ray_t_range(const RayLine& r, const Box& b) {
    // Clips the parameter against each side as p · t <= q: a negative p raises the entry `lo`, a
    // positive one lowers the exit `hi`. From (0, 0) along (1, 0), a box with x from 2 to 5 and y
    // from -1 to 1 gives 2 to 5. A RAY starts at 0, so nothing behind its base counts.
    double lo = r.is_ray ? 0.0 : -INF, hi = INF;
    const double sides[4][2] = {{-r.dx, r.bx - b.xmin}, {r.dx, b.xmax - r.bx}, {-r.dy, r.by - b.ymin}, {r.dy, b.ymax - r.by}};
    for (const auto& s : sides) {
        const double p = s[0], q = s[1];
        // Parallel to this side: the line is either wholly beyond it or not limited by it, and
        // dividing by p would be meaningless.
        if (std::abs(p) < 1e-15) {
            if (q < 0) return std::nullopt;
            continue;
        }
        const double t = q / p;
        if (p < 0) lo = std::max(lo, t);
        else hi = std::min(hi, t);
    }
    // Equal ends pass, so touching a corner counts as a hit.
    if (lo > hi) return std::nullopt;
    return std::pair{lo, hi};
}

} // namespace

double face_inside_distance(double area, double thr) {
    const double a = std::abs(area);
    // The reference area is a square of side 20 · thr. With thr 2 it is 1600, so a face of area
    // 1600 gets f = 0.5 and the distance 2 · 0.845 = 1.69. A smaller face gives a smaller
    // distance.
    const double k = (20.0 * thr) * (20.0 * thr);
    const double sum = a + k;
    const double f = sum > 0 ? a / sum : 0.0;
    return thr * (FACE_INSIDE_NEAR + (FACE_INSIDE_FAR - FACE_INSIDE_NEAR) * f);
}

double outline_distance(const Outline& o, double x, double y, double thr) {
    double best = INF;
    for (const dxf::Segment& s : o.segs) best = segment_distance(x, y, s.a, s.b, best);
    for (const dxf::Arc& a : o.arcs) best = arc_distance(a, x, y, best);
    for (const Vec2& p : o.pts) best = std::min(best, std::hypot(x - p.x, y - p.y));
    for (const auto& frame : o.solids) {
        const std::array<std::array<Vec2, 4>, 1> one = {frame};
        // Nothing can be nearer than 0, so the remaining primitives need no look.
        if (in_rings(one, x, y)) return 0.0;
        for (std::size_t i = 0; i < 4; ++i) {
            const Vec2& a = frame[i];
            const Vec2& b = frame[(i + 1) % 4];
            best = std::min(best, pt_seg(x, y, a.x, a.y, b.x, b.y));
        }
    }
    for (const Face& f : o.faces) {
        for (const auto& ring : f.rings) best = ring_edges_distance(ring, x, y, best);
        // The edges are measured first, so a click close to an edge keeps that smaller distance.
        if (in_rings(f.rings, x, y)) best = std::min(best, face_inside_distance(f.area, thr));
    }
    for (const RayLine& r : o.rays) {
        const double vx = x - r.bx, vy = y - r.by;
        // Behind the base of a RAY the base itself is nearest; elsewhere the cross product with
        // the unit direction is the perpendicular distance. For base (0, 0), direction (1, 0) and
        // point (-3, 4) a RAY gives 5, an XLINE 4.
        if (r.is_ray && vx * r.dx + vy * r.dy < 0) best = std::min(best, std::hypot(vx, vy));
        else best = std::min(best, std::abs(Vec2{vx, vy}.det({r.dx, r.dy})));
    }
    return best;
}

std::optional<double> pick_distance(const dxf::Entity& e, double x, double y, double thr, const std::optional<Box>& box,
                                    std::optional<double> tol, std::size_t budget) noexcept {
    // Most candidates of a click are lines, circles and arcs: building an
    // outline of one primitive costs more than measuring it.
    if (budget > 0)
        if (const std::optional<double> d = one_primitive_distance(e, x, y)) return d;
    // The floor of 1e-9 keeps the tolerance above 0 when thr is 0; otherwise world_outline would
    // put its own 0.01 in place.
    const double t = (tol && *tol > 0) ? *tol : std::max(0.05 * thr, 1e-9);
    const Outline o = world_outline(e, t, budget);
    // Must come before the empty test: an outline that failed before gathering anything is both
    // incomplete and empty, and would pass for an entity without shape.
    if (!o.complete) return box_pick_distance(box, x, y, thr);
    if (o.empty()) return std::nullopt;
    return outline_distance(o, x, y, thr);
}

double box_distance(const std::optional<Box>& box, double x, double y) {
    // Without a box nothing is known, and 0 is the lower bound that rules no entity out.
    if (!box) return 0.0;
    const double dx = x < box->xmin ? box->xmin - x : (x > box->xmax ? x - box->xmax : 0.0);
    const double dy = y < box->ymin ? box->ymin - y : (y > box->ymax ? y - box->ymax : 0.0);
    if (dy == 0.0) return dx;
    if (dx == 0.0) return dy;
    return std::hypot(dx, dy);
}

std::optional<double> box_pick_distance(const std::optional<Box>& box, double x, double y, double thr) {
    if (!box) return std::nullopt;
    if (x >= box->xmin && x <= box->xmax && y >= box->ymin && y <= box->ymax) {
        // Near a side the distance to it wins, deeper inside the face value does. In a 10 by 10
        // box with thr 1, a point 0.3 from a side gets 0.3 and the middle gets 0.818.
        const double side = std::min({x - box->xmin, box->xmax - x, y - box->ymin, box->ymax - y});
        const double area = (box->xmax - box->xmin) * (box->ymax - box->ymin);
        return std::min(side, face_inside_distance(area, thr));
    }
    return box_distance(box, x, y);
}

std::optional<RayLine> ray_of(const dxf::Entity& e) noexcept {
    try {
        if (e.type_id() != dxf::type_ids::XLINE && e.type_id() != dxf::type_ids::RAY) return std::nullopt;
        const dxf::keys::RayKeys& k = dxf::keys::ray_keys(e.type_id());
        const dxf::Vec3 b = attr_point(e, k.START, {});
        const dxf::Vec3 d = attr_point(e, k.UNIT_VECTOR, dxf::X_AXIS);
        const double len = std::hypot(d.x, d.y);
        // A direction along Z has no length in XY and gives no line; the negated comparison also
        // turns away NaN.
        if (!(len > 1e-15) || !std::isfinite(len)) return std::nullopt;
        return RayLine{b.x, b.y, d.x / len, d.y / len, e.type_id() == dxf::type_ids::RAY};
    } catch (const std::exception& ex) {
        log_line("pick_geom", std::string("an infinite line could not be read: ") + ex.what());
        return std::nullopt;
    }
}

bool ray_hits_box(const dxf::Entity& e, const Box& box) noexcept {
    const auto r = ray_of(e);
    return r && ray_t_range(*r, box).has_value();
}

bool ray_hits_polyline(const dxf::Entity& e, const std::vector<Vec2>& pts, bool closed) noexcept {
    const auto r = ray_of(e);
    if (!r || pts.size() < 2) return false;
    const std::size_t n = pts.size();
    const std::size_t edges = closed ? n : n - 1;
    const Vec2 base{r->bx, r->by}, dir{r->dx, r->dy};
    for (std::size_t i = 0; i < edges; ++i) {
        const Vec2 a = pts[i] - base;
        const Vec2 b = pts[(i + 1) % n] - base;
        const double s1 = a.det(dir);
        const double s2 = b.det(dir);
        // Both ends strictly on one side means no crossing. A zero passes on, so an edge that only
        // touches the line still counts.
        if ((s1 > 0 && s2 > 0) || (s1 < 0 && s2 < 0)) continue;
        if (!r->is_ray) return true;
        const std::optional<dxf::LineParameters> hit =
            dxf::line_parameters(base, dir, pts[i], pts[(i + 1) % n] - pts[i], 1e-15);
        // Without an intersection the edge runs along the line, since the side test dropped
        // parallel edges off it. The RAY then meets it if either end is not behind the base.
        if (!hit) {
            if (a.dot(dir) >= 0 || b.dot(dir) >= 0) return true;
            continue;
        }
        if (hit->t >= 0) return true;
    }
    return false;
}

std::optional<std::pair<Vec2, Vec2>> ray_segment(const dxf::Entity& e, const std::optional<Box>& box) noexcept {
    const auto r = ray_of(e);
    if (!r) return std::nullopt;
    const Vec2 base{r->bx, r->by}, dir{r->dx, r->dy};
    if (!box) return std::pair{r->is_ray ? base : base - dir * 1000.0, base + dir * 1000.0};
    if (auto range = ray_t_range(*r, *box)) return std::pair{base + dir * range->first, base + dir * range->second};
    // The line misses the box, yet a piece as long as the diagonal is still returned: forward from
    // the base for a RAY, centred on the base for an XLINE.
    const double len = box->diag();
    if (r->is_ray) return std::pair{base, base + dir * len};
    return std::pair{base - dir * (len / 2.0), base + dir * (len / 2.0)};
}

} // namespace pelmio
