// One stage: segments, clipping, noding with gap bridges, the face at the
// click, and the face turned back into exact bulge paths.
#include "modules/draw/hatch_boundary/stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tests/modules/draw/hatch_boundary/fixtures.h"

namespace pelmio::hatch_boundary {
namespace {

using test::Drawing;
constexpr double STAGE_PI = std::numbers::pi;
/// The search's segment budget and stage allowance.
constexpr std::size_t BUDGET = 30000;
constexpr double ALLOWANCE = 1.5;

/// A stage over every piece of the drawing.
struct StageRun {
    GeosContext ctx;
    PieceSource source;
    std::unique_ptr<HatchStage> stage;
    StageRun(const Drawing& d, const Box& rect, Vec2 click, double gap_tol = 0.0, bool clip = true,
             std::size_t max_segments = BUDGET)
        : source(d.entities(), nullptr, {}, MAX_BLOCK_ENTITIES, 2 * max_segments, {}) {
        stage = std::make_unique<HatchStage>(ctx, *source.pieces_in(rect), rect, click, gap_tol, max_segments,
                                         ALLOWANCE, clip);
        stage->run();
    }
};

TEST(ClipSegment, KeepsExactEndsAndDropsCornerTouches) {
    const Box r{0, 0, 10, 10};
    struct Case {
        Segment in;
        bool kept;
        Segment out;
    };
    const Case cases[] = {
        {{{2, 3}, {4, 5}}, true, {{2, 3}, {4, 5}}},         // inside: unchanged
        {{{-5, 5}, {5, 5}}, true, {{0, 5}, {5, 5}}},        // cut on the left
        {{{0, 2}, {0, 8}}, true, {{0, 2}, {0, 8}}},         // along a side: kept
        {{{-1, 11}, {1, 9}}, true, {{0, 10}, {1, 9}}},      // enters at the corner and goes on inside
        {{{-5, 5}, {5, 15}}, false, {}},                    // touches the corner (0, 10) only
        {{{11, 0}, {11, 10}}, false, {}},                   // beside the rectangle
        {{{-5, -5}, {15, 15}}, true, {{0, 0}, {10, 10}}},   // corner to corner
    };
    for (const Case& c : cases) {
        const auto got = clip_segment(c.in, r);
        ASSERT_EQ(got.has_value(), c.kept) << c.in.a.x << "," << c.in.a.y;
        if (!got) continue;
        EXPECT_EQ(got->a.x, c.out.a.x);
        EXPECT_EQ(got->a.y, c.out.a.y);
        EXPECT_EQ(got->b.x, c.out.b.x);
        EXPECT_EQ(got->b.y, c.out.b.y);
    }
}

TEST(Permutation, IsFixedForACountAndAPermutation) {
    const auto a = seeded_permutation(1000), b = seeded_permutation(1000);
    EXPECT_EQ(a, b);
    std::vector<std::size_t> sorted = a;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], i);
    std::size_t moved = 0;
    for (std::size_t i = 0; i < a.size(); ++i) moved += a[i] != i;
    EXPECT_GT(moved, 900u);
    EXPECT_NE(seeded_permutation(1000, 1), a);
    EXPECT_TRUE(seeded_permutation(0).empty());
}

TEST(InsertPoints, EndsStayAndInsertedPointsDisplaceNearbyVertices) {
    const std::vector<Vec2> pts{{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    const std::vector<double> pos{0, 1, 2, 3};
    // Inserted at 1.0000001 (within eps of the vertex at 1: it replaces it),
    // at 2.5 (between) and at 2.9999999 (within eps of the fixed end: dropped).
    const auto out = insert_points(pts, pos, {{1.0000001, {1.0000001, 0}}, {2.5, {2.5, 0}}, {2.9999999, {2.9999999, 0}}}, 1e-6);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0].x, 0.0);
    EXPECT_EQ(out[1].x, 1.0000001);
    EXPECT_EQ(out[2].x, 2.0);
    EXPECT_EQ(out[3].x, 2.5);
    EXPECT_EQ(out[4].x, 3.0);
}

TEST(Stage, LinesEndingOnAnArcCloseTheRegion) {
    // A half disc: the arc from 0° to 180° and a diameter split at the
    // centre, plus a radius from the centre up to the arc's middle, which
    // ends on the arc exactly or 1e-12 short; a click left of it.
    for (const double miss : {0.0, 1e-12}) {
        Drawing d;
        dxf::add_arc(d.msp(), {0, 0, 0}, 10, 0, 180);
        dxf::add_line(d.msp(), {-10, 0, 0}, {10, 0, 0});
        dxf::add_line(d.msp(), {0, 0, 0}, {0, 10 - miss, 0});
        StageRun run(d, {-20, -20, 20, 20}, {-3, 3});
        EXPECT_EQ(run.stage->status, FOUND) << miss;
        const auto [outer, islands] = run.stage->paths(true);
        EXPECT_NEAR(path_area(outer), STAGE_PI * 100 / 4, 1e-6) << miss;
    }
}

