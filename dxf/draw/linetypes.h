#pragma once
// Dash patterns laid along lines and flattened paths.
#include <cstddef>
#include <optional>
#include <vector>

#include "dxf/draw/backend.h"

namespace pelmio::dxf {

/// The pattern as drawn: every element (dash, gap, ...) times `scale` and at
/// least `min_dash` long, so that no element is zero and every walk advances.
/// Empty when the pattern has fewer than two elements. `min_dash` must be > 0.
std::vector<double> scaled_pattern(const std::vector<double>& pattern, double scale, double min_dash);

/// The approximate form of a pattern: its dashes joined into one dash and its
/// gaps into one gap, so that each repeat gives one piece.
std::vector<double> approximate_pattern(const std::vector<double>& pattern);

/// The dashes of `pattern` (alternating dash and gap lengths, all > 0) laid
/// along the polyline through `points` in one walk: the pattern starts at the
/// first point and runs on across vertices; a dash that turns a corner gives
/// one piece per edge. Nothing (no value) when more than `max_pieces` pieces
/// would come, so that the caller draws the line solid instead.
std::optional<LinePairs> dash_polyline(const std::vector<Vec3>& points, const std::vector<double>& pattern,
                                       std::size_t max_pieces = SIZE_MAX);
/// The same walk into `out` (emptied first, its room kept), for callers that
/// dash one path after another; false where dash_polyline gives nothing.
bool dash_polyline_into(const std::vector<Vec3>& points, const std::vector<double>& pattern, std::size_t max_pieces,
                        LinePairs& out);

} // namespace pelmio::dxf
