// The plant-drawing symbols rebuilt from their fragments, each on a small
// page drawn for the case: stadiums, dispensers, filled circles, hatched
// clusters of short diagonals and sashes on elevation pages.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "dxf/math/angles.h"
#include "modules/pdf/raster_redraw/objects.h"

namespace pelmio::raster_redraw {
namespace objects_test {

// Pages here use 1 mm per pixel (scale unset), so a row r is y = H − r.
RedrawResult::Line line_px(int H, double x1, double r1, double x2, double r2, const std::string& style = "solid") {
    // The rows flip and the columns stay: with H 400, row 150 becomes y 250 and row 250 becomes y
    // 150, so the flank drawn higher on the page has the larger y.
    return {{{x1, H - r1}, {x2, H - r2}}, style};
}

// An axis record stays in pixels and is not flipped like the line it belongs to. For "h", `pos` is
// the row and `lo` to `hi` are columns; for "v", `pos` is the column and `lo` to `hi` are rows.
RedrawResult::LineMeta record(const char* axis, double pos, double lo, double hi) {
    RedrawResult::LineMeta m;
    m.axis = RedrawResult::LineMeta::Axis{axis, pos, lo, hi};
    return m;
}

// Dashes start every 16 px and run 9 px on, the last one cut at `x1`. From 200 to 450 the last
// dash starts at 440 and ends at 449; from 200 to 280 there are five, the last ending at 273.
void dashed_row(cv::Mat& ink, int row, int x0, int x1) {
    for (int x = x0; x < x1; x += 16) cv::line(ink, {x, row}, {std::min(x + 9, x1), row}, 1, 2);
}

// OpenCV measures angles with y pointing down, so 90° is the bottom of the circle: 90 to 270
// passes through the left side, -90 to 90 through the right.
void cap(cv::Mat& ink, cv::Point c, int r, bool left, bool dashed) {
    const int from = left ? 90 : -90;
    // A dashed cap is six arcs of 20° at steps of 30°. For a solid one the step equals the whole
    // half turn, so the loop runs once and draws a single arc of 180°.
    for (int a = from; a < from + 180; a += dashed ? 30 : 180) {
        cv::ellipse(ink, c, {r, r}, 0, a, a + (dashed ? 20 : 180), 1, 2);
    }
}

TEST(RedrawCapCoverage, CountsInkedSamplesInsideThePage) {
    cv::Mat ink = cv::Mat::zeros(200, 200, CV_8U);
    cv::circle(ink, {100, 100}, 30, 1, 1);
    EXPECT_DOUBLE_EQ(cap_coverage(ink, 100, 100, 30, -1), 1.0);
    EXPECT_DOUBLE_EQ(cap_coverage(ink, 100, 100, 30, 1), 1.0);
    // The search radius is 20 px outside the drawn circle, so the ink must not count: coverage
    // belongs to the radius asked for, not to ink somewhere near.
    EXPECT_DOUBLE_EQ(cap_coverage(ink, 100, 100, 50, 1), 0.0);
    EXPECT_DOUBLE_EQ(cap_coverage(cv::Mat::zeros(200, 200, CV_8U), 100, 100, 30, 1), 0.0);
    cv::Mat half = cv::Mat::zeros(200, 200, CV_8U);
    cv::ellipse(half, {100, 100}, {30, 30}, 0, 90, 180, 1, 1);  // the lower left quarter only
    EXPECT_NEAR(cap_coverage(half, 100, 100, 30, -1), 0.5, 0.06);
    EXPECT_DOUBLE_EQ(cap_coverage(ink, 1, 100, 30, -1), 0.0);  // every sample off the page
}

// The lower flank shows only 80 of its 250 px, so the tank can be completed only from the upper
// flank and the caps. The result must have both flanks at full length and caps computed from them,
// not the traced pieces.
TEST(RedrawStadiums, ADashedTankWithAHiddenFlankIsBuiltWithExactCaps) {
    const int H = 400;
    cv::Mat ink = cv::Mat::zeros(H, 700, CV_8U);
    dashed_row(ink, 150, 200, 450);
    dashed_row(ink, 250, 200, 280);  // the rest of the lower flank is hidden behind an island
    cap(ink, {200, 200}, 50, true, true);
    cap(ink, {450, 200}, 50, false, true);
    RedrawResult res;
    // The third line lies 3 px from the upper flank and within its span, so it counts as part of
    // it. The diagonal has an empty record and must come through untouched.
    res.lines_mm = {line_px(H, 200, 150, 450, 150, "dashed"), line_px(H, 200, 250, 280, 250, "dashed"),
                    line_px(H, 300, 153, 380, 153, "dashed"), line_px(H, 10, 20, 80, 90)};
    res.lines_meta = {record("h", 150, 200, 450), record("h", 250, 200, 280), record("h", 153, 300, 380), {}};
    // This piece is 5 px off the cap's centre and 2 px short of its radius, near enough to be
    // replaced by the exact cap. The arc after it belongs to nothing and has to survive.
    res.arcs_mm = {{dxf::Arc::ccw({205, H - 200.0}, 48, 1.0, 3.0), "dashed"},   // a traced cap piece
                   {dxf::Arc::ccw({600, H - 100.0}, 20, 0.0, 1.0), "solid"}};  // elsewhere
    ASSERT_EQ(assemble_stadiums(res, ink, 1.0), 1);
    ASSERT_EQ(res.lines_mm.size(), 3u);  // the near-duplicate flank piece is consumed
    ASSERT_EQ(res.lines_meta.size(), 3u);
    for (const int k : {0, 1}) {
        EXPECT_EQ(res.lines_mm[k].style, "dashed");
        EXPECT_DOUBLE_EQ(res.lines_mm[k].line.a.x, 200);
        EXPECT_DOUBLE_EQ(res.lines_mm[k].line.b.x, 450);
        ASSERT_TRUE(res.lines_meta[k].axis);
        EXPECT_EQ(res.lines_meta[k].axis->lo, 200);
        EXPECT_EQ(res.lines_meta[k].axis->hi, 450);
    }
    // The extended lower flank keeps its own row, 250, and takes only its ends from the upper one.
    EXPECT_DOUBLE_EQ(res.lines_mm[1].line.a.y, H - 250.0);
    // Index 2 is the diagonal, moved up from index 3. Its record is still empty, which shows that
    // lines and records were removed in step.
    EXPECT_FALSE(res.lines_meta[2].axis);
    ASSERT_EQ(res.arcs_mm.size(), 3u);
    // Of two arcs one is consumed and two caps are appended: the unrelated arc comes first, then
    // the left cap, then the right.
    EXPECT_EQ(res.arcs_mm[0].arc.radius, 20);
    const dxf::Arc& left = res.arcs_mm[1].arc;
    const dxf::Arc& right = res.arcs_mm[2].arc;
    EXPECT_DOUBLE_EQ(left.center.x, 200);
    EXPECT_DOUBLE_EQ(left.center.y, H - 200.0);
    // The radius is half the distance between the flanks, (250 - 150) / 2 = 50, not the traced 48.
    // Exactness matters beyond looks: assemble_dispensers rejects an island whose cap angle is off
    // by as little as 1e-9.
    EXPECT_DOUBLE_EQ(left.radius, 50);
    EXPECT_DOUBLE_EQ(left.start * dxf::RAD_TO_DEG, 90.0);
    EXPECT_DOUBLE_EQ(left.end() * dxf::RAD_TO_DEG, 270.0);
    EXPECT_DOUBLE_EQ(right.center.x, 450);
    EXPECT_DOUBLE_EQ(right.start * dxf::RAD_TO_DEG, -90.0);
    EXPECT_DOUBLE_EQ(right.end() * dxf::RAD_TO_DEG, 90.0);
    EXPECT_EQ(res.arcs_mm[1].style, "dashed");
}

// Each failing case changes one thing about the island in the first row, so a wrong count points
// to the condition that broke.
TEST(RedrawStadiums, SolidPairsNeedRoundEndsLengthAndAnEmptyInside) {
    struct Case {
        const char* name;
        int length;        // of the flanks, 100 px apart
        bool straight_ends;
        bool filled;
        int expected;
    };
    const Case cases[] = {
        {"an island", 250, false, false, 1},
        {"ends closed by straight sides", 250, true, false, 0},
        {"110 px long", 110, false, false, 0},
        {"inked inside", 250, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int H = 400;
        const int x0 = 200, x1 = 200 + c.length;
        cv::Mat ink = cv::Mat::zeros(H, 700, CV_8U);
        cv::line(ink, {x0, 150}, {x1, 150}, 1, 2);
        cv::line(ink, {x0, 250}, {x1, 250}, 1, 2);
        cap(ink, {x0, 200}, 50, true, false);
        cap(ink, {x1, 200}, 50, false, false);
        // The block keeps 30 px from the ends of the flanks and about 20 px from the flanks
        // themselves, so it inks the inside without touching the outline.
        if (c.filled) cv::rectangle(ink, cv::Rect(x0 + 30, 170, c.length - 60, 60), 1, cv::FILLED);
        RedrawResult res;
        res.lines_mm = {line_px(H, x0, 150, x1, 150), line_px(H, x0, 250, x1, 250)};
        res.lines_meta = {record("h", 150, x0, x1), record("h", 250, x0, x1)};
        // The round caps are still in the ink here; the straight sides exist only as traced lines.
        // So it is the traced lines that must rule the stadium out.
        if (c.straight_ends) {
            res.lines_mm.push_back(line_px(H, x0, 150, x0, 250));
            res.lines_mm.push_back(line_px(H, x1, 150, x1, 250));
            res.lines_meta.push_back(record("v", x0, 150, 250));
            res.lines_meta.push_back(record("v", x1, 150, 250));
        }
        const std::size_t before = res.lines_mm.size();
        EXPECT_EQ(assemble_stadiums(res, ink, 1.0), c.expected);
        // The count is the same either way: a stadium puts two flanks in place of two, and a
        // rejected pair is left alone.
        EXPECT_EQ(res.lines_mm.size(), before);
        EXPECT_EQ(res.arcs_mm.size(), c.expected ? 2u : 0u);
        if (c.expected) {
            EXPECT_EQ(res.arcs_mm[0].style, "solid");
        }
    }
}

// The crossed diagonals are the same in both passes; only the inked sides differ. A bare X must
// not become a box.
TEST(RedrawDispensers, CrossedDiagonalsWithTwoInkedSidesBecomeABoxWithAnX) {
    for (const bool sides : {true, false}) {
        SCOPED_TRACE(sides ? "two sides inked" : "no sides inked");
        const int H = 300;
        cv::Mat ink = cv::Mat::zeros(H, 300, CV_8U);
        // The step is 60 / √2 = 42.43 px along each axis, so together the diagonals span columns
        // 100 to 147.43 and rows 100 to 142.43.
        const double d = 60.0 / std::sqrt(2.0);
        // two 60 px diagonals at right angles, their centres 5 px apart
        const dxf::Vec2 a0{100, 100}, a1{100 + d, 100 + d};
        const dxf::Vec2 b0{105, 100 + d}, b1{105 + d, 100};
        cv::line(ink, {int(a0.x), int(a0.y)}, {int(a1.x), int(a1.y)}, 1, 1);
        cv::line(ink, {int(b0.x), int(b0.y)}, {int(b1.x), int(b1.y)}, 1, 1);
        if (sides) {
            cv::line(ink, {100, 100}, {int(105 + d), 100}, 1, 1);        // top
            cv::line(ink, {100, 100}, {100, int(100 + d)}, 1, 1);        // left
        }
        RedrawResult res;
        // Besides the diagonals there is a line of 240 px that runs far out of the box and one of
        // 10 px inside it; the first has to stay and the second goes with the symbol.
        res.lines_mm = {line_px(H, a0.x, a0.y, a1.x, a1.y), line_px(H, 10, 250, 250, 250),
                        line_px(H, b0.x, b0.y, b1.x, b1.y), line_px(H, 110, 110, 120, 110)};
        EXPECT_EQ(assemble_dispensers(res, ink, 1.0), sides ? 1 : 0);
        // The records start empty here, yet there must be one for each line afterwards, also when
        // nothing was found.
        ASSERT_EQ(res.lines_meta.size(), res.lines_mm.size());
        if (!sides) {
            EXPECT_EQ(res.lines_mm.size(), 4u);
            continue;
        }
        // The sum is 4 lines, less two diagonals and the short one, plus four sides and two
        // strokes of the X.
        ASSERT_EQ(res.lines_mm.size(), 7u);  // the long line stays, then four sides and the X
        EXPECT_EQ(res.lines_mm[0].line.b.x, 250);
        const dxf::Box box{100, H - (100 + d), 105 + d, H - 100.0};
        EXPECT_NEAR(res.lines_mm[1].line.a.x, box.xmin, 1e-9);
        EXPECT_NEAR(res.lines_mm[1].line.a.y, box.ymin, 1e-9);
        EXPECT_NEAR(res.lines_mm[1].line.b.x, box.xmax, 1e-9);
        ASSERT_TRUE(res.lines_meta[1].axis);
        EXPECT_EQ(res.lines_meta[1].axis->axis, "h");
        // The record holds the row, 142.43, while the line itself lies at y = 300 - 142.43 =
        // 157.57.
        EXPECT_NEAR(res.lines_meta[1].axis->pos_px, 100 + d, 1e-9);
        ASSERT_TRUE(res.lines_meta[2].axis);
        EXPECT_EQ(res.lines_meta[2].axis->axis, "v");
        EXPECT_NEAR(res.lines_meta[2].axis->lo, 100, 1e-9);
        // The X is drawn anew from corner to corner of the box, √(47.43² + 42.43²) ≈ 63.6 long, so
        // the traced strokes of 60 are not reused.
        EXPECT_NEAR(res.lines_mm[5].line.length(), std::hypot(box.width(), box.height()), 1e-9);
        EXPECT_FALSE(res.lines_meta[5].axis || res.lines_meta[6].axis);
    }
}

TEST(RedrawDispensers, ADispenserInsideAnIslandIsFoundByItsInkAlone) {
    const int H = 400;
    cv::Mat ink = cv::Mat::zeros(H, 700, CV_8U);
    cv::line(ink, {160, 170}, {490, 170}, 1, 1);
    cv::line(ink, {160, 230}, {490, 230}, 1, 1);
    cv::rectangle(ink, cv::Rect(300, 170, 50, 60), 1, 1);
    cv::line(ink, {300, 170}, {350, 230}, 1, 1);  // its diagonals, never traced as lines
    cv::line(ink, {300, 230}, {350, 170}, 1, 1);
    RedrawResult res;
    res.lines_mm = {line_px(H, 160, 170, 490, 170), line_px(H, 160, 230, 490, 230)};
    res.lines_meta = {record("h", 170, 160, 490), record("h", 230, 160, 490)};
    // The caps have radius 60 about row 200, so the island reaches from row 140 to 260 and the two
    // traced lines run inside it, 30 px from its edges.
    res.arcs_mm = {{dxf::Arc{{150, H - 200.0}, 60, dxf::PI / 2, dxf::PI}, "solid"},
                   {dxf::Arc{{500, H - 200.0}, 60, -dxf::PI / 2, dxf::PI}, "solid"}};
    EXPECT_EQ(assemble_dispensers(res, ink, 1.0), 1);
    ASSERT_EQ(res.lines_mm.size(), 8u);
    EXPECT_EQ(res.lines_mm[0].line.b.x, 490);  // the island's lines stay
    const dxf::Segment& bottom = res.lines_mm[2].line;
    // The left and right sides were never traced, so their columns can only come from the ink and
    // get a pixel of tolerance. The rows must equal those of the traced lines: 230, although the
    // rectangle's own last inked row is 229.
    EXPECT_NEAR(bottom.a.x, 300, 1.0);
    EXPECT_NEAR(bottom.b.x, 350, 1.0);
    EXPECT_DOUBLE_EQ(bottom.a.y, H - 230.0);
    EXPECT_DOUBLE_EQ(res.lines_mm[4].line.a.y, H - 170.0);
    // Caps that are not a stadium's exact caps make no island.
    res.lines_mm.resize(2);
    // Lines and records are both cut back to the first two, so that the second call sees the same
    // page as the first and only the cap differs.
    res.lines_meta.resize(2);
    res.arcs_mm[0].arc.start += 1e-9;
    EXPECT_EQ(assemble_dispensers(res, ink, 1.0), 0);
}

TEST(RedrawFilledCircles, AQuarterInkedCircleIsHatchedAndLosesItsStrokes) {
    struct Case {
        double share;
        int expected;
    };
    for (const Case c : {Case{0.25, 1}, Case{0.15, 0}}) {
        SCOPED_TRACE(c.share);
        const int H = 200;
        cv::Mat ink = cv::Mat::zeros(H, 200, CV_8U);
        const int half = 38;  // r 40 → half side 38: a square of 77 × 77
        // Rounding up gives 20 of 77 rows (26 %) for the share 0.25 and 12 of 77 (16 %) for 0.15,
        // so the two cases lie on either side of the limit.
        const int rows = int(std::ceil(c.share * 77));
        cv::rectangle(ink, cv::Rect(100 - half, 100 - half, 77, rows), 1, cv::FILLED);
        RedrawResult res;
        res.circles_mm = {{{100, H - 100.0}, 40}};
        // The first stroke lies wholly inside the circle and goes with the hatch. The second
        // passes through the centre but runs on beyond columns 60 and 140, so it must stay.
        res.lines_mm = {line_px(H, 90, 90, 110, 110), line_px(H, 10, 100, 190, 100)};
        EXPECT_EQ(hatch_circles(res, ink, 1.0), c.expected);
        EXPECT_EQ(res.stats["hatched_circles"], c.expected);
        EXPECT_EQ(res.circles_mm.size(), 1u);
        ASSERT_EQ(res.hatches_mm.size(), std::size_t(c.expected));
        EXPECT_EQ(res.lines_mm.size(), c.expected ? 1u : 2u);
        EXPECT_EQ(res.lines_meta.size(), res.lines_mm.size());
        if (c.expected) {
            EXPECT_EQ(res.hatches_mm[0].kind, "circle");
            EXPECT_EQ(res.hatches_mm[0].r, 40);
            EXPECT_EQ(res.lines_mm[0].line.b.x, 190);
        }
    }
}

TEST(RedrawDiagClusters, SixShortDiagonalsBecomeAHatchedBoxFiveStay) {
    for (const int n : {5, 6}) {
        SCOPED_TRACE(n);
        RedrawResult res;
        // Each diagonal is 50 long and starts 10 further right than the one before. Six of them
        // span x from 100 to 130 + 50 = 180 and y from 100 to 140, which is the box expected
        // below.
        for (int k = 0; k < n; ++k) res.lines_mm.push_back({{{100.0 + 10 * k, 100}, {130.0 + 10 * k, 140}}, "solid"});
        res.lines_mm.push_back({{{110, 120}, {140, 120}}, "solid"});  // short, inside the box
        res.lines_mm.push_back({{{0, 120}, {400, 120}}, "solid"});    // reaches out
        res.lines_mm.push_back({{{500, 500}, {530, 540}}, "solid"});  // a diagonal far away
        const std::size_t before = res.lines_mm.size();
        EXPECT_EQ(hatch_diag_clusters(res, 1.0), n == 6 ? 1 : 0);
        EXPECT_EQ(res.lines_meta.size(), res.lines_mm.size());
        if (n == 5) {
            EXPECT_EQ(res.lines_mm.size(), before);
            EXPECT_EQ(res.stats.value("hatch_regions", -1), 0);  // six candidates in all, no group of six
            continue;
        }
        EXPECT_EQ(res.stats["hatch_regions"], 1);
        // Nine lines went in: the six diagonals and the short line inside their box are consumed,
        // the long one and the distant diagonal are left.
        ASSERT_EQ(res.lines_mm.size(), 2u);
        EXPECT_EQ(res.lines_mm[0].line.b.x, 400);
        EXPECT_EQ(res.lines_mm[1].line.a.x, 500);
        ASSERT_EQ(res.hatches_mm.size(), 1u);
        EXPECT_EQ(res.hatches_mm[0].kind, "rect");
        EXPECT_EQ(res.hatches_mm[0].bbox.xmin, 100);
        EXPECT_EQ(res.hatches_mm[0].bbox.ymin, 100);
        EXPECT_EQ(res.hatches_mm[0].bbox.xmax, 180);
        EXPECT_EQ(res.hatches_mm[0].bbox.ymax, 140);
    }
    RedrawResult five;  // fewer than six candidates on the page: no statistic
    for (int k = 0; k < 5; ++k) five.lines_mm.push_back({{{100.0 + 10 * k, 100}, {130.0 + 10 * k, 140}}, "solid"});
    EXPECT_EQ(hatch_diag_clusters(five, 1.0), 0);
    EXPECT_FALSE(five.stats.contains("hatch_regions"));
}

// The diagonals span x 100 to 300 and y 100 to 250, that is rows 150 to 300. The mullion and the
// transom drawn in the ink cross that box completely, which is what turns them into bars.
TEST(RedrawDiagClusters, OnAnElevationPageTheyBecomeASash) {
    const int H = 400;
    cv::Mat ink = cv::Mat::zeros(H, 400, CV_8U);
    cv::line(ink, {200, 150}, {200, 300}, 1, 3);  // a mullion, column 200
    cv::line(ink, {100, 225}, {300, 225}, 1, 3);  // a transom, row 225
    RedrawResult res;
    // This statistic and the ink passed along set the page apart from the test above, where such a
    // group became a hatch.
    res.stats["circles_suppressed"] = 55;
    for (int k = 0; k < 6; ++k) {
        res.lines_mm.push_back({{{100.0 + 30 * k, 100}, {150.0 + 30 * k, 250}}, "solid"});
    }
    EXPECT_EQ(hatch_diag_clusters(res, 1.0, ink), 1);
    EXPECT_TRUE(res.hatches_mm.empty());
    EXPECT_EQ(res.stats["hatch_regions"], 1);
    EXPECT_EQ(res.stats["sash_lines"], 6);
    // Six diagonals are replaced by four frame sides and two bars. The number happens to be the
    // same, so the positions below are what proves the exchange.
    ASSERT_EQ(res.lines_mm.size(), 6u);
    EXPECT_EQ(res.lines_mm[0].line.a.y, 100);  // bottom, top, left, right
    EXPECT_EQ(res.lines_mm[1].line.a.y, 250);
    EXPECT_EQ(res.lines_mm[2].line.a.x, 100);
    EXPECT_EQ(res.lines_mm[3].line.a.x, 300);
    EXPECT_NEAR(res.lines_mm[4].line.a.x, 200, 1.0);  // the mullion bar
    EXPECT_EQ(res.lines_mm[4].line.a.y, 100);
    EXPECT_EQ(res.lines_mm[4].line.b.y, 250);
    EXPECT_NEAR(res.lines_mm[5].line.a.y, H - 225.0, 1.0);  // the transom bar
    EXPECT_EQ(res.lines_mm[5].line.b.x, 300);
    EXPECT_EQ(res.lines_meta.size(), 6u);

    // A second page adds its sash lines to the count; a box under 8 px adds nothing.
    EXPECT_EQ(emit_sash(res, {10, 10, 15, 100}, ink, 1.0), 0);
    for (int k = 0; k < 6; ++k) res.lines_mm.push_back({{{100.0 + 30 * k, 100}, {150.0 + 30 * k, 250}}, "solid"});
    EXPECT_EQ(hatch_diag_clusters(res, 1.0, ink), 1);
    // The count adds up over the calls, 6 + 0 + 6; one that was overwritten would read 6.
    EXPECT_EQ(res.stats["sash_lines"], 12);
}

} // namespace objects_test
} // namespace pelmio::raster_redraw
