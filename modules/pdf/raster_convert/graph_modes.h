#pragma once
// The one door through which the raster page conversion reaches its graph
// modes ("graph" and "redraw2"): the centreline graph with fitted
// primitives, and the same with regularisation, OCR texts and the
// dimension snap. It also finishes the result: a scale the drawing itself
// corrected, and what the check of the written dimensions found, both told
// to the user as warnings.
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

/// Adopts a denominator the graph path re-decided (`redraw2_scale_denom`)
/// when it differs from the current one by more than 1 %, with its warning;
/// `page` is the page's size in pixels.
void correct_graph_scale(raster_vectorizer::RasterConvertResult& result, double dpi, cv::Size page);

/// The warnings of the dimension check of a "redraw2" run, when it counted
/// numeric labels: the counts, the corrections, the snap and its contradictions.
void add_dimension_summary(raster_vectorizer::RasterConvertResult& result);

/// Draws the geometry of a graph mode into `result` and finishes it
/// (segments, primitives, `success`), or sets `error` when it cannot.
void run_graph_modes(const GraphModeInput& input, raster_vectorizer::RasterConvertResult& result);

} // namespace pelmio::raster_convert
