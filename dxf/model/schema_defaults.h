#pragma once
// Defaults the schema tables of several packages share. Made at compile time:
// the packages register their schemas from a static initialiser of another
// file, which may run before the schema file's own, so a default must never
// be left zero (an integer) when a schema reads it.
#include <cstdint>

#include "dxf/model/attribs.h"

namespace pelmio::dxf::schema_defaults {

inline constinit const DxfValue ZERO = 0.0;
inline constinit const DxfValue ONE = 1.0;
inline constinit const DxfValue IZERO = std::int64_t{0};
inline constinit const DxfValue Z_EXTRUSION = Vec3{0, 0, 1};
inline constinit const DxfValue ORIGIN = Vec3{0, 0, 0};

} // namespace pelmio::dxf::schema_defaults
