#pragma once
// Whole-page filters of the cleaner that give exactly OpenCV's bytes at a
// fraction of its cost on a 300 dpi page, where the library's general
// filters spend most of the cleaner's time.
#include <opencv2/core.hpp>

namespace pelmio::pdf_image_cleaner {

/// The same bytes as cv::GaussianBlur(src, dst, cv::Size(), sigma) of an
/// 8-bit one-channel image (border reflected about its edge pixel). OpenCV
/// blurs 8-bit images with an integer kernel and rounds once at the end, so
/// the blur is an integer sum that any order of adding reaches; for a wide
/// kernel the sum is taken through running sums of the few places where the
/// kernel's value changes. Images narrower or lower than the kernel, and
/// regions of a larger image (whose border OpenCV reads from around them), go
/// to OpenCV itself.
cv::Mat gaussian_blur_u8(const cv::Mat& src, double sigma);

/// Clears in `mask` (8-bit, one channel, the size of `src`) every pixel that
/// cv::adaptiveThreshold(src, dst, 255, ADAPTIVE_THRESH_GAUSSIAN_C,
/// THRESH_BINARY, block_size, c) leaves 0, with the same bytes. OpenCV takes
/// that threshold's local mean in floating point over a page of floats (70
/// MB for a 300 dpi A3 page) with its border isolated; here it runs over
/// bands of rows, each read with half a block of rows beyond its cut edges,
/// so the inner rows see exactly the rows they see on the whole page and the
/// band's floats stay in the cache.
void and_adaptive_threshold(const cv::Mat& src, int block_size, double c, cv::Mat& mask);

} // namespace pelmio::pdf_image_cleaner
