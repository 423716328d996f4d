#pragma once
// How long a stage's noding will take, predicted before GEOS starts (its
// calls cannot be interrupted): a linear model over the segment count, the
// estimated crossings and the estimated pairs of overlapping segment boxes.
#include <cstddef>
#include <utility>
#include <vector>

#include "dxf/math/shapes.h"
#include "dxf/math/vec.h"
#include "modules/geom/geos_handle/geos_handle.h"

namespace pelmio::hatch_boundary {

using geos::bounds_of;
using geos::coords_of;
using geos::GeomPtr;
using geos::GeosContext;
using geos::make_linestring;
using geos::make_point;
using geos::own;
using geos::StrTree;

/// Seconds per segment of a stage.
inline constexpr double COST_PER_SEGMENT = 1.7e-05;
/// Seconds per estimated crossing.
inline constexpr double COST_PER_CROSSING = 3e-05;
/// Seconds per estimated pair of overlapping segment boxes.
inline constexpr double COST_PER_BOX_PAIR = 1.5e-07;

using Segment = dxf::Segment;

/// The number of crossing pairs among the segments, estimated from their
/// length per grid cell and direction class: pieces of one class never
/// count, so bundles of parallel lines add nothing whatever their number.
double estimate_crossings(const std::vector<Segment>& segments, int cells = 96, std::size_t max_samples = 1000000,
                          int angle_bins = 64);

/// The number of pairs of line strings whose boxes intersect, estimated from
/// an evenly spread sample queried chunk by chunk against `tree` (built
/// over the same line strings when null); stops once the estimate passes `limit`.
double estimate_box_pairs(GeosContext& ctx, const std::vector<const GEOSGeometry*>& lines, double limit,
                          std::size_t sample = 400, std::size_t chunk = 50, const StrTree* tree = nullptr);

} // namespace pelmio::hatch_boundary
