#pragma once
// The axis-parallel box of what an entity draws, in WCS XY.

#include <optional>

#include "dxf/model/entity.h"

namespace pelmio {

/// xmin, ymin, xmax, ymax in drawing units.
struct Box {
    double xmin = 0.0;
    double ymin = 0.0;
    double xmax = 0.0;
    double ymax = 0.0;
};

/// The box of the entity's visible shape; none for infinite lines and for
/// entities that draw nothing. Never throws.
std::optional<Box> _entity_bbox(const dxf::Entity& e) noexcept;

} // namespace pelmio
