#pragma once
// Centreline paths lifted to CAD primitives in image pixels (y down): ends
// that continue each other through a junction or across a gap the raw ink
// fills are linked and merged, every merged path is fitted as a line, an arc
// or a full circle (arcs must lie on ink), else kept as a polyline, and rows
// of short collinear dashes become one dashed line. Pure computations on
// their arguments; the input is never changed.
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "modules/pdf/centerline_graph/centerline_graph.h"
#include "modules/annotate/graph_prim_types/graph_prim_types.h"

namespace pelmio::graph_primitives {

using centerline_graph::TracedPath;
using graph_prim_types::ArcPrim;
using graph_prim_types::GraphPrims;
using graph_prim_types::LinePrim;
using graph_prim_types::Point2;
using graph_prim_types::PointF;
using graph_prim_types::PolyPrim;

inline constexpr double JOIN_ANGLE_TOL_DEG = 12.0;
inline constexpr double JOIN_LATERAL_TOL_PX = 2.0;
inline constexpr double JOIN_TANGENT_ARC_PX = 6.0;
inline constexpr double JOIN_STRAIGHT_TURN_DEG = 35.0;
inline constexpr double JOIN_STRAIGHT_MIN_LEN_PX = 10.0;
inline constexpr double LINE_FIT_TOL_PX = 1.5;
inline constexpr double ARC_FIT_TOL_PX = 1.8;
inline constexpr double ARC_MIN_RADIUS_PX = 4.0;
inline constexpr double ARC_MIN_SPAN_DEG = 20.0;
inline constexpr double ARC_FLAT_MIN_PX = 12.0;
inline constexpr double ARC_FLAT_RADIUS_FRAC = 0.5;
inline constexpr double ARC_FLAT_TOL_PX = 0.6;
inline constexpr double BRIDGE_MAX_GAP_PX = 30.0;
inline constexpr double BRIDGE_FREE_GAP_PX = 2.5;
inline constexpr double BRIDGE_MIN_INK_FILL = 0.25;

inline constexpr double DASH_MAX_FRAG_PX = 45.0;
inline constexpr int DASH_MIN_MEMBERS = 3;
inline constexpr double DASH_MIN_EXTENT_PX = 80.0;
inline constexpr double DASH_MAX_GAP_PX = 60.0;
inline constexpr double DASH_MIN_FILL = 0.35;
inline constexpr double DASH_LATERAL_TOL_PX = 1.8;
inline constexpr double DASH_ANGLE_TOL_DEG = 4.0;
inline constexpr double DASH_HATCH_ANGLE_TOL_DEG = 6.0;
inline constexpr double DASH_HATCH_MIN_SPACING_PX = 5.0;
inline constexpr double DASH_HATCH_MAX_SPACING_PX = 60.0;
inline constexpr int DASH_HATCH_MIN_ROWS = 3;
inline constexpr double DASH_HATCH_ROW_BIN_PX = 3.0;

struct FitOptions {
    /// The page image's diagonal; it bounds the radius of arcs.
    double image_diag_px = 100000.0;
    bool join_junctions = true;
    bool bridge_gaps = true;
    /// The page's ink before text masking (0/1, the traced image's size), the
    /// evidence for gap links and arc support; empty for none.
    cv::Mat ink_raw;
    bool chain_dashes = true;
};

/// Lines, arcs, circles and polylines of the paths, with "gap_bridged",
/// "junction_joined", "arc_demoted", "dash_chains", "n_lines", "n_arcs" and
/// "n_polys"; an empty path list gives an empty result with empty statistics.
GraphPrims fit_primitives(const std::vector<TracedPath>& paths, const FitOptions& options = {});

/// A path end: (path index, false for its first point and true for its last).
using PathEnd = std::pair<int, bool>;
/// Symmetric: each end has at most one partner, never on its own path.
using LinkMap = std::map<PathEnd, PathEnd>;

/// Links ends at a node whose tangents continue each other.
void add_junction_links(const std::vector<TracedPath>& paths, LinkMap& links);
/// Links free ends across gaps (micro gaps always, longer ones only on raw
/// ink); the number of links made.
int add_gap_links(const std::vector<TracedPath>& paths, const cv::Mat& ink_raw, LinkMap& links);
/// Share of the gap between two tips that the raw ink (8-bit, non-zero is
/// ink) fills.
double gap_ink_fill(const Point2& pa, const Point2& pb, const cv::Mat& ink_raw);
/// Linked paths as one path each; closed paths first, unchanged.
std::vector<TracedPath> merge_paths(const std::vector<TracedPath>& paths, const LinkMap& links);

struct LineFit {
    double residual = 0.0;
    Point2 q0, q1;
};
/// The principal-axis line of the points: the largest perpendicular distance
/// and the projections of the extreme points (two points come back as given).
LineFit fit_line(std::span<const PointF> pts);

struct CircleFitPx {
    double cx = 0.0, cy = 0.0, r = 0.0, residual = 0.0;
};
/// The algebraic least-squares circle; none for fewer than 3 points, a
/// failing solve or r² ≤ 0.
std::optional<CircleFitPx> fit_circle(std::span<const PointF> pts);

struct ArcSpan {
    double span_deg = 0.0;
    /// Share of the angle steps turning the majority way.
    double monotony = 0.0;
};
ArcSpan arc_span_deg(std::span<const PointF> pts, double cx, double cy);

/// True when a run at least max(12, 0.5·r) long lies within 0.6 px of its
/// chord: a chain of straight pieces that happens to fit a circle.
bool has_flat_run(std::span<const PointF> pts, double r);

/// One merged path as a line, an arc or circle, or a polyline.
struct Classified {
    enum class Kind { line, arc, poly } kind = Kind::poly;
    LinePrim line;
    ArcPrim arc;
    PolyPrim poly;
};
Classified classify_path(const TracedPath& path, double image_diag_px);

/// Rows of short collinear "CONTINUOUS" fragments with a regular rhythm as
/// one "DASHED" line each (chains first, then every other line in order);
/// the number of chains made.
std::pair<std::vector<LinePrim>, int> chain_dashes(const std::vector<LinePrim>& lines);

} // namespace pelmio::graph_primitives
