#pragma once
// The body of a drawing: its boxes without the stray entities far away,
// found by the size of the empty gaps between runs of boxes, not by counts.
#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace pelmio::dim_autosize {

/// xmin, ymin, xmax, ymax in drawing units.
using Box = std::array<double, 4>;

/// Gap tolerance of the body search, times the body's size.
inline constexpr double CORE_GAP_K = 3.0;
/// Fewest boxes for a body search.
inline constexpr std::size_t CORE_MIN_N = 4;

/// (union of the body's boxes, fence), or none with fewer than 4 usable boxes
/// or no box inside the body. The fence is the body's range grown by the gap
/// tolerance used last; a box that overlaps it belongs to the body.
std::optional<std::pair<Box, Box>> core_extent(const std::vector<Box>& boxes);

/// One run of overlapping intervals along an axis.
struct AxisRun {
    double lo = 0.0;
    double hi = 0.0;
};

/// The intervals [lo, hi] of the boxes along `axis` (0 x, 1 y) merged into
/// runs: taken by their lower ends, an interval starts a new run when it
/// begins beyond every upper end before it. (The body search's first step.)
std::vector<AxisRun> merge_runs(const std::vector<Box>& boxes, int axis);

/// The values at the fractions 0.25, 0.5 and 0.75 of the sorted values (at
/// index floor(f × (n − 1))); `values` must not be empty.
std::array<double, 3> quartiles(std::vector<double> values);

/// Whether the box overlaps the fence, edges included.
bool touches(const Box& box, const Box& fence);

/// The box's diagonal when it is finite and above 0.
std::optional<double> box_diagonal(const std::optional<Box>& box);

} // namespace pelmio::dim_autosize
