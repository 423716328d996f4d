// The two estimators of the cost model against counts known by construction.
#include "modules/draw/hatch_boundary/cost_model.h"

#include <gtest/gtest.h>

namespace pelmio::hatch_boundary {
namespace {

TEST(EstimateCrossings, ParallelBundlesAndDegenerateInputCountNothing) {
    std::vector<Segment> parallel;
    for (int i = 0; i < 500; ++i) parallel.push_back({{0, i * 0.3}, {100, i * 0.3 + 40}});
    EXPECT_EQ(estimate_crossings(parallel), 0.0);
    EXPECT_EQ(estimate_crossings({{{0, 0}, {5, 5}}}), 0.0);
    EXPECT_EQ(estimate_crossings({{{2, 2}, {2, 2}}, {{2, 2}, {2, 2}}, {{2, 2}, {2, 2}}}), 0.0);
}

TEST(EstimateCrossings, AGridOfHundredByHundredLinesIsNearTenThousand) {
    std::vector<Segment> grid;
    for (int i = 0; i < 100; ++i) {
        const double t = i * 1000.0 / 99.0;
        grid.push_back({{0, t}, {1000, t}});
        grid.push_back({{t, 0}, {t, 1000}});
    }
    EXPECT_NEAR(estimate_crossings(grid), 10000.0, 500.0);
    // The same grid far from the origin: the cells are measured from the box, not from zero.
    for (Segment& s : grid) {
        s.a.x += 1e15;
        s.b.x += 1e15;
    }
    EXPECT_NEAR(estimate_crossings(grid), 10000.0, 500.0);
}

TEST(EstimateCrossings, ASampleCapCoarsensTheGridButKeepsTheEstimate) {
    std::vector<Segment> grid;
    for (int i = 0; i < 40; ++i) {
        const double t = i * 100.0 / 39.0;
        grid.push_back({{0, t}, {100, t}});
        grid.push_back({{t, 0}, {t, 100}});
    }
    EXPECT_NEAR(estimate_crossings(grid, 96, 2000), 1600.0, 160.0);
}

TEST(EstimateBoxPairs, IdenticalObliqueSegmentsAllOverlapAndALimitStopsEarly) {
    GeosContext ctx;
    std::vector<GeomPtr> owned;
    std::vector<const GEOSGeometry*> lines;
    std::vector<Segment> segs;
    for (int i = 0; i < 10; ++i) {
        owned.push_back(make_linestring(ctx, {{0, 0}, {30, 20}}));
        lines.push_back(owned.back().get());
        segs.push_back({{0, 0}, {30, 20}});
    }
    EXPECT_DOUBLE_EQ(estimate_box_pairs(ctx, lines, 1e18), 45.0);
    EXPECT_EQ(estimate_crossings(segs), 0.0);

    // 200 strings of which the first 50 overlap each other and the rest lie
    // apart. Sampled in order, the first chunk alone extrapolates to 4900;
    // with a limit of 0 the estimate stops there, else it reads all and finds 1225.
    owned.clear();
    lines.clear();
    for (int i = 0; i < 200; ++i) {
        if (i < 50) owned.push_back(make_linestring(ctx, {{0.0 + i * 0.01, 0}, {50, 50}}));
        else owned.push_back(make_linestring(ctx, {{100.0 * i, 0}, {100.0 * i + 1, 1}}));
        lines.push_back(owned.back().get());
    }
    EXPECT_DOUBLE_EQ(estimate_box_pairs(ctx, lines, 0.0), 50.0 * 49.0 * 200.0 / 50.0 / 2.0);
    EXPECT_DOUBLE_EQ(estimate_box_pairs(ctx, lines, 1e18), 50.0 * 49.0 / 2.0);
    // Spread apart, no box meets another.
    owned.clear();
    lines.clear();
    for (int i = 0; i < 100; ++i) {
        owned.push_back(make_linestring(ctx, {{10.0 * i, 0}, {10.0 * i + 1, 1}}));
        lines.push_back(owned.back().get());
    }
    EXPECT_EQ(estimate_box_pairs(ctx, lines, 1e18), 0.0);
}

} // namespace
} // namespace pelmio::hatch_boundary
