#pragma once
// The scale from known lengths picked on a page: one span gives real length
// over drawn length; several spans give a median per axis and the
// area-equivalent scale, for pages whose across and down scales differ a
// little (a photographed or copied drawing).
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "modules/pdf/pdf_scale/pdf_scale.h"

namespace pelmio::pdf_convert {

/// One pick: two points and the real length between them (x1, y1, x2, y2, real_mm).
using CalibrationSpan = pdf_scale::TwoPointCalibration;

/// The raster conversion takes at most this many picks.
inline constexpr std::size_t MAX_CALIBRATION_SPANS = 8;
/// From this axis difference in percent the raster conversion corrects each axis.
inline constexpr double AXIS_CORRECTION_MIN_PCT = 1.5;

struct MultipointCalibration {
    int n = 0;    ///< spans used
    int n_h = 0;  ///< spans classed horizontal
    int n_v = 0;  ///< spans classed vertical
    std::optional<double> denom_h;  ///< median real / drawn over the horizontal spans
    std::optional<double> denom_v;  ///< the same over the vertical spans
    double denom_area = 0.0;        ///< geometric mean of both, else the one there is
    double anisotropy_pct = 0.0;    ///< |denom_h / denom_v − 1| × 100, 2 decimals; 0 with one axis
    double spread_pct = 0.0;        ///< largest deviation of a ratio from its axis's median, %, 2 decimals
};

/// Combines spans given in any one length unit. A span of drawn length
/// ≤ 1e-9 or real length ≤ 0 is skipped; one at 45° or flatter is horizontal.
/// Nothing when no span is usable.
std::optional<MultipointCalibration> solve_multipoint_calibration(const std::vector<CalibrationSpan>& spans);

/// The spans with their points turned from page points into paper
/// millimetres; the real lengths stay as they are.
std::vector<CalibrationSpan> spans_in_paper_mm(const std::vector<CalibrationSpan>& spans);

/// "現在 {n}本 (横{n_h}/縦{n_v})" and its hint: the axis difference that will
/// be corrected, or with a single span how a crossing one helps.
std::string multipoint_status_text(const MultipointCalibration& solved);

/// What the raster conversion is given from the picks.
struct RasterScale {
    double denominator = 0.0;  ///< 0: read the scale from the title block
    /// Horizontal and vertical factor relative to the area-equivalent scale.
    std::optional<std::pair<double, double>> axis_correction;
    /// The status-bar line; empty when the picks gave no scale.
    std::string status;
};

/// The scale of a raster conversion from its picks (page points): the
/// area-equivalent denominator, and an axis correction from an axis
/// difference of 1.5 % on.
RasterScale raster_scale_from_spans(const std::vector<CalibrationSpan>& spans);

} // namespace pelmio::pdf_convert
