#pragma once
// The type sets of the region tests, by type id (HELIX has none of its own
// and is told by name). Private to the module.
#include "dxf/model/entity.h"
#include "dxf/model/type_ids.h"

namespace pelmio {

/// Types whose shape is built from their outline: block contents, dimension
/// lines and texts, fill boundaries.
inline bool in_pick_shape_types(const dxf::Entity& e) noexcept {
    namespace ids = dxf::type_ids;
    switch (e.type_id()) {
    case ids::HATCH: case ids::MLINE: case ids::SOLID: case ids::TRACE: case ids::FACE3D: case ids::INSERT:
    case ids::LEADER: case ids::WIPEOUT: case ids::MPOLYGON: case ids::DIMENSION: case ids::MULTILEADER:
    case ids::ARC_DIMENSION:
        return true;
    default:
        return e.dxftype() == "HELIX";
    }
}

/// Types whose shape is read from their own geometry.
inline bool in_outline_types(const dxf::Entity& e) noexcept {
    namespace ids = dxf::type_ids;
    switch (e.type_id()) {
    case ids::ARC: case ids::LINE: case ids::POINT: case ids::CIRCLE: case ids::SPLINE: case ids::ELLIPSE:
    case ids::POLYLINE: case ids::LWPOLYLINE:
        return true;
    default:
        return false;
    }
}

/// Every type with a shape of its own; the rest are judged by their box.
inline bool in_select_shape_types(const dxf::Entity* e) noexcept {
    return e && (in_outline_types(*e) || in_pick_shape_types(*e));
}

} // namespace pelmio
