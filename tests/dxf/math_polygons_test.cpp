/*
 * Checks the polygon tools behind hatch filling: area, point location, nesting of rings and
 * ear-cut triangulation with holes. Rings are plain vertex lists, and nesting refers to them by
 * index, so a nest is meaningful only beside the list it came from. The fill helper chains
 * nest_polygons, fill_polygons and earcut; its triangles are judged by total area and by sample
 * points.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "dxf/math/earcut.h"
#include "dxf/math/polygons.h"

using namespace pelmio::dxf;

namespace {
using Ring = std::vector<Vec2>;

// Counter-clockwise from the lower left corner, without a repeated closing point.
Ring square(double x0, double y0, double size) {
    return {{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}};
}

// Sums the triangles and checks each one's orientation on the way, so a total that is right only
// because negative areas cancel still fails.
double area_of(const std::vector<Triangle>& tris) {
    double a = 0.0;
    for (const Triangle& t : tris) {
        double s = (t[1] - t[0]).det(t[2] - t[0]) * 0.5;
        EXPECT_GT(s, 0.0);  // counter-clockwise, no slivers of negative area
        a += s;
    }
    return a;
}

// An edge or corner counts as covered, so a sample point meant to be uncovered must keep clear of
// triangle edges.
bool covered(Vec2 p, const std::vector<Triangle>& tris) {
    for (const Triangle& t : tris)
        if (point_in_polygon(p, {t[0], t[1], t[2]}, 1e-12) != PointLocation::OUTSIDE) return true;
    return false;
}

// Triangulates the regions a hatch of the given style fills, as the R12 writer does.
std::vector<Triangle> fill(const std::vector<Ring>& rings, int style) {
    std::vector<Triangle> out;
    // Each FillPolygon holds indices into rings: one outline and the holes to cut from it. An
    // island inside a hole comes back as an outline of its own, so the triangles of separate
    // regions are simply collected.
    for (const FillPolygon& f : fill_polygons(nest_polygons(rings), style)) {
        std::vector<Ring> holes;
        for (std::size_t h : f.holes) holes.push_back(rings[h]);
        auto tris = earcut(rings[f.outer], holes);
        out.insert(out.end(), tris.begin(), tris.end());
    }
    return out;
}
}

TEST(Polygons, SignedAreaAndLocation) {
    Ring sq = square(0, 0, 10);
    EXPECT_DOUBLE_EQ(signed_area(sq), 100.0);
    EXPECT_DOUBLE_EQ(signed_area(Ring(sq.rbegin(), sq.rend())), -100.0);
    Ring closed = sq;
    closed.push_back(sq.front());
    EXPECT_DOUBLE_EQ(signed_area(closed), 100.0);
    // Two points enclose no area, so the result is exactly zero.
    EXPECT_EQ(signed_area({{0, 0}, {1, 1}}), 0.0);
    EXPECT_EQ(point_in_polygon({5, 5}, sq), PointLocation::INSIDE);
    EXPECT_EQ(point_in_polygon({10, 5}, sq), PointLocation::ON_BOUNDARY);
    EXPECT_EQ(point_in_polygon({0, 0}, sq), PointLocation::ON_BOUNDARY);
    EXPECT_EQ(point_in_polygon({11, 5}, sq), PointLocation::OUTSIDE);
    EXPECT_EQ(point_in_polygon({5, 5}, {}), PointLocation::OUTSIDE);
}

TEST(Polygons, OddCrossingsDecideInsideWithoutATolerance) {
    // An L-shaped ring: the notch is outside although it lies within the box.
    const Ring ell{{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 10}, {0, 10}};
    struct Case { Vec2 p; bool inside; };
    for (const Case& c : {Case{{2, 2}, true}, Case{{8, 2}, true}, Case{{2, 8}, true}, Case{{8, 8}, false},
                          Case{{-1, 5}, false}, Case{{5, 10.5}, false}}) {
        EXPECT_EQ(crosses_odd(c.p, ell), c.inside) << c.p.x << "," << c.p.y;
        // Away from the edges it agrees with the located answer.
        EXPECT_EQ(point_in_polygon(c.p, ell) == PointLocation::INSIDE, c.inside) << c.p.x << "," << c.p.y;
    }
    EXPECT_FALSE(crosses_odd({0.5, 0.5}, {{0, 0}, {1, 1}}));  // fewer than three points enclose nothing
}

TEST(Polygons, RayCrossesAnEdgeThatSpansThePointsHeightOnItsRight) {
    struct Case { const char* name; Vec2 p; Vec2 a; Vec2 b; bool crosses; };
    for (const Case& c : {Case{"right of the point", {0, 0}, {2, -1}, {2, 1}, true},
                          Case{"left of the point", {3, 0}, {2, -1}, {2, 1}, false},
                          Case{"above the point", {0, 0}, {2, 1}, {2, 3}, false},
                          Case{"horizontal", {0, 0}, {1, 0}, {3, 0}, false},
                          Case{"zero length", {0, 0}, {2, 0}, {2, 0}, false},
                          // A vertex at the point's height counts as below it.
                          Case{"upper end on the ray", {0, 1}, {2, -1}, {2, 1}, false},
                          Case{"lower end on the ray", {0, -1}, {2, -1}, {2, 1}, true}})
        for (const bool reversed : {false, true})
            EXPECT_EQ(ray_crosses_edge(c.p, reversed ? c.b : c.a, reversed ? c.a : c.b), c.crosses)
                << c.name << (reversed ? " (reversed)" : "");
    // Rays through the diamond's side vertices: the two edges at each vertex count once together.
    const Ring diamond{{0, -2}, {2, 0}, {0, 2}, {-2, 0}};
    // From (-1, 0) the ray passes through (2, 0). The edge below ends there with its upper end and
    // does not count, the edge above starts there with its lower end and does, giving one
    // crossing: inside.
    for (const Vec2 p : {Vec2{-1, 0}, Vec2{0, 0}, Vec2{1, 0}}) EXPECT_TRUE(crosses_odd(p, diamond)) << p.x;
    // From (-3, 0) the vertices at x = -2 and x = 2 count once each, which is even; from (3, 0)
    // nothing lies to the right.
    for (const Vec2 p : {Vec2{-3, 0}, Vec2{3, 0}}) EXPECT_FALSE(crosses_odd(p, diamond)) << p.x;
}

TEST(Earcut, SquareWithSquareHoleCoversTheRingOnly) {
    Ring outer = square(0, 0, 10), hole = square(3, 3, 4);
    auto tris = earcut(outer, {hole});
    EXPECT_NEAR(area_of(tris), 100.0 - 16.0, 1e-9);
    EXPECT_FALSE(covered({5, 5}, tris));
    EXPECT_TRUE(covered({1, 2.2}, tris));
    EXPECT_TRUE(covered({8.5, 5.3}, tris));
    // Either orientation, and a repeated closing point, give the same area.
    Ring reversed(outer.rbegin(), outer.rend());
    reversed.push_back(reversed.front());
    EXPECT_NEAR(area_of(earcut(reversed, {Ring(hole.rbegin(), hole.rend())})), 84.0, 1e-9);
}

TEST(Earcut, ConcaveOutlinesAndSeveralHoles) {
    Ring l{{0, 0}, {10, 0}, {10, 2}, {2, 2}, {2, 10}, {0, 10}};
    // The L is a 10 × 2 bar plus a 2 × 8 upright: 20 + 16.
    EXPECT_NEAR(area_of(earcut(l)), 36.0, 1e-9);
    Ring outer = square(0, 0, 20);
    std::vector<Ring> holes{square(2, 2, 3), square(10, 2, 3), square(2, 10, 3), square(12, 12, 5)};
    auto tris = earcut(outer, holes);
    EXPECT_NEAR(area_of(tris), 400.0 - 9 - 9 - 9 - 25, 1e-9);
    // These are the centres of the four holes.
    for (Vec2 c : {Vec2(3.5, 3.5), Vec2(11.5, 3.5), Vec2(3.5, 11.5), Vec2(14.5, 14.5)}) EXPECT_FALSE(covered(c, tris));
    // A circle-like polygon of many points with a round hole.
    Ring circle, inner;
    for (int i = 0; i < 200; ++i) {
        double a = 2 * std::numbers::pi * i / 200;
        circle.push_back(Vec2::from_angle(a, 10));
        // The negative angle makes the inner ring clockwise, so its signed area is negative and
        // the sum below is the outline minus the hole. At most 5 from the origin, the ring stays
        // within the outline.
        inner.push_back(Vec2::from_angle(-a, 4) + Vec2(1, 0));
    }
    EXPECT_NEAR(area_of(earcut(circle, {inner})), signed_area(circle) + signed_area(inner), 1e-6);
}

TEST(Earcut, DegenerateInputGivesNothingOrSkipsTheHole) {
    // Two points, points on one line and a NaN coordinate each give an empty list.
    EXPECT_TRUE(earcut({{0, 0}, {1, 1}}).empty());
    EXPECT_TRUE(earcut({{0, 0}, {1, 1}, {2, 2}}).empty());
    EXPECT_TRUE(earcut({{0, 0}, {1, 0}, {NAN, 1}}).empty());
    // A hole outside the outline is ignored; a collinear point is harmless.
    Ring outer{{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}};
    EXPECT_NEAR(area_of(earcut(outer, {square(20, 20, 2)})), 100.0, 1e-9);
}

TEST(NestPolygons, NestsHolesAndIslandsAsHatchStylesFillThem) {
    // outer 0 ⊃ hole 1 ⊃ island 2; a separate square 3.
    std::vector<Ring> rings{square(0, 0, 10), square(2, 2, 6), square(4, 4, 2), square(20, 0, 5)};
    auto nest = nest_polygons(rings);
    // Sizes are asserted before indexing, so a wrong nest ends the test instead of reading past a
    // vector's end.
    ASSERT_EQ(nest.size(), 2u);
    EXPECT_EQ(nest[0].ring, 0u);
    ASSERT_EQ(nest[0].children.size(), 1u);
    EXPECT_EQ(nest[0].children[0].ring, 1u);
    ASSERT_EQ(nest[0].children[0].children.size(), 1u);
    EXPECT_EQ(nest[0].children[0].children[0].ring, 2u);
    EXPECT_EQ(nest[1].ring, 3u);

    struct Case { int style; double area; bool hole_filled, island_filled; };
    // The areas are 100 for the outer square, 36 for the hole, 4 for the island and 25 for the
    // separate square. Style 0 alternates and fills the island again, 93 in total; style 1 stops
    // after the hole, 89; style 2 ignores inner rings and fills the outer squares whole, 125.
    for (const Case& c : {Case{0, 100 - 36 + 4 + 25, false, true}, Case{1, 100 - 36 + 25, false, false},
                          Case{2, 100 + 25, true, true}}) {
        auto tris = fill(rings, c.style);
        EXPECT_NEAR(area_of(tris), c.area, 1e-9) << c.style;
        // (3, 5) is inside the hole, which starts at x = 2, but left of the island, which starts
        // at x = 4.
        EXPECT_EQ(covered({3, 5}, tris), c.hole_filled) << c.style;
        EXPECT_EQ(covered({5, 5}, tris), c.island_filled) << c.style;
    }
}

TEST(NestPolygons, SquareWithHoleStyle2FillsTheHoleToo) {
    std::vector<Ring> rings{square(0, 0, 10), square(3, 3, 4)};
    EXPECT_NEAR(area_of(fill(rings, 0)), 84.0, 1e-9);
    EXPECT_NEAR(area_of(fill(rings, 2)), 100.0, 1e-9);
    // The nesting does not depend on the order of the rings.
    std::vector<Ring> swapped{rings[1], rings[0]};
    auto nest = nest_polygons(swapped);
    ASSERT_EQ(nest.size(), 1u);
    // Indices follow the input order, so the outer square is now ring 1 and its hole ring 0.
    EXPECT_EQ(nest[0].ring, 1u);
    EXPECT_EQ(nest[0].children.at(0).ring, 0u);
}
