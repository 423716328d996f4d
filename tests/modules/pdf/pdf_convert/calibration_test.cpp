/*
 * Checks how measured spans on a drawing become a scale denominator for each axis and one for the
 * area. Each span pairs two points with a real length; the solver sorts spans by direction, and
 * the status text and raster scale are then checked on top of that. Table tests cover the counts,
 * medians and percentages, and the last test works in page points as a scanned page does.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "modules/pdf/pdf_convert/calibration.h"

using namespace pelmio::pdf_convert;

namespace {

// The drawn length is 10 and the real length 10 times the ratio, so the span's own denominator is
// exactly the ratio.
CalibrationSpan across(double ratio) { return {0, 0, 10, 0, 10 * ratio}; }
CalibrationSpan down(double ratio) { return {0, 0, 0, 10, 10 * ratio}; }

} // namespace

// An axis takes the median of its spans, and the area value is the root of the two axes
// multiplied: 99 and 101 give the root of 9999, about 99.995. With a single axis the area value is
// that axis's own.
TEST(MultipointCalibration, CombinesAxesAndReportsTheirDifference) {
    struct Case {
        const char* name;
        std::vector<CalibrationSpan> spans;
        int n, n_h, n_v;
        std::optional<double> denom_h, denom_v;
        double denom_area, anisotropy_pct, spread_pct;
    };
    // Anisotropy is relative to the vertical value: 2 / 101 is 1.98 %. Spread is the largest
    // distance from the median: for 98, 100, 102 and 110 the median is 101, and 9 / 101 is 8.91 %.
    const std::vector<Case> cases = {
        {"one each way", {across(99), down(101)}, 2, 1, 1, 99.0, 101.0, 99.99499987, 1.98, 0.0},
        {"three across", {across(99), across(100), across(104)}, 3, 3, 0, 100.0, std::nullopt, 100.0, 0.0, 4.0},
        {"45 degrees is across", {{0, 0, 10, 10, 10 * std::sqrt(2.0) * 50}}, 1, 1, 0, 50.0, std::nullopt, 50.0, 0, 0},
        {"even count takes the middle mean", {down(98), down(100), down(102), down(110)}, 4, 0, 4, std::nullopt,
         101.0, 101.0, 0.0, 8.91},
        {"unusable spans are skipped", {across(100), {5, 5, 5, 5, 1000}, {0, 0, 0, 10, -5}}, 1, 1, 0, 100.0,
         std::nullopt, 100.0, 0, 0},
    };
    for (const Case& c : cases) {
        const std::optional<MultipointCalibration> got = solve_multipoint_calibration(c.spans);
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(got->n, c.n) << c.name;
        EXPECT_EQ(got->n_h, c.n_h) << c.name;
        EXPECT_EQ(got->n_v, c.n_v) << c.name;
        // Presence is compared first and the values only when both exist, so a missing axis is
        // reported without reading an empty optional.
        EXPECT_EQ(got->denom_h.has_value(), c.denom_h.has_value()) << c.name;
        if (got->denom_h && c.denom_h) {
            EXPECT_NEAR(*got->denom_h, *c.denom_h, 1e-9) << c.name;
        }
        EXPECT_EQ(got->denom_v.has_value(), c.denom_v.has_value()) << c.name;
        if (got->denom_v && c.denom_v) {
            EXPECT_NEAR(*got->denom_v, *c.denom_v, 1e-9) << c.name;
        }
        EXPECT_NEAR(got->denom_area, c.denom_area, 1e-6) << c.name;
        // The percentages are held to two decimals: the unrounded 1.9802 would not pass.
        EXPECT_DOUBLE_EQ(got->anisotropy_pct, c.anisotropy_pct) << c.name;
        EXPECT_DOUBLE_EQ(got->spread_pct, c.spread_pct) << c.name;
    }
}

// No spans, equal points, a real length of zero and a drawn length of 1e-10 all leave nothing to
// divide by, and the result is empty.
TEST(MultipointCalibration, GivesNothingWithoutAUsableSpan) {
    EXPECT_FALSE(solve_multipoint_calibration({}));
    EXPECT_FALSE(solve_multipoint_calibration({{1, 1, 1, 1, 500}, {0, 0, 10, 0, 0}, {0, 0, 0, 1e-10, 5}}));
}

TEST(MultipointCalibration, StatusNamesTheCountsAndTheAxisDifference) {
    struct Case {
        std::vector<CalibrationSpan> spans;
        const char* expected;
    };
    // The hint to add a span at right angles belongs to a single span; two spans on one axis give
    // just the counts.
    const std::vector<Case> cases = {
        {{across(100)},
         "現在 1本 (横1/縦0)\n※ 写真撮影の図面は縦横で縮尺が僅かにずれます。直交方向をもう1本足すと補正できます"},
        {{across(100), across(101)}, "現在 2本 (横2/縦0)"},
        // 102.63 / 100 → 2.63 %; 103 / 100 → 3 % written as 3.0
        {{across(102.63), down(100)}, "現在 2本 (横1/縦1) — 軸別縮尺差 2.63% を検出・自動補正します"},
        {{across(103), down(100)}, "現在 2本 (横1/縦1) — 軸別縮尺差 3.0% を検出・自動補正します"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(multipoint_status_text(*solve_multipoint_calibration(c.spans)), c.expected);
}

TEST(MultipointCalibration, RasterScaleCorrectsAxesFromOneAndAHalfPercent) {
    // Page points: 72 pt is 25.4 mm of paper, so a real length of 2540 mm over 72 pt is 1:100.
    const auto span = [](bool horizontal, double denom) {
        return horizontal ? CalibrationSpan{0, 0, 72, 0, 25.4 * denom} : CalibrationSpan{0, 0, 0, 72, 25.4 * denom};
    };
    // 1.4 / 101.4 is 1.38 %, under the limit, so both axes share the one denominator of about
    // 100.7.
    const RasterScale small = raster_scale_from_spans({span(true, 100), span(false, 101.4)});
    EXPECT_NEAR(small.denominator, std::sqrt(100 * 101.4), 1e-6);
    EXPECT_FALSE(small.axis_correction);
    EXPECT_EQ(small.status, "🎯 多点校正: 2本 → 1:100.7");

    const RasterScale large = raster_scale_from_spans({span(true, 100), span(false, 103)});
    const double area = std::sqrt(100 * 103.0);
    EXPECT_NEAR(large.denominator, area, 1e-6);
    ASSERT_TRUE(large.axis_correction);
    // The factors are about 0.985 and 1.015. Their product is 1, so the correction shifts scale
    // between the axes and leaves areas unchanged.
    EXPECT_NEAR(large.axis_correction->first, 100 / area, 1e-9);
    EXPECT_NEAR(large.axis_correction->second, 103 / area, 1e-9);
    EXPECT_EQ(large.status, "🎯 多点校正: 2本 → 1:101.5 (軸差2.91%を補正)");

    // With no usable span a denominator of 0 and an empty status stand for "no result", so callers
    // have to test for them.
    const RasterScale none = raster_scale_from_spans({{3, 3, 3, 3, 100}});
    EXPECT_EQ(none.denominator, 0.0);
    EXPECT_TRUE(none.status.empty());
}
