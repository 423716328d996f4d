#pragma once
// Rooms leak through gaps wider than a weld: door and window openings, wall
// lines broken by tracing, window bands in outer walls. Bridges close them:
// temporary boundary segments the region extraction adds to its working line
// work and hands back for the user to see and delete. Both operations return
// new segments only.
#include <cstddef>
#include <optional>
#include <vector>

#include "modules/pdf/region_closer/free_ends.h"
#include "modules/pdf/region_closer/region_types.h"

namespace pelmio::region_closer {

class SegmentTree;

/// Default of `enable_loop_tips`.
inline constexpr bool RASTER_LOOPTIP_ENABLE = false;
/// A bridge from a loop tip longer than this needs evidence; a loop tip lands at most this far.
inline constexpr double RASTER_LOOPTIP_MAX_GAP_MM = 1400.0;
/// Default of `loop_landing`.
inline constexpr bool RASTER_LOOPTIP_LANDING = false;
/// Least share of its reach that a long chain covers.
inline constexpr double CHAIN_LONG_MIN_FILL = 0.8;
/// Length of each probe of the open-perimeter test.
inline constexpr double RASTER_PERIM_PROBE_MM = 3500.0;
/// Most crossings that still count as open.
inline constexpr int RASTER_PERIM_MAX_CROSS = 2;
/// Default width range of wall openings.
inline constexpr double BRIDGE_MIN_GAP_MM = 450.0;
inline constexpr double BRIDGE_MAX_GAP_MM = 1400.0;
/// Default sideways tolerance of an opening.
inline constexpr double BRIDGE_LATERAL_TOL_MM = 40.0;
/// Default angle tolerance of an opening.
inline constexpr double BRIDGE_ANGLE_TOL_DEG = 12.0;
/// Wall thickness range between twin opening bridges.
inline constexpr double BRIDGE_PAIR_MIN_MM = 40.0;
inline constexpr double BRIDGE_PAIR_MAX_MM = 350.0;
/// Default angle tolerance of the collinear bridging.
inline constexpr double CBRIDGE_ANGLE_TOL_DEG = 6.0;
/// Two segments leaving one point within this angle make a loop tip.
inline constexpr double LOOPTIP_ANGLE_DEG = 25.0;
/// A T landing crosses its target at this angle or more.
inline constexpr double T_LANDING_MIN_ANGLE_DEG = 30.0;

/// Whether the segments lying within `lateral_tol` of the line through `p`
/// along the unit `u` cover at least `long_len` ahead of `p`, at least
/// CHAIN_LONG_MIN_FILL of the length they reach, with no gap over
/// `largest_gap` and looking no further than `chain_reach`.
bool chain_cover_long(const std::vector<Segment>& segments, const SegmentTree& tree, Vec2 p, Vec2 u,
                       double lateral_tol, double long_len, double largest_gap, double chain_reach);

/// Whether the chain behind free end `end` is long: the chain cover test
/// from its point against its outward direction; no when `long_len` is 0 or less.
bool chain_is_long(const std::vector<Segment>& segments, const SegmentTree& tree, const FreeEnd& end, double lateral_tol,
                 double long_len, double largest_gap, double chain_reach);

/// Whether one side of `m` across the unit `u` is open: a probe of
/// RASTER_PERIM_PROBE_MM crosses at most two segments.
bool perimeter_open(const std::vector<Segment>& segments, const SegmentTree& tree, Vec2 m, Vec2 u);

/// Bridges free ends that face each other on one line, lands free ends on
/// the continuation of their line and, when asked, on crossing lines, and
/// pairs the tips of narrow loops. Gaps beyond `largest_gap` up to `long_gap`
/// are bridged only between long walls or long solid chains beside open
/// space (window bands). Returns the bridges (pairs, collinear landings, T
/// landings) and the cbridge_* statistics. Throws RegionCancelled when
/// `progress` asks to stop.
StageResult bridge_collinear_free_ends(const std::vector<Segment>& segments, double smallest_gap, double largest_gap,
                                       double lateral_tol, double angle_tol_deg = CBRIDGE_ANGLE_TOL_DEG,
                                       double long_len = 0.0, double long_gap = 0.0, const ProgressFn& progress = {},
                                       std::optional<bool> enable_loop_tips = std::nullopt,
                                       bool pairs_require_loop = false, bool skip_landing = false,
                                       bool t_landing = false, std::optional<bool> loop_landing = std::nullopt);

/// Bridges door and window openings between facing free ends `smallest_gap`
/// to `largest_gap` apart, nearest first; with `require_pair` only those
/// with a twin on the other face of a double-line wall stay. Every opening
/// of the drawing is taken, however many there are. Returns the
/// bridges and the bridge_* statistics. Throws RegionCancelled when
/// `progress` asks to stop.
StageResult bridge_wall_openings(const std::vector<Segment>& segments, double smallest_gap = BRIDGE_MIN_GAP_MM,
                                 double largest_gap = BRIDGE_MAX_GAP_MM, double lateral_tol = BRIDGE_LATERAL_TOL_MM,
                                 double angle_tol_deg = BRIDGE_ANGLE_TOL_DEG, bool require_pair = true,
                                 const ProgressFn& progress = {});

} // namespace pelmio::region_closer
