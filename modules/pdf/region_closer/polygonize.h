#pragma once
// The last step of the region extraction: the working line work, given
// segments plus every extension, weld and bridge, noded and polygonized by
// GEOS into the bounded faces it encloses; those large enough to be rooms
// are kept, each by its outer ring.
#include <cstddef>
#include <vector>

#include "modules/geom/geos_handle/geos_handle.h"
#include "modules/pdf/region_closer/region_types.h"

namespace pelmio::region_closer {

/// Default smallest face, 0.01 m².
inline constexpr double MIN_POLYGON_AREA_MM2 = 10000.0;
/// Above this many lines the snap is skipped.
inline constexpr std::size_t SNAP_MAX_SEGMENTS = 4000;
/// The snap is skipped when the tolerance exceeds this share of the reference length.
inline constexpr double SNAP_TOL_MAX_SEGLEN_FRAC = 0.5;

/// Regions (outer rings, closing point not repeated, at least 3 points) and
/// the statistics polygons, total_area_mm2, total_area_m2, snap_applied,
/// snap_skipped, snap_tol_seglen_frac.
struct PolygonizeResult {
    std::vector<std::vector<Vec2>> regions;
    Stats stats = Stats::object();
};

/// The bounded faces of the segments whose area, holes subtracted, reaches
/// `min_area_mm2`. Near misses close by snapping the noded lines to
/// themselves at `snap_tol_mm`, unless there are more than SNAP_MAX_SEGMENTS
/// lines or the tolerance is large against the usual line length. Throws
/// geos::GeosError when GEOS fails outside the snap.
PolygonizeResult polygonize_segments(const std::vector<Segment>& segments, double snap_tol_mm,
                                     double min_area_mm2 = MIN_POLYGON_AREA_MM2);

/// GEOS's snap of `lines` (a line string or a collection of them) to itself
/// at `tol`, computed a line at a time against only the vertices that can
/// reach it, taken in the order GEOS takes the whole geometry's vertices:
/// the same geometry as the whole snap without its quadratic search.
geos::GeomPtr snap_to_self_local(geos::GeosContext& ctx, const GEOSGeometry* lines, double tol);

} // namespace pelmio::region_closer
