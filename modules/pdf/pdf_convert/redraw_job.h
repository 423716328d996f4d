#pragma once
// The clean redraw of one scanned page as the window runs it, without the
// window: the redraw, the drawing it fills (underlay first, then the
// geometry) and its safe save; the scale confidence the file name is marked
// with; the summary box's lines; the places the review queue lists and the
// rectangle a queue row zooms to.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dxf/math/shapes.h"
#include "modules/pdf/raster_redraw/redraw_types.h"
#include "modules/pdf/raster_redraw/solve.h"

namespace pelmio::pdf_convert {

/// The redraw itself: PDF path, page from 0, dpi, scale denominator (0 for
/// automatic), vision model, progress. Tests put a recorded result here.
using RedrawRun = std::function<raster_redraw::RedrawResult(const std::string& pdf_path, int page, int dpi,
                                                            double scale_denom, const std::string& vlm,
                                                            const raster_redraw::RedrawProgress& progress)>;

struct RedrawRequest {
    std::string pdf_path;
    int page_index = 0;  ///< from 0
    std::string out_path;
    /// 0 for automatic, greater than 0 for a typed or two-point scale.
    double scale_denom = 0.0;
};

/// What the job gives back to the window.
struct RedrawJobResult {
    raster_redraw::RedrawResult result;
    int entity_count = 0;
    /// The drawing is on disk at the request's path.
    bool saved = false;
    /// The save's failure text; the result was a success but nothing is on disk.
    std::optional<std::string> save_error;
};

/// The page dpi and the vision model the window's redraw asks for.
inline constexpr int REDRAW_DPI = 300;
inline constexpr const char* REDRAW_VLM = "auto";

/// Runs the redraw (`run`, by default the real one) and, on success, writes
/// a new R2010 drawing with the underlay first and the geometry after it and
/// saves it through the safe save. `progress` hears each stage and answers
/// whether to cancel. Nothing when a cancel came before the save: no file and
/// no underlay picture are written then. A saved drawing wins over a cancel
/// that came while saving: the caller gets it and finishes it. A failure
/// while building the drawing propagates.
std::optional<RedrawJobResult> run_redraw_job(const RedrawRequest& request,
                                              const raster_redraw::RedrawProgress& progress,
                                              const RedrawRun& run = {});

/// "manual" → "high"; "ocr" and "dimension" → "medium"; anything else "none".
std::string redraw_confidence(const std::string& scale_source);

/// The summary box's lines: done and file, confidence, configuration,
/// scale, counts, constraints with the vision model, the check's coverage,
/// warnings, the experimental note and the question.
std::vector<std::string> redraw_summary_lines(const raster_redraw::RedrawResult& result,
                                              const std::string& file_name);

/// "✅ 清書完了: {N} 実体 (線/円/弧/寸法)".
std::string redraw_opened_status(int entity_count);

/// The drawing scale a redrawn drawing opens at ("1:100"), only above 1:1.001.
std::optional<std::string> redraw_drawing_scale(const raster_redraw::RedrawResult& result);

/// One place the review queue lists.
struct ReviewItem {
    dxf::Box box;  ///< drawing millimetres
    std::string label;
};

/// The TODO regions other than texts and stains, then the check lines that
/// index a line, each with its box and label.
std::vector<ReviewItem> redraw_review_items(const raster_redraw::RedrawResult& result);

/// The view a queue row zooms to: the rectangle (corners in any order) at
/// least 1 mm wide and high, with a quarter of its size added on each side.
dxf::Box zoom_target_rect(double x0, double y0, double x1, double y1);

} // namespace pelmio::pdf_convert
