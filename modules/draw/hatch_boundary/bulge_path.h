#pragma once
// Bulge paths: the closed form in which a found boundary leaves the module
// and enters the hatch command. Vertex i carries the bulge of the edge from
// it to vertex i + 1, the last vertex that of the edge back to the first.
#include <optional>
#include <vector>

#include "dxf/math/bulge.h"
#include "dxf/math/shapes.h"

namespace pelmio::hatch_boundary {

using dxf::Box;
using dxf::BulgeVertex;
using dxf::Vec2;

/// A closed list of (x, y, bulge) vertices in world coordinates.
using BulgePath = std::vector<BulgeVertex>;

/// The circle and span of one bulged edge: `start` is the direction from the
/// centre to p0, `sweep` 4·atan(bulge), counter-clockwise positive.
using EdgeArc = dxf::Arc;

/// The arc of edge p0 → p1; none for a straight edge (|bulge| < 1e-12) or a
/// chord shorter than 1e-300.
std::optional<EdgeArc> bulge_arc(Vec2 p0, Vec2 p1, double bulge);

/// The path as points: every vertex and, for a bulged edge, the k − 1 inner
/// points at equal angle steps, k = max(2, ceil(|sweep| / 2π · arc_segments)).
std::vector<Vec2> path_points(const BulgePath& path, int arc_segments = 32);

/// The enclosed area, always positive; bulged edges add or take away the
/// circular segment between chord and arc.
double path_area(const BulgePath& path);

/// The box of the vertices and of every bulged edge's extreme circle points;
/// none for an empty path.
std::optional<Box> path_box(const BulgePath& path);

} // namespace pelmio::hatch_boundary
