// End-point snapping and collinear gap merging over hash grids.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

#include "modules/pdf_vectorizer/cell_table.h"
#include "modules/pdf_vectorizer/geometry.h"

namespace pelmio::pdf_vectorizer {

namespace {

// The grid coordinate of a value; false for one no grid cell can hold (not
// finite, or so far out that the cell number would not fit).
bool merge_grid_coord(double v, double side, std::int64_t& out) {
    // Floor, not truncation, keeps the cells equally wide across zero: −0.5 with side 2 falls in
    // cell −1, not 0.
    const double f = std::floor(v / side);
    // Written as a negation so that NaN fails too. The bound lies well inside the 64-bit range,
    // which leaves room for the callers' steps to neighbouring cells.
    if (!(std::abs(f) < 4e18)) return false;
    out = static_cast<std::int64_t>(f);
    return true;
}

// Items bucketed by cell: the members of cell c are order[start[c] .. start[c + 1]),
// in the order they were added.
struct CellBuckets {
    std::vector<int> start;
    std::vector<int> order;

    // A counting sort. Each cell's count is stored one place up, so the running sum turns counts
    // into starts: items in cells 1, 0, 1 give starts 0, 1, 3 and order 1, 0, 2. Items with a
    // negative cell are left out.
    CellBuckets(const std::vector<int>& cell_of_item, std::size_t cell_count) : start(cell_count + 1, 0) {
        for (const int c : cell_of_item) {
            if (c >= 0) ++start[static_cast<std::size_t>(c) + 1];
        }
        std::partial_sum(start.begin(), start.end(), start.begin());
        order.resize(static_cast<std::size_t>(start.back()));
        // A moving copy of the starts, since the starts themselves must stay intact for the
        // lookups.
        std::vector<int> fill(start.begin(), start.end() - 1);
        for (std::size_t i = 0; i < cell_of_item.size(); ++i) {
            const int c = cell_of_item[i];
            if (c >= 0) order[static_cast<std::size_t>(fill[static_cast<std::size_t>(c)]++)] = static_cast<int>(i);
        }
    }
    std::span<const int> members(int c) const {
        return {order.data() + start[static_cast<std::size_t>(c)],
                static_cast<std::size_t>(start[static_cast<std::size_t>(c) + 1] - start[static_cast<std::size_t>(c)])};
    }
};

// Moves every point to the centroid of its cluster; returns the clusters of more than one point.
int snap_points(std::vector<Point>& pts, double tol) {
    // Closeness chains: with tolerance 1, points at x = 0, 0.9 and 1.8 form one cluster and all
    // move to 0.9, though the outer two lie 1.8 apart. Points are compared at their original
    // places, and the moved ones are not clustered again.
    const std::size_t n = pts.size();
    if (n == 0 || !(tol > 0) || !std::isfinite(tol)) return 0;
    CellTable table(n / 2 + 1);
    std::vector<int> cell_of(n, CellTable::NONE);
    std::vector<std::int64_t> cell_x, cell_y;
    for (std::size_t i = 0; i < n; ++i) {
        std::int64_t cx = 0, cy = 0;
        if (!merge_grid_coord(pts[i].x, tol, cx) || !merge_grid_coord(pts[i].y, tol, cy)) continue;
        const int id = table.insert(cx, cy);
        // This relies on the table numbering new cells 0, 1, 2 and so on: an id equal to the
        // number of stored cells is a new one, and its coordinates land at that index.
        if (static_cast<std::size_t>(id) == cell_x.size()) {
            cell_x.push_back(cx);
            cell_y.push_back(cy);
        }
        cell_of[i] = id;
    }
    const CellBuckets buckets(cell_of, table.size());

    std::vector<int> parent(n);
    std::iota(parent.begin(), parent.end(), 0);
    // Follows parents up to the root and points each visited item at its grandparent on the way,
    // which keeps later walks short.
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
        // Cells are as wide as the tolerance, so two points within it lie at most one cell apart
        // on each axis, and nine cells are enough.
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
                        // The lower index becomes the root, so a cluster's root is its lowest
                        // member whatever order the pairs come in.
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
        // Overwriting the parents during this loop is harmless: each entry is replaced by its own
        // root, so later lookups still end at the same place.
        root[i] = find(static_cast<int>(i));
        Sum& s = sums[static_cast<std::size_t>(root[i])];
        s.x += pts[i].x;
        s.y += pts[i].y;
        ++s.count;
    }
    int clusters = 0;
    // Sums sit at the root's index; the slots of other members keep count 0 and are not taken for
    // clusters.
    for (const Sum& s : sums) clusters += s.count > 1 ? 1 : 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Sum& s = sums[static_cast<std::size_t>(root[i])];
        if (s.count > 1) pts[i] = {s.x / s.count, s.y / s.count};
    }
    return clusters;
}

