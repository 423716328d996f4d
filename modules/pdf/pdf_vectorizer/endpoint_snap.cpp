// End-point snapping over a grid of cells sorted by their position.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

#include "dxf/io/buffers.h"
#include "modules/pdf/pdf_backend/budgets.h"
#include "modules/pdf/pdf_vectorizer/cell_table.h"
#include "modules/pdf/pdf_vectorizer/grid_sort.h"
#include "modules/pdf/pdf_vectorizer/geometry.h"

namespace pelmio::pdf_vectorizer {

namespace {

// snap_points for points so far apart that their cells cannot be numbered in
// 64 bits: the cells are found through a hash instead.
int snap_points_far_apart(std::vector<Point>& pts, double tol) {
    const std::size_t n = pts.size();
    if (n == 0 || !(tol > 0) || !std::isfinite(tol)) return 0;
    CellTable table(n / 2 + 1);
    std::vector<int> cell_of(n, CellTable::NONE);
    std::vector<std::int64_t> cell_x, cell_y;
    for (std::size_t i = 0; i < n; ++i) {
        std::int64_t cx = 0, cy = 0;
        if (!grid::cell_coord(pts[i].x, tol, cx) || !grid::cell_coord(pts[i].y, tol, cy)) continue;
        const int id = table.insert(cx, cy);
        if (static_cast<std::size_t>(id) == cell_x.size()) {
            cell_x.push_back(cx);
            cell_y.push_back(cy);
        }
        cell_of[i] = id;
    }
    const grid::CellBuckets buckets(cell_of, table.size());

    std::vector<int> parent(n);
    std::iota(parent.begin(), parent.end(), 0);
    const auto find = [&](int i) {
        while (parent[static_cast<std::size_t>(i)] != i) {
            auto& p = parent[static_cast<std::size_t>(i)];
            p = parent[static_cast<std::size_t>(p)];
            i = p;
        }
        return i;
    };
    const double tol2 = tol * tol;
    for (std::size_t c = 0; c < table.size(); ++c) {
        const auto own = buckets.members(static_cast<int>(c));
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                const int other = table.find(cell_x[c] + dx, cell_y[c] + dy);
                if (other == CellTable::NONE) continue;
                const auto near = buckets.members(other);
                for (const int i : own) {
                    const Point& p = pts[static_cast<std::size_t>(i)];
                    // Members are ascending, so only the tail past i holds the j > i.
                    for (auto it = std::upper_bound(near.begin(), near.end(), i); it != near.end(); ++it) {
                        const Point& q = pts[static_cast<std::size_t>(*it)];
                        const double ddx = p.x - q.x, ddy = p.y - q.y;
                        if (ddx * ddx + ddy * ddy > tol2) continue;
                        const int ri = find(i), rj = find(*it);
                        if (ri == rj) continue;
                        if (ri < rj) {
                            parent[static_cast<std::size_t>(rj)] = ri;
                        } else {
                            parent[static_cast<std::size_t>(ri)] = rj;
                        }
                    }
                }
            }
        }
    }

    struct Sum {
        double x = 0, y = 0;
        int count = 0;
    };
    std::vector<Sum> sums(n);
    std::vector<int>& root = parent;  // each point's root from here on
    for (std::size_t i = 0; i < n; ++i) {
        root[i] = find(static_cast<int>(i));
        Sum& s = sums[static_cast<std::size_t>(root[i])];
        s.x += pts[i].x;
        s.y += pts[i].y;
        ++s.count;
    }
    int clusters = 0;
    for (const Sum& s : sums) clusters += s.count > 1 ? 1 : 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Sum& s = sums[static_cast<std::size_t>(root[i])];
        if (s.count > 1) pts[i] = {s.x / s.count, s.y / s.count};
    }
    return clusters;
}

// The end points of a list of lines, read and moved in place: point 2i is line i's start, 2i + 1 its end.
template <typename Line, typename LineOf>
struct EndPoints {
    std::vector<Line>& lines;
    LineOf line_of;
    std::size_t size() const { return lines.size() * 2; }
    Point get(std::size_t i) const {
        const Segment& s = line_of(lines[i / 2]);
        return i % 2 == 0 ? s.a : s.b;
    }
    void set(std::size_t i, const Point& p) {
        Segment& s = line_of(lines[i / 2]);
        (i % 2 == 0 ? s.a : s.b) = p;
    }
};

// Above this many ends a cell, copies of one point are told apart first.
constexpr std::size_t CROWDED_CELL = 32;

