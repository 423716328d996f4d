#pragma once
// The drawn geometry of an entity as a WCS path: OCS applied, bulges as
// arcs, ellipses and splines as Béziers, separate loops as sub-paths.
#include "dxf/math/path.h"
#include "dxf/model/entity.h"

namespace pelmio::dxf {

/// The entity's path in WCS. A POINT gives an empty path at its location.
/// Raises DxfTypeError for a type without a path (TEXT, INSERT, DIMENSION,
/// MTEXT, IMAGE, XLINE ...).
Path make_path(const Entity& e);

/// True when make_path() knows the type.
bool has_path(const Entity& e);

} // namespace pelmio::dxf
