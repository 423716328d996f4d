#pragma once
// Plain 2D polygons (rings of points, closed implicitly) and the nesting of
// boundary rings as hatches fill them.
#include <span>
#include <vector>

#include "vec.h"

namespace pelmio::dxf {

/// Shoelace area: positive for counter-clockwise rings. A repeated closing
/// point changes nothing.
double signed_area(const std::vector<Vec2>& ring);

enum class PointLocation { OUTSIDE, ON_BOUNDARY, INSIDE };

/// Whether the edge a–b crosses the ray from `p` towards +x: the edge counts
/// when it spans p's height, a vertex at that height counting as below it (so
/// a vertex on the ray counts once), and its crossing lies right of p. Measured from `a`, so
/// callers that walk edges either way each keep their own rounding.
inline bool ray_crosses_edge(Vec2 p, Vec2 a, Vec2 b) {
    if ((a.y > p.y) == (b.y > p.y)) return false;
    return p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
}

/// Whether a ray from `p` towards +x crosses the ring's edges an odd number
/// of times: the even-odd rule with no tolerance, so a point on an edge may
/// count either way. False for fewer than 3 points.
bool crosses_odd(Vec2 p, std::span<const Vec2> ring);
inline bool crosses_odd(Vec2 p, const std::vector<Vec2>& ring) { return crosses_odd(p, std::span<const Vec2>(ring)); }

/// Even-odd location of p; points within `abs_tol` of an edge are on the boundary.
PointLocation point_in_polygon(Vec2 p, const std::vector<Vec2>& ring, double abs_tol = 1e-9);

/// One ring of a nesting: the rings directly inside it are its children
/// (the holes of an outer ring, the islands of a hole, and so on down).
struct NestedPolygon {
    std::size_t ring = 0;
    std::vector<NestedPolygon> children;
};

/// Nests rings by containment: the result holds the outermost rings, each
/// with the rings directly inside it. A ring lies inside another when it has
/// the smaller area and one of its vertices not on the other's boundary lies
/// inside it. Rings of fewer than 3 points nest by their first point.
std::vector<NestedPolygon> nest_polygons(const std::vector<std::vector<Vec2>>& rings);

/// A region to fill: an outer ring less its holes (indices into the rings).
struct FillPolygon {
    std::size_t outer = 0;
    std::vector<std::size_t> holes;
};

/// The regions a hatch of the given style fills over a nesting: style 0
/// (normal) fills alternate levels (outer areas, islands inside holes, ...),
/// style 1 (outer) only the outermost areas less their holes, style 2
/// (ignore) each outermost ring whole. Other styles count as 0.
std::vector<FillPolygon> fill_polygons(const std::vector<NestedPolygon>& nesting, int style);

} // namespace pelmio::dxf
