#pragma once
// Colours and lineweights: the 256-entry ACI palette, true colour packing,
// transparency values (group code 440) and the standard lineweights.
// In their own namespace: the drawing front end has its display variants.
#include <array>
#include <cstdint>
#include <optional>

namespace pelmio::dxf::colors {

struct RGB {
    int r = 0, g = 0, b = 0;
    bool operator==(const RGB&) const = default;
};

/// The AutoCAD Color Index palette; entry 0 (ByBlock) is black, 7 white.
const std::array<RGB, 256>& aci_palette();
/// The colour of ACI 1–255. Every other number (0 ByBlock, 256 ByLayer, a
/// damaged one) gives white, the colour of 7, so a drawing still draws.
RGB aci_to_rgb(int aci) noexcept;
/// The nearest ACI 1–255 to a colour (squared distance; the lowest index wins ties).
int rgb_to_aci(RGB rgb);

/// True colour (code 420) as R×65536 + G×256 + B.
std::int64_t rgb_to_int(RGB rgb);
RGB int_to_rgb(std::int64_t value);

constexpr std::int64_t TRANSPARENCY_BYBLOCK = 0x01000000;
/// The raw code-440 value of a transparency from 0.0 (opaque) to 1.0; DxfValueError outside.
std::int64_t float_to_transparency(double t);
/// The transparency 0.0–1.0 of a raw value; nothing for ByBlock and for values without the alpha flag.
std::optional<double> transparency_to_float(std::int64_t raw);

constexpr int LINEWEIGHT_BYLAYER = -1;
constexpr int LINEWEIGHT_BYBLOCK = -2;
constexpr int LINEWEIGHT_DEFAULT = -3;
/// The 24 standard lineweights in 1/100 mm, ascending: the one table of them.
inline constexpr std::array<int, 24> STANDARD_LINEWEIGHTS = {0,  5,  9,  13, 15, 18,  20,  25,  30,  35,  40,  50,
                                                             53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};
const std::array<int, 24>& standard_lineweights();
bool is_valid_lineweight(int lw);
/// The standard lineweight nearest to `lw` (negative values are kept).
int nearest_lineweight(int lw);

} // namespace pelmio::dxf::colors