// The grid of one snap: cell numbers packed into one key, the column above the row.
struct SnapGrid {
    std::int64_t origin_x = 0, origin_y = 0;
    int bits_x = 0, bits_y = 0;
    std::size_t placed = 0;
};

// Moves every point to the centroid of its cluster; returns the clusters of
// more than one point. The points are sorted by grid cell (column, then row),
// so each cell's neighbours are the next cell of its column and three cells
// of the next column, found by one pointer that only moves forward: no hash
// lookups, and the pairs are compared in memory order.
template <typename Key, typename Points>
int snap_sorted(Points& pts, double tol, const SnapGrid& grid) {
    const std::size_t n = pts.size();
    std::vector<Key> keys, keys_scratch;
    std::vector<std::uint32_t> items, items_scratch;
    grid::fresh_buffer(keys, grid.placed);
    grid::fresh_buffer(items, grid.placed);
    std::size_t m = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Point p = pts.get(i);
        std::int64_t cx = 0, cy = 0;
        if (!grid::cell_coord(p.x, tol, cx) || !grid::cell_coord(p.y, tol, cy)) continue;
        keys[m] = static_cast<Key>(static_cast<Key>(cx - grid.origin_x) << grid.bits_y |
                                   static_cast<Key>(cy - grid.origin_y));
        items[m++] = static_cast<std::uint32_t>(i);
    }
    grid::radix_sort(keys, items, keys_scratch, items_scratch, grid.bits_x + grid.bits_y);
    std::vector<Point> sorted;
    grid::fresh_buffer(sorted, m);
    for (std::size_t k = 0; k < m; ++k) sorted[k] = pts.get(items[k]);

    // Union-find over sorted positions, the smaller position leading; which
    // member leads does not change the cluster.
    std::vector<std::uint32_t> parent;
    grid::fresh_buffer(parent, m);
    std::iota(parent.begin(), parent.end(), 0u);
    const auto find = [&](std::uint32_t i) {
        while (parent[i] != i) {
            parent[i] = parent[parent[i]];
            i = parent[i];
        }
        return i;
    };
    const double tol2 = tol * tol;
    const auto join_close = [&](std::size_t a, std::size_t b) {
        const double dx = sorted[a].x - sorted[b].x, dy = sorted[a].y - sorted[b].y;
        if (dx * dx + dy * dy > tol2) return;
        const std::uint32_t ra = find(static_cast<std::uint32_t>(a)), rb = find(static_cast<std::uint32_t>(b));
        if (ra != rb) parent[std::max(ra, rb)] = std::min(ra, rb);
    };
    // A page drawn over itself many times puts hundreds of copies of each
    // end into one cell, and comparing them all with all is quadratic. In a
    // crowded cell the copies of one point join their first copy at once
    // (they lie 0 apart) and only that first copy is compared further: the
    // clusters, their leaders and so their centroids stay what they were.
    std::vector<char> copy(m, 0);
    {
        std::vector<std::uint32_t> order;
        for (std::size_t s = 0, e = 0; s < m; s = e) {
            for (e = s + 1; e < m && keys[e] == keys[s];) ++e;
            if (e - s <= CROWDED_CELL) continue;
            order.resize(e - s);
            std::iota(order.begin(), order.end(), static_cast<std::uint32_t>(s));
            std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
                if (sorted[x].x != sorted[y].x) return sorted[x].x < sorted[y].x;
                if (sorted[x].y != sorted[y].y) return sorted[x].y < sorted[y].y;
                return x < y;
            });
            for (std::size_t i = 1; i < order.size(); ++i) {
                const std::uint32_t first = order[i - 1], here = order[i];
                if (sorted[first].x != sorted[here].x || sorted[first].y != sorted[here].y) continue;
                copy[here] = 1;
                order[i] = first;  // the run's first copy stays its leader
                join_close(first, here);
            }
        }
    }
    const pdf_backend::PageJob* job = pdf_backend::PageJob::current();
    const Key row_mask = static_cast<Key>((Key{1} << grid.bits_y) - 1);
    std::size_t next_column = 0;
    std::size_t cells = 0;
    for (std::size_t s = 0; s < m;) {
        std::size_t e = s + 1;
        while (e < m && keys[e] == keys[s]) ++e;
        if (job && ((++cells & 4095u) == 0 || e - s > CROWDED_CELL)) job->checkpoint();
        for (std::size_t a = s; a < e; ++a) {
            if (copy[a]) continue;
            for (std::size_t b = a + 1; b < e; ++b)
                if (!copy[b]) join_close(a, b);
        }
        // The cell above in the same column.
        for (std::size_t b = e; b < m && keys[b] == keys[s] + 1; ++b) {
            if (copy[b]) continue;
            for (std::size_t a = s; a < e; ++a)
                if (!copy[a]) join_close(a, b);
        }
        // The three cells of the next column beside it.
        const Key column = keys[s] >> grid.bits_y, row = keys[s] & row_mask;
        const Key lo = static_cast<Key>((column + 1) << grid.bits_y | (row - 1));
        const Key hi = static_cast<Key>((column + 1) << grid.bits_y | (row + 1));
        while (next_column < m && keys[next_column] < lo) ++next_column;
        for (std::size_t b = next_column; b < m && keys[b] <= hi; ++b) {
            if (copy[b]) continue;
            for (std::size_t a = s; a < e; ++a)
                if (!copy[a]) join_close(a, b);
        }
        s = e;
    }

    // Centroids. A leader comes before its members, so its own slot of
    // `sorted` can gather the cluster's sum as the members are passed.
    std::vector<std::uint32_t>& members = items_scratch;
    std::fill(members.begin(), members.end(), 0u);
    for (std::size_t k = 0; k < m; ++k) {
        const std::uint32_t r = find(static_cast<std::uint32_t>(k));
        parent[k] = r;
        ++members[r];
        if (r != k) sorted[r] = {sorted[r].x + sorted[k].x, sorted[r].y + sorted[k].y};
    }
    int clusters = 0;
    for (std::size_t k = 0; k < m; ++k) {
        const std::uint32_t r = parent[k];
        if (members[r] < 2) continue;
        if (r == k) ++clusters;
        pts.set(items[k], {sorted[r].x / members[r], sorted[r].y / members[r]});
    }
    return clusters;
}

