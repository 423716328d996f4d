#include "modules/pdf/shape_check/grow.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

namespace pelmio::shape_check {

namespace {

/// Below this radius OpenCV's separable dilation is the quicker; above it
/// the chessboard distance, whose cost is a few passes whatever the radius.
constexpr int DIRECT_RADIUS = 12;

} // namespace

void grow_square(const cv::Mat& src, cv::Mat& dst, int radius) {
    if (radius <= DIRECT_RADIUS) {
        const int side = 2 * std::max(radius, 0) + 1;
        cv::dilate(src, dst, cv::getStructuringElement(cv::MORPH_RECT, {side, side}));
        return;
    }
    // The chessboard distance to the nearest set pixel is at most `radius`
    // exactly where the square of that radius reaches one; the 3 × 3
    // chamfer gives that distance exactly.
    cv::Mat clear;
    cv::compare(src, 0, clear, cv::CMP_EQ);
    cv::Mat distance;
    cv::distanceTransform(clear, distance, cv::DIST_C, 3, CV_32F);
    cv::compare(distance, double(radius), dst, cv::CMP_LE);
}

} // namespace pelmio::shape_check
