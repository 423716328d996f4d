#pragma once
// What the grip numeric input needs to turn a typed distance into a point:
// the outward direction of a side.
#include <optional>

#include "dxf/math/vec.h"
#include "dxf/model/entity.h"

namespace pelmio {

/// The direction in which a positive number moves the side `index` of an
/// LWPOLYLINE or a LINE: unit length, across the side; none when the side has
/// no length. A closed polyline takes outward from its turning sense; an open
/// one away from the mean of its vertices; a LINE to the left of its direction.
std::optional<dxf::Vec2> edge_outward_normal(const dxf::Entity& entity, int index);

} // namespace pelmio
