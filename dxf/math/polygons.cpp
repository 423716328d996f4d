/*
 * Measures rings of 2D points, locates points against them and turns loose rings into fill
 * regions. nest_polygons orders the rings by size and tests containment through ring_inside and
 * point_in_polygon, which gives a tree of ring indices; fill_polygons then walks that tree and
 * pairs outer rings with their holes. The results name rings by index, so they must be read beside
 * the same ring vector in the same order.
 */
#include "polygons.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "flatten.h"

namespace pelmio::dxf {

double signed_area(const std::vector<Vec2>& ring) {
    std::size_t n = ring.size();
    if (n < 3) return 0.0;
    // Relative to the first point, which keeps precision far from the origin.
    double s = 0.0;
    Vec2 o = ring[0];
    // Sums a fan of triangles from o. The unit square (0,0), (1,0), (1,1), (0,1) gives 1 + 1 = 2,
    // halved to an area of 1.
    for (std::size_t i = 1; i + 1 < n; ++i) s += (ring[i] - o).det(ring[i + 1] - o);
    return s * 0.5;
}

bool crosses_odd(Vec2 p, std::span<const Vec2> ring) {
    const std::size_t n = ring.size();
    if (n < 3) return false;
    bool inside = false;
    // j trails i by one and starts at the last vertex, so the closing edge is tested first.
    for (std::size_t i = 0, j = n - 1; i < n; j = i++)
        if (ray_crosses_edge(p, ring[i], ring[j])) inside = !inside;
    return inside;
}

PointLocation point_in_polygon(Vec2 p, const std::vector<Vec2>& ring, double abs_tol) {
    std::size_t n = ring.size();
    if (n == 0) return PointLocation::OUTSIDE;
    bool inside = false;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        Vec2 a = ring[j], b = ring[i];
        // A near edge settles the answer at once, whatever parity has been counted so far; parity
        // decides only for points clear of every edge.
        if (distance_point_segment(Vec3(p), Vec3(a), Vec3(b)) <= abs_tol) return PointLocation::ON_BOUNDARY;
        if (ray_crosses_edge(p, b, a)) inside = !inside;
    }
    return inside ? PointLocation::INSIDE : PointLocation::OUTSIDE;
}

namespace {

bool ring_inside(const std::vector<Vec2>& inner, const std::vector<Vec2>& outer) {
    if (outer.size() < 3) return false;
    // The first vertex off the other's boundary decides; then the middles of
    // the edges; a ring lying wholly on the other's boundary is a copy of it
    // and nests inside it (the caller offers only rings at least as large).
    for (Vec2 p : inner) {
        PointLocation loc = point_in_polygon(p, outer);
        if (loc != PointLocation::ON_BOUNDARY) return loc == PointLocation::INSIDE;
    }
    for (std::size_t i = 0; i < inner.size(); ++i) {
        // Needed when every vertex touches the outer ring: the diamond (1,0), (2,1), (1,2), (0,1)
        // in the square from 0 to 2 is decided by its first edge's middle, (1.5,0.5).
        PointLocation loc = point_in_polygon((inner[i] + inner[(i + 1) % inner.size()]) * 0.5, outer);
        if (loc != PointLocation::ON_BOUNDARY) return loc == PointLocation::INSIDE;
    }
    return !inner.empty();
}

// The recursion ends because a parent always stands before its child in the area order, so the
// links cannot form a cycle.
NestedPolygon build(std::size_t ring, const std::vector<std::vector<std::size_t>>& children) {
    NestedPolygon node{ring, {}};
    for (std::size_t c : children[ring]) node.children.push_back(build(c, children));
    return node;
}

// For rings 0 ⊃ 1 ⊃ 2, style 0 gives {0 less 1} and {2}, style 1 only {0 less 1}, and style 2 only
// {0}.
void collect(const NestedPolygon& node, int style, std::vector<FillPolygon>& out) {
    FillPolygon fill{node.ring, {}};
    if (style != 2)
        for (const NestedPolygon& hole : node.children) fill.holes.push_back(hole.ring);
    out.push_back(std::move(fill));
    if (style == 0)
        for (const NestedPolygon& hole : node.children)
            for (const NestedPolygon& island : hole.children) collect(island, style, out);
}

} // namespace

std::vector<NestedPolygon> nest_polygons(const std::vector<std::vector<Vec2>>& rings) {
    std::size_t n = rings.size();
    std::vector<double> area(n);
    for (std::size_t i = 0; i < n; ++i) area[i] = std::abs(signed_area(rings[i]));
    // Larger rings first; a ring's parent is the smallest earlier ring that holds it.
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    // Stable, so of two identical rings the later one in the input nests inside the earlier.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return area[a] > area[b]; });
    std::vector<std::vector<std::size_t>> children(n);
    std::vector<std::size_t> roots;
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t i = order[k];
        std::size_t parent = n;
        // Walks back from the next larger ring, so the first hit is the direct parent. An empty
        // ring stops at once and becomes a root.
        for (std::size_t m = k; m-- > 0;) {
            std::size_t j = order[m];
            if (rings[i].empty()) break;
            if (ring_inside(rings[i], rings[j])) { parent = j; break; }
        }
        if (parent == n) roots.push_back(i);
        else children[parent].push_back(i);
    }
    // Siblings go back to input order, which the sort by size had disturbed.
    std::sort(roots.begin(), roots.end());
    for (auto& c : children) std::sort(c.begin(), c.end());
    std::vector<NestedPolygon> result;
    for (std::size_t r : roots) result.push_back(build(r, children));
    return result;
}

std::vector<FillPolygon> fill_polygons(const std::vector<NestedPolygon>& nesting, int style) {
    if (style != 1 && style != 2) style = 0;
    std::vector<FillPolygon> out;
    for (const NestedPolygon& node : nesting) collect(node, style, out);
    return out;
}

} // namespace pelmio::dxf
