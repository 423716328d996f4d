#pragma once
// Small integer ids of object types, so that code dispatching on the type of
// every entity compares numbers instead of names. An id belongs to a type
// name: every schema of that name carries it, and the names below have fixed
// ids usable as `case` labels.
#include <array>
#include <cstdint>
#include <string_view>

namespace pelmio::dxf {

/// Ids are dense from 1; 0 is no type.
using TypeId = std::uint32_t;

namespace type_ids {
/// Types the drawing and dimension code dispatch on; any other name gets an
/// id after these when first met.
enum : TypeId {
    NONE = 0,
    LINE, XLINE, RAY, POINT, CIRCLE, ARC, ELLIPSE, SPLINE,
    LWPOLYLINE, POLYLINE, VERTEX, SEQEND,
    TEXT, ATTRIB, ATTDEF, MTEXT,
    INSERT, BLOCK, ENDBLK,
    SOLID, TRACE, FACE3D, HATCH, MPOLYGON,
    IMAGE, WIPEOUT, VIEWPORT,
    DIMENSION, ARC_DIMENSION, LARGE_RADIAL_DIMENSION, LEADER, MLINE, MULTILEADER, MLEADER,
    ACAD_PROXY_ENTITY,
    LAYER, LTYPE, STYLE,
    KNOWN_COUNT
};
} // namespace type_ids

/// The names of the fixed ids, indexed by id.
inline constexpr std::array<std::string_view, type_ids::KNOWN_COUNT> KNOWN_TYPE_NAMES = {
    "",
    "LINE", "XLINE", "RAY", "POINT", "CIRCLE", "ARC", "ELLIPSE", "SPLINE",
    "LWPOLYLINE", "POLYLINE", "VERTEX", "SEQEND",
    "TEXT", "ATTRIB", "ATTDEF", "MTEXT",
    "INSERT", "BLOCK", "ENDBLK",
    "SOLID", "TRACE", "3DFACE", "HATCH", "MPOLYGON",
    "IMAGE", "WIPEOUT", "VIEWPORT",
    "DIMENSION", "ARC_DIMENSION", "LARGE_RADIAL_DIMENSION", "LEADER", "MLINE", "MULTILEADER", "MLEADER",
    "ACAD_PROXY_ENTITY",
    "LAYER", "LTYPE", "STYLE",
};
static_assert(!KNOWN_TYPE_NAMES.back().empty(), "a fixed id without its name");

/// The id of a type name, given out on first use and the same for the life
/// of the program. Takes a lock: callers on hot paths keep the result.
/// Safe to call from several threads.
TypeId type_id_of(std::string_view dxftype);

} // namespace pelmio::dxf
