/*
 * Checks the geometry behind ordinate dimensions and arc dimensions. The ordinate tests derive the
 * kind from the pull of the leader, then hand that kind on to get the value and the axis. The arc
 * tests rest on ArcGeom, in degrees and counter-clockwise: arc entities and bulged polyline edges
 * are turned into that form, and the dimension points and preview are worked out from it.
 */
#include "modules/annotate/dim_ordinate_arc/dim_ordinate_arc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "dxf/document/document.h"
#include "dxf/entities/factories.h"

namespace pelmio {
namespace {

using dxf::Vec2;

// A failure is reported at these two lines, not at the call, so the label tells which point was
// off.
void expect_near(Vec2 got, Vec2 want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-9) << what;
    EXPECT_NEAR(got.y, want.y, 1e-9) << what;
}

TEST(Ordinate, ThePullDecidesTheAxisAndTheValueHasNoSign) {
    struct Case {
        Vec2 feature, base, leader_end;
        OrdinateKind kind;
        double value;
        const char* axis;
    };
    // A pull of (0, 1000) gives X, (1000, 0) gives Y, and the tie (500, 500) goes to X. The value
    // is the unsigned distance from the base along that axis: 400 against a base of 1000 gives
    // 600, and −700 against 100 gives 800.
    for (const Case& c : {Case{{1200, 3400}, {0, 0}, {1200, 4400}, ORD_X, 1200, "X"},
                          Case{{1200, 3400}, {0, 0}, {2200, 3400}, ORD_Y, 3400, "Y"},
                          Case{{1200, 3400}, {0, 0}, {1700, 3900}, ORD_X, 1200, "X"},
                          Case{{400, 0}, {1000, 0}, {400, 500}, ORD_X, 600, "X"},
                          Case{{-50, -700}, {100, 100}, {-900, -650}, ORD_Y, 800, "Y"}}) {
        const OrdinateKind kind = ordinate_kind(c.feature, c.leader_end);
        EXPECT_EQ(kind, c.kind) << c.leader_end.x << "," << c.leader_end.y;
        EXPECT_DOUBLE_EQ(ordinate_value(c.feature, c.base, kind), c.value);
        EXPECT_EQ(ordinate_axis(kind), c.axis);
        EXPECT_EQ(ordinate_offset(c.feature, c.leader_end), c.leader_end - c.feature);
    }
}

TEST(Ordinate, TheLeaderJogsHalfwayOnlyWhenTheCursorLiesOffTheAxis) {
    struct Case {
        Vec2 end;
        OrdinateKind kind;
        std::vector<Vec2> leader;
    };
    const Vec2 f{100, 200};
    // An X leader leaves the feature vertically, a Y leader horizontally. From (100, 200) to (300,
    // 600) the X leader turns at y = (200 + 600) / 2 = 400; to (−500, 260) the Y leader turns at x
    // = (100 − 500) / 2 = −200.
    for (const Case& c : {Case{{300, 600}, ORD_X, {f, {100, 400}, {300, 400}, {300, 600}}},
                          Case{{100, -50}, ORD_X, {f, {100, -50}}},
                          Case{{-500, 260}, ORD_Y, {f, {-200, 200}, {-200, 260}, {-500, 260}}},
                          Case{{700, 200}, ORD_Y, {f, {700, 200}}}}) {
        EXPECT_EQ(ordinate_leader(f, c.end, c.kind), c.leader) << c.end.x << "," << c.end.y;
    }
}

TEST(ArcGeom, SpanLengthAndAnglesRunCounterClockwise) {
    struct Case {
        double start, end, span;
    };
    // The span is end minus start, plus 360 when that is not positive: 10 − 350 = −340 gives 20.
    // Equal angles therefore mean a full circle, not an empty arc.
    for (const Case& c : {Case{350, 10, 20}, Case{10, 350, 340}, Case{0, 360, 360}, Case{45, 45, 360},
                          Case{90, 0, 270}}) {
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // argument.
        EXPECT_NEAR((ArcGeom{0, 0, 1, c.start, c.end}.span_deg()), c.span, 1e-9) << c.start << "→" << c.end;
    }
    const ArcGeom quarter{10, 20, 1000, 0, 90};
    EXPECT_NEAR(quarter.length(), 1570.7963267948966, 1e-9);
    expect_near(quarter.start_point(), {1010, 20}, "start");
    expect_near(quarter.end_point(), {10, 1020}, "end");

    const ArcGeom wrap{0, 0, 10, 350, 10};
    EXPECT_TRUE(wrap.contains_angle(0));
    EXPECT_TRUE(wrap.contains_angle(-5));
    EXPECT_FALSE(wrap.contains_angle(180));
    // Within the angles the distance is to the arc; outside, to the nearer end.
    EXPECT_NEAR(wrap.distance_to({13, 0}), 3, 1e-12);
    // The centre has no direction of its own, yet its distance is still the radius.
    EXPECT_NEAR(wrap.distance_to({0, 0}), 10, 1e-12);
    EXPECT_NEAR(wrap.distance_to({-10, 0}), wrap.start_point().distance({-10, 0}), 1e-12);

    const std::vector<Vec2> points = wrap.polyline();
    ASSERT_EQ(points.size(), 5u) << "20° in steps of at most 5°";
    expect_near(points.front(), wrap.start_point(), "first");
    expect_near(points.back(), wrap.end_point(), "last");
    EXPECT_EQ((ArcGeom{0, 0, 1, 0, 1e-3}.polyline().size()), 2u) << "never fewer than two points";
}

TEST(PolylineArcs, BulgedEdgesBecomeCounterClockwiseArcs) {
    auto doc = dxf::new_document();
    dxf::BlockLayout& ms = doc->modelspace();
    // Bulge −1 from (0, 0) to (2, 0): the clockwise half circle about (1, 0).
    const dxf::EntityPtr half = dxf::add_lwpolyline(ms, {{0, 0, 0, 0, -1}, {2, 0, 0, 0, 0}});
    // A bulge is the tangent of a quarter of the edge's angle, so −1 is a clockwise half circle.
    // Swapping its ends keeps the same curve while the angles run counter-clockwise.
    const auto arcs = polyline_arcs(*half);
    ASSERT_EQ(arcs.size(), 1u);
    const ArcGeom& a = arcs[0].second;
    expect_near(a.center(), {1, 0}, "centre");
    EXPECT_NEAR(a.radius, 1, 1e-12);
    expect_near(a.start_point(), {2, 0}, "runs from the end vertex");
    expect_near(a.end_point(), {0, 0}, "to the start vertex");
    EXPECT_NEAR(a.span_deg(), 180, 1e-9);
    EXPECT_TRUE(a.contains_angle(90)) << "through (1, 1)";

    // A closed square whose closing edge bulges out; the last vertex's bulge
    // draws an edge only while the polyline is closed.
    const dxf::PointList square{{0, 0, 0, 0, 0}, {100, 0, 0, 0, 0}, {100, 100, 0, 0, 0}, {0, 100, 0, 0, 1}};
    const dxf::EntityPtr closed = dxf::add_lwpolyline(ms, square, "xyseb", true);
    const dxf::EntityPtr open = dxf::add_lwpolyline(ms, square, "xyseb", false);
    const auto closed_arcs = polyline_arcs(*closed);
    ASSERT_EQ(closed_arcs.size(), 1u);
    // The index is that of the edge's first vertex, here 3 for the edge from (0, 100) back to (0,
    // 0).
    EXPECT_EQ(closed_arcs[0].first, 3u);
    expect_near(closed_arcs[0].second.center(), {0, 50}, "closing edge's centre");
    EXPECT_TRUE(polyline_arcs(*open).empty());
    const std::optional<ArcGeom> picked = arc_of(*closed, Vec2{-50, 50});
    ASSERT_TRUE(picked);
    EXPECT_NEAR(picked->radius, 50, 1e-9);

    // Straight edges, coincident ends and a single vertex give none.
    EXPECT_TRUE(polyline_arcs(*dxf::add_lwpolyline(ms, {{0, 0, 0, 0, 0.5}, {0, 0, 0, 0, 0}, {5, 5, 0, 0, 0}})).empty());
    EXPECT_TRUE(polyline_arcs(*dxf::add_lwpolyline(ms, {{0, 0, 0, 0, 1}})).empty());
}

TEST(ArcOf, ReadsArcsAndTheNearestPolylineEdge) {
    auto doc = dxf::new_document();
    dxf::BlockLayout& ms = doc->modelspace();
    const std::optional<ArcGeom> arc = arc_of(*dxf::add_arc(ms, {5, 6, 0}, 10, -30, 400));
    ASSERT_TRUE(arc);
    // Angles are brought into one turn: −30 becomes 330 and 400 becomes 40.
    EXPECT_NEAR(arc->start_deg, 330, 1e-9);
    EXPECT_NEAR(arc->end_deg, 40, 1e-9);
    // Radii a file may hold though no arc could be drawn with them.
    for (const double r : {0.0, -3.0}) {
        const dxf::EntityPtr bad = dxf::add_arc(ms, {0, 0, 0}, 1, 0, 90);
        bad->set("radius", r);
        EXPECT_FALSE(arc_of(*bad)) << r;
    }
    EXPECT_FALSE(arc_of(*dxf::add_line(ms, {0, 0, 0}, {1, 0, 0})));
    EXPECT_FALSE(arc_of(*dxf::add_circle(ms, {0, 0, 0}, 5)));

    // Two bulged edges: no pick gives the first, a pick the nearer.
    const dxf::EntityPtr two = dxf::add_lwpolyline(ms, {{0, 0, 0, 0, 1}, {10, 0, 0, 0, 1}, {30, 0, 0, 0, 0}});
    EXPECT_NEAR(arc_of(*two)->radius, 5, 1e-9);
    // The edges are half circles below the x axis, about (5, 0) with radius 5 and about (20, 0)
    // with radius 10, so each pick lies right on one of them.
    EXPECT_NEAR(arc_of(*two, Vec2{20, -10})->radius, 10, 1e-9);
    EXPECT_NEAR(arc_of(*two, Vec2{5, -5})->radius, 5, 1e-9);
}

TEST(ArcDimension, PointsAndPreviewFollowTheLocation) {
    const ArcGeom arc{100, 100, 1000, 0, 90};
    const ArcDimPoints away = arc_dim_points(arc, {100, 1600});
    expect_near(away.base, {100, 1600}, "base is the location");
    expect_near(away.center, {100, 100}, "centre");
    expect_near(away.p1, {1100, 100}, "p1 is the start");
    expect_near(away.p2, {100, 1100}, "p2 is the end");

    // A location on the centre gives neither direction nor radius, so the base falls back to the
    // arc's middle angle, 45°, at 1.2 × 1000 = 1200.
    const ArcDimPoints on_centre = arc_dim_points(arc, {100, 100});
    const double r = 1200 / std::numbers::sqrt2;
    expect_near(on_centre.base, {100 + r, 100 + r}, "1.2 × radius through the middle");

    // The radius is the location's distance to the centre, 1500 here, while the angles stay the
    // arc's own: 90 / 5 = 18 steps make 19 points.
    const std::vector<Vec2> preview = arc_dim_preview(arc, {100 + 1500, 100});
    ASSERT_EQ(preview.size(), 19u) << "90° in steps of 5°";
    for (const Vec2& p : preview) EXPECT_NEAR(p.distance(arc.center()), 1500, 1e-9);
    expect_near(preview.back(), {100, 1600}, "ends on the end angle");
    for (const Vec2& p : arc_dim_preview(arc, {100, 100})) EXPECT_NEAR(p.distance(arc.center()), 1200, 1e-9);
}

} // namespace
} // namespace pelmio
