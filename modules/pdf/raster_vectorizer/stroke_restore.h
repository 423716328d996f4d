#pragma once
// Two clean-ups that guard room boundaries: strokes the text mask took that
// were parts of wavy, dashed or short straight lines are given back, and
// frame lines along the sheet edge are dropped.
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "dxf/math/shapes.h"
#include "modules/pdf/raster_vectorizer/raster_result.h"

namespace pelmio::raster_vectorizer {

inline constexpr int WAVY_RESTORE_MAX_COMP_PX = 16;
inline constexpr int WAVY_RESTORE_MIN_AREA = 4;
inline constexpr int WAVY_RESTORE_BAND_PX = 18;
inline constexpr int WAVY_RESTORE_GAP_PX = 30;
inline constexpr int WAVY_RESTORE_MIN_MEMBERS = 5;
inline constexpr int WAVY_RESTORE_MIN_EXTENT_PX = 60;
inline constexpr int DASH_RESTORE_MAX_THICK_PX = 8;
inline constexpr int WAVY_ARC_THICK_PX = DASH_RESTORE_MAX_THICK_PX;
inline constexpr int WAVY_WIN_MIN_MEMBERS = 8;
inline constexpr int WAVY_WIN_MIN_EXTENT_PX = 120;
inline constexpr double WAVY_WIN_MIN_FILL = 0.55;
inline constexpr double WAVY_WIN_EDGE_FRAC = 0.05;
inline constexpr double WAVY_WIN_ELONG_ASPECT = 2.5;
inline constexpr double WAVY_WIN_ELONG_FRAC = 0.7;
inline constexpr double WAVY_WIN_CONTRAST = 3.0;
inline constexpr int DASH_RESTORE_MIN_LEN_PX = 4;
inline constexpr int DASH_RESTORE_BAND_PX = 14;
inline constexpr int DASH_RESTORE_EDGE_GAP_PX = 90;
inline constexpr int DASH_RESTORE_MIN_MEMBERS = 3;
inline constexpr int DASH_RESTORE_MIN_EXTENT_PX = 250;
inline constexpr double DASH_RESTORE_MIN_FILL = 0.25;

/// `ink_after` (0/1) with the components that the mask removed from
/// `ink_before` given back where they are thin and long (short side ≤ 16,
/// long side ≥ 40) or line up as a regular wavy or dashed chain, and the
/// number given back. Without any, `ink_after` itself and 0; neither input
/// is changed.
std::pair<cv::Mat, int> restore_wavy_strokes(const cv::Mat& ink_before, const cv::Mat& ink_after);

/// The segments (millimetres) that do not run in the border band of a
/// `width_mm` × `height_mm` page (`band_frac` of the shorter side), in their
/// order, and the number dropped. A segment goes when both ends and its
/// midpoint lie in the band: a frame line along an edge, not a wall that
/// crosses the page from one band to the other.
std::pair<std::vector<dxf::Segment>, int> drop_border_segments_mm(const std::vector<dxf::Segment>& segments,
                                                                   double width_mm, double height_mm,
                                                                   double band_frac = BORDER_BAND_FRAC);

} // namespace pelmio::raster_vectorizer
