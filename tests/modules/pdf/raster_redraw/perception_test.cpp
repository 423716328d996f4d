// The redraw's perception on small drawn masks: which components are dashes
// and which rows of them are dashed lines, how segments become axis
// clusters with runs, how diagonals are chained and which rings are circles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <tuple>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "dxf/math/angles.h"
#include "modules/pdf/raster_redraw/perception.h"
#include "modules/pdf/vellumix_pipeline/page_assessment.h"
#include "tests/modules/pdf/vellumix_types/ink_measures.h"

namespace pelmio::raster_redraw {
namespace {

cv::Mat blank(int w, int h) { return cv::Mat::zeros(h, w, CV_8U); }

void box(cv::Mat& m, int x, int y, int w, int h) { cv::rectangle(m, cv::Rect(x, y, w, h), cv::Scalar(1), cv::FILLED); }

/// A row of `n` dashes of `w` × `h` pixels, `gap` apart, along y = 100 from x = 50.
cv::Mat dash_row(int n, int w, int h, int gap) {
    cv::Mat m = blank(800, 200);
    for (int i = 0; i < n; ++i) box(m, 50 + i * (w + gap), 100, w, h);
    return m;
}

/// Dashes along one axis with the given lengths and one gap between them.
std::vector<Dash> dashes_of(const std::vector<double>& lengths, double gap) {
    std::vector<Dash> out;
    double at = 0.0;
    for (double len : lengths) {
        out.push_back({"h", at + len / 2.0, 50.0, len});
        at += len + gap;
    }
    return out;
}

TEST(RedrawPerception, ADashIsSmallThinAndLong) {
    struct Case {
        int w, h;
        bool dash, long_dash;
    };
    // 12 × 6: the longer side is below 2.2 times the shorter. 47 × 6 is no
    // dash but a long one: five of them in a row are a row of long dashes,
    // which only the strict detector takes.
    const Case cases[] = {{46, 6, true, false}, {47, 6, false, true}, {20, 7, false, false},
                          {12, 6, false, false}, {14, 6, true, false}, {8, 3, true, false}};
    for (const Case& c : cases) {
        const cv::Mat row = dash_row(5, c.w, c.h, 20);
        EXPECT_EQ(find_dash_chains(row, 1.0, true).size(), c.dash ? 1u : 0u) << c.w << " x " << c.h;
        const std::vector<DashChain> chains = find_dash_chains(row, 1.0);
        ASSERT_EQ(chains.size(), c.dash || c.long_dash ? 1u : 0u) << c.w << " x " << c.h;
        if (chains.empty()) continue;
        EXPECT_EQ(chains[0].axis, "h");
        EXPECT_NEAR(chains[0].pos, 100 + (c.h - 1) / 2.0, 1e-9);
        EXPECT_NEAR(chains[0].lo, 50 - 0.5 * ((c.w + 1) % 2), 0.5);
        EXPECT_NEAR(chains[0].hi, 50 + 5 * c.w + 4 * 20, 1.0);
    }
    // The same row stood up is a vertical chain.
    cv::Mat turned;
    cv::transpose(dash_row(5, 30, 4, 20), turned);
    const std::vector<DashChain> v = find_dash_chains(turned, 1.0);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].axis, "v");
}

TEST(RedrawPerception, ShortRowsNeedTheRelaxedDetector) {
    struct Case {
        int n, w, gap;
        std::size_t strict, relaxed;
    };
    const Case cases[] = {
        {3, 30, 10, 0, 1},  // three dashes only when relaxed
        {4, 14, 11, 0, 1},  // spans 89 px: dropped, relaxed keeps it (at least 70)
        {4, 15, 10, 1, 1},  // spans 90 px
        {4, 14, 8, 0, 1},   // spans 80 px: relaxed only
        {4, 10, 9, 0, 0},   // spans 67 px: too short either way
        {5, 20, 41, 0, 0},  // gaps over 40 px break the row into single dashes
    };
    for (const Case& c : cases) {
        const cv::Mat m = dash_row(c.n, c.w, 4, c.gap);
        EXPECT_EQ(find_dash_chains(m, 1.0).size(), c.strict) << c.n << " dashes of " << c.w << ", gap " << c.gap;
        EXPECT_EQ(find_dash_chains(m, 1.0, true).size(), c.relaxed) << c.n << " dashes of " << c.w << ", gap " << c.gap;
    }
}

