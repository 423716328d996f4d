#include "modules/pdf/pdf_convert/redraw_job.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "core/base/number_format.h"
#include "dxf/document/document.h"
#include "dxf/document/writer.h"
#include "modules/io/files/safe_write.h"
#include "modules/pdf/pdf_convert/confidence_marker.h"
#include "modules/pdf/raster_redraw/output.h"
#include "modules/pdf/raster_redraw/pipeline.h"

namespace pelmio::pdf_convert {
namespace {

using raster_redraw::RedrawResult;

// The denominator must be greater than this to count as a drawing scale: 1.0 or 1.0005 gives none,
// 50 gives one.
constexpr double REDRAW_OPEN_ABOVE = 1.001;

/// A whole number of the statistics; missing or not a number reads as 0.
long long count_in(const nlohmann::json& map, const char* key) {
    // Callers pass parts of the statistics that may be of another JSON type; whatever is not an
    // object counts as 0 before a key is looked up.
    if (!map.is_object()) return 0;
    const auto it = map.find(key);
    if (it == map.end() || !it->is_number()) return 0;
    // A fractional value is cut toward zero, so 12.9 counts as 12.
    return it->is_number_float() ? static_cast<long long>(it->get<double>()) : it->get<long long>();
}

// redraw_confidence tells the same three names apart. A new source has to be added in both places,
// otherwise it is shown as a failed detection at paper size with confidence "none".
std::string scale_source_text(const std::string& source) {
    if (source == "manual") return "手動/2点";
    if (source == "ocr") return "表題OCR";
    if (source == "dimension") return "寸法実測 (書かれた寸法で解決)";
    return "検出失敗 (紙寸 1:1)";
}

bool reviewed_todo(const RedrawResult::TodoRegion& region) {
    return region.kind != "text" && region.kind != "stain";
}

} // namespace

// An empty optional stands for a cancel and nothing else. In a returned result, look at
// result.success first: when it is false no drawing was built, and saved and save_error have no
// say.
std::optional<RedrawJobResult> run_redraw_job(const RedrawRequest& request,
                                              const raster_redraw::RedrawProgress& progress,
                                              const RedrawRun& run) {
    bool cancel_asked = false;
    // The cancel answer is latched: after progress has once returned true, each later call answers
    // true even if progress itself then says false. The flag also shows this function a cancel
    // that came inside the redraw, whatever result the redraw handed back. An empty progress never
    // cancels.
    const raster_redraw::RedrawProgress relayed = [&](const std::string& message, int percent) {
        if (progress && progress(message, percent)) cancel_asked = true;
        return cancel_asked;
    };
    RedrawJobResult out;
    // An empty run function, the default argument, tests false and selects the real pipeline. A
    // given one gets the same six arguments, including the relayed progress, so cancelling works
    // alike for both.
    out.result = run ? run(request.pdf_path, request.page_index, REDRAW_DPI, request.scale_denom, REDRAW_VLM, relayed)
                     : raster_redraw::redraw_page(request.pdf_path, request.page_index, REDRAW_DPI,
                                                  request.scale_denom, REDRAW_VLM, relayed);
    // Tested before success, so a cancelled redraw gives nothing whether it ended as a success or
    // a failure.
    if (cancel_asked) return std::nullopt;
    if (!out.result.success) return out;
    // the last moment a cancel leaves nothing behind: the underlay picture
    // goes to disk together with the drawing
    if (relayed("DXF を書き出し中...", 92)) return std::nullopt;
    std::unique_ptr<dxf::Document> doc = dxf::new_document(dxf::R2010, dxf::DocumentSetup::Standard);
    // the picture first, so that it lies under everything in the model space
    raster_redraw::attach_underlay(*doc, out.result, request.out_path);
    out.entity_count = raster_redraw::add_redraw_to_doc(*doc, out.result);
    try {
        // The writer only sees the temporary name it is handed and does not touch out_path itself.
        // u8path reads that name as UTF-8, which building a path straight from a std::string does
        // not do on Windows. saved is set only when this call returns without throwing.
        save_converted_dxf(request.out_path,
                           [&doc](const std::string& temp) { dxf::saveas(*doc, std::filesystem::u8path(temp)); });
        out.saved = true;
    } catch (const std::exception& e) {
        out.save_error = e.what();
    }
    return out;
}

std::string redraw_confidence(const std::string& scale_source) {
    if (scale_source == "manual") return "high";
    if (scale_source == "ocr" || scale_source == "dimension") return "medium";
    return "none";
}

// Empty strings are blank spacer lines. Missing statistics do not stop the text: counts read as 0,
// a missing model reads as "none", and the check's line is left out.
std::vector<std::string> redraw_summary_lines(const RedrawResult& result, const std::string& file_name) {
    std::vector<std::string> lines;
    lines.push_back("✅ 清書完了: " + file_name);
    lines.push_back("信頼度: " + std::string(confidence_mark(redraw_confidence(result.scale_source))));
    lines.emplace_back();
    lines.emplace_back("構成: 🧹 清書 (直交・寸法駆動の引き直し・実験)");
    const std::string source = scale_source_text(result.scale_source);
    if (result.scale_denom) {
        char denom[64];
        // Rounded to a whole number for reading: 99.6 is shown as 1:100, while
        // redraw_drawing_scale passes the unrounded value on.
        std::snprintf(denom, sizeof denom, "%.0f", *result.scale_denom);
        lines.push_back("縮尺: 1:" + std::string(denom) + "  (" + source + ")");
    } else {
        lines.push_back("縮尺: " + source);
    }
    // Dashed lines stay inside the total: 120 lines with 30 dashed read as 120, of which 30.
    const long long dashed = std::count_if(result.lines_mm.begin(), result.lines_mm.end(),
                                           [](const RedrawResult::Line& l) { return l.style == "dashed"; });
    lines.push_back("線分: " + std::to_string(result.lines_mm.size()) + " 本 (うち破線 " + std::to_string(dashed) +
                    ") / 円: " + std::to_string(result.circles_mm.size()) +
                    " / 寸法: " + std::to_string(result.dims_mm.size()));
    std::string constraints = "寸法拘束: " + std::to_string(count_in(result.stats, "n_dim_constraints")) + " 本";
    const auto model = result.stats.find("vlm_model");
    // A missing entry, one that is not a string and the word "none" itself all lead to the wording
    // that no model was used.
    const std::string model_name = model != result.stats.end() && model->is_string() ? model->get<std::string>()
                                                                                      : std::string("none");
    if (model_name != "none") {
        const auto calib = result.stats.find("dim_calib");
        const long long read = calib != result.stats.end() ? count_in(*calib, "vlm_read") : 0;
        constraints += " (AI読取 " + std::to_string(read) + "件・画像: " + model_name + ")";
    } else {
        constraints += " (AI読取なし・画像: モデルなし — Ollama 未起動か vision 対応モデル未導入)";
    }
    lines.push_back(constraints);
    const auto verify = result.stats.find("verify");
    if (verify != result.stats.end() && verify->is_object() && verify->contains("coverage") &&
        (*verify)["coverage"].is_number()) {
        char percent[32];
        std::snprintf(percent, sizeof percent, "%.0f", (*verify)["coverage"].get<double>() * 100.0);
        const long long todo = std::count_if(result.todo_regions.begin(), result.todo_regions.end(), reviewed_todo);
        // The arc number adds two counts: 3 arcs_recovered and 2 dashed_arcs show as 5. The CHECK
        // number is the plain length of check_lines.
        lines.push_back("検証: 構造インク説明率 " + std::string(percent) + "% / 回収 弧" +
                        std::to_string(count_in(*verify, "arcs_recovered") + count_in(*verify, "dashed_arcs")) +
                        "・線" + std::to_string(count_in(*verify, "lines_recovered")) + " / 要確認 TODO" +
                        std::to_string(todo) + "・CHECK" + std::to_string(result.check_lines.size()));
    }
    if (!result.warnings.empty()) {
        lines.emplace_back();
        lines.emplace_back("⚠ 警告:");
        for (const std::string& warning : result.warnings) lines.push_back("  - " + warning);
    }
    lines.emplace_back();
    lines.emplace_back("※ 清書は実験機能です。原図PDFを背景表示して重ね、要所を確認してください。");
    lines.emplace_back();
    lines.emplace_back("清書した DXF を Pelmio で開きますか？");
    return lines;
}

std::string redraw_opened_status(int entity_count) {
    return "✅ 清書完了: " + std::to_string(entity_count) + " 実体 (線/円/弧/寸法)";
}

std::optional<std::string> redraw_drawing_scale(const RedrawResult& result) {
    // Written as a negated "greater than" so that a NaN denominator is refused as well.
    if (!result.scale_denom || !(*result.scale_denom > REDRAW_OPEN_ABOVE)) return std::nullopt;
    return "1:" + format_general(*result.scale_denom);
}

std::vector<ReviewItem> redraw_review_items(const RedrawResult& result) {
    std::vector<ReviewItem> items;
    for (const RedrawResult::TodoRegion& region : result.todo_regions)
        if (reviewed_todo(region)) items.push_back({region.bbox_mm, "⚠ 未回収の図形候補 (TODO枠)"});
    for (const int index : result.check_lines) {
        // The entries are positions in lines_mm. One outside the list is skipped, and the sign is
        // tested before the cast to an unsigned index below.
        if (index < 0 || index >= static_cast<int>(result.lines_mm.size())) continue;
        const dxf::Segment& line = result.lines_mm[static_cast<std::size_t>(index)].line;
        items.push_back({dxf::Box::around(line.a, line.b), "❓ 実インク支持の弱い線 (CHECKレイヤ)"});
    }
    return items;
}

// The minimum size gives a flat line a view with some height. Corners (30, 5) and (10, 5) give w =
// 20 and h = 1, so left is 5 and bottom 4.75; the view is 30 by 1.5 and ends at (35, 6.25).
dxf::Box zoom_target_rect(double x0, double y0, double x1, double y1) {
    const double w = std::max(1.0, std::abs(x1 - x0));
    const double h = std::max(1.0, std::abs(y1 - y0));
    const double left = std::min(x0, x1) - 0.25 * w;
    const double bottom = std::min(y0, y1) - 0.25 * h;
    return {left, bottom, left + 1.5 * w, bottom + 1.5 * h};
}

} // namespace pelmio::pdf_convert
