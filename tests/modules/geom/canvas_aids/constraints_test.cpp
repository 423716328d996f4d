/*
 * Checks the helpers that pull a point onto an axis, an angle step, a grid or stored coordinates,
 * and those that lay out grid lines and format the readout. Most tests run a small table of inputs
 * through one free function, which returns its result and keeps no state between the cases.
 * TrackingPoints is the exception: its test depends on the order of the acquire calls. Much of the
 * table data sits on ties, limits and unusable steps, where a small change in rounding or
 * comparison would show first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "modules/geom/canvas_aids/constraints.h"

using namespace pelmio;

namespace {
// Gives an offset from the origin, with the angle in degrees; tests with another base add that
// base themselves.
Vec2 at_angle(double deg, double dist) { return Vec2::from_angle(deg * std::numbers::pi / 180.0, dist); }
} // namespace

TEST(Ortho, KeepsTheLargerOffsetWithTiesToTheHorizontal) {
    struct Case { Vec2 p; Vec2 expected; };
    const Vec2 base{10, 10};
    // The sizes of the two offsets decide, not their signs. (20, 13) is 10 across and 3 up from
    // the base, so y returns to 10. (15, 15) and (5, 15) are ties of 5 and 5 and keep x.
    for (const Case& c : {Case{{20, 13}, {20, 10}}, Case{{12, 30}, {10, 30}}, Case{{15, 15}, {15, 10}},
                          Case{{5, 15}, {5, 10}}, Case{{10, 10}, {10, 10}}}) {
        const Vec2 r = apply_ortho(c.p, base);
        EXPECT_EQ(r, c.expected) << c.p.x << "," << c.p.y;
    }
}

TEST(Polar, RoundsTheAngleToTheIncrementKeepingTheDistance) {
    struct Case { double deg; double increment; double expected_deg; };
    // 8 / 15 is 0.53 and rounds up to one step, while 7 / 15 is 0.47 and rounds to none. 178 /
    // 22.5 is 7.9, giving 8 steps or 180 degrees.
    for (const Case& c : {Case{8, 15, 15}, Case{7, 15, 0}, Case{-8, 15, -15}, Case{100, 45, 90},
                          Case{178, 22.5, 180}}) {
        const Vec2 base{3, -4};
        const PolarResult r = apply_polar(base + at_angle(c.deg, 50), base, c.increment);
        EXPECT_TRUE(r.locked);
        const Vec2 want = base + at_angle(c.expected_deg, 50);
        EXPECT_NEAR(r.point.x, want.x, 1e-9) << c.deg;
        EXPECT_NEAR(r.point.y, want.y, 1e-9) << c.deg;
        EXPECT_NEAR(r.point.distance(base), 50.0, 1e-9);
    }
}

TEST(Polar, LeavesZeroDistanceAndBadIncrementsAlone) {
    const Vec2 base{1, 1};
    // A point on the base has no direction to round, so nothing is locked.
    PolarResult r = apply_polar({1, 1}, base, 15);
    EXPECT_FALSE(r.locked);
    r = apply_polar({5, 2}, base, 0);
    EXPECT_FALSE(r.locked);
    EXPECT_EQ(r.point, Vec2(5, 2));
    r = apply_polar({5, 2}, base, -15);
    EXPECT_FALSE(r.locked);
}

TEST(Polar, GridStepAlongTheLockedDirectionIsAWholeMultipleOfAtLeastOneStep) {
    struct Case { double dist; double expected; };
    const Vec2 base{0, 0};
    // 23 is 2.3 steps and becomes 20; 25.1 is 2.51 steps and becomes 30. 3 would round to zero
    // steps, which would drop the point onto the base, so it is raised to one step.
    for (const Case& c : {Case{23, 20}, Case{3, 10}, Case{25.1, 30}, Case{10, 10}}) {
        const Vec2 r = step_polar_distance(at_angle(30, c.dist), base, 10);
        EXPECT_NEAR(r.distance(base), c.expected, 1e-9) << c.dist;
        EXPECT_NEAR(r.angle(), 30 * std::numbers::pi / 180, 1e-12);
    }
    EXPECT_EQ(step_polar_distance({5, 0}, base, 0), Vec2(5, 0));
    // The minimum of one step does not apply on the base itself, as there is no direction to move
    // in.
    EXPECT_EQ(step_polar_distance({0, 0}, base, 10), Vec2(0, 0));
}

TEST(Grid, AutomaticPitchFollowsTheOneTwoFiveSteps) {
    struct Case { double wpp; double minor; double major; };
    // The first value is the drawing length of one pixel. A minor pitch of 5 at 0.1 is therefore
    // 50 pixels wide, and 1 at 0.03 about 33. The major pitch is five minor ones.
    for (const Case& c : {Case{0.1, 5, 25}, Case{0.05, 2, 10}, Case{0.0375, 2, 10}, Case{0.03, 1, 5}}) {
        const auto [minor, major] = grid_pitch(c.wpp);
        EXPECT_NEAR(minor, c.minor, 1e-12) << c.wpp;
        EXPECT_NEAR(major, c.major, 1e-12) << c.wpp;
    }
}

TEST(Grid, RoundsToTheNearestMultipleWithHalvesToEven) {
    // 25 is 2.5 steps and goes to the even 2, giving 20. Below, 15 is 1.5 steps and also goes to
    // 2, while 35 goes from 3.5 to 4.
    EXPECT_EQ(grid_round({14.9, 25}, 10), Vec2(10, 20));
    EXPECT_EQ(grid_round({15, 35}, 10), Vec2(20, 40));
    EXPECT_EQ(grid_round({0.30000000000000004, 0}, 0.1), Vec2(0.3, 0));
    // A pitch of zero or infinity cannot be divided by usefully, so the point comes back
    // unchanged.
    EXPECT_EQ(grid_round({7, 8}, 0), Vec2(7, 8));
    EXPECT_EQ(grid_round({7, 8}, INFINITY), Vec2(7, 8));
}

TEST(Grid, AFixedPitchIsThinnedUntilItsLinesAreFarEnoughApart) {
    struct Case { double pitch; double wpp; double minor; double factor; };
    for (const Case& c : {Case{1, 1, 10, 10},        // 1 x 5 is 5 px, below 8; 1 x 10 is not
                          Case{10, 1, 10, 1},        // wide enough as it is
                          Case{1, 10, 100, 100},     // x5, x10, x50 are too close
                          Case{0.5, 0.01, 0.5, 1}}) {
        // The last argument is the smallest line distance in pixels. With pitch 1 at 10 units per
        // pixel, a factor of 50 gives 5 pixels and 100 gives 10, so 100 is the first that fits.
        const GridDisplayPitch g = grid_display_pitch(c.pitch, c.wpp, 8.0);
        EXPECT_DOUBLE_EQ(g.minor, c.minor) << c.pitch << " at " << c.wpp;
        EXPECT_DOUBLE_EQ(g.major, 5 * c.minor) << c.pitch << " at " << c.wpp;
        EXPECT_DOUBLE_EQ(g.factor, c.factor) << c.pitch << " at " << c.wpp;
        // every drawn line lies on a snap crossing
        EXPECT_DOUBLE_EQ(std::fmod(g.minor, c.pitch), 0.0);
    }
    // a pitch far too small for the zoom stops thinning at 1e15 instead of looping
    EXPECT_GE(grid_display_pitch(1e-12, 1e9, 8.0).factor, 1e15);
}

TEST(Grid, StoredPitchesThatAreNotPositiveFollowTheAutomaticGrid) {
    for (const double pitch : {0.0, -1.0, double(INFINITY), double(NAN)}) {
        // The fallback ignores the stored pitch and gives the 5 and 25 that grid_pitch returns for
        // 0.1; the factor stays 1 because nothing was thinned.
        const GridDisplayPitch g = grid_display_pitch(pitch, 0.1, 8.0);
        EXPECT_DOUBLE_EQ(g.minor, 5) << pitch;
        EXPECT_DOUBLE_EQ(g.major, 25) << pitch;
        EXPECT_DOUBLE_EQ(g.factor, 1) << pitch;
    }
}

TEST(Grid, LinesStartBeforeTheEdgeAndEveryFifthAndTheOriginAreMajor) {
    // The start is -23 rounded down to a multiple of 10. Nine lines then run from -30 to 50, so
    // the last one lies past the right edge at 41.
    const std::vector<GridLine> lines = grid_lines(-23, 41, 10, 50, 600);
    ASSERT_EQ(lines.size(), 9u);  // from -30: (41 + 30) / 10 = 7, plus 2
    EXPECT_DOUBLE_EQ(lines.front().at, -30);
    for (const GridLine& line : lines) {
        const bool expected = line.at == 0 || line.at == -50 || line.at == 50;
        EXPECT_EQ(line.major, expected) << line.at;
    }
    // noise from adding the pitch up stays major within 1 % of the pitch
    const std::vector<GridLine> fine = grid_lines(-1, 1, 0.1, 0.5, 600);
    int majors = 0;
    // Each major flag adds 0 or 1 to the count.
    for (const GridLine& line : fine) majors += line.major;
    EXPECT_EQ(majors, 5);  // -1, -0.5, 0, 0.5, 1
}

TEST(Grid, TooManyLinesOrABrokenPitchDrawNothing) {
    EXPECT_TRUE(grid_lines(0, 10000, 10, 50, 600).empty());  // 1002 lines
    // 5970 / 10 plus 2 is 599, just under the limit of 600. Above that limit the result is empty,
    // not a shortened list.
    EXPECT_EQ(grid_lines(0, 5970, 10, 50, 600).size(), 599u);
    EXPECT_TRUE(grid_lines(0, 10, 0, 0, 600).empty());
    EXPECT_TRUE(grid_lines(0, 10, NAN, 5, 600).empty());
    EXPECT_TRUE(grid_lines(0, INFINITY, 1, 5, 600).empty());
}

TEST(Grid, PitchTextDropsTrailingZerosAndNegativeZero) {
    struct Case { double value; const char* text; };
    // Values are rounded to four decimals before zeros are dropped, so -0.00001 becomes zero and
    // must lose its sign too. Zeros before the decimal point stay, as in 10 and 1000.
    for (const Case& c : {Case{0.5, "0.5"}, Case{10, "10"}, Case{1000, "1000"}, Case{0.001, "0.001"},
                          Case{2.12346, "2.1235"}, Case{0, "0"}, Case{-0.00001, "0"}, Case{-2.5, "-2.5"},
                          Case{0.00004, "0"}}) {
        EXPECT_EQ(grid_mm_text(c.value), c.text) << c.value;
    }
}

TEST(Tracking, AlignsWithTheNearestStoredCoordinates) {
    // Each axis is matched on its own: x = 98 is 2 away from the second point's 100, and y = 3 is
    // 3 away from the first point's 0. The result (100, 0) is neither stored point.
    const TrackResult r = apply_tracking({98, 3}, {{0, 0}, {100, 50}}, 5);
    EXPECT_EQ(r.point, Vec2(100, 0));
    ASSERT_TRUE(r.guide_x.has_value());
    ASSERT_TRUE(r.guide_y.has_value());
    EXPECT_EQ(*r.guide_x, 100);
    EXPECT_EQ(*r.guide_y, 0);
}

TEST(Tracking, NothingWithinToleranceLeavesThePoint) {
    const TrackResult r = apply_tracking({50, 25}, {{0, 0}, {100, 50}}, 5);
    EXPECT_FALSE(r.applied());
    EXPECT_EQ(r.point, Vec2(50, 25));
    EXPECT_FALSE(apply_tracking({1, 1}, {}, 5).applied());
}

TEST(Tracking, LaterCandidateWinsOnlyWhenStrictlyNearer) {
    // 8 and 12 are both 2 away from 10, so the earlier one stays. Both stored y values are 100
    // away, so y gets no guide.
    const TrackResult r = apply_tracking({10, 100}, {{8, 0}, {12, 0}}, 5);
    EXPECT_EQ(r.guide_x, 8.0);
    EXPECT_FALSE(r.guide_y.has_value());
}

TEST(TrackingPoints, KeepsFiveFirstInFirstOutAndNoDuplicates) {
    TrackingPoints t;
    for (int i = 0; i < 5; ++i) t.acquire({double(i), 0});
    t.acquire({1, 1e-7});  // the same point as (1, 0)
    EXPECT_EQ(t.points().size(), 5u);
    t.acquire({9, 9});
    ASSERT_EQ(t.points().size(), 5u);
    // This also shows that the repeated point changed nothing. Had it been added again or moved to
    // the back, (2, 0) would be in front now.
    EXPECT_EQ(t.points().front(), Vec2(1, 0));
    EXPECT_EQ(t.points().back(), Vec2(9, 9));
}

TEST(Levels, NearestWithinToleranceTiesToTheLastAndTheToleranceCounts) {
    EXPECT_EQ(nearest_level({0, 10, 20}, 13, 4), 10.0);
    // Ties go the other way here than in apply_tracking, where the earlier candidate stays.
    EXPECT_EQ(nearest_level({10, 20}, 15, 5), 20.0);  // midway: the larger (later) one
    EXPECT_EQ(nearest_level({10}, 18, 8), 10.0);      // exactly the tolerance
    EXPECT_FALSE(nearest_level({10}, 18.5, 8).has_value());
    EXPECT_FALSE(nearest_level({}, 1, 8).has_value());
}

TEST(Segments, DistanceClampsToTheEndsAndHandlesDegenerateSegments) {
    EXPECT_DOUBLE_EQ(dist_point_seg({5, 3}, {0, 0}, {10, 0}), 3);
    // The foot of the perpendicular would lie at x = 13, beyond the end, so the distance is taken
    // to (10, 0): 3 across and 4 up give 5.
    EXPECT_DOUBLE_EQ(dist_point_seg({13, 4}, {0, 0}, {10, 0}), 5);
    // A segment of zero length has no direction to project on and counts as a single point.
    EXPECT_DOUBLE_EQ(dist_point_seg({3, 4}, {0, 0}, {0, 0}), 5);
}

TEST(Readout, ShowsThousandsSeparatorsAngleAndLock) {
    EXPECT_EQ(format_thousands(1234.5, 1), "1,234.5");
    // The minus sign is not counted as a digit when the groups of three are formed.
    EXPECT_EQ(format_thousands(-1234567.25, 2), "-1,234,567.25");
    EXPECT_EQ(format_thousands(999.94, 1), "999.9");
    EXPECT_EQ(format_thousands(0, 1), "0.0");
    // An empty last argument must leave no trailing spaces; when it has text, three spaces come
    // before it, after the lock sign if there is one.
    EXPECT_EQ(readout_text(1234.5, 90, false, ""), "\u27fa 1,234.5   \u2220 90.0\u00b0");
    EXPECT_EQ(readout_text(10, 15, true, "A=3"), "\u27fa 10.0   \u2220 15.0\u00b0\U0001F512   A=3");
}

TEST(Readout, AngleRunsCounterClockwiseFromPlusXWithinZeroTo360) {
    EXPECT_DOUBLE_EQ(angle_degrees_0_360({0, 0}, {0, 5}), 90);
    // Straight down is -90 degrees as atan2 reports it; the readout needs the same direction as
    // 270.
    EXPECT_DOUBLE_EQ(angle_degrees_0_360({0, 0}, {0, -5}), 270);
    EXPECT_DOUBLE_EQ(angle_degrees_0_360({0, 0}, {-5, 0}), 180);
    // The angle is that of the second point seen from the first, so (2, 1) from (1, 1) is 0
    // although it is not on the x axis.
    EXPECT_DOUBLE_EQ(angle_degrees_0_360({1, 1}, {2, 1}), 0);
}
