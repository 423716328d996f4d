#pragma once
// The two passes that clean a raster path's segments: duplicates that picked
// up the same ink twice are folded, and fragments of one straight line are
// fused where the gap between them is a mere break or is still inked.
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "dxf/math/shapes.h"

namespace pelmio::raster_vectorizer {

/// Segments (millimetres) with every parallel pair less than `gap_px` page
/// pixels apart and overlapping by `min_overlap_ratio` of the shorter one
/// folded onto the longer one's line, at most `max_passes` passes over a grid
/// of about 40 page pixels; and the number merged away. An empty list or
/// `px_to_mm` ≤ 0 gives a copy and 0.
std::pair<std::vector<dxf::Segment>, int> merge_duplicate_parallel_segments(
    const std::vector<dxf::Segment>& segments, double px_to_mm, double gap_px = 1.0, double angle_deg = 3.0,
    double min_overlap_ratio = 0.5, int max_passes = 2);

/// Segments with the collinear fragments of each line fused where the gap is
/// at most `gap_free_px`, or at most `gap_ink_px` and inked along the gap in
/// the page's 0/1 `ink` image (rows downwards, the frame the segments were
/// measured in); and the number by which the list shrank. Clusters where
/// nothing fuses keep their segments unchanged; the order becomes by
/// direction, then offset, then position (segments that are not finite
/// first, unchanged).
std::pair<std::vector<dxf::Segment>, int> consolidate_collinear_segments(
    const std::vector<dxf::Segment>& segments, double px_to_mm, const cv::Mat& ink = cv::Mat(),
    double angle_tol_deg = 2.0, double lateral_tol_px = 1.2, double gap_free_px = 2.5, double gap_ink_px = 30.0,
    double ink_min_ratio = 0.25);

/// The model-space LINEs and LWPOLYLINE edges (bulges ignored, a closed one
/// closed) of a DXF file as segments. Throws the reader's errors.
std::vector<dxf::Segment> read_dxf_segments(const std::string& path);

} // namespace pelmio::raster_vectorizer
