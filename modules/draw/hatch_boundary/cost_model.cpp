/*
 * Predicts two quantities that drive the noding time, without computing any intersection.
 * estimate_crossings spreads the segments' lengths over a square grid, split by direction class,
 * and sums the crossings expected in each touched cell. estimate_box_pairs queries a box tree with
 * a sample of the line strings and scales the hits up to all of them. The two are independent and
 * share no state; fewer than two inputs give 0 in both.
 */
#include "modules/draw/hatch_boundary/cost_model.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "dxf/math/angles.h"

namespace pelmio::hatch_boundary {

double estimate_crossings(const std::vector<Segment>& segments, int cells, std::size_t max_samples, int angle_bins) {
    if (segments.size() < 2 || cells < 1 || angle_bins < 1) return 0.0;
    double xmin = segments[0].a.x, ymin = segments[0].a.y, xmax = xmin, ymax = ymin;
    for (const auto& [a, b] : segments) {
        xmin = std::min({xmin, a.x, b.x});
        ymin = std::min({ymin, a.y, b.y});
        xmax = std::max({xmax, a.x, b.x});
        ymax = std::max({ymax, a.y, b.y});
    }
    const double size = std::max(xmax - xmin, ymax - ymin);
    // The cell size divides later on, so an extent of zero, infinity or NaN ends here.
    if (!(size > 0) || !std::isfinite(size)) return 0.0;

    const double width = dxf::PI / angle_bins;
    std::vector<int> cls(segments.size());
    std::vector<double> length(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto& [a, b] = segments[i];
        // The half-bin shift centres the classes on multiples of the width. With 64 bins (2.8125°
        // each) the directions -1°, 1° and 179° all land in class 0, so nearly parallel lines are
        // not split at the 0°/180° seam.
        double ang = std::fmod(std::atan2(b.y - a.y, b.x - a.x) + width / 2.0, dxf::PI);
        if (ang < 0) ang += dxf::PI;
        // Rounding can bring ang / width up to angle_bins itself; the remainder wraps that back to
        // class 0.
        int c = static_cast<int>(std::floor(ang / width)) % angle_bins;
        if (c < 0) c += angle_bins;
        cls[i] = c;
        length[i] = std::hypot(b.x - a.x, b.y - a.y);
    }

    // Samples per segment at the current grid: the grid coarsens until the
    // samples fit the allowance or it is 16 cells wide.
    const auto samples_of = [&](double len, double cell) {
        // About two samples per cell length: a segment three cells long gets 6 + 1 = 7, one of
        // zero length gets 1. Because cells is captured by reference, the cap follows the halving
        // below.
        const double k = std::ceil(2.0 * len / cell) + 1.0;
        return static_cast<std::size_t>(std::min(k, 4.0 * cells));
    };
    double cell = size / cells;
    for (;;) {
        cell = size / cells;
        std::size_t total = 0;
        for (const double len : length) total += samples_of(len, cell);
        // From 96 the grid goes to 48, 24 and at last 12; there it stops even if the samples still
        // exceed max_samples.
        if (total <= max_samples || cells <= 16) break;
        cells /= 2;
    }

    const std::size_t bins = static_cast<std::size_t>(angle_bins);
    const std::size_t ncell = static_cast<std::size_t>(cells) * static_cast<std::size_t>(cells);
    std::vector<double> L(ncell * bins, 0.0);
    std::vector<unsigned char> touched(ncell, 0);
    std::vector<std::size_t> touched_list;
    // Captures cells by value, so it has to be created after the loop above has settled the grid.
    const auto clamp_index = [cells](double v) {
        // Kept in floating point until clamped: a far coordinate never
        // reaches an integer conversion out of range.
        if (!(v >= 0.0)) return 0;
        // A sample on the right or top border computes index cells, one too many, and belongs to
        // the last cell.
        if (v >= cells - 1) return cells - 1;
        return static_cast<int>(v);
    };
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto& [a, b] = segments[i];
        const std::size_t k = samples_of(length[i], cell);
        // Splitting the length evenly over the samples keeps the sum over all cells equal to the
        // segment's length.
        const double carried = length[i] / static_cast<double>(k);
        for (std::size_t j = 0; j < k; ++j) {
            const double t = (static_cast<double>(j) + 0.5) / static_cast<double>(k);
            const double x = a.x + (b.x - a.x) * t, y = a.y + (b.y - a.y) * t;
            const int cx = clamp_index(std::floor((x - xmin) / cell));
            const int cy = clamp_index(std::floor((y - ymin) / cell));
            const std::size_t c = static_cast<std::size_t>(cy) * static_cast<std::size_t>(cells) + static_cast<std::size_t>(cx);
            if (!touched[c]) {
                touched[c] = 1;
                // Listing touched cells lets the final sum skip the empty rest of the grid.
                touched_list.push_back(c);
            }
            L[c * bins + static_cast<std::size_t>(cls[i])] += carried;
        }
    }

