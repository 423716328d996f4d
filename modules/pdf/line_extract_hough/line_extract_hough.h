#pragma once
// Straight segments of a scanned page. Edges lie where the grey changes, so
// a stroke of ink gives segments along its two faces, not its centre; curves
// give nothing useful here.
#include <opencv2/core.hpp>

#include "modules/pdf/vellumix_types/vellumix_types.h"

namespace pelmio::line_extract_hough {

/// The Hough segments of the Canny edges (L1 gradient), in the transform's
/// order, as "solid" segments in pixels with confidence min(1, length ÷
/// max(1, shorter side ÷ 4)). `enable_short_segments` lowers the minimum
/// length to 5 px. The bundle carries the image size and "method",
/// "min_line_length", "max_line_gap" and "enable_short_segments", also when
/// it is empty. Throws std::invalid_argument for a missing, non-image or
/// empty image and for `min_line_length` below 1.
vellumix_types::LineSegmentBundle extract(const cv::Mat& image, int min_line_length = 30, int max_line_gap = 10,
                                          bool enable_short_segments = false, int canny_low = 50,
                                          int canny_high = 150, int hough_threshold = 50);

} // namespace pelmio::line_extract_hough
