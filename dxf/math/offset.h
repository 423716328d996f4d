#pragma once
// Parallel offset of a 2D vertex chain.
#include <vector>

#include "vec.h"

namespace pelmio::dxf {

/// Every edge moved sideways by `offset` (positive to the left of the
/// direction of travel, negative to the right); neighbouring edges meet
/// where their moved lines cross, so corners are mitred however sharp.
/// An open chain ends at the moved end points; a closed chain also mitres
/// its first and last vertex with the closing edge. Vertex i of the result
/// belongs to vertex i of the input, so repeated vertices stay repeated.
/// Where two edges run parallel the moved end point of the incoming edge
/// stands. Empty for fewer than two distinct vertices or non-finite input.
std::vector<Vec2> offset_vertices_2d(const std::vector<Vec2>& vertices, double offset, bool closed = false);

} // namespace pelmio::dxf
