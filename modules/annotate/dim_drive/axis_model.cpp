// The axis models of a drawing, its totals and absorbing bays, and the
// weighted solve that holds grid lines and wall centres.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>

#include "core/base/log.h"
#include "modules/annotate/dim_constraints/least_squares.h"
#include "modules/annotate/dim_drive/dim_drive.h"

namespace pelmio::dim_drive {

namespace {

/// One line as an axis candidate: its position across, its extent along and its length.
struct AxisItem {
    double pos = 0.0;
    double lo = 0.0;
    double hi = 0.0;
    double length = 0.0;
    // Comparing all four fields leaves only identical items tied, so the clusters and their sums
    // do not depend on the order of the input lines.
    bool operator<(const AxisItem& o) const {
        return std::tie(pos, lo, hi, length) < std::tie(o.pos, o.lo, o.hi, o.length);
    }
};

// Sorts the items in place and cuts them where two neighbours lie more than tol apart. The test is
// between neighbours, so a cluster can be wider than tol: with tol 10, positions 0, 8 and 16 make
// one axis. The axes come out in ascending order, which detect_wall_pairs needs. No items give an
// empty model.
AxisModel cluster_items(char axis, std::vector<AxisItem>& items, double tol) {
    AxisModel model;
    model.axis = axis;
    std::sort(items.begin(), items.end());
    std::size_t start = 0;
    // k runs one past the last item so that the final cluster is closed as well.
    for (std::size_t k = 1; k <= items.size(); ++k) {
        if (k < items.size() && items[k].pos - items[k - 1].pos <= tol) continue;
        double sum_pl = 0.0, sum_l = 0.0, sum_p = 0.0;
        double lo = items[start].lo, hi = items[start].hi;
        for (std::size_t m = start; m < k; ++m) {
            sum_pl += items[m].pos * items[m].length;
            sum_l += items[m].length;
            sum_p += items[m].pos;
            lo = std::min(lo, items[m].lo);
            hi = std::max(hi, items[m].hi);
        }
        // Long lines weigh more: position 0 with length 3000 and position 6 with length 1000 give
        // 1.5. The plain mean only serves when the lengths add up to zero.
        model.pos.push_back(sum_l > 0.0 ? sum_pl / sum_l : sum_p / static_cast<double>(k - start));
        model.lo.push_back(lo);
        model.hi.push_back(hi);
        start = k;
    }
    return model;
}

} // namespace

std::pair<AxisModel, AxisModel> build_axis_models(const std::vector<std::pair<dxf::Vec2, dxf::Vec2>>& lines,
                                                  double tol) {
    std::vector<AxisItem> xs, ys;
    xs.reserve(lines.size());
    ys.reserve(lines.size());
    for (const auto& [a, b] : lines) {
        // A NaN would make the sort undefined; a damaged line is skipped.
        if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) continue;
        const double dx = std::abs(b.x - a.x), dy = std::abs(b.y - a.y);
        // A line counts as upright when its ends differ by at most tol in x and by more than tol
        // in y, and the other way round for level lines. With tol 10, (100, 0) to (104, 3000)
        // becomes an x axis at 102 reaching from 0 to 3000. Slanted lines and very short ones fail
        // both tests and shape no axis.
        if (dx <= tol && dy > tol) xs.push_back({(a.x + b.x) / 2.0, std::min(a.y, b.y), std::max(a.y, b.y), dy});
        else if (dy <= tol && dx > tol) ys.push_back({(a.y + b.y) / 2.0, std::min(a.x, b.x), std::max(a.x, b.x), dx});
    }
    std::pair<AxisModel, AxisModel> out{cluster_items('x', xs, tol), cluster_items('y', ys, tol)};
    detect_wall_pairs(out.first);
    detect_wall_pairs(out.second);
    return out;
}

// Pairs axes greedily from the lowest position up, each axis in at most one pair and the lower
// face first. Positions must be ascending, or the break on a wide gap would skip nearer partners.
// Earlier results are cleared, so it can be run again on the same model.
void detect_wall_pairs(AxisModel& model) {
    model.pairs.clear();
    model.center_of.clear();
    const std::size_t n = model.pos.size();
    std::vector<bool> paired(n, false);
    for (std::size_t k = 0; k < n; ++k) {
        if (paired[k]) continue;
        for (std::size_t j = k + 1; j < n; ++j) {
            if (paired[j]) continue;
            const double gap = model.pos[j] - model.pos[k];
            if (gap > WALL_MAX_MM) break;
            if (gap < WALL_MIN_MM) continue;
            // The overlap is measured against the shorter of the two extents: 0 to 3000 and 2000
            // to 4000 share 1000 of 2000, a ratio of 0.5. Testing span first avoids a division by
            // zero.
            const double overlap = std::min(model.hi[k], model.hi[j]) - std::max(model.lo[k], model.lo[j]);
            const double span = std::min(model.hi[k] - model.lo[k], model.hi[j] - model.lo[j]);
            if (span <= 0.0 || overlap / span < WALL_OVERLAP_MIN) continue;
            model.center_of[k] = model.center_of[j] = model.pairs.size();
            model.pairs.emplace_back(k, j);
            paired[k] = paired[j] = true;
            break;
        }
    }
}

