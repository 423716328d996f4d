/*
 * Moves geometry by solving for a small set of axis positions and interpolating everything else
 * between them. `snap_to_dimensions` drives it: `build_axes` finds the axes,
 * `constraints_from_dims` ties pairs of them to written values, and `solve_axes` runs once per
 * direction and writes residuals back into the constraints. The shifts between old and new axes
 * then become two `DisplacementField` objects, one for x and one for y, through which points are
 * passed. The axis lists must stay ascending up to the solve, because constraints refer to axes by
 * index and `nearest_axis` searches by bisection.
 */
#include "modules/annotate/dim_constraints/dim_constraints.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/base/log.h"
#include "modules/annotate/dim_constraints/least_squares.h"

namespace pelmio::dim_constraints {

namespace {

/// The residual in millimetres with its sign and no decimals: "+3", "-12".
std::string signed_whole(double value) {
    char buf[48];
    // Rounds to the nearest whole number, so 2.6 gives "+3"; a text longer than the buffer is cut,
    // not overrun.
    std::snprintf(buf, sizeof buf, "%+.0f", value);
    return buf;
}

bool finite(double v) { return std::isfinite(v); }

} // namespace

// A line shorter than the limit in both directions passes this test and `is_v` alike, and so adds
// an item of almost no weight to both axis lists.
bool is_h(const LinePrim& line) { return std::abs(line.p0.y - line.p1.y) < 1e-6; }

bool is_v(const LinePrim& line) { return std::abs(line.p0.x - line.p1.x) < 1e-6; }

std::vector<double> cluster_positions(std::vector<std::pair<double, double>> items, double tol) {
    // Sorting a NaN is undefined, and one would poison its cluster's mean.
    std::erase_if(items, [](const auto& item) { return !finite(item.first) || !finite(item.second); });
    std::sort(items.begin(), items.end());
    std::vector<double> out;
    std::size_t start = 0;
    // Runs one step past the last item so that the final cluster is closed as well. With tol 2.5,
    // positions 0, 2, 4, 10 close {0, 2, 4} at k = 3 and {10} at k = 4.
    for (std::size_t k = 0; k <= items.size(); ++k) {
        if (k < items.size() && (k == start || items[k].first - items[k - 1].first <= tol)) continue;
        // Reached only for an empty list, where there is no cluster to close.
        if (k == start) break;
        double sum_pw = 0.0, sum_w = 0.0, sum_p = 0.0;
        for (std::size_t m = start; m < k; ++m) {
            // Longer lines pull harder: position 10 with weight 90 and 12 with weight 10 give 1020
            // / 100 = 10.2.
            sum_pw += items[m].first * items[m].second;
            sum_w += items[m].second;
            sum_p += items[m].first;
        }
        // Only zero-length lines: no weighted mean, so the plain one.
        out.push_back(sum_w > 0.0 ? sum_pw / sum_w : sum_p / static_cast<double>(k - start));
        start = k;
    }
    return out;
}

std::pair<std::vector<double>, std::vector<double>> build_axes(const std::vector<LinePrim>& lines, double tol) {
    std::vector<std::pair<double, double>> xs, ys;
    for (const LinePrim& l : lines) {
        // A vertical line marks an x position and is weighted by its extent in y; horizontal lines
        // do the reverse.
        if (is_v(l)) xs.emplace_back(l.p0.x, std::abs(l.p1.y - l.p0.y));
        if (is_h(l)) ys.emplace_back(l.p0.y, std::abs(l.p1.x - l.p0.x));
    }
    return {cluster_positions(std::move(xs), tol), cluster_positions(std::move(ys), tol)};
}

std::optional<std::size_t> nearest_axis(const std::vector<double>& axes, double position, double tol) {
    if (axes.empty() || !finite(position)) return std::nullopt;
    // Ascending axes: the nearest is one of the two around the position.
    const auto it = std::lower_bound(axes.begin(), axes.end(), position);
    std::size_t best = static_cast<std::size_t>(it - axes.begin());
    // The position lies beyond the last axis, so there is no upper neighbour to compare with.
    if (best == axes.size()) best = axes.size() - 1;
    else if (best > 0 && std::abs(axes[best - 1] - position) <= std::abs(axes[best] - position)) best = best - 1;
    if (std::abs(axes[best] - position) <= tol) return best;
    return std::nullopt;
}

std::vector<Constraint> constraints_from_dims(const std::vector<DimRecord>& records, const std::vector<double>& x_axes,
                                              const std::vector<double>& y_axes, double px_to_mm, double tol) {
    std::vector<Constraint> out;
    // The scale divides the written values below, so zero, negative, NaN and infinite ones yield
    // no constraints.
    if (!(px_to_mm > 0.0) || !finite(px_to_mm)) return out;
    for (const DimRecord& r : records) {
        const bool confirmed = r.status == "confirmed";
        if (!confirmed && r.status != "corrected") continue;
        if (!r.p1 || !r.p2 || !finite(*r.p1) || !finite(*r.p2)) continue;
        if (r.value_mm <= 0) continue;
        const bool along_x = r.orient == "h";
        const std::vector<double>& axes = along_x ? x_axes : y_axes;
        // Sorting the ends makes `i` the lower axis, which matches the positive target; a record
        // may store its ends in either order.
        const double a = std::min(*r.p1, *r.p2), b = std::max(*r.p1, *r.p2);
        const auto i = nearest_axis(axes, a, tol), j = nearest_axis(axes, b, tol);
        // Two ends on the same axis say nothing about a distance between axes.
        if (!i || !j || *i == *j) continue;
        // Converts the written value to the axes' unit: 3000 mm at 10 mm per pixel asks for 300
        // pixels.
        out.push_back({along_x ? 'x' : 'y', *i, *j, r.value_mm / px_to_mm, confirmed ? 1.0 : 0.7, r.text, 0.0});
    }
    return out;
}

SolvedAxes solve_axes(const std::vector<double>& axes, std::span<Constraint> constraints, double prior_weight) {
    std::vector<Constraint*> refs;
    refs.reserve(constraints.size());
    // Pointers, not copies, so the residuals land in the caller's own constraints.
    for (Constraint& c : constraints) refs.push_back(&c);
    return solve_axes(axes, refs, prior_weight);
}

// The unknowns are the shifts of the axes, not their positions. Axes that no constraint names get
// no unknown and come back unchanged.
SolvedAxes solve_axes(const std::vector<double>& axes, const std::vector<Constraint*>& constraints,
                      double prior_weight) {
    SolvedAxes out{axes, {}};
    if (constraints.empty() || axes.empty()) return out;
    const std::size_t n = axes.size();
    // With i equal to j, the +1 and -1 of a row would fall on the same unknown and cancel.
    const auto usable = [n](const Constraint& c) { return c.i < n && c.j < n && c.i != c.j; };
    // One unknown per axis that a constraint names, in ascending index order.
    std::vector<std::size_t> var_of(n, SIZE_MAX);
    // Zero is just a mark here for "named by a constraint"; the loop below replaces it with the
    // real number of the unknown.
    for (const Constraint* c : constraints)
        if (usable(*c)) var_of[c->i] = var_of[c->j] = 0;
    std::vector<std::size_t> axis_of;
    for (std::size_t k = 0; k < n; ++k)
        if (var_of[k] != SIZE_MAX) {
            // If constraints name axes 0 and 3, `axis_of` becomes {0, 3} and `var_of[3]` becomes
            // 1.
            var_of[k] = axis_of.size();
            axis_of.push_back(k);
        }
    LeastSquares ls(axis_of.size());
    for (const Constraint* c : constraints) {
        if (!usable(*c)) continue;
        // States shift j - shift i = target - present gap. Axes at 100 and 395 with target 300 ask
        // for 5, and the equal priors split it into about -2.5 and +2.5. The floor keeps a zero or
        // negative weight from reaching the solver.
        ls.add_row(var_of[c->j], 1.0, var_of[c->i], -1.0, c->target_px - (axes[c->j] - axes[c->i]),
                   std::max(c->weight, 1e-6));
    }
    // The constraints fix differences only, so moving all linked axes by the same amount would
    // change none of their rows; without these rows the solve would have no unique answer.
    for (std::size_t v = 0; v < axis_of.size(); ++v) ls.add_row(v, 1.0, 0.0, prior_weight);
    if (const auto shifts = ls.solve()) {
        for (std::size_t v = 0; v < axis_of.size(); ++v) out.axes[axis_of[v]] += (*shifts)[v];
    } else {
        log_line("dim_constraints", "the axis solve found no unique answer; the axes stay where they are");
    }
    out.residuals.reserve(constraints.size());
    for (Constraint* c : constraints) {
        // Measured on the final positions, also after a failed solve. An unusable constraint
        // reports 0, so the residuals stay in step with the constraint list.
        c->residual_px = usable(*c) ? out.axes[c->j] - out.axes[c->i] - c->target_px : 0.0;
        out.residuals.push_back(c->residual_px);
    }
    return out;
}

DisplacementField::DisplacementField(const std::vector<double>& before, const std::vector<double>& after,
               const std::vector<std::size_t>& involved) {
    std::vector<std::pair<double, double>> samples;
    samples.reserve(involved.size());
    for (std::size_t k : involved)
        if (k < before.size() && k < after.size() && finite(before[k]) && finite(after[k]))
            samples.emplace_back(before[k], after[k] - before[k]);
    // Sorting brings repeated positions together, which std::unique needs. Repeats are normal,
    // since neighbouring dimensions share an axis, and dropping them leaves `_at` strictly
    // ascending, so `shift_at` never divides by zero.
    std::sort(samples.begin(), samples.end());
    samples.erase(std::unique(samples.begin(), samples.end(),
                              [](const auto& a, const auto& b) { return a.first == b.first; }),
                  samples.end());
    _at.reserve(samples.size());
    _shift.reserve(samples.size());
    for (const auto& [at, shift] : samples) {
        _at.push_back(at);
        _shift.push_back(shift);
    }
}

double DisplacementField::shift_at(double position) const {
    const std::size_t n = _at.size();
    if (n == 0) return 0.0;
    if (n == 1) return _shift[0];
    // The negated comparison also sends a NaN position here, before the search.
    if (!(position >= _at[0])) return _shift[0];
    if (position >= _at[n - 1]) return _shift[n - 1];
    // The last sample at or before the position. Positions come in no order,
    // so the search steps without branches the processor would mispredict.
    const double* base = _at.data();
    std::size_t len = n;
    while (len > 1) {
        const std::size_t half = len / 2;
        // `base[0] <= position` holds at each step: it is true at the start by the checks above,
        // and `base` advances only when the probed sample passes the same test.
        base = base[half] <= position ? base + half : base;
        len -= half;
    }
    // Index of the sample just after the position. It exists because positions at or beyond the
    // last sample have already returned.
    const std::size_t k = static_cast<std::size_t>(base - _at.data()) + 1;
    const double t = (position - _at[k - 1]) / (_at[k] - _at[k - 1]);
    // With shift 0 at 0 and shift 4 at 100, position 25 has t = 0.25 and moves by 1.
    return _shift[k - 1] + t * (_shift[k] - _shift[k - 1]);
}

double DisplacementField::operator()(double position) const { return position + shift_at(position); }

Point2 warp_pt(Point2 p, const DisplacementField& fx, const DisplacementField& fy) { return {fx(p.x), fy(p.y)}; }

// All decisions are made on the axes alone; geometry is moved only after the largest shift has
// passed the limit, so a refused snap returns plain copies of the input.
std::pair<SnapGeometry, SnapResult> snap_to_dimensions(
    const std::vector<LinePrim>& lines, const std::vector<ArcPrim>& arcs, const std::vector<PolyPrim>& polys,
    const std::vector<LinePrim>& check_lines, const std::vector<PolyPrim>& check_polys,
    const std::vector<TextItem>& text_items, const std::vector<DimRecord>& dim_records, double px_to_mm,
    double max_shift_px) {
    SnapResult result;
    std::tie(result.x_axes0, result.y_axes0) = build_axes(lines);
    result.constraints = constraints_from_dims(dim_records, result.x_axes0, result.y_axes0, px_to_mm);
    const auto unchanged = [&] {
        return SnapGeometry{lines, arcs, polys, check_lines, check_polys, text_items, dim_records};
    };
    if (result.constraints.empty()) {
        result.reason = "no_constraints";
        result.x_axes1 = result.x_axes0;
        result.y_axes1 = result.y_axes0;
        return {unchanged(), std::move(result)};
    }
    std::vector<Constraint*> cx, cy;
    // These point into `result.constraints`, so the solves below fill in the residuals that are
    // reported later. The list must not grow or be reordered while the pointers are in use.
    for (Constraint& c : result.constraints) (c.axis == 'x' ? cx : cy).push_back(&c);
    result.x_axes1 = solve_axes(result.x_axes0, cx).axes;
    result.y_axes1 = solve_axes(result.y_axes0, cy).axes;
    for (std::size_t k = 0; k < result.x_axes0.size(); ++k)
        result.max_shift_px = std::max(result.max_shift_px, std::abs(result.x_axes1[k] - result.x_axes0[k]));
    for (std::size_t k = 0; k < result.y_axes0.size(); ++k)
        result.max_shift_px = std::max(result.max_shift_px, std::abs(result.y_axes1[k] - result.y_axes0[k]));
    for (const Constraint& c : result.constraints) {
        // The tolerance grows with the target but has a floor: a target of 300 allows 4.5, while a
        // target of 100 would allow 1.5 and gets 2. It needs the residuals, so it runs after both
        // solves.
        if (std::abs(c.residual_px) > std::max(INCONSISTENT_TOL_PX, INCONSISTENT_TOL_FRAC * c.target_px))
            result.inconsistent.push_back(c.label + ": 残差 " + signed_whole(c.residual_px * px_to_mm) + "mm");
    }
    if (result.max_shift_px > max_shift_px) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "shift_too_large(%.1fpx)", result.max_shift_px);
        result.reason = buf;
        return {unchanged(), std::move(result)};
    }
    // Lists just the axes that constraints name. The others come out of the solve with zero shift,
    // and as samples they would pin the field there; left out, they follow their neighbours. An
    // axis named twice is listed twice, and the field drops the repeat.
    const auto involved = [](const std::vector<Constraint*>& cons) {
        std::vector<std::size_t> out;
        for (const Constraint* c : cons) {
            out.push_back(c->i);
            out.push_back(c->j);
        }
        return out;
    };
    const DisplacementField fx(result.x_axes0, result.x_axes1, involved(cx));
    const DisplacementField fy(result.y_axes0, result.y_axes1, involved(cy));

    SnapGeometry out;
    const auto move_lines = [&](const std::vector<LinePrim>& in, std::vector<LinePrim>& to) {
        to.reserve(in.size());
        for (const LinePrim& l : in) to.push_back({warp_pt(l.p0, fx, fy), warp_pt(l.p1, fx, fy), l.width_px, l.linetype});
    };
    const auto move_polys = [&](const std::vector<PolyPrim>& in, std::vector<PolyPrim>& to) {
        to.reserve(in.size());
        for (const PolyPrim& p : in) {
            PolyPrim moved{{}, p.width_px, p.closed};
            moved.pts.reserve(p.pts.size());
            for (const auto& pt : p.pts)
                moved.pts.push_back({static_cast<float>(fx(pt[0])), static_cast<float>(fy(pt[1]))});
            to.push_back(std::move(moved));
        }
    };
    move_lines(lines, out.lines);
    move_lines(check_lines, out.check_lines);
    out.arcs.reserve(arcs.size());
    for (const ArcPrim& a : arcs) {
        // Shifts are small next to a radius, so the radius is kept.
        const Point2 c = warp_pt({a.cx, a.cy}, fx, fy);
        out.arcs.push_back({c.x, c.y, a.r, warp_pt(a.p_start, fx, fy), warp_pt(a.p_end, fx, fy),
                            warp_pt(a.p_mid, fx, fy), a.width_px, a.full});
    }
    move_polys(polys, out.polys);
    move_polys(check_polys, out.check_polys);
    out.text_items.reserve(text_items.size());
    for (const TextItem& t : text_items) {
        // The box moves with its lower-left corner (x0, y1).
        TextItem moved = t;
        // Both corners take the same shift, so the box keeps its size apart from rounding to whole
        // numbers, even where the field stretches.
        const double dx = fx.shift_at(t.bbox[0]), dy = fy.shift_at(t.bbox[3]);
        moved.bbox = {static_cast<int>(std::nearbyint(t.bbox[0] + dx)), static_cast<int>(std::nearbyint(t.bbox[1] + dy)),
                      static_cast<int>(std::nearbyint(t.bbox[2] + dx)), static_cast<int>(std::nearbyint(t.bbox[3] + dy))};
        out.text_items.push_back(std::move(moved));
    }
    out.dim_records.reserve(dim_records.size());
    for (const DimRecord& r : dim_records) {
        DimRecord moved = r;
        // A record without both ends is passed on as it was.
        if (r.p1 && r.p2) {
            const bool along_x = r.orient == "h";
            // The ends of a horizontal dimension are x positions and its line sits at a y
            // position, so the two fields swap roles for a vertical one.
            const DisplacementField& along = along_x ? fx : fy;
            const DisplacementField& across = along_x ? fy : fx;
            moved.p1 = along(*r.p1);
            moved.p2 = along(*r.p2);
            if (r.line_pos) moved.line_pos = across(*r.line_pos);
            // Taken from the moved ends, so `dev` shows what the snap left over: 2990 measured
            // against 3000 written gives about -0.0033. Without a positive written value there is
            // nothing to divide by, and `dev` keeps its old value.
            moved.measured_mm = std::abs(*moved.p2 - *moved.p1) * px_to_mm;
            if (r.value_mm > 0) moved.dev = (*moved.measured_mm - r.value_mm) / r.value_mm;
        }
        out.dim_records.push_back(std::move(moved));
    }
    result.applied = true;
    result.reason = "applied";
    return {std::move(out), std::move(result)};
}

} // namespace pelmio::dim_constraints
