/*
 * Turns picked spans into scale figures by taking real length over drawn length. Each usable span
 * is filed under the axis it mostly runs along, and the medians of the two axes are merged into
 * one area-equivalent denominator. For a raster conversion the points are first converted to paper
 * millimetres, so that the ratio is a true 1:N denominator, and the solved result then supplies
 * the denominator, the axis correction and the status line.
 */
#include "modules/pdf/pdf_convert/calibration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pelmio::pdf_convert {
namespace {

constexpr double MIN_DRAWN_LENGTH = 1e-9;

// Takes a copy, so sorting leaves the caller's list in order. The list must not be empty, since
// values[mid - 1] would then be out of range. 98, 100, 105, 150 give (100 + 105) / 2 = 102.5.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

double round2(double value) { return std::round(value * 100.0) / 100.0; }

std::string one_decimal(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

} // namespace

std::optional<MultipointCalibration> solve_multipoint_calibration(const std::vector<CalibrationSpan>& spans) {
    std::vector<double> across, down;
    for (const CalibrationSpan& s : spans) {
        const double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
        const double drawn = std::hypot(dx, dy);
        // The negated comparisons also skip NaN lengths, which would upset the sort in median.
        if (!(drawn > MIN_DRAWN_LENGTH) || !(s.real_mm > 0.0)) continue;
        (std::abs(dx) >= std::abs(dy) ? across : down).push_back(s.real_mm / drawn);
    }
    if (across.empty() && down.empty()) return std::nullopt;

    MultipointCalibration out;
    out.n_h = static_cast<int>(across.size());
    out.n_v = static_cast<int>(down.size());
    out.n = out.n_h + out.n_v;
    if (!across.empty()) out.denom_h = median(across);
    if (!down.empty()) out.denom_v = median(down);
    if (out.denom_h && out.denom_v) {
        // The geometric mean keeps areas right: 104 across and 100 down give about 101.98, whose
        // square is 104 × 100, with a difference of 4 %.
        out.denom_area = std::sqrt(*out.denom_h * *out.denom_v);
        out.anisotropy_pct = round2(std::abs(*out.denom_h / *out.denom_v - 1.0) * 100.0);
    } else {
        // One of the two is set here, because the early return has dealt with both lists being
        // empty.
        out.denom_area = out.denom_h ? *out.denom_h : *out.denom_v;
    }
    double spread = 0.0;
    // An empty axis has no median, but its loop body never runs, so the empty optional is not
    // dereferenced.
    for (const auto& [ratios, mid] : {std::pair{&across, out.denom_h}, std::pair{&down, out.denom_v}})
        for (double r : *ratios) spread = std::max(spread, std::abs(r - *mid) / *mid * 100.0);
    out.spread_pct = round2(spread);
    return out;
}

std::vector<CalibrationSpan> spans_in_paper_mm(const std::vector<CalibrationSpan>& spans) {
    std::vector<CalibrationSpan> out = spans;
    for (CalibrationSpan& s : out) {
        s.x1 *= pdf_scale::PT_TO_MM;
        s.y1 *= pdf_scale::PT_TO_MM;
        s.x2 *= pdf_scale::PT_TO_MM;
        s.y2 *= pdf_scale::PT_TO_MM;
    }
    return out;
}

std::string multipoint_status_text(const MultipointCalibration& solved) {
    std::string text = "現在 " + std::to_string(solved.n) + "本 (横" + std::to_string(solved.n_h) + "/縦" +
                       std::to_string(solved.n_v) + ")";
    if (solved.n_h && solved.n_v)
        text += " — 軸別縮尺差 " + pdf_scale::shortest(solved.anisotropy_pct, true) + "% を検出・自動補正します";
    else if (solved.n == 1)
        text += "\n※ 写真撮影の図面は縦横で縮尺が僅かにずれます。直交方向をもう1本足すと補正できます";
    return text;
}

RasterScale raster_scale_from_spans(const std::vector<CalibrationSpan>& spans) {
    RasterScale out;
    const std::optional<MultipointCalibration> solved = solve_multipoint_calibration(spans_in_paper_mm(spans));
    if (!solved || solved->denom_area == 0.0) return out;
    out.denominator = solved->denom_area;
    // The factors multiply to 1, so the correction keeps area: 104 and 100 give about 1.0198 and
    // 0.9806.
    if (solved->denom_h && solved->denom_v && solved->anisotropy_pct >= AXIS_CORRECTION_MIN_PCT)
        out.axis_correction = std::pair{*solved->denom_h / solved->denom_area, *solved->denom_v / solved->denom_area};
    out.status = "🎯 多点校正: " + std::to_string(solved->n) + "本 → 1:" + one_decimal(out.denominator);
    if (out.axis_correction) out.status += " (軸差" + pdf_scale::shortest(solved->anisotropy_pct, true) + "%を補正)";
    return out;
}

} // namespace pelmio::pdf_convert
