#pragma once
// Entity transforms in WCS by a row-vector matrix (p' = p·M).
//
// OCS entities keep their data in their own coordinate system: a transform
// maps the OCS geometry into WCS, through the matrix and back into the OCS
// of the new extrusion, so a mirror of a 2D entity may end with extrusion
// −Z (upright() turns it back). TEXT, ATTRIB and ATTDEF stay +Z under a
// reflection: the mirror goes into their generation flag and rotation.
#include <utility>

#include "dxf/math/matrix44.h"
#include "dxf/model/entity.h"

namespace pelmio::dxf {

/// Transforms the entity in place; sub-entities (ATTRIBs, VERTEXes) go
/// along. Raises NonUniformScalingError when the result cannot be stored
/// (a circle, an arc or a bulged edge under unequal scale, a sheared block
/// reference) and DxfTypeError for a type the library cannot transform; the
/// entity is unchanged in both cases.
void transform(Entity& e, const Matrix44& m);

/// The ends of a LINE as transform() leaves them (start, end), without
/// changing or copying the entity: moved exactly by a pure translation,
/// else through the matrix.
std::pair<Vec3, Vec3> transformed_line_ends(const Entity& line, const Matrix44& m);

/// Moves the entity by the WCS vector `d`; an OCS entity moves in its own
/// plane and elevation. Hatch pattern lines stay where they are.
void translate(Entity& e, const Vec3& d);

/// Transforms the extended data of every application: 1011 as a point,
/// 1012 and 1013 by the linear part, 1041 and 1042 by the scale factor;
/// 1010 (a plain point) stays.
void transform_xdata(Entity& e, const Matrix44& m);

} // namespace pelmio::dxf
