// The regularisation passes one by one on small hand-made cases, then the
// whole sequence: bounded snaps, merges that respect dashes and fold-backs,
// axes and edges, junctions, scribbles, rings and crumbs.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "dxf/math/angles.h"
#include "modules/pdf/graph_redraw/regularize.h"

using namespace pelmio::graph_redraw;
using namespace pelmio::graph_redraw::detail;

namespace {

LinePrim line(double x0, double y0, double x1, double y1, const char* type = "CONTINUOUS", double width = 1.0) {
    return {{x0, y0}, {x1, y1}, width, type};
}

/// A line of `len` px centred on (cx, cy) at `deg` degrees.
LinePrim sloped(double cx, double cy, double len, double deg, const char* type = "CONTINUOUS") {
    // The vector is half the length, so the ends lie on either side of the centre and the line's
    // midpoint is exactly (cx, cy).
    const pelmio::dxf::Vec2 d = pelmio::dxf::Vec2::from_angle(deg * pelmio::dxf::DEG, len / 2.0);
    return {{cx - d.x, cy - d.y}, {cx + d.x, cy + d.y}, 1.0, type};
}

double len(const LinePrim& l) { return (l.p1 - l.p0).magnitude(); }

// The first vertex lies at angle 0, at (cx + r, cy), and the ring test relies on that. A closed
// ring repeats it and holds n + 1 points; an open one lacks its last side.
PolyPrim ngon(int n, double cx, double cy, double r, bool closed = true) {
    PolyPrim p;
    for (int i = 0; i < n; ++i) {
        const double t = pelmio::dxf::TAU * i / n;
        p.pts.push_back({static_cast<float>(cx + r * std::cos(t)), static_cast<float>(cy + r * std::sin(t))});
    }
    if (closed) p.pts.push_back(p.pts.front());
    p.closed = closed;
    return p;
}

} // namespace

TEST(RegularizeSnap, ToleranceFollowsTheEndShift) {
    struct Case {
        double length, deg;
        bool snaps;
    };
    // For the long lines the sideways shift of each end decides. At 430 px, 0.5° shifts an end by
    // 1.88 px and snaps, 0.6° by 2.25 px and does not; at 200 px, 1.1° off the vertical is 1.92 px
    // and 1.2° is 2.09 px. Short lines may turn further, 3.5° at 30 px and 7.9° at 12 px, since
    // their direction is less certain.
    for (const Case& c : {Case{430, 0.5, true}, Case{430, 0.6, false}, Case{30, 3.5, true}, Case{30, 4.0, false},
                          Case{12, 7.9, true}, Case{12, 8.1, false}, Case{200, 91.1, true}, Case{200, 91.2, false}}) {
        const LinesCount r = snap_ortho({sloped(500, 400, c.length, c.deg)});
        ASSERT_EQ(r.lines.size(), 1U);
        const LinePrim& l = r.lines[0];
        // Either axis will do, because the last two cases are nearly vertical.
        const bool exact = std::abs(l.p0.y - l.p1.y) < 1e-6 || std::abs(l.p0.x - l.p1.x) < 1e-6;
        EXPECT_EQ(exact, c.snaps) << c.length << " px at " << c.deg << "°";
        EXPECT_EQ(r.count, c.snaps ? 1 : 0);
    }
}

TEST(RegularizeSnap, KeepsLengthAndMidpointAndRunsLeftToRightOrTopDown) {
    // drawn right to left, and bottom to top
    const LinesCount r = snap_ortho({line(300, 101, 100, 100), line(50, 400, 51, 200), line(0, 0, 0, 0)});
    ASSERT_EQ(r.lines.size(), 3U);
    // The line is turned about its midpoint (200, 100.5) and not projected onto the axis. Its
    // length stays √(200² + 1²), so the ends move outwards by about 0.001 px each.
    const LinePrim& h = r.lines[0];
    EXPECT_DOUBLE_EQ(h.p0.y, 100.5);
    EXPECT_DOUBLE_EQ(h.p1.y, 100.5);
    EXPECT_LT(h.p0.x, h.p1.x);
    EXPECT_NEAR(len(h), std::hypot(200, 1), 1e-9);
    EXPECT_NEAR((h.p0.x + h.p1.x) / 2, 200, 1e-9);
    // Drawn from y = 400 up to 200, it comes back running from the smaller y to the larger, on the
    // mean x of its ends.
    const LinePrim& v = r.lines[1];
    EXPECT_DOUBLE_EQ(v.p0.x, 50.5);
    EXPECT_LT(v.p0.y, v.p1.y);
    EXPECT_NEAR(len(v), std::hypot(200, 1), 1e-9);
    EXPECT_EQ(r.lines[2], line(0, 0, 0, 0));  // no direction: untouched
    EXPECT_EQ(r.count, 2);
}

