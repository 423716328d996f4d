#pragma once
// Fitted primitives tidied for a clean redraw: collinear pieces merged,
// near-orthogonal lines made exact, tapered stroke ends folded onto their
// axis, shared axes and edges aligned, junctions closed, handwriting set
// aside for checking, round rings made circles and crumbs swept. Every
// visible change is bounded (an end moves at most 1–2 px in the snap and
// 6 px at a junction). Image pixels, y down; deterministic; the input is
// never changed: every pass returns new lists.
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "modules/annotate/graph_prim_types/graph_prim_types.h"

namespace pelmio::graph_redraw {

using graph_prim_types::ArcPrim;
using graph_prim_types::GraphPrims;
using graph_prim_types::LinePrim;
using graph_prim_types::Point2;
using graph_prim_types::PointF;
using graph_prim_types::PolyPrim;

inline constexpr double MERGE_ANGLE_TOL_DEG = 2.0;
inline constexpr double MERGE_END_GAP_PX = 3.0;
inline constexpr double MERGE_LATERAL_TOL_PX = 2.0;
inline constexpr double ORTHO_MAX_END_SHIFT_PX = 2.0;
inline constexpr double ORTHO_SHORT_LEN_PX = 40.0;
inline constexpr double ORTHO_SHORT_END_SHIFT_PX = 1.0;
inline constexpr double ORTHO_TOL_MAX_DEG = 8.0;
inline constexpr double STUB_MAX_LEN_PX = 150.0;
inline constexpr double STUB_MAX_LEN_FRAC = 1.0;
inline constexpr double STUB_MIN_LONG_PX = 60.0;
inline constexpr double STUB_ANGLE_MIN_DEG = 0.5;
inline constexpr double STUB_ANGLE_MAX_DEG = 10.0;
inline constexpr double STUB_END_GAP_PX = 3.0;
inline constexpr double STUB_MIN_SUPPORT = 0.85;
inline constexpr double ALIGN_TOL_PX = 2.5;
inline constexpr double ALIGN_MIN_LEN_PX = 40.0;
inline constexpr double EDGE_ALIGN_TOL_PX = 3.5;
inline constexpr double EDGE_ALIGN_MIN_LEN_PX = 20.0;
inline constexpr double CLOSE_TOL_PX = 6.0;
inline constexpr int SCRIBBLE_CELL_PX = 48;
inline constexpr double SCRIBBLE_MAX_LEN_PX = 25.0;
inline constexpr int SCRIBBLE_MIN_COUNT = 6;
inline constexpr double SCRIBBLE_MIN_ANGLE_STD_DEG = 30.0;
inline constexpr double SCRIBBLE_DOMINANT_WIN_DEG = 15.0;
inline constexpr double SCRIBBLE_DOMINANT_FRAC = 0.5;
inline constexpr double RING_CIRCLE_MIN_R_PX = 8.0;
inline constexpr double RING_CIRCLE_TOL_FRAC = 0.1;
inline constexpr double RING_CIRCLE_TOL_MIN_PX = 3.5;
inline constexpr double RING_CIRCLE_CIRC_TOL = 0.25;
inline constexpr double SWEEP_MIN_LINE_PX = 5.0;
inline constexpr double SWEEP_MIN_POLY_PX = 8.0;

/// What a regularisation run returns.
struct Regularized {
    /// Lines (input lines, then those made from polylines), arcs (input arcs,
    /// then circles made from rings), polylines kept, the check lists, and
    /// `stats`: the input's statistics with this run's added.
    GraphPrims prims;
    /// This run's statistics alone: "polys_straightened", "corners_squared",
    /// "poly_curves_kept", "collinear_merged", "ortho_snapped",
    /// "end_stubs_straightened", "axis_aligned", "edge_aligned",
    /// "junction_closed", "scribbles_isolated", "rings_to_circles" and
    /// "crumbs_swept".
    nlohmann::json stats = nlohmann::json::object();
};

/// For every pixel its Euclidean distance to the nearest ink pixel (0 on
/// ink, non-zero is ink), by the two-pass transform with a 3×3 mask, as
/// 32-bit floats; empty for empty ink. The same values as the library's
/// transform with that mask in well under its time and memory, so a
/// page's coverage measure can afford two of them.
cv::Mat ink_distance_map(const cv::Mat& ink_raw);

/// 255 where `ink_distance_map(ink)` would be at most `limit`, 0 elsewhere
/// (8-bit, the ink's size; empty for empty ink). Within a few pixels the
/// mask's ball is a handful of rectangles, so this is a few dilations
/// instead of a page of distances: what a coverage measure asks is only
/// whether a pixel lies near, not how far.
cv::Mat ink_within(const cv::Mat& ink, double limit);

/// The whole sequence of passes. `ink_raw` is the page's ink before text
/// masking (8-bit, non-zero is ink, the traced image's size); without it the
/// end stubs stay as they are.
Regularized regularize_prims(const GraphPrims& prims, const cv::Mat& ink_raw = cv::Mat());

namespace detail {

/// New lines and how many the pass changed (merges, snaps, moves).
struct LinesCount {
    std::vector<LinePrim> lines;
    int count = 0;
};

/// Continuous pieces meeting end to end in one direction joined; dashed
/// lines never.
LinesCount merge_collinear(const std::vector<LinePrim>& lines);
/// Lines within their end-shift tolerance of horizontal or vertical made
/// exactly so about their midpoint (left to right, top to bottom).
LinesCount snap_ortho(const std::vector<LinePrim>& lines);
using graph_redraw::ink_distance_map;

/// Distances to the nearest ink pixel, either read from a whole map or
/// worked out on demand around the pixel asked about, in the same metric as
/// the map's 3×3 mask: a page-sized transform costs more than every
/// question a regularisation run asks of it.
class InkDistance {
public:
    InkDistance() = default;
    /// From a map made by `ink_distance_map`.
    static InkDistance of_map(cv::Mat dist);
    /// From the ink itself (8-bit, non-zero is ink), nothing computed ahead.
    static InkDistance of_ink(cv::Mat ink);
    bool empty() const { return image_.empty(); }
    /// Whether pixel (x, y), inside the image, lies within `limit` of ink.
    bool within(int x, int y, double limit) const;
    int rows() const { return image_.rows; }
    int cols() const { return image_.cols; }

private:
    cv::Mat image_;
    bool is_map_ = false;
};

/// Share of 17 samples along p–q lying within max(1.5, 0.5·width + 0.5) of ink.
double ink_support(const Point2& p, const Point2& q, double width, const InkDistance& ink);
/// Long exact horizontal and vertical lines absorb the short sloped stub at
/// their end, laid onto their axis as far as the ink bears it; nothing
/// without ink.
LinesCount straighten_end_stubs(const std::vector<LinePrim>& lines, const InkDistance& ink);
/// Long exact horizontal (then vertical) lines one after another on nearly
/// one axis moved onto their length-weighted mean; lengthwise overlapping
/// ones stay apart.
LinesCount align_axes(const std::vector<LinePrim>& lines);
/// Scattered ends of bundles of at least three parallel lines brought to a
/// common edge.
LinesCount align_edges(const std::vector<LinePrim>& lines);
/// Horizontal and vertical ends that stop short of or run past a
/// perpendicular line by at most 6 px extended or trimmed onto it.
LinesCount close_junctions(const std::vector<LinePrim>& lines);

struct Scribbles {
    std::vector<LinePrim> lines;
    std::vector<PolyPrim> polys;
    std::vector<LinePrim> scribble_lines;
    std::vector<PolyPrim> scribble_polys;
    /// Lines and polylines moved to the scribble lists.
    int count = 0;
};
/// Dense cells of short strokes at scattered angles taken out for checking;
/// hatching (one or two dominant directions) stays.
Scribbles isolate_scribbles(const std::vector<LinePrim>& lines, const std::vector<PolyPrim>& polys);

struct Rings {
    std::vector<ArcPrim> circles;
    std::vector<PolyPrim> polys;
    int count = 0;
};
/// Closed polylines that fit a circle closely made full circles.
Rings rings_to_circles(const std::vector<PolyPrim>& polys);

/// Short continuous lines and short open polylines removed; the new
/// primitives and how many went.
std::pair<GraphPrims, int> sweep_crumbs(const GraphPrims& prims);

} // namespace detail

} // namespace pelmio::graph_redraw
