/*
 * Checks how loose ends in a set of segments are found and how they are extended to meet
 * something. The first tests take the building blocks singly: rounding points to keys, telling
 * free ends from joined ones, ray crossings and the neighbour grid. The later ones run the whole
 * stage through one helper with fixed limits and read both the added segments and the statistics.
 * They cover welds between facing ends, landings on a crossed segment, output order, cancelling
 * through the progress callback and very large coordinates.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "modules/pdf/region_closer/free_ends.h"
#include "tests/modules/pdf/region_closer/fixtures.h"

namespace pelmio::region_closer {
namespace {

// At 1:100 the extension distance is 18 mm and the weld reach 36 mm.
constexpr double EXT = 18.0;

StageResult extend(const std::vector<Segment>& segments, const ProgressFn& progress = {}) {
    return extend_free_ends(segments, EXT, EXT, 8.0, progress);
}

TEST(RegionQuant, RoundsHalvesToEvenAndKeepsHugeValuesDefined) {
    // Rounding halves away from zero would give 1 for 0.5 and 3 for 2.5; to even, they give 0 and
    // 2.
    EXPECT_EQ(quant({0.5, 1.5}), (QuantKey{0, 2}));
    EXPECT_EQ(quant({-0.5, 2.5}), (QuantKey{0, 2}));
    EXPECT_EQ(quant({0.49, 0.51}), (QuantKey{0, 1}));
    // 1e15 is a whole number a double holds exactly but 32 bits do not, so the key needs a wider
    // integer.
    EXPECT_EQ(quant({1e15, -1e15}), (QuantKey{1000000000000000, -1000000000000000}));
    const double inf = std::numeric_limits<double>::infinity();
    // Neither value fits an integer, and a plain cast would be undefined behaviour. The key must
    // still keep the sign.
    const QuantKey huge = quant({1e300, -inf});
    EXPECT_GT(huge.first, 0);
    EXPECT_LT(huge.second, 0);
    // NaN shares the key of huge positive values, so equal keys out there do not mean equal
    // points.
    EXPECT_EQ(quant({std::nan(""), 0.0}).first, huge.first);
}

TEST(RegionFreeEnds, DegreeDecidesWhichEndsAreFree) {
    // Three ends on one key: none of them is free; the far ends are.
    const std::vector<Segment> star{{{0, 0}, {100, 0}}, {{0.2, 0.1}, {0, 100}}, {{-0.3, 0}, {-100, 0}}};
    // All three near ends round to (0, 0), which gives that key degree 3. The far ends lie 100 mm
    // out, hence the bound of 99.
    const auto ends = find_free_ends(star);
    ASSERT_EQ(ends.size(), 3u);
    for (const FreeEnd& e : ends) EXPECT_GT(e.point.magnitude(), 99.0);
    EXPECT_EQ(endpoint_degree(star).at({0, 0}), 3);

    // Ends 0.4 mm apart across a half-millimetre boundary fall on two keys.
    const std::vector<Segment> split{{{-100, 0}, {0.3, 0}}, {{0.7, 0}, {100, 0}}};
    // 0.3 rounds to 0 and 0.7 to 1, so both inner ends have degree 1 and count as free. Ends come
    // segment by segment, a before b: index 1 is the first segment's b, index 2 the second's a.
    // Directions point out of the segment.
    const auto two = find_free_ends(split);
    ASSERT_EQ(two.size(), 4u);
    EXPECT_EQ(two[1].point, Vec2(0.3, 0));
    EXPECT_EQ(two[1].dir, Vec2(1, 0));
    EXPECT_EQ(two[2].dir, Vec2(-1, 0));
    // The weld closes what the keys split: a gap of 0.4 mm becomes one joining segment.
    const StageResult r = extend(split);
    ASSERT_EQ(r.segments.size(), 1u);
    EXPECT_EQ(r.stats["free_end_welds"], 1);
}

TEST(RegionFreeEnds, NonFiniteSegmentsTakeNoPart) {
    const double nan = std::nan("");
    const std::vector<Segment> segs{{{0, 0}, {100, 0}}, {{nan, 0}, {0, 0}}, {{130, 0}, {230, 0}}};
    // The NaN segment's end at the origin counts for nothing, so (0, 0) stays free.
    EXPECT_EQ(find_free_ends(segs).size(), 4u);
    // The weld spans 100 to 130, which is 30 mm and within the 36 mm reach.
    const StageResult r = extend(segs);
    EXPECT_EQ(r.stats["free_ends"], 4);
    EXPECT_EQ(r.stats["free_end_welds"], 1);
}

TEST(RegionRayCrossing, EndsAndStartsAsTheTestDefines) {
    struct Case {
        Vec2 r0, r1, a, b;
        bool hit;
        double t;
    };
    // t is the share of the way from r0 to r1: a crossing at x 5 on a ray 10 long gives 0.5. The
    // range is open at the start and closed at the far end.
    const Case cases[] = {
        {{0, 0}, {10, 0}, {5, -5}, {5, 5}, true, 0.5},
        {{0, 0}, {10, 0}, {10, 0}, {10, 5}, true, 1.0},   // at an end of a→b, at the ray's far end
        {{0, 0}, {10, 0}, {0, -5}, {0, 5}, false, 0},     // at the ray's own start
        {{0, 0}, {10, 0}, {0, 1}, {10, 1}, false, 0},     // parallel
        {{0, 0}, {10, 0}, {11, -5}, {11, 5}, false, 0},   // beyond the ray
        {{0, 0}, {10, 0}, {5, 0.5}, {5, 5}, false, 0},    // beside a→b
    };
    for (const Case& c : cases) {
        const auto hit = ray_segment_intersection(c.r0, c.r1, c.a, c.b);
        ASSERT_EQ(hit.has_value(), c.hit) << c.a.x << "," << c.a.y;
        if (hit) {
            EXPECT_DOUBLE_EQ(hit->first, c.t);
        }
    }
}

TEST(RegionFreeEnds, GridVisitsTheThreeByThreeCellsColumnByColumn) {
    std::vector<FreeEnd> ends;
    for (const Vec2 p : {Vec2{5, 5}, Vec2{-5, 5}, Vec2{15, -5}, Vec2{-5, -5}, Vec2{25, 5}, Vec2{5, 15}})
        ends.push_back({p, {1, 0}, ends.size()});
    // Cells are 10 wide and indexed by rounding down, so -5 falls in cell -1, not 0. Around cell
    // (0, 0), column -1 gives 3 then 1, column 0 gives 0 then 5, and column 1 gives 2. Point 4 at
    // x 25 sits in column 2 and is left out.
    const FreeEndGrid grid = build_freeend_grid(ends, 10.0);
    EXPECT_DOUBLE_EQ(grid.factor, 0.1);
    std::vector<std::size_t> near;
    grid_neighbors(grid, {5, 5}, near);
    EXPECT_EQ(near, (std::vector<std::size_t>{3, 1, 0, 5, 2}));
    // A cell size of zero falls back to a factor of 1 instead of dividing by zero.
    EXPECT_DOUBLE_EQ(build_freeend_grid(ends, 0.0).factor, 1.0);
}

TEST(RegionExtend, WeldsFacingEndsWithinReachAndAngle) {
    struct Case {
        const char* name;
        std::vector<Segment> segs;
        int welds;
        int tees;
    };
    const double c10 = std::cos(10 * M_PI / 180), s10 = std::sin(10 * M_PI / 180);
    // The reach is inclusive: 36 welds, 36.01 does not. The lone segment is 20 mm long, so its two
    // ends are within reach of each other and distance alone would not keep them apart.
    const Case cases[] = {
        {"30 mm collinear facing ends", {{{-500, 0}, {0, 0}}, {{30, 0}, {530, 0}}}, 1, 0},
        {"partner at exactly the weld reach", {{{-500, 0}, {0, 0}}, {{36, 0}, {536, 0}}}, 1, 0},
        {"just beyond the weld reach", {{{-500, 0}, {0, 0}}, {{36.01, 0}, {536, 0}}}, 0, 0},
        // Each end lies 10° off the other's outward direction: no weld.
        {"10 degrees off",
         {{{-500 * c10, -500 * s10}, {0, 0}}, {{30, 0}, {30 + 500 * c10, -500 * s10}}},
         0, 0},
        {"a lone segment never welds to itself", {{{0, 0}, {20, 0}}}, 0, 0},
    };
    for (const Case& c : cases) {
        const StageResult r = extend(c.segs);
        EXPECT_EQ(r.stats["free_end_welds"], c.welds) << c.name;
        EXPECT_EQ(r.stats["free_end_tees"], c.tees) << c.name;
        EXPECT_EQ(r.stats["extension_segments_added"], c.welds + c.tees) << c.name;
    }
    // A pair of ends yields one segment, not one from either side, and it runs from the end found
    // first.
    const StageResult weld = extend(cases[0].segs);
    ASSERT_EQ(weld.segments.size(), 1u);
    EXPECT_EQ(weld.segments[0], (Segment{{0, 0}, {30, 0}}));
}

TEST(RegionExtend, LandsOnTheFirstSegmentCrossedWithinTheExtension) {
    const Segment wall{{0, -1000}, {0, 1000}};
    struct Case {
        const char* name;
        std::vector<Segment> segs;
        std::optional<Vec2> landing;
    };
    // The extension is 18 mm, so a wall 15 mm ahead is met and one 20 mm ahead is not. In the last
    // case the nearer wall is listed second, so taking the first hit in input order would fail.
    const Case cases[] = {
        {"15 mm short of a wall", {wall, {{-600, 0}, {-15, 0}}}, Vec2{0, 0}},
        {"20 mm short of a wall", {wall, {{-600, 0}, {-20, 0}}}, std::nullopt},
        // The corner is no free end (two ends on it), so nothing welds there.
        {"through another segment's end point",
         {{{0, 0}, {0, 1000}}, {{0, 0}, {500, -500}}, {{-600, 0}, {-10, 0}}},
         Vec2{0, 0}},
        {"along a parallel segment", {{{-300, 0}, {500, 0}}, {{-600, 0}, {-10, 0}}}, std::nullopt},
        // Two walls crossed: the nearer wins.
        {"nearest of two", {{{5, -100}, {5, 100}}, wall, {{-600, 0}, {-10, 0}}}, Vec2{0, 0}},
    };
    for (const Case& c : cases) {
        // The far ends of the given segments must not find anything.
        const StageResult r = extend(c.segs);
        bool found = false;
        // An added segment starts at the free end, so its b is the landing point.
        for (const Segment& s : r.segments)
            if (c.landing && s.b.is_close(*c.landing, 1e-9)) found = true;
        EXPECT_EQ(found, c.landing.has_value()) << c.name;
        EXPECT_EQ(r.stats["free_end_tees"], c.landing ? 1 : 0) << c.name;
    }
}

TEST(RegionExtend, WeldsComeBeforeTeesInTheOrderFound) {
    const std::vector<Segment> segs{{{0, -1000}, {0, 1000}},   // wall
                                    {{-600, 0}, {-12, 0}},      // lands on the wall
                                    {{100, 500}, {600, 500}},   // welds to the next
                                    {{620, 500}, {1200, 500}}};
    // The wall landing belongs to an earlier segment than the weld, yet the weld (a 20 mm gap)
    // comes first in the output.
    const StageResult r = extend(segs);
    ASSERT_EQ(r.segments.size(), 2u);
    EXPECT_EQ(r.segments[0], (Segment{{600, 500}, {620, 500}}));
    EXPECT_EQ(r.segments[1], (Segment{{-12, 0}, {0, 0}}));
    EXPECT_EQ(test::keys(r.stats),
              (std::vector<std::string>{"free_ends", "free_end_welds", "free_end_tees", "extension_segments_added"}));
}

TEST(RegionExtend, StopsAtTheFirstReportWhenAskedTo) {
    const std::vector<Segment> segs{{{-500, 0}, {0, 0}}, {{30, 0}, {530, 0}}};
    int calls = 0;
    std::string message;
    const ProgressFn stop = [&](const std::string& m, int percent) {
        ++calls;
        message = m;
        EXPECT_EQ(percent, 0);
        return true;
    };
    // Returning true from the callback is the request to stop, and it surfaces as an exception,
    // not as a partial result.
    EXPECT_THROW(extend(segs, stop), RegionCancelled);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(message, "閉領域: 端点延長中...");
    EXPECT_EQ(RegionCancelled().what(), std::string("閉領域化がキャンセルされました"));
}

TEST(RegionExtend, FarFromTheOriginTheSameAsNearIt) {
    // Near 1e15 doubles are 0.125 apart, so the whole millimetres used here stay exact. The wall
    // is 16 mm ahead and the facing ends are 24 mm apart, both inside their limits; rounding or
    // cell indices that lose range at this size would change the counts.
    const double x = 1e15;
    const std::vector<Segment> segs{{{x, -1000}, {x, 1000}}, {{x - 600, 0}, {x - 16, 0}},
                                    {{x + 100, 500}, {x + 600, 500}}, {{x + 624, 500}, {x + 1200, 500}}};
    const StageResult r = extend(segs);
    EXPECT_EQ(r.stats["free_end_welds"], 1);
    EXPECT_EQ(r.stats["free_end_tees"], 1);
}

} // namespace
} // namespace pelmio::region_closer
