#pragma once
// Colours of the drawing front end: the AutoCAD Color Index palette, true
// colours and transparency, all turned into the texts "#rrggbb" or
// "#rrggbbaa" that back ends receive.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dxf/entities/colors.h"

namespace pelmio::dxf {

using colors::RGB;
using colors::int_to_rgb;

/// Colour numbers with a meaning of their own.
inline constexpr int ACI_BYBLOCK = 0;
inline constexpr int ACI_BYLAYER = 256;
inline constexpr int ACI_BYOBJECT = 257;

using colors::aci_to_rgb;
/// "#rrggbb" in lower case.
std::string rgb_hex(RGB c);
/// Reads "#rrggbb" or "#rrggbbaa" (leading "#" optional); nothing when it does not parse.
std::optional<RGB> parse_rgb(std::string_view color) noexcept;
/// The colour with the alpha of `transparency` (0 opaque ... 1 clear) appended;
/// an opaque colour stays "#rrggbb".
std::string with_transparency(std::string_view rgb_color, double transparency);
/// True when 0.299 R + 0.587 G + 0.114 B of the colour is below 128; false when it does not parse.
bool is_dark_color(std::string_view color) noexcept;

} // namespace pelmio::dxf
