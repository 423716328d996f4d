#pragma once
// The skeleton path of the raster page conversion: text masked, the two
// faces of every wall fused by a closing sized from the page's own wall
// gaps, the fused ink thinned to one pixel and traced into straight segments
// along the walls' middles. Also the structure ink the graph path starts
// from, its frame test and the lineweight snap of the raster writer.
#include <array>
#include <span>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "dxf/math/shapes.h"
#include "modules/pdf/pdf_vectorizer/stages.h"

namespace pelmio::raster_vectorizer {

/// Closing size when the wall gaps give no estimate.
inline constexpr int DEFAULT_WALL_CLOSE_PX = 11;

/// The DXF lineweights a raster line may take, hundredths of a millimetre.
inline constexpr std::array<int, 21> VALID_LINEWEIGHTS = {13, 15, 18, 20, 25, 30, 35, 40, 50, 53, 60,
                                                          70, 80, 90, 100, 106, 120, 140, 158, 200, 211};

/// The gap lengths searched for walls, (lo, hi) pixels: with a scale,
/// real gaps of 40 to 400 mm within [`lo_px`, `hi_px`] when that leaves a band.
std::pair<int, int> wall_gap_band(double px_to_mm, int lo_px = 2, int hi_px = 60);

/// The closing size (odd, 7 to 41) from the most frequent background gap
/// between ink on about 400 sampled rows and columns of a 0/1 ink image, or
/// `default_px` when the gaps show no clear peak. The statistics carry
/// `wall_gap_mode_px`, `wall_close_auto_px`, `wall_gap_samples` and
/// `wall_close_fallback`.
std::pair<int, nlohmann::json> estimate_wall_close_px(const cv::Mat& ink, double px_to_mm = 0.0, int lo_px = 2,
                                                      int hi_px = 60, int default_px = DEFAULT_WALL_CLOSE_PX);

/// The structure ink of a grey page: ink (grey < 160) with text-like
/// components masked and wavy or dashed strokes given back.
struct StructureInk {
    cv::Mat ink;         ///< 0/1, after masking and restoring
    cv::Mat ink_before;  ///< 0/1, before masking
    nlohmann::json stats;  ///< `text_removed`, `wavy_restored`
};
StructureInk masked_structure_ink(const cv::Mat& gray);

/// Straight segments (millimetres, y upwards) along the middles of the walls
/// of a grey page, with the path's statistics. `wall_close_px` ≤ 0 estimates
/// the closing size. A cancel through `progress` gives no segments and the
/// statistics {"cancelled": true}. Image errors propagate.
std::pair<std::vector<dxf::Segment>, nlohmann::json> skeleton_segments_from_image(
    const cv::Mat& gray, double px_to_mm, int wall_close_px = 0, double approx_eps_px = 2.0,
    double min_seg_px = 4.0, const pdf_vectorizer::ProgressCallback& progress = {});

/// The raster writer's lineweight for a paper width in millimetres.
int nearest_lineweight(double width_mm);

/// Whether a primitive (its points in page pixels) lies wholly in the border
/// band (5 % of the shorter side) of a `w` × `h` page: none of its points
/// strictly inside the band's inner limits. No points count as in the band.
bool prim_in_border_band(std::span<const dxf::Vec2> points, double w, double h);

} // namespace pelmio::raster_vectorizer
