#include "modules/pdf/shape_check/grow.h"

#include <random>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace pelmio::shape_check {
namespace {

TEST(ShapeCheckGrow, GivesWhatDilatingBySquareGivesAtEveryRadius) {
    // Scattered pixels, some on the edges, and a line: the wide growth must
    // match OpenCV's dilation pixel for pixel, at the edges too.
    cv::Mat src(203, 317, CV_8U, cv::Scalar(0));
    std::mt19937 rng(7);
    for (int i = 0; i < 40; ++i) src.at<uchar>(int(rng() % 203), int(rng() % 317)) = 255;
    src.at<uchar>(0, 0) = src.at<uchar>(202, 316) = src.at<uchar>(0, 150) = 255;
    cv::line(src, {20, 180}, {300, 120}, 255, 3);
    for (const int radius : {0, 1, 5, 12, 13, 40, 150, 400}) {
        cv::Mat expected, got;
        cv::dilate(src, expected, cv::getStructuringElement(cv::MORPH_RECT, {2 * radius + 1, 2 * radius + 1}));
        grow_square(src, got, radius);
        ASSERT_EQ(got.type(), CV_8U);
        EXPECT_EQ(cv::countNonZero(got != expected), 0) << "radius " << radius;
    }
}

TEST(ShapeCheckGrow, AClearImageStaysClear) {
    cv::Mat src(50, 60, CV_8U, cv::Scalar(0)), got;
    grow_square(src, got, 30);
    EXPECT_EQ(cv::countNonZero(got), 0);
}

} // namespace
} // namespace pelmio::shape_check
