/*
 * Checks which gaps between line ends get a bridge and which stay open, for two operations: wall
 * openings, where a bridge by default needs a twin in the wall's other face, and collinear
 * bridging, which also deals with wide window bands, landings and hairpin tips. The pass helpers
 * fix the limits, so a case varies little beyond its segments. Tests look for a bridge by its end
 * points and read the counters, which tell by what rule it was made. Last come the early return
 * for too few free ends and cancelling.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "modules/pdf/region_closer/gap_bridging.h"
#include "tests/modules/pdf/region_closer/fixtures.h"

namespace pelmio::region_closer {
namespace {

// The raster-mode values of the first collinear pass.
constexpr double LARGEST = 1400.0, LONG_LEN = 1200.0, LONG_GAP = 2400.0;

StageResult first_pass(const std::vector<Segment>& segs, double lateral = 30.0) {
    return bridge_collinear_free_ends(segs, 0.0, LARGEST, lateral, 6.0, LONG_LEN, LONG_GAP);
}

// Same limits as the first pass, with the four switches after the progress callback turned on. The
// empty braces stand for no callback.
StageResult second_pass(const std::vector<Segment>& segs) {
    return bridge_collinear_free_ends(segs, 0.0, LARGEST, 30.0, 6.0, LONG_LEN, LONG_GAP, {}, true, true, true, true);
}

// A run of pieces along the x axis from x0 to x1, each `piece` long and
// followed by `space` of nothing.
std::vector<Segment> run(double x0, double x1, double piece, double space, double y = 0.0) {
    // The 1e-9 margin stops rounding in x from adding a sliver at x1, and the minimum clips a last
    // piece that would overrun. With piece 400 and space 0, -2000 to 0 becomes five touching
    // pieces.
    std::vector<Segment> out;
    for (double x = x0; x < x1 - 1e-9; x += piece + space) out.push_back({{x, y}, {std::min(x + piece, x1), y}});
    return out;
}

using test::joined;
using test::keys;

// Matches in either sense, so a test need not know from which end the bridge was drawn.
bool has_bridge(const StageResult& r, Vec2 a, Vec2 b) { return test::has_segment(r.segments, a, b); }

TEST(RegionOpenings, TwinBridgesInBothFacesOfADoubleLineWall) {
    // A 150 mm wall with a 900 mm door opening both faces at x 1000 to 1900.
    const std::vector<Segment> both{{{0, 0}, {1000, 0}}, {{1900, 0}, {3000, 0}},
                                    {{0, 150}, {1000, 150}}, {{1900, 150}, {3000, 150}}};
    // Both gaps are 900 mm wide and 150 mm apart, so each bridge finds its twin in the other.
    const StageResult twins = bridge_wall_openings(both);
    ASSERT_EQ(twins.segments.size(), 2u);
    EXPECT_TRUE(has_bridge(twins, {1000, 0}, {1900, 0}));
    EXPECT_TRUE(has_bridge(twins, {1000, 150}, {1900, 150}));
    EXPECT_EQ(twins.stats["bridges_dropped_unpaired"], 0);
    EXPECT_EQ(keys(twins.stats), (std::vector<std::string>{"bridge_free_ends", "bridge_candidates", "bridges_added",
                                                            "bridges_dropped_unpaired"}));

    // The same break in one face only has no twin.
    const std::vector<Segment> one{{{0, 0}, {1000, 0}}, {{1900, 0}, {3000, 0}}, {{0, 150}, {3000, 150}}};
    // The upper face runs through, so the lower bridge is found as a candidate and then dropped.
    const StageResult lone = bridge_wall_openings(one);
    EXPECT_TRUE(lone.segments.empty());
    EXPECT_EQ(lone.stats["bridges_dropped_unpaired"], 1);
    // The final false switches the twin rule off; the defaults are spelled out just to reach that
    // argument.
    const StageResult kept = bridge_wall_openings(one, BRIDGE_MIN_GAP_MM, BRIDGE_MAX_GAP_MM, BRIDGE_LATERAL_TOL_MM,
                                                  BRIDGE_ANGLE_TOL_DEG, false);
    ASSERT_EQ(kept.segments.size(), 1u);
    EXPECT_EQ(kept.stats["bridges_added"], 1);
}

TEST(RegionOpenings, WidthRangeAndNearestFirst) {
    // The 400 mm gap is below the 450 minimum and is refused before it becomes a candidate, so the
    // twin rule plays no part.
    const StageResult narrow = bridge_wall_openings({{{-1000, 0}, {0, 0}}, {{400, 0}, {1400, 0}}}, 450, 1400, 40, 12,
                                                    false);
    EXPECT_TRUE(narrow.segments.empty());
    EXPECT_EQ(narrow.stats["bridge_candidates"], 0);

    // Facing ends 600 and 1000 mm ahead: the nearer is taken, the farther stays open.
    const std::vector<Segment> segs{{{-1000, 0}, {0, 0}}, {{600, 0}, {700, 0}}, {{1000, 0}, {2000, 0}}};
    // Both distances lie between 450 and 1400, so width cannot decide. The gap from 700 to 1000 is
    // 300 mm and too narrow to bridge.
    const StageResult r = bridge_wall_openings(segs, 450, 1400, 40, 12, false);
    ASSERT_EQ(r.segments.size(), 1u);
    EXPECT_TRUE(has_bridge(r, {0, 0}, {600, 0}));
}

TEST(RegionCollinear, WindowBandsNeedLongWallsOrLongSolidChains) {
    struct Case {
        const char* name;
        std::vector<Segment> segs;
        bool bridged;
    };
    // The band is 1800 mm wide: above the usual limit of 1400, below the 2400 allowed to long
    // walls. Walls of 2000 pass the 1200 length, walls of 600 do not. Pieces of 400 fail alone but
    // touch to form 2000. The dashes reach 0 and 1800 just the same, but gaps break up their line.
    const Case cases[] = {
        {"long walls", {{{-2000, 0}, {0, 0}}, {{1800, 0}, {3800, 0}}}, true},
        {"short walls in long solid chains beside open space", joined(run(-2000, 0, 400, 0), run(1800, 3800, 400, 0)),
         true},
        {"half-filled dashes", joined(run(-1800, 0, 200, 200), run(1800, 3800, 200, 200)), false},
        {"short walls alone", {{{-600, 0}, {0, 0}}, {{1800, 0}, {2400, 0}}}, false},
    };
    for (const Case& c : cases) {
        const StageResult r = first_pass(c.segs);
        // Asks for the 1800 mm band itself, since a case may gain other, narrower bridges.
        EXPECT_EQ(has_bridge(r, {0, 0}, {1800, 0}), c.bridged) << c.name;
        EXPECT_EQ(r.stats["cbridge_window"], c.bridged ? 1 : 0) << c.name;
    }
    // Closed in on both sides, the band between long chains is no window.
    std::vector<Segment> enclosed = cases[1].segs;
    // The chains are the ones that passed above. Six strokes in the middle of the band, three on
    // either side, are the sole change, so what lies beside the band decides.
    for (const double y : {500.0, 1000.0, 1500.0, -500.0, -1000.0, -1500.0}) enclosed.push_back({{500, y}, {1300, y}});
    EXPECT_FALSE(has_bridge(first_pass(enclosed), {0, 0}, {1800, 0}));
}

TEST(RegionCollinear, SidewaysToleranceDecides) {
    const std::vector<Segment> segs{{{-1000, 0}, {0, 0}}, {{500, 10}, {1500, 10}}};
    // The far line is shifted 10 mm sideways: within 30, outside 5. The bridge joins the true end
    // points and so runs slightly aslant.
    EXPECT_TRUE(has_bridge(first_pass(segs, 30.0), {0, 0}, {500, 10}));
    EXPECT_TRUE(first_pass(segs, 5.0).segments.empty());
}

TEST(RegionCollinear, LandsOnTheContinuationOfItsLine) {
    // The free end faces the body-end of a segment whose own end is joined.
    const std::vector<Segment> segs{{{-1000, 0}, {0, 0}}, {{700, 0}, {1500, 0}}, {{700, 0}, {700, 800}}};
    // Two segments end at (700, 0), so it is no free end and cannot form a pair. The bridge is
    // counted as a landing instead.
    const StageResult r = first_pass(segs);
    EXPECT_TRUE(has_bridge(r, {0, 0}, {700, 0}));
    EXPECT_EQ(r.stats["cbridge_lands"], 1);
    EXPECT_EQ(r.stats["cbridge_pairs"], 0);
}

TEST(RegionCollinear, HairpinIsALoopTipOnlyInTheSecondPass) {
    const double a = 20 * M_PI / 180;
    const Vec2 tip{0, 0};
    const std::vector<Segment> pin{{tip, {1000, 0}}, {tip, Vec2(std::cos(a), std::sin(a)) * 1000.0}};
    // Points away from both legs along their bisector, the way the hairpin's tip faces.
    const Vec2 out = -(Vec2(1, 0) + Vec2(std::cos(a), std::sin(a))).normalized();
    // A wall end facing the tip 800 mm out.
    std::vector<Segment> facing = pin;
    facing.push_back({out * 800.0, out * 2000.0});
    const StageResult first = first_pass(facing);
    EXPECT_EQ(first.stats["cbridge_loop_tips"], 0);
    // Two far ends of the pin and two ends of the wall. The tip joins two legs and is not free, so
    // the first pass has nothing to bridge from there.
    EXPECT_EQ(first.stats["cbridge_free_ends"], 4);
    EXPECT_FALSE(has_bridge(first, tip, out * 800.0));
    const StageResult second = second_pass(facing);
    EXPECT_EQ(second.stats["cbridge_loop_tips"], 1);
    EXPECT_TRUE(has_bridge(second, tip, out * 800.0));
    EXPECT_EQ(second.stats["cbridge_pairs"], 1);

    // A wall across the tip's way: the second pass lands on it crosswise.
    std::vector<Segment> across = pin;
    // The wall crosses the tip's direction at a right angle 600 mm out and reaches 1000 mm to
    // either side, so its own ends are far from the landing point.
    const Vec2 at = out * 600.0, side{-out.y, out.x};
    across.push_back({at - side * 1000.0, at + side * 1000.0});
    const StageResult landed = second_pass(across);
    EXPECT_EQ(landed.stats["cbridge_t_lands"], 1);
    EXPECT_TRUE(has_bridge(landed, tip, at));
    EXPECT_EQ(keys(landed.stats),
              (std::vector<std::string>{"cbridge_free_ends", "cbridge_loop_tips", "cbridge_pairs", "cbridge_window",
                                        "cbridge_lands", "cbridge_t_lands", "cbridge_added"}));
}

TEST(RegionCollinear, TLandingNeedsThirtyDegrees) {
    for (const double deg : {20.0, 40.0}) {
        const double a = deg * M_PI / 180;
        const Vec2 c{600, 0}, d{std::cos(a), std::sin(a)};
        // The crossing line turns about (600, 0), so the landing point is the same for both angles
        // and the angle alone decides.
        const std::vector<Segment> segs{{{-1000, 0}, {0, 0}}, {c - d * 500.0, c + d * 500.0}};
        const StageResult r =
            bridge_collinear_free_ends(segs, 0.0, LARGEST, 30.0, 6.0, 0.0, 0.0, {}, false, false, true, true);
        EXPECT_EQ(has_bridge(r, {0, 0}, c), deg > 30) << deg;
    }
}

TEST(RegionBridging, FewerThanTwoFreeEndsReturnsTheFirstKeysOnly) {
    // A closed triangle: every corner joins two ends, so none is free. The keys for pairs, windows
    // and landings are absent here, not zero, and a reader of the statistics must allow for that.
    const StageResult r = first_pass({{{0, 0}, {100, 0}}, {{100, 0}, {100, 100}}, {{100, 100}, {0, 0}}});
    EXPECT_TRUE(r.segments.empty());
    EXPECT_EQ(keys(r.stats), (std::vector<std::string>{"cbridge_free_ends", "cbridge_loop_tips", "cbridge_added"}));
}

TEST(RegionBridging, TrueAtTheFirstReportStopsBothOperations) {
    // Four free ends, enough to get past the early return and reach a progress report.
    const std::vector<Segment> segs{{{0, 0}, {1000, 0}}, {{1900, 0}, {3000, 0}}};
    for (const bool openings : {false, true}) {
        int calls = 0;
        const ProgressFn stop = [&](const std::string&, int percent) {
            ++calls;
            EXPECT_EQ(percent, 0);
            return true;
        };
        // The braces keep the if/else inside the macro apart from the else that follows.
        if (openings) { EXPECT_THROW(bridge_wall_openings(segs, 450, 1400, 40, 12, true, stop), RegionCancelled); }
        else EXPECT_THROW(bridge_collinear_free_ends(segs, 0, 1400, 30, 6, 0, 0, stop), RegionCancelled);
        // Once told to stop, neither operation reports again.
        EXPECT_EQ(calls, 1);
    }
}

} // namespace
} // namespace pelmio::region_closer
