#pragma once
// The one door through which the raster page conversion reaches its graph
// modes ("graph" and "redraw2"): the centreline graph with fitted
// primitives, and the same with regularisation, OCR texts and the
// dimension snap. Until those engines are linked the door answers that the
// mode is not available yet, and the conversion reports it as its error.
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "modules/pdf/pdf_vectorizer/stages.h"
#include "modules/pdf/raster_vectorizer/raster_result.h"

namespace pelmio::raster_convert {

/// What the graph modes draw from.
struct GraphModeInput {
    std::string mode;     ///< "graph" or "redraw2"
    cv::Mat cleaned_gray;  ///< the page as cleaned (or as rendered when no cleaning ran)
    cv::Mat page_gray;     ///< the page as rendered
    double dpi = 300.0;
    double px_to_mm = 0.0;
    std::optional<double> scale_denom;  ///< the scale found so far
    bool scale_fixed = false;           ///< fixed by the caller, never changed
    pdf_vectorizer::ProgressCallback progress;
};

/// Whether the graph modes can run in this build.
bool graph_modes_available();

/// Draws the geometry of a graph mode into `result` and finishes it
/// (segments, primitives, `success`), or sets `error` when it cannot.
void run_graph_modes(const GraphModeInput& input, raster_vectorizer::RasterConvertResult& result);

} // namespace pelmio::raster_convert