TEST(RegularizeMerge, JoinsPiecesOfOneWallButNotDashesOrFoldBacks) {
    // two 50-px pieces 2 px apart end to end, 1° apart in direction
    const LinePrim a = line(100, 100, 150, 100);
    // The second piece starts 2 px after the first one's end and drifts sideways by only 50 · sin
    // 1° ≈ 0.87 px over its length.
    const double c1 = std::cos(pelmio::dxf::DEG), s1 = std::sin(pelmio::dxf::DEG);
    const LinePrim b = line(152, 100, 152 + 50 * c1, 100 + 50 * s1);
    const LinesCount merged = merge_collinear({a, b});
    ASSERT_EQ(merged.lines.size(), 1U);
    EXPECT_EQ(merged.count, 1);
    EXPECT_NEAR(merged.lines[0].p0.x, 100, 0.5);
    EXPECT_NEAR(merged.lines[0].p1.x, b.p1.x, 0.5);
    // 50 px, the 2 px gap and another 50 px: the merged line covers the gap as well.
    EXPECT_NEAR(len(merged.lines[0]), 102, 0.5);

    LinePrim dashed = b;
    dashed.linetype = "DASHED";
    // The type must agree whichever of the two comes first, hence the second check with the order
    // reversed.
    EXPECT_EQ(merge_collinear({a, dashed}).lines.size(), 2U);
    EXPECT_EQ(merge_collinear({dashed, a}).count, 0);

    // a piece lying back over the other
    const LinesCount folded = merge_collinear({a, line(151, 100, 120, 100)});
    // The second piece starts 1 px from the end of `a` but runs back from 151 to 120, over ground
    // that `a` already covers. Close ends and equal direction are therefore not enough to merge.
    EXPECT_EQ(folded.lines.size(), 2U);
    // too far sideways
    EXPECT_EQ(merge_collinear({a, line(151, 103, 200, 103)}).lines.size(), 2U);
}

TEST(RegularizeMerge, ChainsMergeOverRoundsAndKeepOrder) {
    // Three pieces need two merges, and the second one builds on the result of the first. The
    // unrelated line stands between them in the list to show that the merged line takes the place
    // of its first piece.
    const LinesCount r = merge_collinear(
        {line(0, 0, 40, 0, "CONTINUOUS", 1.0), line(500, 500, 600, 500), line(41, 0, 80, 0, "CONTINUOUS", 3.0),
         line(81, 0, 120, 0)});
    ASSERT_EQ(r.lines.size(), 2U);
    EXPECT_EQ(r.count, 2);
    EXPECT_NEAR(r.lines[0].p0.x, 0, 1e-9);
    EXPECT_NEAR(r.lines[0].p1.x, 120, 1e-9);
    // The widths were 1, 3 and 1: the merged line takes the largest, not the mean.
    EXPECT_EQ(r.lines[0].width_px, 3.0);
    EXPECT_EQ(r.lines[1], line(500, 500, 600, 500));
}