double segment_length(const Segment& s) { return std::hypot(s.end.x - s.start.x, s.end.y - s.start.y); }

} // namespace

// The ends are laid out in pairs, line i at 2i and 2i + 1, and read back the same way. A line
// whose two ends fall in one cluster comes back with zero length and is not removed here.
SnapResult snap_endpoints_globally(std::vector<Segment> lines, double tol) {
    std::vector<Point> pts;
    pts.reserve(lines.size() * 2);
    for (const Segment& s : lines) {
        pts.push_back(s.start);
        pts.push_back(s.end);
    }
    SnapResult result;
    result.clusters = snap_points(pts, tol);
    for (std::size_t i = 0; i < lines.size(); ++i) lines[i] = {pts[2 * i], pts[2 * i + 1]};
    result.lines = std::move(lines);
    return result;
}

// Works in place: only the line of each record changes, and its other fields and the record order
// stay.
int snap_endpoints_globally(std::vector<LineRecord>& records, double tol) {
    std::vector<Point> pts;
    pts.reserve(records.size() * 2);
    for (const LineRecord& r : records) {
        pts.push_back(r.line.start);
        pts.push_back(r.line.end);
    }
    const int clusters = snap_points(pts, tol);
    for (std::size_t i = 0; i < records.size(); ++i) records[i].line = {pts[2 * i], pts[2 * i + 1]};
    return clusters;
}

