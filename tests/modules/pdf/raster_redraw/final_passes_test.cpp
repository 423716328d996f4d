// The last clean-up of the redrawn lines: snapping, refitting onto the ink,
// merging, closing junctions, stripping the sheet frame, judging support and
// trimming over-long lines, each on small pages drawn for the case.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "dxf/math/angles.h"
#include "modules/pdf/raster_redraw/final_passes.h"

namespace pelmio::raster_redraw {
namespace final_passes_test {

RedrawResult::LineMeta h_record(double row, double lo, double hi) {
    RedrawResult::LineMeta m;
    m.axis = RedrawResult::LineMeta::Axis{"h", row, lo, hi};
    return m;
}

RedrawResult::Line line_mm(double x1, double y1, double x2, double y2, const std::string& style = "solid") {
    return {{{x1, y1}, {x2, y2}}, style};
}

TEST(RedrawSnapPass, NearAxisSlantsSnapThroughTheirMiddleAndKeepTheirOldPixels) {
    RedrawResult res;  // scale unset: 1 mm per pixel
    const double H = 1000;
    auto slant = [](double x, double y, double deg, double len) {
        return line_mm(x, y, x + len * std::cos(deg * dxf::DEG), y + len * std::sin(deg * dxf::DEG));
    };
    res.lines_mm = {slant(100, 500, 6, 200), slant(100, 300, 9, 200), line_mm(100, 100, 300, 100),
                    slant(600, 100, 84, 300), slant(700, 100, 60, 100), line_mm(5, 5, 5, 5)};
    const dxf::Segment old6 = res.lines_mm[0].line;
    const dxf::Segment old9 = res.lines_mm[1].line;
    res.lines_meta.resize(res.lines_mm.size());
    res.lines_meta[3] = h_record(1, 2, 3);  // a meta it has already is kept

    EXPECT_EQ(snap_near_ortho_diags(res, 1.0, H), 2);
    const dxf::Segment& l = res.lines_mm[0].line;
    EXPECT_DOUBLE_EQ(l.a.y, l.b.y);
    EXPECT_NEAR(l.length(), 200.0, 1e-9);
    EXPECT_NEAR(l.at(0.5).x, old6.at(0.5).x, 1e-9);
    EXPECT_NEAR(l.at(0.5).y, old6.at(0.5).y, 1e-9);
    ASSERT_TRUE(res.lines_meta[0].diag_px);
    EXPECT_NEAR(res.lines_meta[0].diag_px->a.x, old6.a.x, 1e-9);
    EXPECT_NEAR(res.lines_meta[0].diag_px->a.y, H - old6.a.y, 1e-9);
    EXPECT_NEAR(res.lines_meta[0].diag_px->b.y, H - old6.b.y, 1e-9);
    EXPECT_EQ(res.lines_mm[1].line.b.y, old9.b.y);  // 9° stays
    EXPECT_FALSE(res.lines_meta[1].diag_px);
    EXPECT_FALSE(res.lines_meta[2].diag_px);  // exact: not counted
    EXPECT_DOUBLE_EQ(res.lines_mm[3].line.a.x, res.lines_mm[3].line.b.x);  // 84° → vertical
    EXPECT_TRUE(res.lines_meta[3].axis);
    EXPECT_FALSE(res.lines_meta[3].diag_px);
    EXPECT_NE(res.lines_mm[4].line.a.x, res.lines_mm[4].line.b.x);  // a 60° leader stays
}

TEST(RedrawSnapPass, SupportOfASnappedLineIsJudgedOnItsOldSlantedPixels) {
    RedrawResult res;
    const int H = 400;
    cv::Mat ink = cv::Mat::zeros(H, 400, CV_8U);
    const dxf::Vec2 a{50, 200}, b{50 + 250 * std::cos(6 * dxf::DEG), 200 - 250 * std::sin(6 * dxf::DEG)};
    cv::line(ink, cv::Point(int(a.x), int(a.y)), cv::Point(int(std::lround(b.x)), int(std::lround(b.y))), 1, 3);
    res.lines_mm = {line_mm(a.x, H - a.y, b.x, H - b.y)};
    ASSERT_EQ(snap_near_ortho_diags(res, 1.0, H), 1);
    EXPECT_TRUE(line_support(res, ink, ink, 1.0).empty());
    res.lines_meta[0] = {};  // the same horizontal line judged where it now lies
    EXPECT_EQ(line_support(res, ink, ink, 1.0), std::vector<int>{0});
}

TEST(RedrawRefitPass, ALineStaysOnItsOwnStrokeBesideAnother) {
    // A thin wall: faces 4 px apart, each 2 px thick, both inside the ±4 px
    // band of a line on either face. Each line keeps to its own stroke.
    const int H = 200;
    cv::Mat ink = cv::Mat::zeros(H, 200, CV_8U);
    ink(cv::Rect(40, 100, 120, 2)).setTo(1);  // rows 100-101, centre 100.5
    ink(cv::Rect(40, 104, 120, 2)).setTo(1);  // rows 104-105, centre 104.5
    RedrawResult res;
    res.scale_mm_per_px = 1.0;
    res.lines_mm = {line_mm(40, H - 100.0, 160, H - 100.0), line_mm(40, H - 105.0, 160, H - 105.0)};
    EXPECT_EQ(refit_axis_lines(res, ink, 1.0), 2);
    EXPECT_NEAR(H - res.lines_mm[0].line.a.y, 100.5, 0.01);
    EXPECT_NEAR(H - res.lines_mm[1].line.a.y, 104.5, 0.01);
}

// The dimension solve moved a line 8 px off the stroke its cluster was
// measured on, to 1 px beside a neighbouring wall face. The refit brings it
// back to its own stroke; without a measured place (a recovered line) it
// takes the ink around where it lies.
TEST(RedrawRefitPass, ALineMovedByTheSolveReturnsToItsOwnStroke) {
    struct Case {
        const char* name;
        bool measured;   // the line carries its cluster's measured place
        double expected; // row (column) of the line after the refit
    };
    for (const Case c : {Case{"measured at 100", true, 100.0}, Case{"no measured place", false, 91.0}}) {
        for (const bool vertical : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (vertical ? " vertical" : " horizontal"));
            const int H = 200;
            const double s = 2.0, ylim = H * s;
            cv::Mat ink = cv::Mat::zeros(H, 200, CV_8U);
            for (const int at : {91, 100}) {
                ink(vertical ? cv::Rect(at, 40, 1, 120) : cv::Rect(40, at, 120, 1)).setTo(1);
            }
            RedrawResult res;
            res.scale_mm_per_px = s;
            const double moved_to = 92.0;
            res.lines_mm = {vertical ? line_mm(moved_to * s, ylim - 40 * s, moved_to * s, ylim - 160 * s)
                                     : line_mm(40 * s, ylim - moved_to * s, 160 * s, ylim - moved_to * s)};
            res.lines_meta.resize(1);
            if (c.measured) res.lines_meta[0].axis = RedrawResult::LineMeta::Axis{vertical ? "v" : "h", 100.0, 40, 160};
            EXPECT_EQ(refit_axis_lines(res, ink, 1.0), 1);
            const dxf::Segment& l = res.lines_mm[0].line;
            EXPECT_NEAR(vertical ? l.a.x / s : (ylim - l.a.y) / s, c.expected, 1e-9);
            EXPECT_EQ(vertical ? l.a.x == l.b.x : l.a.y == l.b.y, true);
        }
    }
}

TEST(RedrawRefitPass, HorizontalAndVerticalLinesMoveOntoTheCentreOfTheirInk) {
    struct Case {
        const char* name;
        int ink_offset;       // rows (columns) off the line
        double share;         // of the columns (rows) inked there
        bool full_on_line;    // the line's own row fully inked too
        double expected_move; // pixels
        double line_frac;     // the line's place past its pixel
    };
    const Case cases[] = {
        {"two below", 2, 1.0, false, 2.0, 0.0},
        {"a fifth of a pixel", 1, 0.25, true, 0.0, 0.0},  // d = 0.25 / 1.25 = 0.2
        {"ink in a quarter of the columns", 2, 0.25, false, 0.0, 0.0},
        {"three above", -3, 1.0, false, -3.0, 0.0},
        // Off its ink by less than half a pixel: rounded to its pixel it
        // would look centred, but it lies 0.4 away and moves back.
        {"0.4 past its pixel", 0, 1.0, false, -0.4, 0.4},
        {"0.4 short of its pixel", 0, 1.0, false, 0.4, -0.4},
        {"0.2 past its pixel", 0, 1.0, false, 0.0, 0.2},
        {"two below from 0.4 past", 2, 1.0, false, 1.6, 0.4},
    };
    for (const Case& c : cases) {
        for (const bool vertical : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (vertical ? " vertical" : " horizontal"));
            const int H = 200;
            cv::Mat ink = cv::Mat::zeros(H, 200, CV_8U);
            const int pos = 100;
            for (int q = 40; q < 160; ++q) {
                const bool hit = (q - 40) < c.share * 120;
                const cv::Point p = vertical ? cv::Point(pos + c.ink_offset, q) : cv::Point(q, pos + c.ink_offset);
                if (hit) ink.at<std::uint8_t>(p) = 1;
                if (c.full_on_line) ink.at<std::uint8_t>(vertical ? cv::Point(pos, q) : cv::Point(q, pos)) = 1;
            }
            RedrawResult res;
            res.scale_mm_per_px = 2.0;
            const double ylim = H * 2.0;
            const double at = pos + c.line_frac;
            res.lines_mm = {vertical ? line_mm(at * 2.0, ylim - 40 * 2.0, at * 2.0, ylim - 160 * 2.0)
                                     : line_mm(40 * 2.0, ylim - at * 2.0, 160 * 2.0, ylim - at * 2.0)};
            res.lines_mm.push_back(line_mm(0, 0, 50, 50));  // a diagonal is not touched
            const int moved = refit_axis_lines(res, ink, 1.0);
            EXPECT_EQ(moved, c.expected_move != 0.0 ? 1 : 0);
            const dxf::Segment& l = res.lines_mm[0].line;
            if (vertical) {
                EXPECT_NEAR(l.a.x / 2.0, at + c.expected_move, 0.05);
                EXPECT_DOUBLE_EQ(l.a.x, l.b.x);
            } else {
                EXPECT_NEAR((ylim - l.a.y) / 2.0, at + c.expected_move, 0.05);
                EXPECT_DOUBLE_EQ(l.a.y, l.b.y);
            }
            EXPECT_EQ(res.lines_mm[1].line.b.x, 50.0);
        }
    }
    RedrawResult dashed;
    dashed.lines_mm = {line_mm(40, 100, 160, 100, "dashed")};
    cv::Mat ink = cv::Mat::zeros(200, 200, CV_8U);
    ink.row(98).setTo(1);
    EXPECT_EQ(refit_axis_lines(dashed, ink, 1.0), 0);
}

