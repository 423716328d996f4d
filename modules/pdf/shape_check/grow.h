#pragma once
// Growing a binary image by a square, as OpenCV's dilation does, but in time
// that does not depend on the square's size. A damaged file can give a
// stroke a width of thousands of pixels; dilating by such a square costs
// that many operations per pixel and holds the conversion for seconds.
#include <opencv2/core/mat.hpp>

namespace pelmio::shape_check {

/// `src` (0 or 255 per pixel) grown by `radius` pixels on every side into
/// `dst`, which must not be `src`: a pixel is set when a set pixel of `src`
/// lies within `radius` in both directions. Pixels outside the image count
/// as clear.
void grow_square(const cv::Mat& src, cv::Mat& dst, int radius);

} // namespace pelmio::shape_check