// Each free end in turn looks for one acceptable end of another record. The searching record then
// grows to the far end of the one it found, which is marked dead and left out at the close.
// Choices are greedy, so the order in which ends and candidates are visited is part of the result.
GapMergeResult merge_gap_collinear(std::vector<LineRecord> records, double max_gap, double angle_tol_deg,
                                   double small_gap, const GapMergeKey& key) {
    GapMergeResult result;
    const std::size_t n = records.size();
    // With nothing to merge or an unusable gap limit, the records go back unchanged.
    if (n == 0 || !(max_gap > 0) || !std::isfinite(max_gap)) {
        result.records = std::move(records);
        return result;
    }

    // An end is free when no other end point shares its 0.01 key: a corner or
    // a T already joined is never bridged again.
    std::vector<int> end_key(2 * n, CellTable::NONE);
    CellTable keys(n);
    std::vector<int> key_count;
    for (std::size_t i = 0; i < 2 * n; ++i) {
        const Point& p = i % 2 == 0 ? records[i / 2].line.start : records[i / 2].line.end;
        // Half-way values go to the even hundredth.
        const double fx = std::nearbyint(p.x * 100.0), fy = std::nearbyint(p.y * 100.0);
        // An end that fits no key keeps NONE and takes no part in the bridging.
        if (!(std::abs(fx) < 4e18 && std::abs(fy) < 4e18)) continue;
        const int id = keys.insert(static_cast<std::int64_t>(fx), static_cast<std::int64_t>(fy));
        if (static_cast<std::size_t>(id) == key_count.size()) key_count.push_back(0);
        // Ends at x = 10.001 and 10.004 with equal y both get key 1000 and count 2, so neither is
        // free. The same holds for the two ends of a zero-length record.
        ++key_count[static_cast<std::size_t>(id)];
        end_key[i] = id;
    }

    struct Entry {
        int record;
        int which;  // 0 start, 1 end
        Point p;
        std::int64_t cx, cy;  // coarse cell
    };
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < 2 * n; ++i) {
        if (end_key[i] == CellTable::NONE || key_count[static_cast<std::size_t>(end_key[i])] != 1) continue;
        const Point& p = i % 2 == 0 ? records[i / 2].line.start : records[i / 2].line.end;
        std::int64_t cx = 0, cy = 0;
        if (!merge_grid_coord(p.x, max_gap, cx) || !merge_grid_coord(p.y, max_gap, cy)) continue;
        entries.push_back({static_cast<int>(i / 2), static_cast<int>(i % 2), p, cx, cy});
    }
    const std::size_t m = entries.size();

    // The coarse grid of cell side max_gap fixes which candidate wins: the
    // neighbouring cells column by column, each cell's entries in order.
    CellTable coarse(m / 4 + 1);
    std::vector<int> coarse_of(m);
    for (std::size_t e = 0; e < m; ++e) coarse_of[e] = coarse.insert(entries[e].cx, entries[e].cy);
    const CellBuckets coarse_buckets(coarse_of, coarse.size());

    // A finer grid finds the candidates of a short line without reading every
    // end in nine cells of the largest gap; the winner is the same.
    const double fine_side = std::min(max_gap, std::max(small_gap > 0 ? small_gap : 0.0, max_gap / 16.0));
    CellTable fine(m / 2 + 1);
    std::vector<int> fine_of(m, CellTable::NONE);
    for (std::size_t e = 0; e < m; ++e) {
        std::int64_t fx = 0, fy = 0;
        // An end that fits a coarse cell can still overflow a finer one; it then stays out of this
        // grid.
        if (merge_grid_coord(entries[e].p.x, fine_side, fx) && merge_grid_coord(entries[e].p.y, fine_side, fy)) {
            fine_of[e] = fine.insert(fx, fy);
        }
    }
    const CellBuckets fine_buckets(fine_of, fine.size());

    std::vector<char> dead(n, 0);
    // Empty when no key function is given, so it may be read only after that check. It is never
    // resized, so two references returned for one comparison both stay valid.
    std::vector<std::optional<std::string>> key_cache(key ? n : 0);
    const auto key_of = [&](int r) -> const std::string& {
        auto& k = key_cache[static_cast<std::size_t>(r)];
        if (!k) k = key(records[static_cast<std::size_t>(r)]);
        return *k;
    };
    const double max_gap2 = max_gap * max_gap;

    // Tells whether end a may be bridged to end b. The caller's key function comes last, so it
    // runs only for pairs that pass everything else.
    const auto acceptable = [&](const Entry& a, const Entry& b) {
        if (b.record == a.record || dead[static_cast<std::size_t>(b.record)]) return false;
        const double dx = a.p.x - b.p.x, dy = a.p.y - b.p.y;
        const double d2 = dx * dx + dy * dy;
        // Nearly coincident ends give no dependable gap direction. They can reach this point with
        // different keys: x = 0.004999 rounds to key 0 and 0.005001 to key 1.
        if (!(d2 <= max_gap2) || d2 < 1e-9) return false;
        const double d = std::sqrt(d2);
        const LineRecord& ra = records[static_cast<std::size_t>(a.record)];
        const LineRecord& rb = records[static_cast<std::size_t>(b.record)];
        // Lengths are read from the records as they stand now, so a line that has already grown
        // counts with its new length.
        if (d > small_gap && d > GAP_MERGE_MAX_DASH_RATIO * std::min(segment_length(ra.line), segment_length(rb.line))) {
            return false;
        }
        const double angle_a = line_angle(ra);
        if (!angles_collinear(angle_a, line_angle(rb), angle_tol_deg)) return false;
        // The gap itself must follow the line too. Parallel lines ending at (10, 0) and starting
        // at (11, 1) pass the first angle test, but their gap runs at 45 degrees, which a small
        // tolerance refuses.
        if (!angles_collinear(angle_a, line_angle(Segment{b.p, a.p}), angle_tol_deg)) return false;
        if (ra.layer != rb.layer) return false;
        if (key && key_of(a.record) != key_of(b.record)) return false;
        return true;
    };

    // Ends are served cell by cell in the coarse grid, not record by record; another order could
    // pair them differently.
    for (const int e : coarse_buckets.order) {
        const Entry& a = entries[static_cast<std::size_t>(e)];
        if (dead[static_cast<std::size_t>(a.record)]) continue;
        const LineRecord& ra = records[static_cast<std::size_t>(a.record)];
        // No candidate lies farther than this: beyond the small gap only half the shorter line is bridged.
        double reach = std::min(max_gap, std::max(small_gap, GAP_MERGE_MAX_DASH_RATIO * segment_length(ra.line)));
        // The slack keeps rounding at the window's edge from hiding a candidate exactly at the
        // limit; the exact distance test still decides.
        reach = reach * (1 + 1e-9) + 1e-9;
        std::int64_t fx0 = 0, fy0 = 0, fx1 = 0, fy1 = 0;
        const bool fine_ok = merge_grid_coord(a.p.x - reach, fine_side, fx0) && merge_grid_coord(a.p.y - reach, fine_side, fy0) &&
                             merge_grid_coord(a.p.x + reach, fine_side, fx1) && merge_grid_coord(a.p.y + reach, fine_side, fy1);
        int winner = -1;
        // The fine grid is used only while the window is small. With side 1 and an end at (0.5,
        // 0.5), a reach of 1.4 covers 3 × 3 cells, but a reach of 3 covers 7 × 7 and goes to the
        // coarse grid.
        if (fine_ok && (fx1 - fx0 + 1) * (fy1 - fy0 + 1) <= 25) {
            std::int64_t best = std::numeric_limits<std::int64_t>::max();
            for (std::int64_t fx = fx0; fx <= fx1; ++fx) {
                for (std::int64_t fy = fy0; fy <= fy1; ++fy) {
                    const int cell = fine.find(fx, fy);
                    if (cell == CellTable::NONE) continue;
                    for (const int c : fine_buckets.members(cell)) {
                        const Entry& b = entries[static_cast<std::size_t>(c)];
                        const std::int64_t sx = b.cx - a.cx, sy = b.cy - a.cy;
                        // Keeps this search to the same nine coarse cells that the other branch
                        // reads.
                        if (sx < -1 || sx > 1 || sy < -1 || sy > 1) continue;
                        // The rank rebuilds the coarse visiting order: column offset, then row
                        // offset, then entry index. With m = 100, entry 90 at offset (−1, 1) ranks
                        // 290 and beats entry 7 at (0, −1) with 307.
                        const std::int64_t rank = ((sx + 1) * 3 + (sy + 1)) * static_cast<std::int64_t>(m) + c;
                        // Fine cells are not visited in rank order, so the scan cannot stop at the
                        // first hit. Comparing ranks first spares the full test for candidates
                        // that could not win.
                        if (rank < best && acceptable(a, b)) {
                            best = rank;
                            winner = c;
                        }
                    }
                }
            }
        } else {
            // Here the cells and their members come in rank order already, so the first acceptable
            // end is the winner.
            for (int sx = -1; sx <= 1 && winner < 0; ++sx) {
                for (int sy = -1; sy <= 1 && winner < 0; ++sy) {
                    const int cell = coarse.find(a.cx + sx, a.cy + sy);
                    if (cell == CellTable::NONE) continue;
                    for (const int c : coarse_buckets.members(cell)) {
                        if (acceptable(a, entries[static_cast<std::size_t>(c)])) {
                            winner = c;
                            break;
                        }
                    }
                }
            }
        }
        if (winner < 0) continue;
        const Entry& b = entries[static_cast<std::size_t>(winner)];
        LineRecord& grow = records[static_cast<std::size_t>(a.record)];
        const LineRecord& gone = records[static_cast<std::size_t>(b.record)];
        // The end opposite the matched one becomes the new end: (0, 0)–(10, 0) meeting the start
        // of (11, 0)–(20, 0) grows to (0, 0)–(20, 0).
        const Point far = b.which == 0 ? gone.line.end : gone.line.start;
        (a.which == 0 ? grow.line.start : grow.line.end) = far;
        // Marked rather than erased, because the entries and the key cache refer to records by
        // index.
        dead[static_cast<std::size_t>(b.record)] = 1;
        ++result.bridged;
    }

    // Each bridge kills exactly one living record, as dead ones are refused, so this is the exact
    // number left. Survivors keep their input order.
    result.records.reserve(n - static_cast<std::size_t>(result.bridged));
    for (std::size_t i = 0; i < n; ++i) {
        if (!dead[i]) result.records.push_back(std::move(records[i]));
    }
    return result;
}

} // namespace pelmio::pdf_vectorizer
