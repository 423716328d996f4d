#pragma once
// The straight segments the line stretch picks from: a LINE, the edges of a
// light-weight polyline (its closing edge too) and of an old-style polyline,
// in world coordinates.
#include <cstddef>
#include <vector>

#include "dxf/math/vec.h"
#include "dxf/model/entity.h"

namespace pelmio {

/// The distance from p to the segment a–b (to a when the segment has no length).
double point_to_segment_dist(dxf::Vec2 p, dxf::Vec2 a, dxf::Vec2 b);

/// One straight edge and, for a polyline, the index of its first vertex.
struct LineEdge {
    dxf::Vec2 start;
    dxf::Vec2 end;
    std::size_t index = 0;
};

/// The straight edges of a LINE, LWPOLYLINE or POLYLINE, where they are seen
/// (an entity mirrored by an extrusion of −Z as in the world); empty for
/// other kinds and for meshes. Throws when the entity cannot be read.
std::vector<LineEdge> line_like_segments(const dxf::EntityPtr& e);

} // namespace pelmio
