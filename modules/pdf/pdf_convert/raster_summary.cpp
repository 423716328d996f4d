/*
 * Words the outcome of a raster conversion for the user and computes the denominator for a
 * two-point re-run. The texts are built from the conversion result, whose loosely typed statistics
 * are checked for presence and type before use, so a missing entry drops its line or counts as no
 * verdict. The confidence grade is worked out separately and handed to the summary by the caller.
 */
#include "modules/pdf/pdf_convert/raster_summary.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "modules/pdf/pdf_convert/confidence_marker.h"
#include "modules/pdf/pdf_scale/pdf_scale.h"

namespace pelmio::pdf_convert {
namespace {

constexpr double MIN_PAPER_SPAN_MM = 1e-6;

std::string with_decimals(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Returns a reference into `result`, or to a shared empty object when the entry is missing or not
// an object. Callers can search it without a further check, but must not keep it longer than
// `result` lives.
const nlohmann::json& raster_calibration_of(const raster_vectorizer::RasterConvertResult& result) {
    static const nlohmann::json empty = nlohmann::json::object();
    const auto it = result.stats.find("dim_calib");
    return it != result.stats.end() && it->is_object() ? *it : empty;
}

// Without a text verdict this is empty, which matches neither "mismatch" nor "agree": the grade is
// not lowered and no check line is shown.
std::string raster_verdict_of(const raster_vectorizer::RasterConvertResult& result) {
    const nlohmann::json& calib = raster_calibration_of(result);
    const auto it = calib.find("verdict");
    return it != calib.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A linear search where the first match wins. The result is a fresh string, so it does not depend
// on the table, which lives only for the call.
std::string raster_name_in(std::string_view key, std::initializer_list<std::pair<std::string_view, std::string_view>> table) {
    for (const auto& [k, name] : table)
        if (k == key) return std::string(name);
    return std::string(key);
}

} // namespace

std::string raster_scale_confidence(const raster_vectorizer::RasterConvertResult& result) {
    const std::string& source = result.scale_source;
    if (source == "manual") return "high";
    // Must come before the general "ocr" test, which would otherwise grade a contradicted title
    // scale as "medium".
    if (source == "ocr" && raster_verdict_of(result) == "mismatch") return "low";
    if (source == "ocr" || source == "dimension") return "medium";
    return "none";
}

bool should_offer_recalib(std::string_view confidence) {
    // The grades are listed one by one, so a word outside the four gets no offer.
    return confidence == "medium" || confidence == "low" || confidence == "none";
}

std::string raster_config_name(std::string_view config) {
    return raster_name_in(config, {{"skeleton", "部屋単位 (スケルトン)"},
                            {"faceline", "細部忠実 (面線)"},
                            {"graph", "✒ グラフ復元"},
                            {"redraw2", "✒ 清書v2 (引き直し)"}});
}

std::string raster_source_name(std::string_view source) {
    return raster_name_in(source, {{"manual", "手動/2点"},
                            {"ocr", "表題OCR"},
                            {"dimension", "寸法実測 (縮尺検算)"},
                            {"none", "検出失敗 (紙寸 1:1)"}});
}

// The grade is shown as given and not derived again from `result`, so the caller has to pass the
// one belonging to this conversion. Empty strings in the list are the blank lines between the
// blocks.
std::vector<std::string> raster_summary_lines(const raster_vectorizer::RasterConvertResult& result,
                                              const std::string& file_name, std::string_view confidence,
                                              const RasterWritten& written) {
    std::vector<std::string> lines;
    lines.push_back("✅ ラスタ変換完了: " + file_name);
    lines.push_back("信頼度: " + std::string(confidence_mark(confidence)));
    lines.emplace_back();
    lines.push_back("構成: " + raster_config_name(written.config));
    const std::string source = raster_source_name(result.scale_source);
    // Shown without decimals: 101.98 appears as 1:102. With no denominator only the source's name
    // is left to show.
    if (result.scale_denom)
        lines.push_back("縮尺: 1:" + with_decimals(*result.scale_denom, 0) + "  (" + source + ")");
    else
        lines.push_back("縮尺: " + source);
    // Only an "agree" verdict adds this line, and only when the measured denominator is a number;
    // a mismatch shows through the grade instead.
    if (raster_verdict_of(result) == "agree") {
        const nlohmann::json& calib = raster_calibration_of(result);
        const auto raw = calib.find("denom_raw");
        if (raw != calib.end() && raw->is_number())
            lines.push_back("縮尺検算: 寸法実測 1:" + with_decimals(raw->get<double>(), 0) + " と一致 ✓");
    }
    // Millimetres to metres with one decimal: 42050 by 29700 would read 42.0 or 42.1 by 29.7,
    // depending on how the first value rounds.
    lines.push_back("用紙実寸: " + with_decimals(result.page_size_mm.first / 1000.0, 1) + " m × " +
                    with_decimals(result.page_size_mm.second / 1000.0, 1) + " m");
    lines.push_back("抽出線分: " + std::to_string(result.segments_mm.size()) + " 本 (レイヤ PELMIO_RASTER)");
    // The value may be any JSON number; get<long long> cuts off a fraction, so 7.9 is shown as 7.
    if (const auto it = result.stats.find("skeleton_wall_close_px"); it != result.stats.end() && it->is_number())
        lines.push_back("壁厚推定: クロージング径 " + std::to_string(it->get<long long>()) + "px (自動)");
    // When regions were asked for, a count of 0 is still reported, so the user sees that none were
    // found. Bridges are mentioned only when there are some.
    if (written.regions_chosen) {
        lines.push_back("閉領域(求積用): " + std::to_string(written.region_count) + " 個 (レイヤ PELMIO_REGION)");
        if (written.bridge_count > 0)
            lines.push_back("開口部ブリッジ: " + std::to_string(written.bridge_count) +
                            " 本の仮境界 (レイヤ PELMIO_BRIDGE・橙)");
    }
    if (!result.warnings.empty()) {
        lines.emplace_back();
        lines.push_back("⚠ 警告:");
        for (const std::string& w : result.warnings) lines.push_back("  - " + w);
    }
    lines.emplace_back();
    lines.push_back("変換した DXF を Pelmio で開きますか？");
    return lines;
}

std::string raster_opened_status(const raster_vectorizer::RasterConvertResult& result, int region_count) {
    std::string text = "✅ ラスタ変換完了: " + std::to_string(result.segments_mm.size()) + " 本の線分";
    if (region_count > 0) text += " + 閉領域 " + std::to_string(region_count) + " 個";
    return text;
}

// Six significant digits without trailing zeros: 100.0 gives "1:100" and 101.98039 gives
// "1:101.98". From a million on, %g switches to an exponent, as in "1:1e+06".
std::string raster_drawing_scale(double denominator) {
    char text[64];
    std::snprintf(text, sizeof text, "1:%.6g", denominator);
    return text;
}

// Picks 72 points apart span 25.4 mm on paper, so a real length of 2540 mm gives 100.
std::optional<double> two_point_denominator(const dxf::Vec2& a_pt, const dxf::Vec2& b_pt, double real_mm) {
    const double paper_mm = std::hypot(b_pt.x - a_pt.x, b_pt.y - a_pt.y) * pdf_scale::PT_TO_MM;
    // Rejects picks too close together to divide by, and real lengths that are zero, negative or
    // infinite. Written as negated comparisons, the tests catch NaN as well.
    if (!(paper_mm > MIN_PAPER_SPAN_MM) || !(real_mm > 0.0) || !std::isfinite(real_mm)) return std::nullopt;
    return real_mm / paper_mm;
}

} // namespace pelmio::pdf_convert
