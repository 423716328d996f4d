/*
 * Words the outcome of a vector conversion from the ConversionResult, mainly from its statistics,
 * a JSON map in which entries may be missing. Small readers turn a missing or mistyped entry into
 * 0, nothing or an empty map, so the text builders can ask for keys without checking them first.
 * The summary and the status line read the same entity counts, and both leave the wording of the
 * take-over options to pdf_layers. The opening scale depends on the factor and its confidence
 * alone.
 */
#include "modules/pdf/pdf_convert/summary.h"

#include <cstdio>

#include "core/base/number_format.h"
#include "modules/pdf/pdf_convert/confidence_marker.h"

namespace pelmio::pdf_convert {
namespace {

// Keeps a factor of 1, or one a rounding error above it, from being handed on as a drawing scale.
constexpr double OPEN_AT_SCALE_ABOVE = 1.001;

// The number of decimals fills the "*" of the format: 12.34 with 1 gives "12.3". snprintf stops at
// 63 characters, so a huge value is cut short and cannot overrun the buffer.
std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

/// A count of the statistics; missing or not a number reads as 0.
long long count_of(const nlohmann::json& stats, const char* key) {
    const auto it = stats.find(key);
    if (it == stats.end() || !it->is_number()) return 0;
    // Fractions are cut toward zero: 41.8 counts as 41.
    return it->is_number_float() ? static_cast<long long>(it->get<double>()) : it->get<long long>();
}

// Unlike count_of, this tells a missing value from a real 0, so the caller can drop the text or
// choose its own default.
std::optional<double> number_of(const nlohmann::json& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

} // namespace

nlohmann::json shape_result(const pdf_vectorizer::ConversionResult& result) {
    const auto it = result.stats.find("shape_check");
    return it != result.stats.end() && it->is_object() ? *it : nlohmann::json::object();
}

std::optional<std::string> shape_grade(const pdf_vectorizer::ConversionResult& result) {
    // shape_result returns a copy; it has to stay in a local variable because the iterator below
    // points into it.
    const nlohmann::json shape = shape_result(result);
    const auto it = shape.find("grade");
    if (it == shape.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The lines are shown in the order they are added, and the empty ones are spacers. Some lines
// depend on a count, an object or a flag, so no line after the first two has a fixed position.
std::vector<std::string> summary_lines(const pdf_vectorizer::ConversionResult& result, const std::string& file_name,
                                       bool regions_chosen, const pdf_layers::InheritFlags& flags) {
    const nlohmann::json& stats = result.stats;
    std::vector<std::string> lines;
    lines.push_back("✅ 変換完了: " + file_name);
    lines.push_back("縮尺の信頼度: " + std::string(confidence_mark(result.scale_confidence)));
    if (const std::optional<std::string> grade = shape_grade(result)) {
        const nlohmann::json shape = shape_result(result);
        std::string line = "形の再現: " + std::string(confidence_mark(*grade));
        // Both percentages are needed for the figures; if either is missing, the line ends with
        // the wording that there is nothing to compare.
        const std::optional<double> recall = number_of(shape, "recall_pct"), surplus = number_of(shape, "surplus_pct");
        if (recall && surplus)
            line += "  (再現 " + fixed(*recall, 1) + "% / 余剰 " + fixed(*surplus, 1) + "%・PDF の描画と重ねて比較)";
        else
            line += "  (比べる線が無い)";
        lines.push_back(line);
    }
    lines.emplace_back();
    // no scale found is said as such: the drawing is the paper at 1:1, not a scale of 1:1
    if (result.scale_confidence == "none")
        lines.push_back("スケール: 縮尺不明 — 1:1 で出力  (" + result.scale_source + ")");
    else
        lines.push_back("スケール: 1:" + fixed(result.scale_factor, 1) + "  (" + result.scale_source + ")");
    // The notes are shown as they were written; an entry that is not a string is passed over.
    if (const auto written = stats.find("written_scales"); written != stats.end() && written->is_array()) {
        lines.emplace_back("縮尺表記:");
        for (const nlohmann::json& note : *written)
            if (note.is_string()) lines.push_back("  " + note.get<std::string>());
    }
    // The count is also the condition, so 0 or a missing entry hides the line. The unreadable
    // text, fill and bridge lines below work the same way.
    if (const long long page_chars = count_of(stats, "unreadable_page_chars"))
        lines.push_back("文字: ページの文字 " + std::to_string(page_chars) +
                        " 個が読めません (文字コードの無いフォント) — 縮尺表記・寸法を文字から読めません");
    // Millimetres divided by 1000 give metres: 42000 by 29700 reads as 42.0 m × 29.7 m.
    lines.push_back("実寸: " + fixed(result.real_size_mm.first / 1000.0, 1) + " m × " +
                    fixed(result.real_size_mm.second / 1000.0, 1) + " m");
    if (const auto calib = stats.find("dim_calib"); calib != stats.end() && calib->is_object())
        lines.push_back("縮尺検算: 寸法" + std::to_string(count_of(*calib, "pairs")) + "組と照合 — 残差 中央" +
                        fixed(number_of(*calib, "residual_med_pct").value_or(0.0), 2) + "% / 最大" +
                        fixed(number_of(*calib, "residual_max_pct").value_or(0.0), 2) + "%");
    lines.emplace_back();
    // These three counts are listed even at 0, so a drawing without any text says so.
    lines.push_back("LINE: " + std::to_string(count_of(stats, "line_entities")) + " 本");
    lines.push_back("LWPOLYLINE: " + std::to_string(count_of(stats, "rect_lwpolyline")) + " 個");
    lines.push_back("TEXT: " + std::to_string(count_of(stats, "text_entities")) + " 個");
    if (const long long left_out = count_of(stats, "unreadable_text_runs"))
        lines.push_back("読めない文字列: " + std::to_string(left_out) + " 件 (" +
                        std::to_string(count_of(stats, "unreadable_text_chars")) + " 文字) は書き出していません");
    if (const long long fills = count_of(stats, "fill_hatches"))
        lines.push_back("HATCH (塗りの面): " + std::to_string(fills) + " 個");
    lines.push_back("端点統合: " + std::to_string(count_of(stats, "endpoints_merged_clusters")) + " クラスタ");
    lines.push_back("破線ブリッジ: " + std::to_string(count_of(stats, "gap_bridged")) + " 件");
    // Depends on what was asked for, not on what was found: regions that were requested but not
    // found are reported as 0, and without a request nothing is said about them.
    if (regions_chosen) {
        lines.push_back("閉領域(求積用): " + std::to_string(count_of(stats, "region_polygons")) +
                        " 個 (レイヤ PELMIO_REGION)");
        if (const long long bridges = count_of(stats, "region_bridges"))
            lines.push_back("開口部ブリッジ: " + std::to_string(bridges) + " 本の仮境界 (レイヤ PELMIO_BRIDGE・橙)");
    }
    for (std::string& line : pdf_layers::inherit_summary_lines(stats, flags)) lines.push_back(std::move(line));
    lines.push_back("処理時間: " + std::to_string(count_of(stats, "total_ms")) + " ms");
    if (!result.warnings.empty()) {
        lines.emplace_back();
        lines.emplace_back("⚠ 警告:");
        for (const std::string& warning : result.warnings) lines.push_back("  - " + warning);
    }
    lines.emplace_back();
    lines.emplace_back("変換した DXF を Pelmio で開きますか？");
    return lines;
}

std::string opened_status(const pdf_vectorizer::ConversionResult& result, const pdf_layers::InheritFlags& flags) {
    // The tag is joined without a separator, so any spacing before it has to come from
    // inherit_log_tag.
    return "✅ 変換完了: 線 " + std::to_string(count_of(result.stats, "line_entities")) + " 本・文字 " +
           std::to_string(count_of(result.stats, "text_entities")) + " 個" +
           pdf_layers::inherit_log_tag(result.stats, flags);
}

std::optional<std::string> converted_drawing_scale(const pdf_vectorizer::ConversionResult& result) {
    // The negated comparison refuses a NaN factor too.
    if (!(result.scale_factor > OPEN_AT_SCALE_ABOVE)) return std::nullopt;
    // Any other confidence text gives no scale: a factor of 100 opens at 1:100 with "high", but
    // with "none" the function returns nothing.
    if (result.scale_confidence != "high" && result.scale_confidence != "medium") return std::nullopt;
    // Keeps digits that the summary rounds away: 141.421 appears there as 141.4.
    return "1:" + format_general(result.scale_factor);
}

} // namespace pelmio::pdf_convert