TEST(RedrawPerception, LongDashesInARegularRowWithClearGapsAreOneDashedLine) {
    struct Case {
        const char* what;
        std::vector<int> lengths;  // of the dashes, from x = 40 along y = 100 to 102
        int gap;
        bool dot, tick;  // a 3 × 3 dot / a tick 14 px across in every gap
        bool chain;
    };
    const Case cases[] = {
        {"dash-dot, dashes of 100 px", {100, 100, 100, 100, 100}, 18, true, false, true},
        {"dash-dot past the lettering mask's size", {130, 130, 130, 130}, 18, true, false, true},
        {"three long dashes", {100, 100, 100}, 18, false, false, true},
        {"two long dashes", {100, 100}, 18, false, false, false},
        {"a dimension line's pieces between its ticks", {100, 100, 100, 100, 100}, 8, false, true, false},
        {"irregular lengths", {60, 120, 60, 120}, 18, false, false, false},
        {"gaps over 40 px", {100, 100, 100, 100}, 41, false, false, false},
    };
    for (const Case& c : cases) {
        cv::Mat m = blank(900, 200);
        int x = 40;
        for (std::size_t i = 0; i < c.lengths.size(); ++i) {
            box(m, x, 100, c.lengths[i], 3);
            x += c.lengths[i];
            if (i + 1 == c.lengths.size()) break;
            if (c.dot) box(m, x + c.gap / 2 - 1, 100, 3, 3);
            if (c.tick) box(m, x + c.gap / 2 - 1, 94, 2, 14);
            x += c.gap;
        }
        const std::vector<DashChain> chains = find_dash_chains(m, 1.0);
        ASSERT_EQ(chains.size(), c.chain ? 1u : 0u) << c.what;
        EXPECT_TRUE(find_dash_chains(m, 1.0, true).empty()) << c.what << ": no long dashes when relaxed";
        const cv::Mat row = structure_ink(m, 1.0)(cv::Rect(0, 90, 900, 20));
        if (c.chain) {
            EXPECT_EQ(chains[0].axis, "h");
            EXPECT_NEAR(chains[0].pos, 101.0, 1e-9) << c.what;
            EXPECT_NEAR(chains[0].lo, 39.5, 1e-9) << c.what;
            EXPECT_NEAR(chains[0].hi, x - 0.5, 1e-9) << c.what;
            // The dashed line draws the row: none of it is structure.
            EXPECT_EQ(cv::countNonZero(row), 0) << c.what;
        } else if (c.tick) {
            // The pieces are line work (longer than twice the letters'
            // height it takes without letters); the ticks stay lettering.
            EXPECT_EQ(cv::countNonZero(row), 5 * 100 * 3) << c.what;
        }
    }
}

TEST(RedrawPerception, AChainIsRefusedWhenItsDashesAreIrregular) {
    // Length spread 25 % / 35 % of the mean with four dashes, 63 % / 70 % with five.
    EXPECT_TRUE(chain_to_line("h", dashes_of({15, 25, 15, 25}, 10), 1.0));
    EXPECT_FALSE(chain_to_line("h", dashes_of({13, 27, 13, 27}, 10), 1.0));
    EXPECT_TRUE(chain_to_line("h", dashes_of({6, 34, 6, 34, 20}, 10), 1.0));
    EXPECT_FALSE(chain_to_line("h", dashes_of({4, 36, 4, 36, 20}, 10), 1.0));
    // Irregular gaps and a crooked row.
    std::vector<Dash> gaps = dashes_of({20, 20, 20, 20}, 10);
    gaps[3].cx += 15;
    EXPECT_FALSE(chain_to_line("h", gaps, 1.0));
    EXPECT_TRUE(chain_to_line("h", gaps, 1.0, true));
    std::vector<Dash> crooked = dashes_of({20, 20, 20, 20}, 10);
    crooked[1].cy += 6;
    crooked[2].cy -= 6;
    EXPECT_FALSE(chain_to_line("h", crooked, 1.0));
    // A straight but sloping row is fitted, not refused; the position is the median.
    std::vector<Dash> sloped = dashes_of({20, 20, 20, 20}, 10);
    for (std::size_t i = 0; i < sloped.size(); ++i) sloped[i].cy += 3.0 * static_cast<double>(i);
    const std::optional<DashChain> line = chain_to_line("h", sloped, 1.0);
    ASSERT_TRUE(line);
    EXPECT_DOUBLE_EQ(line->pos, 54.5);
    EXPECT_DOUBLE_EQ(line->lo, 0.0);
    EXPECT_DOUBLE_EQ(line->hi, 110.0);
}

TEST(RedrawPerception, SegmentsAreBucketedByAngle) {
    const auto at = [](double deg, double len = 100.0) {
        const double r = deg * dxf::PI / 180.0;
        return dxf::Segment{{10, 10}, {10 + len * std::cos(r), 10 + len * std::sin(r)}};
    };
    const auto [h, v, d] = bucket_segments({at(3.9), at(4.0), at(176.1), at(-3.9), at(86.1), at(94.0), at(45), at(270)});
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(v.size(), 2u);  // 86.1 and 270 (= 90)
    EXPECT_EQ(d.size(), 3u);  // 4.0, 94.0, 45
    EXPECT_NEAR(d[0].b.y, 10 + 100 * std::sin(4.0 * dxf::PI / 180.0), 1e-9);
}

