#pragma once
// Scanned ink as centreline paths at full resolution, each stroke traced
// exactly once: the skeleton is read as a graph whose nodes are its ends and
// junctions, paths run from node to node, short spurs out of junctions are
// pruned, and the simplified paths are pulled to the ink's centre. Image
// pixels, x right, y down. Reentrant; the input is never changed and bad
// input is reported in the statistics, never thrown.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

namespace pelmio::centerline_graph {

/// A point (x, y) of a traced path, 32-bit floats.
using PointF = std::array<float, 2>;

/// Longest spur (pixels) removed by pruning.
inline constexpr int DEFAULT_PRUNE_PX = 6;
/// Douglas–Peucker tolerance in pixels.
inline constexpr double DEFAULT_EPS_PX = 1.2;
/// Shortest path returned, in pixels of polyline length.
inline constexpr double DEFAULT_MIN_PATH_PX = 3.0;
/// The refit samples the ink from −3 to +3 pixels across the path.
inline constexpr int REFIT_HALF_PX = 3;
/// Largest refit move of one vertex, pixels.
inline constexpr double REFIT_MAX_SHIFT_PX = 2.0;
/// The neighbour-code bits in ring order, starting at north.
inline constexpr std::array<int, 8> RING_BITS = {4, 5, 6, 7, 0, 1, 2, 3};

/// One centreline path.
struct TracedPath {
    /// The simplified centreline, at least two points; a closed path repeats
    /// its first point at the end.
    std::vector<PointF> pts;
    /// Twice the median distance to background of its skeleton pixels, ≥ 1.
    double width_px = 1.0;
    /// Labels (1…N) of the nodes where it starts and ends, −1 for none.
    int u = -1;
    int v = -1;
    /// A loop without any node.
    bool closed = false;
    bool operator==(const TracedPath&) const = default;

    /// Polyline length of `pts` (a closed path's closing side included).
    double length_px() const;
};

/// Called with a Japanese message and a percentage; true asks to cancel.
using ProgressCallback = std::function<bool(const std::string&, int)>;

struct TraceOptions {
    int prune_px = DEFAULT_PRUNE_PX;
    double eps_px = DEFAULT_EPS_PX;
    double min_path_px = DEFAULT_MIN_PATH_PX;
    bool refit = true;
    ProgressCallback progress_callback;
};

struct TraceResult {
    std::vector<TracedPath> paths;
    /// "spur_removed_px", "skeleton_px", "n_nodes", "refit_moved", "n_paths",
    /// "thin_sec", "total_sec"; only "cancelled" after a cancel, only "error"
    /// for a missing input.
    nlohmann::json stats = nlohmann::json::object();
};

/// The centreline paths of a single-channel image whose pixels above 0 are ink.
TraceResult trace_centerline_graph(const cv::Mat& ink, const TraceOptions& options = {});

/// Crossing number per neighbour code: the empty-to-set steps once around
/// the ring (1 at an end, 2 inside a line, 3+ at a junction, 0 isolated).
/// Built once per process.
const std::array<std::uint8_t, 256>& crossing_lut();

/// The crossing number of every pixel of a 0/1 skeleton (meaningless off it).
cv::Mat crossing_map(const cv::Mat& skeleton);

/// Removes branches of at most `prune_px` pixels that grow out of a junction
/// (two passes at most); isolated short strokes and longer branches stay.
/// The pruned copy and the number of pixels removed.
std::pair<cv::Mat, int> prune_spurs(const cv::Mat& skeleton, int prune_px);

/// Moves every interior vertex along its neighbours' chord normal onto the
/// centre of the ink mask (at most `REFIT_MAX_SHIFT_PX`), all from the
/// positions before any move; the number of vertices moved.
int subpixel_refit(std::vector<TracedPath>& paths, const cv::Mat& ink01);

} // namespace pelmio::centerline_graph
