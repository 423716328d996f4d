/*
 * Holds label_components to OpenCV's connectedComponentsWithStats on one random mask: same labels
 * pixel for pixel, same boxes and areas, and centroids within 1e-9.
 */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "modules/pdf/vellumix_types/components.h"

using namespace pelmio::vellumix_types;

TEST(LabelComponents, GivesTheBoxesAreasAndCentroidsOfTheLibrarysOwnStatistics) {
    // random specks and strokes, 8-connected into components of every size
    cv::Mat ink(300, 420, CV_8UC1, cv::Scalar(0));
    // The fixed seed makes the same mask on every run, so a failing label number can be looked up
    // again.
    cv::RNG rng(11);
    for (int k = 0; k < 400; ++k) ink.at<std::uint8_t>(rng.uniform(0, 300), rng.uniform(0, 420)) = 255;
    for (int k = 0; k < 30; ++k)
        cv::line(ink, {rng.uniform(0, 420), rng.uniform(0, 300)}, {rng.uniform(0, 420), rng.uniform(0, 300)},
                 cv::Scalar(1), rng.uniform(1, 4));
    // Specks are 255 and strokes 1, so any non-zero value has to count as ink.
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8, CV_32S);
    const Components got = label_components(ink);
    // Fatal on purpose: the loop below indexes got.boxes up to n - 1. Entry 0 is the background,
    // which the loop leaves out.
    ASSERT_EQ(static_cast<int>(got.boxes.size()), n);
    EXPECT_EQ(cv::countNonZero(got.labels != labels), 0);
    for (int i = 1; i < n; ++i) {
        const ComponentBox& b = got.boxes[static_cast<std::size_t>(i)];
        EXPECT_EQ(b.left, stats.at<int>(i, cv::CC_STAT_LEFT)) << i;
        EXPECT_EQ(b.top, stats.at<int>(i, cv::CC_STAT_TOP)) << i;
        EXPECT_EQ(b.width, stats.at<int>(i, cv::CC_STAT_WIDTH)) << i;
        EXPECT_EQ(b.height, stats.at<int>(i, cv::CC_STAT_HEIGHT)) << i;
        EXPECT_EQ(b.area, stats.at<int>(i, cv::CC_STAT_AREA)) << i;
        EXPECT_NEAR(b.cx, centroids.at<double>(i, 0), 1e-9) << i;
        EXPECT_NEAR(b.cy, centroids.at<double>(i, 1), 1e-9) << i;
    }
    // A blank mask still yields the background's entry, hence 1 and not 0.
    EXPECT_EQ(label_components(cv::Mat(5, 5, CV_8UC1, cv::Scalar(0))).boxes.size(), 1u);
}