TEST(RegularizeAxes, FollowingPiecesMeetButOverlappingParallelsStay) {
    // finish layers: overlapping over their whole length, 2 px apart
    const LinesCount parallel = align_axes({line(100, 100, 300, 100), line(100, 102, 300, 102)});
    // Two lines side by side along their whole length are two strokes of the drawing; bringing
    // them onto one axis would lay one over the other.
    EXPECT_EQ(parallel.count, 0);
    EXPECT_EQ(parallel.lines[1].p0.y, 102);
    // pieces of one wall, one after another, 1 px between their axes
    const LinesCount wall = align_axes({line(100, 100, 200, 100), line(210, 101, 510, 101)});
    EXPECT_EQ(wall.count, 2);
    // The shared axis is the mean weighted by length: 100 px at y = 100 and 300 px at y = 101 give
    // 100.75, so the longer piece moves less.
    const double target = (100.0 * 100 + 101.0 * 300) / 400;
    for (const LinePrim& l : wall.lines) {
        EXPECT_DOUBLE_EQ(l.p0.y, target);
        EXPECT_DOUBLE_EQ(l.p1.y, target);
    }
    // vertical ones too, and short ones are left alone
    const LinesCount v = align_axes({line(50, 0, 50, 100), line(52, 110, 52, 210), line(51, 300, 51, 330)});
    // Only the two 100 px lines are counted. With equal lengths their axis is the plain mean of 50
    // and 52; the 30 px line takes no part.
    EXPECT_EQ(v.count, 2);
    EXPECT_DOUBLE_EQ(v.lines[0].p0.x, 51);
    EXPECT_DOUBLE_EQ(v.lines[2].p0.x, 51);
}

TEST(RegularizeEdges, BundlesOfThreeShareAnEdgeAndTwoDoNot) {
    const LinesCount three =
        align_edges({line(100, 10, 300, 10), line(102, 20, 302, 20), line(104.5, 30, 304.5, 30)});
    // The three lines are each 200 px long, so the weighted mean of their left ends is the plain
    // one.
    const double target = (100 + 102 + 104.5) / 3;
    ASSERT_NEAR(target, 102.17, 0.005);
    for (const LinePrim& l : three.lines) EXPECT_NEAR(l.p0.x, target, 1e-9);
    // the right ends line up in the second pass, weighted by the lengths the first one left
    double sum = 0, weight = 0;
    // Moving the left ends changed the lengths to about 197.8, 199.8 and 202.3 px, and these are
    // the new weights. The right ends meet at about 302.184, where the plain mean would be
    // 302.167. The order of the two passes therefore shows in the result.
    for (const double right : {300.0, 302.0, 304.5}) {
        sum += right * (right - target);
        weight += right - target;
    }
    for (const LinePrim& l : three.lines) EXPECT_NEAR(l.p1.x, sum / weight, 1e-9);
    // The count is of moved ends and not of lines: three on the left and three on the right.
    EXPECT_EQ(three.count, 6);  // 102 is 0.17 off the mean: it moves too

    // These are the outer two of the three lines above, with the same 4.5 px between their ends.
    // Without a third line the difference is taken as meant, and nothing moves.
    const LinesCount two = align_edges({line(100, 10, 300, 10), line(104.5, 30, 304.5, 30)});
    EXPECT_EQ(two.count, 0);
    EXPECT_EQ(two.lines[1].p0.x, 104.5);
}

TEST(RegularizeEdges, WritesMovedLinesFromTheSmallerEnd) {
    // The first line is drawn from y = 100 to y = 10, so its upper end is p1 on input and must be
    // p0 afterwards.
    const LinesCount r = align_edges({line(0, 100, 0, 10), line(20, 12, 20, 200), line(40, 14, 40, 150)});
    for (const LinePrim& l : r.lines) {
        EXPECT_LT(l.p0.y, l.p1.y);
        // The upper ends 10, 12 and 14 are weighted by the line lengths 90, 188 and 136, which
        // gives about 12.22.
        EXPECT_NEAR(l.p0.y, (10.0 * 90 + 12.0 * 188 + 14.0 * 136) / (90 + 188 + 136), 1e-9);
    }
}

