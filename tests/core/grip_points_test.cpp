/*
 * Checks where an entity's grips lie, how they are typed and numbered, and how a polyline with arc
 * sides is broken into points. Most tests build a detached entity, pass it to `grip_points` and
 * read the result by index, so they fix the order of the grips as well as their places. Dimension
 * grips and bulge sampling take plain point lists instead and need no entity.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/edit/grip_points.h"
#include "dxf/document/entity_types.h"
#include "dxf/model/registry.h"
#include "tests/core/grip_fixtures.h"

using namespace pelmio;
using pelmio::testing::square_polyline;

namespace {

// Adds the comparison itself, so each grip of type `t` counts as 1 and the others as 0.
int count(const std::vector<GripPoint>& g, GripType t) {
    int n = 0;
    for (const auto& p : g) n += p.type == t;
    return n;
}

} // namespace

TEST(Grips, ClosedAndOpenPolylinesHaveVertexAndSideGrips) {
    struct Case { bool closed; int vertices; int edges; };
    // Four corners give four sides when closed but three when open, since no side then runs from
    // the last corner to the first.
    for (const Case& c : {Case{true, 4, 4}, Case{false, 4, 3}}) {
        const auto e = square_polyline(c.closed);
        const auto g = grip_points(*e);
        EXPECT_EQ(count(g, GripType::Vertex), c.vertices);
        EXPECT_EQ(count(g, GripType::Edge), c.edges);
        // Edge grips must come in side order: their `ref` runs 0, 1, 2 and so on, whatever vertex
        // grips lie between them.
        int expected_ref = 0;
        for (const auto& p : g) {
            if (p.type != GripType::Edge) continue;
            EXPECT_EQ(p.ref, expected_ref++);
        }
    }
    const auto g = grip_points(*square_polyline(true));
    // The closing side runs from (0, 100) back to (0, 0), and its grip must be the last in the
    // list.
    EXPECT_EQ(g.back().point, Vec2(0, 50));  // the closing side's midpoint
}

TEST(Grips, LineHasEndsAndMidpoint) {
    auto e = dxf::create_entity("LINE");
    e->set("start", dxf::Vec3{0, 0, 0});
    e->set("end", dxf::Vec3{10, 20, 0});
    const auto g = grip_points(*e);
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[2].point, Vec2(5, 10));
    EXPECT_EQ(g[2].type, GripType::Edge);
    EXPECT_EQ(g[1].ref, 1);
}

TEST(Grips, MirroredCircleGripsAreAtTheWorldPositions) {
    auto e = dxf::create_entity("CIRCLE");
    e->set("center", dxf::Vec3{30, 5, 0});
    e->set("radius", 10.0);
    e->set("extrusion", dxf::Vec3{0, 0, -1});
    // An extrusion of -Z turns the x axis round and keeps y: the centre x of 30 becomes -30, and
    // the quadrant at 30 + 10 becomes -40.
    const auto g = grip_points(*e);
    ASSERT_EQ(g.size(), 5u);
    EXPECT_EQ(g[0].point, Vec2(-30, 5));
    EXPECT_EQ(g[0].type, GripType::Center);
    EXPECT_EQ(g[1].point, Vec2(-40, 5));  // OCS +x quadrant lands at world -x
    EXPECT_EQ(g[2].point, Vec2(-20, 5));
    EXPECT_EQ(g[3].point, Vec2(-30, 15));
}

TEST(Grips, ArcHasCentreStartAndEnd) {
    auto e = dxf::create_entity("ARC");
    e->set("center", dxf::Vec3{0, 0, 0});
    e->set("radius", 2.0);
    e->set("start_angle", 90.0);
    e->set("end_angle", 180.0);
    const auto g = grip_points(*e);
    ASSERT_EQ(g.size(), 3u);
    // Angles are in degrees: 90° at radius 2 gives (0, 2) and 180° gives (-2, 0), within the
    // rounding of sine and cosine.
    EXPECT_NEAR(g[1].point.y, 2, 1e-12);
    EXPECT_NEAR(g[2].point.x, -2, 1e-12);
}

TEST(Grips, DimensionGripsAreNumberedByTheirPointAndTheTextIsACentre) {
    // An absent point gives no grip and must not shift the numbers of those after it.
    const auto g = dimension_grips({Vec2{0, 0}, Vec2{10, 0}, Vec2{10, 5}, std::nullopt});
    ASSERT_EQ(g.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(g[k].ref, k);
        EXPECT_EQ(g[k].type, GripType::Vertex);
    }
    // The text position is one grip, of type center, numbered by its place.
    const auto with_text = dimension_grips({Vec2{0, 0}, std::nullopt, std::nullopt, Vec2{5, 5}});
    ASSERT_EQ(with_text.size(), 2u);
    EXPECT_EQ(with_text[1].ref, 3);
    EXPECT_EQ(with_text[1].type, GripType::Center);
}

TEST(Grips, TypesWithoutGripsGiveNone) {
    EXPECT_TRUE(grip_points(*dxf::create_entity("VIEWPORT")).empty());
}

TEST(BulgeSampling, SemicircleBulgesToTheRightOfACounterClockwiseSide) {
    // Bulge 1 is a half circle run counter-clockwise from start to end, so from (0, 0) to (2, 0)
    // it dips below the x axis.
    const auto pts = bulge_polyline_points({{0, 0}, {2, 0}}, {1.0, 0.0}, false);
    ASSERT_GT(pts.size(), 3u);
    EXPECT_EQ(pts.back(), Vec2(2, 0));
    for (const auto& p : pts) EXPECT_LE(p.y, 1e-9);
    // With no bulges given the sides are straight, and closing repeats the first point: 3 + 1 = 4.
    const auto closed = bulge_polyline_points({{0, 0}, {1, 0}, {1, 1}}, {}, true);
    EXPECT_EQ(closed.size(), 4u);
    EXPECT_EQ(closed.back(), Vec2(0, 0));
}

TEST(BulgeSampling, AnArcSideTakesPiecesOfAboutFiveDegreesOnItsCircle) {
    // A half circle: 180° in int(180 / 5) + 1 = 37 pieces.
    const auto half = bulge_polyline_points({{0, 0}, {2, 0}}, {1.0}, false);
    // One point more than pieces, as both ends are included.
    ASSERT_EQ(half.size(), 38u);
    for (const Vec2& p : half) EXPECT_NEAR(p.distance({1, 0}), 1.0, 1e-12);
    // A short arc still takes two pieces; a nearly flat one is straight.
    EXPECT_EQ(bulge_polyline_points({{0, 0}, {2, 0}}, {0.01}, false).size(), 3u);
    EXPECT_EQ(bulge_polyline_points({{0, 0}, {2, 0}}, {1e-10}, false).size(), 2u);
    EXPECT_TRUE(bulge_polyline_points({}, {}, true).empty());
}
