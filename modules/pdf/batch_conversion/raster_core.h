#pragma once
// One scanned page of a batch (or a weak page redone from the batch dialog)
// into a marked DXF file, through the raster job the window's conversion
// uses: convert, write, regions with their pathological-sheet test and the
// faceline fallback, save, confidence marker.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "modules/pdf/pdf_vectorizer/stages.h"

namespace pelmio::batch_conversion {

struct RasterCoreOptions {
    /// "skeleton", "faceline", "graph" or "redraw2".
    std::string raster_config = "skeleton";
    /// Above 0 the scale for the page; 0 detects it.
    double scale_denom = 0.0;
    /// "auto" lets the scale check use a local vision model (and goes on
    /// with OCR when none answers), "off" reads by OCR alone.
    std::string dim_vlm = "off";
    bool extract_regions = false;
    bool bridge_openings = false;
    /// Message and percentage; true asks to cancel.
    pdf_vectorizer::ProgressCallback progress_callback;
};

/// What one raster page came to, whatever happened.
struct RasterCoreResult {
    bool success = false;
    /// The requested path; on success the saved and marked file.
    std::string out_path;
    int segments = 0;
    std::optional<double> scale_denom;
    /// "manual", "ocr", "dimension", "text" or "none".
    std::string scale_source = "none";
    /// "high", "medium", "low" or "none".
    std::string confidence = "none";
    int n_regions = 0;
    int n_bridges = 0;
    std::vector<std::string> warnings;
    /// "cancelled", the converter's error, or "変換失敗"; empty on success.
    std::string error;
    std::string pdf_path;
    int page_index = 0;
    /// The configuration asked for, "faceline" after the fallback.
    std::string config_used;
};

/// The dictionary form, keys as the fields' names (a null scale without one).
nlohmann::json to_json(const RasterCoreResult& result);

/// The confidence of a raster page: "high" for a manual scale, "medium"
/// for "ocr" or "dimension", "low" for an OCR scale whose dimension check
/// says "mismatch", "none" otherwise.
std::string raster_confidence(const std::string& scale_source, const std::optional<std::string>& dim_verdict);

/// Converts page `page_index` (from 0) of `pdf_path` into `out_path` and
/// marks it. A cancel and a failed conversion come back in the result;
/// errors writing or saving the drawing propagate.
RasterCoreResult raster_convert_core(const std::string& pdf_path, int page_index, const std::string& out_path,
                                     const RasterCoreOptions& options = {});

} // namespace pelmio::batch_conversion
