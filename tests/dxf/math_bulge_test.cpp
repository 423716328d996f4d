/*
 * Checks the conversions between a polyline edge with a bulge and a circular arc. The bulge is the
 * tangent of a quarter of the sweep, positive for counter-clockwise. Two forms of the arc are
 * covered: bulge_to_arc gives a counter-clockwise arc, so a negative bulge swaps its ends, while
 * bulge_edge_arc keeps the direction of travel and carries the turn in the sign of its sweep.
 * Angle spans and the bounding boxes of arcs and circles are checked as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "dxf/math/arcs.h"
#include "dxf/math/bulge.h"

using namespace pelmio::dxf;

namespace {
}

TEST(Bulge, HalfCircleCentreAndRadius) {
    // Bulge 1 is a half turn counter-clockwise: from (0,0) to (10,0) it runs
    // below the chord, centre on the chord.
    auto arc = bulge_to_arc({0, 0}, {10, 0}, 1.0);
    ASSERT_TRUE(arc);
    EXPECT_TRUE(arc->center.is_close({5, 0}, 1e-12));
    EXPECT_NEAR(arc->radius, 5.0, 1e-12);
    // The arc runs from 180° through the bottom to 360°. Angles may differ by whole turns, so they
    // are normalized before the comparison.
    EXPECT_NEAR(normalize_rad(arc->start_angle), std::numbers::pi, 1e-12);
    EXPECT_NEAR(normalize_rad(arc->end_angle), 0.0, 1e-12);
    EXPECT_NEAR(bulge_radius({0, 0}, {10, 0}, -1.0), 5.0, 1e-12);
}

TEST(Bulge, NegativeBulgeSwapsTheArcEnds) {
    // With a chord of 10 and bulge 0.5 the arc rises 0.5 * 10 / 2 = 2.5 from the chord and has
    // radius 6.25, so the centre lies 6.25 - 2.5 = 3.75 from the chord.
    auto ccw = bulge_to_arc({0, 0}, {10, 0}, 0.5);
    auto cw = bulge_to_arc({0, 0}, {10, 0}, -0.5);
    ASSERT_TRUE(ccw && cw);
    // Mirror images about the chord.
    EXPECT_TRUE(ccw->center.is_close({cw->center.x, -cw->center.y}, 1e-12));
    EXPECT_GT(ccw->center.y, 0.0);  // a small ccw arc swells to the right of travel
    Vec2 s = cw->center + Vec2::from_angle(cw->start_angle, cw->radius);
    EXPECT_TRUE(s.is_close({10, 0}, 1e-9));  // the clockwise edge's arc starts at its end point
}

TEST(Bulge, RoundTripsThroughArcs) {
    // Sizes above 1 stand for more than a half turn: 2.5 sweeps about 273°, which puts the centre
    // on the other side of the chord than a small bulge does.
    for (double b : {0.1, 0.5, 1.0, 2.5, -0.3, -1.0, -4.0}) {
        Vec2 a{1.5, -2}, c{7, 3};
        auto arc = bulge_to_arc(a, c, b);
        ASSERT_TRUE(arc) << b;
        BulgeEdge e = arc_to_bulge(arc->center, arc->start_angle, arc->end_angle, arc->radius);
        // Positive bulges come back unchanged; negative ones as the reversed edge.
        EXPECT_NEAR(e.bulge, std::abs(b), 1e-9) << b;
        EXPECT_TRUE(e.start.is_close(b > 0 ? a : c, 1e-9)) << b;
        EXPECT_TRUE(e.end.is_close(b > 0 ? c : a, 1e-9)) << b;
        // Unlike the arc, the sweep keeps the sign of the bulge.
        EXPECT_NEAR(bulge_sweep(b), 4 * std::atan(b), 1e-15);
    }
}

TEST(Bulge, StraightEdgesHaveNoArc) {
    EXPECT_FALSE(bulge_to_arc({0, 0}, {1, 0}, 0.0));
    EXPECT_FALSE(bulge_to_arc({0, 0}, {1, 0}, 1e-13));
    // Coincident end points have no chord, so even a large bulge defines no centre.
    EXPECT_FALSE(bulge_center({2, 2}, {2, 2}, 1.0));
    EXPECT_EQ(bulge_radius({0, 0}, {1, 0}, 0.0), 0.0);
    // Equal angles are read as a zero sweep here, not as a full circle.
    EXPECT_EQ(arc_to_bulge({0, 0}, 1.0, 1.0, 5.0).bulge, 0.0);
}

TEST(ArcSpans, EqualAnglesZeroWholeTurns360) {
    struct Case { double s, e, span; };
    // Equal angles give 0, but angles that differ by whole turns give 360, also for two turns.
    // Other differences wrap into one turn: 350 to 10 is 20, and 10 to 9 is 359.
    for (const Case& c : {Case{10, 80, 70}, Case{350, 10, 20}, Case{30, 30, 0}, Case{0, 360, 360},
                          Case{-90, 270, 360}, Case{90, -90, 180}, Case{0, 720, 360}, Case{10, 9, 359}}) {
        EXPECT_NEAR(arc_span_deg(c.s, c.e), c.span, 1e-9) << c.s << " " << c.e;
    }
    EXPECT_EQ(ellipse_param_span(1.0, 1.0), 0.0);
    EXPECT_NEAR(ellipse_param_span(0.0, 2 * std::numbers::pi), 2 * std::numbers::pi, 1e-15);
    EXPECT_NEAR(ellipse_param_span(5.0, 1.0), 2 * std::numbers::pi - 4.0, 1e-12);
}

TEST(ArcBoxes, ExactBoxesOfArcsAndCircles) {
    // Centre and angles are in the arc's own coordinate system, set by the extrusion, while lo and
    // hi are world coordinates.
    struct Case { Vec3 c; double r, s, e; Vec3 extrusion; Vec3 lo, hi; };
    for (const Case& k : {
             // The box takes in the axis extremes that the sweep passes. From 350 to 10 it crosses
             // 0°, so x reaches 10 although both ends stop at 10 * cos(10°) = 9.848.
             Case{{0, 0, 0}, 10, 0, 90, Z_AXIS, {0, 0, 0}, {10, 10, 0}},
             Case{{0, 0, 0}, 10, 350, 10, Z_AXIS, {9.84807753, -1.73648178, 0}, {10, 1.73648178, 0}},
             Case{{0, 0, 0}, 10, 30, 30, Z_AXIS, {-10, -10, 0}, {10, 10, 0}},  // equal angles: whole circle
             Case{{10, 5, 0}, 2, 0, 90, {0, 0, -1}, {-12, 5, 0}, {-10, 7, 0}}, // -Z arc runs mirrored
         }) {
        BoundingBox b = arc_bbox(k.c, k.r, k.s, k.e, k.extrusion);
        ASSERT_TRUE(b.has_data());
        EXPECT_TRUE(b.extmin().is_close(k.lo, 1e-7)) << b.extmin().x << " " << b.extmin().y;
        EXPECT_TRUE(b.extmax().is_close(k.hi, 1e-7)) << b.extmax().x << " " << b.extmax().y;
    }
    BoundingBox circle = circle_bbox({10, 5, 0}, 3, {0, 0, -1});
    // An extrusion of -Z points the local x axis to world -X, so the centre (10, 5) lands at (-10,
    // 5).
    EXPECT_TRUE(circle.center().is_close({-10, 5, 0}, 1e-12));
    EXPECT_TRUE(circle.size().is_close({6, 6, 0}, 1e-12));
    // A circle standing upright in the XZ plane.
    BoundingBox tilted = circle_bbox({0, 0, 0}, 1, {0, 1, 0});
    EXPECT_TRUE(tilted.size().is_close({2, 0, 2}, 1e-12));
}

TEST(BulgeEdgeArc, StartsAtTheEdgeStartAndSweepsBySignedAngle) {
    struct Case { Vec2 start, end; double bulge; Vec2 centre; double radius, start_angle, sweep; };
    const double pi = std::numbers::pi;
    // A positive bulge turns counter-clockwise: the half turn from (0, 0) to
    // (10, 0) runs below the chord, the negative one above it.
    for (const Case& c : {Case{{0, 0}, {10, 0}, 1.0, {5, 0}, 5, pi, pi},
                          Case{{0, 0}, {10, 0}, -1.0, {5, 0}, 5, pi, -pi},
                          Case{{10, 0}, {0, 10}, std::tan(pi / 8), {0, 0}, 10, 0, pi / 2}}) {
        const std::optional<Arc> arc = bulge_edge_arc(c.start, c.end, c.bulge);
        ASSERT_TRUE(arc) << c.bulge;
        EXPECT_TRUE(arc->center.is_close(c.centre, 1e-9)) << arc->center.x << "," << arc->center.y;
        EXPECT_NEAR(arc->radius, c.radius, 1e-9);
        // The remainder brings the difference into -π to π, so a start angle of -π passes for π.
        EXPECT_NEAR(std::remainder(arc->start - c.start_angle, 2 * pi), 0.0, 1e-9);
        EXPECT_NEAR(arc->sweep, c.sweep, 1e-12);
        if (c.end.y == 0) {
            // The middle of the half turn lies at y = -5 for the positive sweep and at y = 5 for
            // the negative one, so the product is negative for both. The quarter arc does not end
            // on y = 0 and is skipped.
            EXPECT_LT(arc->at(arc->start + arc->sweep / 2).y * c.sweep, 0) << "the side of the chord";
        }
        EXPECT_TRUE(arc->start_point().is_close(c.start, 1e-9));
        EXPECT_TRUE(arc->end_point().is_close(c.end, 1e-9));
    }
    EXPECT_FALSE(bulge_edge_arc({0, 0}, {10, 0}, 0.0));
    EXPECT_FALSE(bulge_edge_arc({0, 0}, {10, 0}, 1e-13));
    EXPECT_FALSE(bulge_edge_arc({0, 0}, {0, 0}, 0.5));
    EXPECT_FALSE(bulge_edge_arc({0, 0}, {10, 0}, std::nan("")));
    EXPECT_FALSE(bulge_edge_arc({0, 0}, {1e-6, 0}, 0.5, 1e-3));  // below the caller's shortest chord
    // The same chord passes with the default limit, which must therefore be smaller than 1e-6.
    EXPECT_TRUE(bulge_edge_arc({0, 0}, {1e-6, 0}, 0.5));
}
