#pragma once
// The one check every scanned-page step makes of its image argument, with the
// same English refusals everywhere: an 8-bit picture, grey (H×W) or colour
// (H×W×3, blue-green-red), with pixels.
#include <opencv2/core.hpp>

namespace pelmio::vellumix_types {

/// Throws std::invalid_argument: "image is missing" for a matrix that holds
/// no array at all (no data and no size), a message naming the type received
/// for one that is not an 8-bit grey or three-channel image, "image is empty"
/// for an image without pixels.
void require_image(const cv::Mat& image);

/// The grey picture of an image that passed `require_image`: a colour image
/// through the weighted blue-green-red conversion, a grey one shared as is.
cv::Mat grey_of(const cv::Mat& image);

/// A new `size` image of `type`, its pixels not set yet, whose memory asks
/// for huge pages before anything is written to it: a page at 300 dpi (17 MB
/// grey, 52 MB in colour) otherwise faults in one 4 KiB page at a time,
/// a third of the time of a bilinear turn of the page. Steps that make a
/// whole new page write into one.
cv::Mat fresh_image(cv::Size size, int type);

} // namespace pelmio::vellumix_types
