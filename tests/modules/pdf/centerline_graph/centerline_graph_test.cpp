/*
 * Draws small synthetic ink masks and checks what trace_centerline_graph(), prune_spurs(),
 * subpixel_refit() and crossing_lut() make of them. Strokes, rings and boxes go onto a CV_8UC1
 * image of zeros, and the tests read back paths (points, width, end labels, closed flag) and
 * statistics. The drawing fixes the pixel positions, so expected lengths and counts can be worked
 * out by hand. Shapes are combined by handing the same cv::Mat to stroke() again, since a copied
 * Mat header shares its pixels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "modules/pdf/centerline_graph/centerline_graph.h"

using namespace pelmio::centerline_graph;

namespace {

// cv::Mat takes rows before columns, so the width and height swap places here.
cv::Mat blank(int w = 80, int h = 80) { return cv::Mat(h, w, CV_8UC1, cv::Scalar(0)); }

/// A one-pixel line, or a band `width` pixels across (horizontal or
/// vertical strokes only, centred on the line from a to b).
cv::Mat stroke(cv::Point a, cv::Point b, int width, cv::Mat m = blank()) {
    if (width == 1) {
        cv::line(m, a, b, cv::Scalar(1), 1, cv::LINE_8);
        return m;
    }
    // Half the band goes to each side of the line and the line itself makes the odd pixel: width 3
    // at y = 40 gives half = 1 and fills rows 39 to 41. Only the axis across the stroke is
    // widened, so the ends stay at a and b.
    const int half = width / 2;
    const cv::Point lo(std::min(a.x, b.x) - (a.x == b.x ? half : 0), std::min(a.y, b.y) - (a.y == b.y ? half : 0));
    const cv::Point hi(std::max(a.x, b.x) + (a.x == b.x ? half : 0), std::max(a.y, b.y) + (a.y == b.y ? half : 0));
    cv::rectangle(m, lo, hi, cv::Scalar(1), cv::FILLED);
    return m;
}

// Exact float comparison is intended: a closed path has to repeat its first point unchanged, not
// merely come near it.
bool same_point(const PointF& a, const PointF& b) { return a[0] == b[0] && a[1] == b[1]; }

} // namespace

// Neighbours that touch on the ring form one run, so N with NE counts 1 while N with S counts 2. A
// full ring (255) has no empty neighbour to step from and counts 0, the same as an empty one.
TEST(CrossingLut, CountsEmptyToSetStepsAroundTheRing) {
    const auto& lut = crossing_lut();
    struct Case { int code; int expected; };
    // Bits: S 1, SW 2, W 4, NW 8, N 16, NE 32, E 64, SE 128.
    for (const Case c : {Case{0, 0}, Case{16, 1}, Case{16 | 1, 2}, Case{64 | 4, 2}, Case{16 | 32, 1},
                         Case{16 | 1 | 64, 3}, Case{16 | 1 | 64 | 4, 4}, Case{255, 0}, Case{8 | 128, 2}}) {
        EXPECT_EQ(lut[static_cast<std::size_t>(c.code)], c.expected) << c.code;
    }
    // The same address on a second call shows that the table is shared and not rebuilt for each
    // caller.
    EXPECT_EQ(&crossing_lut(), &lut);
}

TEST(TraceCenterlineGraph, EmptyAndDegenerateMasksGiveNoPathsButStatistics) {
    const TraceResult white = trace_centerline_graph(blank());
    EXPECT_TRUE(white.paths.empty());
    EXPECT_EQ(white.stats, (nlohmann::json{{"skeleton_px", 0}, {"n_paths", 0}, {"n_nodes", 0}}));

    const TraceResult missing = trace_centerline_graph(cv::Mat());
    EXPECT_TRUE(missing.paths.empty());
    EXPECT_TRUE(missing.stats.contains("error"));

    // Specks sit at 1, 4, ... 58 on both axes, 400 single pixels with two empty pixels between
    // them, so none can join a neighbour into a path.
    cv::Mat specks = blank(60, 60);
    for (int y = 1; y < 60; y += 3)
        for (int x = 1; x < 60; x += 3) specks.at<std::uint8_t>(y, x) = 1;
    struct Case { const char* name; cv::Mat ink; };
    const Case cases[] = {
        {"all ink", cv::Mat(40, 50, CV_8UC1, cv::Scalar(255))},
        {"one row", cv::Mat(1, 50, CV_8UC1, cv::Scalar(1))},
        {"one column", cv::Mat(50, 1, CV_8UC1, cv::Scalar(1))},
        {"speck field", specks},
        {"isolated pixel", stroke({40, 40}, {40, 40}, 1)},
    };
    for (const Case& c : cases) {
        const TraceResult r = trace_centerline_graph(c.ink);
        EXPECT_TRUE(r.stats.contains("n_paths")) << c.name;
        // The default of -1 can never equal a path count, so a missing key fails here too.
        EXPECT_EQ(r.stats.value("n_paths", -1), static_cast<int>(r.paths.size())) << c.name;
        for (const TracedPath& p : r.paths) {
            EXPECT_GE(p.pts.size(), 2u) << c.name;
            EXPECT_GE(p.length_px(), DEFAULT_MIN_PATH_PX) << c.name;
        }
    }
    EXPECT_TRUE(trace_centerline_graph(specks).paths.empty());
    EXPECT_TRUE(trace_centerline_graph(stroke({40, 40}, {40, 40}, 1)).paths.empty());
}

TEST(TraceCenterlineGraph, StraightStrokeIsOneTwoPointPathBetweenItsEndNodes) {
    const cv::Mat ink = stroke({10, 40}, {70, 40}, 3);
    // A plain copy would share pixels with ink and hide a change made in place; clone() keeps a
    // separate image for the check at the end.
    const cv::Mat before = ink.clone();
    const TraceResult r = trace_centerline_graph(ink);
    ASSERT_EQ(r.paths.size(), 1u);
    const TracedPath& p = r.paths[0];
    // The stroke is about 60 pixels long, yet the points between its ends are collinear and must
    // be dropped.
    EXPECT_EQ(p.pts.size(), 2u);
    EXPECT_GE(p.u, 1);
    EXPECT_GE(p.v, 1);
    EXPECT_NE(p.u, p.v);
    EXPECT_FALSE(p.closed);
    EXPECT_EQ(p.pts[0][1], 40.0f);
    EXPECT_NEAR(p.width_px, 3.82, 1e-3);
    EXPECT_EQ(r.stats["n_nodes"], 2);
    EXPECT_EQ(cv::countNonZero(ink != before), 0) << "the input is never changed";
}

// The expected widths are not pixel counts. Half of 1.91 is a depth of 0.955 for a single row, and
// half of 3.82 is 1.91, twice that depth, in the middle of three rows.
TEST(TraceCenterlineGraph, WidthIsTwiceTheMedianDepth) {
    struct Case { int width; double expected; };
    for (const Case c : {Case{1, 1.91}, Case{3, 3.82}}) {
        const TraceResult r = trace_centerline_graph(stroke({5, 30}, {70, 30}, c.width));
        ASSERT_EQ(r.paths.size(), 1u) << c.width;
        EXPECT_NEAR(r.paths[0].width_px, c.expected, 1e-3) << c.width;
    }
}

TEST(TraceCenterlineGraph, PlusGivesFourPathsSharingTheCentreNode) {
    cv::Mat ink = stroke({10, 40}, {70, 40}, 1);
    ink = stroke({40, 10}, {40, 70}, 1, ink);
    const TraceResult r = trace_centerline_graph(ink);
    ASSERT_EQ(r.paths.size(), 4u);
    // The centre is the one label that every path has at one of its ends.
    int centre = -1;
    // A label shared by all four paths must also be an end of the first, so its two ends are the
    // only candidates. If neither is shared, centre stays -1 and the next check fails.
    for (const int label : {r.paths[0].u, r.paths[0].v}) {
        bool everywhere = true;
        for (const TracedPath& p : r.paths) everywhere = everywhere && (p.u == label || p.v == label);
        if (everywhere) centre = label;
    }
    EXPECT_GE(centre, 1);
    for (const TracedPath& p : r.paths) EXPECT_NEAR(p.length_px(), 30.0, 2.0);
}

TEST(TraceCenterlineGraph, RingIsOneClosedPathWithoutNodes) {
    // A ring two pixels wide thins with staircase corners, where a walk that
    // cut a corner and turned back into it would split the ring in two.
    cv::Mat ink = blank();
    cv::circle(ink, {40, 40}, 25, cv::Scalar(1), 2);
    const TraceResult r = trace_centerline_graph(ink);
    ASSERT_EQ(r.paths.size(), 1u);
    const TracedPath& p = r.paths[0];
    EXPECT_TRUE(p.closed);
    EXPECT_EQ(p.u, -1);
    EXPECT_EQ(p.v, -1);
    // The first point is repeated at the end, so four points are the least that can enclose an
    // area: three corners and the return.
    EXPECT_GE(p.pts.size(), 4u);
    EXPECT_TRUE(same_point(p.pts.front(), p.pts.back()));
    EXPECT_NEAR(p.length_px(), 2 * CV_PI * 25, 8.0);
}

// Five pixels make four unit steps. The stroke is short enough to be pruned as a spur, but it has
// no junction, so it must stay whole.
TEST(TraceCenterlineGraph, LoneShortStrokeSurvivesWithItsLength) {
    const TraceResult r = trace_centerline_graph(stroke({20, 20}, {24, 20}, 1));
    ASSERT_EQ(r.paths.size(), 1u);
    EXPECT_DOUBLE_EQ(r.paths[0].length_px(), 4.0);
}

TEST(PruneSpurs, RemovesSpursOutOfJunctionsUpToThePruneLength) {
    struct Case { int spur; int removed; };
    for (const Case c : {Case{6, 6}, Case{7, 0}, Case{3, 3}}) {
        cv::Mat skel = stroke({0, 10}, {39, 10}, 1, blank(40, 30));
        // The spur starts one row below the line, so it adds exactly c.spur pixels. A spur of 6
        // goes completely, while one of 7 stays whole instead of being shortened to the limit.
        skel = stroke({20, 11}, {20, 10 + c.spur}, 1, skel);
        const auto [pruned, removed] = prune_spurs(skel, DEFAULT_PRUNE_PX);
        EXPECT_EQ(removed, c.removed) << c.spur;
        EXPECT_EQ(cv::countNonZero(pruned), 40 + c.spur - c.removed) << c.spur;
        EXPECT_EQ(pruned.at<std::uint8_t>(10, 0), 1) << "the line's own ends stay";
    }
    const cv::Mat skel = stroke({0, 10}, {39, 10}, 1, blank(40, 30));
    EXPECT_EQ(prune_spurs(skel, 0).second, 0);
}

TEST(SubpixelRefit, PullsInteriorVerticesOntoTheInkCentreByAtMostTwoPixels) {
    const cv::Mat ink = stroke({0, 10}, {40, 10}, 3, blank(41, 30));  // rows 9 to 11
    struct Case { float y; float expected; int moved; };
    // The band's centre is row 10. From 11 the vertex reaches it, from 14 it stops at 12 after the
    // two-pixel limit, and at 20 it stays put and is not counted as moved.
    for (const Case c : {Case{11, 10, 1}, Case{10, 10, 0}, Case{14, 12, 1}, Case{20, 20, 0}}) {
        std::vector<TracedPath> paths{{{{0, 10}, {20, c.y}, {40, 10}}, 3.0, 1, 2, false}};
        EXPECT_EQ(subpixel_refit(paths, ink), c.moved) << c.y;
        EXPECT_FLOAT_EQ(paths[0].pts[1][1], c.expected) << c.y;
        EXPECT_FLOAT_EQ(paths[0].pts[0][1], 10.0f) << "ends keep their place";
    }
}

TEST(TraceCenterlineGraph, CancelReturnsOnlyCancelled) {
    std::vector<std::pair<std::string, int>> seen;
    TraceOptions opt;
    opt.progress_callback = [&](const std::string& message, int percent) {
        seen.emplace_back(message, percent);
        // Returning true asks the trace to stop. Three recorded calls mean that nothing more is
        // reported after the one at 50 percent, and the paths found so far are not handed out.
        return percent == 50;
    };
    const TraceResult r = trace_centerline_graph(stroke({10, 40}, {70, 40}, 3), opt);
    EXPECT_TRUE(r.paths.empty());
    EXPECT_EQ(r.stats, (nlohmann::json{{"cancelled", true}}));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].first, "中心線を抽出中... (原寸細線化)");
    EXPECT_EQ(seen[1].second, 35);
}

TEST(TraceCenterlineGraph, TwoRunsGiveIdenticalPaths) {
    cv::Mat ink = stroke({10, 40}, {70, 40}, 3);
    ink = stroke({12, 50}, {70, 52}, 1, ink);
    ink = stroke({30, 5}, {36, 75}, 2, ink);
    cv::circle(ink, {55, 20}, 12, cv::Scalar(1), 2);
    const TraceResult a = trace_centerline_graph(ink);
    const TraceResult b = trace_centerline_graph(ink);
    EXPECT_EQ(a.paths, b.paths);
    // Two empty results would also compare equal, so the comparison needs at least one path to
    // mean anything.
    EXPECT_FALSE(a.paths.empty());
}

TEST(TraceCenterlineGraph, SlantedStrokesKeepTheirEndsThroughStaircaseCorners) {
    // Thinning leaves staircase corners on slanted strokes; read as forks
    // they would let pruning eat up to six pixels off each end.
    struct Case { int width; double deg; };
    for (const Case c : {Case{2, 20}, Case{3, 20}, Case{3, 45}, Case{4, 45}, Case{3, 60}, Case{2, 30}}) {
        cv::Mat ink(300, 300, CV_8UC1, cv::Scalar(0));
        const cv::Point a(20, 280);
        // Image y grows downwards, so the sine is subtracted to slant the stroke upwards. The
        // casts cut off fractions (20 degrees ends at 254, 195), which is why the expected length
        // comes from a and b and not from 250.
        const cv::Point b(20 + static_cast<int>(250 * std::cos(c.deg * CV_PI / 180)),
                          280 - static_cast<int>(250 * std::sin(c.deg * CV_PI / 180)));
        cv::line(ink, a, b, cv::Scalar(1), c.width);
        const TraceResult r = trace_centerline_graph(ink);
        EXPECT_EQ(r.stats["spur_removed_px"], 0) << c.width << " " << c.deg;
        ASSERT_EQ(r.paths.size(), 1u) << c.width << " " << c.deg;
        EXPECT_NEAR(r.paths[0].length_px(), std::hypot(b.x - a.x, b.y - a.y), c.width + 2.0) << c.width << " " << c.deg;
    }
}

TEST(TraceCenterlineGraph, CollapsedDoubleStrokesAreNoRings) {
    // A loop far thinner than the circle of its perimeter is two strokes
    // side by side, not a ring.
    struct Case { const char* name; cv::Rect box; std::size_t paths; };
    // Measured between pixel centres, the first box is 60 by 2: its perimeter of 124 would make a
    // circle of radius 19.7, far wider than the loop. The second, 60 by 40, has a perimeter of 200
    // and is open enough to stay a ring.
    for (const Case& c : {Case{"60 by 3", {10, 10, 61, 3}, 0}, Case{"60 by 40", {10, 10, 61, 41}, 1}}) {
        cv::Mat ink = blank(90, 70);
        cv::rectangle(ink, c.box, cv::Scalar(1), 1);
        const TraceResult r = trace_centerline_graph(ink);
        EXPECT_EQ(r.paths.size(), c.paths) << c.name;
        for (const TracedPath& p : r.paths) EXPECT_TRUE(p.closed) << c.name;
    }
}
