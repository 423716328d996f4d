// The grading and the done box of a scanned page's conversion: the
// confidence from the scale's source and the dimension check, the offer of
// a two-point re-run, every line of the summary, and the re-run's scale.
#include <gtest/gtest.h>

#include "modules/pdf/pdf_convert/confidence_marker.h"
#include "modules/pdf/pdf_convert/raster_summary.h"

namespace pelmio::pdf_convert {
namespace {

using raster_vectorizer::RasterConvertResult;

// The page is A3 paper multiplied by the denominator: 42000 by 29700 mm at 1:100, and the bare
// paper size when there is no scale. The check entry is added only for a given verdict, so without
// one the key is absent, as when no check ran.
RasterConvertResult scanned(const std::string& source, std::optional<double> denom, const char* verdict = nullptr) {
    RasterConvertResult r;
    r.success = true;
    r.scale_source = source;
    r.scale_denom = denom;
    r.page_size_mm = {420.0 * denom.value_or(1.0), 297.0 * denom.value_or(1.0)};
    r.segments_mm.assign(1234, dxf::Segment{{0, 0}, {1, 0}});
    if (verdict) r.stats["dim_calib"] = {{"verdict", verdict}, {"denom_raw", 100.4}};
    return r;
}

// A manual scale is high without any check. A scale read by OCR is medium when the dimensions
// agree or were adopted, and low on a mismatch, while one taken from the dimensions stays medium
// even then. A "text" source counts as no confidence.
TEST(RasterGrade, SourceAndCheckGiveTheConfidenceAndTheOffer) {
    struct Case {
        std::string source;
        const char* verdict;
        std::string grade;
    };
    const Case cases[] = {
        {"manual", nullptr, "high"},    {"ocr", "agree", "medium"}, {"ocr", "adopted", "medium"},
        {"dimension", nullptr, "medium"}, {"ocr", "mismatch", "low"}, {"dimension", "mismatch", "medium"},
        {"text", nullptr, "none"},      {"none", nullptr, "none"},
    };
    for (const Case& c : cases) {
        const std::string grade = raster_scale_confidence(scanned(c.source, 100.0, c.verdict));
        EXPECT_EQ(grade, c.grade) << c.source << " " << (c.verdict ? c.verdict : "-");
        // The re-run is offered for each grade below high, including "none".
        EXPECT_EQ(should_offer_recalib(grade), c.grade != "high") << c.source;
    }
    EXPECT_EQ(confidence_marker_text(raster_scale_confidence(scanned("ocr", 100.0, "mismatch"))), "低");
}

// Fixes the full order of the lines with each optional part present. The last argument holds the
// configuration, whether regions were asked for, their count and the number of bridges.
TEST(RasterSummary, TitleScaleConfirmedByLabelsWithRegionsAndWarnings) {
    RasterConvertResult r = scanned("ocr", 100.0, "agree");
    // This entry alone brings in the wall thickness line; the sparse case below lacks both.
    r.stats["skeleton_wall_close_px"] = 9;
    r.warnings = {"注意A"};
    const std::vector<std::string> expected = {
        "✅ ラスタ変換完了: ajc_(中).dxf",
        "信頼度: 中",
        "",
        "構成: 部屋単位 (スケルトン)",
        "縮尺: 1:100  (表題OCR)",
        "縮尺検算: 寸法実測 1:100 と一致 ✓",
        "用紙実寸: 42.0 m × 29.7 m",
        "抽出線分: 1234 本 (レイヤ PELMIO_RASTER)",
        "壁厚推定: クロージング径 9px (自動)",
        "閉領域(求積用): 12 個 (レイヤ PELMIO_REGION)",
        "開口部ブリッジ: 4 本の仮境界 (レイヤ PELMIO_BRIDGE・橙)",
        "",
        "⚠ 警告:",
        "  - 注意A",
        "",
        "変換した DXF を Pelmio で開きますか？",
    };
    EXPECT_EQ(raster_summary_lines(r, "ajc_(中).dxf", "medium", {"skeleton", true, 12, 4}), expected);
}

// The verdict is set but there is no scale, so no check line appears. The paper size falls back to
// 420 by 297 mm, written as 0.4 m by 0.3 m.
TEST(RasterSummary, WithoutScaleOrRegionsTheLinesStaySparse) {
    const RasterConvertResult none = scanned("none", std::nullopt, "adopted");
    const std::vector<std::string> lines = raster_summary_lines(none, "p_(ー).dxf", "none", {"faceline", false, 0, 0});
    const std::vector<std::string> expected = {
        "✅ ラスタ変換完了: p_(ー).dxf", "信頼度: ー", "", "構成: 細部忠実 (面線)", "縮尺: 検出失敗 (紙寸 1:1)",
        "用紙実寸: 0.4 m × 0.3 m", "抽出線分: 1234 本 (レイヤ PELMIO_RASTER)", "",
        "変換した DXF を Pelmio で開きますか？"};
    EXPECT_EQ(lines, expected);
    // Regions asked for but none bridged: the region line alone.
    const std::vector<std::string> asked = raster_summary_lines(none, "p.dxf", "none", {"skeleton", true, 0, 0});
    // Index 7 held the blank line when no regions were asked for. Now it is the region line, even
    // at a count of 0, and the blank directly after it shows that no bridge line was added.
    EXPECT_EQ(asked[7], "閉領域(求積用): 0 個 (レイヤ PELMIO_REGION)");
    EXPECT_EQ(asked[8], "");
}

// Index 3 is the configuration line and index 4 the scale line. A source or configuration without
// a display name is shown as it was given, so a new one still appears in the box.
TEST(RasterSummary, EverySourceAndConfigurationIsShown) {
    EXPECT_EQ(raster_summary_lines(scanned("text", 50.0), "a.dxf", "none", {"redraw2", false, 0, 0})[3],
              "構成: ✒ 清書v2 (引き直し)");
    EXPECT_EQ(raster_summary_lines(scanned("text", 50.0), "a.dxf", "none", {"graph", false, 0, 0})[4],
              "縮尺: 1:50  (text)");
    EXPECT_EQ(raster_config_name("other"), "other");
    EXPECT_EQ(raster_source_name("manual"), "手動/2点");
    EXPECT_EQ(raster_source_name("dimension"), "寸法実測 (縮尺検算)");
}

TEST(RasterOpened, StatusScaleAndTwoPointDenominator) {
    const RasterConvertResult r = scanned("manual", 100.0);
    EXPECT_EQ(raster_opened_status(r, 0), "✅ ラスタ変換完了: 1234 本の線分");
    EXPECT_EQ(raster_opened_status(r, 7), "✅ ラスタ変換完了: 1234 本の線分 + 閉領域 7 個");
    EXPECT_EQ(raster_drawing_scale(100.0), "1:100");
    EXPECT_EQ(raster_drawing_scale(141.42135), "1:141.421");
    // 72 points apart is 25.4 mm of paper; 2540 mm real is 1:100.
    const std::optional<double> d = two_point_denominator({100, 100}, {172, 100}, 2540.0);
    ASSERT_TRUE(d);
    EXPECT_NEAR(*d, 100.0, 1e-9);
    // Equal points give no paper length to divide by, and a real length of 0 gives no scale, so
    // both return an empty result.
    EXPECT_FALSE(two_point_denominator({100, 100}, {100, 100}, 2540.0));
    EXPECT_FALSE(two_point_denominator({100, 100}, {172, 100}, 0.0));
}

} // namespace
} // namespace pelmio::pdf_convert
