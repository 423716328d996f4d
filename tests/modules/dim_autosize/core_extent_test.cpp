/*
 * Checks how core_extent separates the main body of a drawing from far strays. It takes plain
 * boxes of min x, min y, max x, max y and gives back a pair, the body's box and a wider fence, or
 * nothing when too few boxes are usable. The fence is then handed to touches to decide whether an
 * entity that was not in the list belongs to the body.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "modules/dim_autosize/core_extent.h"

using namespace pelmio::dim_autosize;

namespace {

// A side of 0 gives a box that is a single point, which is how the stray below is made.
Box square(double x, double y, double side) { return {x, y, x + side, y + side}; }

} // namespace

TEST(CoreExtent, NeedsFourUsableBoxes) {
    const std::vector<Box> three = {square(0, 0, 1), square(2, 0, 1), square(4, 0, 1)};
    EXPECT_FALSE(core_extent(three));
    std::vector<Box> four = three;
    four.push_back(square(6, 0, 1));
    EXPECT_TRUE(core_extent(four));
    std::vector<Box> broken = three;
    // Five boxes are in the list after this, but the NaN one and the inverted one do not count, so
    // only three are usable.
    broken.push_back({NAN, 0, 1, 1});
    broken.push_back({5, 5, 4, 6}); // min beyond max
    EXPECT_FALSE(core_extent(broken));
}

TEST(CoreExtent, FarStrayIsLeftOutAndTheFenceDecidesLaterEntities) {
    // A body of 400 m in millimetres and one point 6.6 km away.
    std::vector<Box> boxes;
    // The last square starts at x = 380000 and the rows reach y = 320000, so with a side of 1000
    // the body ends at 381000 by 321000.
    for (int i = 0; i < 20; ++i) boxes.push_back(square(i * 20000.0, (i % 5) * 80000.0, 1000));
    boxes.push_back(square(6.6e6, 0, 0));
    const auto core = core_extent(boxes);
    ASSERT_TRUE(core);
    const Box& body = core->first;
    EXPECT_DOUBLE_EQ(body[0], 0);
    EXPECT_DOUBLE_EQ(body[2], 19 * 20000.0 + 1000);
    EXPECT_DOUBLE_EQ(body[3], 4 * 80000.0 + 1000);
    const Box& fence = core->second;
    // x = 500000 lies beyond the body's edge at 381000 and still touches: the fence leaves room
    // around the body.
    EXPECT_TRUE(touches(square(500000, 100000, 10), fence));
    EXPECT_FALSE(touches(square(6.6e6, 0, 10), fence));
    EXPECT_TRUE(touches({fence[2], 0, fence[2] + 5, 1}, fence)); // edges count
}

TEST(CoreExtent, OneLongLineKeepsItsPlaceInTheBody) {
    std::vector<Box> boxes = {{0, 0, 100000, 0}};
    // The squares end at x = 42, so the line is over two thousand times longer than their cluster
    // and must still count as body.
    for (int i = 0; i < 5; ++i) boxes.push_back(square(i * 10.0, 5, 2));
    const auto core = core_extent(boxes);
    ASSERT_TRUE(core);
    EXPECT_DOUBLE_EQ(core->first[2], 100000);
}

TEST(CoreExtent, GapsDecideNotCounts) {
    // Two equal clusters a gap apart that is small against their size join.
    std::vector<Box> boxes;
    for (int i = 0; i < 4; ++i) boxes.push_back(square(i * 10.0, 0, 10));
    // The clusters cover 0 to 40 and 100 to 140, which leaves a gap of 60 between them.
    for (int i = 0; i < 4; ++i) boxes.push_back(square(100 + i * 10.0, 0, 10));
    const auto core = core_extent(boxes);
    ASSERT_TRUE(core);
    EXPECT_DOUBLE_EQ(core->first[0], 0);
    EXPECT_DOUBLE_EQ(core->first[2], 140);
}

TEST(CoreExtent, BoxDiagonal) {
    EXPECT_FALSE(box_diagonal(std::nullopt));
    EXPECT_FALSE(box_diagonal(Box{1, 1, 1, 1}));
    EXPECT_FALSE(box_diagonal(Box{0, 0, INFINITY, 1}));
    EXPECT_DOUBLE_EQ(*box_diagonal(Box{0, 0, 3, 4}), 5.0);
}