TEST(RegularizeJunctions, ExtendsAndTrimsWithinSixPixels) {
    const LinePrim wall = line(200, 0, 200, 300);
    struct Case {
        LinePrim h;
        double expected_hi;
    };
    for (const Case& c : {Case{line(100, 150, 195, 150), 200},   // 5 px short: extended
                          Case{line(100, 150, 193, 150), 193},   // 7 px short: unchanged
                          Case{line(100, 150, 204, 150), 200}}) {  // 4 px past: trimmed
        // The wall reaches from y = 0 to 300 and so crosses the level of y = 150. It attracts the
        // end of the horizontal line and is itself left as it was.
        const LinesCount r = close_junctions({c.h, wall});
        EXPECT_DOUBLE_EQ(r.lines[0].p1.x, c.expected_hi) << c.h.p1.x;
        EXPECT_DOUBLE_EQ(r.lines[0].p0.x, 100);
        EXPECT_EQ(r.lines[1], wall);
    }
    // a vertical line that stops 2 px above the level does not attract
    const LinesCount above = close_junctions({line(100, 150, 195, 150), line(200, 0, 200, 148)});
    EXPECT_EQ(above.count, 0);
    // within its 1-px slack it does, and the vertical meets the horizontal too
    const LinesCount near = close_junctions({line(100, 150, 195, 150), line(196, 0, 196, 149.5)});
    // Each line moves one end: the horizontal from x = 195 to 196, the vertical from y = 149.5 to
    // 150. The count of 2 stands for these two moves.
    EXPECT_EQ(near.lines[0].p1.x, 196);
    EXPECT_EQ(near.lines[1].p1.y, 150);
    EXPECT_EQ(near.count, 2);
}

TEST(RegularizeStubs, NothingWithoutInkAndFoldsOnlyWhereInkBearsIt) {
    const LinePrim wall = line(20, 50, 120, 50, "CONTINUOUS", 3.0);
    // The stub starts half a pixel after the wall's end and turns off by 4°, so over its 22 px it
    // drifts about 1.5 px sideways and ends near x = 142.4.
    const double c4 = std::cos(4 * pelmio::dxf::DEG), s4 = std::sin(4 * pelmio::dxf::DEG);
    const LinePrim stub = line(120.5, 50, 120.5 + 22 * c4, 50 + 22 * s4);
    // An empty InkDistance means that there is no evidence, and without evidence no stub is folded
    // in.
    EXPECT_EQ(straighten_end_stubs({wall, stub}, InkDistance()).count, 0);

    cv::Mat ink = cv::Mat::zeros(100, 200, CV_8UC1);
    // The drawn stroke goes straight on at y = 50 to x = 142. It shows that the bend came from the
    // tracing and not from the drawing.
    cv::line(ink, {20, 50}, {142, 50}, 1, 3);
    const LinesCount folded = straighten_end_stubs({wall, stub}, InkDistance::of_ink(ink));
    // The distance worked out on demand and the one read from a full map must lead to the same
    // lines.
    EXPECT_EQ(straighten_end_stubs({wall, stub}, InkDistance::of_map(ink_distance_map(ink))).lines, folded.lines);
    ASSERT_EQ(folded.lines.size(), 1U);
    EXPECT_EQ(folded.count, 1);
    EXPECT_DOUBLE_EQ(folded.lines[0].p0.x, 20);
    // The wall takes over the stub's reach but keeps its own level: it ends near x = 142.4 at y =
    // 50, and the stub is gone from the list.
    EXPECT_NEAR(folded.lines[0].p1.x, stub.p1.x, 0.2);
    EXPECT_DOUBLE_EQ(folded.lines[0].p1.y, 50);

    // the ink stops at the wall's end: the stub is a separate stroke
    cv::Mat short_ink = cv::Mat::zeros(100, 200, CV_8UC1);
    cv::line(short_ink, {20, 50}, {120, 50}, 1, 3);
    EXPECT_EQ(straighten_end_stubs({wall, stub}, InkDistance::of_ink(short_ink)).count, 0);
}

TEST(RegularizeStubs, SupportCountsSamplesNearInk) {
    cv::Mat ink = cv::Mat::zeros(20, 40, CV_8UC1);
    cv::line(ink, {0, 10}, {19, 10}, 1, 1);
    const cv::Mat dist = ink_distance_map(ink);
    EXPECT_FLOAT_EQ(dist.at<float>(10, 5), 0.f);
    // Both forms of InkDistance have to give the same support for the same stretch.
    for (const InkDistance& d : {InkDistance::of_map(dist), InkDistance::of_ink(ink)}) {
        EXPECT_DOUBLE_EQ(ink_support({0, 10}, {16, 10}, 1.0, d), 1.0);
        // half the stretch lies past the ink's end
        EXPECT_NEAR(ink_support({4, 10}, {36, 10}, 1.0, d), 9.0 / 17, 1e-9);
        // off the page counts as unsupported
        EXPECT_DOUBLE_EQ(ink_support({-100, -100}, {-50, -100}, 1.0, d), 0.0);
    }
}

