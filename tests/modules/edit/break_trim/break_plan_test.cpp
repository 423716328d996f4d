// Break planning: the spans a click or two points erase, the plans that
// remain, each run on a drawing as one undo step and undone, the preview's
// outline and the grid index.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <random>

#include "break_fixtures.h"
#include "core/history/batch_command.h"
#include "core/history/command_history.h"
#include "core/commands/add_commands.h"
#include "core/commands/delete_commands.h"
#include "modules/edit/break_trim/break_plan.h"
#include "modules/edit/break_trim/curve_index.h"

namespace pelmio::break_trim {
namespace {

using namespace testing;
constexpr double CIRCLE_LENGTH = 20 * std::numbers::pi; // radius 10

/// Deletes the entity and adds the plan's recipes as one undo step, checks
/// what the drawing holds, then undoes and checks the entity is back alone.
void run_and_undo(dxf::Document& doc, const dxf::EntityPtr& entity, const Plan& plan) {
    const std::size_t before = doc.modelspace().size();
    CommandList members;
    // The deletion goes first and the additions follow in the same batch. The shared pointer keeps
    // the entity comparable after it has left the model space.
    members.push_back(std::make_shared<DeleteEntitiesCommand>(&doc, std::vector<EntityPtr>{entity}));
    for (const dxf::Recipe& r : plan.specs)
        members.push_back(std::make_shared<AddEntityDirectCommand>(&doc, r.method, r.args,
                                                                   RecipeKeywords{r.dxfattribs, r.options}));
    CommandHistory history;
    history.execute(std::make_shared<AtomicBatchCommand>(std::move(members), "部分消し"));
    // One entity goes and one comes per recipe, so a plan without recipes leaves the drawing one
    // entity smaller.
    EXPECT_EQ(doc.modelspace().size(), before - 1 + plan.specs.size());
    EXPECT_EQ(std::count(doc.modelspace().begin(), doc.modelspace().end(), entity), 0);
    double remaining = 0.0;
    // The remnants are measured from the entities really made, not from the plan, so a recipe with
    // wrong arguments shows up as a wrong total length. The fixture drawings hold nothing but the
    // entity under test, so everything else found here is a remnant.
    for (const dxf::EntityPtr& e : doc.modelspace()) {
        if (e == entity) continue;
        auto [curve, reason] = curve_from_entity(*e);
        ASSERT_TRUE(curve) << reason;
        remaining += curve->length();
    }
    // Remnants no longer than the tolerance are never made.
    EXPECT_NEAR(remaining + plan.removed, plan.curve.length(), 2 * auto_tol(plan.curve) + 1e-9);
    // A single undo has to take back the deletion and all additions together; a batch that was
    // recorded as separate steps would fail the counts below.
    ASSERT_TRUE(history.undo());
    EXPECT_EQ(doc.modelspace().size(), before);
    EXPECT_TRUE(entity->is_alive());
    EXPECT_EQ(std::count(doc.modelspace().begin(), doc.modelspace().end(), entity), 1);
}

// One row of the table below: an entity, what cuts it, where the user clicks, and either the
// refusal or the plan expected.
struct BreakCase {
    const char* name;
    std::function<dxf::EntityPtr(dxf::BlockLayout&)> make;
    // Used only by rows with one point; the planner for two points takes no cutters.
    std::vector<CurvePiece> cutters;
    std::vector<Vec2> points; // one: a click; two: two points
    const char* reason;       // nullptr: a plan
    // How many entities remain after the break: 0 when the whole curve is erased, 2 when an open
    // curve loses a part from its middle.
    std::size_t recipes = 0;
    double removed = 0.0;
    // The erased stretch, as lengths along the curve from its start. On a closed curve a first
    // value above the second means the stretch runs across the start. It is empty for refusals and
    // for a break at a single point, which erases nothing.
    std::optional<Span> span;
};

dxf::EntityPtr line100(dxf::BlockLayout& m) { return dxf::add_line(m, {0, 0, 0}, {100, 0, 0}); }
dxf::EntityPtr circle10(dxf::BlockLayout& m) { return dxf::add_circle(m, {0, 0, 0}, 10); }
// Runs counterclockwise with a perimeter of 40: (5, 0) is at position 5, (10, 5) at 15, (5, 10) at
// 25 and (0, 5) at 35.
dxf::EntityPtr square10(dxf::BlockLayout& m) {
    return dxf::add_lwpolyline(m, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, "xy", true);
}
// The same square walked the other way, so (10, 5) is at 25 and (5, 0) at 35. Two points are taken
// counterclockwise from the first to the second whichever way the polyline runs; here that is the
// short way round the corner (10, 0), which gives the span 25 to 35 and not the 30 units across
// the start.
dxf::EntityPtr clockwise_square10(dxf::BlockLayout& m) {
    return dxf::add_lwpolyline(m, {{0, 0}, {0, 10}, {10, 10}, {10, 0}}, "xy", true);
}
// Long enough to pass right through each of the test shapes. At x = 0 it meets the circle at (0,
// 10) and (0, -10), a quarter and three quarters of the way round.
CurvePiece vertical(double x) { return CurvePiece::line({x, -20}, {x, 20}); }

TEST(BreakPlan, EdgeCasesPlanAndRunAsOneUndoStep) {
    const double L = CIRCLE_LENGTH;
    // Clicks need not lie on the curve. On the line cut at 40, a click at (20, 3) falls on
    // position 20 and erases 0 to 40. An open curve's ends act as limits, so one cut is enough
    // there, while a closed curve needs two. In the last row the remnants of 0.00001 at both ends
    // are below the tolerance, so no recipe is made for them.
    const std::vector<BreakCase> cases = {
        {"line crossed once, left", line100, {vertical(40)}, {{20, 3}}, nullptr, 1, 40, Span{0, 40}},
        {"line crossed once, right", line100, {vertical(40)}, {{70, -3}}, nullptr, 1, 60, Span{40, 100}},
        {"line cut only at its ends", line100, {vertical(0), vertical(100)}, {{50, 0}}, nullptr, 0, 100, Span{0, 100}},
        {"line crossed three times", line100, {vertical(20), vertical(50), vertical(80)}, {{65, 0}}, nullptr, 2, 30,
         Span{50, 80}},
        {"circle, arc away from its start", circle10, {vertical(0)}, {{-12, 1}}, nullptr, 1, L / 2, Span{L / 4, 3 * L / 4}},
        {"circle, arc across its start", circle10, {vertical(0)}, {{12, 1}}, nullptr, 1, L / 2, Span{3 * L / 4, L / 4}},
        {"circle with one cut", circle10, {CurvePiece::line({-20, 10}, {20, 10})}, {{0, -10}}, ONE_CUT_MESSAGE, 0, 0, std::nullopt},
        {"circle without cuts", circle10, {}, {{0, -10}}, NO_CUT_MESSAGE, 0, 0, std::nullopt},
        {"closed polyline with one cut", square10, {CurvePiece::line({5, -5}, {5, 5})}, {{10, 5}}, ONE_CUT_MESSAGE, 0, 0, std::nullopt},
        {"line without cuts", line100, {vertical(200)}, {{50, 0}}, NO_CUT_MESSAGE, 0, 0, std::nullopt},
        {"closed polyline, span without its first vertex", square10, {vertical(5)}, {{10, 5}}, nullptr, 1, 20,
         Span{5, 25}},
        {"closed polyline, span across its first vertex", square10, {vertical(5)}, {{0, 5}}, nullptr, 1, 20,
         Span{25, 5}},
        {"two cuts closer than the tolerance", line100, {vertical(50), vertical(50.00005)}, {{70, 0}}, nullptr, 1, 50,
         Span{50, 100}},
        {"click on the end where a line touches", line100, {vertical(30), CurvePiece::line({100, 0}, {100, 9})}, {{100, 0}},
         nullptr, 1, 70, Span{30, 100}},
        {"click on the end, no cut inside", line100, {CurvePiece::line({100, 0}, {100, 9})}, {{100, 0}}, nullptr, 0, 100,
         Span{0, 100}},
        {"touched only at its start", line100, {CurvePiece::line({0, 0}, {-5, 5})}, {{60, 1}}, nullptr, 0, 100, Span{0, 100}},
        {"zero-length cutters are ignored", line100, {CurvePiece::line({50, 0}, {50, 0})}, {{50, 0}}, NO_CUT_MESSAGE, 0, 0, std::nullopt},
        {"two points on a circle", circle10, {}, {{10, 0}, {0, 10}}, nullptr, 1, L / 4, Span{0, L / 4}},
        {"one point twice on a circle", circle10, {}, {{0, 10}, {0, 11}}, CIRCLE_ONE_POINT_MESSAGE, 0, 0, std::nullopt},
        {"two points on a clockwise polyline", clockwise_square10, {}, {{5, 0}, {10, 5}}, nullptr, 1, 10,
         Span{25, 35}},
        {"one point twice inside a line", line100, {}, {{40, 0}, {40, 2}}, nullptr, 2, 0, std::nullopt},
        {"one point twice at a line's end", line100, {}, {{100, 0}, {100.00001, 0}}, END_POINT_MESSAGE, 0, 0, std::nullopt},
        {"one point twice on a closed polyline", square10, {}, {{10, 4}, {10, 4}}, nullptr, 1, 0, std::nullopt},
        {"two points near both ends", line100, {}, {{0.00001, 0}, {99.99999, 0}}, nullptr, 0, 99.99998,
         Span{0.00001, 99.99999}},
    };
    for (const BreakCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own drawing, so the counts in run_and_undo do not depend on the rows
        // before.
        auto doc = drawing();
        const dxf::EntityPtr entity = c.make(doc->modelspace());
        const PlanOrReason result = c.points.size() == 1 ? plan_break_by_click(*entity, c.cutters, c.points[0])
                                                         : plan_break_two_points(*entity, c.points[0], c.points[1]);
        if (c.reason) {
            EXPECT_FALSE(result.first);
            EXPECT_EQ(result.second, c.reason);
            continue;
        }
        // A missing plan ends the whole test, not just this row, because the code below reads the
        // plan.
        ASSERT_TRUE(result.first) << result.second;
        const Plan& plan = *result.first;
        EXPECT_EQ(plan.specs.size(), c.recipes);
        EXPECT_NEAR(plan.removed, c.removed, 1e-6);
        // Both sides must agree on having a span before either is read; breaks at a single point
        // have none.
        ASSERT_EQ(plan.span.has_value(), c.span.has_value());
        if (c.span) {
            EXPECT_NEAR(plan.span->first, c.span->first, 1e-6);
            EXPECT_NEAR(plan.span->second, c.span->second, 1e-6);
        }
        run_and_undo(*doc, entity, plan);
    }
}

TEST(BreakPlan, ClosedPolylineRestRunsFromTheSpanEndToItsStart) {
    auto doc = drawing();
    auto square = square10(doc->modelspace());
    // The cuts are at positions 5 and 25 and the click at 15 erases between them. The rest starts
    // at 25, passes the first vertex (0, 0) and ends at 5.
    const auto through_first = plan_break_by_click(*square, {vertical(5)}, {10, 5}).first;
    ASSERT_TRUE(through_first);
    const dxf::PointList& v = std::get<dxf::PointList>(through_first->specs.at(0).args.at(0));
    const std::vector<std::vector<double>> xy = [&] {
        std::vector<std::vector<double>> out;
        for (const auto& p : v) out.push_back({p[0], p[1]});
        return out;
    }();
    EXPECT_EQ(xy, (std::vector<std::vector<double>>{{5, 10}, {0, 10}, {0, 0}, {5, 0}}));
    // The rest of a closed polyline must be written as open, or a closing edge would be drawn from
    // (5, 0) back to (5, 10).
    EXPECT_EQ(std::get<std::int64_t>(through_first->specs[0].options.at("close")), 0);
}

TEST(BreakPlan, CircleRestIsOneArc) {
    auto doc = drawing();
    auto circle = circle10(doc->modelspace());
    // The click erases the right half, from 270 degrees over 0 to 90. The rest is a single arc
    // because it does not get split at the circle's start.
    const auto plan = plan_break_by_click(*circle, {vertical(0)}, {12, 1}).first;
    ASSERT_TRUE(plan);
    const dxf::Recipe& r = plan->specs.at(0);
    EXPECT_EQ(r.method, "add_arc");
    // The third and fourth arguments of add_arc are the start and end angles in degrees.
    EXPECT_NEAR(std::get<double>(r.args[2]), 90, 1e-9);
    EXPECT_NEAR(std::get<double>(r.args[3]), 270, 1e-9);
}

TEST(BreakPlan, CutsNearTheEndOfAClosedCurveMergeWithTheStart) {
    auto doc = drawing();
    const Curve c = curve_of(*circle10(doc->modelspace()));
    const double L = c.length();
    // These two lines cross the circle just after and just before its start, at 3e-5 and L - 3e-5.
    // As numbers the positions are far apart, but along the circle they are only 6e-5 from each
    // other.
    const CurvePiece above = CurvePiece::line({9, 3e-5}, {11, 3e-5});
    const CurvePiece below = CurvePiece::line({9, -3e-5}, {11, -3e-5});
    const CurvePiece west = CurvePiece::line({-11, 0}, {-9, 0});
    // Both cuts become one, and the position after the start is the one kept.
    const std::vector<double> merged = cut_positions(c, {above, below});
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_NEAR(merged[0], 3e-5, 1e-9);
    // With no cut after the start to join, the one at L - 3e-5 moves to exactly 0 and so sorts
    // before the cut at L / 2.
    const std::vector<double> wrapped = cut_positions(c, {below, west});
    ASSERT_EQ(wrapped.size(), 2u);
    EXPECT_EQ(wrapped[0], 0.0);
    EXPECT_NEAR(wrapped[1], L / 2, 1e-9);
}

TEST(BreakPlan, OutlineOfAFullCircleHasSixtySteps) {
    const Curve c("CIRCLE", {CurvePiece::arc({0, 0}, 10, 0, TAU)}, true);
    const std::vector<Vec2> points = outline(c, 0, c.length());
    // Sixty steps of 6 degrees need 61 points, since the first point is repeated to close the
    // outline.
    EXPECT_EQ(points.size(), 61u);
    EXPECT_TRUE(points.front().is_close(points.back(), 1e-9));
    EXPECT_EQ(outline(c, 0, c.length(), 0.1).size(), 721u); // the step is at least half a degree
    const Curve line("LINE", {CurvePiece::line({0, 0}, {10, 0})});
    // A straight piece needs only its two ends. A reversed span on an open curve, as on the next
    // line, gives no points.
    EXPECT_EQ(outline(line, 2, 5), (std::vector<Vec2>{{2, 0}, {5, 0}}));
    EXPECT_TRUE(outline(line, 5, 2).empty());
}

TEST(BreakPlan, SpanByTwoPointsOnAnOpenCurveIsOrdered) {
    const Curve line("LINE", {CurvePiece::line({0, 0}, {10, 0})});
    // An open curve has just one way between two points, so the order of the clicks is dropped; on
    // a closed curve that order decides which side is erased.
    EXPECT_EQ(span_by_two_points(line, 7, 3), (Span{3, 7}));
}

/// A zigzag of n pieces between heights dy and dy + 1, some of them bulged.
Curve zigzag(std::size_t n, double dy = 0.0) {
    std::vector<CurvePiece> segs;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = double(i);
        // Odd pieces start high and even ones low, so each piece begins where the one before it
        // ended.
        const Vec2 a{x, dy + ((i % 2) ? 1.0 : 0.0)};
        const Vec2 b{x + 1, dy + ((i % 2) ? 0.0 : 1.0)};
        segs.push_back(i % 7 == 3 ? CurvePiece::from_bulge(a, b, 0.4) : CurvePiece::line(a, b));
    }
    return Curve("LWPOLYLINE", std::move(segs));
}

TEST(CurveIndexGrid, AnswersRandomBoxesAsThePlainListDoes) {
    // Below 49 pieces no grid is built; from 49 on there is one, with 7 cells a side for 49
    // pieces.
    const Curve small = zigzag(48);
    EXPECT_FALSE(CurveIndex(small).has_grid());
    const Curve c = zigzag(49);
    const CurveIndex grid(c, 0.01);
    ASSERT_TRUE(grid.has_grid());
    EXPECT_EQ(grid.side(), 7);
    // The fixed seed gives the same sequence of generator values on each run.
    std::mt19937 random(49);
    std::uniform_real_distribution<double> coord(-5.0, 55.0);
    std::uniform_real_distribution<double> extent(0.0, 8.0);
    for (int i = 0; i < 500; ++i) {
        const double x = coord(random);
        const double y = coord(random) / 10.0;
        const Box box{x, y, x + extent(random), y + extent(random) / 4};
        // Runs from -0.2 to 0.8, so negative pads are tried too. They must count as zero and not
        // shrink the box.
        const double pad = extent(random) / 8 - 0.2;
        std::vector<std::size_t> expected;
        // The plain list grows the box by the pad and by the 0.01 given to the index above.
        const Box query{box.xmin - std::max(pad, 0.0) - 0.01, box.ymin - std::max(pad, 0.0) - 0.01,
                        box.xmax + std::max(pad, 0.0) + 0.01, box.ymax + std::max(pad, 0.0) + 0.01};
        for (std::size_t k = 0; k < c.segs().size(); ++k) {
            const Box b = c.segs()[k].bbox();
            // Boxes that merely touch count as a hit. The indices are gathered in rising order, so
            // near must return them sorted and without repeats, even for a piece lying in several
            // cells.
            if (b.xmin <= query.xmax && b.xmax >= query.xmin && b.ymin <= query.ymax && b.ymax >= query.ymin)
                expected.push_back(k);
        }
        EXPECT_EQ(grid.near(box, pad), expected) << x << ", " << y;
    }
}

TEST(CurveIndexGrid, FarAndNonFiniteQueriesStayOnTheBorder) {
    const CurveIndex grid(zigzag(100));
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    for (const Box& box : {Box{1e300, 1e300, 1e301, 1e301}, Box{-1e300, -1e300, -1e299, -1e299},
                           Box{NaN, NaN, NaN, NaN}, Box{-inf, 0, inf, 0.5}}) {
        // Converting NaN or a huge double to an integer is undefined in C++, so the range has to
        // be limited before the conversion. One cell beyond the grid on either side is allowed
        // for.
        const CellRange r = grid._range(box, 0.0);
        for (long k : {r.x0, r.x1, r.y0, r.y1}) {
            EXPECT_GE(k, -1);
            EXPECT_LE(k, grid.side() + 1);
        }
    }
    EXPECT_TRUE(grid.near(Box{1e300, 1e300, 1e301, 1e301}).empty());
    // An infinitely wide box at the curve's height must still find pieces, so limiting the range
    // may not turn it into an empty one.
    EXPECT_FALSE(grid.near(Box{-inf, 0, inf, 0.5}).empty());
}

TEST(CurveIndexGrid, TouchesOnlyWhenALinePieceReachesTheBox) {
    const Curve line("LINE", {CurvePiece::line({0, 0}, {10, 10})});
    const CurveIndex index(line);
    EXPECT_TRUE(index.touches({4, 4, 6, 6}));
    EXPECT_FALSE(index.touches({8, 0, 10, 2})); // inside the piece's box, but the diagonal passes by
    // The box corner (8, 2) is about 4.24 from the diagonal, so a pad of 5 reaches it.
    EXPECT_TRUE(index.touches({8, 0, 10, 2}, 5));
    // The arc lies near (10, 0), far from the box asked about. The answer is true all the same, so
    // touches can let through too much near arcs and serves as a first filter, not as proof of a
    // crossing.
    const CurveIndex arc(Curve("ARC", {CurvePiece::arc({0, 0}, 10, 0, 0.1)}));
    EXPECT_TRUE(arc.touches({-10, -10, -9, -9})); // an arc answers by its circle's box
}

TEST(BreakPlan, LongPolylineMeetsEachOfManyCuttersOnce) {
    // A 10,000-vertex zigzag, each vertical line crossing the middle of one piece.
    auto doc = drawing();
    dxf::PointList points;
    for (int i = 0; i < 10000; ++i) points.push_back({double(i), (i % 2) * 10.0});
    auto pl = dxf::add_lwpolyline(doc->modelspace(), points, "xy");
    std::vector<CurvePiece> cutters;
    // The 10,000 vertices make 9,999 pieces. The last cutter, at x = 9999.5, lies past the final
    // vertex and cuts nothing.
    for (int i = 0; i < 10000; ++i) cutters.push_back(CurvePiece::line({i + 0.5, -1.0}, {i + 0.5, 11.0}));
    const Curve c = curve_of(*pl);
    const std::vector<double> cuts = cut_positions(c, cutters);
    const double piece = std::sqrt(101.0);
    ASSERT_EQ(cuts.size(), 9999u);
    // Cut i falls in the middle of piece i, so it is i and a half piece lengths from the start.
    // Every 97th cut is checked.
    for (std::size_t i = 0; i < cuts.size(); i += 97) EXPECT_NEAR(cuts[i], (i + 0.5) * piece, 1e-6) << i;
    // The click lands on piece 5000, before its middle. The erased stretch runs between the
    // middles of pieces 4999 and 5000: two halves, one piece length in all.
    const auto plan = plan_break_by_click(*pl, cutters, {5000.2, 4.0}).first;
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->specs.size(), 2u);
    EXPECT_NEAR(plan->removed, piece, 1e-6);
}

TEST(BreakPlan, CutPositionsReuseAnIndexOnlyForTheSameCurve) {
    const Curve c = zigzag(60);
    // The same shape moved up by 100. Its index finds nothing near the cutters, so using it for
    // the wrong curve would lose both cuts.
    const Curve other = zigzag(60, 100.0);
    // The first cutter crosses a bulged piece (10 % 7 is 3), the second a straight one.
    const std::vector<CurvePiece> cutters{CurvePiece::line({10.5, -1}, {10.5, 2}), CurvePiece::line({30.5, -1}, {30.5, 2})};
    const CurveIndex own(c, auto_tol(c));
    const CurveIndex foreign(other, auto_tol(other));
    const std::vector<double> plain = cut_positions(c, cutters);
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(cut_positions(c, cutters, std::nullopt, &own), plain);
    EXPECT_EQ(cut_positions(c, cutters, std::nullopt, &foreign), plain);
}

} // namespace
} // namespace pelmio::break_trim
