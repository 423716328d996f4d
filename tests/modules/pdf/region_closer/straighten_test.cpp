/*
 * Gives straighten_wavy_runs rows of short pieces and checks the chords that replace them, the
 * indices of the pieces consumed and the counts of wavy runs, dashed runs and connectors. Inputs
 * are mostly built by a helper that lays equal dashes along x, so expected chord ends can be
 * worked out by hand. Limits are in pixels; all but the last test set a pixel to one millimetre,
 * and the last checks that the limits grow with it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "modules/pdf/region_closer/straighten.h"
#include "tests/modules/pdf/region_closer/fixtures.h"

namespace pelmio::region_closer {
namespace {

using test::has_segment;

// One pixel is one millimetre here, so the pixel limits read directly.
constexpr double PX = 1.0;

// Mirrors a segment across the line x = y, which turns a horizontal case into the same vertical
// one.
Segment swapped(const Segment& s) { return {{s.a.y, s.a.x}, {s.b.y, s.b.x}}; }

// Pieces start length + gap apart, so a row spans count × (length + gap) − gap: five dashes of 40
// with gaps of 40 reach from 0 to 360.
std::vector<Segment> dashes(int count, double length, double gap, double y = 0) {
    std::vector<Segment> out;
    for (int i = 0; i < count; ++i) out.push_back({{i * (length + gap), y}, {i * (length + gap) + length, y}});
    return out;
}

TEST(StraightenWavyRuns, TwelveWavyPiecesBecomeOneChordAtTheMiddleOfTheirBand) {
    // a zigzag: ends alternately at y 0 and 20, each piece ~34 px, 6 px apart along x
    std::vector<Segment> pieces;
    for (int i = 0; i < 12; ++i) {
        const double x = i * 34.0, y0 = i % 2 ? 20.0 : 0.0;
        pieces.push_back({{x, y0}, {x + 28, 20 - y0}});
    }
    for (bool vertical : {false, true}) {
        std::vector<Segment> given = pieces;
        if (vertical)
            for (Segment& s : given) s = swapped(s);
        const StraightenResult r = straighten_wavy_runs(given, PX);
        ASSERT_EQ(r.chords.size(), 1u) << vertical;
        // The last piece starts at 11 × 34 = 374 and ends at 402. The band reaches from y = 0 to y
        // = 20, so its middle is 10.
        const Segment want = vertical ? swapped(Segment{{0, 10}, {402, 10}}) : Segment{{0, 10}, {402, 10}};
        EXPECT_TRUE(has_segment(r.chords, want.a, want.b)) << vertical;
        EXPECT_EQ(r.consumed.size(), 12u);
        EXPECT_EQ(r.stats["wavy_runs"], 1);
        EXPECT_EQ(r.stats["dash_runs"], 0);
        EXPECT_EQ(r.stats["wavy_consumed"], 12);
        EXPECT_EQ(r.stats["wavy_shorts"], 12);
    }
}

TEST(StraightenWavyRuns, RunsThatStayAsTheyAre) {
    struct Case {
        const char* what;
        std::vector<Segment> given;
        int runs, dash;
    };
    const std::vector<Case> cases = {
        {"five 40 px dashes, 40 px apart: too sparse for wavy, a dashed run", dashes(5, 40, 40), 0, 1},
        {"three dashes 100 px apart: gap above 90 px", dashes(3, 40, 100), 0, 0},
        {"pieces longer than 56 px never take part", dashes(6, 60, 10), 0, 0},
        {"dashes off one line by more than the band", {{{0, 0}, {40, 0}}, {{80, 8}, {120, 8}}, {{160, 0}, {200, 0}},
                                                       {{240, 8}, {280, 8}}, {{320, 0}, {360, 0}}}, 0, 0},
    };
    for (const Case& c : cases) {
        const StraightenResult r = straighten_wavy_runs(c.given, PX);
        EXPECT_EQ(r.stats["wavy_runs"], c.runs) << c.what;
        EXPECT_EQ(r.stats["dash_runs"], c.dash) << c.what;
        // One chord for each run: these inputs hold no long line that a connector could join to.
        EXPECT_EQ(r.chords.size(), static_cast<std::size_t>(c.runs + c.dash)) << c.what;
        if (c.runs + c.dash == 0) {
            EXPECT_TRUE(r.consumed.empty()) << c.what;
        }
    }
    const StraightenResult five = straighten_wavy_runs(dashes(5, 40, 40), PX);
    EXPECT_TRUE(has_segment(five.chords, {0, 0}, {360, 0}));
}

TEST(StraightenWavyRuns, FewerThanThreeShortPiecesEndsBeforeThePasses) {
    // The 500 px line is not a short piece, which leaves two. The early return still reports the
    // run counts as 0 but leaves out the connector key.
    const StraightenResult r = straighten_wavy_runs({{{0, 0}, {30, 0}}, {{40, 0}, {70, 0}}, {{0, 0}, {0, 500}}}, PX);
    EXPECT_TRUE(r.chords.empty());
    EXPECT_EQ(r.stats["wavy_shorts"], 2);
    EXPECT_EQ(r.stats["wavy_runs"], 0);
    EXPECT_EQ(r.stats["dash_runs"], 0);
    EXPECT_EQ(r.stats["wavy_consumed"], 0);
    EXPECT_FALSE(r.stats.contains("wavy_connectors"));
}

TEST(StraightenWavyRuns, ConnectorsReachOnlyAheadOfAChordEnd) {
    // the dashed chord runs (0, 0)-(360, 0); one long line ends near its far end
    struct Case {
        const char* what;
        Segment line;
        bool connector;
    };
    // The rows show that distance counts along the chord's own direction, from 10 px ahead at
    // either end, and that 10 px to the side does not qualify.
    for (const Case& c : {Case{"0.5 mm ahead: under the least length", {{360.5, 0}, {360.5, 300}}, false},
                          Case{"10 px ahead in line", {{370, 0}, {370, 300}}, true},
                          Case{"10 px beside", {{360, 10}, {360, 300}}, false},
                          Case{"15 px ahead: beyond reach", {{375, 0}, {375, 300}}, false},
                          Case{"10 px behind the start", {{-10, 0}, {-10, -300}}, true}}) {
        std::vector<Segment> given = dashes(5, 40, 40);
        given.push_back(c.line);
        const StraightenResult r = straighten_wavy_runs(given, PX);
        ASSERT_EQ(r.stats["dash_runs"], 1) << c.what;
        EXPECT_EQ(r.stats["wavy_connectors"], c.connector ? 1 : 0) << c.what;
        EXPECT_EQ(r.chords.size(), c.connector ? 2u : 1u) << c.what;
        // The long line was given last; a connector joins it but does not consume it.
        EXPECT_EQ(r.consumed.count(given.size() - 1), 0u) << c.what;
        if (c.connector) {
            // Only the last row has its line before the start, at x = -10. The connector comes
            // after the run's chord in the list and leads from the chord's end to the line's first
            // point.
            const Vec2 end = c.line.a.x < 0 ? Vec2{0, 0} : Vec2{360, 0};
            EXPECT_TRUE(has_segment({r.chords.back()}, end, c.line.a)) << c.what;
        }
    }
}

TEST(StraightenWavyRuns, PixelSizeScalesEveryLimit) {
    // the five dashes of a 300 dpi page at 1:100: 8.47 mm a pixel
    const double px = 25.4 / 300 * 100;
    std::vector<Segment> given = dashes(5, 40 * px, 40 * px);
    given.push_back({{370 * px, 0}, {370 * px, 300 * px}});
    const StraightenResult r = straighten_wavy_runs(given, px);
    EXPECT_EQ(r.stats["dash_runs"], 1);
    EXPECT_EQ(r.stats["wavy_connectors"], 1);
    // At 8.47 mm a pixel this row of 360 mm is only about 42.5 pixels long.
    EXPECT_EQ(straighten_wavy_runs(dashes(5, 40, 40), px).stats["dash_runs"], 0) << "too short a run in millimetres";
}

} // namespace
} // namespace pelmio::region_closer
