#pragma once
// The boxes of one curve's pieces, on a square grid once there are many, so
// that thousands of cutter pieces meet only the pieces near them.
#include <cstddef>
#include <vector>

#include "modules/edit/break_trim/curve.h"

namespace pelmio::break_trim {

/// Up to this many pieces a plain list is searched; above it a grid is built.
inline constexpr std::size_t GRID_MIN_SEGS = 48;
/// A piece whose widened box covers more cells than this is always tested instead.
inline constexpr long GRID_MAX_CELLS = 64;

/// Inclusive cell range (x from, x to, y from, y to).
struct CellRange {
    long x0 = 0;
    long x1 = 0;
    long y0 = 0;
    long y1 = 0;
};

class CurveIndex {
public:
    /// A negative tolerance counts as 0.
    explicit CurveIndex(Curve curve, double tol = 0.0);

    /// The curve indexed: the index answers only for this curve (and its copies).
    const Curve& curve() const { return _curve; }
    double tol() const { return _tol; }
    const std::vector<Box>& boxes() const { return _boxes; }
    bool has_grid() const { return _side > 0; }
    /// The pieces always tested because they cover too many cells.
    const std::vector<std::size_t>& big() const { return _big; }
    long side() const { return _side; }
    double size() const { return _size; }

    /// Ascending indices of the pieces whose boxes meet `box` widened by max(pad, 0) + tol.
    std::vector<std::size_t> near(const Box& box, double pad = 0.0) const;
    /// False only when the curve surely stays farther than max(pad, 0) + tol from `box`.
    bool touches(const Box& box, double pad = 0.0) const;
    /// The cells a box widened by `pad` covers, clamped to the border ring −1 … side + 1.
    CellRange _range(const Box& box, double pad) const;

private:
    /// Cells −1 … side + 1 on each axis, stored from 0.
    std::vector<std::size_t>& cell(long ix, long iy) {
        return _cells[static_cast<std::size_t>((iy + 1) * (_side + 3) + ix + 1)];
    }
    const std::vector<std::size_t>& cell(long ix, long iy) const {
        return _cells[static_cast<std::size_t>((iy + 1) * (_side + 3) + ix + 1)];
    }
    long _cell_number(double v) const;

    Curve _curve;
    double _tol = 0.0;
    std::vector<Box> _boxes;
    std::vector<std::vector<std::size_t>> _cells;
    std::vector<std::size_t> _big;
    double _x0 = 0.0;
    double _y0 = 0.0;
    long _side = 0;
    double _size = 1.0;
};

/// Whether the segment p→q meets the box, borders included.
bool line_hits_box(Vec2 p, Vec2 q, const Box& box);

} // namespace pelmio::break_trim
