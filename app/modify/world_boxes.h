#pragma once
// World boxes from pick boxes, and their union, as the mirror and the
// selection's extents measure them.
#include <optional>

#include "app/canvas/canvas_interfaces.h"
#include "modules/geom/pick_geom/geometry.h"

namespace pelmio {

/// The box when every side is finite; none when one is not.
inline std::optional<WorldBox> as_world_box(const Box& box) {
    if (!box.is_finite()) return std::nullopt;
    return box;
}

/// Grows `into` (none: nothing yet) to take in `box`.
inline void unite(std::optional<WorldBox>& into, const WorldBox& box) {
    into = into ? into->united(box) : box;
}

} // namespace pelmio
