/*
 * Works out on which side of an entity a point lies and how a copy must change to become its
 * offset. offset_side_of gives a side, and offset_change turns distance and side into one signed
 * number, where positive means left or outwards. It does the geometry at once and returns a
 * function holding the finished values, which is later applied to a copy; the source entity is not
 * altered. Kinds without a rule, and polylines with curved edges, give nothing in both.
 */
#include "app/modify/offset_shapes.h"

#include <cmath>
#include <limits>

#include "core/commands/grip_points.h"
#include "dxf/document/entity_types.h"
#include "modules/snap/snap_engine.h"

namespace pelmio {
namespace {

using dxf::Vec2;
using dxf::Vec3;

// Positive when b points counter-clockwise from a, zero when the two are parallel.
double cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }

/// The left normal of a→b; none for a segment of no length.
std::optional<Vec2> left_normal(Vec2 a, Vec2 b) {
    const Vec2 d = b - a;
    const double n = std::hypot(d.x, d.y);
    // Written as a negation so that a NaN length is refused too.
    if (!(n > 0.0)) return std::nullopt;
    // For a = (0, 0) and b = (10, 0) this is (0, 1): up, for an edge running to the right.
    return Vec2{-d.y / n, d.x / n};
}

// For the edge (0, 0) to (10, 0) and p = (5, 3) the cross product is 30, so left. A point exactly
// on the line counts as left.
OffsetSide side_by_cross(Vec2 a, Vec2 b, Vec2 p) { return cross(b - a, p - a) >= 0.0 ? OffsetSide::Left : OffsetSide::Right; }

/// The point in the entity's own coordinates: x mirrored under a −Z extrusion.
Vec2 to_own(const dxf::Entity& e, Vec2 p) { return is_mirrored_extrusion(e) ? Vec2{-p.x, p.y} : p; }

// One curved edge is enough to refuse the shape. The minimum of two points matters to
// offset_vertices, where an open polyline of one point would have no edges and the remainder by
// `edges` would divide by zero.
bool straight(const LwShape& shape) {
    for (double b : shape.bulges)
        if (std::abs(b) > 1e-12) return false;
    return shape.points.size() >= 2;
}

double segment_distance(Vec2 p, Vec2 a, Vec2 b) {
    const std::optional<Vec2> q = nearest_point_on_segment(p.x, p.y, a.x, a.y, b.x, b.y);
    // Where no nearest point is given, the distance to the first end stands in.
    return q ? p.distance(*q) : p.distance(a);
}

/// The polyline's vertices moved `d` to the left of every edge (negative: right).
std::optional<std::vector<Vec2>> offset_vertices(const std::vector<Vec2>& points, bool closed, double d) {
    const std::size_t n = points.size();
    // A closed polyline has one edge more, from the last point back to the first.
    const std::size_t edges = closed ? n : n - 1;
    std::vector<std::pair<Vec2, Vec2>> shifted;
    for (std::size_t i = 0; i < edges; ++i) {
        const Vec2 a = points[i], b = points[(i + 1) % n];
        const std::optional<Vec2> normal = left_normal(a, b);
        // Two equal neighbouring vertices leave an edge without a direction, and the whole
        // polyline is refused.
        if (!normal) return std::nullopt;
        shifted.push_back({a + *normal * d, b + *normal * d});
    }
    std::vector<Vec2> out(n);
    for (std::size_t j = 0; j < n; ++j) {
        const bool has_before = closed || j > 0, has_after = closed || j + 1 < n;
        // The edges that meet at vertex j. In a closed shape of four, vertex 0 lies between edges
        // 3 and 0. The end vertices of an open polyline have one edge and take its shifted end as
        // it is.
        const std::size_t before = (j + edges - 1) % edges, after = j % edges;
        if (!has_before) {
            out[j] = shifted[after].first;
            continue;
        }
        if (!has_after) {
            out[j] = shifted[before].second;
            continue;
        }
        const auto& [p1, p2] = shifted[before];
        const auto& [q1, q2] = shifted[after];
        // Edges running on in one direction keep the shifted vertex.
        out[j] = line_line_intersection(p1.x, p1.y, p2.x, p2.y, q1.x, q1.y, q2.x, q2.y).value_or(p2);
    }
    return out;
}

} // namespace

