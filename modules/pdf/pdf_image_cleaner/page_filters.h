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

} // namespace pelmio::pdf_image_cleaner
