#pragma once
// The last clean-up of the redrawn lines, in drawing millimetres: near-axis
// slants snapped to the axes, lines moved onto the centre of their ink,
// collinear pieces merged across small or inked gaps, junctions that fall
// just short closed, and the traced sheet frame and title band stripped.
// Then every line's ink support is measured, and weakly supported lines that
// run past their ink are cut back to their longest inked stretch.
//
// Each pass changes the result in place, keeps `lines_meta` in step with
// `lines_mm` and returns a count for the report. s is the result's scale
// (1 when it is 0), ylim = H · s; a drawing point (x, y) lies at pixel
// column x / s and row (ylim − y) / s. Ink images are 0/1 masks (CV_8U) of
// the page, f = dpi / 300.
#include <vector>

#include <opencv2/core.hpp>

#include "modules/pdf/raster_redraw/redraw_types.h"

namespace pelmio::raster_redraw {

/// The largest slant in degrees off an axis that the snap corrects.
inline constexpr double DIAG_ORTHO_SNAP_DEG = 8.0;
/// The largest real-size gap in millimetres the merge bridges without ink.
inline constexpr double BRIDGE_REAL_MM = 420.0;
inline constexpr double LOW_SUPPORT_SOLID = 0.5;
inline constexpr double LOW_SUPPORT_DASHED = 0.18;

/// Whether any pixel of rows r0..r1 and columns c0..c1 (inclusive, clipped
/// to the image) is ink.
bool any_ink(const cv::Mat& ink, int r0, int r1, int c0, int c1);

/// Lines within 8° of an axis replaced by axis lines of the same length
/// through their midpoints; a line without meta remembers its old pixel ends
/// (`diag_px`). `height_px` is the page's pixel height. Returns the number
/// snapped.
int snap_near_ortho_diags(RedrawResult& res, double f, double height_px);

/// Axis-parallel solid lines moved across onto the weighted centre of the
/// ink in a band of ±max(2, 4 · f) pixels, when at least 30 % of the band's
/// columns (rows) hold ink and the centre lies 0.3 pixel or more away.
/// Returns the number moved.
int refit_axis_lines(RedrawResult& res, const cv::Mat& ink, double f);

/// Axis-parallel pieces of one axis and style merged when their positions
/// chain within 9 · f · s (a cluster spanning no more than that, and never
/// holding two lines more than 3 · f · s apart side by side over 20 · f · s:
/// a double line stays two) and their gap is at most min(420, 55 · f · s) mm
/// or, given the ink, at least a quarter inked with no bare stretch over
/// 55 · f pixels (traces of a faded stroke, not a room's paper between two
/// lines of its own); pieces shorter than 20 · f · s are dropped, and so is
/// a piece lying within f · s of a longer one and inside its extent (one
/// stroke found twice). Diagonals come first, unchanged. Returns the number
/// of lines removed.
int merge_collinear_lines_mm(RedrawResult& res, double f, const cv::Mat& ink = {});

/// Ends of axis lines within 28 · f · s of a crossing axis line moved onto
/// it (extended or shortened). Returns the number of lines changed.
int close_junctions_mm(RedrawResult& res, double f);

/// Removes the lines with both ends and their midpoint in the frame zone
/// (edge bands and title band), the circles, arcs and texts anchored there
/// and the boxes to check lying wholly in it, for a page of `width_px` ×
/// `height_px`. Returns the number of lines removed.
int strip_frame_geometry(RedrawResult& res, double width_px, double height_px, double f);

/// The pixels of a `width_px` × `height_px` page outside the frame zone that
/// strip_frame_geometry clears: the drawing's own area, whose ink the
/// redraw is there to explain.
cv::Rect drawing_area_px(int width_px, int height_px);

/// Indexes of the lines whose ink support is weak, in index order: solid
/// lines judged on the structure ink against 0.5, dashed on the full ink
/// against 0.18, each at its measured pixel place (axis record or old
/// slanted pixels) when it has one.
std::vector<int> line_support(const RedrawResult& res, const cv::Mat& ink_struct, const cv::Mat& ink_full, double f);

/// The solid axis lines listed in `check_lines` cut to their longest inked
/// stretch (gaps up to 12 · f bridged) when that is at least 20 pixels and
/// does not already cover them. `check_lines` stays as it is. Returns the
/// number trimmed.
int trim_low_support_lines(RedrawResult& res, const cv::Mat& ink, double f);

} // namespace pelmio::raster_redraw