TEST(RedrawMergePass, GapsBridgeBySizeOrByInkAndStylesNeverMix) {
    const double s = 25.4 / 300.0 * 100.0;  // 1:100 at 300 dpi: 55 px is 466 mm, the 420 mm limit applies
    struct Case {
        double gap_mm;
        double ink_share;  // of the gap's columns, -1: no ink image given
        bool merged;
        int stretches = 1;  // the ink in this many equal stretches, one at the start of each equal part
    };
    const Case cases[] = {
        {300, -1, true}, {419, -1, true}, {430, -1, false}, {600, -1, false},
        {600, 0.0, false}, {600, 0.20, false}, {600, 0.30, true},
        // A long gap bridges on traces spread along it, not on a few lines
        // of its own with paper between them longer than any plain bridge
        // (two walls of different rooms, a plan's wall and the next plan's).
        {3000, 0.40, true, 12}, {3000, 0.40, false, 2}, {3000, 0.60, false, 1}, {1000, 0.60, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gap_mm << " mm, ink " << c.ink_share << " in " << c.stretches);
        const int H = 100;
        cv::Mat ink = cv::Mat::zeros(H, 900, CV_8U);
        const double y = (H - 50) * s;
        const double x0 = 10 * s, x1 = 100 * s;
        const double x2 = x1 + c.gap_mm, x3 = x2 + 90 * s;
        const int g0 = int(std::lround(x1 / s)), g1 = int(std::lround(x2 / s));
        const double part = double(g1 - g0) / c.stretches;
        for (int k = 0; k < c.stretches; ++k) {
            const int from = g0 + int(k * part);
            for (int col = from; col < from + int(c.ink_share * part); ++col) ink.at<std::uint8_t>(50, col) = 1;
        }
        RedrawResult res;
        res.scale_mm_per_px = s;
        res.lines_mm = {line_mm(x2, y + 3 * s, x3, y + 3 * s), line_mm(x0, y, x1, y), line_mm(0, 0, 30 * s, 40 * s)};
        res.lines_meta = {h_record(47, g1, g1 + 90), h_record(50, 10, 100), {}};
        const int removed = merge_collinear_lines_mm(res, 1.0, c.ink_share < 0 ? cv::Mat() : ink);
        EXPECT_EQ(removed, c.merged ? 1 : 0);
        ASSERT_EQ(res.lines_mm.size(), c.merged ? 2u : 3u);
        ASSERT_EQ(res.lines_meta.size(), res.lines_mm.size());
        EXPECT_EQ(res.lines_mm[0].line.b.y, 40 * s);  // the diagonal comes first, unchanged
        const dxf::Segment& first = res.lines_mm[1].line;
        EXPECT_NEAR(first.a.x, x0, 1e-9);
        if (c.merged) {
            EXPECT_NEAR(first.b.x, x3, 1e-9);
            // one position, weighted by length: the longer piece wins
            const double w = (x3 - x2) / ((x3 - x2) + (x1 - x0));
            EXPECT_NEAR(first.a.y, y + 3 * s * w, 1e-9);
            ASSERT_TRUE(res.lines_meta[1].axis);
            EXPECT_EQ(res.lines_meta[1].axis->pos_px, 50);
            EXPECT_EQ(res.lines_meta[1].axis->lo, 10);
            EXPECT_EQ(res.lines_meta[1].axis->hi, g1 + 90);
        } else {
            EXPECT_NEAR(first.b.x, x1, 1e-9);
            EXPECT_EQ(res.lines_meta[1].axis->hi, 100);
        }
    }
}

