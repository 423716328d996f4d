/*
 * Finds the unit normal of one side by turning its direction to the left, then flips it for a
 * polyline whose outline shows that left faces inward.
 */
#include "app/tools/grip_edit.h"
#include "dxf/math/polygons.h"

#include <cmath>

#include "modules/geom/canvas_aids/grips.h"

namespace pelmio {
namespace {

using dxf::Vec2;

/// The world vertices of a light polyline.
std::vector<Vec2> world_vertices(const dxf::Entity& e, bool* closed = nullptr) {
    LwShape shape = lwpolyline_shape(e);
    // The points of a mirrored extrusion have x negated, which would reverse the turning sense
    // taken from them.
    if (is_mirrored_extrusion(e))
        for (Vec2& p : shape.points) p.x = -p.x;
    if (closed) *closed = shape.closed;
    return shape.points;
}

} // namespace

std::optional<Vec2> edge_outward_normal(const dxf::Entity& entity, int index) {
    const std::optional<std::pair<Vec2, Vec2>> side = edge_segment(entity, index);
    if (!side) return std::nullopt;
    const Vec2 along = side->second - side->first;
    const double length = std::hypot(along.x, along.y);
    if (length < 1e-12) return std::nullopt;
    Vec2 normal{-along.y / length, along.x / length};
    if (entity.dxftype() != "LWPOLYLINE") return normal;
    bool closed = false;
    const std::vector<Vec2> points = world_vertices(entity, &closed);
    const double area = closed ? dxf::signed_area(points) : 0.0;
    if (area != 0.0) {
        // Turned to the left, a side of a counter-clockwise outline faces inward.
        return area > 0.0 ? normal * -1.0 : normal;
    }
    Vec2 mean{0.0, 0.0};
    for (const Vec2& p : points) mean = mean + p;
    mean = mean / static_cast<double>(points.size());
    const Vec2 mid = side->first.lerp(side->second, 0.5);
    // For open points (0, 0), (4, 0), (4, 4) the mean is about (2.67, 1.33). Seen from (2, 0), the
    // middle of the first edge, it lies towards the left normal (0, 1), which becomes (0, -1).
    if (normal.dot(mean - mid) > 0.0) normal = normal * -1.0;
    return normal;
}

} // namespace pelmio