TEST(RegularizeStubs, DistanceOnDemandAgreesWithTheWholeMap) {
    // the library's two-pass transform with the same 3×3 mask gives the same map
    const auto library_map = [](const cv::Mat& ink) {
        cv::Mat background, library;
        // The library measures the distance to the nearest zero pixel, so ink has to become 0 and
        // the background nonzero first.
        cv::compare(ink, 0, background, cv::CMP_EQ);
        cv::distanceTransform(background, library, cv::DIST_L2, cv::DIST_MASK_3, CV_32F);
        return library;
    };
    // Pages one pixel wide or high leave the 3×3 mask with neighbours outside the image on most
    // sides. The dot in the last column tests the border as well.
    for (const cv::Size size : {cv::Size(1, 1), cv::Size(1, 9), cv::Size(9, 1), cv::Size(2, 5), cv::Size(33, 17)}) {
        cv::Mat ink = cv::Mat::zeros(size, CV_8UC1);
        ink.at<std::uint8_t>(size.height / 2, size.width - 1) = 1;
        EXPECT_EQ(cv::norm(ink_distance_map(ink), library_map(ink), cv::NORM_INF), 0.0) << size;
    }
    cv::Mat ink = cv::Mat::zeros(70, 90, CV_8UC1);
    // The seed is fixed, so each run sees the same dots and a failure can be repeated.
    cv::RNG rng(7);
    for (int i = 0; i < 40; ++i) ink.at<std::uint8_t>(rng.uniform(0, 70), rng.uniform(0, 90)) = 1;
    cv::line(ink, {5, 60}, {80, 52}, 1, 2);
    const cv::Mat map = ink_distance_map(ink);
    EXPECT_EQ(cv::norm(map, library_map(ink), cv::NORM_INF), 0.0);
    const InkDistance lazy = InkDistance::of_ink(ink);
    // The 3×3 mask counts 0.955 for a straight step and 1.3693 for a diagonal one. Limits such as
    // 1.37 and 1.91 lie close to distances that really occur, where a small rounding difference
    // would change the answer.
    for (const double limit : {0.0, 1.0, 1.37, 1.5, 1.91, 2.0, 2.33, 2.5, 3.0, 4.75, 8.0})
        for (int y = 0; y < ink.rows; ++y)
            for (int x = 0; x < ink.cols; ++x)
                ASSERT_EQ(lazy.within(x, y, limit), map.at<float>(y, x) <= limit)
                    << x << "," << y << " limit " << limit << " map " << map.at<float>(y, x);
}

TEST(RegularizeStubs, NearMaskIsTheWholeMapWithinItsLimit) {
    // scattered dots, a thick slanted stroke, values other than 1, and ink on
    // the edges, where the grown rectangles are cut by the border
    cv::Mat ink = cv::Mat::zeros(61, 83, CV_8UC1);
    cv::RNG rng(11);
    // The upper bound is exclusive, so the values run from 1 to 255: any nonzero pixel is ink,
    // whatever its value.
    for (int i = 0; i < 25; ++i) ink.at<std::uint8_t>(rng.uniform(0, 61), rng.uniform(0, 83)) = static_cast<std::uint8_t>(rng.uniform(1, 256));
    cv::line(ink, {4, 50}, {70, 41}, 200, 3);
    ink.at<std::uint8_t>(0, 40) = 1;
    ink.at<std::uint8_t>(60, 82) = 1;
    cv::Mat thin = cv::Mat::zeros(3, 40, CV_8UC1);
    thin.at<std::uint8_t>(1, 20) = 7;
    // The thin page is only 3 rows high, so its dot is near the border on both sides; the last
    // page is a single ink pixel.
    for (const cv::Mat& page : {ink, thin, cv::Mat(cv::Mat::ones(1, 1, CV_8UC1))}) {
        const cv::Mat map = ink_distance_map(page);
        for (const double limit : {0.0, 0.5, 0.955, 1.37, 1.5, 1.91, 2.0, 2.33, 2.865, 3.0, 4.75, 8.0, 40.0, 1e9}) {
            const cv::Mat near = ink_within(page, limit);
            ASSERT_EQ(near.type(), CV_8UC1);
            ASSERT_EQ(near.size(), page.size());
            cv::Mat expected;
            // The comparison writes 255 where it holds and 0 elsewhere. The mask has to use the
            // same two values, because the check below compares pixel by pixel.
            cv::compare(map, limit, expected, cv::CMP_LE);
            EXPECT_EQ(cv::countNonZero(near != expected), 0) << page.size() << " limit " << limit;
        }
    }
    // no ink: nothing is near, however far one looks
    EXPECT_EQ(cv::countNonZero(ink_within(cv::Mat::zeros(5, 7, CV_8UC1), 1e9)), 0);
    // Ink itself is at distance 0, so a negative limit leaves out even the ink pixels.
    EXPECT_EQ(cv::countNonZero(ink_within(ink, -1.0)), 0);
    EXPECT_TRUE(ink_within(cv::Mat(), 3.0).empty());
}

