// The redraw checked against its page: geometry drawn back into pixels, the
// unexplained ink gathered into regions, lettering told apart, and arcs and
// lines recovered inside a region.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "dxf/math/angles.h"
#include "modules/pdf/raster_redraw/residuals.h"

namespace pelmio::raster_redraw {
namespace residuals_test {

// Feeds deliberately broken coordinates to the geometry tests below, which expect such shapes to
// be passed over.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Wraps two end points, in millimetres with y up, as a solid line. The style has no bearing on the
// mask: the test below draws a dashed line the same way.
RedrawResult::Line line_mm(double x1, double y1, double x2, double y2) { return {{{x1, y1}, {x2, y2}}, "solid"}; }

// One shape of each kind is drawn back into pixels and single pixels are probed. A column is x /
// scale and a row is the page height minus y / scale, so the line at y = 360 mm lands on row 200 -
// 360 / 2 = 20. Probes read at(row, column), the reverse of the (x, y) order used for the shapes.
TEST(RedrawGeometryMask, DrawsLinesCirclesArcsAndDimensionsYUp) {
    RedrawResult res;
    res.scale_mm_per_px = 2.0;  // the page is 400 × 200 px, 800 × 400 mm
    res.lines_mm.push_back(line_mm(20, 360, 780, 360));                     // row 20
    res.lines_mm.push_back({{{40, 0}, {40, 400}}, "dashed"});               // column 20, any style
    res.circles_mm.push_back({{200, 200}, 40});                            // centre (100, 100), r 20
    // In pixels the centre is (300, 100) and the radius 30, so the quarter runs from (330, 100) up
    // to (300, 70). The four probes around it fail if the y flip is missing or the sweep runs the
    // wrong way.
    res.arcs_mm.push_back({dxf::Arc::ccw({600, 200}, 60, 0.0, 90 * dxf::DEG), "solid"});  // upper right quarter
    res.dims_mm.push_back({{100, 40}, {700, 40}, {400, 60}, 0.0, 600.0});   // row 180
    res.texts_mm.push_back({{400, 100}, 20, "文字", 0});
    // The rectangle covers columns 250 to 350 and rows 125 to 175, and the text stands at column
    // 200, row 150. The last two probes sit on exactly these places and must stay 0.
    res.hatches_mm.push_back({"rect", {}, 0, {500, 50, 700, 150}});
    const cv::Mat m = geometry_mask(res, cv::Size(400, 200), 1.0);
    ASSERT_EQ(m.size(), cv::Size(400, 200));
    ASSERT_EQ(m.type(), CV_8U);
    double lo = 0, hi = 0;
    cv::minMaxLoc(m, &lo, &hi);
    // The mask holds 0 and 1, not 0 and 255, the same convention as the ink masks it is compared
    // with.
    EXPECT_EQ(hi, 1.0);
    EXPECT_EQ(m.at<uchar>(20, 200), 1);
    EXPECT_EQ(m.at<uchar>(20 + 4, 200), 1);  // stroke 9 px: ±4
    EXPECT_EQ(m.at<uchar>(20 + 6, 200), 0);
    EXPECT_EQ(m.at<uchar>(150, 20), 1);
    EXPECT_EQ(m.at<uchar>(100, 120), 1);  // on the circle
    EXPECT_EQ(m.at<uchar>(100, 100), 0);  // its middle
    EXPECT_EQ(m.at<uchar>(100 - 30, 300), 1);  // the arc's top end: 90° on paper is up on the page
    EXPECT_EQ(m.at<uchar>(100 + 30, 300), 0);  // the lower half is not drawn
    EXPECT_EQ(m.at<uchar>(100, 330), 1);
    EXPECT_EQ(m.at<uchar>(100, 270), 0);
    EXPECT_EQ(m.at<uchar>(180, 200), 1);
    EXPECT_EQ(m.at<uchar>(150, 300), 0);  // texts and hatches are not explained ink
    EXPECT_EQ(m.at<uchar>(150, 200), 0);
}

// The stroke is 9 px times the resolution factor with a floor of 5 px: factor 2 gives 18 px, while
// 0.25 would give about 2 and is raised to 5. Without a scale a row is simply 100 - y, so each bad
// line has its own row to probe.
TEST(RedrawGeometryMask, StrokeGrowsWithResolutionAndBadGeometryIsSkipped) {
    RedrawResult res;  // no scale: 1 mm per pixel
    res.lines_mm.push_back(line_mm(0, 50, 100, 50));
    res.lines_mm.push_back(line_mm(NaN, 10, 100, 10));
    res.lines_mm.push_back(line_mm(-1e5, 80, 1e5, 80));      // far past the page's edges: clipped
    res.lines_mm.push_back(line_mm(-1e300, 70, 1e300, 70));  // finite but absurd: skipped
    res.circles_mm.push_back({{NaN, 0}, 5});
    res.circles_mm.push_back({{50, 50}, std::numeric_limits<double>::infinity()});
    res.arcs_mm.push_back({dxf::Arc{{50, 50}, 10, NaN, 1.0}, "solid"});
    const cv::Mat m = geometry_mask(res, cv::Size(100, 100), 2.0);  // 600 dpi: 18 px
    EXPECT_EQ(m.at<uchar>(50 + 8, 50), 1);
    EXPECT_EQ(m.at<uchar>(50 + 11, 50), 0);
    EXPECT_EQ(m.at<uchar>(20, 50), 1);  // the far line at row 20
    // Row 90 is where the line with a NaN end would appear if only its bad coordinate were
    // replaced, and row 30 is where the 1e300 line would. Both must stay blank, while the 1e5 line
    // on row 20 is drawn.
    EXPECT_EQ(m.at<uchar>(90, 50), 0);
    EXPECT_EQ(m.at<uchar>(30, 50), 0);
    const cv::Mat thin = geometry_mask(res, cv::Size(100, 100), 0.25);  // at least 5 px
    EXPECT_EQ(thin.at<uchar>(50 + 2, 50), 1);
    EXPECT_EQ(thin.at<uchar>(50 + 4, 50), 0);
    EXPECT_TRUE(geometry_mask(res, cv::Size(0, 0), 1.0).empty());
    EXPECT_EQ(geometry_mask(res, cv::Size(1, 1), 1.0).total(), 1u);
}

// The returned counts tell the next call how many records of each kind are already in the mask, so
// only those appended since are drawn. This equals a fresh drawing because strokes only set pixels
// to 1, whatever the order or overlap. It relies on records being appended: counts cannot reveal
// one that was removed or changed, and its old ink would remain.
TEST(RedrawGeometryMask, BroughtUpToDateAfterAppendingEqualsTheMaskDrawnAnew) {
    RedrawResult res;
    res.scale_mm_per_px = 2.0;
    res.lines_mm.push_back(line_mm(20, 360, 780, 360));
    res.circles_mm.push_back({{200, 200}, 40});
    res.dims_mm.push_back({{100, 40}, {700, 40}, {400, 60}, 0.0, 600.0});
    cv::Mat kept = cv::Mat::zeros(200, 400, CV_8U);
    // Without a previous count everything is drawn, so the mask has to start as zeros of the
    // page's size.
    const DrawnGeometry first = draw_geometry(kept, res, 1.0);
    EXPECT_EQ(first.lines, 1u);
    EXPECT_EQ(first.circles, 1u);
    EXPECT_EQ(first.arcs, 0u);
    EXPECT_EQ(first.dims, 1u);
    // Strokes that cross the old ones and a line off the page.
    res.lines_mm.push_back(line_mm(400, 0, 400, 400));
    // At 2 mm per pixel this is row 200 - 450 = -250, above the page. It leaves no ink but still
    // counts as drawn, which is why three lines are expected below.
    res.lines_mm.push_back(line_mm(0, 900, 800, 900));
    res.circles_mm.push_back({{230, 200}, 50});
    res.arcs_mm.push_back({dxf::Arc::ccw({600, 200}, 60, 0.0, 90 * dxf::DEG), "dashed"});
    const DrawnGeometry second = draw_geometry(kept, res, 1.0, first);
    EXPECT_EQ(second.lines, 3u);
    EXPECT_EQ(second.arcs, 1u);
    const cv::Mat anew = geometry_mask(res, kept.size(), 1.0);
    EXPECT_EQ(cv::countNonZero(kept != anew), 0);
    // Two blank masks would also compare equal, so this makes sure that the fresh mask holds more
    // than the mask of an empty result.
    EXPECT_GT(cv::countNonZero(anew), cv::countNonZero(geometry_mask(RedrawResult{}, kept.size(), 1.0)));
    // Nothing new: nothing drawn, the same counts back.
    const DrawnGeometry third = draw_geometry(kept, res, 1.0, second);
    EXPECT_EQ(third.lines, second.lines);
    EXPECT_EQ(cv::countNonZero(kept != anew), 0);
}

// Five inked columns less three explained ones leave columns 3 and 4, 2 × 10 = 20 px. A mask that
// differs by a single column, or an empty one, is refused with an exception instead of being
// cropped or stretched to fit.
TEST(RedrawResiduals, UnexplainedInkRefusesMasksOfUnequalSize) {
    cv::Mat ink = cv::Mat::zeros(10, 10, CV_8U), explained = cv::Mat::zeros(10, 10, CV_8U);
    ink(cv::Rect(0, 0, 5, 10)).setTo(1);
    explained(cv::Rect(0, 0, 3, 10)).setTo(1);
    const cv::Mat left = unexplained_ink(ink, explained);
    EXPECT_EQ(cv::countNonZero(left), 20);
    EXPECT_EQ(left.at<uchar>(0, 4), 1);
    EXPECT_THROW(unexplained_ink(ink, cv::Mat::zeros(10, 11, CV_8U)), std::invalid_argument);
    EXPECT_THROW(unexplained_ink(ink, cv::Mat()), std::invalid_argument);
}

// A blob has to pass both an area limit and a limit on its longer side. 3 × 133 = 399 px fails and
// 2 × 200 = 400 px passes; 20 × 20 has the area but not the length, which 16 × 25 has. The limits
// grow with the resolution factor, so the blob that passes at 300 dpi is refused at 600 dpi.
TEST(RedrawResiduals, RegionsFromAreaAndSize) {
    struct Case {
        const char* what;
        cv::Rect blob;
        double f;
        bool region;
    };
    const Case cases[] = {
        {"399 px", {50, 50, 3, 133}, 1.0, false},
        {"400 px", {50, 50, 2, 200}, 1.0, true},
        {"400 px, 20 × 20: too small a side", {50, 50, 20, 20}, 1.0, false},
        {"400 px, 16 × 25", {50, 50, 16, 25}, 1.0, true},
        {"400 px at 600 dpi", {50, 50, 2, 200}, 2.0, false},
        // An even closing kernel (18 px at 600 dpi, 12 at 400) keeps the box in place.
        {"2500 px at 600 dpi", {60, 60, 50, 50}, 2.0, true},
        {"1600 px at 400 dpi", {60, 70, 40, 40}, 4.0 / 3.0, true},
    };
    for (const Case& c : cases) {
        cv::Mat residual = cv::Mat::zeros(300, 300, CV_8U);
        residual(c.blob).setTo(1);
        const std::vector<cv::Rect> regions = residual_regions(residual, c.f);
        EXPECT_EQ(regions.size(), c.region ? 1u : 0u) << c.what;
        if (c.region && !regions.empty()) {
            // The box must equal the blob exactly, so a closing that shifts or swells the shape by
            // one pixel fails here.
            EXPECT_EQ(regions[0], c.blob) << c.what;
        }
    }
}

// Closing dilates and then erodes. An even-sized kernel has no middle pixel, so doing both about
// the same anchor moves the shape by one pixel; the even kernels here would expose that, and the 3
// × 3 square is the case without the problem.
TEST(RedrawResiduals, ClosingOfAnySizeLeavesShapesWhereTheyStand) {
    struct Case {
        const char* what;
        cv::Mat kernel;
    };
    const Case cases[] = {
        {"2 × 2 square", cv::getStructuringElement(cv::MORPH_RECT, {2, 2})},
        {"3 × 3 square", cv::getStructuringElement(cv::MORPH_RECT, {3, 3})},
        {"14 × 3 bar", cv::getStructuringElement(cv::MORPH_RECT, {14, 3})},
        {"9 × 2 bar", cv::getStructuringElement(cv::MORPH_RECT, {9, 2})},
        {"6 px disc", cv::getStructuringElement(cv::MORPH_ELLIPSE, {6, 6})},
        {"18 px disc", cv::getStructuringElement(cv::MORPH_ELLIPSE, {18, 18})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A solid block comes back as it was.
        cv::Mat block = cv::Mat::zeros(120, 140, CV_8U);
        // The block keeps at least 30 px to every edge, more than the widest kernel, so border
        // handling plays no part in the result.
        block(cv::Rect(40, 30, 25, 21)).setTo(255);
        EXPECT_EQ(cv::countNonZero(close_in_place(block, c.kernel) != block), 0);
        // Two blocks one pixel apart are joined across the gap (a disc may
        // leave the gap's ends), nothing is lost and nothing grows beyond them.
        cv::Mat pair = cv::Mat::zeros(120, 140, CV_8U);
        pair(cv::Rect(40, 30, 25, 21)).setTo(255);
        pair(cv::Rect(66, 30, 25, 21)).setTo(255);
        // The blocks fill columns 40 to 64 and 66 to 90, so their common outline is 51 px wide
        // with the gap at column 65. The closed shape must contain the pair and stay within this
        // outline.
        cv::Mat hull = cv::Mat::zeros(120, 140, CV_8U);
        hull(cv::Rect(40, 30, 51, 21)).setTo(255);
        const cv::Mat closed = close_in_place(pair, c.kernel);
        EXPECT_EQ(cv::countNonZero(pair & ~closed), 0);
        EXPECT_EQ(cv::countNonZero(closed & ~hull), 0);
        EXPECT_NE(closed.at<std::uint8_t>(40, 65), 0);
    }
}

TEST(RedrawResiduals, ClosingJoinsStrokesAndRegionsComeLargestFirst) {
    cv::Mat residual = cv::Mat::zeros(400, 400, CV_8U);
    residual(cv::Rect(10, 10, 40, 40)).setTo(1);    // 1600 px
    residual(cv::Rect(100, 100, 60, 60)).setTo(1);  // 3600 px
    // Two strokes 4 px apart that the closing joins into one of about 1000 px.
    residual(cv::Rect(200, 200, 15, 30)).setTo(1);
    // The gap is columns 215 to 218. Each stroke has 450 px and is 30 px tall, enough to be a
    // region of its own, so without the joining there would be four regions instead of three. The
    // joined box is 15 + 4 + 15 = 34 px wide.
    residual(cv::Rect(219, 200, 15, 30)).setTo(1);
    const std::vector<cv::Rect> regions = residual_regions(residual, 1.0);
    ASSERT_EQ(regions.size(), 3u);
    EXPECT_EQ(regions[0], cv::Rect(100, 100, 60, 60));
    EXPECT_EQ(regions[1], cv::Rect(10, 10, 40, 40));
    EXPECT_EQ(regions[2], cv::Rect(200, 200, 34, 30));
    // The limit is applied after sorting by size, so a caller that asks for two gets the largest
    // ones.
    EXPECT_EQ(residual_regions(residual, 1.0, 2).size(), 2u);
    EXPECT_TRUE(residual_regions(cv::Mat::zeros(400, 400, CV_8U), 1.0).empty());
    EXPECT_TRUE(residual_regions(cv::Mat(), 1.0).empty());
    EXPECT_TRUE(residual_regions(cv::Mat::ones(1, 1, CV_8U), 1.0).empty());
    // Ink that touches all four edges must give the whole page as its box: the closing may not eat
    // into the border.
    const std::vector<cv::Rect> all = residual_regions(cv::Mat::ones(100, 120, CV_8U), 1.0);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0], cv::Rect(0, 0, 120, 100));
}

// The steps chained as a caller would use them: draw the geometry, subtract it from the ink, look
// for regions. The mask's 9 px stroke is wider than the 3 px inked line, which leaves room for
// small offsets.
TEST(RedrawResiduals, GeometryThatExplainsAllInkLeavesNoRegion) {
    RedrawResult res;
    res.scale_mm_per_px = 1.0;
    res.lines_mm.push_back(line_mm(20, 100, 180, 100));
    cv::Mat ink = cv::Mat::zeros(200, 200, CV_8U);
    cv::line(ink, {20, 100}, {180, 100}, 1, 3);
    const cv::Mat left = unexplained_ink(ink, geometry_mask(res, ink.size(), 1.0));
    EXPECT_EQ(cv::countNonZero(left), 0);
    EXPECT_TRUE(residual_regions(left, 1.0).empty());
}

/// Ink with `n` character-sized blobs 12 × 20 px in a row from (20, 20).
cv::Mat characters(int n) {
    cv::Mat ink = cv::Mat::zeros(200, 400, CV_8U);
    // A step of 18 px leaves 6 px between blobs, so each stays a separate component.
    for (int k = 0; k < n; ++k) ink(cv::Rect(20 + 18 * k, 20, 12, 20)).setTo(1);
    return ink;
}

// Lettering needs at least three components, a large enough share of them character-sized, and no
// big one among them. Ten characters and one long line are therefore refused, although ten of the
// eleven components look like characters.
TEST(RedrawResiduals, LetteringTest) {
    const cv::Rect box(0, 0, 400, 200);
    EXPECT_TRUE(looks_like_text(characters(10), box, 1.0));
    EXPECT_TRUE(looks_like_text(characters(3), box, 1.0));
    EXPECT_FALSE(looks_like_text(characters(2), box, 1.0));  // fewer than three components
    cv::Mat with_line = characters(10);
    cv::line(with_line, {20, 100}, {120, 100}, 1, 2);  // one component 100 px long: big
    EXPECT_FALSE(looks_like_text(with_line, box, 1.0));
    cv::Mat dust = characters(6);
    // Single dots count as components but not as characters. Four of them bring the share to 6 of
    // 10, which is too low; clearing three leaves 6 of 7, which is enough.
    for (int k = 0; k < 4; ++k) dust.at<uchar>(150, 20 + 10 * k) = 1;  // 6 of 10 character-like
    EXPECT_FALSE(looks_like_text(dust, box, 1.0));
    for (int k = 0; k < 3; ++k) dust.at<uchar>(150, 20 + 10 * k) = 0;  // 6 of 7
    EXPECT_TRUE(looks_like_text(dust, box, 1.0));
    EXPECT_FALSE(looks_like_text(cv::Mat::zeros(50, 50, CV_8U), cv::Rect(0, 0, 50, 50), 1.0));
    EXPECT_FALSE(looks_like_text(characters(10), cv::Rect(500, 500, 10, 10), 1.0));  // outside the page
    EXPECT_FALSE(looks_like_text(cv::Mat::ones(200, 200, CV_8U), cv::Rect(0, 0, 200, 200), 1.0));
}

// Hits are taken in 72 directions, 5° apart, and index 0 follows index 71. The modulo lets a run
// cross that seam: start 60 with 25 hits fills 60 to 71 and then 0 to 12.
std::vector<bool> hits_from(int start, int count) {
    std::vector<bool> hits(72, false);
    for (int k = 0; k < count; ++k) hits[(start + k) % 72] = true;
    return hits;
}

// The result is the start index and the length of the run, counted around the circle. A single
// miss is bridged and included in the length, hence 36 with one gap; two misses in a row end the
// run.
TEST(RedrawRegionArcs, LongestRunOfHits) {
    EXPECT_EQ(longest_hit_run(hits_from(0, 72)), std::make_pair(0, 72));
    EXPECT_EQ(longest_hit_run(std::vector<bool>(72, false)), std::make_pair(0, 0));
    EXPECT_EQ(longest_hit_run(hits_from(60, 25)), std::make_pair(60, 25));  // 300° through 0° to 60°
    std::vector<bool> one_gap = hits_from(10, 36);
    one_gap[28] = false;
    EXPECT_EQ(longest_hit_run(one_gap), std::make_pair(10, 36));
    std::vector<bool> two_gaps = hits_from(10, 36);
    two_gaps[28] = two_gaps[29] = false;
    EXPECT_EQ(longest_hit_run(two_gaps), std::make_pair(10, 18));  // 10–27, then 30–45 is shorter
    // This cuts the first run down to 16 to 27, 12 hits, so the later run of 16 from 30 to 45 now
    // wins.
    two_gaps[14] = two_gaps[15] = false;
    EXPECT_EQ(longest_hit_run(two_gaps), std::make_pair(30, 16));
    std::vector<bool> equal = hits_from(0, 5);
    for (int k = 20; k < 25; ++k) equal[k] = true;
    EXPECT_EQ(longest_hit_run(equal), std::make_pair(0, 5));  // the earliest start wins
}

// The angles are those of the first and last hit, index × 5°. An arc over the seam keeps counting
// past 360°, (60 + 24) × 5 = 420, so the end stays larger than the start. The minimum is measured
// as hits × 5°, so 20 hits pass although their first and last directions are only 95° apart.
TEST(RedrawRegionArcs, SpanRule) {
    EXPECT_EQ(arc_of_hits(hits_from(0, 72)), std::make_pair(0.0, 355.0));
    EXPECT_EQ(arc_of_hits(hits_from(60, 25)), std::make_pair(300.0, 420.0));
    EXPECT_EQ(arc_of_hits(hits_from(4, 19)), std::nullopt);  // 95°
    EXPECT_EQ(arc_of_hits(hits_from(4, 20)), std::make_pair(20.0, 115.0));  // 100°
}

TEST(RedrawRegionArcs, FindsRingsAndHalfCirclesOnThePage) {
    cv::Mat ink = cv::Mat::zeros(300, 400, CV_8U);
    cv::circle(ink, {100, 150}, 40, 1, 2);
    // OpenCV's angles run clockwise on the page because its y points down, so 180° to 360° passes
    // over the top. The finder reports counter-clockwise angles with y up, where the same arc is
    // 0° to 180°.
    cv::ellipse(ink, {280, 150}, {50, 50}, 0, 180, 360, 1, 2);  // the upper half on the page
    const std::vector<RegionArc> ring = detect_arc_in_region(ink, cv::Rect(55, 105, 90, 90), 1.0);
    ASSERT_FALSE(ring.empty());
    // Centres come back in page pixels: inside the crop this one would be at (45, 45).
    EXPECT_NEAR(ring[0].center.x, 100, 2);
    EXPECT_NEAR(ring[0].center.y, 150, 2);
    EXPECT_NEAR(ring[0].radius, 40, 2);
    EXPECT_EQ(ring[0].start, 0.0);
    // A full ring sweeps 355° and not 360°, since the sweep ends at the last of the 72 directions.
    EXPECT_NEAR(ring[0].sweep / dxf::DEG, 355, 1e-9);
    const std::vector<RegionArc> half = detect_arc_in_region(ink, cv::Rect(225, 95, 110, 60), 1.0);
    ASSERT_FALSE(half.empty());
    EXPECT_NEAR(half[0].center.x, 280, 3);
    EXPECT_NEAR(half[0].radius, 50, 3);
    EXPECT_NEAR(half[0].sweep / dxf::DEG, 180, 10);
    const double middle = (half[0].start + half[0].sweep / 2) / dxf::DEG;
    // The start may fall just below 360° when the first hit lies before the seam. A start of 355°
    // with a sweep of 190° has its middle at 450°, which the remainder brings back to 90°.
    EXPECT_NEAR(std::fmod(middle, 360.0), 90, 10);  // counter-clockwise, y up: over the top
    EXPECT_TRUE(detect_arc_in_region(ink, cv::Rect(0, 0, 5, 5), 0.25).empty());  // crop under 20 px
    EXPECT_TRUE(detect_arc_in_region(cv::Mat::zeros(300, 400, CV_8U), cv::Rect(50, 50, 100, 100), 1.0).empty());
}

// Lines within a few degrees of an axis are snapped onto it: 3° and 2° off are straightened, 5° is
// left as found. The line is 200 px long about (200, 200), so at 3° its ends are on rows 205 and
// 195 and the straightened line belongs near row 200.
TEST(RedrawRegionLines, NearlyAxisParallelLinesAreStraightened) {
    struct Case {
        double degrees;
        bool horizontal, vertical;
    };
    for (const Case& c : {Case{3.0, true, false}, Case{5.0, false, false}, Case{-3.0, true, false},
                          Case{88.0, false, true}, Case{45.0, false, false}}) {
        cv::Mat ink = cv::Mat::zeros(400, 400, CV_8U);
        const double a = c.degrees * dxf::DEG;
        const cv::Point from(200 - static_cast<int>(std::lround(100 * std::cos(a))),
                             200 + static_cast<int>(std::lround(100 * std::sin(a))));
        const cv::Point to(200 + static_cast<int>(std::lround(100 * std::cos(a))),
                           200 - static_cast<int>(std::lround(100 * std::sin(a))));
        cv::line(ink, from, to, 1, 2);
        const std::vector<RegionLine> lines = recover_lines_in_region(ink, cv::Rect(50, 50, 300, 300), 1.0);
        ASSERT_FALSE(lines.empty()) << c.degrees;
        EXPECT_LE(lines.size(), 6u);
        const RegionLine& l = lines[0];
        EXPECT_GE(l.length(), 70.0);
        // Exact comparison of doubles is intended: straightening gives both ends the same
        // coordinate, while an untouched line keeps its difference.
        EXPECT_EQ(l.a.y == l.b.y, c.horizontal) << c.degrees;
        EXPECT_EQ(l.a.x == l.b.x, c.vertical) << c.degrees;
        if (c.horizontal) {
            EXPECT_NEAR(l.a.y, 200, 6) << c.degrees;  // the mean height, in page pixels
        }
        if (c.vertical) {
            EXPECT_NEAR(l.a.x, 200, 6) << c.degrees;
        }
    }
    cv::Mat shortish = cv::Mat::zeros(200, 200, CV_8U);
    cv::line(shortish, {50, 100}, {110, 100}, 1, 1);  // 60 px: under 70
    EXPECT_TRUE(recover_lines_in_region(shortish, cv::Rect(0, 0, 200, 200), 1.0).empty());
    // The box lies wholly outside the 200 × 200 page, so the crop is empty and must give no lines
    // rather than an OpenCV error.
    EXPECT_TRUE(recover_lines_in_region(shortish, cv::Rect(300, 300, 10, 10), 1.0).empty());
}

TEST(RedrawResiduals, EveryFinderTakesEmptyTinyAndAllInkMasks) {
    const cv::Rect box(0, 0, 120, 100);
    // The box is larger than the first two masks, so each finder has to clip it to the page before
    // cropping. The casts to cv::Mat are needed because ones() returns a matrix expression, and
    // the list needs one common type.
    for (const cv::Mat& ink : {cv::Mat(), cv::Mat(cv::Mat::ones(1, 1, CV_8U)), cv::Mat(cv::Mat::ones(100, 120, CV_8U))}) {
        SCOPED_TRACE(ink.total());
        EXPECT_FALSE(looks_like_text(ink, box, 1.0));  // nothing, one dot, or one big component
        EXPECT_TRUE(detect_arc_in_region(ink, box, 1.0).empty());
        const std::vector<RegionLine> lines = recover_lines_in_region(ink, box, 1.0);
        EXPECT_LE(lines.size(), 6u);
        for (const RegionLine& l : lines) {
            // A solid block of ink may or may not yield lines, so only the bounds are checked.
            // contains() excludes the right and bottom edges, so the ends must lie on real pixels,
            // columns 0 to 119 and rows 0 to 99.
            EXPECT_TRUE(box.contains(cv::Point(static_cast<int>(l.a.x), static_cast<int>(l.a.y))));
            EXPECT_TRUE(box.contains(cv::Point(static_cast<int>(l.b.x), static_cast<int>(l.b.y))));
        }
    }
}

} // namespace residuals_test
} // namespace pelmio::raster_redraw
