// The scale decision of the raster page conversion: the six rows of the
// table between the title band's scale and the labels' measured one, their
// warnings, and the hint that the title band was cut off.
#include <gtest/gtest.h>

#include "modules/pdf/raster_convert/raster_convert.h"

namespace pelmio::raster_convert {
namespace {

using Denom = std::optional<double>;

// The two counts are separate because labels can be measured without agreeing: the strong row
// without a title has 7 measured, of which 6 are inliers. The row with nothing at all passes an
// empty object instead, so the decision must also cope with these keys being absent.
nlohmann::json calib(int inliers, double spread, int measured) {
    return {{"n_inliers", inliers}, {"spread", spread}, {"n_measured", measured}};
}

TEST(RasterScaleVerdict, DecidesByTheFirstRowThatApplies) {
    struct Case {
        const char* name;
        Denom title, measured;
        nlohmann::json calib;
        Denom denom;
        const char* source;
        std::optional<std::string> verdict;
        const char* warning_start;  ///< empty: no warning
    };
    // Deviation is taken against the title: |120 - 100| / 100 = 0.2 still agrees, while 130 gives
    // 0.3. The two rows at 0.3 share a spread of 0.05, so the step from 4 to 5 inliers alone turns
    // a mismatch into an adoption. Likewise, four scattered labels give a warning and two stay
    // silent.
    const Case cases[] = {
        {"dev exactly 0.2 agrees", 100.0, 120.0, calib(3, 0.1, 3), 100.0, "ocr", "agree", ""},
        {"strong and 30 % off", 100.0, 130.0, calib(5, 0.05, 5), 130.0, "dimension", "adopted",
         "表題OCRの縮尺 1:100 は寸法実測 1:130 と 30% 乖離しています"},
        {"weak and 30 % off", 100.0, 130.0, calib(4, 0.05, 4), 100.0, "ocr", "mismatch",
         "⚠ 表題OCRの縮尺 1:100 は寸法実測 (約 1:130) と乖離しています"},
        {"no title, strong labels", std::nullopt, 141.4, calib(6, 0.03, 7), 141.4, "dimension", "adopted_no_ocr",
         "表題の縮尺は読めませんでしたが、寸法ラベル6組の画素実測から 1:141 を推定しました"},
        {"title, labels scattered", 100.0, std::nullopt, calib(0, 1.0, 4), 100.0, "ocr", "unverified",
         "表題OCR縮尺の寸法実測検算が成立しませんでした"},
        {"title, two labels only", 100.0, std::nullopt, calib(0, 1.0, 2), 100.0, "ocr", "unverified", ""},
        {"no title, weak labels", std::nullopt, 95.0, calib(3, 0.1, 3), std::nullopt, "none", "weak_estimate",
         "縮尺を検出できませんでした。"},
        {"nothing at all", std::nullopt, std::nullopt, nlohmann::json::object(), std::nullopt, "none", std::nullopt,
         "縮尺を検出できませんでした。"},
    };
    for (const Case& c : cases) {
        // The edge probe answers false in every row, so no cut hint is added here; the next test
        // covers it.
        const ScaleVerdict v = decide_raster_scale(c.title, c.measured, c.calib, [] { return false; });
        EXPECT_EQ(v.denom, c.denom) << c.name;
        EXPECT_EQ(v.source, c.source) << c.name;
        EXPECT_EQ(v.verdict, c.verdict) << c.name;
        if (*c.warning_start == '\0') {
            EXPECT_FALSE(v.warning) << c.name << ": " << v.warning.value_or("");
        } else {
            // Stops the test here if the warning is absent, since the next line dereferences it.
            ASSERT_TRUE(v.warning) << c.name;
            // Searching backwards from position 0 can only match at the very start, so this is a
            // prefix test and the rest of the wording stays free.
            EXPECT_EQ(v.warning->rfind(c.warning_start, 0), 0u) << c.name << ": " << *v.warning;
        }
    }
}

TEST(RasterScaleVerdict, W5CarriesTheCutAndWeakHints) {
    const std::string cut = " 紙の下端に文字/線が接しています";
    const std::string weak = " 参考: 寸法実測では 1:95 前後と推定されます (支持不足のため未採用)。";
    int asked = 0;
    // The comma counts the call and then yields true, so the probe reports a cut however often it
    // is asked.
    const auto cut_off = [&asked] { return ++asked, true; };
    const ScaleVerdict both = decide_raster_scale(std::nullopt, 95.0, calib(3, 0.1, 3), cut_off);
    ASSERT_TRUE(both.warning);
    const std::size_t at_cut = both.warning->find(cut), at_weak = both.warning->find(weak);
    ASSERT_NE(at_cut, std::string::npos);
    ASSERT_NE(at_weak, std::string::npos);
    EXPECT_LT(at_cut, at_weak);
    EXPECT_EQ(at_weak + weak.size(), both.warning->size());
    // The edge is looked at only when W5 is given.
    asked = 0;
    decide_raster_scale(100.0, 100.0, calib(5, 0.0, 5), cut_off);
    EXPECT_EQ(asked, 0);
}

TEST(RasterScaleVerdict, BottomEdgeInkOverTwoPercent) {
    struct Case {
        int rows_inked;  ///< dark rows at the bottom of a 1000 × 1000 page (its band is 15 rows)
        int columns;     ///< over this many columns
        bool cut;
    };
    // The limit is a share of the band's 15 × 1000 = 15000 pixels, and it is exclusive. 15 × 20 =
    // 300 is exactly 2 % and passes, 15 × 21 = 315 is cut, and a single row of 400 is enough at
    // about 2.7 %.
    for (const Case& c : {Case{0, 0, false}, Case{15, 20, false}, Case{15, 21, true}, Case{1, 400, true}}) {
        cv::Mat gray(1000, 1000, CV_8U, cv::Scalar(255));
        if (c.rows_inked > 0) gray(cv::Rect(0, 1000 - c.rows_inked, c.columns, c.rows_inked)) = 0;
        EXPECT_EQ(bottom_edge_inked(gray), c.cut) << c.rows_inked << "×" << c.columns;
    }
    EXPECT_FALSE(bottom_edge_inked(cv::Mat()));
}

} // namespace
} // namespace pelmio::raster_convert