// Maps the index of each total to the indices of its bays, in order along the axis. A total is a
// constraint that at least two narrower ones on the same axis fill end to end, as 0–1 and 1–3 fill
// 0–3. The widths are unsigned differences, so every constraint must have i < j.
std::map<std::size_t, std::vector<std::size_t>> find_totals(const std::vector<DimCon>& constraints) {
    std::map<std::size_t, std::vector<std::size_t>> totals;
    std::vector<std::size_t> inside;
    for (std::size_t a = 0; a < constraints.size(); ++a) {
        const DimCon& total = constraints[a];
        inside.clear();
        for (std::size_t b = 0; b < constraints.size(); ++b) {
            const DimCon& part = constraints[b];
            // Asking for a strictly smaller width keeps a second copy of the total from passing as
            // its own bay.
            if (b != a && part.axis == total.axis && total.i <= part.i && part.j <= total.j &&
                part.j - part.i < total.j - total.i)
                inside.push_back(b);
        }
        if (inside.size() < 2) continue;
        // The stable sort leaves bays with the same start in constraint order, which settles which
        // of them the walk below takes.
        std::stable_sort(inside.begin(), inside.end(),
                         [&](std::size_t p, std::size_t q) { return constraints[p].i < constraints[q].i; });
        std::vector<std::size_t> chain;
        std::size_t at = total.i;
        for (std::size_t b : inside) {
            // Once a bay is taken, `at` has moved to its end, so copies of that bay are passed
            // over.
            if (constraints[b].i != at) continue;
            chain.push_back(b);
            at = constraints[b].j;
        }
        // Stopping short of the total's end means there is a gap, and such a constraint is no
        // total.
        if (at == total.j && chain.size() >= 2) totals.emplace(a, std::move(chain));
    }
    return totals;
}

// Returns a place within chain, not a constraint index. The first bay that has a common-area label
// between its two axes wins, judged only by the label's coordinate along the model's axis;
// otherwise the last bay is taken. An empty chain gives 0, so the caller must not index with it
// unchecked.
std::size_t pick_absorber(const std::vector<std::size_t>& chain, const std::vector<DimCon>& constraints,
                           const AxisModel& model, const std::vector<Label>& labels) {
    const auto common_area = [](const std::string& text) {
        return std::any_of(COMMON_AREA_VOCAB.begin(), COMMON_AREA_VOCAB.end(),
                           [&](std::string_view word) { return text.find(word) != std::string::npos; });
    };
    std::vector<double> marks;
    for (const Label& label : labels)
        if (common_area(label.text)) marks.push_back(model.axis == 'x' ? label.at.x : label.at.y);
    for (std::size_t place = 0; place < chain.size(); ++place) {
        const DimCon& bay = constraints[chain[place]];
        const double a = model.pos[bay.i], b = model.pos[bay.j];
        if (std::any_of(marks.begin(), marks.end(), [&](double m) { return a <= m && m <= b; })) return place;
    }
    return chain.empty() ? 0 : chain.size() - 1;
}