TEST(RegularizeScribbles, ScatteredStrokesGoHatchingStays) {
    std::vector<LinePrim> scribble;
    // Eight strokes of 12 px pass through one point in eight directions, none of them shared.
    for (const double deg : {10, 30, 50, 70, 110, 130, 150, 170}) scribble.push_back(sloped(24, 24, 12, deg));
    const Scribbles s = isolate_scribbles(scribble, {});
    EXPECT_EQ(s.scribble_lines.size(), 8U);
    EXPECT_TRUE(s.lines.empty());
    EXPECT_EQ(s.count, 8);

    std::vector<LinePrim> parallel;
    // Ten strokes are more than the scribble had, and they stand only 4 px apart, but they share
    // one direction, as in a hatch.
    for (int i = 0; i < 10; ++i) parallel.push_back(sloped(5 + 4 * i, 24, 12, 45));
    EXPECT_EQ(isolate_scribbles(parallel, {}).count, 0);

    // Cross-hatching brings twelve short strokes close together in two directions. Crowding alone
    // must not make a scribble; the spread of directions has to be there too.
    std::vector<LinePrim> cross;
    for (int i = 0; i < 6; ++i) {
        cross.push_back(sloped(8 + 6 * i, 20, 12, 45));
        cross.push_back(sloped(8 + 6 * i, 28, 12, 135));
    }
    EXPECT_EQ(isolate_scribbles(cross, {}).count, 0);
}

TEST(RegularizeScribbles, ShortOpenPolylinesJoinTheCellAndOrderIsKept) {
    std::vector<LinePrim> lines{line(0, 0, 300, 0)};
    // These four strokes and the two short polylines below make up the six pieces that are
    // counted. A polyline takes part with the direction from its first to its last point.
    for (const double deg : {10, 50, 110, 150}) lines.push_back(sloped(24, 24, 12, deg));
    std::vector<PolyPrim> polys{ngon(30, 300, 300, 50)};
    PolyPrim hook;
    hook.pts = {{20, 20}, {26, 22}, {22, 30}};  // chord at about 76°
    PolyPrim flick;
    flick.pts = {{30, 30}, {36, 28}, {40, 20}};  // chord at about 135°
    polys.push_back(hook);
    polys.push_back(flick);
    const Scribbles s = isolate_scribbles(lines, polys);
    EXPECT_EQ(s.count, 6);
    // The 300 px line and the large closed ring stay in the drawing. The pieces taken out are kept
    // in lists of their own, in the order of the input, and are not thrown away.
    ASSERT_EQ(s.lines.size(), 1U);
    EXPECT_EQ(s.lines[0], lines[0]);
    ASSERT_EQ(s.scribble_lines.size(), 4U);
    EXPECT_EQ(s.scribble_lines[0], lines[1]);
    ASSERT_EQ(s.scribble_polys.size(), 2U);
    EXPECT_EQ(s.scribble_polys[0], hook);
    ASSERT_EQ(s.polys.size(), 1U);
    EXPECT_TRUE(s.polys[0].closed);
}

