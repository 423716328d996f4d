#pragma once
// World boxes from pick boxes, and their union, as the mirror and the
// selection's extents measure them.
#include <algorithm>
#include <cmath>
#include <optional>

#include "app/canvas/canvas_interfaces.h"
#include "modules/geom/pick_geom/geometry.h"

namespace pelmio {

/// The box in world terms; none when a side is not finite.
inline std::optional<WorldBox> as_world_box(const Box& box) {
    if (!std::isfinite(box.xmin) || !std::isfinite(box.ymin) || !std::isfinite(box.xmax) || !std::isfinite(box.ymax))
        return std::nullopt;
    return WorldBox{box.xmin, box.ymin, box.xmax, box.ymax};
}

/// Grows `into` (none: nothing yet) to take in `box`.
inline void unite(std::optional<WorldBox>& into, const WorldBox& box) {
    if (!into) {
        into = box;
        return;
    }
    into->x0 = std::min(into->x0, box.x0);
    into->y0 = std::min(into->y0, box.y0);
    into->x1 = std::max(into->x1, box.x1);
    into->y1 = std::max(into->y1, box.y1);
}

} // namespace pelmio
