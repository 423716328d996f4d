#pragma once
// HATCH and MPOLYGON geometry: boundary paths and pattern lines under upright
// and transforms, and the boundary as paths.
#include <vector>

#include "dxf/math/matrix44.h"
#include "dxf/math/path.h"
#include "dxf/model/entity.h"

namespace pelmio::dxf {

/// The boundary paths of a HATCH or MPOLYGON in WCS, one Path per loop
/// (DxfTypeError for other types).
std::vector<Path> hatch_paths(const Entity& hatch);

namespace geometry_detail {
/// Mirrors paths and pattern lines of a −Z hatch into +Z; false when the
/// entity is not a hatch this library can rewrite.
bool upright_hatch(Entity& hatch);
/// Transforms boundary and elevation; pattern lines follow the linear part
/// with pattern_scale and pattern_angle kept consistent, and stay untouched
/// by a translation.
void transform_hatch(Entity& hatch, const Matrix44& m);
} // namespace geometry_detail

} // namespace pelmio::dxf
