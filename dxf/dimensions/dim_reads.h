#pragma once
// What the dimension files read from a dimension entity, and the direction of
// an angle, written once for all of them. Not for use outside dxf/dimensions.
#include <cmath>

#include "dxf/entities/attr_keys.h"
#include "dxf/geometry/attr_access.h"
#include "dxf/math/angles.h"
#include "dxf/model/entity.h"

namespace pelmio::dxf::dim_detail {

/// The dimension's dimtype, kind and flags together.
inline std::int64_t dimtype(const Entity& e) { return e.get_int(keys::dimension_keys(e.type_id()).DIMTYPE, 0); }

inline Vec3 point(const Entity& e, const char* name) { return geometry_detail::point_attr(e, name); }

inline double number(const Entity& e, const char* name, double fallback = 0.0) {
    return geometry_detail::double_attr(e, name, fallback);
}

/// The unit vector at `deg` degrees in the xy plane.
inline Vec3 unit(double deg) { return {std::cos(deg * DEG), std::sin(deg * DEG), 0}; }

} // namespace pelmio::dxf::dim_detail