TEST(RedrawMergePass, SolidAndDashedNeverMergeAndStubsGo) {
    RedrawResult res;  // 1 mm per pixel
    res.lines_mm = {line_mm(0, 50, 100, 50), line_mm(50, 50, 200, 50, "dashed"), line_mm(300, 50, 315, 50),
                    line_mm(120, 10, 120, 90), line_mm(120, 90, 120, 150)};
    EXPECT_EQ(merge_collinear_lines_mm(res, 1.0), 2);  // the 15 mm stub and one vertical piece
    ASSERT_EQ(res.lines_mm.size(), 3u);
    EXPECT_EQ(res.lines_mm[0].style, "solid");
    EXPECT_EQ(res.lines_mm[0].line.b.x, 100);
    EXPECT_EQ(res.lines_mm[1].style, "dashed");  // groups in order of first appearance
    EXPECT_EQ(res.lines_mm[1].line.a.x, 50);
    EXPECT_EQ(res.lines_mm[2].style, "solid");
    EXPECT_EQ(res.lines_mm[2].line.a.y, 10);
    EXPECT_EQ(res.lines_mm[2].line.b.y, 150);
}

// A wall's two faces stay two lines: pieces chained in small steps may not
// drift across the wall's thickness, and lines running side by side a few
// pixels apart are a double line, not pieces of one.
TEST(RedrawMergePass, AWallsTwoFacesStayTwo) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, std::pair<double, double>>> lines;  // position, extent (px at 1 mm/px)
        std::vector<double> positions;                                   // the merged lines' positions
    };
    const Case cases[] = {
        {"faces 12 apart, pieces jittered", {{100, {0, 200}}, {103, {230, 400}}, {106, {430, 600}},
                                             {112, {0, 200}}, {112.5, {230, 400}}},
         {103, 112}},  // the length-weighted median
        // Pieces too far apart to join are not moved onto each other's mean:
        // each is a stroke of its own, drawn where its ink is.
        {"pieces that stay apart keep their places", {{100, {0, 200}}, {104, {400, 600}}, {102, {800, 1000}}},
         {100, 104, 102}},
        {"faces 6 apart side by side", {{100, {0, 300}}, {106, {50, 300}}}, {100, 106}},
        {"pieces 2 apart side by side are one line", {{100, {0, 300}}, {102, {0, 300}}}, {101}},
        // Joined, the line stays on the stroke that makes most of its length
        // (a wall face and the short sill line beside it), midway on a tie.
        {"offset pieces end to end join", {{100, {0, 300}}, {106, {310, 600}}}, {100}},
        {"a long face and a short piece 2 px off", {{100, {0, 400}}, {102, {420, 500}}, {102, {-100, -20}}}, {100}},
        {"two equal pieces join midway", {{100, {0, 300}}, {104, {320, 620}}}, {102}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RedrawResult res;
        for (const auto& [pos, ext] : c.lines) res.lines_mm.push_back(line_mm(ext.first, pos, ext.second, pos));
        merge_collinear_lines_mm(res, 1.0);
        std::vector<double> got;
        for (const RedrawResult::Line& l : res.lines_mm) {
            if (got.empty() || std::abs(got.back() - l.line.a.y) > 1e-9) got.push_back(l.line.a.y);
        }
        ASSERT_EQ(got.size(), c.positions.size());
        for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], c.positions[k], 0.01);
    }
}

