/*
 * Feeds small line work with hand-computed answers to polygonize_segments and checks the faces,
 * their areas and the statistics that come back, including which keys are present. Two more tests
 * call snap_to_self_local directly and hold it against GEOSSnap_r run with the same geometry as
 * source and target. The tests share no state: those that use GEOS make their own context,
 * declared before the geometries so that it outlives them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "bench/region_plan.h"
#include "modules/pdf/region_closer/polygonize.h"
#include "tests/modules/pdf/region_closer/fixtures.h"

namespace pelmio::region_closer {
namespace {

using test::box;
using test::joined;

using test::ring_area;

TEST(RegionPolygonize, KeepsFacesOfAtLeastTheMinimumArea) {
    const PolygonizeResult exact = polygonize_segments(box(0, 0, 100, 100), 0.0);
    ASSERT_EQ(exact.regions.size(), 1u);
    // Four vertices: the ring does not repeat its first point at the end.
    EXPECT_EQ(exact.regions[0].size(), 4u);
    EXPECT_DOUBLE_EQ(exact.stats["total_area_mm2"].get<double>(), 10000.0);
    // The third argument is the least area kept. The square of 10,000 mm² falls to a limit only
    // 0.001 above it.
    EXPECT_TRUE(polygonize_segments(box(0, 0, 100, 100), 0.0, 10000.001).regions.empty());
}

TEST(RegionPolygonize, FacesOfTheNodedLineWork) {
    struct Case {
        const char* name;
        std::vector<Segment> segs;
        double snap;
        std::size_t faces;
    };
    // The bottom side overshoots both corners by 50 mm.
    std::vector<Segment> overshoot = box(0, 0, 200, 200);
    overshoot[0] = {{-50, 0}, {250, 0}};
    // The last side stops 2 mm short of the corner it should meet.
    std::vector<Segment> gap = box(0, 0, 100, 100);
    gap[3] = {{0, 100}, {0, 2}};
    // Noding cuts the 300 mm bottom at x = 0 and x = 200, and the two 50 mm tails bound nothing.
    // The shared side comes in twice but must still part exactly two faces. The last two rows
    // bracket the 2 mm gap with a snap below and one above it.
    const Case cases[] = {
        {"overshoots", overshoot, 0.0, 1},
        {"two squares sharing a side", joined(box(0, 0, 200, 200), box(200, 0, 400, 200)), 0.0, 2},
        {"2 mm corner gap, snap 1 mm", gap, 1.0, 0},
        {"2 mm corner gap, snap 3 mm", gap, 3.0, 1},
    };
    for (const Case& c : cases) {
        const PolygonizeResult r = polygonize_segments(c.segs, c.snap);
        EXPECT_EQ(r.regions.size(), c.faces) << c.name;
        EXPECT_EQ(r.stats["polygons"], c.faces) << c.name;
    }
}

TEST(RegionPolygonize, SaysWhyTheSnapWasSkipped) {
    std::vector<Segment> many = box(0, 0, 100, 100);
    // Lone 50 mm uprights bring the count to 4 + 3997 without adding a face.
    for (int i = 0; i < 3997; ++i) many.push_back({{1000.0 + 10 * i, 0}, {1000.0 + 10 * i, 50}});
    ASSERT_EQ(many.size(), 4001u);
    struct Case {
        std::vector<Segment> segs;
        double snap;
        const char* skipped;
        bool applied;
        double share;
    };
    // The share is the tolerance over a typical segment length and is reported even when the snap
    // is skipped: 3 / 100 = 0.03 for the box, 3 / 50 = 0.06 for the uprights. The four 100 mm
    // sides among those do not move it, as they would move a mean.
    const Case cases[] = {
        {box(0, 0, 100, 100), 3.0, "", true, 0.03},
        {box(0, 0, 100, 100), 0.0, "tol<=0", false, 0.0},
        {box(0, 0, 100, 100), -1.0, "tol<=0", false, -0.01},
        {many, 3.0, "segments", false, 0.06},
        {box(0, 0, 100, 100), 50.5, "tol_vs_seglen", false, 0.505},
    };
    for (const Case& c : cases) {
        const PolygonizeResult r = polygonize_segments(c.segs, c.snap);
        EXPECT_EQ(r.stats["snap_skipped"], c.skipped) << c.skipped;
        EXPECT_EQ(r.stats["snap_applied"], c.applied) << c.skipped;
        EXPECT_DOUBLE_EQ(r.stats["snap_tol_seglen_frac"].get<double>(), c.share) << c.skipped;
    }
    EXPECT_EQ(test::keys(polygonize_segments(box(0, 0, 100, 100), 3.0).stats), (std::vector<std::string>{"polygons", "total_area_mm2", "total_area_m2", "snap_applied",
                                               "snap_skipped", "snap_tol_seglen_frac"}));
}

TEST(RegionPolygonize, NothingToPolygonizeGivesOnlyTheCount) {
    // Equal ends leave no line at all, so readers of the area and snap keys must allow for their
    // absence.
    const PolygonizeResult r = polygonize_segments({{{5, 5}, {5, 5}}}, 8.0);
    EXPECT_TRUE(r.regions.empty());
    EXPECT_EQ(r.stats, (Stats{{"polygons", 0}}));
}

TEST(RegionPolygonize, RoomAroundAColumnIsItsOuterRingAndTheColumnItsOwn) {
    const PolygonizeResult r = polygonize_segments(joined(box(0, 0, 3000, 4000), box(1000, 1000, 1500, 1500)), 8.0);
    ASSERT_EQ(r.regions.size(), 2u);
    std::vector<double> areas{ring_area(r.regions[0]), ring_area(r.regions[1])};
    std::sort(areas.begin(), areas.end());
    EXPECT_DOUBLE_EQ(areas[0], 250000.0);
    EXPECT_DOUBLE_EQ(areas[1], 12000000.0);  // the room's outer ring, column included
    // The room less its column is 11.75 m² and the column 0.25, which makes 12. Adding up the
    // outer rings would give 12.25.
    EXPECT_DOUBLE_EQ(r.stats["total_area_m2"].get<double>(), 12.0);
}

TEST(RegionPolygonize, FarFromTheOriginAndWithNonFiniteEnds) {
    // Doubles near 1e15 lie 0.125 apart, so the corners are exact, but a product such as 1e15 ×
    // 4000 is rounded to steps of 512 mm².
    const double x = 1e15;
    std::vector<Segment> segs = box(x, 0, x + 3000, 4000);
    // Both bad segments have their finite end inside the room; the result must be as if they were
    // not there.
    segs.push_back({{std::nan(""), 0}, {x + 1000, 2000}});
    segs.push_back({{x + 1000, 2000}, {INFINITY, 5}});
    const PolygonizeResult r = polygonize_segments(segs, 8.0);
    ASSERT_EQ(r.regions.size(), 1u);
    EXPECT_NEAR(r.stats["total_area_m2"].get<double>(), 12.0, 1e-6);
}

// Snapping a line at a time must give GEOS's whole snap exactly, here on a
// plan whose corners miss by a few millimetres and on random line work.
TEST(RegionPolygonize, LocalSelfSnapIsTheWholeSnap) {
    std::vector<std::vector<Segment>> inputs;
    inputs.push_back(bench::region_plan(6, 5).segments);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coord(0, 3000), len(5, 400), angle(0, 6.283);
    std::vector<Segment> random;
    for (int i = 0; i < 1500; ++i) {
        const Vec2 p{coord(rng), coord(rng)};
        random.push_back({p, p + Vec2::from_angle(angle(rng), len(rng))});
    }
    inputs.push_back(random);
    geos::GeosContext ctx;
    for (const std::vector<Segment>& segs : inputs) {
        std::vector<GEOSGeometry*> raw;
        // The collection takes ownership of its members, so each line is released into the raw
        // array.
        for (const Segment& s : segs) raw.push_back(geos::make_linestring(ctx, {s.a, s.b}).release());
        const geos::GeomPtr all = geos::own(
            ctx, GEOSGeom_createCollection_r(ctx.handle(), GEOS_MULTILINESTRING, raw.data(), unsigned(raw.size())),
            "collection");
        const geos::GeomPtr noded = geos::own(ctx, GEOSUnaryUnion_r(ctx.handle(), all.get()), "union");
        for (const double tol : {3.0, 8.0, 20.0}) {
            const geos::GeomPtr whole = geos::own(ctx, GEOSSnap_r(ctx.handle(), noded.get(), noded.get(), tol), "snap");
            const geos::GeomPtr local = snap_to_self_local(ctx, noded.get(), tol);
            // GEOSEqualsExact_r answers 2 on an exception, hence the comparison with 1. Tolerance
            // 0 also demands the same order of parts and vertices.
            EXPECT_EQ(GEOSEqualsExact_r(ctx.handle(), whole.get(), local.get(), 0.0), 1) << tol;
            EXPECT_EQ(GEOSGeomTypeId_r(ctx.handle(), whole.get()), GEOSGeomTypeId_r(ctx.handle(), local.get()));
        }
    }
}

TEST(RegionPolygonize, LocalSelfSnapOfALoneLineIsThatLine) {
    geos::GeosContext ctx;
    // The last leg of 3 mm is shorter than the tolerance, so the line has vertices within reach of
    // each other.
    const geos::GeomPtr line = geos::make_linestring(ctx, {{0, 0}, {100, 0}, {100, 3}});
    const geos::GeomPtr whole = geos::own(ctx, GEOSSnap_r(ctx.handle(), line.get(), line.get(), 8.0), "snap");
    const geos::GeomPtr local = snap_to_self_local(ctx, line.get(), 8.0);
    EXPECT_EQ(GEOSGeomTypeId_r(ctx.handle(), local.get()), GEOS_LINESTRING);
    EXPECT_EQ(GEOSEqualsExact_r(ctx.handle(), whole.get(), local.get(), 0.0), 1);
}

TEST(RegionPolygonize, TwoRunsGiveTheSameFaces) {
    const std::vector<Segment> segs = bench::region_plan(5, 4).segments;
    const PolygonizeResult a = polygonize_segments(segs, 8.0);
    const PolygonizeResult b = polygonize_segments(segs, 8.0);
    // Two empty results would agree as well, so there must be faces. The comparison below covers
    // their order and first vertices too.
    EXPECT_GT(a.regions.size(), 0u);
    EXPECT_EQ(a.regions, b.regions);
    EXPECT_EQ(a.stats, b.stats);
}

} // namespace
} // namespace pelmio::region_closer
