#pragma once
// Triangulation of a polygon with holes by ear clipping.
#include <array>
#include <vector>

#include "vec.h"

namespace pelmio::dxf {

using Triangle = std::array<Vec2, 3>;

/// Triangles (counter-clockwise) covering the outer ring less the holes.
/// Rings are closed implicitly (a repeated closing point is fine) and may
/// run either way round. Holes are joined to the outer ring by bridges,
/// the nearest visible vertex to the right of each hole; a hole that lies
/// outside the outer ring is ignored. Empty for an outer ring of fewer than
/// 3 distinct points or without area. Triangles without area are left out.
std::vector<Triangle> earcut(const std::vector<Vec2>& outer, const std::vector<std::vector<Vec2>>& holes = {});

} // namespace pelmio::dxf
