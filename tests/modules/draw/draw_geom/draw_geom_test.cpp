/*
 * Checks the point calculations behind polygons, ellipses, arcs and rectangles, each of which
 * turns a few given points into vertices or axes. Input that gives no shape yields an empty list
 * or no value instead of an exception. Results that go through trigonometry are compared within
 * 1e-12.
 */
#include "modules/draw/draw_geom/draw_geom.h"

#include <gtest/gtest.h>

#include <cmath>

#include "dxf/math/angles.h"

namespace pelmio {
namespace {

using dxf::Vec2;

TEST(DrawGeom, PolygonsPutAVertexOrAnEdgeMidpointOnTheRadiusPoint) {
    struct Case {
        int sides;
        bool inscribed;
        Vec2 first;
        double circumradius;
    };
    const double root2 = std::sqrt(2.0);
    // When not inscribed, the radius point is an edge midpoint and the vertices lie further out,
    // at 2 / cos(180° / sides). That is 2√2 for four sides and 4 / √3 for six.
    for (const Case& c : {Case{4, true, {2, 0}, 2.0}, Case{4, false, {2, 2}, 2.0 * root2},
                          Case{3, true, {2, 0}, 2.0}, Case{6, false, {2, 2 * std::tan(dxf::PI / 6)}, 4 / std::sqrt(3.0)}}) {
        const std::vector<Vec2> v = polygon_vertices({0, 0}, {2, 0}, c.sides, c.inscribed);
        ASSERT_EQ(v.size(), static_cast<std::size_t>(c.sides)) << c.sides << c.inscribed;
        EXPECT_NEAR(v[0].distance(c.first), 0, 1e-12) << c.sides << c.inscribed;
        for (const Vec2& p : v) EXPECT_NEAR(p.magnitude(), c.circumradius, 1e-12) << c.sides << c.inscribed;
    }
    // A centre equal to the radius point has no radius, and two sides make no polygon.
    EXPECT_TRUE(polygon_vertices({1, 1}, {1, 1}, 5, true).empty());
    EXPECT_TRUE(polygon_vertices({0, 0}, {2, 0}, 2, true).empty());
}

TEST(DrawGeom, EllipseAxesTakeTheLongerAxisAsMajor) {
    struct Case {
        Vec2 axis1_end, axis2_point, major;
        double ratio;
    };
    // In the second row the second axis is longer, 8 against 4, so it becomes the major one with
    // ratio 4 / 8. It points to (0, 8) although the given point was (0, -8). Equal axes keep the
    // first as major.
    for (const Case& c : {Case{{4, 0}, {0, 2}, {4, 0}, 0.5}, Case{{4, 0}, {0, -8}, {0, 8}, 0.5},
                          Case{{0, 3}, {3, 0}, {0, 3}, 1.0}}) {
        const auto axes = ellipse_axes({0, 0}, c.axis1_end, c.axis2_point);
        ASSERT_TRUE(axes);
        EXPECT_NEAR(axes->major.distance(c.major), 0, 1e-12);
        EXPECT_NEAR(axes->ratio, c.ratio, 1e-12);
    }
    EXPECT_FALSE(ellipse_axes({0, 0}, {0, 0}, {0, 2}));
    EXPECT_FALSE(ellipse_axes({0, 0}, {4, 0}, {0, 1e-10}));
    const std::vector<Vec2> outline = ellipse_outline({0, 0}, {4, 0}, {0, 2});
    // The outline returns to its start, so it has one point more than it has pieces.
    ASSERT_EQ(outline.size(), static_cast<std::size_t>(ELLIPSE_OUTLINE_PIECES) + 1);
    EXPECT_NEAR(outline.front().distance({4, 0}), 0, 1e-12);
    EXPECT_NEAR(outline.back().distance({4, 0}), 0, 1e-12);
    for (const Vec2& p : outline) EXPECT_NEAR(p.x * p.x / 16 + p.y * p.y / 4, 1.0, 1e-12);
    EXPECT_TRUE(ellipse_outline({0, 0}, {4, 0}, {0, 0}).empty());
}

TEST(DrawGeom, DirectionsAndCentreArcsReadAnglesInDegrees) {
    // The second point sets the radius and the third only a direction: it is 6 away, yet the
    // radius stays 2.
    const CenterArc arc = arc_by_center({1, 1}, {1, 3}, {-5, 1});
    EXPECT_DOUBLE_EQ(arc.radius, 2);
    EXPECT_NEAR(arc.start_angle, 90, 1e-12);
    EXPECT_NEAR(arc.end_angle, 180, 1e-12);
    // The same downward direction reads -90 as an arc's end but 270 from direction_degrees, so the
    // two must not be compared directly.
    EXPECT_NEAR(arc_by_center({0, 0}, {3, 0}, {0, -1}).end_angle, -90, 1e-12);
    EXPECT_NEAR(direction_degrees({0, 0}, {0, -1}), 270, 1e-12);
    EXPECT_DOUBLE_EQ(direction_degrees({1, 1}, {2, 1}), 0);
    // The second corner shares the first point's y and the third is the opposite corner. With a
    // negative height the order runs clockwise.
    const std::vector<Vec2> rect = rectangle_vertices({0, 0}, {3, -2});
    EXPECT_EQ(rect, (std::vector<Vec2>{{0, 0}, {3, 0}, {3, -2}, {0, -2}}));
}

} // namespace
} // namespace pelmio
