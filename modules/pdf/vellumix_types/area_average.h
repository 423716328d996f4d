#pragma once
// A smaller copy of a page by area averaging: each new pixel the mean of the
// part of the page it covers, to the last bit what OpenCV's INTER_AREA
// resize gives. For a fractional factor the library adds one term at a time
// into a row buffer; here four samples (a colour pixel's channels) are summed
// at once, in 35 to 40 % of its time for deskew's grey measuring copy of an
// A3 page at 300 dpi and the assessment's colour copy at 150 dpi.
#include <opencv2/core.hpp>

namespace pelmio::vellumix_types {

/// `cv::resize(image, out, size, 0, 0, cv::INTER_AREA)` for an 8-bit image
/// of one to four channels; any other image, and a copy that is not smaller
/// on both axes or shrinks by whole factors, goes to OpenCV itself.
cv::Mat area_average(const cv::Mat& image, cv::Size size);

/// `cv::resize(image, out, cv::Size(), f, f, cv::INTER_AREA)`: the copy's
/// size rounded from `f` times the image's, and the cells `1 / f` wide.
cv::Mat area_average(const cv::Mat& image, double f);

} // namespace pelmio::vellumix_types
