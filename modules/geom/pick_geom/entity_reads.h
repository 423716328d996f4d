#pragma once
// Readers of raw entity attributes shared by the extents and the outlines,
// by keys looked up once per type. Private to the module.
#include <cstdint>
#include <optional>
#include <vector>

#include "dxf/math/vec.h"
#include "dxf/model/entity.h"
#include "modules/geom/pick_geom/geometry.h"

namespace pelmio {

inline const dxf::AttrKey K_START{"start"}, K_END{"end"}, K_CENTER{"center"}, K_RADIUS{"radius"},
    K_START_ANGLE{"start_angle"}, K_END_ANGLE{"end_angle"}, K_LOCATION{"location"}, K_INSERT{"insert"},
    K_FLAGS{"flags"}, K_EXTRUSION{"extrusion"}, K_XSCALE{"xscale"}, K_YSCALE{"yscale"}, K_ROTATION{"rotation"},
    K_ROW_COUNT{"row_count"}, K_COLUMN_COUNT{"column_count"}, K_ROW_SPACING{"row_spacing"},
    K_COLUMN_SPACING{"column_spacing"}, K_VTX0{"vtx0"}, K_VTX1{"vtx1"}, K_VTX2{"vtx2"}, K_VTX3{"vtx3"},
    K_BULGE{"bulge"}, K_DIMTYPE{"dimtype"}, K_DEFPOINT{"defpoint"}, K_DEFPOINT2{"defpoint2"},
    K_DEFPOINT3{"defpoint3"}, K_DEFPOINT4{"defpoint4"}, K_TEXT_MIDPOINT{"text_midpoint"}, K_DIMSTYLE{"dimstyle"},
    K_HEIGHT{"height"}, K_CHAR_HEIGHT{"char_height"}, K_U_PIXEL{"u_pixel"}, K_V_PIXEL{"v_pixel"},
    K_IMAGE_SIZE{"image_size"}, K_UNIT_VECTOR{"unit_vector"};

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
