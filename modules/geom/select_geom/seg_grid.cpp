#include "modules/geom/select_geom/seg_grid.h"

#include <cmath>

namespace pelmio {
namespace {

/// Up to this many segments every question reads them all.
constexpr std::size_t PLAIN_MOST = 8;

/// Cells per side: about four per segment in all, so a cell holds one or two.
int cells_for(std::size_t n) {
    return std::clamp(static_cast<int>(std::ceil(2.0 * std::sqrt(static_cast<double>(n)))), 1, 128);
}

/// The scale that maps [lo, hi] onto `n` cells, or 0 (one cell) for an empty span.
double scale_for(double lo, double hi, int& n) {
    const double span = hi - lo;
    const double s = span > 0 ? n / span : 0.0;
    if (!(s > 0) || !std::isfinite(s)) {
        n = 1;
        return 0.0;
    }
    return s;
}

/// Fills a compressed list of items per cell from the visits of `each`,
/// which calls its argument with (item, first cell, last cell) per row range.
template <class Each> void file_items(std::size_t cells, Each&& each, std::vector<std::uint32_t>& start,
                                      std::vector<std::uint32_t>& items) {
    start.assign(cells + 1, 0);
    each([&](std::uint32_t, std::size_t cell) { ++start[cell + 1]; });
    for (std::size_t c = 0; c < cells; ++c) start[c + 1] += start[c];
    items.resize(start[cells]);
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    each([&](std::uint32_t item, std::size_t cell) { items[fill[cell]++] = item; });
}

} // namespace

SegGrid::SegGrid(const std::vector<dxf::Segment>& segs) {
    const std::size_t n = segs.size();
    _x1.reserve(n);
    _y1.reserve(n);
    _x2.reserve(n);
    _y2.reserve(n);
    double xmin = INFINITY, ymin = INFINITY, xmax = -INFINITY, ymax = -INFINITY;
    for (const dxf::Segment& s : segs) {
        _x1.push_back(s.a.x);
        _y1.push_back(s.a.y);
        _x2.push_back(s.b.x);
        _y2.push_back(s.b.y);
        if (!seg_grid_finite(s.a.x, s.a.y, s.b.x, s.b.y)) _unfiled = true;
        xmin = std::min({xmin, s.a.x, s.b.x});
        xmax = std::max({xmax, s.a.x, s.b.x});
        ymin = std::min({ymin, s.a.y, s.b.y});
        ymax = std::max({ymax, s.a.y, s.b.y});
    }
    _ox = xmin;
    _oy = ymin;
    _ex = xmax;
    _ey = ymax;
    // A rectangle or a short fence reads its few segments faster than any filing.
    if (_unfiled || n <= PLAIN_MOST) {
        _plain = true;
        return;
    }
    _nx = _ny = cells_for(n);
    _sx = scale_for(xmin, xmax, _nx);
    _sy = scale_for(ymin, ymax, _ny);
    file_items(
        static_cast<std::size_t>(_nx) * static_cast<std::size_t>(_ny),
        [&](auto&& put) {
            for (std::uint32_t k = 0; k < n; ++k) {
                const int c0 = col(std::min(_x1[k], _x2[k])), c1 = col(std::max(_x1[k], _x2[k]));
                const int r0 = row(std::min(_y1[k], _y2[k])), r1 = row(std::max(_y1[k], _y2[k]));
                for (int r = r0; r <= r1; ++r)
                    for (int c = c0; c <= c1; ++c) put(k, static_cast<std::size_t>(r) * _nx + c);
            }
        },
        _start, _items);
}

EvenOddRing::EvenOddRing(const std::vector<Vec2>& poly) {
    const std::size_t n = poly.size();
    if (n < 3) {
        _none = true;
        return;
    }
    _xi.reserve(n);
    _yi.reserve(n);
    _xj.reserve(n);
    _yj.reserve(n);
    _ymin = INFINITY;
    _ymax = -INFINITY;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2& a = poly[i];
        const Vec2& b = poly[i == 0 ? n - 1 : i - 1];
        _xi.push_back(a.x);
        _yi.push_back(a.y);
        _xj.push_back(b.x);
        _yj.push_back(b.y);
        if (!std::isfinite(a.x) || !std::isfinite(a.y)) _unfiled = true;
        _ymin = std::min(_ymin, a.y);
        _ymax = std::max(_ymax, a.y);
    }
    if (_unfiled || n <= PLAIN_MOST) {
        _plain = true;
        return;
    }
    _oy = _ymin;
    _ny = std::clamp(static_cast<int>(2 * n), 1, 1024);
    _sy = scale_for(_ymin, _ymax, _ny);
    file_items(
        static_cast<std::size_t>(_ny),
        [&](auto&& put) {
            for (std::uint32_t k = 0; k < n; ++k)
                for (int r = row(std::min(_yi[k], _yj[k])), last = row(std::max(_yi[k], _yj[k])); r <= last; ++r)
                    put(k, static_cast<std::size_t>(r));
        },
        _start, _items);
}

} // namespace pelmio
