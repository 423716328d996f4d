/*
 * Checks plane arcs, segments, circles and boxes against values small enough to work out by hand.
 * An arc is held as centre, radius, start angle and signed sweep in radians, so its direction lies
 * in the sign of the sweep. The tests share no state and run in any order; cases of zero length,
 * zero sweep and touching edges are pinned down beside the ordinary ones.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "dxf/math/shapes.h"

using namespace pelmio::dxf;

TEST(Shapes, ArcContainsAnglesAcrossTheZeroDirection) {
    // From 300° counter-clockwise to 60°: the sweep passes 0.
    const Arc arc = Arc::ccw({0, 0}, 1.0, 300 * DEG, 60 * DEG);
    // 60° − 300° is −240°, and one full turn more gives the 120° sweep.
    EXPECT_NEAR(arc.sweep, 120 * DEG, 1e-12);
    struct Case { double deg; double tol_deg; bool on; };
    // The angle is taken modulo a turn: −30° is 330° and 400° is 40°, both on the arc. 299° and
    // 61° miss the ends by 1°, so a tolerance of 2° lets them in.
    for (const Case& c : {Case{0, 0, true}, Case{-30, 0, true}, Case{59.9, 0, true}, Case{90, 0, false},
                          Case{180, 0, false}, Case{299, 0, false}, Case{299, 2, true}, Case{61, 2, true},
                          Case{400, 0, true}}) {
        EXPECT_EQ(arc.contains_angle(c.deg * DEG, c.tol_deg * DEG), c.on) << c.deg << "° tol " << c.tol_deg;
    }
}

TEST(Shapes, AClockwiseArcHasTheSamePointsCounterClockwise) {
    // The fourth value is the sweep, not an end angle: this arc runs from 90° down to 0°.
    // Reversed, it starts at 0° and sweeps +90°, so the end points swap.
    const Arc cw{{1, 2}, 3.0, 90 * DEG, -90 * DEG};
    const Arc ccw = cw.counter_clockwise();
    EXPECT_NEAR(ccw.sweep, 90 * DEG, 1e-12);
    EXPECT_TRUE(ccw.start_point().is_close(cw.end_point(), 1e-12));
    EXPECT_TRUE(ccw.end_point().is_close(cw.start_point(), 1e-12));
    EXPECT_TRUE(cw.contains_angle(45 * DEG));
    EXPECT_FALSE(cw.contains_angle(135 * DEG));
    // Equal angles make a whole circle, as an ARC entity draws them.
    EXPECT_TRUE(Arc::ccw({0, 0}, 1.0, 1.0, 1.0).is_full());
}

TEST(Shapes, SegmentClosestPointClampsToTheEnds) {
    const Segment s{{0, 0}, {10, 0}};
    EXPECT_TRUE(s.closest({5, 3}).is_close({5, 0}));
    EXPECT_TRUE(s.closest({-4, 3}).is_close({0, 0}));
    EXPECT_TRUE(s.closest({14, -3}).is_close({10, 0}));
    EXPECT_DOUBLE_EQ(s.distance({14, -3}), 5.0);
    // A segment of length 0 is its point.
    EXPECT_DOUBLE_EQ((Segment{{1, 1}, {1, 1}}).distance({4, 5}), 5.0);
}

TEST(Shapes, SegmentDistanceWithAMinimumLengthTreatsShortPiecesAsTheirStart) {
    struct Case { const char* name; Segment s; Vec2 p; double min_length; double want; };
    // A piece shorter than min_length is measured from its start. The third case therefore expects
    // hypot(1e-7, 1), which differs from 1 by more than EXPECT_DOUBLE_EQ forgives; the fourth
    // projects normally and gives 1.
    for (const Case& c : {Case{"long piece, foot inside", {{0, 0}, {10, 0}}, {5, 3}, 1e-9, 3.0},
                          Case{"long piece, past the end", {{0, 0}, {10, 0}}, {13, 4}, 1e-9, 5.0},
                          Case{"short piece is its start", {{0, 0}, {1e-7, 0}}, {1e-7, 1}, 1e-6,
                               std::hypot(1e-7, 1.0)},
                          Case{"same piece above the minimum", {{0, 0}, {1e-7, 0}}, {1e-7, 1}, 1e-9, 1.0},
                          Case{"zero length", {{2, 2}, {2, 2}}, {5, 6}, 1e-9, 5.0}})
        EXPECT_DOUBLE_EQ(c.s.distance(c.p, c.min_length), c.want) << c.name;
}

TEST(Shapes, SegmentParameterAndSideOfAPoint) {
    const Segment s{{0, 0}, {4, 0}};
    EXPECT_DOUBLE_EQ(s.closest_parameter({1, 5}), 0.25);
    EXPECT_DOUBLE_EQ(s.closest_parameter({-3, 1}), 0.0);
    EXPECT_DOUBLE_EQ(s.closest_parameter({9, -1}), 1.0);
    EXPECT_DOUBLE_EQ((Segment{{1, 1}, {1, 1}}).closest_parameter({4, 4}), 0.0);
    // Left of a → b is positive; on the carrier, even past the ends, is 0.
    EXPECT_DOUBLE_EQ(s.side_distance({2, 3}), 3.0);
    EXPECT_DOUBLE_EQ(s.side_distance({2, -3}), -3.0);
    EXPECT_DOUBLE_EQ(s.side_distance({7, 0}), 0.0);
    // With no direction there is no side, so the result is NaN and not 0, which would mean "on the
    // carrier".
    EXPECT_TRUE(std::isnan((Segment{{1, 1}, {1, 1}}).side_distance({4, 4})));
}

TEST(Shapes, ArcSegmentAreaIsSignedBySweep) {
    // Half a unit circle holds π/2 between the arc and its chord.
    EXPECT_DOUBLE_EQ((Arc{{0, 0}, 1.0, 0.0, PI}).segment_area(), PI / 2.0);
    EXPECT_DOUBLE_EQ((Arc{{0, 0}, 1.0, PI, -PI}).segment_area(), -PI / 2.0);
    // A full turn has a chord of length 0, so the segment is the whole disc: π × 2² = 4π.
    EXPECT_DOUBLE_EQ((Arc{{3, 3}, 2.0, 0.0, TAU}).segment_area(), 4.0 * PI);
    EXPECT_DOUBLE_EQ((Arc{{0, 0}, 5.0, 1.0, 0.0}).segment_area(), 0.0);
}

TEST(Shapes, BoxesUniteOverlapAndContainWithTolerance) {
    // The two corners may come in any order; the box sorts them into minimum and maximum.
    const Box a = Box::around({2, 3}, {0, 1});
    EXPECT_EQ(a, (Box{0, 1, 2, 3}));
    EXPECT_TRUE(a.overlaps({2, 3, 5, 5}));            // touching corners
    EXPECT_FALSE(a.overlaps({2.1, 0, 5, 5}));
    EXPECT_TRUE(a.overlaps({2.1, 0, 5, 5}, 0.2));
    EXPECT_EQ(a.united(Vec2{-1, 4}), (Box{-1, 1, 2, 4}));
    EXPECT_TRUE(a.contains({2.05, 1}, 0.1));
    EXPECT_FALSE(a.contains({2.05, 1}));
    EXPECT_DOUBLE_EQ((Circle{{1, 1}, 2}).box().diag(), std::hypot(4.0, 4.0));
    EXPECT_TRUE(a.encloses(a));                       // its own edges count
    EXPECT_TRUE(a.encloses({0.5, 1.5, 1.5, 2.5}));
    EXPECT_FALSE(a.encloses({0.5, 1.5, 2.5, 2.5}));  // one side past
    EXPECT_FALSE((Box{0.5, 1.5, 1.5, 2.5}).encloses(a));
}
