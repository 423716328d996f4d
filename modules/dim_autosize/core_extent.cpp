/*
 * Separates the dense middle of a set of boxes from those lying far away. core_extent merges the
 * usable boxes into runs on x and y independently, starts at the run by the median centre of each
 * axis and takes in neighbouring runs while the gaps stay small against the size reached. It
 * returns the union of the boxes inside the resulting rectangle, and that rectangle widened by the
 * last tolerance as a fence for touches.
 */
#include "modules/dim_autosize/core_extent.h"

#include <algorithm>
#include <cmath>

namespace pelmio::dim_autosize {
namespace {

struct Run {
    double lo = 0.0;
    double hi = 0.0;
};

/// The intervals [lo, hi] merged into runs: taken by their lower ends, an
/// interval starts a new run when it begins beyond every upper end before it.
/// Equal lower ends may come in any order: a run keeps only the largest upper end.
std::vector<Run> merge_runs(const std::vector<Box>& boxes, int axis) {
    // A box is min x, min y, max x, max y, so axis 0 reads entries 0 and 2 and axis 1 reads 1 and
    // 3.
    const auto lo = static_cast<std::size_t>(axis), hi = static_cast<std::size_t>(axis + 2);
    std::vector<std::pair<double, double>> spans(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) spans[i] = {boxes[i][lo], boxes[i][hi]};
    std::sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Run> runs;
    for (const auto& [a, b] : spans) {
        if (runs.empty() || a > runs.back().hi) runs.push_back({a, b});
        else runs.back().hi = std::max(runs.back().hi, b);
    }
    return runs;
}

/// The run holding `c`; between two runs the nearer one, the lower on a tie.
std::size_t run_of(const std::vector<Run>& runs, double c) {
    std::size_t best = 0;
    double best_d = INFINITY;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (c >= runs[i].lo && c <= runs[i].hi) return i;
        const double d = std::min(std::abs(c - runs[i].lo), std::abs(c - runs[i].hi));
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

double at_fraction(std::vector<double>& v, double f) {
    const auto k = static_cast<std::size_t>(std::floor(f * static_cast<double>(v.size() - 1)));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

// Indices into a run list, both ends included.
struct Span {
    std::size_t first = 0;
    std::size_t last = 0;
};

/// Widens the span over neighbouring runs whose gap is at most `tol`; true when it grew.
bool extend(Span& s, const std::vector<Run>& runs, double tol) {
    bool grew = false;
    while (s.first > 0 && runs[s.first].lo - runs[s.first - 1].hi <= tol) {
        --s.first;
        grew = true;
    }
    while (s.last + 1 < runs.size() && runs[s.last + 1].lo - runs[s.last].hi <= tol) {
        ++s.last;
        grew = true;
    }
    return grew;
}

} // namespace

std::optional<std::pair<Box, Box>> core_extent(const std::vector<Box>& input) {
    std::vector<Box> boxes;
    boxes.reserve(input.size());
    for (const Box& b : input) {
        // Besides being meaningless, a NaN would break the ordering that the sort in merge_runs
        // relies on.
        if (std::all_of(b.begin(), b.end(), [](double v) { return std::isfinite(v); }) && b[0] <= b[2] && b[1] <= b[3])
            boxes.push_back(b);
    }
    if (boxes.size() < CORE_MIN_N) return std::nullopt;

    std::vector<double> cx(boxes.size()), cy(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        cx[i] = (boxes[i][0] + boxes[i][2]) / 2.0;
        cy[i] = (boxes[i][1] + boxes[i][3]) / 2.0;
    }
    const double mx = at_fraction(cx, 0.5), my = at_fraction(cy, 0.5);
    const double qx1 = at_fraction(cx, 0.25), qx3 = at_fraction(cx, 0.75);
    const double qy1 = at_fraction(cy, 0.25), qy3 = at_fraction(cy, 0.75);
    const double spread = std::max(qx3 - qx1, qy3 - qy1);

    const std::vector<Run> rx = merge_runs(boxes, 0), ry = merge_runs(boxes, 1);
    Span sx{run_of(rx, mx), run_of(rx, mx)}, sy{run_of(ry, my), run_of(ry, my)};
    double tol = 0.0;
    for (;;) {
        const double width = rx[sx.last].hi - rx[sx.first].lo;
        const double height = ry[sy.last].hi - ry[sy.first].lo;
        // The tolerance grows with the body, so a gap refused in one pass may be bridged in the
        // next. The spread of the middle half of the centres keeps it from starting near zero when
        // the first runs are tiny. Each further pass has taken in at least one run, so the loop
        // ends.
        tol = CORE_GAP_K * std::max({width, height, spread});
        const bool gx = extend(sx, rx, tol);
        const bool gy = extend(sy, ry, tol);
        if (!gx && !gy) break;
    }

    const Box rect{rx[sx.first].lo, ry[sy.first].lo, rx[sx.last].hi, ry[sy.last].hi};
    std::optional<Box> body;
    for (const Box& b : boxes) {
        // The axes were merged separately, so a box within the x span can still lie outside the y
        // span.
        if (b[0] < rect[0] || b[1] < rect[1] || b[2] > rect[2] || b[3] > rect[3]) continue;
        if (!body) {
            body = b;
            continue;
        }
        (*body)[0] = std::min((*body)[0], b[0]);
        (*body)[1] = std::min((*body)[1], b[1]);
        (*body)[2] = std::max((*body)[2], b[2]);
        (*body)[3] = std::max((*body)[3], b[3]);
    }
    // Possible when the median runs of x and y come from different boxes and no box lies in both.
    if (!body) return std::nullopt;
    const Box fence{rect[0] - tol, rect[1] - tol, rect[2] + tol, rect[3] + tol};
    return std::pair{*body, fence};
}

// Boxes that only share an edge or a corner count as touching.
bool touches(const Box& box, const Box& fence) {
    return box[0] <= fence[2] && box[2] >= fence[0] && box[1] <= fence[3] && box[3] >= fence[1];
}

std::optional<double> box_diagonal(const std::optional<Box>& box) {
    if (!box) return std::nullopt;
    const double d = std::hypot((*box)[2] - (*box)[0], (*box)[3] - (*box)[1]);
    if (!std::isfinite(d) || d <= 0) return std::nullopt;
    return d;
}

} // namespace pelmio::dim_autosize
