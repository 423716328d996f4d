/*
 * Tests the path from a grey page to wall centre lines, together with the small rules it rests on.
 * The distance between wall faces is measured from the ink and sets the size of a closing that
 * fuses both faces into one band, whose skeleton gives the segments; thin ink is thickened
 * beforehand. Most pages here are drawn with rectangles of known size, so expected gaps, shares
 * and positions can be worked out by hand, and the returned stats show which branch was taken.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "modules/pdf/pdf_layers/pdf_layers.h"
#include "modules/pdf/raster_vectorizer/post_merges.h"
#include "modules/pdf/raster_vectorizer/skeleton.h"

using namespace pelmio;
using namespace pelmio::raster_vectorizer;

namespace {

/// A 400-column ink image whose columns (the first `columns` of them) cross
/// pairs of 2-px strokes, one pair for each gap of `gaps`, pairs 70 px apart.
cv::Mat gap_columns(const std::vector<int>& gaps, int columns = 400) {
    // Each gap yields one sample per inked column. The 70 blank rows between pairs exceed the
    // default band's upper limit of 60, so they are not counted as wall gaps themselves.
    cv::Mat ink(600, 400, CV_8UC1, cv::Scalar(0));
    int y = 5;
    for (const int g : gaps) {
        ink(cv::Rect(0, y, columns, 2)).setTo(1);
        ink(cv::Rect(0, y + 2 + g, columns, 2)).setTo(1);
        y += 4 + g + 70;
    }
    return ink;
}

} // namespace

TEST(EstimateWallClosePx, TakesThePeakGapPlusFourOddAndClamped) {
    struct Case {
        const char* name;
        cv::Mat ink;
        int expected;
        bool fallback;
    };
    // The size is the most frequent gap plus 4, raised to the next odd number and held to at most
    // 41: 3 gives 7, 6 gives 10 and then 11. Without a usable peak it falls back to 11, as when
    // the counts only fall from gap 2 on (1200, 800, 400) or when no gap has more than 25 samples.
    const Case cases[] = {
        {"mode 3", gap_columns({3, 3, 3}), 7, false},
        {"mode 5", gap_columns({5, 5}), 9, false},
        {"mode 6 (10 made odd)", gap_columns({6, 6}), 11, false},
        {"mode 40 (44 clamped)", gap_columns({40, 40}), 41, false},
        {"a blank page", cv::Mat(400, 400, CV_8UC1, cv::Scalar(0)), 11, true},
        {"gaps falling steadily from the band's start", gap_columns({2, 2, 2, 3, 3, 4}), 11, true},
        {"a peak of 25 samples", gap_columns({10, 20, 30, 40, 50}, 25), 11, true},
    };
    for (const Case& c : cases) {
        const auto [k, stats] = estimate_wall_close_px(c.ink);
        EXPECT_EQ(k, c.expected) << c.name;
        EXPECT_EQ(stats["wall_close_fallback"], c.fallback) << c.name;
        EXPECT_EQ(stats["wall_close_auto_px"], c.expected) << c.name;
    }
    EXPECT_EQ(estimate_wall_close_px(cv::Mat(400, 400, CV_8UC1, cv::Scalar(0))).second["wall_gap_samples"], 0);
    // The stats keep the measured gap of 40 even though the closing size was limited to 41.
    EXPECT_EQ(estimate_wall_close_px(gap_columns({40, 40})).second["wall_gap_mode_px"], 40);
}

TEST(WallGapBand, RealGapsOf40To400MmWithinTheDefaultBand) {
    struct Case {
        double px_to_mm;
        std::pair<int, int> band;
    };
    // One pixel at 1:100 is 8.47 mm, so 40 to 400 mm is 4.7 to 47.2 px, widened to 4 and 48. At
    // 1:50 the upper end of 94.5 px is cut to 60. At 1:1 even 40 mm is 472 px, beyond the band, so
    // the default applies, as it does for a scale of 0.
    const double at_300 = 25.4 / 300.0;
    for (const Case& c : {Case{at_300 * 100, {4, 48}}, Case{at_300 * 50, {9, 60}}, Case{at_300, {2, 60}},
                          Case{0.0, {2, 60}}})
        EXPECT_EQ(wall_gap_band(c.px_to_mm), c.band) << c.px_to_mm;
}

TEST(NearestLineweight, SnapsToTheRasterTableWhichStartsAt13) {
    struct Case {
        double width_mm;
        int expected;
    };
    // Weights are hundredths of a millimetre. 0.45 mm lies midway between 40 and 50 and takes the
    // thinner one; 3 mm is beyond the heaviest, 211.
    for (const Case& c : {Case{0.25, 25}, Case{0.45, 40}, Case{0.065, 13}, Case{3.0, 211}})
        EXPECT_EQ(nearest_lineweight(c.width_mm), c.expected) << c.width_mm;
    // the vector conversion's table keeps its thinner weights
    EXPECT_EQ(pdf_layers::nearest_lineweight(0.065), 5);
}

TEST(PrimInBorderBand, OnlyPointsStrictlyInsideTheBandKeepAPrimitive) {
    // a 1000 × 800 page: band 40 px
    struct Case {
        const char* name;
        std::vector<dxf::Vec2> points;
        bool in_band;
    };
    // The limit itself belongs to the band: x = 40 is in it, x = 40.5 is not. The crossing wall is
    // kept by its middle point alone, and an empty list has no point that could keep it.
    const Case cases[] = {
        {"no points", {}, true},
        {"a frame line along the top", {{10, 10}, {990, 10}}, true},
        {"a point on the band's inner limit", {{40, 400}}, true},
        {"a wall crossing the page between the bands", {{10, 400}, {500, 400}, {990, 400}}, false},
        {"a point just inside", {{40.5, 400}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(prim_in_border_band(c.points, 1000, 800), c.in_band) << c.name;
}

TEST(SkeletonSegments, TwoFacesOfAWallBecomeOneCentreLine) {
    // two 3-px lines 20 px apart, from x = 50 to 350 on a 400 × 300 page
    cv::Mat gray(300, 400, CV_8UC1, cv::Scalar(255));
    gray(cv::Rect(50, 100, 300, 3)).setTo(0);
    // The first line fills rows 100 to 102, so rows 103 to 122 are blank: a gap of 20, and 20 + 4
    // = 24 is made odd as 25.
    gray(cv::Rect(50, 123, 300, 3)).setTo(0);
    const double px = 25.4 / 300.0 * 100.0;  // 1:100 at 300 dpi
    const auto [segments, stats] = skeleton_segments_from_image(gray, px);
    EXPECT_EQ(stats["skeleton_wall_close_px"], 25);
    EXPECT_EQ(stats["wall_gap_mode_px"], 20);
    const auto [merged, folded] = merge_duplicate_parallel_segments(segments, px);
    // One long line, in the middle of the wall: pixel row 112.5 lies 187.5 px
    // up. Only the short spurs of the fused band's corners come beside it.
    int long_lines = 0;
    for (const dxf::Segment& s : merged) {
        if (s.length() / px < 40.0) continue;
        ++long_lines;
        EXPECT_NEAR(s.a.y / px, 187.5, 1.5);
        EXPECT_NEAR(s.b.y / px, 187.5, 1.5);
        EXPECT_GT(s.length() / px, 250.0);
    }
    EXPECT_EQ(long_lines, 1);
    // This counts the segments before the duplicate merge, which the test runs separately.
    EXPECT_EQ(stats["skeleton_segments"], segments.size());
}

TEST(SkeletonSegments, ABlankPageGivesNothingAndACancelStopsAtOnce) {
    const cv::Mat blank(200, 300, CV_8UC1, cv::Scalar(255));
    const auto [none, stats] = skeleton_segments_from_image(blank, 1.0);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(stats["wall_close_fallback"], true);
    EXPECT_EQ(stats["wall_gap_samples"], 0);
    // With no ink there is nothing to take a share of, so the key is left out.
    EXPECT_FALSE(stats.contains("thin_line_survival"));

    cv::Mat gray = blank.clone();
    gray(cv::Rect(20, 50, 200, 8)).setTo(0);
    std::vector<int> seen;
    const auto [cut, cut_stats] = skeleton_segments_from_image(gray, 1.0, 0, 2.0, 4.0, [&](const std::string&, int p) {
        seen.push_back(p);
        // Returning true cancels. No later progress value is reported, and the stats hold only the
        // cancelled flag, without the figures gathered up to then.
        return p == 35;
    });
    EXPECT_TRUE(cut.empty());
    EXPECT_EQ(cut_stats, (nlohmann::json{{"cancelled", true}}));
    EXPECT_EQ(seen, (std::vector<int>{5, 20, 35}));
}

TEST(SkeletonSegments, HairlinesAreThickenedBeforeTheyAreFused) {
    cv::Mat gray(200, 300, CV_8UC1, cv::Scalar(255));
    gray(cv::Rect(20, 50, 250, 1)).setTo(0);
    gray(cv::Rect(20, 150, 250, 1)).setTo(0);
    const auto [segments, stats] = skeleton_segments_from_image(gray, 1.0, 11);
    // A 3 × 3 erosion removes every pixel of a one-pixel line, so the share left is 0 and the
    // thickening sets in.
    EXPECT_EQ(stats["thin_line_survival"], 0.0);
    EXPECT_EQ(stats["thin_line_dilated"], true);
    EXPECT_FALSE(stats.contains("wall_close_fallback"));  // the size was given
    EXPECT_FALSE(segments.empty());
}

TEST(SkeletonSegments, ASurvivalOfExactly028DoesNotThicken) {
    // A 128-px square keeps 126² = 15,876 of its pixels through a 3 × 3
    // erosion; one-pixel lines (too long for the text mask) lose all theirs.
    // 15,876 of 56,700 ink pixels is 0.28; one pixel more is below it.
    for (const int extra : {0, 1}) {
        cv::Mat gray(700, 1300, CV_8UC1, cv::Scalar(255));
        gray(cv::Rect(20, 20, 128, 128)).setTo(0);
        // 98 lines of 403 px are 39,494 pixels; with the last line's 822 and the square's 16,384
        // the total is 56,700.
        for (int k = 0; k < 98; ++k) gray(cv::Rect(200, 200 + 4 * k, 403, 1)).setTo(0);
        gray(cv::Rect(200, 200 + 4 * 98, 822 + extra, 1)).setTo(0);
        const auto [segments, stats] = skeleton_segments_from_image(gray, 1.0, 11);
        // The key exists only when thickening took place. The margin on the share below is too
        // wide to tell the two rounds apart, so this line is what checks the limit.
        EXPECT_EQ(stats.contains("thin_line_dilated"), extra == 1) << extra;
        EXPECT_NEAR(stats["thin_line_survival"].get<double>(), 0.28, 0.0005) << extra;
    }
}
