#pragma once
// On a traced scan a wavy partition, or a dashed one, comes out as a string
// of pieces a few pixels long whose ends face nothing along a line, so the
// welds and bridges cannot join them and the rooms on both sides run into
// one. Dense runs of such pieces along an axis are replaced, inside the
// region extraction only, by one straight chord with short connectors onto
// the line work ahead of its ends.
#include <cstddef>
#include <set>
#include <vector>

#include "modules/pdf/region_closer/region_types.h"

namespace pelmio::region_closer {

// Lengths in pixels of the traced page; they are multiplied by the pixel size.
inline constexpr double WAVY_SHORT_MAX_PX = 56.0;
inline constexpr double WAVY_BAND_PX = 24.0;
inline constexpr double WAVY_GAP_PX = 44.0;
inline constexpr int WAVY_MIN_MEMBERS = 5;
inline constexpr double WAVY_MIN_RUN_PX = 70.0;
inline constexpr double WAVY_MIN_FILL = 0.3;
inline constexpr double WAVY_MIN_DENSITY_PX = 40.0;
inline constexpr double DASHCH_BAND_PX = 7.0;
inline constexpr double DASHCH_GAP_PX = 90.0;
inline constexpr int DASHCH_MIN_MEMBERS = 3;
inline constexpr double DASHCH_MIN_RUN_PX = 200.0;
inline constexpr double DASHCH_MIN_FILL = 0.25;
inline constexpr double DASHCH_MIN_DENSITY_PX = 90.0;
inline constexpr double WAVY_CONNECT_REACH_PX = 14.0;
/// A connector shorter than this (millimetres, not pixels) is not drawn.
inline constexpr double WAVY_CONNECT_MIN_MM = 1.0;

/// The chords (run chords first, then connectors), the indices of the given
/// segments they replace, and the wavy_* / dash_runs statistics.
struct StraightenResult {
    std::vector<Segment> chords;
    std::set<std::size_t> consumed;
    Stats stats = Stats::object();
};

/// Finds dense runs of short pieces along the horizontal or vertical axis
/// (wavy runs, then dashed runs) and replaces each by one chord.
StraightenResult straighten_wavy_runs(const std::vector<Segment>& segments, double px_to_mm);

} // namespace pelmio::region_closer
