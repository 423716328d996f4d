#pragma once
// The result of every snap search: where, which kind, and the owner.
#include <string>

#include "dxf/math/vec.h"
#include "dxf/model/entity.h"

namespace pelmio {

/// A point the snap engine found. The owner is the top-level model-space
/// entity (for a part of a block reference, the outermost reference); points
/// of intersections and of straight segments carry none.
struct SnapPoint {
    dxf::Vec2 point;
    int mode = 0;           ///< the kind's flag value (a `SnapMode`)
    std::string mode_name;  ///< the kind's status-bar name
    dxf::EntityPtr entity;  ///< the owning entity, null for none
};

} // namespace pelmio
