#pragma once
// Segments filed for the region tests, private to the module. A fence or a
// polygon has a handful of segments and is asked about hundreds of thousands
// of boxes, points and shape pieces: filing its segments in a small grid over
// their common box lets each question read only the segments that can answer
// it, and the answers stay those of testing every segment, because a segment
// is filed in every cell its own box meets and the tests all begin with that
// box. Unlike the spatial index and the snap grid it is bounded by that box,
// never changes after it is built, and its cell of a coordinate is clamped
// arithmetic with no hashing, so that the questions stay inline.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dxf/math/intersect.h"
#include "dxf/math/polygons.h"
#include "dxf/math/shapes.h"
#include "modules/geom/pick_geom/geometry.h"
#include "modules/geom/pick_geom/outline.h"

namespace pelmio {

/// The segment's box overlaps the box and the four corners are not all
/// strictly on one side of the segment's line.
inline bool seg_touches_box(const dxf::Segment& s, const Box& b) {
    if (std::min(s.a.x, s.b.x) > b.xmax || std::max(s.a.x, s.b.x) < b.xmin) return false;
    if (std::min(s.a.y, s.b.y) > b.ymax || std::max(s.a.y, s.b.y) < b.ymin) return false;
    const Vec2 d = s.direction();
    const double c1 = d.det(Vec2{b.xmin, b.ymin} - s.a);
    const double c2 = d.det(Vec2{b.xmax, b.ymin} - s.a);
    const double c3 = d.det(Vec2{b.xmax, b.ymax} - s.a);
    const double c4 = d.det(Vec2{b.xmin, b.ymax} - s.a);
    return !((c1 > 0 && c2 > 0 && c3 > 0 && c4 > 0) || (c1 < 0 && c2 < 0 && c3 < 0 && c4 < 0));
}

/// The segments of a fence or of a polygon's edges, in flat columns.
class SegGrid {
public:
    explicit SegGrid(const std::vector<dxf::Segment>& segs);

    /// Whether some segment passes through or touches the box.
    bool touches_box(const Box& b) const;
    /// Whether some segment meets `s`; touching and collinear overlap count.
    bool meets(const dxf::Segment& s) const;
    bool empty() const { return _x1.empty(); }

private:
    /// A cell's column or row of a coordinate; monotone, clamped to the grid
    /// (NaN goes to 0, so callers give non-finite questions to the plain loop).
    int col(double x) const;
    int row(double y) const;
    template <class Test> bool any_in(double x0, double y0, double x1, double y1, Test&& test) const;

    std::vector<double> _x1, _y1, _x2, _y2;
    /// Some coordinate is not finite: no box or cell can be trusted.
    bool _unfiled = false;
    /// Every question reads every segment (few of them, or unfiled).
    bool _plain = false;
    double _ox = 0, _oy = 0, _ex = 0, _ey = 0, _sx = 0, _sy = 0;
    int _nx = 1, _ny = 1;
    /// Segment numbers by cell, row-major: cell c holds _items[_start[c] … _start[c + 1]).
    std::vector<std::uint32_t> _start, _items;
};

/// A polygon for the even-odd test: its edges filed by the rows of heights
/// they straddle, so a point reads only the edges that can count for it. The
/// count is that of walking every edge: an edge counts only for a height
/// within its own span, and each edge is filed once in each row it spans.
class EvenOddRing {
public:
    /// `poly` without the closing vertex repeated; fewer than 3 vertices contain nothing.
    explicit EvenOddRing(const std::vector<Vec2>& poly);
    bool contains(double x, double y) const;

private:
    int row(double y) const;

    /// Edge k runs from vertex k to the vertex before it, as the plain walk takes them.
    std::vector<double> _xi, _yi, _xj, _yj;
    bool _none = false;
    bool _unfiled = false;
    bool _plain = false;
    double _ymin = 0, _ymax = 0, _oy = 0, _sy = 0;
    int _ny = 1;
    std::vector<std::uint32_t> _start, _items;
};

// The questions are asked hundreds of thousands of times in one pass: inline.

inline bool seg_grid_finite(double a, double b, double c, double d) {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

inline int seg_grid_cell(double v, double origin, double scale, int n) {
    const double t = (v - origin) * scale;
    if (!(t > 0)) return 0;
    if (t >= n) return n - 1;
    return static_cast<int>(t);
}

inline int SegGrid::col(double x) const { return seg_grid_cell(x, _ox, _sx, _nx); }
inline int SegGrid::row(double y) const { return seg_grid_cell(y, _oy, _sy, _ny); }

template <class Test> inline bool SegGrid::any_in(double x0, double y0, double x1, double y1, Test&& test) const {
    const std::size_t n = _x1.size();
    const bool filed = !_unfiled && seg_grid_finite(x0, y0, x1, y1);
    // Every test begins with the segment's box, and all of them lie within the grid's.
    if (filed && (x1 < _ox || x0 > _ex || y1 < _oy || y0 > _ey)) return false;
    if (_plain || !filed) {
        for (std::uint32_t k = 0; k < n; ++k)
            if (test(k)) return true;
        return false;
    }
    const int c0 = col(x0), c1 = col(x1), r0 = row(y0), r1 = row(y1);
    for (int r = r0; r <= r1; ++r) {
        const std::size_t base = static_cast<std::size_t>(r) * _nx;
        for (std::uint32_t i = _start[base + c0], end = _start[base + c1 + 1]; i < end; ++i)
            if (test(_items[i])) return true;
    }
    return false;
}

inline bool SegGrid::touches_box(const Box& b) const {
    return any_in(b.xmin, b.ymin, b.xmax, b.ymax,
                  [&](std::uint32_t k) { return seg_touches_box({{_x1[k], _y1[k]}, {_x2[k], _y2[k]}}, b); });
}

inline bool SegGrid::meets(const dxf::Segment& s) const {
    return any_in(std::min(s.a.x, s.b.x), std::min(s.a.y, s.b.y), std::max(s.a.x, s.b.x), std::max(s.a.y, s.b.y),
                  [&](std::uint32_t k) { return dxf::segments_touch(s, {{_x1[k], _y1[k]}, {_x2[k], _y2[k]}}); });
}

inline int EvenOddRing::row(double y) const { return seg_grid_cell(y, _oy, _sy, _ny); }

inline bool EvenOddRing::contains(double x, double y) const {
    if (_none) return false;
    // Below the lowest vertex every edge has both ends above; from the highest
    // on, none: no edge counts (NaN compares false and lands here too).
    if (!_unfiled && (!(y >= _ymin) || y >= _ymax)) return false;
    bool inside = false;
    if (_plain) {
        for (std::size_t k = 0; k < _xi.size(); ++k)
            if (dxf::ray_crosses_edge({x, y}, {_xi[k], _yi[k]}, {_xj[k], _yj[k]})) inside = !inside;
        return inside;
    }
    const int r = row(y);
    for (std::uint32_t i = _start[r], end = _start[r + 1]; i < end; ++i) {
        const std::uint32_t k = _items[i];
        if (dxf::ray_crosses_edge({x, y}, {_xi[k], _yi[k]}, {_xj[k], _yj[k]})) inside = !inside;
    }
    return inside;
}

} // namespace pelmio