std::optional<OffsetSide> offset_side_of(const dxf::Entity& e, Vec2 point) {
    const std::string& type = e.dxftype();
    // A LINE is stored in world coordinates, so the point is compared before to_own converts it
    // for the other kinds.
    if (type == "LINE") return side_by_cross(point_or_default(e, "start"), point_or_default(e, "end"), point);
    const Vec2 p = to_own(e, point);
    if (type == "CIRCLE" || type == "ARC")
        return p.distance(point_or_default(e, "center")) >= number_or_default(e, "radius", 0.0) ? OffsetSide::Left
                                                                                                 : OffsetSide::Right;
    if (type != "LWPOLYLINE") return std::nullopt;
    const LwShape shape = lwpolyline_shape(e);
    if (!straight(shape)) return std::nullopt;
    const std::size_t n = shape.points.size();
    const std::size_t edges = shape.closed ? n : n - 1;
    // The nearest edge decides the side. The strict comparison keeps the earlier edge on a tie, as
    // happens when the nearest spot is a shared corner.
    double best = std::numeric_limits<double>::infinity();
    OffsetSide side = OffsetSide::Left;
    for (std::size_t i = 0; i < edges; ++i) {
        const Vec2 a = shape.points[i], b = shape.points[(i + 1) % n];
        const double d = segment_distance(p, a, b);
        if (d < best) {
            best = d;
            side = side_by_cross(a, b, p);
        }
    }
    return side;
}

std::optional<OffsetChange> offset_change(const dxf::Entity& e, double distance, OffsetSide side) {
    // The enum values are 1 and -1, so a distance of 5 to the right gives -5, and a circle of
    // radius 20 shrinks to 15.
    const double d = distance * static_cast<int>(side);
    const std::string& type = e.dxftype();
    if (type == "LINE") {
        const std::optional<Vec2> normal = left_normal(point_or_default(e, "start"), point_or_default(e, "end"));
        if (!normal) return std::nullopt;
        const Vec2 shift = *normal * d;
        // The shift is captured by value because the function runs after this call has ended. The
        // heights of both ends are kept.
        return OffsetChange([shift](const dxf::EntityPtr& copy) {
            for (const char* name : {"start", "end"}) {
                const Vec3 p = std::get<Vec3>(copy->get_or_default(name));
                copy->set(name, Vec3{p.x + shift.x, p.y + shift.y, p.z});
            }
        });
    }
    if (type == "CIRCLE" || type == "ARC") {
        const double radius = number_or_default(e, "radius", 0.0) + d;
        // With radius 5 and a distance of 5 inwards nothing would be left, so no change is
        // returned.
        if (!(radius > 0.0)) return std::nullopt;
        return OffsetChange([radius](const dxf::EntityPtr& copy) { copy->set("radius", radius); });
    }
    if (type != "LWPOLYLINE") return std::nullopt;
    const LwShape shape = lwpolyline_shape(e);
    if (!straight(shape)) return std::nullopt;
    const std::optional<std::vector<Vec2>> moved = offset_vertices(shape.points, shape.closed, d);
    if (!moved) return std::nullopt;
    return OffsetChange([points = *moved](const dxf::EntityPtr& copy) {
        auto* poly = dynamic_cast<dxf::LWPolyline*>(copy.get());
        if (!poly) return;
        // Editing the existing vertices keeps their other fields; x and y alone are replaced. The
        // loop stops at the shorter list, should the copy have a different number of vertices.
        std::vector<dxf::LwVertex> vertices = poly->vertices();
        for (std::size_t i = 0; i < vertices.size() && i < points.size(); ++i) {
            vertices[i].x = points[i].x;
            vertices[i].y = points[i].y;
        }
        poly->set_vertices(std::move(vertices));
    });
}

} // namespace pelmio
