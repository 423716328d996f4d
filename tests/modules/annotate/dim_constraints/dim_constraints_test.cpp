/*
 * Checks how drawn lines are moved so that their distances agree with the lengths written on the
 * dimensions. Positions of upright lines are clustered into axes, dimension records become wanted
 * distances between two axes, and a least squares solution gives the new axis positions. A
 * displacement field built from the old and new axes then carries lines, arcs, polylines, texts
 * and the records along. The tests take these steps one by one and also together through
 * snap_to_dimensions, which leaves the geometry as it was when there is nothing to solve or an
 * axis would move too far.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "modules/annotate/dim_constraints/dim_constraints.h"
#include "modules/annotate/dim_constraints/least_squares.h"

namespace pelmio::dim_constraints {
namespace {

// NaN fails every ordered comparison, so it would break sorting and nearest searches. The cases
// below pass it in to show that such values are left out or refused.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

/// A vertical line at x from y = 0 to 100 (a long line, so it places its axis).
LinePrim vline(double x) { return {{x, 0}, {x, 100}}; }

/// A confirmed horizontal record from x = a to b asking for `value` mm.
DimRecord hdim(double a, double b, int value, std::string status = "confirmed", std::string text = "") {
    DimRecord r;
    r.text = std::move(text);
    r.value_mm = value;
    r.orient = "h";
    r.status = std::move(status);
    r.p1 = a;
    r.p2 = b;
    // The position of the dimension line across the measured direction. It takes no part in the
    // horizontal constraint, and the test of the moved records expects it back unchanged.
    r.line_pos = 150.0;
    return r;
}

/// An x constraint of weight 1 asking axis j to lie `target` after axis i.
Constraint xcon(std::size_t i, std::size_t j, double target) {
    Constraint c;
    c.i = i;
    c.j = j;
    c.target_px = target;
    return c;
}

struct Snap {
    SnapGeometry geometry;
    SnapResult result;
};

// Runs the whole chain with a scale of 1 mm per pixel, so values in millimetres and shifts in
// pixels can be compared directly. Arguments that the helper does not offer stay empty; the
// polyline test calls the function itself for that reason.
Snap snap(const std::vector<LinePrim>& lines, const std::vector<DimRecord>& dims, const std::vector<ArcPrim>& arcs = {},
          const std::vector<TextItem>& texts = {}, double max_shift = MAX_SHIFT_PX) {
    auto [g, r] = snap_to_dimensions(lines, arcs, {}, {}, {}, texts, dims, 1.0, max_shift);
    return {std::move(g), std::move(r)};
}

// Sorted positions join a cluster while the gap to the previous one is within the tolerance, so 0,
// 2 and 4 chain into one cluster although its ends are 4 apart. The axis is the weighted mean, (0
// × 1 + 2 × 3) / 4 = 1.5, and weights that sum to zero fall back to the plain mean to avoid a
// division by zero.
TEST(ClusterPositions, ChainsWeighsAndSkipsWhatCannotBeSorted) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> items;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"nothing gives no axes", {}, {}},
        {"the longer line places the axis", {{0.0, 1.0}, {2.0, 3.0}}, {1.5}},
        {"a gap above tol starts a new cluster", {{0.0, 1.0}, {2.6, 1.0}}, {0.0, 2.6}},
        {"chaining makes a cluster wider than tol", {{0.0, 1.0}, {2.0, 1.0}, {4.0, 1.0}}, {2.0}},
        {"weights summing to zero take the plain mean", {{10.0, 0.0}, {12.0, 0.0}}, {11.0}},
        {"a NaN position or weight is left out", {{NaN, 1.0}, {5.0, NaN}, {7.0, 2.0}}, {7.0}},
        {"unsorted input comes out ascending", {{50.0, 1.0}, {-3.0, 1.0}}, {-3.0, 50.0}},
    };
    for (const Case& c : cases) {
        const std::vector<double> got = cluster_positions(c.items, AXIS_TOL_PX);
        // The sizes must agree before the loop indexes the expected values, so this check stops
        // the test and does not merely record a failure.
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], c.expected[k], 1e-12) << c.name;
    }
}

TEST(BuildAxes, TakesOnlyExactlyUprightLines) {
    // The last line leans by only 0.5 over 40 and is still left out, as is the diagonal. No
    // tolerance applies to the slope, so a nearly upright line must be straightened beforehand to
    // define an axis.
    const std::vector<LinePrim> lines = {vline(10), {{0, 5}, {80, 5}}, {{0, 0}, {50, 50}}, {{30, 0}, {30.5, 40}}};
    const auto [xs, ys] = build_axes(lines);
    EXPECT_EQ(xs, std::vector<double>({10.0}));
    EXPECT_EQ(ys, std::vector<double>({5.0}));
}

// The tolerance itself still counts: 24 is exactly 4 from the axis at 20 and is accepted, 24.1 is
// not. At 5 the axes 0 and 10 are equally near, and the first wins. NaN and an empty list give no
// index.
TEST(NearestAxis, FindsTheFirstOfEquallyNearWithinTolerance) {
    const std::vector<double> axes = {0.0, 10.0, 20.0};
    EXPECT_EQ(nearest_axis(axes, 5.0, 5.0), 0u);
    EXPECT_EQ(nearest_axis(axes, 14.0, 4.0), 1u);
    EXPECT_EQ(nearest_axis(axes, 24.0, 4.0), 2u);
    EXPECT_EQ(nearest_axis(axes, 24.1, 4.0), std::nullopt);
    EXPECT_EQ(nearest_axis(axes, NaN, 4.0), std::nullopt);
    EXPECT_EQ(nearest_axis({}, 0.0, 4.0), std::nullopt);
}

// Three of the nine records survive. The others fall out by their status, by a missing or NaN end,
// because both ends of 0 to 3 land on the same axis, or because 104.5 is more than 4 away from the
// axis at 100.
TEST(ConstraintsFromDims, UsesPairedRecordsOnTwoAxes) {
    const std::vector<double> xs = {0.0, 100.0}, ys = {0.0, 50.0};
    DimRecord vertical = hdim(0, 50, 50);
    vertical.orient = "v";
    DimRecord unpaired = hdim(0, 100, 100);
    unpaired.p1.reset();
    const std::vector<DimRecord> records = {
        hdim(100, 0, 100, "confirmed", "A"), hdim(0, 100, 100, "corrected"), hdim(0, 100, 100, "mismatch"),
        hdim(0, 100, 100, "unpaired"),       unpaired,                       hdim(0, 3, 100),
        hdim(0, 104.5, 100),                 vertical,                       hdim(0, NaN, 100)};
    const std::vector<Constraint> got = constraints_from_dims(records, xs, ys, 2.0);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].axis, 'x');
    // The first record was written from 100 to 0, so its ends have to be put in order before the
    // target, a positive distance, is asked of them.
    EXPECT_EQ(got[0].i, 0u);  // ends in ascending order
    EXPECT_EQ(got[0].j, 1u);
    EXPECT_DOUBLE_EQ(got[0].target_px, 50.0);  // value / px_to_mm
    EXPECT_EQ(got[0].label, "A");
    EXPECT_DOUBLE_EQ(got[0].weight, 1.0);
    // A corrected value pulls with 0.7 against 1.0 for a confirmed one, so when the two disagree
    // the solution stays nearer to the confirmed one.
    EXPECT_DOUBLE_EQ(got[1].weight, 0.7);
    EXPECT_EQ(got[2].axis, 'y');
}

TEST(SnapToDimensions, WithoutConstraintsNothingMoves) {
    const std::vector<LinePrim> lines = {vline(0), vline(100)};
    // Confirmed, but its ends lie more than 4 px from any axis.
    const std::vector<DimRecord> records = {hdim(0, 100, 120, "mismatch"), hdim(10, 90, 100)};
    // The arc is passed along to show that geometry which defines no axis also comes back in its
    // place when nothing is solved.
    const Snap s = snap(lines, records, {{50, 50, 5, {45, 50}, {55, 50}, {50, 55}, 1.0, false}});
    EXPECT_EQ(s.result.reason, "no_constraints");
    EXPECT_FALSE(s.result.applied);
    EXPECT_EQ(s.result.x_axes1, s.result.x_axes0);
    EXPECT_EQ(s.geometry.lines, lines);
    EXPECT_EQ(s.geometry.dim_records, records);
    EXPECT_EQ(s.geometry.arcs[0].cx, 50.0);
}

// Constraints fix distances only, so the group as a whole could slide freely. Keeping the mean of
// 305 / 3 = 101.6667 settles that: the middle axis goes there and the others lie 100 to each side.
TEST(SolveAxes, MeetsConsistentConstraintsAndKeepsTheMean) {
    std::vector<Constraint> cons = {xcon(0, 1, 100.0), xcon(1, 2, 100.0)};
    const SolvedAxes s = solve_axes({0.0, 100.0, 205.0}, cons);
    ASSERT_EQ(s.axes.size(), 3u);
    EXPECT_NEAR(s.axes[0], 1.6667, 5e-5);
    EXPECT_NEAR(s.axes[1], 101.6667, 5e-5);
    EXPECT_NEAR(s.axes[2], 201.6667, 5e-5);
    EXPECT_NEAR((s.axes[0] + s.axes[1] + s.axes[2]) / 3.0, 305.0 / 3.0, 1e-6);
    // The solver writes the residuals back into the constraints it was given, which is why they
    // are passed as a changeable vector.
    for (const Constraint& c : cons) EXPECT_NEAR(c.residual_px, 0.0, 1e-3);
    EXPECT_EQ(s.residuals.size(), 2u);
}

TEST(SolveAxes, AxesNoConstraintReachesStayExactly) {
    std::vector<Constraint> cons = {xcon(1, 2, 50.0)};
    const SolvedAxes s = solve_axes({0.0, 10.0, 70.0, 400.0}, cons);
    // Exact equality is meant here. An axis that no constraint touches is copied and not run
    // through the solver, where rounding could shift it slightly.
    EXPECT_EQ(s.axes[0], 0.0);
    EXPECT_EQ(s.axes[3], 400.0);
    EXPECT_NEAR(s.axes[2] - s.axes[1], 50.0, 1e-3);
    // No constraints or no axes: a copy and no residuals.
    std::vector<Constraint> none;
    EXPECT_EQ(solve_axes({1.0, 2.0}, none).axes, std::vector<double>({1.0, 2.0}));
    // The constraint still names axes 1 and 2, which an empty list does not have, so the function
    // must return before it uses those indices.
    EXPECT_TRUE(solve_axes({}, cons).residuals.empty());
}

// The bays ask for 300 in all and the total for 310. With equal weights the excess of 10 is spread
// over four rows: each bay grows to 102.5 and the total comes to 307.5, so each misses by 2.5. The
// total misses by as much but is not listed, being much longer than a bay.
TEST(SnapToDimensions, ReportsContradictingBaysButNotTheTotal) {
    const std::vector<LinePrim> lines = {vline(0), vline(100), vline(200), vline(300)};
    const std::vector<DimRecord> records = {hdim(0, 100, 100, "confirmed", "b1"), hdim(100, 200, 100, "confirmed", "b2"),
                                            hdim(200, 300, 100, "confirmed", "b3"),
                                            hdim(0, 300, 310, "confirmed", "total")};
    const Snap s = snap(lines, records);
    EXPECT_EQ(s.result.reason, "applied");
    const double expected[] = {-3.75, 98.75, 201.25, 303.75};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(s.result.x_axes1[k], expected[k], 1e-3) << k;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(s.result.constraints[k].residual_px, 2.5, 1e-3);
    // A residual is the solved distance less the wanted one, so the total, which comes out too
    // short, is negative while the bays are positive.
    EXPECT_NEAR(s.result.constraints[3].residual_px, -2.5, 1e-3);
    EXPECT_EQ(s.result.inconsistent,
              std::vector<std::string>({"b1: 残差 +2mm", "b2: 残差 +2mm", "b3: 残差 +2mm"}));
    EXPECT_NEAR(s.result.max_shift_px, 3.75, 1e-3);
}

// The lower weight of a corrected value matters only against other constraints. Alone it is met in
// full: the gap grows from 100 to 110 and each axis takes half, which keeps their mean at 50.
TEST(SnapToDimensions, ACorrectedValueIsMetMovingBothAxesOutward) {
    const Snap s = snap({vline(0), vline(100)}, {hdim(0, 100, 110, "corrected")});
    EXPECT_NEAR(s.result.x_axes1[1] - s.result.x_axes1[0], 110.0, 0.001);
    EXPECT_NEAR(s.result.x_axes1[0], -5.0, 0.001);
    EXPECT_NEAR(s.result.x_axes1[1], 105.0, 0.001);
    EXPECT_NEAR(s.geometry.lines[1].p0.x, 105.0, 0.001);
    // There is no constraint on the y axes, so y comes back exactly and not just within a
    // tolerance.
    EXPECT_EQ(s.geometry.lines[1].p0.y, 0.0);
}

TEST(SnapToDimensions, TheLargestShiftIsABoundIncluded) {
    const std::vector<LinePrim> lines = {vline(0), vline(100)};
    const std::vector<DimRecord> records = {hdim(0, 100, 140)};
    // A first run with a practically unlimited bound finds the shift that the solver really
    // produces, which may differ slightly from 20. Using that very number as the bound then shows
    // that a shift equal to the bound is accepted.
    const Snap probe = snap(lines, records, {}, {}, 1e9);
    const double shift = probe.result.max_shift_px;
    EXPECT_NEAR(shift, 20.0, 1e-3);
    const Snap at_bound = snap(lines, records, {}, {}, shift);
    EXPECT_TRUE(at_bound.result.applied);
    // Asking for 141 moves each axis by 41 / 2 = 20.5, which is above the default bound. The
    // result is refused as a whole and not cut down to the bound, so the lines come back
    // untouched.
    const Snap over = snap(lines, {hdim(0, 100, 141)});
    EXPECT_FALSE(over.result.applied);
    EXPECT_EQ(over.result.reason, "shift_too_large(20.5px)");
    EXPECT_EQ(over.geometry.lines, lines);
    // Contradictions are known before the shift is judged.
    const Snap refused = snap({vline(0), vline(100), vline(200)},
                              {hdim(0, 100, 100, "confirmed", "a"), hdim(100, 200, 100, "confirmed", "b"),
                               hdim(0, 200, 270, "confirmed", "t")});
    // Two bays of 100 against a total of 270 leave 70 to share, about 23.3 for each of the three
    // constraints. The shift is too large to apply, yet the reasons are still reported to the
    // user.
    EXPECT_FALSE(refused.result.applied);
    EXPECT_EQ(refused.result.inconsistent.size(), 3u);
}

TEST(SnapToDimensions, PassengersFollowTheFieldBeyondAndBetween) {
    // Axes 0 and 100 move to −5 and 105.
    const std::vector<LinePrim> lines = {vline(0), vline(100)};
    const auto arc_at = [](double x) { return ArcPrim{x, 40, 3, {x - 3, 40}, {x + 3, 40}, {x, 43}, 2.0, true}; };
    TextItem text;
    text.bbox = {20, 30, 40, 38};
    text.others["text"] = std::string("3,000");
    const Snap s = snap(lines, {hdim(0, 100, 110)}, {arc_at(-50), arc_at(200), arc_at(50), arc_at(25)}, {text});
    // Outside the outermost axes the shift stays that of the nearest one, −5 on the left and +5 on
    // the right. In between it is interpolated: 0 at x = 50, and −5 + 0.25 × 10 = −2.5 at x = 25.
    EXPECT_NEAR(s.geometry.arcs[0].cx, -55.0, 1e-3);
    EXPECT_NEAR(s.geometry.arcs[1].cx, 205.0, 1e-3);
    EXPECT_NEAR(s.geometry.arcs[2].cx, 50.0, 1e-3);
    EXPECT_NEAR(s.geometry.arcs[3].cx, 22.5, 1e-3);
    // The start point is displaced by its own position, not by the shift of the centre: at 22 the
    // shift is −5 + 2.2 = −2.8. The radius is left as it was, so symbols keep their size.
    EXPECT_NEAR(s.geometry.arcs[3].p_start.x, 22.0 - 5.0 + 2.2, 1e-3);
    EXPECT_EQ(s.geometry.arcs[3].r, 3.0);
    EXPECT_TRUE(s.geometry.arcs[3].full);
    EXPECT_EQ(s.geometry.arcs[3].cy, 40.0);
    // The box moves with its corner x0 = 20: −5 + 0.2 × 10 = −3.
    EXPECT_EQ(s.geometry.text_items[0].bbox, (std::array<int, 4>{17, 30, 37, 38}));
    EXPECT_EQ(s.geometry.text_items[0].others, text.others);
    const DimRecord& moved = s.geometry.dim_records[0];
    EXPECT_NEAR(*moved.p1, -5.0, 1e-3);
    EXPECT_NEAR(*moved.p2, 105.0, 1e-3);
    // The record is measured again between its moved ends, so its deviation from the written value
    // drops to zero. Old figures would go on showing a mismatch that has been resolved.
    EXPECT_NEAR(*moved.measured_mm, 110.0, 1e-3);
    EXPECT_NEAR(*moved.dev, 0.0, 1e-5);
    EXPECT_EQ(moved.line_pos, 150.0);
}

TEST(SnapToDimensions, PolylinesComeBackAsFloatsThroughBothFields) {
    DimRecord v = hdim(0, 100, 90);
    v.orient = "v";
    const std::vector<LinePrim> lines = {vline(0), vline(100), {{0, 0}, {100, 0}}, {{0, 100}, {100, 100}}};
    PolyPrim poly{{{150.0f, 150.0f}, {-20.0f, 50.0f}}, 1.5, true};
    // The x axes move out to −5 and 105 and the y axes in to 5 and 95, so the point (150, 150)
    // goes to (155, 145). The same polyline is passed in two places, and both copies must be
    // displaced alike.
    auto [g, r] = snap_to_dimensions(lines, {}, {poly}, {}, {poly}, {}, {hdim(0, 100, 110), v}, 1.0);
    ASSERT_TRUE(r.applied);
    ASSERT_EQ(g.polys.size(), 1u);
    EXPECT_NEAR(g.polys[0].pts[0][0], 155.0f, 1e-3);
    EXPECT_NEAR(g.polys[0].pts[0][1], 145.0f, 1e-3);
    EXPECT_NEAR(g.polys[0].pts[1][0], -25.0f, 1e-3);
    EXPECT_NEAR(g.polys[0].pts[1][1], 50.0f, 1e-3);
    EXPECT_TRUE(g.polys[0].closed);
    EXPECT_EQ(g.check_polys[0], g.polys[0]);
}

// The third argument lists the axes that carry the field. With none it moves nothing, and with one
// its shift applies everywhere: axis 2 moves by 20, so −1000 becomes −980.
TEST(Field, IsIdentityConstantOrPiecewiseLinear) {
    const std::vector<double> before = {0.0, 100.0, 200.0}, after = {10.0, 100.0, 220.0};
    EXPECT_EQ(DisplacementField(before, after, {})(37.0), 37.0);
    EXPECT_EQ(DisplacementField(before, after, {2})(-1000.0), -980.0);
    // The indices are unsorted and contain a repeat. They have to be ordered and made unique
    // first, because two support points at the same position would mean dividing by zero in the
    // interpolation.
    const DisplacementField f(before, after, {2, 0, 1, 2});
    EXPECT_DOUBLE_EQ(f(-50.0), -40.0);
    // Halfway between a shift of 10 at 0 and of 0 at 100 the shift is 5, so 50 becomes 55.
    EXPECT_DOUBLE_EQ(f(50.0), 55.0);
    EXPECT_DOUBLE_EQ(f(150.0), 160.0);
    EXPECT_DOUBLE_EQ(f(500.0), 520.0);
    EXPECT_EQ(warp_pt({50.0, 7.0}, f, DisplacementField()), (Point2{55.0, 7.0}));
}

TEST(LeastSquares, SolvesIndependentGroupsAndRefusesAFreeUnknown) {
    // x0 − x1 = 4 and x0 + x1 = 6 exactly; x2 alone with a weighted pull of two rows.
    LeastSquares ls(3);
    ls.add_row(0, 1.0, 1, -1.0, 4.0, 1.0);
    ls.add_row(0, 1.0, 1, 1.0, 6.0, 1.0);
    ls.add_row(2, 1.0, 1.0, 3.0);
    // A weight counts once in the sum of squares. Scaling the row itself by 3 would square it and
    // give (9 × 1 + 5) / 10 = 1.4 instead of 2.
    ls.add_row(2, 1.0, 5.0, 1.0);
    const auto x = ls.solve();
    ASSERT_TRUE(x);
    EXPECT_NEAR((*x)[0], 5.0, 1e-12);
    EXPECT_NEAR((*x)[1], 1.0, 1e-12);
    EXPECT_NEAR((*x)[2], 2.0, 1e-12);  // (3·1 + 1·5) / 4
    // One row fixes only the difference of two unknowns, so infinitely many solutions exist. The
    // solver reports that with an empty result, and callers have to add a row that holds the
    // position.
    LeastSquares free(2);
    free.add_row(0, 1.0, 1, -1.0, 1.0, 1.0);
    EXPECT_FALSE(free.solve());
    // A NaN on the right-hand side would spread through the elimination, so it too ends in an
    // empty result and not in NaN positions.
    LeastSquares bad(1);
    bad.add_row(0, 1.0, NaN, 1.0);
    EXPECT_FALSE(bad.solve());
}

} // namespace
} // namespace pelmio::dim_constraints
