/*
 * Checks how a cursor position is turned into a grip or a side of a closed 100 × 100 square, and
 * how arcs are sampled into points for drawing. The stretch cases take their grips from
 * grip_points, derive a matching list of sides with sides_of, and pass both to stretch_hit, which
 * answers with an index into the grip list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "dxf/document/entity_types.h"
#include "dxf/model/registry.h"
#include "modules/geom/canvas_aids/grips.h"
#include "tests/core/grip_fixtures.h"

using namespace pelmio;
using pelmio::testing::square_polyline;

namespace {

// The result runs parallel to g: slot i holds the segment of grip i, or nothing when that grip is
// no edge, so one index serves both lists.
std::vector<std::optional<std::pair<Vec2, Vec2>>> sides_of(const dxf::Entity& e, const std::vector<GripPoint>& g) {
    std::vector<std::optional<std::pair<Vec2, Vec2>>> sides;
    for (const auto& p : g) sides.push_back(p.type == GripType::Edge ? edge_segment(e, p.ref) : std::nullopt);
    return sides;
}

} // namespace

TEST(GripHit, TwoGripsAtOneSpotGiveTheLastRecorded) {
    const std::vector<GripPoint> g{{{5, 5}, GripType::Vertex, 0}, {{5, 5}, GripType::Center, 7}, {{9, 9}, GripType::Vertex, 2}};
    EXPECT_EQ(nearest_grip(g, {5.5, 5}, 1), 1u);
    EXPECT_EQ(nearest_grip(g, {6, 5}, 1), 1u);  // exactly the tolerance
    EXPECT_FALSE(nearest_grip(g, {7, 7}, 1).has_value());
}

TEST(StretchHit, NearACornerTheSideWinsBeyondSixPixelsAndTheCornerWithin) {
    const auto e = square_polyline(true);
    const auto g = grip_points(*e);
    const auto sides = sides_of(*e, g);
    // One drawing unit per pixel, so distances in the cases below read directly as pixels.
    const double wpp = 1.0;
    // 8 px from the corner (100, 0) along the bottom side
    auto hit = stretch_hit(g, sides, {92, 0.5}, wpp);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(g[*hit].type, GripType::Edge);
    EXPECT_EQ(g[*hit].ref, 0);
    // 5 px from the corner
    hit = stretch_hit(g, sides, {95, 0.5}, wpp);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(g[*hit].type, GripType::Vertex);
    EXPECT_EQ(g[*hit].ref, 1);
    // far from grips but on the right side
    hit = stretch_hit(g, sides, {103, 30}, wpp);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(g[*hit].type, GripType::Edge);
    EXPECT_EQ(g[*hit].ref, 1);
    // The centre is 50 from each side, too far for a side or a corner.
    EXPECT_FALSE(stretch_hit(g, sides, {50, 50}, wpp).has_value());
}

TEST(EdgeSegment, WrapsOnClosedPolylinesAndRefusesBadIndices) {
    const auto e = square_polyline(true);
    const auto s = edge_segment(*e, 3);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->first, Vec2(0, 100));
    EXPECT_EQ(s->second, Vec2(0, 0));
    EXPECT_FALSE(edge_segment(*e, 4).has_value());
    EXPECT_FALSE(edge_segment(*e, -1).has_value());
    EXPECT_FALSE(edge_segment(*dxf::create_entity("CIRCLE"), 0).has_value());
}

TEST(ArcSampling, HighlightCrossesZeroInEightPieces) {
    // The sweep from 350 to 10 is 20 degrees, so eight pieces step by 2.5 and point 4 lands on 350
    // + 10 = 360.
    const auto pts = arc_highlight_points({0, 0}, 10, 350, 10);
    ASSERT_EQ(pts.size(), 9u);
    EXPECT_NEAR(pts[4].x, 10, 1e-9);  // the middle passes through 0 degrees
    EXPECT_NEAR(pts[4].y, 0, 1e-9);
    EXPECT_EQ(arc_highlight_points({0, 0}, 1, 30, 30).size(), 91u);  // a full turn, capped at 90 pieces
}

TEST(ArcSampling, PreviewOfEqualAnglesIsAFullCircleAndRunsCounterClockwise) {
    const auto full = preview_arc_points({0, 0}, 5, 1.0, 1.0);
    ASSERT_GE(full.size(), 3u);
    EXPECT_NEAR(full.front().distance(full.back()), 0, 1e-9);
    EXPECT_EQ(full.size(), 74u);  // 360 / 5 + 1 pieces
    // From 1.0 to 0.9 the arc takes the long way round, about 6.18 radians, instead of stepping
    // back by 0.1.
    const auto almost = preview_arc_points({0, 0}, 5, 1.0, 0.9);
    const double second = std::atan2(almost[1].y, almost[1].x);
    EXPECT_GT(second, 1.0);  // counter-clockwise from a0
    EXPECT_NEAR(almost.back().distance(Vec2::from_angle(0.9, 5)), 0, 1e-9);
    EXPECT_TRUE(preview_arc_points({0, 0}, 0, 0, 1).empty());
}