// A line beside a double line's other stroke starts a cluster of its own;
// the piece it makes there must not come out again on the stretch the
// first cluster's piece bridged at the same place.
TEST(RedrawMergePass, AStrokeFoundTwiceIsDrawnOnce) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, std::pair<double, double>>> lines;  // position, extent (px at 1 mm/px)
        std::size_t lines_out;
    };
    const Case cases[] = {
        {"inside a bridged piece at its place",
         {{100, {212, 224}}, {101, {166, 190}}, {104.5, {0, 157}}, {104.5, {166, 190}}}, 1},
        {"inside it two pixels off stays", {{100, {212, 224}}, {101, {166, 190}}, {104.5, {0, 157}}, {106.5, {166, 190}}}, 2},
        {"reaching past it stays", {{100, {212, 224}}, {101, {166, 190}}, {104.5, {0, 157}}, {104.5, {166, 260}}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RedrawResult res;
        for (const auto& [pos, ext] : c.lines) res.lines_mm.push_back(line_mm(ext.first, pos, ext.second, pos));
        merge_collinear_lines_mm(res, 1.0);
        ASSERT_EQ(res.lines_mm.size(), c.lines_out);
        ASSERT_EQ(res.lines_meta.size(), res.lines_mm.size());
        EXPECT_NEAR(res.lines_mm[0].line.a.y, 104.5, 1e-9);
        EXPECT_NEAR(res.lines_mm[0].line.a.x, 0.0, 1e-9);
        EXPECT_NEAR(res.lines_mm[0].line.b.x, 224.0, 1e-9);
    }
}

// Lines 3 px apart side by side are one stroke found twice or two strokes:
// the ink between them tells which.
TEST(RedrawMergePass, LinesCloseBesideEachOtherStayTwoOnlyWithPaperBetween) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> strokes;  // first row, thickness
        std::size_t lines;
    };
    const Case cases[] = {
        {"two 1 px strokes 3 apart", {{100, 1}, {103, 1}}, 2},
        {"one 4 px stroke", {{100, 4}}, 1},
        {"one stroke under the first line only", {{100, 1}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int H = 300;
        cv::Mat ink = cv::Mat::zeros(H, 400, CV_8U);
        for (const auto& [row, thick] : c.strokes) ink(cv::Rect(20, row, 360, thick)).setTo(1);
        RedrawResult res;  // 1 mm per pixel
        res.lines_mm = {line_mm(20, H - 100.0, 380, H - 100.0), line_mm(40, H - 103.0, 360, H - 103.0)};
        merge_collinear_lines_mm(res, 1.0, ink);
        EXPECT_EQ(res.lines_mm.size(), c.lines);
    }
}

TEST(RedrawJunctionPass, EndsShortOfAWallByUpTo28PixelsReachIt) {
    struct Case {
        double short_by;  // × f · s
        bool closed;
    };
    for (const Case c : {Case{20, true}, Case{28, true}, Case{30, false}, Case{-20, true}}) {
        SCOPED_TRACE(c.short_by);
        RedrawResult res;
        res.scale_mm_per_px = 2.0;
        const double unit = 2.0;  // f · s
        res.lines_mm = {line_mm(1000, 0, 1000, 800), line_mm(200, 400, 1000 - c.short_by * unit, 400)};
        EXPECT_EQ(close_junctions_mm(res, 1.0), c.closed ? 1 : 0);
        const dxf::Segment& l = res.lines_mm[1].line;
        EXPECT_EQ(l.a.x, 200);
        EXPECT_DOUBLE_EQ(l.b.x, c.closed ? 1000 : 1000 - c.short_by * unit);
        EXPECT_EQ(res.lines_mm[0].line.b.y, 800);
    }
    // A vertical end below a wall, written from the larger y, comes back low to high.
    RedrawResult res;
    res.lines_mm = {line_mm(0, 500, 400, 500), line_mm(100, 480, 100, 100)};
    EXPECT_EQ(close_junctions_mm(res, 1.0), 1);
    EXPECT_EQ(res.lines_mm[1].line.a.y, 100);
    EXPECT_EQ(res.lines_mm[1].line.b.y, 500);
    // A stub whose both ends would land on one wall keeps its length.
    RedrawResult stub;
    stub.lines_mm = {line_mm(100, 0, 100, 400), line_mm(90, 200, 110, 200)};
    EXPECT_EQ(close_junctions_mm(stub, 1.0), 0);
    EXPECT_EQ(stub.lines_mm[1].line.length(), 20);
}

TEST(RedrawFrameStrip, OnlyWhatLiesWhollyInTheBandsGoes) {
    RedrawResult res;  // page 1000 × 700 px, 1 mm per pixel: bands x < 80, x > 920, y > 644, y < 77
    res.lines_mm = {
        line_mm(40, 400, 960, 400),  // a wall across the page from band to band: kept
        line_mm(40, 100, 40, 600),   // along the left band: frame
        line_mm(40, 40, 960, 40),    // along the title band: frame
        line_mm(40, 300, 500, 300),  // one end in the drawing: kept
        line_mm(100, 680, 900, 690), // along the top band: frame
        line_mm(30, 660, 30, 60),    // the left band, top to title: frame
    };
    res.lines_meta.resize(res.lines_mm.size());
    res.lines_meta[3] = h_record(400, 40, 500);
    res.circles_mm = {{{30, 300}, 5}, {{500, 300}, 5}};
    res.arcs_mm = {{dxf::Arc::ccw({500, 20}, 5, 0, 1), "solid"}, {dxf::Arc::ccw({500, 200}, 5, 0, 1), "solid"}};
    res.texts_mm = {{{500, 60}, 3, "図面名", 0}, {{500, 300}, 3, "室", 0}};
    res.todo_regions = {{{10, 10, 60, 50}, {}, "text"}, {{10, 300, 990, 320}, {}, "unknown"}};
    EXPECT_EQ(strip_frame_geometry(res, 1000, 700, 1.0), 4);
    ASSERT_EQ(res.lines_mm.size(), 2u);
    EXPECT_EQ(res.lines_mm[0].line.b.x, 960);
    EXPECT_EQ(res.lines_mm[1].line.b.x, 500);
    ASSERT_TRUE(res.lines_meta[1].axis);  // metas follow their lines
    ASSERT_EQ(res.circles_mm.size(), 1u);
    EXPECT_EQ(res.circles_mm[0].center.x, 500);
    ASSERT_EQ(res.arcs_mm.size(), 1u);
    EXPECT_EQ(res.arcs_mm[0].arc.center.y, 200);
    ASSERT_EQ(res.texts_mm.size(), 1u);
    EXPECT_EQ(res.texts_mm[0].text, "室");
    ASSERT_EQ(res.todo_regions.size(), 1u);
    EXPECT_EQ(res.todo_regions[0].kind, "unknown");
}

TEST(RedrawLineSupport, JudgesEachLineAtItsMeasuredPlaceByStyle) {
    const int H = 200;
    cv::Mat full = cv::Mat::zeros(H, 400, CV_8U);
    cv::Mat structure = cv::Mat::zeros(H, 400, CV_8U);
    cv::line(structure, {20, 50}, {220, 50}, 1, 1);  // a measured run at row 50
    for (int x = 20; x < 220; x += 20) cv::line(full, {x, 150}, {x + 3, 150}, 1, 1);  // dashes on row 150: 20 % of it
    for (int x = 20; x < 220; x += 20) cv::line(structure, {x, 150}, {x + 3, 150}, 1, 1);
    RedrawResult res;  // 1 mm per pixel
    res.lines_mm = {
        line_mm(20, H - 60, 220, H - 60),             // moved 10 px by the solve: judged at row 50
        line_mm(20, H - 50, 220, H - 50),             // the same run, no meta
        line_mm(20, H - 150, 220, H - 150, "dashed"), // 20 % dashes: enough for a dashed line
        line_mm(20, H - 150, 220, H - 150),           // not for a solid one
        line_mm(20, H - 100, 220, H - 100),           // no ink at all
        line_mm(20, H - 100, 220, H - 100),           // an empty extent is not judged
    };
    res.lines_meta.resize(res.lines_mm.size());
    res.lines_meta[0] = h_record(50, 20, 220);
    res.lines_meta[2] = h_record(150, 20, 220);
    res.lines_meta[3] = h_record(150, 20, 220);
    res.lines_meta[5] = h_record(100, 220, 20);
    EXPECT_EQ(line_support(res, structure, full, 1.0), (std::vector<int>{3, 4}));
    // The dashed line is judged on the full ink: without it the dashes are gone.
    EXPECT_EQ(line_support(res, structure, cv::Mat::zeros(H, 400, CV_8U), 1.0), (std::vector<int>{2, 3, 4}));
}

TEST(RedrawTrimPass, AFlaggedSolidLineIsCutToItsLongestInkedStretch) {
    const int H = 100;
    cv::Mat ink = cv::Mat::zeros(H, 300, CV_8U);
    cv::line(ink, {20, 50}, {120, 50}, 1, 1);    // the left half of the lines at row 50
    cv::line(ink, {130, 50}, {135, 50}, 1, 1);   // a speck beyond a 10 px gap joins the run
    cv::line(ink, {200, 50}, {215, 50}, 1, 1);   // a shorter run farther on does not
    cv::line(ink, {250, 10}, {250, 90}, 1, 1);   // a vertical line fully inked
    RedrawResult res;  // 1 mm per pixel
    res.lines_mm = {line_mm(20, 50, 220, 50), line_mm(20, 50, 220, 50, "dashed"), line_mm(20, 50, 220, 50),
                    line_mm(250, 10, 250, 90), line_mm(20, 50, 60, 90)};
    res.check_lines = {3, 0, 1, 4, 9};
    EXPECT_EQ(trim_low_support_lines(res, ink, 1.0), 1);
    EXPECT_EQ(res.lines_mm[0].line.a.x, 20);
    EXPECT_EQ(res.lines_mm[0].line.b.x, 135);
    EXPECT_EQ(res.lines_mm[0].line.a.y, 50);
    EXPECT_EQ(res.lines_mm[0].style, "solid");
    EXPECT_EQ(res.lines_mm[1].line.b.x, 220);  // dashed: never trimmed
    EXPECT_EQ(res.lines_mm[2].line.b.x, 220);  // not flagged
    EXPECT_EQ(res.lines_mm[3].line.a.y, 10);   // covered
    EXPECT_EQ(res.check_lines, (std::vector<int>{3, 0, 1, 4, 9}));

    // A vertical line inked only in its lower half is cut to it, low to high.
    cv::Mat v = cv::Mat::zeros(H, 100, CV_8U);
    cv::line(v, {50, 60}, {50, 95}, 1, 1);
    RedrawResult vres;
    vres.lines_mm = {line_mm(50, 95, 50, 5)};
    vres.check_lines = {0};
    EXPECT_EQ(trim_low_support_lines(vres, v, 1.0), 1);
    EXPECT_EQ(vres.lines_mm[0].line.a.y, H - 95);
    EXPECT_EQ(vres.lines_mm[0].line.b.y, H - 60);
}

} // namespace final_passes_test
} // namespace pelmio::raster_redraw
