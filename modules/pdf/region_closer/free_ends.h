#pragma once
// Converted line work rarely closes exactly. The free ends of the boundary
// segments, the ends that touch nothing, are welded to each other or
// lengthened onto the body of another segment, with new segments only: no
// given segment moves or splits (the polygonizer's noding splits them later).
// The end-point degree, the free-end record and grid and the crossing test
// serve the gap bridging too.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "modules/pdf/region_closer/region_types.h"

namespace pelmio::region_closer {

/// Quantisation step of the end-point degree: ends on one key are one point.
inline constexpr double DEGREE_QUANT_MM = 1.0;
/// The degree of a free end's key.
inline constexpr int MAX_FREE_END_DEGREE = 1;
/// Default angle tolerance of the weld direction test.
inline constexpr double EXTEND_ANGLE_TOL_DEG = 8.0;

/// A pair of integers: a quantised point or a grid cell.
using QuantKey = std::pair<std::int64_t, std::int64_t>;

struct QuantKeyHash {
    std::size_t operator()(const QuantKey& k) const noexcept {
        const auto x = static_cast<std::uint64_t>(k.first);
        const auto y = static_cast<std::uint64_t>(k.second);
        return static_cast<std::size_t>((x * 0x9E3779B97F4A7C15ULL) ^ (y + 0x7F4A7C159E3779B9ULL + (x << 6) + (x >> 2)));
    }
};

/// Number of segment ends on each quantised key.
using DegreeMap = std::unordered_map<QuantKey, int, QuantKeyHash>;

/// An end that touches nothing: its point, the unit direction out of its
/// segment, the segment's index; `loop_tip` marks the tip of a narrow loop
/// taken as a free end by the collinear bridging.
struct FreeEnd {
    Vec2 point;
    Vec2 dir;
    std::size_t seg = 0;
    bool loop_tip = false;
};

/// Free-end indices by grid cell, in list order, and 1 / cell size.
struct FreeEndGrid {
    std::unordered_map<QuantKey, std::vector<std::size_t>, QuantKeyHash> cells;
    double factor = 1.0;
};

/// A value rounded or floored to an integer key, clamped first so that a
/// huge or non-finite value stays defined (NaN goes to the top key).
std::int64_t key_of(double v);

/// The point's key: x / q and y / q rounded to the nearest integer, halves to even.
QuantKey quant(Vec2 p, double q = DEGREE_QUANT_MM);

/// Segment ends per key, both ends of every finite segment (zero-length ones included).
DegreeMap endpoint_degree(const std::vector<Segment>& segments, double q = DEGREE_QUANT_MM);

/// Ends of degree exactly one on segments at least 1e-9 mm long, in segment
/// order, a segment's start before its end.
std::vector<FreeEnd> find_free_ends(const std::vector<Segment>& segments);

/// The free ends filed by cell (⌊x / c⌋, ⌊y / c⌋); a cell size of 0 or less is 1.
FreeEndGrid build_freeend_grid(const std::vector<FreeEnd>& ends, double cell);

/// The free ends of the 3 × 3 cells around `p`, column by column (x offset
/// −1, 0, 1, within each y offset −1, 0, 1), each cell in list order; into `out`.
void grid_neighbors(const FreeEndGrid& grid, Vec2 p, std::vector<std::size_t>& out);

/// Where the segment r0→r1 crosses a→b: (t along r0→r1, the point), with
/// 1e-9 ≤ t ≤ 1 + 1e-9 and the crossing within a→b up to 1e-9; none when
/// parallel. A crossing at the ray's own start is none; at an end of a→b it is one.
std::optional<std::pair<double, Vec2>> ray_segment_intersection(Vec2 r0, Vec2 r1, Vec2 a, Vec2 b);

/// Welds facing free ends within extension + weld tolerance, then lengthens
/// the rest by the extension distance onto the first segment they cross.
/// Returns the weld segments, then the tee segments, and the statistics
/// free_ends, free_end_welds, free_end_tees, extension_segments_added.
/// Throws RegionCancelled when `progress` asks to stop.
StageResult extend_free_ends(const std::vector<Segment>& segments, double extension_dist_mm, double weld_tol_mm,
                             double angle_tol_deg = EXTEND_ANGLE_TOL_DEG, const ProgressFn& progress = {});

} // namespace pelmio::region_closer
