#pragma once
// The snap kinds as bit flags, their names, the kinds a new engine starts
// with, and how flags stored by older settings are read today. The window's
// menus, settings and status bar and the snap engine all read this one table.
#include <array>
#include <cstdint>
#include <string_view>

namespace pelmio {

/// One snap kind; the values are bits so a set of kinds is their OR.
enum class SnapMode : std::uint32_t {
    NONE = 0,
    ENDPOINT = 1,
    MIDPOINT = 2,
    CENTER = 4,
    NEAREST = 8,
    INTERSECTION = 16,
    PERPENDICULAR = 32,
    QUADRANT = 64,
    TANGENT = 128,
    NODE = 256,
    INSERTION = 512,
};

/// A set of snap kinds: the OR of their values (also the stored form).
using SnapModes = std::uint32_t;

constexpr SnapModes snap_bit(SnapMode mode) noexcept { return static_cast<SnapModes>(mode); }
constexpr bool has_snap_mode(SnapModes modes, SnapMode mode) noexcept { return (modes & snap_bit(mode)) != 0; }

/// The revision written beside the stored flags; older flags go through
/// `migrate_snap_flags`.
inline constexpr int SNAP_MODES_SETTINGS_REV = 2;

/// Every kind of the table in value order (NONE left out).
inline constexpr std::array<SnapMode, 10> ALL_SNAP_MODES = {
    SnapMode::ENDPOINT,     SnapMode::MIDPOINT,      SnapMode::CENTER,   SnapMode::NEAREST, SnapMode::INTERSECTION,
    SnapMode::PERPENDICULAR, SnapMode::QUADRANT,     SnapMode::TANGENT,  SnapMode::NODE,    SnapMode::INSERTION,
};

/// All ten kinds together (1023).
inline constexpr SnapModes ALL_SNAP_MODES_MASK = 1023;

/// The kinds a new engine starts with: every kind but TANGENT, which needs a
/// previous point and would otherwise pull the cursor off the drawn lines.
inline constexpr SnapModes DEFAULT_SNAP_MODES = ALL_SNAP_MODES_MASK & ~snap_bit(SnapMode::TANGENT);

/// The status-bar name of a kind ("端点", …); empty for NONE or an unknown value.
std::string_view snap_mode_name(SnapMode mode) noexcept;
/// The kind's own identifier ("ENDPOINT", …), for a kind without a display name.
std::string_view snap_mode_identifier(SnapMode mode) noexcept;

/// The flags to use for flags stored under settings revision `rev`: up to
/// revision 1 the endpoint kind also read points and block insertion points,
/// and the perpendicular kind found the nearest point on a line, so those
/// kinds are added for such a user. TANGENT is never added.
SnapModes migrate_snap_flags(SnapModes flags, int rev) noexcept;

} // namespace pelmio
