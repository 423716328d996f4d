#pragma once
// Entities whose extrusion is exactly −Z store their X coordinates mirrored
// (other CAD programs write them when mirroring). upright() rewrites such an
// entity into one with extrusion +Z that looks the same in WCS.
#include "dxf/model/entity.h"

namespace pelmio::dxf {

/// True for an OCS type (CIRCLE, ARC, LWPOLYLINE, 2D POLYLINE, INSERT, SOLID,
/// TRACE, HATCH, MPOLYGON) or an ELLIPSE whose extrusion is exactly −Z.
bool needs_upright(const Entity& e);

/// Flips the entity in place to extrusion +Z with the same WCS geometry;
/// returns false (and changes nothing) when it does not need it. 3D
/// polylines, meshes and every other type are left as they are.
bool upright(Entity& e);

/// An upright detached copy; the entity itself stays unchanged.
EntityPtr upright_copy(const Entity& e);

} // namespace pelmio::dxf
