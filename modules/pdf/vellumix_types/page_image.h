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

/// While one lives, every OpenCV array of at least 4 MB that the process
/// allocates asks for huge pages the same way, the library's own working
/// arrays too (a Hough transform's 12 MB accumulator, whose votes are
/// scattered reads the address translation missed; a blur's or Canny's
/// whole-page buffers): 13 to 17 % of the face-line pipeline on an A3 scan.
/// Only advice to the system: OpenCV still allocates and frees every array
/// itself, and arrays made when none lives get none. A conversion of a
/// scanned page holds one while it runs; any thread may, at the same time.
class HugePagesForImages {
public:
    HugePagesForImages();
    ~HugePagesForImages();
    HugePagesForImages(const HugePagesForImages&) = delete;
    HugePagesForImages& operator=(const HugePagesForImages&) = delete;
};

} // namespace pelmio::vellumix_types
