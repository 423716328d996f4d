#pragma once
// Readers of raw entity attributes shared by the extents and the outlines,
// by keys looked up once per type (dxf/entities/attr_keys.h). Private to the module.
#include <cstdint>
#include <optional>
#include <vector>

#include "dxf/math/vec.h"
#include "dxf/model/entity.h"
#include "modules/geom/pick_geom/geometry.h"

namespace pelmio {

/// The stored value or its schema default; `fallback` when the type lacks it.
inline dxf::Vec3 attr_point(const dxf::Entity& e, const dxf::AttrKey& k, dxf::Vec3 fallback) {
    return e.get_point(k, fallback);
}
inline double attr_double(const dxf::Entity& e, const dxf::AttrKey& k, double fallback) {
    return e.get_double(k, fallback);
}
inline std::int64_t attr_int(const dxf::Entity& e, const dxf::AttrKey& k, std::int64_t fallback) {
    return e.get_int(k, fallback);
}
/// Only a value the entity stores.
inline std::optional<dxf::Vec3> stored_point(const dxf::Entity& e, const dxf::AttrKey& k) {
    return e.attribs().get_point(k.in(e.schema()));
}

/// The bulge vertices of an LWPOLYLINE, x and bulges negated for extrusion −Z.
std::vector<BulgeVertex> lw_vertices(const dxf::Entity& lwpolyline);
/// The bulge vertices of a 2D POLYLINE (absent bulge 0), negated likewise.
std::vector<BulgeVertex> polyline_vertices(const dxf::Entity& polyline);
/// The locations of a POLYLINE's vertices without the face records of a polyface mesh.
std::vector<dxf::Vec3> polyline_locations(const dxf::Entity& polyline);
/// Drops a corner equal to the one before (1e-12) and a last corner equal to the first.
std::vector<Vec2> drop_repeated_corners(std::vector<Vec2> ring);

} // namespace pelmio
