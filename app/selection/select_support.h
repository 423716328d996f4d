#pragma once
// Small readers the selection ways and the drag-move share.
#include "dxf/model/entity.h"
#include "dxf/model/type_ids.h"

namespace pelmio {

/// XLINE and RAY: no box, tested against areas on their own.
inline bool is_infinite_line(const dxf::Entity& e) {
    return e.type_id() == dxf::type_ids::XLINE || e.type_id() == dxf::type_ids::RAY;
}

} // namespace pelmio
