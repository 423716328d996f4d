#pragma once
// The paper of a drawing read from JWW at real size: what zoom to fit, the
// default print frame and the image-export range use in place of the whole
// drawing, which often keeps stray lines far off the paper; and the one
// status-bar line that reports what the import did.
#include <optional>
#include <string>
#include <vector>

#include "modules/jww_reader/jww_convert.h"
#include "modules/pick_geom/geometry.h"

namespace pelmio {

/// (0, 0, W × S, H × S); nothing without statistics, with an empty paper or a main scale not above 0.
std::optional<Box> paper_rect_of(const std::optional<JwwStats>& stats);

/// The extent of the boxes whose centres lie on the paper widened by
/// `pad_frac` on every side, when those are at least `min_inside` of the
/// readable boxes and the extent has a positive width and height.
std::optional<Box> paper_fit_extent(const std::vector<Box>& boxes, const std::optional<JwwStats>& stats,
                                         double pad_frac = 0.05, double min_inside = 0.5);

/// The status-bar report of an import; shown for this long.
inline constexpr int JWW_REPORT_MS = 15000;
std::string jww_import_report(const JwwStats& stats);

} // namespace pelmio
