#include <gtest/gtest.h>

#include "dxf/math/offset.h"

using namespace pelmio::dxf;

namespace {
void expect_offset_points(const std::vector<Vec2>& got, const std::vector<Vec2>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(got[i].is_close(want[i], 1e-9)) << i << ": " << got[i].x << ", " << got[i].y;
}
}

TEST(OffsetVertices2d, OpenChainMitresItsCorners) {
    std::vector<Vec2> chain{{0, 0}, {10, 0}, {10, 10}};
    // Positive runs to the left of travel: inside this left turn.
    expect_offset_points(offset_vertices_2d(chain, 1.0), {{0, 1}, {9, 1}, {9, 10}});
    expect_offset_points(offset_vertices_2d(chain, -1.0), {{0, -1}, {11, -1}, {11, 10}});
}

TEST(OffsetVertices2d, ClosedRectangleGrowsOrShrinksOnEverySide) {
    std::vector<Vec2> ccw{{0, 0}, {10, 0}, {10, 5}, {0, 5}};
    expect_offset_points(offset_vertices_2d(ccw, -2.0, true), {{-2, -2}, {12, -2}, {12, 7}, {-2, 7}});
    expect_offset_points(offset_vertices_2d(ccw, 1.0, true), {{1, 1}, {9, 1}, {9, 4}, {1, 4}});
    // A repeated closing vertex stays a repeat.
    std::vector<Vec2> repeated = ccw;
    repeated.push_back(ccw.front());
    expect_offset_points(offset_vertices_2d(repeated, 1.0, true), {{1, 1}, {9, 1}, {9, 4}, {1, 4}, {1, 1}});
}

TEST(OffsetVertices2d, SharpCornersStayMitredAndStraightRunsStayStraight) {
    // A 90° corner mitres at distance d·√2; a collinear vertex just moves sideways.
    expect_offset_points(offset_vertices_2d({{0, 0}, {5, 0}, {10, 0}}, 2.0), {{0, 2}, {5, 2}, {10, 2}});
    // A very sharp left turn: outside (right) the mitre reaches far beyond
    // the corner, inside (left) far behind it.
    auto outside = offset_vertices_2d({{0, 0}, {10, 0}, {0, 1}}, -1.0);
    ASSERT_EQ(outside.size(), 3u);
    EXPECT_NEAR(outside[1].y, -1.0, 1e-12);
    EXPECT_GT(outside[1].x, 30.0);
    auto inside = offset_vertices_2d({{0, 0}, {10, 0}, {0, 1}}, 1.0);
    EXPECT_NEAR(inside[1].y, 1.0, 1e-12);
    EXPECT_LT(inside[1].x, -10.0);
    // Doubling back: the lines never meet; the incoming edge's end stands.
    expect_offset_points(offset_vertices_2d({{0, 0}, {10, 0}, {0, 0}}, 1.0), {{0, 1}, {10, 1}, {0, -1}});
}

TEST(OffsetVertices2d, RepeatedVerticesKeepTheCount) {
    expect_offset_points(offset_vertices_2d({{0, 0}, {10, 0}, {10, 0}, {10, 10}}, 1.0),
                         {{0, 1}, {9, 1}, {9, 1}, {9, 10}});
}

TEST(OffsetVertices2d, TooFewPointsOrBadInputGiveNothing) {
    EXPECT_TRUE(offset_vertices_2d({}, 1.0).empty());
    EXPECT_TRUE(offset_vertices_2d({{1, 1}}, 1.0).empty());
    EXPECT_TRUE(offset_vertices_2d({{1, 1}, {1, 1}}, 1.0).empty());
    EXPECT_TRUE(offset_vertices_2d({{0, 0}, {1, 0}}, NAN).empty());
    EXPECT_TRUE(offset_vertices_2d({{0, 0}, {NAN, 0}}, 1.0).empty());
}