TEST(RegularizeRings, RoundRingsBecomeCircles) {
    // The pentagon's corners lie on a circle as exactly as those of the 20-sided ring, but its
    // sides cut far inside it. The third shape has the round one's vertices and is refused for
    // being open.
    const Rings r = rings_to_circles({ngon(20, 100, 80, 30), ngon(5, 100, 80, 30), ngon(20, 100, 80, 30, false)});
    ASSERT_EQ(r.circles.size(), 1U);
    EXPECT_EQ(r.count, 1);
    const ArcPrim& c = r.circles[0];
    EXPECT_TRUE(c.full);
    EXPECT_NEAR(c.cx, 100, 0.1);
    EXPECT_NEAR(c.cy, 80, 0.1);
    EXPECT_NEAR(c.r, 30, 0.5);
    EXPECT_EQ(c.p_start, c.p_end);
    // The circle starts and ends at the ring's first vertex, at angle 0, which is (130, 80).
    EXPECT_NEAR(c.p_start.x, 130, 1e-4);
    EXPECT_NEAR(c.p_mid.x, 70, 1e-4);  // vertex 10 of 20
    EXPECT_EQ(r.polys.size(), 2U);     // the pentagon and the open one stay

    // too small, and a square's perimeter is far from its circle's
    const Rings small = rings_to_circles({ngon(12, 0, 0, 6)});
    EXPECT_EQ(small.count, 0);
    PolyPrim square;
    square.pts = {{0, 0}, {20, 0}, {40, 0}, {40, 20}, {40, 40}, {20, 40}, {0, 40}, {0, 20}, {0, 0}};
    square.closed = true;
    EXPECT_EQ(rings_to_circles({square}).count, 0);
}

TEST(RegularizeCrumbs, SweepsShortContinuousPiecesOnly) {
    pelmio::graph_prim_types::GraphPrims prims;
    // The limit for lines is 5 px and is exclusive: 4.9 px goes and 5 px stays. The 3 px line
    // stays because it is dashed, where a short piece can be part of the pattern.
    prims.lines = {line(0, 0, 4.9, 0), line(0, 10, 3, 10, "DASHED"), line(0, 20, 5, 20)};
    PolyPrim tiny_closed;
    tiny_closed.pts = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    tiny_closed.closed = true;
    PolyPrim short_open;
    short_open.pts = {{0, 0}, {3, 0}, {3, 4}};  // 7 px
    PolyPrim long_open;
    long_open.pts = {{0, 0}, {4, 0}, {4, 4}};  // 8 px
    prims.polys = {tiny_closed, short_open, long_open};
    prims.arcs = {ArcPrim{0, 0, 1, {1, 0}, {1, 0}, {-1, 0}, 1, true}};
    const auto [swept, count] = sweep_crumbs(prims);
    // The two are the 4.9 px line and the open polyline of 7 px. The closed one, only 4 px round,
    // stays, and so does the arc of radius 1.
    EXPECT_EQ(count, 2);
    ASSERT_EQ(swept.lines.size(), 2U);
    EXPECT_EQ(swept.lines[0].linetype, "DASHED");
    ASSERT_EQ(swept.polys.size(), 2U);
    EXPECT_TRUE(swept.polys[0].closed);
    EXPECT_EQ(swept.polys[1], long_open);
    EXPECT_EQ(swept.arcs.size(), 1U);
}

