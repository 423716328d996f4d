#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "bench/region_plan.h"
#include "modules/pdf/region_closer/free_ends.h"
#include "modules/pdf/region_closer/gap_bridging.h"
#include "modules/pdf/region_closer/polygonize.h"
#include "tests/modules/pdf/region_closer/fixtures.h"

namespace pelmio::region_closer {
namespace {

// The stages in the order the region extraction runs them at 1:100:
// extension 18 mm, snap 8 mm, opening bridges with their defaults.
struct PlanRun {
    StageResult extension;
    StageResult openings;
    PolygonizeResult faces;
};

PlanRun run_plan(const std::vector<Segment>& given) {
    PlanRun run;
    run.extension = extend_free_ends(given, 18.0, 18.0);
    std::vector<Segment> work = test::joined(given, run.extension.segments);
    run.openings = bridge_wall_openings(work);
    work = test::joined(work, run.openings.segments);
    run.faces = polygonize_segments(work, 8.0);
    return run;
}

dxf::Box bounds(const std::vector<Vec2>& ring) {
    dxf::Box b{ring[0].x, ring[0].y, ring[0].x, ring[0].y};
    for (const Vec2& p : ring) {
        b.xmin = std::min(b.xmin, p.x);
        b.ymin = std::min(b.ymin, p.y);
        b.xmax = std::max(b.xmax, p.x);
        b.ymax = std::max(b.ymax, p.y);
    }
    return b;
}

TEST(RegionGeneratedPlan, EachRoomOnceAndTwinBridgesInEveryDoor) {
    const bench::RegionPlan plan = bench::region_plan(6, 5);
    ASSERT_GT(plan.doors, 5);
    ASSERT_GT(plan.near_misses, 2);
    const PlanRun run = run_plan(plan.segments);
    EXPECT_GE(run.extension.stats["free_end_welds"].get<int>(), plan.near_misses);

    // Every door opens both faces of its wall, and both get their bridge.
    int door_bridges = 0;
    for (const Segment& b : run.openings.segments)
        if (std::abs(b.a.distance(b.b) - bench::PLAN_DOOR_MM) < 1e-6) ++door_bridges;
    EXPECT_EQ(door_bridges, 2 * plan.doors);

    // The snap may pull a room's side onto a stroke that ends within 8 mm of it.
    const auto near = [](double a, double b) { return std::abs(a - b) <= 10.0; };
    for (const auto& room : plan.rooms) {
        int found = 0;
        for (const std::vector<Vec2>& ring : run.faces.regions) {
            const dxf::Box b = bounds(ring);
            if (near(b.xmin, room[0]) && near(b.ymin, room[1]) && near(b.xmax, room[2]) && near(b.ymax, room[3]))
                ++found;
        }
        EXPECT_EQ(found, 1) << room[0] << "," << room[1];
    }
}

// Dashed equipment lines give many narrower gaps than doors; on a large
// plan they outnumber any fixed share of bridges, and every door still
// gets its twins.
TEST(RegionGeneratedPlan, EveryDoorOfALargePlanIsBridged) {
    const bench::RegionPlan plan = bench::region_plan(20, 20);
    const StageResult openings = bridge_wall_openings(plan.segments);
    EXPECT_GT(openings.stats["bridges_added"].get<int>() + openings.stats["bridges_dropped_unpaired"].get<int>(), 800);
    int door_bridges = 0;
    for (const Segment& b : openings.segments)
        if (std::abs(b.a.distance(b.b) - bench::PLAN_DOOR_MM) < 1e-6) ++door_bridges;
    EXPECT_EQ(door_bridges, 2 * plan.doors);
}

TEST(RegionGeneratedPlan, TwoRunsGiveIdenticalOutput) {
    const std::vector<Segment> segs = bench::region_plan(5, 4, 3).segments;
    const PlanRun a = run_plan(segs);
    const PlanRun b = run_plan(segs);
    EXPECT_EQ(a.extension.segments, b.extension.segments);
    EXPECT_EQ(a.openings.segments, b.openings.segments);
    EXPECT_EQ(a.faces.regions, b.faces.regions);
    EXPECT_EQ(a.faces.stats, b.faces.stats);
    const StageResult c1 = bridge_collinear_free_ends(segs, 0, 1400, 30, 6, 1200, 2400);
    const StageResult c2 = bridge_collinear_free_ends(segs, 0, 1400, 30, 6, 1200, 2400);
    EXPECT_EQ(c1.segments, c2.segments);
    EXPECT_EQ(c1.stats, c2.stats);
}

TEST(RegionGeneratedPlan, AWallFarOutAndANaNEndStillGiveTheRooms) {
    std::vector<Segment> segs = bench::region_plan(3, 2).segments;
    const std::size_t rooms = run_plan(segs).faces.regions.size();
    // A wall at x = 1e15, far from everything, and a segment with a NaN end.
    segs.push_back({{1e15, 0}, {1e15, 5000}});
    segs.push_back({{1e15 + 3000, 0}, {1e15 + 3000, 5000}});
    segs.push_back({{1e15, 0}, {1e15 + 3000, 0}});
    segs.push_back({{1e15 + 3000, 5000}, {1e15 + 12, 5000}});
    segs.push_back({{std::nan(""), 100}, {500, 500}});
    const PlanRun run = run_plan(segs);
    EXPECT_EQ(run.faces.regions.size(), rooms + 1);
    EXPECT_EQ(run.extension.stats["free_end_welds"].get<int>(),
              run_plan(bench::region_plan(3, 2).segments).extension.stats["free_end_welds"].get<int>() + 1);
}

} // namespace
} // namespace pelmio::region_closer
