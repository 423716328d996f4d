#pragma once
// The attribute keys the shapes and the chains read, looked up once per type,
// so both files share one set. Private to the module.
#include "dxf/math/angles.h"
#include "dxf/model/attribs.h"

namespace pelmio::select_geom_detail {

inline const dxf::AttrKey K_EXTRUSION{"extrusion"}, K_START{"start"}, K_END{"end"}, K_LOCATION{"location"},
    K_CENTER{"center"}, K_RADIUS{"radius"}, K_START_ANGLE{"start_angle"}, K_END_ANGLE{"end_angle"},
    K_FLAGS{"flags"}, K_START_PARAM{"start_param"}, K_END_PARAM{"end_param"};

using dxf::PI;

}  // namespace pelmio::select_geom_detail
