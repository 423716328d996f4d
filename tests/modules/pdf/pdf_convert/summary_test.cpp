/*
 * Checks the text shown after a conversion: a hand-made result goes in and the lines, the opening
 * scale and the status text are compared, with no PDF read. A small fixture supplies the usual
 * counts, and the tests add statistics to it or start from an empty result. Both the order of the
 * lines and the exact wording are fixed here, so a changed text in the summary needs its
 * counterpart changed in these tests.
 */
#include <gtest/gtest.h>

#include "modules/pdf/pdf_convert/summary.h"

using namespace pelmio;
using namespace pelmio::pdf_convert;
using pdf_vectorizer::ConversionResult;

namespace {

ConversionResult converted() {
    ConversionResult r;
    r.success = true;
    r.scale_factor = 100.0;
    r.scale_source = "寸法ラベル";
    r.scale_confidence = "high";
    r.real_size_mm = {42000.0, 29700.0};
    // Just the everyday counts are set. Keys for optional lines are left out on purpose, so that a
    // test adding one can tie the extra line to it.
    r.stats = {{"line_entities", 1200}, {"rect_lwpolyline", 30}, {"text_entities", 85},
               {"endpoints_merged_clusters", 400}, {"gap_bridged", 12}, {"total_ms", 640}};
    return r;
}

} // namespace

TEST(ConversionSummary, ListsTheResultInItsFixedOrder) {
    ConversionResult r = converted();
    // The residuals are shown with at most two decimals, 0.0412 as 0.04 and 0.31 as it is. The
    // sheet size changes unit, from 42000 mm to 42.0 m.
    r.stats["dim_calib"] = {{"pairs", 14}, {"residual_med_pct", 0.0412}, {"residual_max_pct", 0.31}};
    r.warnings = {"注意その1", "注意その2"};
    const std::vector<std::string> expected = {
        "✅ 変換完了: plan_(高).dxf",
        "縮尺の信頼度: 高",
        "",
        "スケール: 1:100.0  (寸法ラベル)",
        "実寸: 42.0 m × 29.7 m",
        "縮尺検算: 寸法14組と照合 — 残差 中央0.04% / 最大0.31%",
        "",
        "LINE: 1200 本",
        "LWPOLYLINE: 30 個",
        "TEXT: 85 個",
        "端点統合: 400 クラスタ",
        "破線ブリッジ: 12 件",
        "処理時間: 640 ms",
        "",
        "⚠ 警告:",
        "  - 注意その1",
        "  - 注意その2",
        "",
        "変換した DXF を Pelmio で開きますか？",
    };
    EXPECT_EQ(summary_lines(r, "plan_(高).dxf", false, {}), expected);
}

