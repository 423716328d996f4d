/*
 * Pins the geometry and equality of LineSegment and the filtering of LineSegmentBundle, whose
 * filters return a new bundle and record their threshold in its meta.
 */
#include <gtest/gtest.h>

#include "modules/pdf/vellumix_types/vellumix_types.h"

using namespace pelmio::vellumix_types;

TEST(LineSegment, LengthAndDirectionWithYDownwards) {
    struct Case {
        LineSegment s;
        double length, angle;
    };
    // The angle follows the raw y difference, so (0, -2), upwards on the page, is -90. A segment
    // of no length reads 0 for both.
    for (const Case& c : {Case{{0, 0, 3, 4}, 5, 53.13010235415598}, Case{{0, 0, -1, 0}, 1, 180},
                          Case{{0, 0, 0, -2}, 2, -90}, Case{{1, 1, 1, 1}, 0, 0}}) {
        EXPECT_NEAR(c.s.length(), c.length, 1e-12);
        EXPECT_NEAR(c.s.angle_deg(), c.angle, 1e-9);
    }
    // Four values leave confidence at 1.0 and the label at "unknown"; equality covers confidence
    // too.
    EXPECT_EQ((LineSegment{0, 0, 1, 1}), (LineSegment{0, 0, 1, 1, 1.0, "unknown"}));
    EXPECT_NE((LineSegment{0, 0, 1, 1}), (LineSegment{0, 0, 1, 1, 0.5}));
}

TEST(LineSegmentBundle, FiltersKeepTheThresholdAndLeaveTheBundleAlone) {
    LineSegmentBundle b;
    // Lengths 10, 20 and 9.5 against a minimum of 10 keep the first two; confidences 0.2, 0.9 and
    // 0.5 against 0.5 keep the last two. A value equal to the threshold stays.
    b.segments = {{0, 0, 10, 0, 0.2}, {0, 0, 20, 0, 0.9}, {0, 0, 9.5, 0, 0.5}};
    b.image_size = std::make_pair(100, 50);
    b.meta["method"] = "HoughLinesP";
    const LineSegmentBundle longer = b.filter_by_length(10.0);
    ASSERT_EQ(longer.size(), 2u);
    EXPECT_EQ(longer.segments[0].x2, 10.0);
    EXPECT_EQ(longer.meta["filtered_min_length"], 10.0);
    EXPECT_EQ(longer.meta["method"], "HoughLinesP");
    EXPECT_EQ(longer.image_size, b.image_size);
    const LineSegmentBundle surer = b.filter_by_confidence(0.5);
    EXPECT_EQ(surer.size(), 2u);
    EXPECT_EQ(surer.meta["filtered_min_confidence"], 0.5);
    EXPECT_EQ(b.size(), 3u);
    EXPECT_FALSE(b.meta.contains("filtered_min_length"));
}
