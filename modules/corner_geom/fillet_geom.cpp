#include "modules/corner_geom/fillet_geom.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "modules/corner_geom/corner_geom.h"

namespace pelmio::corner_geom {
namespace {

using dxf::Vec2;

double dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
double cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }

Vec2 unit(Vec2 v) {
    const double n = std::hypot(v.x, v.y);
    return n > 0.0 ? Vec2{v.x / n, v.y / n} : Vec2{0.0, 0.0};
}

/// The side of one line kept by its click: the end farther along the click's
/// direction from the corner stays, the other moves to the corner.
CornerSide keep_side(Vec2 start, Vec2 end, Vec2 click, Vec2 corner) {
    const Vec2 u = unit(end - start);
    const double t_click = dot(click - corner, u);
    const double t_start = dot(start - corner, u), t_end = dot(end - corner, u);
    const bool keep_end = t_click >= 0.0 ? t_end >= t_start : t_end <= t_start;
    CornerSide side{start, end, keep_end ? 0 : 1, {}, 0.0};
    const Vec2 kept = keep_end ? end : start;
    side.keep_dir = unit(kept - corner);
    side.reach = std::hypot(kept.x - corner.x, kept.y - corner.y);
    // A kept end on the corner itself: the side runs the way the click lies.
    if (side.reach == 0.0) side.keep_dir = t_click >= 0.0 ? u : Vec2{-u.x, -u.y};
    return side;
}

double degrees(Vec2 v) { return std::atan2(v.y, v.x) * 180.0 / std::numbers::pi; }

} // namespace

std::optional<CornerPlan> plan_corner(Vec2 a1, Vec2 a2, Vec2 click_a, Vec2 b1, Vec2 b2, Vec2 click_b) {
    const std::optional<Vec2> p = corner_crossing({a1, a2}, {b1, b2});
    if (!p) return std::nullopt;
    return CornerPlan{*p, keep_side(a1, a2, click_a, *p), keep_side(b1, b2, click_b, *p)};
}

std::optional<FilletArc> fillet_arc(const CornerPlan& plan, double radius) {
    const Vec2 u = plan.a.keep_dir, v = plan.b.keep_dir;
    const double theta = std::acos(std::clamp(dot(u, v), -1.0, 1.0));
    if (theta < 1e-9 || std::numbers::pi - theta < 1e-9) return std::nullopt;
    const double tangent = radius / std::tan(theta / 2.0);
    const Vec2 bisector = unit(u + v);
    FilletArc arc;
    arc.radius = radius;
    arc.centre = plan.corner + bisector * (radius / std::sin(theta / 2.0));
    arc.tangent_a = plan.corner + u * tangent;
    arc.tangent_b = plan.corner + v * tangent;
    // The arc is the short way round between the tangent points.
    const Vec2 ra = arc.tangent_a - arc.centre, rb = arc.tangent_b - arc.centre;
    const bool ccw = cross(ra, rb) > 0.0;
    arc.start_deg = degrees(ccw ? ra : rb);
    arc.end_deg = degrees(ccw ? rb : ra);
    return arc;
}

} // namespace pelmio::corner_geom