TEST(RedrawPerception, PositionsClusterByLengthWeightAndThinOnesAreDropped) {
    const std::vector<dxf::Segment> segs = {
        // 106 lies 6 from 100 and joins; 108 would be 7 from the moved 102,
        // but 113 is 11 away and starts a cluster of its own, too thin to stay.
        {{0, 100}, {40, 100}}, {{50, 106}, {70, 106}}, {{0, 113}, {10, 113}},
        {{0, 200}, {30, 200}}, {{0, 300}, {59, 300}}, {{0, 400}, {60, 400}}, {{0, 407}, {0, 407}},
    };
    const std::vector<AxisCluster> c = cluster_positions(segs, "h", 1.0);
    ASSERT_EQ(c.size(), 2u);  // 113 (10), 200 (30) and 300 (59) have too little support
    EXPECT_DOUBLE_EQ(c[0].pos_px, 102.0);
    EXPECT_DOUBLE_EQ(c[0].support_px, 60.0);
    EXPECT_EQ(c[0].axis, "h");
    EXPECT_DOUBLE_EQ(c[1].pos_px, 400.0);
    EXPECT_TRUE(cluster_positions({}, "v", 1.0).empty());
}

TEST(RedrawPerception, TwoStrokesWithPaperBetweenStayTwoClusters) {
    struct Case {
        const char* what;
        int gap;          // rows of paper between the two strokes, 0 for one stroke
        int thickness;    // of each stroke
        bool wavy;        // the one stroke steps down by the gap halfway along
        std::size_t lines;
        bool crossed = false;  // walls cross both strokes every 12 px
    };
    const Case cases[] = {
        {"a thin wall's faces 6 px apart", 4, 2, false, 2},
        {"faces 4 px apart", 2, 2, false, 2},
        {"faces 9 px apart, 3 px strokes", 6, 3, false, 2},
        {"one 7 px stroke", 0, 7, false, 1},
        {"one stroke stepping 4 px halfway", 4, 2, true, 1},
        // The crossings ink the paper between the faces on a sixth of the
        // length; they run across both and tell nothing about either.
        {"faces 4 px apart crossed by walls", 2, 2, false, 2, true},
        {"one 7 px stroke crossed by walls", 0, 7, false, 1, true},
        {"one stroke stepping 4 px, crossed", 4, 2, true, 1, true},
    };
    for (const Case& c : cases) {
        for (const bool vertical : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (vertical ? " vertical" : " horizontal"));
            cv::Mat ink = blank(400, 400);
            const auto band = [&](int from, int to, int at, int thick) {
                const cv::Rect r(from, at, to - from, thick);
                ink(vertical ? cv::Rect(r.y, r.x, r.height, r.width) : r).setTo(1);
            };
            const int second = 100 + c.thickness + c.gap;
            if (c.crossed) {
                for (int a = 56; a < 350; a += 12) {
                    const cv::Rect r(a, 85, 2, 40);
                    ink(vertical ? cv::Rect(r.y, r.x, r.height, r.width) : r).setTo(1);
                }
            }
            if (c.wavy) {
                band(50, 200, 100, c.thickness);
                band(200, 350, second, c.thickness);
            } else {
                band(50, 350, 100, c.thickness);
                if (c.gap > 0) band(50, 350, second, c.thickness);
            }
            const auto [hs, vs, ds] = bucket_segments(hough_segments(ink, 1.0));
            std::vector<AxisCluster> clusters = cluster_positions(vertical ? vs : hs, vertical ? "v" : "h", 1.0, ink);
            for (AxisCluster& k : clusters) scan_cluster_runs(ink, k, 1.0);
            clusters = merge_split_clusters(std::move(clusters), 1.0);
            ASSERT_EQ(clusters.size(), c.lines);
            if (c.lines == 2) {
                // Each on its own stroke, not between them.
                EXPECT_NEAR(clusters[0].pos_px, 100 + (c.thickness - 1) / 2.0, 0.75);
                EXPECT_NEAR(clusters[1].pos_px, second + (c.thickness - 1) / 2.0, 0.75);
            }
        }
    }
    // Without the ink the positions alone cannot tell two faces from one stroke.
    const std::vector<dxf::Segment> faces = {{{0, 100}, {300, 100}}, {{0, 106}, {300, 106}}};
    EXPECT_EQ(cluster_positions(faces, "h", 1.0).size(), 1u);
}

