#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "modules/pdf/line_extract_hough/line_extract_hough.h"

using namespace pelmio;
using line_extract_hough::extract;
using vellumix_types::LineSegment;

TEST(HoughExtract, AStrokeGivesSegmentsAlongItsFacesWithLengthConfidence) {
    cv::Mat page(400, 600, CV_8UC1, cv::Scalar(255));
    cv::rectangle(page, {100, 196}, {500, 203}, cv::Scalar(0), cv::FILLED);  // 8 px thick, 401 long
    cv::line(page, {300, 20}, {300, 60}, cv::Scalar(0), 3);                  // short: 41 px
    const auto bundle = extract(page);
    ASSERT_GE(bundle.size(), 2u);
    bool upper_face = false;
    bool lower_face = false;
    for (const LineSegment& s : bundle.segments) {
        EXPECT_EQ(s.line_type, "solid");
        EXPECT_NEAR(s.confidence, std::min(1.0, s.length() / 100.0), 1e-12);  // a quarter of 400
        if (std::abs(s.y1 - s.y2) < 1 && s.length() > 300) {
            upper_face |= std::abs(s.y1 - 196) <= 1;
            lower_face |= std::abs(s.y1 - 203) <= 1;
            EXPECT_FALSE(std::abs(s.y1 - 199.5) < 2) << "a segment along the centre";
        }
    }
    EXPECT_TRUE(upper_face && lower_face);
    ASSERT_TRUE(bundle.image_size.has_value());
    EXPECT_EQ(*bundle.image_size, std::make_pair(600, 400));
    EXPECT_EQ(bundle.meta["method"], "HoughLinesP");
    EXPECT_EQ(bundle.meta["min_line_length"], 30);
    EXPECT_EQ(bundle.meta["max_line_gap"], 10);
    EXPECT_EQ(bundle.meta["enable_short_segments"], false);

    // a minimum above the short stroke drops it
    for (const LineSegment& s : extract(page, 60).segments) EXPECT_GT(s.length(), 59.0);
}

TEST(HoughExtract, ShortSegmentsUseFivePixelsButAMinimumOfZeroIsRefused) {
    cv::Mat page(100, 100, CV_8UC1, cv::Scalar(255));
    cv::rectangle(page, {40, 40}, {51, 47}, cv::Scalar(0), cv::FILLED);  // faces 12 and 8 px long
    EXPECT_EQ(extract(page, 30, 10, false, 50, 150, 5).size(), 0u);
    const auto shorts = extract(page, 30, 10, true, 50, 150, 5);
    EXPECT_GT(shorts.size(), 0u);
    EXPECT_EQ(shorts.meta["min_line_length"], 5);
    EXPECT_EQ(shorts.meta["enable_short_segments"], true);
    try {
        extract(page, 0, 10, true);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "min_line_length must be >= 1, got 0");
    }
}

TEST(HoughExtract, APageWithoutEdgesGivesAnEmptyBundleThatStillSaysHow) {
    const auto bundle = extract(cv::Mat(50, 80, CV_8UC3, cv::Scalar::all(255)));
    EXPECT_EQ(bundle.size(), 0u);
    EXPECT_EQ(*bundle.image_size, std::make_pair(80, 50));
    EXPECT_EQ(bundle.meta.size(), 4u);
    EXPECT_THROW(extract(cv::Mat()), std::invalid_argument);
    EXPECT_THROW(extract(cv::Mat(3, 3, CV_32FC3)), std::invalid_argument);
}
