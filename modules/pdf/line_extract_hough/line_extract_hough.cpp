/*
 * Finds straight strokes by running Canny on the grey page and a probabilistic Hough transform on
 * the resulting edge map. Each line found is copied into a segment and scored by its length
 * against the page size. The limits actually used go into the bundle's meta, so a reader of the
 * bundle can tell how it was made.
 */
#include "modules/pdf/line_extract_hough/line_extract_hough.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include <opencv2/imgproc.hpp>

#include "dxf/math/angles.h"
#include "modules/pdf/vellumix_types/page_image.h"

namespace pelmio::line_extract_hough {

using vellumix_types::LineSegment;
using vellumix_types::LineSegmentBundle;

LineSegmentBundle extract(const cv::Mat& image, int min_line_length, int max_line_gap, bool enable_short_segments,
                          int canny_low, int canny_high, int hough_threshold) {
    vellumix_types::require_image(image);
    // the transform's vote table (12 MB for an A3 page at 300 dpi) is read
    // at scattered places for every edge pixel
    const vellumix_types::HugePagesForImages huge_pages;
    if (min_line_length < 1)
        throw std::invalid_argument("min_line_length must be >= 1, got " + std::to_string(min_line_length));
    const cv::Mat grey = vellumix_types::grey_of(image);
    cv::Mat edges;
    cv::Canny(grey, edges, canny_low, canny_high, 3, false);
    // The flag replaces the caller's length outright: 30 becomes 5, and so does 3. The meta below
    // records this effective value, not the argument.
    const int min_length = enable_short_segments ? 5 : min_line_length;
    std::vector<cv::Vec4i> lines;
    cv::HoughLinesP(edges, lines, 1, dxf::PI / 180.0, hough_threshold, min_length, max_line_gap);

    LineSegmentBundle bundle;
    bundle.image_size = std::make_pair(grey.cols, grey.rows);
    bundle.meta["method"] = "HoughLinesP";
    bundle.meta["min_line_length"] = min_length;
    bundle.meta["max_line_gap"] = max_line_gap;
    bundle.meta["enable_short_segments"] = enable_short_segments;
    // A page of 2480 × 3508 px gives 620, so a 310 px segment scores 0.5 and 620 px or more scores
    // 1. The floor of 1 keeps the divisor from shrinking towards zero on images under 4 px.
    const double quarter = std::max(1.0, std::min(grey.cols, grey.rows) / 4.0);
    bundle.segments.reserve(lines.size());
    for (const cv::Vec4i& l : lines) {
        LineSegment s{static_cast<double>(l[0]), static_cast<double>(l[1]), static_cast<double>(l[2]),
                      static_cast<double>(l[3]), 1.0, "solid"};
        s.confidence = std::min(1.0, s.length() / quarter);
        bundle.segments.push_back(std::move(s));
    }
    return bundle;
}

} // namespace pelmio::line_extract_hough