TEST(RedrawPerception, WallsCrossingTwoFacesDoNotJoinThem) {
    // Two 100 px faces 6 px apart, each crossed by walls 3 px thick: the
    // crossings ink the paper between the faces, 9 % of a face, but are no
    // part of either. Side by side, or far apart along the row (two
    // unrelated walls that happen to stand 6 px apart).
    struct Case {
        const char* what;
        int second_from;  // where the second face starts along the row
    };
    for (const Case& c : {Case{"side by side", 50}, Case{"far apart along the row", 250}}) {
        for (const bool vertical : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (vertical ? " vertical" : " horizontal"));
            cv::Mat ink = blank(400, 400);
            const auto put = [&](int x, int y, int w, int h) {
                box(ink, vertical ? y : x, vertical ? x : y, vertical ? h : w, vertical ? w : h);
            };
            put(50, 100, 100, 2);
            put(c.second_from, 106, 100, 2);
            for (const int x : {70, 100, 130}) {
                put(x, 60, 3, 90);
                put(c.second_from + x - 50, 60, 3, 90);
            }
            const auto [hs, vs, ds] = bucket_segments(hough_segments(ink, 1.0));
            std::vector<AxisCluster> clusters = cluster_positions(vertical ? vs : hs, vertical ? "v" : "h", 1.0, ink);
            for (AxisCluster& k : clusters) scan_cluster_runs(ink, k, 1.0);
            clusters = merge_split_clusters(std::move(clusters), 1.0);
            ASSERT_EQ(clusters.size(), 2u);
            EXPECT_NEAR(clusters[0].pos_px, 100.5, 0.75);
            EXPECT_NEAR(clusters[1].pos_px, 106.5, 0.75);
        }
    }
}

TEST(RedrawPerception, AWindowsSashesStandApartFromTheFacesBesideThem) {
    // A sliding window in a wall, as a plan prints it: the wall's long faces
    // 13 px apart and between them two staggered sashes (a 1 px and a 2 px
    // stroke overlapping by 10 px), sills meeting the near face from the far
    // side every 12 px, and further along a short stroke in the paper
    // between. The sills and that stroke ink the paper between the face and
    // the sashes, but only where the sashes are not: beside the sashes
    // there is paper, and each stroke keeps a cluster of its own.
    struct Case {
        const char* what;
        bool sills;
        bool stray;  // the short stroke further along
    };
    for (const Case& c : {Case{"plain", false, false}, Case{"with sills", true, false},
                          Case{"with a stroke further along", false, true}, Case{"with both", true, true}}) {
        for (const bool vertical : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (vertical ? " vertical" : " horizontal"));
            cv::Mat ink = blank(420, 420);
            const auto put = [&](int along, int across, int len, int thick) {
                box(ink, vertical ? across : along, vertical ? along : across, vertical ? thick : len,
                    vertical ? len : thick);
            };
            put(40, 96, 340, 2);   // near face
            put(40, 109, 340, 2);  // far face
            put(100, 104, 107, 2);  // outer sash
            put(198, 101, 106, 1);  // inner sash
            if (c.sills)
                for (int a = 46; a < 370; a += 12) put(a, 98, 2, 11);  // from the far face to the near one
            if (c.stray) put(320, 102, 50, 2);
            const auto [hs, vs, ds] = bucket_segments(hough_segments(ink, 1.0));
            std::vector<AxisCluster> clusters = cluster_positions(vertical ? vs : hs, vertical ? "v" : "h", 1.0, ink);
            for (AxisCluster& k : clusters) scan_cluster_runs(ink, k, 1.0);
            clusters = merge_split_clusters(std::move(clusters), 1.0);
            for (const double stroke : {96.5, 101.0, 104.5, 109.5}) {
                const bool near = std::any_of(clusters.begin(), clusters.end(),
                                              [&](const AxisCluster& k) { return std::abs(k.pos_px - stroke) <= 0.75; });
                EXPECT_TRUE(near) << "no cluster on the stroke at " << stroke;
            }
        }
    }
}

TEST(RedrawPerception, AStrokeWithAPaleMiddleStaysOneCluster) {
    // A 5 px stroke whose middle column is inked only every other 10 px, as
    // a thick line comes off a worn pen: every row across holds ink on
    // both sides of it, and half of them ink it through. One stroke, one
    // cluster; with paper in seven of eight rows it is two strokes.
    for (const int inked_every : {20, 80}) {
        for (const bool vertical : {false, true}) {
            SCOPED_TRACE(std::to_string(inked_every) + (vertical ? " vertical" : " horizontal"));
            cv::Mat ink = blank(400, 400);
            const auto put = [&](int along, int across, int len, int thick) {
                box(ink, vertical ? across : along, vertical ? along : across, vertical ? thick : len,
                    vertical ? len : thick);
            };
            put(50, 100, 300, 2);
            put(50, 103, 300, 2);
            for (int a = 50; a < 350; a += inked_every) put(a, 102, 10, 1);
            const auto [hs, vs, ds] = bucket_segments(hough_segments(ink, 1.0));
            std::vector<AxisCluster> clusters = cluster_positions(vertical ? vs : hs, vertical ? "v" : "h", 1.0, ink);
            for (AxisCluster& k : clusters) scan_cluster_runs(ink, k, 1.0);
            clusters = merge_split_clusters(std::move(clusters), 1.0);
            EXPECT_EQ(clusters.size(), inked_every == 20 ? 1u : 2u);
        }
    }
}