// The unknowns of the solve are shifts from the drawn positions, so a right-hand side of zero asks
// an axis to stay put. The solved positions and the residuals are returned, and each residual is
// also written into its constraint.
dim_constraints::SolvedAxes solve_field(const AxisModel& model, std::vector<DimCon>& constraints,
                                        std::optional<std::size_t> anchor) {
    dim_constraints::SolvedAxes out{model.pos, {}};
    const std::size_t n = model.pos.size();
    // With nothing to solve the axes are returned as drawn and the residual list stays empty.
    if (n == 0 || constraints.empty()) return out;
    const auto usable = [n](const DimCon& c) { return c.i < n && c.j < n && c.i != c.j; };
    // Only the axes a constraint reaches, directly or through its wall, can
    // move: every other axis has nothing but rows asking it to stay.
    std::vector<std::size_t> var_of(n, SIZE_MAX);
    // The 0 is only a mark; the real numbers are given out below. Marking both faces means a wall
    // is either wholly in the solve or wholly out of it, so testing one face later is enough.
    const auto reach = [&](std::size_t k) {
        var_of[k] = 0;
        if (const auto it = model.center_of.find(k); it != model.center_of.end()) {
            const auto [a, b] = model.pairs[it->second];
            var_of[a] = var_of[b] = 0;
        }
    };
    for (const DimCon& c : constraints)
        if (usable(c)) reach(c.i), reach(c.j);
    std::vector<std::size_t> axis_of;
    for (std::size_t k = 0; k < n; ++k)
        if (var_of[k] != SIZE_MAX) {
            var_of[k] = axis_of.size();
            axis_of.push_back(k);
        }
    std::vector<bool> in_pair(n, false);
    for (const auto& [a, b] : model.pairs) in_pair[a] = in_pair[b] = true;
    // A wall whose faces would come closer than the thinnest wall is held at
    // that thickness and the solve runs again: the change it cannot take goes
    // to the other walls or moves the wall, instead of being lost when the
    // wall is widened back after the solve (a 56 mm finish cannot take half
    // of an 85 mm change).
    std::vector<bool> floored(model.pairs.size(), false);
    // Each repeat is caused by at least one newly floored wall, and a floored wall stays so; one
    // round more than there are walls is therefore enough.
    for (std::size_t round = 0; round <= model.pairs.size(); ++round) {
        dim_constraints::LeastSquares ls(axis_of.size());
        for (const DimCon& c : constraints) {
            if (!usable(c)) continue;
            // The row asks for the missing length as a difference of shifts: axes drawn at 0 and
            // 2990 with a value of 3000 give 10. The lower bound keeps every weight positive.
            ls.add_row(var_of[c.j], 1.0, var_of[c.i], -1.0, c.value - (model.pos[c.j] - model.pos[c.i]),
                       std::max(c.weight, 1e-9));
        }
        for (std::size_t p = 0; p < model.pairs.size(); ++p) {
            const auto [a, b] = model.pairs[p];
            if (var_of[a] == SIZE_MAX) continue;
            // This row holds the wall's centre and the next its thickness, so faces shifting by −5
            // and +5 satisfy the first but not the second. The two W_FACE rows are the rows of
            // their own that the unknowns need.
            ls.add_row(var_of[a], 0.5, var_of[b], 0.5, 0.0, W_CENTER);
            if (floored[p]) {
                ls.add_row(var_of[b], 1.0, var_of[a], -1.0, THICKNESS_MIN_MM - (model.pos[b] - model.pos[a]), W_TYPED);
            } else {
                ls.add_row(var_of[b], 1.0, var_of[a], -1.0, 0.0, W_THICKNESS);
            }
            ls.add_row(var_of[a], 1.0, 0.0, W_FACE);
            ls.add_row(var_of[b], 1.0, 0.0, W_FACE);
        }
        for (std::size_t v = 0; v < axis_of.size(); ++v) {
            const std::size_t k = axis_of[v];
            if (in_pair[k]) continue;
            // Also the prior that gives an unpaired axis full rank. Axes up to and including the
            // anchor are held with W_CENTER and those beyond it with W_SINGLE; without an anchor
            // all get W_SINGLE.
            ls.add_row(v, 1.0, 0.0, anchor && k <= *anchor ? W_CENTER : W_SINGLE);
        }
        // Starting from the drawn positions each round keeps the shifts of an earlier round from
        // adding up.
        out.axes = model.pos;
        const auto shifts = ls.solve();
        if (!shifts) {
            log_line("dim_drive", "the axis solve found no unique answer; the axes stay where they are");
            break;
        }
        for (std::size_t v = 0; v < axis_of.size(); ++v) out.axes[axis_of[v]] += (*shifts)[v];
        bool thinner = false;
        for (std::size_t p = 0; p < model.pairs.size(); ++p) {
            const auto [a, b] = model.pairs[p];
            // a little below the floor is rounding; the widening below settles it
            if (!floored[p] && out.axes[b] - out.axes[a] < THICKNESS_MIN_MM - 0.01) floored[p] = thinner = true;
        }
        if (!thinner) break;
    }
    for (const auto& [a, b] : model.pairs) {
        if (out.axes[b] - out.axes[a] < THICKNESS_MIN_MM) {
            // Both faces give way equally, so the wall's centre stays where the solve put it.
            const double mid = (out.axes[a] + out.axes[b]) / 2.0;
            out.axes[a] = mid - THICKNESS_MIN_MM / 2.0;
            out.axes[b] = mid + THICKNESS_MIN_MM / 2.0;
        }
    }
    out.residuals.reserve(constraints.size());
    for (DimCon& c : constraints) {
        // The sign tells the direction: a solved span of 2990 against a value of 3000 leaves −10.
        // Unusable constraints get 0, so the list keeps the same indices as constraints.
        c.residual = usable(c) ? out.axes[c.j] - out.axes[c.i] - c.value : 0.0;
        out.residuals.push_back(c.residual);
    }
    return out;
}

} // namespace pelmio::dim_drive
