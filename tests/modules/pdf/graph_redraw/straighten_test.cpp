/*
 * Checks how traced polylines become straight lines, from the small geometry helpers up to the
 * whole conversion. polys_to_lines splits its input in two: lines holds what could be squared up
 * or cut into straight runs, and kept holds curves and two-point pieces. Shapes come from poly and
 * turning_walk, and several sit just to either side of a limit, so a shifted limit shows up as a
 * changed count of lines or points.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "modules/pdf/graph_redraw/straighten.h"

using namespace pelmio::graph_redraw;

namespace {

constexpr double DEG = 3.14159265358979323846 / 180.0;

PolyPrim poly(std::vector<PointF> pts, bool closed = false, double width = 1.0) {
    // A closed ring repeats its first point at the end, so 8 corners are stored as 9 points. The
    // list must not be empty when closed is set, because front() needs a point.
    if (closed) pts.push_back(pts.front());
    return {std::move(pts), width, closed};
}

/// A polyline walked from (0, 0) by pieces of `len` px, each turning `turn`
/// degrees further than the one before.
std::vector<PointF> turning_walk(int pieces, double len, double turn, int steps_per_piece = 1) {
    std::vector<PointF> out{{0, 0}};
    double x = 0, y = 0;
    for (int k = 0; k < pieces; ++k) {
        // The first piece runs along +x. With 6 pieces and a turn of 15 the headings are 0, 15,
        // ... 75 degrees, giving 7 points with one step per piece.
        const double a = k * turn * DEG;
        for (int s = 0; s < steps_per_piece; ++s) {
            x += len / steps_per_piece * std::cos(a);
            y += len / steps_per_piece * std::sin(a);
            out.push_back({static_cast<float>(x), static_cast<float>(y)});
        }
    }
    return out;
}

Point2 p2(float x, float y) { return {x, y}; }

} // namespace

TEST(StraightenGeometry, TurnsAndIntersections) {
    struct Case { Point2 u, v; double turn; };
    // Only direction counts, not length, and a zero vector gives a turn of 0 rather than NaN.
    for (const Case c : {Case{{1, 0}, {2, 0}, 0}, Case{{1, 0}, {0, 3}, 90}, Case{{1, 0}, {-1, 0}, 180},
                         Case{{0, 0}, {1, 0}, 0}}) {
        EXPECT_NEAR(turn_deg(c.u, c.v), c.turn, 1e-9);
    }
    // Each line is given by two points and has no ends: x = 5 lies beyond the first pair, yet it
    // is the crossing. Parallel lines give no value.
    EXPECT_EQ(intersect({0, 0}, {1, 0}, {5, -1}, {5, 1}), (Point2{5, 0}));
    EXPECT_FALSE(intersect({0, 0}, {1, 0}, {0, 1}, {3, 1}));
    const std::vector<PointF> ring{{0, 0}, {10, 0}, {10, 10}, {5, 12}, {0, 10}};
    // Vertices 0 and 1 both turn by 90 degrees, more than the others (about 68, 44 and 68), so the
    // tie goes to the lower index. The ring is passed without a repeated first point.
    EXPECT_EQ(sharpest_vertex(ring), 0);
}

TEST(TrimEndHooks, TrimsShortSharpTailsOnly) {
    const auto with_tail = [](double turn) {
        std::vector<PointF> pts{{0, 0}, {20, 0}, {40, 0}};
        pts.push_back({static_cast<float>(40 + 5 * std::cos(turn * DEG)), static_cast<float>(5 * std::sin(turn * DEG))});
        return pts;
    };
    // The tail is 5 px long in both cases, so the turn alone decides: 70 degrees is cut off, 30
    // stays.
    EXPECT_EQ(trim_end_hooks(with_tail(70)).size(), 3u);
    EXPECT_EQ(trim_end_hooks(with_tail(30)).size(), 4u);
    const std::vector<PointF> three{{0, 0}, {5, 0}, {5, 5}};
    // Both ends are short and meet at 90 degrees, yet trimming must leave at least two points to
    // form a line.
    EXPECT_GE(trim_end_hooks(three).size(), 2u);
    // A hook at the first end goes too and the order stays.
    const std::vector<PointF> head{{3, 4}, {0, 0}, {20, 0}, {40, 0}};
    EXPECT_EQ(trim_end_hooks(head), (std::vector<PointF>{{0, 0}, {20, 0}, {40, 0}}));
}

TEST(PolysToLines, RoundedRectangleBecomesFourLinesMeetingExactly) {
    // Thinning rounds each corner into a short diagonal edge.
    const PolyPrim rect = poly({{3, 0}, {97, 0}, {100, 3}, {100, 57}, {97, 60}, {3, 60}, {0, 57}, {0, 3}}, true);
    nlohmann::json stats;
    const PolysToLines r = polys_to_lines({rect}, &stats);
    ASSERT_EQ(r.lines.size(), 4u);
    EXPECT_TRUE(r.kept.empty());
    EXPECT_EQ(r.converted, 1);
    EXPECT_EQ(stats["corners_squared"], 4);
    // Exact equality, not a tolerance: neighbours must share the very same corner, and the modulo
    // checks that the last line closes onto the first.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(r.lines[i].p1, r.lines[(i + 1) % 4].p0) << i;
    // None of these corners is in the input. The top edge y = 0 and the right edge x = 100,
    // extended, give (100, 0). Any side may come first, hence the search.
    for (const Point2 c : {Point2{0, 0}, Point2{100, 0}, Point2{100, 60}, Point2{0, 60}}) {
        const bool found = std::any_of(r.lines.begin(), r.lines.end(),
                                       [&](const LinePrim& l) { return (l.p0 - c).magnitude() < 1e-9; });
        EXPECT_TRUE(found) << c.x << "," << c.y;
    }
}

TEST(PolysToLines, SmoothRingAndGentleCurveStayWhole) {
    std::vector<PointF> ring;
    for (int i = 0; i < 36; ++i)
        ring.push_back({static_cast<float>(50 + 40 * std::cos(i * 10 * DEG)), static_cast<float>(50 + 40 * std::sin(i * 10 * DEG))});
    const PolyPrim smooth = poly(ring, true);
    const PolyPrim bend = poly(turning_walk(6, 10, 15));  // 75° in all, in one sense
    const PolysToLines r = polys_to_lines({smooth, bend});
    EXPECT_TRUE(r.lines.empty());
    ASSERT_EQ(r.kept.size(), 2u);
    EXPECT_EQ(r.kept[0], smooth);
    EXPECT_EQ(r.kept[1], bend);
    EXPECT_EQ(r.converted, 0);
}

TEST(PolysToLines, OneLineWithinTheStrayToleranceElseCut) {
    struct Case { double stray; std::size_t lines; };
    // The inner points stray by this much from the chord (0, 0) to (100, 0), so the tolerance at
    // width 1 lies between 1.9 and 2.5.
    for (const Case c : {Case{1.9, 1}, Case{2.5, 2}}) {
        const float s = static_cast<float>(c.stray);
        const PolyPrim wobbly = poly({{0, 0}, {25, s}, {50, -s}, {75, s}, {100, 0}});
        const PolysToLines r = polys_to_lines({wobbly});
        EXPECT_EQ(r.converted, 1) << c.stray;
        if (c.lines == 1) {
            ASSERT_EQ(r.lines.size(), 1u) << c.stray;
            EXPECT_NEAR(r.lines[0].p0.x, 0.0, 1e-3);
            EXPECT_NEAR(r.lines[0].p1.x, 100.0, 1e-3);
        } else {
            EXPECT_GE(r.lines.size(), c.lines) << c.stray;
        }
    }
}

TEST(PolysToLines, RoundedLBecomesTwoLinesAtTheLegsIntersection) {
    // The legs y = 0 and x = 50 meet at (50, 0), which the rounded corner never touches; the free
    // ends must stay exactly where they were.
    const PolyPrim l = poly({{0, 0}, {47, 0}, {49, 0.5f}, {50.5f, 2}, {50, 3}, {50, 50}});
    nlohmann::json stats;
    const PolysToLines r = polys_to_lines({l}, &stats);
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[0].p1, r.lines[1].p0);
    EXPECT_NEAR(r.lines[0].p1.x, 50.0, 0.6);
    EXPECT_NEAR(r.lines[0].p1.y, 0.0, 0.6);
    EXPECT_EQ(r.lines[0].p0, p2(0, 0));
    EXPECT_EQ(r.lines[1].p1, p2(50, 50));
}

TEST(PolysToLines, ZigZagIsStraightPiecesAndShortPolylinesStay) {
    std::vector<PointF> zig;
    // Each piece rises or falls 12 over 20 px, so the path turns by about 62 degrees at each inner
    // point, to alternating sides.
    for (int i = 0; i <= 6; ++i) zig.push_back({static_cast<float>(i * 20), static_cast<float>(i % 2 ? 12 : 0)});
    const PolysToLines r = polys_to_lines({poly(zig), poly({{0, 0}, {9, 9}})});
    EXPECT_EQ(r.lines.size(), 6u);
    ASSERT_EQ(r.kept.size(), 1u);
    EXPECT_EQ(r.kept[0].pts.size(), 2u);
}

TEST(RdpPieces, CutsIntoIntervalsWithinTheTolerance) {
    const std::vector<PointF> pts{{0, 0}, {10, 0.5f}, {20, 0}, {20, 10}, {20, 20}};
    // Pairs are first and last point indices, and neighbours share the cut point. The corner at
    // index 2 is about 14 px off the chord from end to end, so it is cut; index 1 strays only 0.5
    // and stays inside.
    EXPECT_EQ(rdp_pieces(pts, 2.0), (std::vector<std::pair<int, int>>{{0, 2}, {2, 4}}));
    // Now 0.5 exceeds the tolerance and index 1 becomes a cut, while points 2 to 4 are collinear
    // and stay one piece.
    EXPECT_EQ(rdp_pieces(pts, 0.1), (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 4}}));
}
