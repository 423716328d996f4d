#pragma once
// The angle constants of the library: DXF stores angles in degrees, the
// maths works in radians.
#include <numbers>

namespace pelmio::dxf {

/// Radians in one degree.
inline constexpr double DEG = std::numbers::pi / 180.0;
/// Degrees in one radian.
inline constexpr double RAD_TO_DEG = 180.0 / std::numbers::pi;
/// Half a turn in radians.
inline constexpr double PI = std::numbers::pi;
/// A full turn in radians.
inline constexpr double TAU = 2.0 * std::numbers::pi;

} // namespace pelmio::dxf
