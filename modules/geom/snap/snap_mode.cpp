/*
 * Maps one snap kind to a Japanese label or an ASCII identifier, and widens a mask of kinds that
 * comes from a revision below 2. The three functions share no state, and the returned views point
 * at string literals, so they stay valid for the whole run.
 */
#include "modules/geom/snap/snap_mode.h"

namespace pelmio {

std::string_view snap_mode_name(SnapMode mode) noexcept {
    switch (mode) {
    case SnapMode::ENDPOINT: return "端点";
    case SnapMode::MIDPOINT: return "中点";
    case SnapMode::CENTER: return "中心";
    case SnapMode::NEAREST: return "近接点";
    case SnapMode::INTERSECTION: return "交点";
    case SnapMode::PERPENDICULAR: return "垂線";
    case SnapMode::QUADRANT: return "四半円点";
    case SnapMode::TANGENT: return "接線";
    case SnapMode::NODE: return "点";
    case SnapMode::INSERTION: return "挿入基点";
    case SnapMode::NONE: break;
    }
    // NONE and a value that matches no single case, such as two kinds combined, end here with an
    // empty view.
    return {};
}

std::string_view snap_mode_identifier(SnapMode mode) noexcept {
    switch (mode) {
    case SnapMode::ENDPOINT: return "ENDPOINT";
    case SnapMode::MIDPOINT: return "MIDPOINT";
    case SnapMode::CENTER: return "CENTER";
    case SnapMode::NEAREST: return "NEAREST";
    case SnapMode::INTERSECTION: return "INTERSECTION";
    case SnapMode::PERPENDICULAR: return "PERPENDICULAR";
    case SnapMode::QUADRANT: return "QUADRANT";
    case SnapMode::TANGENT: return "TANGENT";
    case SnapMode::NODE: return "NODE";
    case SnapMode::INSERTION: return "INSERTION";
    case SnapMode::NONE: break;
    }
    // Unlike the label lookup, the fallback is a non-empty word, so NONE and an unlisted value
    // look the same.
    return "NONE";
}

// Only adds bits, so a second run changes nothing: ENDPOINT with PERPENDICULAR at rev 1 gains
// NODE, INSERTION and NEAREST; at rev 2 it comes back as given.
SnapModes migrate_snap_flags(SnapModes flags, int rev) noexcept {
    if (rev < 2 && has_snap_mode(flags, SnapMode::ENDPOINT)) {
        flags |= snap_bit(SnapMode::NODE) | snap_bit(SnapMode::INSERTION);
    }
    if (rev < 2 && has_snap_mode(flags, SnapMode::PERPENDICULAR)) {
        flags |= snap_bit(SnapMode::NEAREST);
    }
    return flags;
}

} // namespace pelmio
