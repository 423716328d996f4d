/*
 * Checks where lines, segments, circles and arcs meet, along with the solvers for line parameters
 * and circumcentres. Tables of named cases drive the tests: each row calls one helper, and found
 * points are compared with hand-worked ones in order, so the order of results is part of what is
 * fixed here. Near misses sit at half and at twice the tolerance and pin both sides of the limit.
 * Where a helper returns an optional, its presence is compared before the value is read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "dxf/math/circles.h"
#include "dxf/math/intersect.h"

using namespace pelmio::dxf;

namespace {

/// The found points equal the expected ones, in order, within 1e-9.
void expect_points(const MeetPoints& got, std::initializer_list<Vec2> want, const std::string& name) {
    // Must come before the loop, because got[i] would read past the end of a shorter result. A
    // failed ASSERT leaves just this helper, so the caller's remaining cases still run.
    ASSERT_EQ(got.size(), want.size()) << name;
    std::size_t i = 0;
    for (const Vec2 w : want) {
        EXPECT_TRUE(got[i].is_close(w, 1e-9)) << name << " #" << i << ": (" << got[i].x << ", " << got[i].y << ")";
        ++i;
    }
}

constexpr double TOL = 1e-6;

} // namespace

// The segments merely name two points on each line, so the crossing may lie outside both. In the
// nearly parallel pair the second line climbs 1e-5 over 1000, a slope of 1e-8, and so it reaches y
// = 0 at x = -1 / 1e-8 = -1e8.
TEST(Intersect, InfiniteLinesCrossUnlessParallelWithinTheSine) {
    struct Case { const char* name; Segment a; Segment b; double sine; std::optional<Vec2> want; };
    const Case cases[] = {
        {"crossing", {{0, 0}, {2, 2}}, {{0, 2}, {2, 0}}, PARALLEL_SINE, Vec2{1, 1}},
        {"on the extensions", {{0, 0}, {1, 0}}, {{5, -1}, {5, -2}}, PARALLEL_SINE, Vec2{5, 0}},
        {"parallel", {{0, 0}, {1, 1}}, {{0, 1}, {1, 2}}, PARALLEL_SINE, std::nullopt},
        {"coincident", {{0, 0}, {1, 0}}, {{3, 0}, {5, 0}}, PARALLEL_SINE, std::nullopt},
        // Long lines: sine 1e-8 is above the default limit and below a caller's own 1e-6.
        {"nearly parallel", {{0, 0}, {1000, 0}}, {{0, 1}, {1000, 1 + 1e-5}}, PARALLEL_SINE, Vec2{-1e8, 0}},
        {"nearly parallel, coarser sine", {{0, 0}, {1000, 0}}, {{0, 1}, {1000, 1 + 1e-5}}, 1e-6, std::nullopt},
        {"zero-length line", {{1, 1}, {1, 1}}, {{0, 0}, {2, 0}}, PARALLEL_SINE, std::nullopt},
        {"not a number", {{0, 0}, {NAN, 1}}, {{0, 1}, {1, 0}}, PARALLEL_SINE, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Vec2> got = line_intersection(c.a, c.b, c.sine);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
        if (got) {
            // The allowance grows with the point's distance from the origin, as rounding does:
            // about 1.4e-6 at (1, 1), but 100 at (-1e8, 0).
            EXPECT_TRUE(got->is_close(*c.want, 1e-6 * std::max(1.0, c.want->magnitude()))) << c.name;
        }
    }
}

// Collinear segments give the ends of their shared stretch, first the ends of a that lie on b,
// then those of b that lie on a: 0..2 against 1..3 gives (2, 0), then (1, 0). Touching end to end
// therefore gives the same point twice, and a caller that needs distinct points must drop the
// repeat.
TEST(Intersect, SegmentsMeetWithinTheirLengthOrAtTheEndsOfTheirOverlap) {
    struct Case { const char* name; Segment a; Segment b; std::initializer_list<Vec2> want; };
    const Case cases[] = {
        {"crossing", {{0, 0}, {2, 2}}, {{0, 2}, {2, 0}}, {{1, 1}}},
        {"apart", {{0, 0}, {1, 0}}, {{5, -1}, {5, 1}}, {}},
        {"end on the other", {{0, 0}, {1, 0}}, {{1, -1}, {1, 1}}, {{1, 0}}},
        {"end within tolerance", {{0, 0}, {1 - TOL / 2, 0}}, {{1, -1}, {1, 1}}, {{1, 0}}},
        {"end just outside", {{0, 0}, {1 - 2 * TOL, 0}}, {{1, -1}, {1, 1}}, {}},
        {"parallel", {{0, 0}, {2, 0}}, {{0, 1}, {2, 1}}, {}},
        {"overlap", {{0, 0}, {2, 0}}, {{1, 0}, {3, 0}}, {{2, 0}, {1, 0}}},
        {"one inside the other", {{0, 0}, {4, 0}}, {{1, 0}, {2, 0}}, {{1, 0}, {2, 0}}},
        {"touching end to end", {{0, 0}, {1, 0}}, {{1, 0}, {2, 0}}, {{1, 0}, {1, 0}}},
        {"collinear apart", {{0, 0}, {1, 0}}, {{2, 0}, {3, 0}}, {}},
        {"zero length on it", {{1, 0}, {1, 0}}, {{0, 0}, {2, 0}}, {{1, 0}, {1, 0}}},
        {"zero length off it", {{1, 1}, {1, 1}}, {{0, 0}, {2, 0}}, {}},
    };
    for (const Case& c : cases) expect_points(intersections(c.a, c.b, TOL), c.want, c.name);
}

// The line is infinite even though a segment describes it, and two crossings come in its direction
// of travel. Passing the circle by less than the tolerance gives one point, the foot of the
// perpendicular from the centre, which lies on the line and slightly off the circle.
TEST(Intersect, ALineAndACircleCrossTouchOrMiss) {
    const Circle unit{{0, 0}, 1.0};
    struct Case { const char* name; Segment line; Circle circle; std::initializer_list<Vec2> want; };
    const Case cases[] = {
        {"crossing", {{-2, 0}, {2, 0}}, unit, {{-1, 0}, {1, 0}}},
        {"beyond the segment's ends", {{-0.1, 0}, {0.1, 0}}, unit, {{-1, 0}, {1, 0}}},
        {"tangent", {{-2, 1}, {2, 1}}, unit, {{0, 1}}},
        {"missing within tolerance", {{-2, 1 + TOL / 2}, {2, 1 + TOL / 2}}, unit, {{0, 1 + TOL / 2}}},
        {"missing by more", {{-2, 1 + 2 * TOL}, {2, 1 + 2 * TOL}}, unit, {}},
        {"zero-length line", {{1, 0}, {1, 0}}, unit, {}},
        {"zero radius on the line", {{-2, 0}, {2, 0}}, {{0.5, 0}, 0.0}, {{0.5, 0}}},
    };
    for (const Case& c : cases) expect_points(line_circle_intersections(c.line, c.circle, TOL), c.want, c.name);
}

// Unit circles one apart cross at x = 0.5, y = ±sqrt(1 - 0.25), and the point left of the
// direction from a to b comes first. Coincident circles share infinitely many points and give an
// empty result, just like circles that miss, so the result alone cannot tell the two apart.
TEST(Intersect, CirclesCrossTouchOrCoincide) {
    struct Case { const char* name; Circle a; Circle b; std::initializer_list<Vec2> want; };
    const Case cases[] = {
        {"crossing", {{0, 0}, 1.0}, {{1, 0}, 1.0}, {{0.5, std::sqrt(0.75)}, {0.5, -std::sqrt(0.75)}}},
        {"touching outside", {{0, 0}, 1.0}, {{2, 0}, 1.0}, {{1, 0}}},
        {"apart within tolerance", {{0, 0}, 1.0}, {{2 + TOL / 2, 0}, 1.0}, {{1, 0}}},
        {"apart", {{0, 0}, 1.0}, {{2 + 2 * TOL, 0}, 1.0}, {}},
        {"touching inside", {{0, 0}, 2.0}, {{1, 0}, 1.0}, {{2, 0}}},
        {"the smaller touching inside", {{1, 0}, 1.0}, {{0, 0}, 2.0}, {{2, 0}}},
        {"one within the other", {{0, 0}, 3.0}, {{0.5, 0}, 1.0}, {}},
        {"concentric", {{0, 0}, 1.0}, {{0, 0}, 2.0}, {}},
        {"coincident", {{0, 0}, 1.0}, {{TOL / 2, 0}, 1.0}, {}},
        {"zero radius on the other", {{1, 0}, 0.0}, {{0, 0}, 1.0}, {{1, 0}}},
    };
    for (const Case& c : cases) expect_points(circle_intersections(c.a, c.b, TOL), c.want, c.name);
}

// An Arc holds centre, radius, start angle and sweep in radians. A negative sweep runs clockwise:
// start PI with sweep -PI goes from (-1, 0) over the top to (1, 0). Unlike
// line_circle_intersections, a zero-length segment lying on the curve does give its point.
TEST(Intersect, ASegmentMeetsAnArcOnlyWithinTheSweep) {
    // The upper half of the unit circle, counter-clockwise from (1, 0) to (-1, 0).
    const Arc upper{{0, 0}, 1.0, 0.0, PI};
    struct Case { const char* name; Segment s; Arc arc; std::initializer_list<Vec2> want; };
    const Case cases[] = {
        {"crossing once", {{0, -2}, {0, 2}}, upper, {{0, 1}}},
        {"across both ends", {{-2, 0}, {2, 0}}, upper, {{-1, 0}, {1, 0}}},
        {"the other half", {{-2, -0.5}, {2, -0.5}}, upper, {}},
        {"clockwise arc", {{0, -2}, {0, 2}}, {{0, 0}, 1.0, PI, -PI}, {{0, 1}}},
        {"tangent", {{-2, 1}, {2, 1}}, upper, {{0, 1}}},
        {"end within tolerance", {{1, -1}, {1, -TOL / 2}}, upper, {{1, 0}}},
        {"end just outside", {{1, -1}, {1, -2 * TOL}}, upper, {}},
        {"segment too short", {{0, 0}, {0, 0.5}}, upper, {}},
        {"zero-length segment on it", {{0, 1}, {0, 1}}, upper, {{0, 1}}},
        {"zero radius", {{-1, 0}, {1, 0}}, {{0, 0}, 0.0, 0.0, PI}, {{0, 0}}},
    };
    for (const Case& c : cases) expect_points(intersections(c.s, c.arc, TOL), c.want, c.name);
    // The same segment finds nothing on the upper half, but a Circle has no sweep to exclude the
    // points at y = -0.5.
    expect_points(intersections(Segment{{-2, -0.5}, {2, -0.5}}, Circle{{0, 0}, 1.0}, TOL),
                  {{-std::sqrt(0.75), -0.5}, {std::sqrt(0.75), -0.5}}, "whole circle");
}

// A crossing counts when both sweeps hold it. In the first row the circles cross at (0.5, ±0.866);
// the second arc holds both points, the upper half just one. Arcs on the same circle give the ends
// of their overlap instead, so those touching end to end give the shared point twice.
TEST(Intersect, ArcsMeetWithinBothSweepsOrAtTheEndsOfTheirOverlap) {
    const Arc upper{{0, 0}, 1.0, 0.0, PI};
    struct Case { const char* name; Arc a; Arc b; std::initializer_list<Vec2> want; };
    const Case cases[] = {
        {"crossing", upper, {{1, 0}, 1.0, PI / 2, PI}, {{0.5, std::sqrt(0.75)}}},
        {"crossings outside a sweep", upper, {{1, 0}, 1.0, 3 * PI / 2, PI / 4}, {}},
        {"tangent outside", upper, {{0, 2}, 1.0, PI, PI}, {{0, 1}}},
        {"tangent inside", {{0, 0}, 2.0, 0, PI}, {{0, 1}, 1.0, 0, PI}, {{0, 2}}},
        {"overlap", upper, {{0, 0}, 1.0, PI / 2, PI}, {{-1, 0}, {0, 1}}},
        {"touching end to end", upper, {{0, 0}, 1.0, PI, PI / 2}, {{-1, 0}, {-1, 0}}},
        {"same circle apart", {{0, 0}, 1.0, 0, PI / 4}, {{0, 0}, 1.0, PI, PI / 4}, {}},
        {"concentric", upper, {{0, 0}, 2.0, 0, PI}, {}},
        {"end within tolerance", {{0, 0}, 1.0, 0, PI / 2 - TOL / 2}, {{1, 1}, 1.0, PI, PI / 4}, {{0, 1}}},
        {"end just outside", {{0, 0}, 1.0, 0, PI / 2 - 2 * TOL}, {{1, 1}, 1.0, PI, PI / 4}, {}},
        {"zero radius on the other", {{0, 1}, 0.0, 0, TAU}, upper, {{0, 1}}},
    };
    for (const Case& c : cases) expect_points(intersections(c.a, c.b, TOL), c.want, c.name);
}

// No tolerance applies: a gap of 1e-12 already means no contact, whereas intersections() with TOL
// bridges 5e-7. The answer must also be the same with the arguments swapped.
TEST(Intersect, SegmentsTouchExactlyWhenTheyShareAPoint) {
    struct Case { const char* name; Segment a; Segment b; bool touch; };
    for (const Case& c : {Case{"crossing", {{0, 0}, {2, 2}}, {{0, 2}, {2, 0}}, true},
                          Case{"end on the other", {{0, 0}, {1, 0}}, {{1, -1}, {1, 1}}, true},
                          Case{"just short", {{0, 0}, {1 - 1e-12, 0}}, {{1, -1}, {1, 1}}, false},
                          Case{"collinear overlap", {{0, 0}, {2, 0}}, {{1, 0}, {3, 0}}, true},
                          Case{"collinear apart", {{0, 0}, {1, 0}}, {{2, 0}, {3, 0}}, false},
                          Case{"parallel", {{0, 0}, {2, 0}}, {{0, 1}, {2, 1}}, false},
                          Case{"zero length on it", {{1, 0}, {1, 0}}, {{0, 0}, {2, 0}}, true},
                          Case{"not a number", {{NAN, 0}, {1, 0}}, {{0, -1}, {0, 1}}, false}}) {
        EXPECT_EQ(segments_touch(c.a, c.b), c.touch) << c.name;
        EXPECT_EQ(segments_touch(c.b, c.a), c.touch) << c.name << " (swapped)";
    }
}

// From (2, -1) the full circle is sqrt(5) - 1 ≈ 1.24 away, but that direction is outside the
// sweep, so the distance runs to the end at (1, 0): sqrt(1 + 1).
TEST(Intersect, ArcDistanceIsRadialWithinTheSweepAndToAnEndOutsideIt) {
    const Arc upper{{0, 0}, 1.0, 0.0, PI};
    struct Case { Vec2 p; double want; };
    for (const Case& c : {Case{{0, 2}, 1.0}, Case{{0, 0.5}, 0.5}, Case{{2, -1}, std::sqrt(2.0)}, Case{{0, 0}, 1.0}})
        EXPECT_NEAR(arc_distance(upper, c.p), c.want, 1e-12) << c.p.x << ", " << c.p.y;
}

// Solves p + d * t = q + e * u, so t and u are multiples of the directions, not lengths. In the
// second row t = -3 and u = 2 both lead to (-3, 0). min_det is compared with the determinant of d
// and e, which shrinks with their lengths: 1e-7 × 1e-7 = 1e-14 is under 1e-12 even at a right
// angle.
TEST(Intersect, LineParametersLocateTheCrossingOnBothLines) {
    struct Case { const char* name; Vec2 p, d, q, e; double min_det; std::optional<LineParameters> want; };
    const Case cases[] = {
        {"crossing inside both", {0, 0}, {2, 2}, {0, 2}, {2, -2}, 1e-12, LineParameters{0.5, 0.5}},
        {"behind the first, past the second", {0, 0}, {1, 0}, {-3, 2}, {0, -1}, 1e-12, LineParameters{-3, 2}},
        {"parallel", {0, 0}, {1, 1}, {0, 1}, {2, 2}, 1e-12, std::nullopt},
        {"collinear", {0, 0}, {1, 0}, {3, 0}, {2, 0}, 1e-12, std::nullopt},
        {"zero-length direction", {1, 1}, {0, 0}, {0, 0}, {2, 0}, 1e-12, std::nullopt},
        // The bound is absolute: short directions fall below it although they cross squarely.
        {"below the bound", {0, 0}, {1e-7, 0}, {0, -1}, {0, 1e-7}, 1e-12, std::nullopt},
        {"just at the bound", {0, 0}, {1e-6, 0}, {0, -1}, {0, 1e-6}, 1e-12, LineParameters{0, 1e6}},
    };
    for (const Case& c : cases) {
        const std::optional<LineParameters> got = line_parameters(c.p, c.d, c.q, c.e, c.min_det);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
        if (!got) continue;
        EXPECT_NEAR(got->t, c.want->t, 1e-9) << c.name;
        EXPECT_NEAR(got->u, c.want->u, 1e-9) << c.name;
        // Both parameters name the same point.
        EXPECT_TRUE((c.p + c.d * got->t).is_close(c.q + c.e * got->u, 1e-9)) << c.name;
    }
}

// The NaN is in a point, so the determinant of the directions is still 1 and a result comes back.
// Callers must accept by asking whether t is in range, as here; rejecting on t < 0 || t > 1 would
// let NaN through, since both comparisons are false.
TEST(Intersect, LineParametersOfANumberThatIsNotOneFailEveryRangeTest) {
    const std::optional<LineParameters> got = line_parameters({NAN, 0}, {1, 0}, {0, -1}, {0, 1}, 1e-12);
    ASSERT_TRUE(got.has_value());
    EXPECT_FALSE(got->t >= 0.0 && got->t <= 1.0);
}

// u and v run from one corner to the other two, and the result c runs from that corner to the
// centre, with c·u = |u|²/2 and c·v = |v|²/2. For (4, 0) and (-1, 1) this means 4x = 8 and -x + y
// = 1, hence (2, 3).
TEST(Circles, CircumcentreOffsetIsMeasuredFromTheCommonPoint) {
    struct Case { const char* name; Vec2 u; Vec2 v; double min_det; std::optional<Vec2> want; };
    const Case cases[] = {
        {"right angle", {2, 0}, {0, 2}, 1e-12, Vec2{1, 1}},
        {"order does not matter", {0, 2}, {2, 0}, 1e-12, Vec2{1, 1}},
        {"obtuse", {4, 0}, {-1, 1}, 1e-12, Vec2{2, 3}},
        {"collinear", {1, 1}, {3, 3}, 1e-12, std::nullopt},
        {"a repeated point", {0, 0}, {3, 1}, 1e-12, std::nullopt},
        // The bound is the caller's: a flat triangle passes a bound of 0+ and fails a coarser one.
        {"nearly collinear, fine bound", {1, 0}, {2, 1e-10}, 1e-300, Vec2{0.5, 1e10}},
        {"nearly collinear, coarse bound", {1, 0}, {2, 1e-10}, 1e-9, std::nullopt},
        {"not a number", {NAN, 0}, {0, 1}, 1e-300, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Vec2> got = circumcentre_offset(c.u, c.v, c.min_det);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
        if (!got) continue;
        EXPECT_NEAR(got->x, c.want->x, 1e-6 * std::max(1.0, std::abs(c.want->x))) << c.name;
        EXPECT_NEAR(got->y, c.want->y, 1e-6 * std::max(1.0, std::abs(c.want->y))) << c.name;
        // The centre is as far from all three points.
        const double r = got->magnitude();
        EXPECT_NEAR(got->distance(c.u), r, 1e-9 * std::max(1.0, r)) << c.name;
        EXPECT_NEAR(got->distance(c.v), r, 1e-9 * std::max(1.0, r)) << c.name;
    }
}