TEST(Stage, TwoArcsOfOneCircleShareOneRecord) {
    Drawing d;
    dxf::add_arc(d.msp(), {5, 5, 0}, 4, 0, 90);
    dxf::add_arc(d.msp(), {5, 5, 0}, 4, 180, 270);
    dxf::add_circle(d.msp(), {30, 5, 0}, 4);
    StageRun run(d, {-50, -50, 50, 50}, {0.5, 0.5});
    EXPECT_EQ(run.stage->circles.size(), 2u);
}

TEST(Stage, GapBridgesCloseOpenEndsWithinTheTolerance) {
    // An open polyline around a square whose ends are 2 apart.
    for (const auto& [tol, status] : {std::pair{3.0, FOUND}, std::pair{1.0, NOT_FOUND}, std::pair{0.0, NOT_FOUND}}) {
        Drawing d;
        dxf::add_lwpolyline(d.msp(), {{2, 0}, {50, 0}, {50, 50}, {0, 50}, {0, 0}}, "xy");
        StageRun run(d, {-100, -100, 150, 150}, {25, 25}, tol);
        EXPECT_EQ(run.stage->status, status) << tol;
        if (status == FOUND) {
            EXPECT_GE(run.stage->n_bridges, 1u);
        }
    }
    // A face that comes within the tolerance of the clipped rectangle is not trusted.
    Drawing d;
    dxf::add_lwpolyline(d.msp(), {{2, 0}, {50, 0}, {50, 50}, {0, 50}, {0, 0}}, "xy");
    StageRun near_edge(d, {-1, -1, 60, 60}, {25, 25}, 3.0);
    EXPECT_EQ(near_edge.stage->status, NOT_FOUND);
    StageRun whole(d, {-1, -1, 60, 60}, {25, 25}, 3.0, false);
    EXPECT_EQ(whole.stage->status, FOUND);
}

TEST(Stage, TooManySegmentsAreRefusedBeforeAnyGeometryWork) {
    Drawing d;
    for (int i = 0; i < 30001; ++i) dxf::add_line(d.msp(), {i * 2.0, 0, 0}, {i * 2.0 + 1, 0, 0});
    StageRun run(d, {-1, -1, 70000, 1}, {5, 0.5});
    EXPECT_EQ(run.stage->status, TOO_MANY);
    EXPECT_EQ(run.stage->n_segments, 30001u);
    EXPECT_EQ(run.stage->predicted_seconds, 0.0); // not even estimated
    // The budget is the count after clipping: a rectangle holding 100 of them runs.
    StageRun few(d, {-1, -1, 199.5, 1}, {5, 0.5}, 0.0, true, 100);
    EXPECT_EQ(few.stage->n_segments, 100u);
    EXPECT_EQ(few.stage->status, NOT_FOUND);
    StageRun one_more(d, {-1, -1, 201.5, 1}, {5, 0.5}, 0.0, true, 100);
    EXPECT_EQ(one_more.stage->status, TOO_MANY);
}

TEST(Stage, ALineThroughAChordButShortOfTheCircleTouchesIt) {
    // 96 chords of a circle of radius 1000 lie up to 0.535 inside it. A
    // radius stopping 0.3 short of the circle, in the middle of a chord,
    // crosses that chord; one stopping 1.0 short does not.
    for (const auto& [short_by, closes] : {std::pair{0.3, true}, std::pair{1.0, false}}) {
        Drawing d;
        dxf::add_circle(d.msp(), {0, 0, 0}, 1000);
        const double mid = STAGE_PI / 96; // the middle of the first chord
        dxf::add_line(d.msp(), {0, 0, 0}, {(1000 - short_by) * std::cos(mid), (1000 - short_by) * std::sin(mid), 0});
        dxf::add_line(d.msp(), {0, 0, 0}, {0, -1000, 0});
        StageRun run(d, {-1100, -1100, 1100, 1100}, {300, -300});
        ASSERT_EQ(run.stage->status, FOUND);
        const auto [outer, islands] = run.stage->paths(true);
        const double quarter = STAGE_PI * 1e6 / 4;
        // Closed: the sector between the two radii (a bit more than a quarter); else the whole disc.
        EXPECT_EQ(path_area(outer) < 2 * quarter, closes) << short_by;
    }
}

} // namespace
} // namespace pelmio::hatch_boundary
