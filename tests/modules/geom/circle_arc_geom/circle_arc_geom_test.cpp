#include "modules/geom/circle_arc_geom/circle_arc_geom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dxf/math/arcs.h"

namespace pelmio {
namespace {

using dxf::Vec2;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

TEST(CircleArcGeom, ThreePointArcsKeepTheMiddlePointWhicheverWayTheyWereClicked) {
    struct Case {
        Vec2 s, t, e;
        double start, end;
        bool ccw;
    };
    const Case cases[] = {
        {{1, 0}, {0, -1}, {-1, 0}, 180, 0, false},
        {{-1, 0}, {0, -1}, {1, 0}, 180, 0, true},
        {{1, 0}, {0, 1}, {-1, 0}, 0, 180, true},
        {{-1, 0}, {0, 1}, {1, 0}, 0, 180, false},
    };
    for (const Case& c : cases) {
        const auto arc = arc_from_3_points(c.s, c.t, c.e);
        ASSERT_TRUE(arc.has_value());
        EXPECT_NEAR(arc->center.x, 0, 1e-12);
        EXPECT_NEAR(arc->center.y, 0, 1e-12);
        EXPECT_NEAR(arc->radius, 1, 1e-12);
        EXPECT_NEAR(arc->start_angle, c.start, 1e-9);
        EXPECT_NEAR(arc->end_angle, c.end, 1e-9);
        EXPECT_EQ(arc->ccw, c.ccw);
        // The counter-clockwise arc from start to end passes the middle click.
        const double mid = std::atan2(c.t.y, c.t.x) * dxf::RAD_TO_DEG;
        EXPECT_TRUE(angle_in_arc(mid, arc->start_angle, arc->end_angle));
        // As a plain shape it runs counter-clockwise through the same three points.
        const dxf::Arc plain = arc->arc();
        EXPECT_GT(plain.sweep, 0);
        EXPECT_TRUE(plain.contains_angle(mid * dxf::DEG));
        EXPECT_NEAR(plain.start_point().distance(c.ccw ? c.s : c.e), 0, 1e-9);
        EXPECT_NEAR(plain.end_point().distance(c.ccw ? c.e : c.s), 0, 1e-9);
    }
}

TEST(CircleArcGeom, DegenerateTrianglesGiveNoCircleAtAnyDistanceFromTheOrigin) {
    for (const double off : {0.0, 1e3, 1e6, -5e7}) {
        const Vec2 o{off, off * 0.5};
        // Height 1e-8 of the longest side 100: collinear under the relative test.
        EXPECT_TRUE(is_collinear(o + Vec2{0, 0}, o + Vec2{50, 1e-6}, o + Vec2{100, 0})) << off;
        EXPECT_FALSE(circle_from_3_points(o + Vec2{0, 0}, o + Vec2{50, 1e-6}, o + Vec2{100, 0})) << off;
        EXPECT_FALSE(arc_from_3_points(o + Vec2{0, 0}, o + Vec2{50, 1e-6}, o + Vec2{100, 0})) << off;
        // Two of them the same.
        EXPECT_FALSE(circle_from_3_points(o, o, o + Vec2{3, 4})) << off;
        // A real triangle far away still gives its circle.
        const auto c = circle_from_3_points(o + Vec2{1, 0}, o + Vec2{0, 1}, o + Vec2{-1, 0});
        ASSERT_TRUE(c.has_value()) << off;
        EXPECT_NEAR(c->center.x, o.x, 1e-6);
        EXPECT_NEAR(c->center.y, o.y, 1e-6);
        EXPECT_NEAR(c->radius, 1, 1e-6);
    }
    EXPECT_TRUE(is_collinear({0, 0}, {NaN, 1}, {2, 2}));
    EXPECT_FALSE(circle_from_2_points({1, 1}, {1, 1 + 1e-10}));
    EXPECT_FALSE(circle_from_2_points({Inf, 0}, {1, 1}));
    const auto two = circle_from_2_points({0, 0}, {4, 0});
    ASSERT_TRUE(two);
    EXPECT_EQ(two->center, Vec2(2, 0));
    EXPECT_EQ(two->radius, 2);
}

TEST(CircleArcGeom, AngleMembershipWrapsThroughZeroWithSlackAtBothEnds) {
    struct Case {
        double angle, start, end;
        bool in;
    };
    const Case cases[] = {
        {0, 350, 10, true},     {355, 350, 10, true},      {10.00000005, 350, 10, true},
        {20, 350, 10, false},   {349.99999995, 350, 10, true}, {349.9, 350, 10, false},
        {123, 40, 40, true},    {-10, 340, 20, true},       {180, -30, 30, false},
        {345, -30, 30, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(angle_in_arc(c.angle, c.start, c.end), c.in) << c.angle << " in " << c.start << ".." << c.end;
    }
}

TEST(CircleArcGeom, CentreAndOnCirclePointsHaveNoDirection) {
    EXPECT_FALSE(nearest_point_on_circle({0, 0}, {0, 0}, 5));
    EXPECT_TRUE(perpendicular_points_on_circle({0, 0}, {0, 0}, 5).empty());
    // On the circle: no tangent, only the far foot.
    EXPECT_TRUE(tangent_points({5, 0}, {0, 0}, 5).empty());
    const auto feet = perpendicular_points_on_circle({5, 0}, {0, 0}, 5);
    ASSERT_EQ(feet.size(), 1u);
    EXPECT_NEAR(feet[0].x, -5, 1e-12);
    // Outside: the near foot first.
    const auto both = perpendicular_points_on_circle({0, 9}, {0, 0}, 5);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_NEAR(both[0].y, 5, 1e-12);
    EXPECT_NEAR(both[1].y, -5, 1e-12);
    // On an arc over the upper half only the upper foot remains.
    const auto upper = perpendicular_points_on_circle({0, -9}, {0, 0}, 5, ArcSpan{0, 180});
    ASSERT_EQ(upper.size(), 1u);
    EXPECT_NEAR(upper[0].y, 5, 1e-12);
    // A cursor beyond an arc's ends gives no nearest point; within, the point on it.
    EXPECT_FALSE(nearest_point_on_circle({0, -9}, {0, 0}, 5, ArcSpan{0, 180}));
    const auto near = nearest_point_on_circle({0, 9}, {0, 0}, 5, ArcSpan{0, 180});
    ASSERT_TRUE(near);
    EXPECT_NEAR(near->y, 5, 1e-12);
    EXPECT_FALSE(nearest_point_on_circle({3, 3}, {0, 0}, 1e-10));
    EXPECT_FALSE(nearest_point_on_circle({3, NaN}, {0, 0}, 1));
}

TEST(CircleArcGeom, TangentsFromOutsideComeInOrderAndFollowTheArc) {
    const auto t = tangent_points({2, 0}, {0, 0}, 1);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_NEAR(t[0].x, 0.5, 1e-12);
    EXPECT_NEAR(t[0].y, std::sqrt(3.0) / 2, 1e-12);
    EXPECT_NEAR(t[1].x, 0.5, 1e-12);
    EXPECT_NEAR(t[1].y, -std::sqrt(3.0) / 2, 1e-12);
    EXPECT_TRUE(tangent_points({0.5, 0}, {0, 0}, 1).empty());
    // Only the lower tangent point lies on the lower half arc.
    const auto lower = tangent_points_on_arc({2, 0}, {0, 0}, 1, 180, 360);
    ASSERT_EQ(lower.size(), 1u);
    EXPECT_LT(lower[0].y, 0);
    // A negative start angle is the same angle plus 360.
    EXPECT_EQ(tangent_points_on_arc({2, 0}, {0, 0}, 1, -180, 0).size(), 1u);
    // The one nearer the cursor wins.
    const auto hit = nearest_tangent_point({2, 0}, {0.6, -1}, {0, 0}, 1);
    ASSERT_TRUE(hit);
    EXPECT_LT(hit->point.y, 0);
    EXPECT_NEAR(hit->distance, hit->point.distance({0.6, -1}), 1e-12);
    // Equal distances: the first (base + alpha) wins.
    const auto tie = nearest_tangent_point({2, 0}, {0.5, 0}, {0, 0}, 1);
    ASSERT_TRUE(tie);
    EXPECT_GT(tie->point.y, 0);
    EXPECT_FALSE(nearest_tangent_point({2, 0}, {0, 0}, {0, 0}, 1, ArcSpan{100, 260}));
}

TEST(CircleArcGeom, AnglesComeBackNormalised) {
    EXPECT_EQ(dxf::normalize_deg(-30), 330);
    EXPECT_EQ(dxf::normalize_deg(720), 0);
    EXPECT_EQ(dxf::normalize_deg(-1e-20), 0);
    const auto arc = arc_from_3_points({0, -1}, {1, 0}, {0, 1});
    ASSERT_TRUE(arc);
    EXPECT_NEAR(arc->start_angle, 270, 1e-9);
    EXPECT_NEAR(arc->end_angle, 90, 1e-9);
    EXPECT_TRUE(arc->ccw);
    EXPECT_TRUE(is_counter_clockwise({0, 0}, {1, 0}, {1, 1}));
    EXPECT_FALSE(is_counter_clockwise({0, 0}, {1, 0}, {2, 0}));
}

} // namespace
} // namespace pelmio
