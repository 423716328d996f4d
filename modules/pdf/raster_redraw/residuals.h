#pragma once
// The check of a redraw against its page: the redrawn geometry drawn back
// into page pixels, the ink it leaves unexplained gathered into regions,
// and the finders that try to recover what is missing in a region (partial
// circles, straight lines) or tell that it only holds lettering. All in
// page pixels of the deskewed page; masks hold 1 for ink and 0 for paper.
// No window toolkit.
#include <optional>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "dxf/math/shapes.h"
#include "modules/pdf/raster_redraw/redraw_types.h"

namespace pelmio::raster_redraw {

/// Smallest residual region in square pixels at 300 dpi (× f²).
inline constexpr double VERIFY_REGION_MIN_AREA = 400.0;
/// Smallest angular span of a region arc, in degrees.
inline constexpr double ARC_MIN_SPAN_DEG = 100.0;

/// A partial circle found in a region: centre and radius in page pixels,
/// the angles counter-clockwise with y up (the page's downward y already
/// allowed for), from `start` turning by `sweep`; an arc through 0° starts
/// before it and runs past a full turn's end (300° to 420°).
using RegionArc = dxf::Arc;

/// A line found in a region, in page pixels.
using RegionLine = dxf::Segment;

/// An H × W 0/1 mask of the pixels the redrawn geometry explains: lines,
/// circles, arcs and the measured segments of dimensions, drawn with a
/// stroke of max(5, int(9 f)) pixels. Texts, hatches and the frame are left
/// out. Geometry that is not finite is skipped.
cv::Mat geometry_mask(const RedrawResult& res, cv::Size shape, double f);

/// How much of a result's geometry a mask holds: its first lines, circles,
/// arcs and dimensions.
struct DrawnGeometry {
    std::size_t lines = 0;
    std::size_t circles = 0;
    std::size_t arcs = 0;
    std::size_t dims = 0;
};

/// Draws into `mask` (as geometry_mask does) the geometry of `res` beyond
/// `drawn` and returns what the mask holds then. A stroke only sets pixels,
/// so a mask brought up to date this way after geometry was appended equals
/// the one geometry_mask draws anew, at the cost of the new strokes alone.
/// Nothing is drawn of a list that got shorter than `drawn` says: a caller
/// whose geometry shrank starts a new mask.
DrawnGeometry draw_geometry(cv::Mat& mask, const RedrawResult& res, double f, const DrawnGeometry& drawn = {});

/// The ink the mask does not explain (1 where `ink` is set and `explained`
/// is not). Masks of unequal size are refused with std::invalid_argument.
cv::Mat unexplained_ink(const cv::Mat& ink, const cv::Mat& explained);

/// The morphological closing of `mask` by `kernel` (non-zero where the shape
/// is, any size) that leaves every kept shape where it stood. OpenCV's own
/// closing reads an even-sized kernel from the same side of its centre in
/// both steps and so moves the result a pixel right and down.
cv::Mat close_in_place(const cv::Mat& mask, const cv::Mat& kernel);

/// The boxes of the residual's regions after a closing that joins nearby
/// strokes, largest area first, at most `max_regions`; specks and thin
/// slivers are dropped.
std::vector<cv::Rect> residual_regions(const cv::Mat& residual, double f, int max_regions = 40);

/// Whether the ink inside `box` is lettering: three or more components,
/// most of them character-sized, none big.
bool looks_like_text(const cv::Mat& ink, const cv::Rect& box, double f);

/// The longest run of hits around a circle sampled every 5° (72 samples):
/// (start sample, length). A single missing sample does not end a run; on
/// equal lengths the earliest start wins. Length 0 when there is no hit.
std::pair<int, int> longest_hit_run(const std::vector<bool>& hits);
/// The angles (a0, a1) in degrees of the longest run of 72 samples, or
/// nothing when it spans less than ARC_MIN_SPAN_DEG.
std::optional<std::pair<double, double>> arc_of_hits(const std::vector<bool>& hits);

/// Partial circles in the region (grown by 20 f and clipped to the page)
/// that the Hough circle transform finds and whose ink runs over at least
/// ARC_MIN_SPAN_DEG. A complete ring comes back from 0° over 355°.
std::vector<RegionArc> detect_arc_in_region(const cv::Mat& ink, const cv::Rect& box, double f);

/// At most six lines of the region's ink by the probabilistic Hough
/// transform, each at least 70 f long; lines within 4° of an axis (the
/// orthogonality tolerance of the perception) are made exactly horizontal
/// or vertical.
std::vector<RegionLine> recover_lines_in_region(const cv::Mat& ink, const cv::Rect& box, double f);

} // namespace pelmio::raster_redraw
