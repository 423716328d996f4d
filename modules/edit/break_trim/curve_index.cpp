/*
 * Finds the pieces of a curve near a box without testing each one, by sorting their boxes into a
 * square grid when there are many. near collects candidates by box alone; touches then tests the
 * straight ones exactly through line_hits_box. Building and querying both go through _range, so
 * the origin, cell size and side count must be set before the first piece is entered.
 */
#include "modules/edit/break_trim/curve_index.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace pelmio::break_trim {

namespace {

Box widened(const Box& b, double w) { return {b.xmin - w, b.ymin - w, b.xmax + w, b.ymax + w}; }

// Boxes that merely share an edge count as overlapping.
bool overlaps(const Box& a, const Box& q) {
    return a.xmin <= q.xmax && a.xmax >= q.xmin && a.ymin <= q.ymax && a.ymax >= q.ymin;
}

} // namespace

CurveIndex::CurveIndex(Curve curve, double tol) : _curve(std::move(curve)), _tol(std::max(tol, 0.0)) {
    const std::vector<CurvePiece>& segs = _curve.segs();
    _boxes.reserve(segs.size());
    for (const CurvePiece& s : segs) _boxes.push_back(s.bbox());
    // With few pieces no grid is built and near scans all boxes.
    if (segs.size() <= GRID_MIN_SEGS) return;
    Box extent = _boxes.front();
    for (const Box& b : _boxes)
        extent = {std::min(extent.xmin, b.xmin), std::min(extent.ymin, b.ymin), std::max(extent.xmax, b.xmax),
                  std::max(extent.ymax, b.ymax)};
    extent = widened(extent, _tol);
    _x0 = extent.xmin;
    _y0 = extent.ymin;
    _side = static_cast<long>(std::ceil(std::sqrt(static_cast<double>(segs.size()))));
    const double span = std::max({extent.xmax - extent.xmin, extent.ymax - extent.ymin, 1e-09});
    // The longer side sets the size of the square cells. An extent that is not finite falls back
    // to 1 so the divisions in _range keep a usable divisor.
    _size = std::isfinite(span) ? span / static_cast<double>(_side) : 1.0;
    // Cell numbers run from -1 to _side + 1, which makes _side + 3 per axis: 100 pieces give a
    // side of 10 and 13 × 13 cells.
    _cells.resize(static_cast<std::size_t>((_side + 3) * (_side + 3)));
    for (std::size_t i = 0; i < _boxes.size(); ++i) {
        const CellRange r = _range(_boxes[i], _tol);
        if ((r.x1 - r.x0 + 1) * (r.y1 - r.y0 + 1) > GRID_MAX_CELLS) {
            // A piece covering too many cells is kept in this list instead, and near tests it on
            // every query.
            _big.push_back(i);
            continue;
        }
        for (long iy = r.y0; iy <= r.y1; ++iy)
            for (long ix = r.x0; ix <= r.x1; ++ix) cell(ix, iy).push_back(i);
    }
}

long CurveIndex::_cell_number(double v) const {
    // Clamped while still a floating-point number: a box far outside the grid
    // (or not a number at all) must not overflow the integer it becomes.
    const double k = std::floor(v);
    // The negated comparison is also true for NaN, which lands in cell -1. Clamping preserves
    // order, so boxes that overlap outside the grid still share a border cell.
    if (!(k > -1.0)) return -1;
    if (!(k < static_cast<double>(_side + 1))) return _side + 1;
    return static_cast<long>(k);
}

CellRange CurveIndex::_range(const Box& box, double pad) const {
    return {_cell_number((box.xmin - pad - _x0) / _size), _cell_number((box.xmax + pad - _x0) / _size),
            _cell_number((box.ymin - pad - _y0) / _size), _cell_number((box.ymax + pad - _y0) / _size)};
}

std::vector<std::size_t> CurveIndex::near(const Box& box, double pad) const {
    pad = std::max(pad, 0.0) + _tol;
    const Box query = widened(box, pad);
    std::vector<std::size_t> out;
    if (!has_grid()) {
        for (std::size_t i = 0; i < _boxes.size(); ++i)
            if (overlaps(_boxes[i], query)) out.push_back(i);
        return out;
    }
    for (std::size_t i : _big)
        if (overlaps(_boxes[i], query)) out.push_back(i);
    const CellRange r = _range(box, pad);
    for (long iy = r.y0; iy <= r.y1; ++iy)
        for (long ix = r.x0; ix <= r.x1; ++ix)
            for (std::size_t i : cell(ix, iy))
                if (overlaps(_boxes[i], query)) out.push_back(i);
    // A piece is entered in every cell its box covers and may be found several times. Sorting and
    // unique leave each index once, in ascending order as in the scan without a grid.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

bool CurveIndex::touches(const Box& box, double pad) const {
    // near adds the tolerance to pad itself, so it gets the plain pad while this box is widened by
    // the same total.
    const Box wide = widened(box, std::max(pad, 0.0) + _tol);
    const std::vector<CurvePiece>& segs = _curve.segs();
    for (std::size_t i : near(box, pad)) {
        const CurvePiece& s = segs[i];
        // An arc counts as touching once the box of its full circle overlaps, so the answer can be
        // true for an arc that passes the box by.
        if (s.is_arc() || line_hits_box(s.p0(), s.p1(), wide)) return true;
    }
    return false;
}

bool line_hits_box(Vec2 p, Vec2 q, const Box& box) {
    // lo and hi bound the part of the segment still inside, as shares of its length. From (0, 0)
    // to (10, 0) against x 4 to 6, they become 0.4 and 0.6; once lo exceeds hi the segment misses.
    double lo = 0.0;
    double hi = 1.0;
    const auto clip = [&](double o, double d, double low, double high) {
        // A segment parallel to this pair of sides cannot be divided by d; it is inside for its
        // whole length or not at all.
        if (d == 0) return low <= o && o <= high;
        double t0 = (low - o) / d;
        double t1 = (high - o) / d;
        if (t0 > t1) std::swap(t0, t1);
        lo = std::max(lo, t0);
        hi = std::min(hi, t1);
        return lo <= hi;
    };
    return clip(p.x, q.x - p.x, box.xmin, box.xmax) && clip(p.y, q.y - p.y, box.ymin, box.ymax);
}

} // namespace pelmio::break_trim
