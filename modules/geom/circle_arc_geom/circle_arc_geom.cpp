/*
 * Builds circles and arcs from clicked points, and finds nearest, perpendicular and tangent points
 * on them, with plain functions that share no state. Construction runs in stages, from the
 * collinearity test to the circle to the arc, and an empty result at one stage ends the next. The
 * point searches first refuse non-finite numbers and tiny radii, then work on the full circle and
 * drop what falls outside the arc.
 */
#include "modules/geom/circle_arc_geom/circle_arc_geom.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dxf/math/angles.h"
#include "dxf/math/arcs.h"
#include "dxf/math/circles.h"

namespace pelmio {

namespace {

// atan2 answers in -180 to 180 degrees, so the result is wrapped: the direction (0, -1) gives -90
// and comes out as 270.
double angle_deg(dxf::Vec2 v) noexcept { return dxf::normalize_deg(std::atan2(v.y, v.x) * dxf::RAD_TO_DEG); }

dxf::Vec2 on_circle(dxf::Vec2 c, double r, double radians) noexcept {
    return {c.x + r * std::cos(radians), c.y + r * std::sin(radians)};
}

bool arc_finite(const std::optional<ArcSpan>& arc) noexcept {
    return !arc || values_finite({arc->start, arc->end});
}

} // namespace

dxf::Arc ClickedArc::arc() const {
    // The angles are used as stored: arc_from_3_points has already swapped them for a clockwise
    // click, so the counter-clockwise form fits both cases.
    return dxf::Arc::ccw(center, radius, start_angle * dxf::DEG, end_angle * dxf::DEG);
}

bool values_finite(std::initializer_list<double> values) noexcept {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

bool is_collinear(dxf::Vec2 p1, dxf::Vec2 p2, dxf::Vec2 p3) noexcept {
    // Non-finite input counts as collinear, so circle_from_3_points refuses it through this same
    // test.
    if (!values_finite({p1.x, p1.y, p2.x, p2.y, p3.x, p3.y})) return true;
    const double a = p1.distance(p2), b = p2.distance(p3), c = p3.distance(p1);
    const double longest = std::max({a, b, c});
    // Two coinciding points span no triangle; leaving here also keeps a zero length out of the
    // division below.
    if (longest <= SAME_POINT_TOL || std::min({a, b, c}) <= SAME_POINT_TOL) return true;
    const double cross = (p2.x - p1.x) * (p3.y - p1.y) - (p2.y - p1.y) * (p3.x - p1.x);
    // The cross product is twice the triangle's area, so dividing by the longest side gives the
    // height over it. For (0,0), (1,1), (2,0) the cross product is -2 and the longest side 2:
    // height 1, far from collinear.
    const double height = std::abs(cross) / longest;
    return height <= longest * COLLINEAR_REL_TOL;
}

std::optional<dxf::Circle> circle_from_2_points(dxf::Vec2 p1, dxf::Vec2 p2) noexcept {
    if (!values_finite({p1.x, p1.y, p2.x, p2.y})) return std::nullopt;
    const double d = p1.distance(p2);
    if (!(d > SAME_POINT_TOL)) return std::nullopt;
    return dxf::Circle{{(p1.x + p2.x) / 2, (p1.y + p2.y) / 2}, d / 2};
}

std::optional<dxf::Circle> circle_from_3_points(dxf::Vec2 p1, dxf::Vec2 p2, dxf::Vec2 p3) noexcept {
    if (is_collinear(p1, p2, p3)) return std::nullopt;
    // Relative to p1, so large coordinates keep their precision.
    const std::optional<dxf::Vec2> u =
        dxf::circumcentre_offset(p2 - p1, p3 - p1, std::numeric_limits<double>::denorm_min());
    if (!u) return std::nullopt;
    const double ux = u->x, uy = u->y;
    // The offset leads from p1 to the centre and p1 lies on the circle, so its length is the
    // radius.
    const double r = std::hypot(ux, uy);
    if (!values_finite({ux, uy, r}) || r <= SAME_POINT_TOL) return std::nullopt;
    return dxf::Circle{{p1.x + ux, p1.y + uy}, r};
}

bool is_counter_clockwise(dxf::Vec2 s, dxf::Vec2 t, dxf::Vec2 e) noexcept {
    const double cross = (t.x - s.x) * (e.y - s.y) - (t.y - s.y) * (e.x - s.x);
    return cross > 0;
}

std::optional<ClickedArc> arc_from_3_points(dxf::Vec2 start, dxf::Vec2 through, dxf::Vec2 end) noexcept {
    const auto circle = circle_from_3_points(start, through, end);
    if (!circle) return std::nullopt;
    const double a_start = angle_deg(start - circle->center);
    const double a_end = angle_deg(end - circle->center);
    // For (1,0), (0,1), (-1,0) the cross product is 2 and the arc runs 0 to 180. Through (0,-1)
    // instead it is -2, and the swap gives 180 to 0, the lower half.
    if (is_counter_clockwise(start, through, end)) {
        return ClickedArc{circle->center, circle->radius, a_start, a_end, true};
    }
    return ClickedArc{circle->center, circle->radius, a_end, a_start, false};
}

bool angle_in_arc(double angle, double start, double end, double tol) noexcept {
    const double sweep = dxf::normalize_deg(end - start);
    // Equal angles and a whole turn both wrap to a sweep of zero, which is taken as the full
    // circle.
    if (sweep <= 1e-12) return true;
    // Measuring from the start removes the wrap at 360: on an arc from 350 to 10 the sweep is 20,
    // so 5 gives 15 and is inside, while 180 gives 190 and is not.
    const double rel = dxf::normalize_deg(angle - start);
    // The second test catches an angle just before the start, which wraps to just under 360.
    return rel <= sweep + tol || rel >= 360.0 - tol;
}

std::optional<dxf::Vec2> nearest_point_on_circle(dxf::Vec2 q, dxf::Vec2 center, double r,
                                                 std::optional<ArcSpan> arc) noexcept {
    if (!values_finite({q.x, q.y, center.x, center.y, r}) || !arc_finite(arc) || r <= SAME_POINT_TOL) {
        return std::nullopt;
    }
    const dxf::Vec2 v = q - center;
    const double d = v.magnitude();
    // At the centre there is no direction to follow, and the division by d below would fail.
    if (d <= SAME_POINT_TOL) return std::nullopt;
    if (arc && !angle_in_arc(angle_deg(v), arc->start, arc->end)) return std::nullopt;
    return center + v * (r / d);
}

std::vector<dxf::Vec2> perpendicular_points_on_circle(dxf::Vec2 p, dxf::Vec2 center, double r,
                                                      std::optional<ArcSpan> arc) {
    std::vector<dxf::Vec2> feet;
    if (!values_finite({p.x, p.y, center.x, center.y, r}) || !arc_finite(arc) || r <= SAME_POINT_TOL) return feet;
    const dxf::Vec2 v = p - center;
    const double d = v.magnitude();
    if (d <= SAME_POINT_TOL) return feet;
    const dxf::Vec2 u = v / d;
    for (const double sign : {1.0, -1.0}) {
        const dxf::Vec2 dir = u * sign;
        const dxf::Vec2 foot = center + dir * r;
        // A point on the circle is its own near foot and gives no line to draw; the far foot is
        // still returned.
        if (foot.distance(p) <= SAME_POINT_TOL) continue;
        if (arc && !angle_in_arc(angle_deg(dir), arc->start, arc->end)) continue;
        feet.push_back(foot);
    }
    return feet;
}

std::vector<dxf::Vec2> tangent_points(dxf::Vec2 p, dxf::Vec2 center, double r) {
    if (!values_finite({p.x, p.y, center.x, center.y, r}) || r <= SAME_POINT_TOL) return {};
    const double d = p.distance(center);
    if (d <= r * (1 + 1e-12) || d - r <= SAME_POINT_TOL) return {};
    const double base = std::atan2(p.y - center.y, p.x - center.x);
    // The radius meets the tangent at a right angle, so cos(alpha) = r / d: with r = 1 and d = 2,
    // the points lie 60 degrees either side of the direction to p.
    const double alpha = std::acos(std::clamp(r / d, -1.0, 1.0));
    return {on_circle(center, r, base + alpha), on_circle(center, r, base - alpha)};
}

std::vector<dxf::Vec2> tangent_points_on_arc(dxf::Vec2 p, dxf::Vec2 center, double r, double start, double end) {
    std::vector<dxf::Vec2> kept;
    // Only the arc's angles are checked here, as tangent_points checks the rest.
    if (!values_finite({start, end})) return kept;
    for (const dxf::Vec2& t : tangent_points(p, center, r)) {
        if (angle_in_arc(angle_deg(t - center), start, end)) kept.push_back(t);
    }
    return kept;
}

std::optional<TangentHit> nearest_tangent_point(dxf::Vec2 p, dxf::Vec2 cursor, dxf::Vec2 center, double r,
                                                std::optional<ArcSpan> arc) {
    const auto candidates = arc ? tangent_points_on_arc(p, center, r, arc->start, arc->end)
                                : tangent_points(p, center, r);
    std::optional<TangentHit> best;
    for (const dxf::Vec2& t : candidates) {
        const double dist = t.distance(cursor);
        if (!best || dist < best->distance) best = TangentHit{t, dist};
    }
    return best;
}

} // namespace pelmio