TEST(RedrawPerception, LongStraightStrokesAreStructureWhateverTheirBox) {
    // A sash or a short wall standing free is the size of a character, and
    // the lettering mask takes it; a straight stroke long enough to make a
    // cluster on its own (60 · f) is kept. Letters' strokes, diagonals and
    // shorter pieces are not.
    struct Case {
        const char* what;
        double f;
        std::vector<cv::Rect> strokes;
        bool kept;
        bool lettering_sized = false;  // what the lettering mask alone takes
    };
    const Case cases[] = {
        {"a free sash 110 × 2", 1.0, {{50, 100, 110, 2}}, true, true},
        {"a free upright 2 × 110", 1.0, {{100, 50, 2, 110}}, true, true},
        {"exactly 60 long", 1.0, {{50, 100, 60, 1}}, true, true},
        {"59 long", 1.0, {{50, 100, 59, 1}}, false},
        {"30 long at 150 dpi", 0.5, {{50, 100, 30, 1}}, true},
        {"29 long at 150 dpi", 0.5, {{50, 100, 29, 1}}, false},
        {"a character's box of 40 px strokes", 1.0, {{50, 50, 40, 2}, {50, 88, 40, 2}, {50, 50, 2, 40}, {88, 50, 2, 40}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cv::Mat ink = blank(300, 300);
        for (const cv::Rect& r : c.strokes) ink(r).setTo(1);
        const cv::Mat got = long_axis_strokes(ink, c.f);
        ASSERT_EQ(got.type(), CV_8U);
        if (c.kept) {
            EXPECT_EQ(cv::countNonZero(got != ink), 0) << "exactly the stroke's pixels";
        } else {
            EXPECT_EQ(cv::countNonZero(got), 0);
        }
        if (c.lettering_sized) {
            cv::Mat page;
            cv::compare(ink, 0, page, cv::CMP_EQ);
            const cv::Mat left = vellumix_pipeline::mask_text_components(page).first < 128;
            EXPECT_EQ(cv::countNonZero(left), 0) << "the lettering mask takes it";
        }
    }
    // A diagonal 200 px long at 10°: no run along either axis reaches 60.
    cv::Mat diagonal = blank(300, 300);
    cv::line(diagonal, {20, 100}, {217, 135}, cv::Scalar(1), 2);
    EXPECT_EQ(cv::countNonZero(long_axis_strokes(diagonal, 1.0)), 0);
    // Where a long stroke meets a short one, only the long one's pixels.
    cv::Mat tee = blank(300, 300);
    tee(cv::Rect(50, 100, 150, 2)).setTo(1);
    tee(cv::Rect(120, 60, 2, 40)).setTo(1);
    const cv::Mat kept = long_axis_strokes(tee, 1.0);
    EXPECT_EQ(cv::countNonZero(kept), 300);
    EXPECT_EQ(cv::countNonZero(kept(cv::Rect(50, 100, 150, 2))), 300);
}

TEST(RedrawPerception, RunsSplitAtGapsAndDropShortPieces) {
    struct Case {
        int second_from;  // x where the ink goes on after a piece 0..99
        int second_len;
        std::size_t runs;
    };
    const Case cases[] = {
        {108, 50, 2},  // a step of 9 px splits
        {107, 50, 1},  // a step of 8 stays one run
        {130, 13, 1},  // a piece of 13 px is dropped
        {130, 14, 2},  // one of 14 survives
    };
    for (const Case& c : cases) {
        cv::Mat m = blank(400, 100);
        box(m, 0, 51, 100, 1);
        box(m, c.second_from, 53, c.second_len, 1);  // within the band of seven rows
        box(m, 300, 60, 50, 1);                      // outside the band
        AxisCluster cl;
        cl.axis = "h";
        cl.pos_px = 50.4;
        scan_cluster_runs(m, cl, 1.0);
        ASSERT_EQ(cl.runs.size(), c.runs) << c.second_from << "+" << c.second_len;
        EXPECT_DOUBLE_EQ(cl.runs[0].lo, 0.0);
        EXPECT_EQ(cl.runs[0].style, "solid");
    }
    // A vertical band without ink leaves the cluster as it was; one at the page edge is clipped.
    cv::Mat m = blank(100, 100);
    box(m, 98, 10, 2, 40);
    AxisCluster empty{"v", 50.0, 100.0, {{1, 2, "dashed"}}};
    scan_cluster_runs(m, empty, 1.0);
    ASSERT_EQ(empty.runs.size(), 1u);
    EXPECT_EQ(empty.runs[0].style, "dashed");
    AxisCluster edge{"v", 99.0, 100.0, {}};
    scan_cluster_runs(m, edge, 1.0);
    ASSERT_EQ(edge.runs.size(), 1u);
    EXPECT_DOUBLE_EQ(edge.runs[0].lo, 10.0);
    EXPECT_DOUBLE_EQ(edge.runs[0].hi, 49.0);
}

TEST(RedrawPerception, SplitClustersMergeButDoubleLinesStay) {
    const auto cluster = [](double pos, double lo, double hi) {
        return AxisCluster{"h", pos, hi - lo, {{lo, hi, "solid"}}};
    };
    // 8 px apart, the runs overlap by half: a double line.
    std::vector<AxisCluster> twin = merge_split_clusters({cluster(108, 50, 150), cluster(100, 0, 100)}, 1.0);
    ASSERT_EQ(twin.size(), 2u);
    EXPECT_DOUBLE_EQ(twin[0].pos_px, 100.0);  // ordered by position
    // Overlapping by a fifth of the shorter: one wavy line.
    std::vector<AxisCluster> wavy = merge_split_clusters({cluster(100, 0, 100), cluster(108, 80, 180)}, 1.0);
    ASSERT_EQ(wavy.size(), 1u);
    EXPECT_DOUBLE_EQ(wavy[0].pos_px, 104.0);
    EXPECT_DOUBLE_EQ(wavy[0].support_px, 200.0);
    ASSERT_EQ(wavy[0].runs.size(), 1u);
    EXPECT_DOUBLE_EQ(wavy[0].runs[0].hi, 180.0);
    // Farther than 9 px: never merged.
    EXPECT_EQ(merge_split_clusters({cluster(100, 0, 100), cluster(109.5, 200, 300)}, 1.0).size(), 2u);
    // Complementary runs merge only where they meet along the row, within
    // the gap that runs fuse across: farther, they are two lines.
    EXPECT_EQ(merge_split_clusters({cluster(100, 0, 100), cluster(108, 130, 230)}, 1.0).size(), 1u);
    EXPECT_EQ(merge_split_clusters({cluster(100, 0, 100), cluster(108, 131, 231)}, 1.0).size(), 2u);
}

TEST(RedrawPerception, RunsFuseAcrossSmallGapsAndKeepTheirDash) {
    const std::vector<AxisRun> fused =
        merge_runs({{100, 150, "solid"}, {0, 50, "solid"}, {80, 90, "dashed"}, {181, 200, "solid"}}, 1.0);
    // 80 lies 30 after 50 and fuses; 181 lies 31 after 150 and stays an opening.
    ASSERT_EQ(fused.size(), 2u);
    EXPECT_DOUBLE_EQ(fused[0].lo, 0.0);
    EXPECT_DOUBLE_EQ(fused[0].hi, 150.0);
    EXPECT_EQ(fused[0].style, "dashed");
    EXPECT_DOUBLE_EQ(fused[1].lo, 181.0);
    EXPECT_EQ(fused[1].style, "solid");
}

TEST(RedrawPerception, DiagonalsChainAlongTheirDirection) {
    const dxf::Vec2 u{std::cos(dxf::PI / 6), std::sin(dxf::PI / 6)};
    const auto seg = [&](double t0, double t1, double off = 0.0) {
        const dxf::Vec2 n{-u.y, u.x};
        const dxf::Vec2 o = dxf::Vec2{100, 100} + n * off;
        return dxf::Segment{o + u * t0, o + u * t1};
    };
    // 31 px apart: two lines; 29 apart: one; a 69 px piece alone is dropped.
    EXPECT_EQ(merge_diag_segments({seg(0, 80), seg(111, 191)}, 1.0).size(), 2u);
    const std::vector<dxf::Segment> one = merge_diag_segments({seg(0, 80), seg(109, 189, 3.0)}, 1.0);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_NEAR(one[0].length(), 189.0, 0.5);
    EXPECT_TRUE(merge_diag_segments({seg(0, 69)}, 1.0).empty());
    // Sparse ink (under 55 % of the span) is no line; another offset is another line.
    EXPECT_TRUE(merge_diag_segments({seg(0, 20), seg(45, 65), seg(90, 110)}, 1.0).empty());
    EXPECT_EQ(merge_diag_segments({seg(0, 80), seg(0, 80, 6.0)}, 1.0).size(), 2u);
}

TEST(RedrawPerception, TheRingTestCountsInkAtThirtySixPoints) {
    const dxf::Circle c{{100, 100}, 30};
    for (const int inked : {28, 29}) {
        cv::Mat m = blank(200, 200);
        for (int k = 0; k < inked; ++k) {
            const double a = k * 10.0 * dxf::PI / 180.0;
            m.at<std::uint8_t>(static_cast<int>(std::nearbyint(100 + 30 * std::sin(a))),
                               static_cast<int>(std::nearbyint(100 + 30 * std::cos(a)))) = 1;
        }
        const auto [counted, on] = ring_ink(m, c);
        EXPECT_EQ(counted, 36);
        EXPECT_EQ(on, inked);
        EXPECT_EQ(on >= 0.78 * counted, inked == 29);  // 77.8 % fails, 80.6 % passes
    }
    // Points outside the page's inner frame are not counted.
    EXPECT_EQ(ring_ink(blank(200, 200), {{0, 100}, 30}).first, 17);  // x ≥ 1: -80° … 80°
}

TEST(RedrawPerception, CirclesAreFoundAndHatchingRefusesThem) {
    cv::Mat m = blank(400, 300);
    cv::circle(m, {120, 150}, 20, cv::Scalar(1), 2);
    cv::circle(m, {170, 150}, 20, cv::Scalar(1), 2);  // its neighbour, 50 px on
    box(m, 0, 150, 400, 2);                             // a centre line through both
    std::vector<dxf::Circle> found = detect_circles(m, 1.0, {{"h", 150.5, 400, {}}});
    ASSERT_EQ(found.size(), 2u);
    for (const dxf::Circle& c : found) {
        EXPECT_NEAR(c.center.y, 150.5, 2.0);
        EXPECT_NEAR(c.radius, 20.0, 3.0);
    }
    // A ring boxed in by double lines 24 and 27 px from its centre on every
    // side: unexplained, that ink stands on the outer ring and refuses it;
    // as the clusters' lines it is explained and the circle stays.
    cv::Mat boxed = blank(300, 300);
    cv::circle(boxed, {150, 150}, 20, cv::Scalar(1), 2);
    std::vector<AxisCluster> hs, vs;
    for (const int d : {-27, -24, 24, 27}) {
        box(boxed, 150 + d, 0, 1, 300);
        box(boxed, 0, 150 + d, 300, 1);
        hs.push_back({"h", 150.0 + d, 300, {}});
        vs.push_back({"v", 150.0 + d, 300, {}});
    }
    EXPECT_TRUE(detect_circles(boxed, 1.0).empty());
    EXPECT_EQ(detect_circles(boxed, 1.0, hs, vs).size(), 1u);
    // The centre line alone is too little ink to spoil the pair either way.
    EXPECT_EQ(detect_circles(m, 1.0).size(), 2u);
    // A ring in a hatched area: the hatching stands as unexplained ink on
    // the outer ring, so it is no circle (a detection tube stands clear).
    cv::Mat hatched = blank(300, 300);
    for (int k = -120; k <= 120; k += 6) cv::line(hatched, {90 + k, 210}, {210 + k, 90}, cv::Scalar(1), 1);
    hatched(cv::Rect(0, 0, 300, 90)).setTo(0);
    hatched(cv::Rect(0, 210, 300, 90)).setTo(0);
    hatched(cv::Rect(0, 0, 90, 300)).setTo(0);
    hatched(cv::Rect(210, 0, 90, 300)).setTo(0);
    cv::circle(hatched, {150, 150}, 24, cv::Scalar(0), cv::FILLED);
    cv::circle(hatched, {150, 150}, 20, cv::Scalar(1), 2);
    EXPECT_TRUE(detect_circles(hatched, 1.0).empty());
    cv::Mat clear = blank(300, 300);
    cv::circle(clear, {150, 150}, 20, cv::Scalar(1), 2);
    EXPECT_EQ(detect_circles(clear, 1.0).size(), 1u);
}

TEST(RedrawPerception, InkRunsGiveOpenCvsComponentsAndTheirMeasures) {
    // Random specks and strokes at several densities, touching only at a
    // corner, across the right edge into the next row, a staircase that is
    // one component only diagonally, a mask with values other than 1, and
    // the empty and all-ink masks.
    // OpenCV labels a large mask in stripes on four threads as the whole
    // redraw runs it.
    struct Case {
        cv::Size size;
        double ink, f, area;
        int threads = 1;
    };
    cv::RNG rng(7);
    for (const Case& c : {Case{{64, 48}, 0.05, 1.0, 25}, Case{{97, 61}, 0.3, 1.0, 25}, Case{{200, 150}, 0.45, 1.0, 60},
                          Case{{33, 200}, 0.55, 0.5, 25}, Case{{128, 96}, 0.0, 1.0, 25}, Case{{40, 30}, 1.0, 1.0, 60},
                          Case{{601, 451}, 0.2, 1.0, 25, 4}}) {
        cv::setNumThreads(c.threads);
        cv::Mat mask(c.size, CV_8U, cv::Scalar(0));
        for (int r = 0; r < mask.rows; ++r)
            for (int x = 0; x < mask.cols; ++x)
                if (rng.uniform(0.0, 1.0) < c.ink) mask.at<std::uint8_t>(r, x) = static_cast<std::uint8_t>(rng.uniform(1, 3));
        if (c.ink > 0.0 && c.ink < 1.0) {
            mask.row(mask.rows / 2).setTo(0);
            mask.row(mask.rows / 2 + 1).setTo(0);
            for (int k = 0; k < 8; ++k) mask.at<std::uint8_t>(mask.rows / 2 + (k % 2), 5 + k) = 1;  // diagonal steps
            mask.at<std::uint8_t>(mask.rows - 1, mask.cols - 1) = 1;
        }
        cv::Mat painted(mask.size(), CV_8U, cv::Scalar(0));
        int previous_row = -1, previous_to = 0;
        for (const InkRun& run : kept_ink_runs(mask, c.f, c.area)) {
            ASSERT_TRUE(run.row > previous_row || (run.row == previous_row && run.from > previous_to)) << "in page order";
            ASSERT_LT(run.from, run.to);
            painted.row(run.row).colRange(run.from, run.to).setTo(1);
            previous_row = run.row;
            previous_to = run.to;
        }
        // OpenCV's labelling, component areas against the floor.
        cv::Mat labels, stats, centroids;
        cv::Mat expected(mask.size(), CV_8U, cv::Scalar(0));
        cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
        cv::setNumThreads(1);
        const int least = std::max(6, static_cast<int>(c.area * c.f * c.f));
        for (int r = 0; r < mask.rows; ++r)
            for (int x = 0; x < mask.cols; ++x) {
                const int label = labels.at<int>(r, x);
                if (label > 0 && stats.at<int>(label, cv::CC_STAT_AREA) >= least) expected.at<std::uint8_t>(r, x) = 1;
            }
        EXPECT_EQ(cv::countNonZero(painted != expected), 0) << c.size << " " << c.ink;
        EXPECT_EQ(cv::countNonZero(despeckle(mask, c.f, c.area) != expected), 0) << c.size << " " << c.ink;
        // Every component with OpenCV's bounds, area and centroid to the bit,
        // in the order of OpenCV's labels.
        EXPECT_EQ(test::measures_of(ink_components(mask)), test::opencv_measures(stats, centroids)) << c.size << " " << c.ink;
    }
    EXPECT_TRUE(kept_ink_runs(cv::Mat(), 1.0, 25).empty());
    EXPECT_THROW(kept_ink_runs(cv::Mat(10, 10, CV_8UC3, cv::Scalar::all(1)), 1.0, 25), std::invalid_argument);
}

TEST(RedrawPerception, EmptyTinyAndAllInkMasksGiveNothingOrThemselves) {
    for (const cv::Mat& m : {cv::Mat(), blank(1, 1), cv::Mat(cv::Mat::ones(1, 1, CV_8U)), cv::Mat(cv::Mat::ones(300, 400, CV_8U))}) {
        const cv::Mat d = despeckle(m, 1.0, 25);
        EXPECT_EQ(d.size(), m.size());
        if (!m.empty()) {
            EXPECT_EQ(cv::countNonZero(d), m.total() >= 6 ? cv::countNonZero(m) : 0);
        }
        const cv::Mat s = structure_ink(m, 1.0);
        EXPECT_EQ(s.size(), m.size());
        EXPECT_TRUE(find_dash_chains(m, 1.0).empty());
        EXPECT_TRUE(find_dash_chains(m, 1.0, true).empty());
        EXPECT_TRUE(detect_circles(m, 1.0).empty());
        const std::vector<dxf::Segment> segs = hough_segments(s, 1.0);
        const auto [h, v, diag] = bucket_segments(segs);
        for (const auto& c : cluster_positions(h, "h", 1.0)) EXPECT_TRUE(std::isfinite(c.pos_px));
        EXPECT_NO_THROW(merge_diag_segments(diag, 1.0));
        AxisCluster c{"h", 0.0, 100.0, {}};
        scan_cluster_runs(s, c, 1.0);
    }
    // The all-ink sheet is structure, not lettering: it keeps every pixel.
    const cv::Mat all = cv::Mat::ones(300, 400, CV_8U);
    EXPECT_EQ(cv::countNonZero(structure_ink(all, 1.0)), 300 * 400);
    // Specks go, lines stay; a colour picture is no mask.
    cv::Mat specks = blank(100, 100);
    box(specks, 10, 10, 5, 5);  // 25 px² stays at 25
    box(specks, 50, 50, 4, 6);  // 24 px² goes
    EXPECT_EQ(cv::countNonZero(despeckle(specks, 1.0, 25)), 25);
    EXPECT_EQ(cv::countNonZero(despeckle(specks, 0.5, 25)), 49);  // at 150 dpi the floor is 6 px²
    EXPECT_THROW(despeckle(cv::Mat(10, 10, CV_8UC3, cv::Scalar::all(1)), 1.0, 25), std::invalid_argument);
    EXPECT_THROW(detect_circles(cv::Mat(10, 10, CV_32F), 1.0), std::invalid_argument);
    // Lettering leaves the structure ink, a long line does not.
    cv::Mat page = blank(600, 200);
    box(page, 10, 150, 500, 3);
    box(page, 40, 40, 20, 30);
    const cv::Mat structure = structure_ink(page, 1.0);
    EXPECT_EQ(cv::countNonZero(structure), 1500);
    // Non-finite positions are skipped.
    EXPECT_TRUE(cluster_positions({{{0, NAN}, {100, NAN}}}, "h", 1.0).empty());
    EXPECT_TRUE(merge_diag_segments({{{0, 0}, {NAN, 100}}}, 1.0).empty());
}

} // namespace
} // namespace pelmio::raster_redraw
