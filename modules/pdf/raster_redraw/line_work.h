#pragma once
// Line work that the lettering mask takes for lettering. The mask judges a
// component by its box alone (no side over 120 px, ink over 12 % of the
// box), so the stroke of a sash or a stair tread and the outline of a boxed
// window tag pass for letters and vanish from the structure ink with them.
// The redraw gives back a component that is plainly no letter: one straight
// thin stroke clearly longer than the page's letters, or a hollow box
// outline larger than they are (its sides and the dividers across it; the
// letters inside stay lettering). A long dash of a dash-dot line is such a
// stroke too, but its row is drawn as one dashed line, so the strokes of a
// row of long dashes leave the structure ink whatever their size.
//
// Page pixels, 0/1 masks (CV_8U), f = dpi / 300 as in perception.h.
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "modules/pdf/vellumix_types/ink_runs.h"

namespace pelmio::raster_redraw {

/// Components wholly within the mask's title band (the top tenth of the
/// page) stay lettering: the mask takes larger letters there on purpose.
inline constexpr double LETTERING_TITLE_BAND_FRAC = 0.1;
/// A stroke or a box is line work from this many times the letters' height.
inline constexpr double LINE_WORK_LETTER_FACTOR = 2.0;
/// ... and never below this length (px at 300 dpi): 5 mm on paper.
inline constexpr double LINE_WORK_MIN_PX = 60.0;
/// The thickest stroke that counts as a line (px at 300 dpi).
inline constexpr double LINE_WORK_THICK_PX = 6.0;

/// The height of the page's larger letters in pixels: the 90th percentile
/// of the longer box side of the lettering's roughly square components
/// (neither side over twice the other) at least 10 · f high or wide; 40 · f
/// (3.4 mm on paper) when fewer than 20 such components are given.
double lettering_height_px(const std::vector<vellumix_types::InkComponent>& lettering, double f);

/// The length of a component (its runs) along its main direction when it is
/// one straight stroke: its pixels within 3.5 · f of that direction's line
/// and on average no thicker than LINE_WORK_THICK_PX · f; otherwise nothing.
std::optional<double> straight_stroke_length(const std::vector<vellumix_types::InkRun>& runs, double f);

/// The ink of a hollow box outline's sides and of the dividers across it (the
/// rows and columns of the component inked over at least 75 % of its box),
/// as runs; nothing when the component has no such side along each of its
/// box's four edges (within LINE_WORK_THICK_PX · f) or is filled (a side on
/// half of its rows or columns or more).
std::vector<vellumix_types::InkRun> box_sides(const std::vector<vellumix_types::InkRun>& runs,
                                              const vellumix_types::InkComponent& box, double f);

/// `structure` (the ink the lettering mask left of `ink`) given back the
/// line work the mask took, and without the strokes that stand in a row of
/// long dashes. Both masks have the same size.
void settle_line_work(const cv::Mat& ink, cv::Mat& structure, double f);

/// The strokes of `ink` that stand in a row of long dashes, as a 0/1 mask.
cv::Mat long_dash_strokes(const cv::Mat& ink, double f);

} // namespace pelmio::raster_redraw
