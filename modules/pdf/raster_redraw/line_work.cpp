/*
 * Corrects a structure mask in place by judging connected ink components from their horizontal
 * runs. settle_line_work labels the ink, finds which components the mask had whitened, derives a
 * least length from the square ones among them, and offers each large enough candidate first to
 * straight_stroke_length and, when that declines, to box_sides; accepted runs are painted back as
 * ones. Rows of long dashes are blanked in the same pass, and long_dash_strokes returns those same
 * strokes as a mask of their own. Runs are half-open in their columns, while component boxes
 * include both edges, hence the many + 1.
 */
#include "modules/pdf/raster_redraw/line_work.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "modules/pdf/raster_redraw/perception.h"

namespace pelmio::raster_redraw {

using vellumix_types::InkComponent;
using vellumix_types::InkRun;

double lettering_height_px(const std::vector<InkComponent>& lettering, double f) {
    std::vector<int> sides;
    for (const InkComponent& c : lettering) {
        const int w = c.right - c.left + 1, h = c.bottom - c.top + 1;
        const int longer = std::max(w, h), shorter = std::min(w, h);
        // With f = 1 a 30 × 15 box counts and a 30 × 12 one does not, since 30 is more than 24.
        if (longer >= 10.0 * f && longer <= 2 * shorter) sides.push_back(longer);
    }
    if (sides.size() < 20) return 40.0 * f;
    // Twenty sides give index 18, the second largest. The early return above also keeps an empty
    // list from being indexed here.
    const std::size_t at = sides.size() * 9 / 10;
    std::nth_element(sides.begin(), sides.begin() + static_cast<std::ptrdiff_t>(at), sides.end());
    return sides[at];
}

std::optional<double> straight_stroke_length(const std::vector<InkRun>& runs, double f) {
    // The main direction from the second moments of the pixels (a run of
    // n pixels from column a sums its columns and their squares in closed form).
    double n = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, syy = 0.0, sxy = 0.0;
    for (const InkRun& r : runs) {
        const double k = r.to - r.from, a = r.from, b = r.to - 1, y = r.row;
        const double sum_x = k * (a + b) / 2.0;
        // The sum of squares up to b less the sum up to a - 1: columns 2 to 4 give (180 - 6) / 6 =
        // 29, which is 4 + 9 + 16.
        const double sum_xx = (b * (b + 1) * (2 * b + 1) - (a - 1) * a * (2 * a - 1)) / 6.0;
        n += k;
        sx += sum_x;
        sy += k * y;
        sxx += sum_xx;
        syy += k * y * y;
        sxy += y * sum_x;
    }
    // No pixels means no mean, and the divisions below would be by zero.
    if (n <= 0.0) return std::nullopt;
    const double mx = sx / n, my = sy / n;
    const double cxx = sxx / n - mx * mx, cyy = syy / n - my * my, cxy = sxy / n - mx * my;
    // A level stroke gives 0. For an upright one cxx - cyy is negative and cxy is zero, so atan2
    // gives π and the half is a right angle.
    const double angle = 0.5 * std::atan2(2.0 * cxy, cxx - cyy);
    const double dx = std::cos(angle), dy = std::sin(angle);
    // A run's pixels lie on a segment, so its two end pixels bound how far
    // along and how far across it reaches.
    double lo = std::numeric_limits<double>::max(), hi = std::numeric_limits<double>::lowest(), across = 0.0;
    for (const InkRun& r : runs)
        for (const int x : {r.from, r.to - 1}) {
            const double px = x - mx, py = r.row - my;
            const double t = px * dx + py * dy;
            lo = std::min(lo, t);
            hi = std::max(hi, t);
            across = std::max(across, std::abs(py * dx - px * dy));
        }
    const double length = hi - lo + 1.0;
    // The two tests catch different shapes: a bent stroke strays across the line, while a straight
    // bar 100 long and 7 thick strays just 3 but averages 700 / 100 = 7, over the limit of 6 at f
    // = 1.
    if (across > 3.5 * f || n / length > LINE_WORK_THICK_PX * f) return std::nullopt;
    return length;
}

std::vector<InkRun> box_sides(const std::vector<InkRun>& runs, const InkComponent& box, double f) {
    const int w = box.right - box.left + 1, h = box.bottom - box.top + 1;
    std::vector<int> row_ink(static_cast<std::size_t>(h), 0), col_ink(static_cast<std::size_t>(w), 0);
    for (const InkRun& r : runs) {
        row_ink[static_cast<std::size_t>(r.row - box.top)] += r.to - r.from;
        for (int x = r.from; x < r.to; ++x) ++col_ink[static_cast<std::size_t>(x - box.left)];
    }
    std::vector<std::uint8_t> row_side(row_ink.size()), col_side(col_ink.size());
    int rows = 0, cols = 0;
    // Each flag is stored and counted in one step. A row of a box 100 wide needs 75 inked pixels,
    // which may lie apart, so a broken side still counts.
    for (std::size_t i = 0; i < row_ink.size(); ++i) rows += row_side[i] = row_ink[i] >= 0.75 * w;
    for (std::size_t i = 0; i < col_ink.size(); ++i) cols += col_side[i] = col_ink[i] >= 0.75 * h;
    if (2 * rows >= h || 2 * cols >= w) return {};  // filled, not an outline
    // At least one row or column is examined, even where a small f would round the thickness down
    // to 0.
    const int edge = std::max(1, static_cast<int>(LINE_WORK_THICK_PX * f));
    const auto side_near = [&](const std::vector<std::uint8_t>& side, bool from_start) {
        const int n = static_cast<int>(side.size());
        for (int i = 0; i < std::min(edge, n); ++i)
            if (side[static_cast<std::size_t>(from_start ? i : n - 1 - i)]) return true;
        return false;
    };
    if (!side_near(row_side, true) || !side_near(row_side, false) || !side_near(col_side, true) ||
        !side_near(col_side, false))
        return {};
    std::vector<InkRun> out;
    for (const InkRun& r : runs) {
        // On a side's row the whole run is kept, including pixels of anything else that touches
        // that row.
        if (row_side[static_cast<std::size_t>(r.row - box.top)]) {
            out.push_back(r);
            continue;
        }
        // Off the sides' rows only the pixels on a side's columns.
        int from = -1;
        for (int x = r.from; x <= r.to; ++x) {
            // The loop runs one step past the run so that a stretch reaching its end is closed;
            // the test x < r.to comes first because that last x can lie outside col_side.
            const bool on = x < r.to && col_side[static_cast<std::size_t>(x - box.left)];
            if (on && from < 0) from = x;
            if (!on && from >= 0) {
                out.push_back({r.row, from, x});
                from = -1;
            }
        }
    }
    return out;
}

void settle_line_work(const cv::Mat& ink, cv::Mat& structure, double f) {
    if (ink.size() != structure.size() || ink.type() != CV_8UC1 || structure.type() != CV_8UC1)
        throw std::invalid_argument("settle_line_work: two masks of one size and one channel of bytes");
    if (ink.empty()) return;
    const vellumix_types::InkLabelling labelled = vellumix_types::label_ink_runs(ink);
    const std::vector<InkComponent>& parts = labelled.components;
    // The mask whitens whole components: one pixel tells whether it took one.
    std::vector<std::uint8_t> taken(parts.size(), 0), seen(parts.size(), 0);
    for (std::size_t i = 0; i < labelled.runs.size(); ++i) {
        const auto c = static_cast<std::size_t>(labelled.component[i]);
        if (seen[c]) continue;
        seen[c] = 1;
        taken[c] = structure.ptr<std::uint8_t>(labelled.runs[i].row)[labelled.runs[i].from] == 0;
    }
    std::vector<std::uint8_t> in_long_row;
    // Called for in_long_row alone, which gets one flag per component; the chains themselves are
    // not used here.
    dash_chains_of(ink, parts, f, false, &in_long_row);

    std::vector<InkComponent> lettering;
    for (std::size_t c = 0; c < parts.size(); ++c)
        if (taken[c]) lettering.push_back(parts[c]);
    // At f = 1 letters 25 high give max(60, 50) = 60, and the fallback height of 40 gives 80.
    const double least = std::max(LINE_WORK_MIN_PX * f, LINE_WORK_LETTER_FACTOR * lettering_height_px(lettering, f));
    const int title_rows = static_cast<int>(ink.rows * LETTERING_TITLE_BAND_FRAC);

    // Which components to look at again, and their runs; which to take out.
    std::vector<int> slot(parts.size(), -1);
    std::vector<std::size_t> candidates;
    for (std::size_t c = 0; c < parts.size(); ++c) {
        const InkComponent& p = parts[c];
        const double w = p.right - p.left + 1, h = p.bottom - p.top + 1;
        // The box diagonal is a cheap upper estimate of a stroke's length, so short components are
        // dropped before their runs are gathered. Members of long dash rows are left out here, or
        // they would be painted back.
        if (!taken[c] || in_long_row[c] || p.bottom < title_rows || std::hypot(w, h) < least) continue;
        slot[c] = static_cast<int>(candidates.size());
        candidates.push_back(c);
    }
    std::vector<std::vector<InkRun>> runs_of(candidates.size());
    for (std::size_t i = 0; i < labelled.runs.size(); ++i) {
        const auto c = static_cast<std::size_t>(labelled.component[i]);
        const InkRun& r = labelled.runs[i];
        if (slot[c] >= 0) runs_of[static_cast<std::size_t>(slot[c])].push_back(r);
        // Where the mask took the component its pixels are already 0, so just the ones it left
        // need blanking.
        if (in_long_row[c] && !taken[c])
            std::memset(structure.ptr<std::uint8_t>(r.row) + r.from, 0, static_cast<std::size_t>(r.to - r.from));
    }
    const auto paint = [&](const std::vector<InkRun>& runs) {
        for (const InkRun& r : runs)
            std::memset(structure.ptr<std::uint8_t>(r.row) + r.from, 1, static_cast<std::size_t>(r.to - r.from));
    };
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        const InkComponent& p = parts[candidates[k]];
        const std::optional<double> stroke = straight_stroke_length(runs_of[k], f);
        // A straight stroke that is too short ends here as lettering and is not tried as a box.
        if (stroke) {
            if (*stroke >= least) paint(runs_of[k]);
            continue;
        }
        // The diagonal let this component in, but a box must reach the least length with its
        // longer side. An empty result from box_sides paints nothing.
        if (std::max(p.right - p.left, p.bottom - p.top) + 1 >= least) paint(box_sides(runs_of[k], p, f));
    }
}

cv::Mat long_dash_strokes(const cv::Mat& ink, double f) {
    if (ink.type() != CV_8UC1) throw std::invalid_argument("long_dash_strokes: a mask of one channel of bytes");
    cv::Mat out = cv::Mat::zeros(ink.size(), CV_8U);
    if (ink.empty()) return out;
    const vellumix_types::InkLabelling labelled = vellumix_types::label_ink_runs(ink);
    std::vector<std::uint8_t> in_long_row;
    dash_chains_of(ink, labelled.components, f, false, &in_long_row);
    for (std::size_t i = 0; i < labelled.runs.size(); ++i) {
        const InkRun& r = labelled.runs[i];
        // Whole components are copied by their flag, whatever their own length or thickness.
        if (in_long_row[static_cast<std::size_t>(labelled.component[i])])
            std::memset(out.ptr<std::uint8_t>(r.row) + r.from, 1, static_cast<std::size_t>(r.to - r.from));
    }
    return out;
}

} // namespace pelmio::raster_redraw
