#pragma once
// The written dimensions of a scanned page turned into constraints between
// its axis clusters, and each axis solved in millimetres. Labels are read on
// the upright page (horizontal labels) and on the page turned a quarter turn
// clockwise (vertical labels), by OCR and, when a model is named, by the
// local vision model; every reading is matched to the two clusters its ticks
// touch, and only readings that agree on one scale are kept. The solve then
// holds every cluster near its measured place with a weak spring and pulls
// the dimensioned ones to the written distances with stiff springs, so the
// redraw stands at the written sizes even on a stretched or reduced copy.
// No window toolkit.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "modules/pdf/raster_redraw/redraw_types.h"

namespace pelmio::raster_redraw {

/// Farthest a tick may lie from the cluster it is matched to, in pixels at
/// any resolution.
inline constexpr double DIM_MATCH_TOL_PX = 9.0;
/// Largest relative deviation of a reading's scale from the others'.
inline constexpr double DIM_S_DEV_MAX = 0.15;
/// How much closer, in pixels, another pair of clusters within reach of a
/// reading's ticks must come to the span the shared scale expects before the
/// reading is bound to it instead of the nearest pair.
inline constexpr double DIM_REBIND_MARGIN_PX = 2.0;
/// How far a kept reading's clusters may stand from the span the shared
/// scale expects: this many pixels at 300 dpi (scaled with the resolution)
/// or this share of the span, whichever is more. Tick, stroke and paper
/// stay within it; a reading bound to the wrong line does not.
inline constexpr double DIM_BIND_SLACK_PX = 5.0;
inline constexpr double DIM_BIND_SLACK_FRAC = 0.02;
/// Weight of a measured-position spring.
inline constexpr double W_MEASURE = 1.0;
/// Weight of a written-dimension spring.
inline constexpr double W_DIM = 200.0;

/// One reading of one label, in page pixels.
struct DimCandidate {
    std::string axis;  ///< "v": read upright, measures along x; "h": read turned, measures along y
    double t1 = 0.0;   ///< the ticks along the measured direction, t1 < t2
    double t2 = 0.0;
    double value = 0.0;    ///< the written value in millimetres
    double line_px = 0.0;  ///< the dimension line across the measured direction
    double span = 0.0;     ///< t2 − t1
};

/// Called with a Japanese message and a percentage; true asks to cancel.
using RedrawProgress = std::function<bool(const std::string& message, int percent)>;

/// A measured label in one orientation of the page: its box and the ticks
/// of its dimension line.
struct MeasuredLabel {
    cv::Rect box;
    int t1 = 0;
    int t2 = 0;
    int line_row = 0;
};

/// The order in which labels are read: the two longest spans of every
/// dimension line first (lines with most labels first), then the rest
/// round-robin over the lines, so fixed reading budgets cover every line.
std::vector<MeasuredLabel> dim_reading_order(std::vector<MeasuredLabel> labels, double dpi);

/// Every dimension label of the page that can be measured and read, mapped
/// to page pixels. `ink` is the 0/1 ink image, `ocr_src` the picture the
/// readers crop from (same size). OCR reads up to 80 labels per orientation;
/// with `vlm_model` the vision model reads up to 20 crops and its values
/// replace the OCR's. `stats` receives `tess_read` and `vlm_read`. Without
/// an OCR engine or a model there are simply fewer values. A cancel from
/// `progress` during the model reading throws RedrawCancelled.
std::vector<DimCandidate> collect_dim_candidates(const cv::Mat& ink, const cv::Mat& ocr_src, double dpi,
                                                 const std::optional<std::string>& vlm_model = std::nullopt,
                                                 nlohmann::json* stats = nullptr,
                                                 const RedrawProgress& progress = {});

/// What the gate keeps: the constraints in candidate order, the page scale
/// in millimetres per pixel when anything was kept, and the statistics
/// (`n_cands`, `n_matched`, `rejected`, `s_mm_per_px`, and `rebound` when
/// three or more readings matched).
struct GateResult {
    std::vector<DimConstraint> constraints;
    std::optional<double> scale;
    nlohmann::json stats = nlohmann::json::object();
};

/// Matches every candidate to the clusters of its axis (both ticks within
/// DIM_MATCH_TOL_PX of distinct clusters at least 10 px apart) and keeps the
/// readings that agree on one scale. With three or more matched readings,
/// their median scale binds each reading, among the clusters within reach of
/// its ticks, to the pair that scale agrees with (`rebound` counts the
/// readings moved off their nearest pair), and a reading whose clusters
/// still stand more than the bind slack off is rejected. `ocr_denom` is the
/// title block's scale denominator, which decides between two disagreeing
/// readings. Candidates that are not finite are not matched.
GateResult gate_dims(const std::vector<DimCandidate>& cands, const std::vector<AxisCluster>& v_clusters,
                     const std::vector<AxisCluster>& h_clusters, std::optional<double> ocr_denom, double dpi);

/// The solve of one axis: the largest difference between a used constraint
/// and the solved distance (0.01 mm steps), and the constraints given.
struct AxisSolveReport {
    double residual_mm = 0.0;
    int n_constraints = 0;
};

/// Places the clusters of one axis (in index order) by weighted least
/// squares at `s` millimetres per pixel and writes their pos_mm. A
/// constraint that names a cluster outside the list, or a cluster or value
/// that is not finite, is skipped.
AxisSolveReport solve_axis(std::vector<AxisCluster>& clusters, const std::vector<DimConstraint>& cons, double s);

} // namespace pelmio::raster_redraw