    std::vector<double> sin_of(bins);
    // Indexed by the difference of two classes, which stays below bins because present is in
    // ascending order.
    for (std::size_t d = 0; d < bins; ++d) sin_of[d] = std::abs(std::sin(static_cast<double>(d) * width));
    std::vector<std::size_t> present;
    double sum = 0.0;
    for (const std::size_t c : touched_list) {
        const double* row = &L[c * bins];
        present.clear();
        for (std::size_t a = 0; a < bins; ++a)
            if (row[a] != 0.0) present.push_back(a);
        // Ordered pairs counted once each way: the unordered sum twice over.
        for (std::size_t i = 0; i < present.size(); ++i)
            for (std::size_t j = i + 1; j < present.size(); ++j)
                sum += 2.0 * row[present[i]] * row[present[j]] * sin_of[present[j] - present[i]];
    }
    // Lengths p and q at angle θ in a cell of area A are expected to cross p · q · |sin θ| / A
    // times. Two perpendicular unit lengths in a unit cell give sum = 2, hence one crossing.
    return sum / 2.0 / (cell * cell);
}

double estimate_box_pairs(GeosContext& ctx, const std::vector<const GEOSGeometry*>& lines, double limit,
                          std::size_t sample, std::size_t chunk, const StrTree* tree) {
    const std::size_t n = lines.size();
    if (n < 2) return 0.0;
    // Declared outside the branch so that the tree outlives it; the pointer below is used until
    // the function returns.
    std::optional<StrTree> own_tree;
    if (!tree) {
        own_tree.emplace(ctx);
        for (std::size_t i = 0; i < n; ++i) own_tree->insert(lines[i], i);
        tree = &*own_tree;
    }
    const std::size_t m = std::min(sample, n);
    std::vector<std::size_t> picks;
    picks.reserve(m);
    for (std::size_t i = 0; i < m; ++i) {
        // Spreads the picks from the first line to the last: n = 10 and m = 4 give 0, 3, 6, 9. A
        // single pick is handled apart, as m - 1 would divide by zero.
        const std::size_t p = m == 1 ? 0 : static_cast<std::size_t>(std::floor(static_cast<double>(i) * static_cast<double>(n - 1) / static_cast<double>(m - 1)));
        if (picks.empty() || picks.back() != p) picks.push_back(p);
    }
    // A chunk of 0 means one pass over all picks; left at 0, the loop would not advance.
    if (chunk == 0) chunk = picks.size();
    double hits = 0.0, estimate = 0.0;
    std::size_t done = 0;
    for (std::size_t start = 0; start < picks.size(); start += chunk) {
        const std::size_t end = std::min(picks.size(), start + chunk);
        for (std::size_t i = start; i < end; ++i) {
            std::size_t found = 0;
            tree->query(lines[picks[i]], [&found](std::size_t) { ++found; });
            // The line's own box is among the hits, so one is taken off. A tree passed in must
            // therefore hold these same lines.
            hits += static_cast<double>(found) - 1.0;
        }
        done = end;
        // Scales the hits to all n lines and halves them, since a pair is seen from both of its
        // lines: 30 hits from 10 picks of 1000 lines give 1500 pairs.
        estimate = std::max(0.0, hits) * static_cast<double>(n) / static_cast<double>(done) / 2.0;
        if (estimate > limit && done >= chunk) break;
    }
    return estimate;
}

} // namespace pelmio::hatch_boundary