TEST(RegularizePrims, RunsEveryPassAndLeavesItsInputAlone) {
    pelmio::graph_prim_types::GraphPrims prims;
    // The first two lines are one wall in two pieces, 2 px apart and slightly sloped, which stops
    // 5 px short of the vertical at x = 305. It has to be merged, snapped and then extended, so
    // this one wall needs several passes to work on each other's results.
    prims.lines = {line(100, 100, 150, 100.3), line(152, 100.3, 300, 101), line(305, 0, 305, 400),
                   line(400, 400, 402, 401)};
    PolyPrim wavy;  // an L traced with a little wobble
    wavy.pts = {{500, 100}, {530, 101}, {560, 100}, {600, 100.5}, {600, 130}, {601, 160}, {600, 200}};
    prims.polys = {wavy, ngon(20, 700, 300, 30)};
    prims.arcs = {ArcPrim{50, 50, 10, {60, 50}, {40, 50}, {50, 60}, 1, false}};
    prims.stats = {{"n_lines", 4}};
    const auto before_lines = prims.lines;
    const auto before_polys = prims.polys;

    // The ink image is blank, so no stretch of a line is borne out by ink and a stub has nothing
    // to support its folding.
    cv::Mat ink = cv::Mat::zeros(500, 800, CV_8UC1);
    const Regularized r = regularize_prims(prims, ink);

    // The passes work on a copy: lines, polylines and counters of the input must be what they
    // were.
    EXPECT_EQ(prims.lines, before_lines);
    EXPECT_EQ(prims.polys, before_polys);
    EXPECT_EQ(prims.stats, nlohmann::json({{"n_lines", 4}}));

    // Each pass reports its counter even when it changed nothing, so readers may rely on the keys.
    // The same values are also added to the counters of the returned primitives.
    for (const char* key : {"polys_straightened", "corners_squared", "poly_curves_kept", "collinear_merged",
                            "ortho_snapped", "end_stubs_straightened", "axis_aligned", "edge_aligned",
                            "junction_closed", "scribbles_isolated", "rings_to_circles", "crumbs_swept"}) {
        ASSERT_TRUE(r.stats.contains(key)) << key;
        EXPECT_EQ(r.prims.stats.at(key), r.stats.at(key)) << key;
    }
    EXPECT_EQ(r.stats.size(), 12U);
    // The counters of the fitting are carried along as they were: n_lines still tells the 4 lines
    // that came in, not the number that goes out.
    EXPECT_EQ(r.prims.stats.at("n_lines"), 4);
    EXPECT_EQ(r.stats["polys_straightened"], 1);
    EXPECT_EQ(r.stats["collinear_merged"], 1);
    EXPECT_EQ(r.stats["rings_to_circles"], 1);
    EXPECT_EQ(r.stats["crumbs_swept"], 1);  // the 2.2-px piece

    // the merged wall is horizontal and ends on the vertical line
    ASSERT_GE(r.prims.lines.size(), 2U);
    const LinePrim& wall = r.prims.lines[0];
    // The merged piece rises 1 px over 200, about 0.29°, and is snapped level. Its end at x = 300
    // is then drawn out to the vertical at 305.
    EXPECT_DOUBLE_EQ(wall.p0.y, wall.p1.y);
    EXPECT_DOUBLE_EQ(wall.p1.x, 305);
    EXPECT_EQ(r.prims.lines[1], line(305, 0, 305, 400));
    // the input arc first, then the circle made of the ring
    ASSERT_EQ(r.prims.arcs.size(), 2U);
    EXPECT_FALSE(r.prims.arcs[0].full);
    EXPECT_TRUE(r.prims.arcs[1].full);
    // The wobbly L was turned into lines and the ring into a circle, so no polyline is left.
    EXPECT_TRUE(r.prims.polys.empty());
}

TEST(RegularizePrims, EmptyInputsGiveEmptyResults) {
    const Regularized r = regularize_prims(pelmio::graph_prim_types::GraphPrims{}, cv::Mat());
    EXPECT_TRUE(r.prims.lines.empty());
    EXPECT_TRUE(r.prims.arcs.empty());
    EXPECT_TRUE(r.prims.polys.empty());
    EXPECT_TRUE(r.prims.check_lines.empty());
    // With nothing to do, the twelve counters are still there, each at 0.
    EXPECT_EQ(r.stats.size(), 12U);
    for (const auto& [key, value] : r.stats.items()) EXPECT_EQ(value, 0) << key;
    EXPECT_TRUE(ink_distance_map(cv::Mat()).empty());
    EXPECT_TRUE(InkDistance::of_ink(cv::Mat()).empty());
    // a blank page: no ink anywhere, every distance far
    const cv::Mat blank = ink_distance_map(cv::Mat::zeros(5, 7, CV_8UC1));
    // Without any ink there is no nearest pixel, so the map holds distances far beyond the size of
    // the page.
    EXPECT_GT(cv::norm(blank, cv::NORM_INF), 1000.0);
    // 50 px would cover the whole 5 by 7 page, so the answer is no because there is no ink and not
    // because the search stopped short.
    EXPECT_FALSE(InkDistance::of_ink(cv::Mat::zeros(5, 7, CV_8UC1)).within(3, 2, 50.0));
}