template <typename Points>
int snap_points(Points& pts, double tol) {
    const std::size_t n = pts.size();
    if (n == 0 || !(tol > 0) || !std::isfinite(tol) || n >= (std::size_t{1} << 32)) return 0;
    std::int64_t min_x = std::numeric_limits<std::int64_t>::max(), min_y = min_x;
    std::int64_t max_x = std::numeric_limits<std::int64_t>::min(), max_y = max_x;
    SnapGrid grid;
    for (std::size_t i = 0; i < n; ++i) {
        const Point p = pts.get(i);
        std::int64_t cx = 0, cy = 0;
        if (!grid::cell_coord(p.x, tol, cx) || !grid::cell_coord(p.y, tol, cy)) continue;
        min_x = std::min(min_x, cx);
        max_x = std::max(max_x, cx);
        min_y = std::min(min_y, cy);
        max_y = std::max(max_y, cy);
        ++grid.placed;
    }
    if (grid.placed < 2) return 0;
    // A margin of one cell on every side keeps the neighbours' keys from wrapping.
    const auto bits_for = [](std::int64_t range) {
        return static_cast<int>(std::bit_width(static_cast<std::uint64_t>(range)));
    };
    grid.bits_x = bits_for(max_x - min_x + 2);
    grid.bits_y = bits_for(max_y - min_y + 2);
    grid.origin_x = min_x - 1;
    grid.origin_y = min_y - 1;
    const int bits = grid.bits_x + grid.bits_y;
    if (bits <= 32) return snap_sorted<std::uint32_t>(pts, tol, grid);
    if (bits <= 64) return snap_sorted<std::uint64_t>(pts, tol, grid);
    std::vector<Point> gathered(n);
    for (std::size_t i = 0; i < n; ++i) gathered[i] = pts.get(i);
    const int clusters = snap_points_far_apart(gathered, tol);
    for (std::size_t i = 0; i < n; ++i) pts.set(i, gathered[i]);
    return clusters;
}


} // namespace

SnapResult snap_endpoints_globally(std::vector<Segment> lines, double tol) {
    EndPoints pts{lines, [](Segment& s) -> Segment& { return s; }};
    SnapResult result;
    result.clusters = snap_points(pts, tol);
    result.lines = std::move(lines);
    return result;
}

int snap_endpoints_globally(std::vector<LineRecord>& records, double tol) {
    EndPoints pts{records, [](LineRecord& r) -> Segment& { return r.line; }};
    return snap_points(pts, tol);
}

} // namespace pelmio::pdf_vectorizer
