#pragma once
// Proxy graphics: the picture an application stores with an entity (a byte
// count in group 92 or 160, then binary chunks in group 310) so that programs
// without the application can still show it. The stream is a list of
// commands: geometry (circles, arcs, polylines, polygons, meshes, shells,
// text, lightweight polylines) and the attributes that apply to what follows
// (colour, layer, linetype, lineweight, fill, transform). The stream comes
// from the file and is not trusted: every read is bounds-checked and a
// malformed command stops decoding, keeping what was decoded before it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/document/proxy_stream.h"
#include "dxf/math/matrix44.h"
#include "dxf/math/path.h"
#include "dxf/math/vec.h"
#include "dxf/model/entity.h"

namespace pelmio::dxf {

/// The attribute state of the stream when a primitive came; an absent value
/// leaves the entity's own property in force.
struct ProxyAttributes {
    /// Colour number (0 BYBLOCK, 256 BYLAYER).
    std::optional<int> color;
    /// 0xRRGGBB, set by a true-colour command (it replaces `color`).
    std::optional<std::uint32_t> true_color;
    /// Index into the LAYER table, in table order.
    std::optional<std::int32_t> layer_index;
    /// Index into the LTYPE table, in table order (see PROXY_LINETYPE_BYLAYER/BYBLOCK).
    std::optional<std::int32_t> linetype_index;
    /// Hundredths of a millimetre, or -1 BYLAYER, -2 BYBLOCK, -3 default.
    std::optional<std::int32_t> lineweight;
    std::optional<double> linetype_scale;
    /// Polygons, circles and closed arcs are filled.
    bool fill = false;
    bool operator==(const ProxyAttributes&) const = default;
};

inline constexpr std::int32_t PROXY_LINETYPE_BYLAYER = 0x7fff;
inline constexpr std::int32_t PROXY_LINETYPE_BYBLOCK = 0x7ffe;

struct ProxyText {
    /// Insertion point, plane normal and baseline direction in WCS.
    Vec3 position;
    Vec3 normal{0, 0, 1};
    Vec3 direction{1, 0, 0};
    double height = 1.0;
    double width_factor = 1.0;
    /// Degrees.
    double oblique = 0.0;
    bool backward = false;
    bool upside_down = false;
    /// UTF-8.
    std::string text;
};

struct ProxyPrimitive {
    enum class Kind {
        PATH,    ///< circles, arcs, polylines: `path`
        POLYGON, ///< a closed polygon: `points`
        LINES,   ///< edges of meshes and shells: `points` in pairs
        POINT,   ///< a one-point polyline: `points[0]`
        XLINE,   ///< infinite line through `points[0]` and `points[1]`
        RAY,     ///< ray from `points[0]` through `points[1]`
        TEXT,    ///< `text`
    };
    Kind kind = Kind::PATH;
    Path path;
    std::vector<Vec3> points;
    /// The primitive is a closed area and the fill attribute was on.
    bool filled = false;
    ProxyText text;
    ProxyAttributes attributes;
};

/// What a stream decodes to, in WCS (the stream's own transforms applied).
struct ProxyGraphic {
    std::vector<ProxyPrimitive> primitives;
    /// The extents the stream declares, when it has them.
    std::optional<std::pair<Vec3, Vec3>> extents;
    /// Empty when the whole stream decoded; otherwise why decoding stopped.
    std::string error;
};

/// Decodes a proxy graphic stream. `encoding` is the code page of its
/// 8-bit strings (the document's encoding).
ProxyGraphic decode_proxy_graphic(std::span<const std::uint8_t> bytes, std::string_view encoding = "cp1252");

} // namespace pelmio::dxf
