#pragma once
// One page of a vector PDF becomes a DXF drawing at real size in
// millimetres, written to a file: the scale decided, the paths sorted into
// lines, rectangles, circles and arcs, their ends snapped and their dash gaps
// bridged, the text written, and the later steps (regions, shape check,
// dimension snap, attribute take-over) run where asked. Nothing is kept
// between calls; the caller opens the saved file afterwards.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "modules/pdf/pdf_backend/budgets.h"
#include "modules/pdf/pdf_scale/pdf_scale.h"
#include "modules/pdf/pdf_vectorizer/geometry.h"
#include "modules/pdf/pdf_vectorizer/stages.h"

namespace pelmio::pdf_vectorizer {

/// Default shortest kept segment, paper points.
inline constexpr double MIN_LINE_LENGTH_PT = 0.15;
/// Above this many boundary segments the region extraction skips itself.
inline constexpr int REGION_MAX_SEGMENTS = 60000;

/// The stages' progress messages, in the order they run.
inline constexpr const char* MSG_OPEN = "PDFを開いています...";
inline constexpr const char* MSG_SCALE = "スケールを決定しています...";
inline constexpr const char* MSG_PREPARE = "DXF ドキュメントを準備中...";
inline constexpr const char* MSG_PATHS = "PDF パスを抽出中...";
inline constexpr const char* MSG_SNAP = "端点を統合中...";
inline constexpr const char* MSG_GAPS = "破線を連続線に統合中...";
inline constexpr const char* MSG_ENTITIES = "DXF エンティティを生成中...";
inline constexpr const char* MSG_REGIONS = "閉領域を生成中...";
inline constexpr const char* MSG_TEXT = "テキストを抽出中...";
inline constexpr const char* MSG_SHAPE = "形の自己採点中... (PDF の描画と重ねて比較)";
inline constexpr const char* MSG_DIM_SNAP = "寸法拘束を適用中...";
inline constexpr const char* MSG_ATTRIBUTES = "PDF のレイヤ・線種・線の太さを引き継ぎ中...";
inline constexpr const char* MSG_SAVE = "DXF を保存中...";
inline constexpr const char* MSG_DONE = "完了";

/// Why a page of long lines in every direction gets no shape grade.
inline constexpr const char* SHAPE_TOO_COSTLY =
    "形の自己採点を省略しました: ページ全体を横切る線が多すぎ、PDF の描画に時間がかかりすぎます";

/// The layer of the provisional boundaries drawn across door openings.
inline constexpr const char* BRIDGE_LAYER = "PELMIO_BRIDGE";

/// What one conversion gives back, whatever happened.
struct ConversionResult {
    /// True only when the DXF file was saved.
    bool success = false;
    std::string out_path;
    /// The denominator N of the scale 1:N applied.
    double scale_factor = 1.0;
    std::string scale_source;
    /// "high", "medium", "low" or "none".
    std::string scale_confidence = "none";
    /// The saved drawing holds no line, rectangle, circle, arc or text of the page.
    bool is_empty = false;
    /// Page width and height in display orientation, real millimetres.
    std::pair<double, double> real_size_mm{0.0, 0.0};
    nlohmann::json stats = nlohmann::json::object();
    /// Japanese, in the order they arose.
    std::vector<std::string> warnings;
    /// Why the conversion failed, or "cancelled".
    std::optional<std::string> error;
    bool cancelled = false;
};

/// Everything `convert` takes besides the two paths.
struct ConvertOptions {
    int page_index = 0;
    std::optional<double> scale_override;
    /// Two page points and the real distance between them.
    std::optional<pdf_scale::TwoPointCalibration> calibration;
    ProgressCallback progress_callback;
    bool enable_ocr = false;
    bool noise_filter = true;
    /// Shortest kept segment in paper points; none means MIN_LINE_LENGTH_PT.
    std::optional<double> noise_min_pt;
    bool extract_area_fills = false;
    bool reconstruct_arcs = true;
    bool extract_regions = false;
    bool region_bridge_openings = false;
    bool dim_exact_fit = false;
    bool enable_dim_snap = false;
    bool defer_ocr_scale = false;
    bool shape_check = true;
    std::optional<std::string> shape_debug_png;
    bool fill_hatch = false;
    /// "cap" or "em".
    std::string text_height_mode = "cap";
    bool use_pdf_layers = false;
    bool keep_dashes = false;
    bool keep_lineweights = false;
    /// What reading and converting the page may cost; a budget that is hit
    /// ends the conversion with its message in `error`, nothing written.
    pdf_backend::PdfBudgets budgets;
    /// Asked from any thread, often: true stops the conversion like a true
    /// progress answer, also inside the page's reading.
    std::function<bool()> stop_requested;
    /// Seconds the conversion may take; none or 0 for no limit.
    std::optional<double> time_budget_s;
};

/// The name of a line layer: "PDF_", the colour as six upper-case hex
/// digits, "_" and the paper width in hundredths of a millimetre (half to
/// even, at least three digits): a black line of 0.1 pt is PDF_000000_004.
std::string line_layer_name(int color, double width_pt);

/// The width a path paints on paper, in points: its own width times the
/// scale of its transform; a missing or zero width is a hairline of 0.1 pt.
double paper_width_pt(const pdf_backend::Drawing& path);

class PdfVectorizer {
public:
    /// Converts page `options.page_index` of `pdf_path` into `out_dxf_path`.
    /// Failures the user can act on come back in `error`; a failure reading
    /// the page or writing an entity leaves as an exception.
    ConversionResult convert(const std::string& pdf_path, const std::string& out_dxf_path,
                             const ConvertOptions& options = {}, const ConversionStages& stages = {}) const;
};

} // namespace pelmio::pdf_vectorizer
