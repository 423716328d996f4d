/*
 * Turns clicked points into plain geometry for polygons, ellipses, rectangles and arcs, each
 * function working from its arguments alone. The polygon and ellipse functions answer with an
 * empty result when a size is at or below DEGENERATE_SIZE, so callers have to test for that.
 * ellipse_outline asks ellipse_axes first, which keeps the two in agreement about what has no
 * size.
 */
#include "modules/draw/draw_geom/draw_geom.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/edit/transforms.h"
#include "dxf/document/entity_types.h"
#include "dxf/math/angles.h"
#include "dxf/math/bulge.h"

namespace pelmio {
namespace {

using dxf::PI;

} // namespace

std::vector<dxf::Vec2> polygon_vertices(dxf::Vec2 center, dxf::Vec2 radius_point, int sides, bool inscribed) {
    const double d = center.distance(radius_point);
    if (d <= DEGENERATE_SIZE || sides < 3) return {};
    const int n = sides;
    const double a0 = (radius_point - center).angle();
    // For a circumscribed polygon d reaches the middle of an edge, so the vertices lie farther out
    // and half a step round. A square with d = 10 gets its vertices at about 14.14, turned by 45
    // degrees.
    const double circumradius = inscribed ? d : d / std::cos(PI / n);
    const double start = inscribed ? a0 : a0 + PI / n;
    std::vector<dxf::Vec2> out;
    out.reserve(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) out.push_back(center + dxf::Vec2::from_angle(start + dxf::TAU * k / n, circumradius));
    return out;
}

std::optional<EllipseAxes> ellipse_axes(dxf::Vec2 center, dxf::Vec2 axis1_end, dxf::Vec2 axis2_point) {
    const dxf::Vec2 axis1 = axis1_end - center;
    const double r1 = axis1.magnitude();
    const double r2 = center.distance(axis2_point);
    // Written as a negated "greater than" so that a NaN distance is refused too.
    if (!(r1 > DEGENERATE_SIZE && r2 > DEGENERATE_SIZE)) return std::nullopt;
    if (r2 <= r1) return EllipseAxes{axis1, r2 / r1};
    // The major axis must be the longer one to keep the ratio at or below 1. Here the second axis
    // is longer, so the first is turned a quarter and rescaled: axis (2, 0) with r2 = 4 gives
    // major (0, 4) and ratio 0.5.
    const dxf::Vec2 turned = dxf::Vec2{-axis1.y, axis1.x} * (r2 / r1);
    return EllipseAxes{turned, r1 / r2};
}

std::vector<dxf::Vec2> rectangle_vertices(dxf::Vec2 a, dxf::Vec2 b) { return {a, {b.x, a.y}, b, {a.x, b.y}}; }

CenterArc arc_by_center(dxf::Vec2 center, dxf::Vec2 start, dxf::Vec2 end_direction) {
    const auto degrees = [&center](dxf::Vec2 p) { return std::atan2(p.y - center.y, p.x - center.x) * 180.0 / PI; };
    return CenterArc{center, center.distance(start), degrees(start), degrees(end_direction)};
}

std::vector<dxf::Vec2> ellipse_outline(dxf::Vec2 center, dxf::Vec2 axis1_end, dxf::Vec2 axis2_point) {
    if (!ellipse_axes(center, axis1_end, axis2_point)) return {};
    const dxf::Vec2 axis1 = axis1_end - center;
    const double r1 = axis1.magnitude();
    const double r2 = center.distance(axis2_point);
    const dxf::Vec2 u = axis1 / r1;
    // No swap of axes is needed here, since r1 and r2 scale their own directions whichever is
    // longer.
    const dxf::Vec2 v{-u.y, u.x};
    std::vector<dxf::Vec2> out;
    out.reserve(ELLIPSE_OUTLINE_PIECES + 1);
    // The last step is included to repeat the starting point and close the outline.
    for (int k = 0; k <= ELLIPSE_OUTLINE_PIECES; ++k) {
        const double t = dxf::TAU * k / ELLIPSE_OUTLINE_PIECES;
        out.push_back(center + u * (r1 * std::cos(t)) + v * (r2 * std::sin(t)));
    }
    return out;
}

bool lwpolyline_closed(const dxf::Entity& entity) { return entity.get_int(entity.schema().index_of("flags"), 0) & 1; }

double direction_degrees(dxf::Vec2 from, dxf::Vec2 to) {
    // The arctangent is negative below the X axis: straight down gives -90, returned as 270.
    const double deg = std::atan2(to.y - from.y, to.x - from.x) * 180.0 / PI;
    return deg < 0.0 ? deg + 360.0 : deg;
}

} // namespace pelmio