TEST(ConversionSummary, OptionalLinesFollowTheirStatistics) {
    struct Case {
        const char* name;
        nlohmann::json extra;
        bool regions;
        std::vector<std::string> present, absent;
    };
    // Three rules are at work. A key that is missing hides its line; a count of zero hides the
    // fill line but not the region line, where 0 is an answer to a choice the user made; and
    // region lines need that choice as well as the numbers. A null recall must not be read as a
    // number. The value 91.25 lies exactly between two decimals and is shown as 91.2.
    const std::vector<Case> cases = {
        {"shape graded", {{"shape_check", {{"grade", "medium"}, {"recall_pct", 91.25}, {"surplus_pct", 3.04}}}}, false,
         {"形の再現: 中  (再現 91.2% / 余剰 3.0%・PDF の描画と重ねて比較)"}, {}},
        {"shape without lines", {{"shape_check", {{"grade", "none"}, {"recall_pct", nullptr}}}}, false,
         {"形の再現: ー  (比べる線が無い)"}, {}},
        {"no shape check", nlohmann::json::object(), false, {}, {"形の再現"}},
        {"fills", {{"fill_hatches", 7}}, false, {"HATCH (塗りの面): 7 個"}, {}},
        {"no fills", {{"fill_hatches", 0}}, false, {}, {"HATCH"}},
        {"regions", {{"region_polygons", 9}, {"region_bridges", 2}}, true,
         {"閉領域(求積用): 9 個 (レイヤ PELMIO_REGION)", "開口部ブリッジ: 2 本の仮境界 (レイヤ PELMIO_BRIDGE・橙)"}, {}},
        {"regions not chosen", {{"region_polygons", 9}, {"region_bridges", 2}}, false, {}, {"閉領域", "開口部"}},
        {"regions without bridges", {{"region_polygons", 0}}, true, {"閉領域(求積用): 0 個 (レイヤ PELMIO_REGION)"},
         {"開口部"}},
        {"written scales", {{"written_scales", {"1:100 「縮尺 1/100」 (表題欄の縮尺欄) — 寸法ラベルの校正と一致"}}}, false,
         {"縮尺表記:", "  1:100 「縮尺 1/100」 (表題欄の縮尺欄) — 寸法ラベルの校正と一致"}, {}},
        {"no written scale", nlohmann::json::object(), false, {}, {"縮尺表記", "読めない", "文字: "}},
        {"unreadable text", {{"unreadable_text_runs", 3}, {"unreadable_text_chars", 12}, {"unreadable_page_chars", 40}},
         false,
         {"読めない文字列: 3 件 (12 文字) は書き出していません",
          "文字: ページの文字 40 個が読めません (文字コードの無いフォント) — 縮尺表記・寸法を文字から読めません"},
         {}},
    };
    for (const Case& c : cases) {
        ConversionResult r = converted();
        // update() replaces whole top-level keys, so each case starts from the same fixture and
        // adds just its own statistics.
        r.stats.update(c.extra);
        const std::vector<std::string> lines = summary_lines(r, "plan.dxf", c.regions, {});
        std::string all;
        for (const std::string& line : lines) all += line + "\n";
        // A wanted text must reach to the end of its line, so an unexpected addition fails. An
        // unwanted one is a mere fragment and may not appear anywhere.
        for (const std::string& want : c.present) EXPECT_NE(all.find(want + "\n"), std::string::npos) << c.name << ": " << want;
        for (const std::string& not_want : c.absent) EXPECT_EQ(all.find(not_want), std::string::npos) << c.name;
    }
}

TEST(ConversionSummary, MissingCountsReadAsZero) {
    ConversionResult r;
    // An empty object rather than null, so that lookups by key find an object with nothing in it.
    // The grade is left at its default and must read as unknown.
    r.stats = nlohmann::json::object();
    const std::vector<std::string> lines = summary_lines(r, "x.dxf", false, {});
    EXPECT_EQ(lines[1], "縮尺の信頼度: ー");
    EXPECT_EQ(lines[6], "LINE: 0 本");
    EXPECT_EQ(lines.back(), "変換した DXF を Pelmio で開きますか？");
}

TEST(ConversionSummary, OpensAtTheScaleOnlyWhenItIsTrusted) {
    struct Case {
        double factor;
        const char* confidence;
        std::optional<std::string> expected;
    };
    // Both high and medium are trusted. A factor up to 1.001 counts as full size and gives no
    // scale, while 1.0011 already does; the pair pins the limit from both sides. Other factors
    // keep six significant digits, so 141.4213562 becomes 141.421.
    for (const Case& c : {Case{100, "high", "1:100"}, Case{141.4213562, "medium", "1:141.421"},
                          Case{1.001, "high", std::nullopt}, Case{1.0011, "high", "1:1.0011"},
                          Case{100, "low", std::nullopt}, Case{100, "none", std::nullopt}}) {
        ConversionResult r;
        r.scale_factor = c.factor;
        r.scale_confidence = c.confidence;
        EXPECT_EQ(converted_drawing_scale(r), c.expected) << c.factor << " " << c.confidence;
    }
}

TEST(ConversionSummary, OpenedStatusCountsLinesAndTexts) {
    // The counts are the fixture's line_entities and text_entities; the other statistics have no
    // place in this short text.
    EXPECT_EQ(opened_status(converted(), {}), "✅ 変換完了: 線 1200 本・文字 85 個");
}
