#pragma once
// Straightens extracted segments onto the drawing's axes. Truly slanted lines
// within the tolerance turn too; a smaller tolerance is the remedy.
#include "modules/pdf/vellumix_types/vellumix_types.h"

namespace pelmio::orthogonal_grid_snap {

/// A new bundle, segments in the same order: each one within
/// `angle_tolerance_deg` of horizontal or vertical (or, with
/// `enable_diagonal_45`, of ±45°) turned exactly onto it about its midpoint,
/// keeping its length, its start-to-end sense, confidence and kind; others
/// unchanged. The meta gains "orthogonal_snap_applied",
/// "snap_tolerance_deg" and "snap_diagonal_45". Throws
/// std::invalid_argument for a negative tolerance. Only a
/// LineSegmentBundle is taken: another kind does not compile.
vellumix_types::LineSegmentBundle snap(const vellumix_types::LineSegmentBundle& bundle,
                                       double angle_tolerance_deg = 2.0, bool enable_diagonal_45 = false);

} // namespace pelmio::orthogonal_grid_snap
