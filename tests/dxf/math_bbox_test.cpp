/*
 * Checks the axis-aligned box. An empty box is a state of its own: empty or NaN input leaves it
 * empty, and in a union it adds nothing. A filled box grows to hold what it is given.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dxf/math/bbox.h"

using namespace pelmio::dxf;

TEST(BoundingBox, EmptyMeansNoData) {
    BoundingBox b;
    EXPECT_FALSE(b.has_data());
    EXPECT_FALSE(b.inside(Vec3(0, 0, 0)));
    b.extend(std::vector<Vec3>{});
    b.extend(BoundingBox{});
    b.extend(Vec3(NAN, 0, 0));
    EXPECT_FALSE(b.has_data());
    EXPECT_EQ(b.size(), Vec3());
    EXPECT_EQ(BoundingBox().united(BoundingBox({1, 1, 1}, {2, 2, 2})), BoundingBox({1, 1, 1}, {2, 2, 2}));
}

TEST(BoundingBox, ExtendUnionSizeCenterInside) {
    BoundingBox b{Vec3(1, 5, 0), Vec3(-1, 2, 3)};
    b.extend(Vec2(4, 0));
    EXPECT_EQ(b.extmin(), Vec3(-1, 0, 0));
    EXPECT_EQ(b.extmax(), Vec3(4, 5, 3));
    EXPECT_EQ(b.size(), Vec3(5, 5, 3));
    EXPECT_EQ(b.center(), Vec3(1.5, 2.5, 1.5));
    EXPECT_TRUE(b.inside(Vec3(4, 5, 3)));   // inclusive
    EXPECT_FALSE(b.inside(Vec3(4.001, 5, 3)));
    BoundingBox u = b.united(BoundingBox({10, 10, 10}, {11, 11, 11}));
    EXPECT_EQ(u.extmax(), Vec3(11, 11, 11));
    // The boxes share just the corner (4, 5, 3), and touching counts as intersecting; the next box
    // starts at x = 4.5, past 4.
    EXPECT_TRUE(b.has_intersection(BoundingBox({4, 5, 3}, {6, 6, 6})));
    EXPECT_FALSE(b.has_intersection(BoundingBox({4.5, 0, 0}, {6, 6, 6})));
    EXPECT_EQ(b.grown(1).extmin(), Vec3(-2, -1, -1));
}
