#pragma once
// Where the lines of a scanned page are and what they are. A probabilistic
// Hough transform on the structure ink (ink without lettering and grain)
// proposes positions, clustered per axis; the real ink in a narrow band along
// each cluster then decides its solid runs and the openings between them.
// Dashed lines vanish from the structure ink with the lettering, so a
// separate detector finds them on the full ink as regular rows of small
// aligned components. Diagonals are grouped by angle, offset and continuity;
// circles come from a Hough circle transform confirmed by a ring test and an
// isolation test.
//
// Everything works in page pixels (origin top left, y down) on 0/1 masks
// (CV_8U) and takes f = dpi / 300; pixel constants below are for 300 dpi.
// The operations return new values, except scan_cluster_runs, which fills
// the cluster it is given.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <opencv2/core.hpp>

#include "dxf/math/shapes.h"
#include "modules/pdf/raster_redraw/redraw_types.h"
#include "modules/pdf/vellumix_types/ink_runs.h"

namespace pelmio::raster_redraw {

/// A segment closer than this to horizontal or vertical is an axis segment.
inline constexpr double ANGLE_ORTHO_TOL_DEG = 4.0;
inline constexpr double CLUSTER_POS_TOL_PX = 7.0;
inline constexpr double MIN_CLUSTER_SUPPORT_PX = 60.0;
/// The largest step between ink pixels inside one run.
inline constexpr double MICRO_GAP_PX = 8.0;
inline constexpr double MIN_DIAG_PX = 70.0;
inline constexpr double DIAG_CHAIN_GAP_PX = 30.0;
inline constexpr double DASH_LEN_MIN_PX = 8.0;
inline constexpr double DASH_LEN_MAX_PX = 46.0;
inline constexpr double DASH_CHAIN_GAP_PX = 40.0;
inline constexpr int DASH_CHAIN_MIN = 4;
inline constexpr double DASH_CHAIN_MIN_SPAN_PX = 90.0;
/// The least number of strokes longer than a dash in a row of them.
inline constexpr int LONG_DASH_CHAIN_MIN = 3;
/// Across a gap of a row of long dashes, and this far to either side of
/// the row, only a dot no larger than LONG_DASH_GAP_DOT_PX may stand: a
/// tick or a crossing line there makes the strokes pieces of a dimension
/// line or of line work cut by another line.
inline constexpr double LONG_DASH_GAP_BAND_PX = 6.0;
inline constexpr double LONG_DASH_GAP_DOT_PX = 10.0;

/// One small aligned ink component: its axis, centroid and longer side.
struct Dash {
    std::string axis;  ///< "h" when its box is at least as wide as high, else "v"
    double cx = 0.0;
    double cy = 0.0;
    double md = 0.0;
};

/// A regular row of dashes: a y and an x extent for "h", an x and a y extent for "v".
struct DashChain {
    std::string axis;
    double pos = 0.0;
    double lo = 0.0;
    double hi = 0.0;
};

/// The mask without its 8-connected components of fewer than
/// max(6, int(area · f²)) pixels. A mask without ink comes back unchanged.
cv::Mat despeckle(const cv::Mat& mask, double f, double area_px2);

using vellumix_types::InkComponent;
using vellumix_types::InkRun;

/// The ink despeckle keeps, as runs row by row (left to right within a
/// row), found without a label image: for a caller that reads the kept ink
/// once.
std::vector<InkRun> kept_ink_runs(const cv::Mat& mask, double f, double area_px2);

/// The mask's components in the order of OpenCV's labels, each as its
/// labelling with statistics measures it (centroids from the same
/// whole-number sums), without a label image.
std::vector<InkComponent> ink_components(const cv::Mat& mask);

/// The ink without what the lettering mask takes for lettering or grain
/// (its own limits, not scaled by f), but with the line work that mask
/// takes for lettering (see line_work.h), and without the strokes of rows
/// of long dashes, which the dash chains draw.
cv::Mat structure_ink(const cv::Mat& mask, double f);

/// The pixels of the mask's horizontal and vertical runs at least
/// MIN_CLUSTER_SUPPORT_PX · f long, as a new 0/1 mask: straight strokes
/// long enough to carry a cluster on their own, which no lettering makes at
/// a drawing's text sizes whatever its component's box.
cv::Mat long_axis_strokes(const cv::Mat& mask, double f);

/// The structure ink the redraw finds its lines on: `structure_ink` of
/// `judged` (the ink the lettering is judged on), the long straight strokes
/// of `ink` whatever their component's box, and none of the strokes of a
/// row of long dashes in `ink`, which its dash chain draws. Both masks have
/// the same size; `ink` holds at least the pixels of `judged`.
cv::Mat redraw_structure(const cv::Mat& judged, const cv::Mat& ink, double f);

/// The dash chains of the full ink, "h" chains first; within an axis the
/// rows of dashes in row order, then the rows of long dashes (strokes longer
/// than a dash, at least three in a row at the strict rhythm of a short
/// row). Relaxed (for short dashed outlines) accepts three dashes, a span
/// of 70 · f and a less regular row, and no long dashes.
std::vector<DashChain> find_dash_chains(const cv::Mat& mask, double f, bool relaxed = false);

/// The same given the mask's components as well (as ink_components gives
/// them); `long_members`, when given, is sized to them and marks those that
/// stand in a row of long dashes.
std::vector<DashChain> dash_chains_of(const cv::Mat& mask, const std::vector<InkComponent>& parts, double f,
                                      bool relaxed = false, std::vector<std::uint8_t>* long_members = nullptr);

/// The line of one row of dashes, or nothing when their lengths, gaps or
/// cross positions are not regular enough.
std::optional<DashChain> chain_to_line(const std::string& axis, const std::vector<Dash>& dashes, double f,
                                       bool relaxed = false);

/// The probabilistic Hough lines of the structure ink, the stroke itself
/// seen (no edge detection).
std::vector<dxf::Segment> hough_segments(const cv::Mat& structure, double f);

/// Horizontal, vertical and diagonal segments, each in input order. A
/// segment exactly `tolerance_deg` off an axis is diagonal.
std::tuple<std::vector<dxf::Segment>, std::vector<dxf::Segment>, std::vector<dxf::Segment>>
bucket_segments(const std::vector<dxf::Segment>& segments, double tolerance_deg = ANGLE_ORTHO_TOL_DEG);

/// Clusters of one bucket's segment positions (axis "h" or "v"), weighted by
/// length; clusters with less support than 60 · f are dropped. Given the
/// structure ink, a cluster whose members lie on two strokes with paper
/// between them (a thin wall's two faces, a window's sashes) is cut in two
/// at the paper, judged where members on both sides run side by side.
std::vector<AxisCluster> cluster_positions(const std::vector<dxf::Segment>& segments, const std::string& axis,
                                           double f, const cv::Mat& structure = {});

/// Sets the cluster's solid runs from the ink in a band of seven pixels
/// along it; a band without ink leaves the cluster unchanged.
void scan_cluster_runs(const cv::Mat& structure, AxisCluster& cluster, double f);

/// One line split into neighbouring clusters by wavy paper merged back,
/// while a genuine double line (overlapping runs) stays two; ordered by position.
std::vector<AxisCluster> merge_split_clusters(std::vector<AxisCluster> clusters, double f);

/// Runs fused across gaps of at most 30 · f; a fused run is dashed when any part is.
std::vector<AxisRun> merge_runs(std::vector<AxisRun> runs, double f);

/// Diagonal segments grouped by angle and offset and chained along their
/// direction into lines of at least 70 · f, at least 55 % inked.
std::vector<dxf::Segment> merge_diag_segments(const std::vector<dxf::Segment>& diagonals, double f);

/// The 36 points at 10° steps on the circle (rounded to pixels) that lie
/// at least one pixel inside the page, and how many of them have ink in
/// their 3 × 3 neighbourhood outside `explained` (ignored when empty).
std::pair<int, int> ring_ink(const cv::Mat& mask, const dxf::Circle& circle, const cv::Mat& explained = {});

/// Circles (pixels) of the ink confirmed by the ring test and by the
/// isolation test, for which the clusters' lines and the other circles count
/// as explained ink.
std::vector<dxf::Circle> detect_circles(const cv::Mat& mask, double f, const std::vector<AxisCluster>& h_clusters = {},
                                        const std::vector<AxisCluster>& v_clusters = {});

} // namespace pelmio::raster_redraw
