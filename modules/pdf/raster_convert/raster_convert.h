#pragma once
// One page of a scanned PDF to line geometry at real size: render, assess
// and clean, decide the drawing scale from the title band and the dimension
// labels, trace the ink in the chosen mode and merge the segments. Run by
// the window on a worker and by the batch child; it never throws, every
// failure ends in the result.
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "modules/pdf/pdf_vectorizer/stages.h"
#include "modules/pdf/raster_vectorizer/dim_scale.h"
#include "modules/pdf/raster_vectorizer/raster_result.h"

namespace pelmio::raster_convert {

using raster_vectorizer::RasterConvertResult;

/// The message of a cancelled run.
inline constexpr const char* CANCELLED_MESSAGE = "キャンセルされました";

/// Where the scale evidence comes from; empty members use the real readers
/// (the title band by OCR, the labels by OCR and the vision model).
struct ScaleReaders {
    /// The title band's denominator and raw text, from the rendered page.
    std::function<std::pair<std::optional<double>, std::string>(const cv::Mat& page_gray, double dpi)> title;
    /// The labels' denominator and calibration statistics, from the cleaned page.
    std::function<std::pair<std::optional<double>, nlohmann::json>(const cv::Mat& cleaned_gray, double dpi,
                                                                   const std::string& vlm)>
        calibrate;
};

struct ConvertOptions {
    double dpi = 300.0;
    /// Above 0 a scale fixed by the caller; 0 detects it.
    double scale_denom = 0.0;
    /// "skeleton", "faceline", "graph" or "redraw2".
    std::string mode = "skeleton";
    /// The skeleton's wall-closing size; 0 estimates it.
    int wall_close_px = 0;
    /// The shortest face line, pixels.
    int min_line_px = 30;
    /// Japanese progress text and percentage; true asks to cancel.
    pdf_vectorizer::ProgressCallback progress_callback;
    /// "auto" reads labels with an installed vision model too, "off" by OCR
    /// alone, any other text names the model.
    std::string dim_vlm = "auto";
    ScaleReaders readers;
};

/// What the scale evidence decides, by the first row that applies.
struct ScaleVerdict {
    std::optional<double> denom;
    std::string source = "none";   ///< "ocr", "dimension" or "none"
    std::optional<std::string> verdict;
    std::optional<std::string> warning;
};

/// Decides the scale from the title band's O and the labels' D with the
/// calibration's statistics (`n_inliers`, `spread`, `n_measured`). The
/// cut hint of W5 is asked of `bottom_cut` only when needed.
ScaleVerdict decide_raster_scale(std::optional<double> title, std::optional<double> measured,
                                 const nlohmann::json& calib, const std::function<bool()>& bottom_cut);

/// Whether more than 2 % of the bottom band of a grey page (max(3, 1.5 % of
/// its height) rows) is ink: lettering or lines cut by the scan's edge.
bool bottom_edge_inked(const cv::Mat& gray);

/// Converts page `page` (from 0) of the PDF at `pdf_path`.
RasterConvertResult convert_raster_page(const std::string& pdf_path, int page, const ConvertOptions& options = {});

} // namespace pelmio::raster_convert
