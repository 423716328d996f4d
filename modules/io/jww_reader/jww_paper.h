#pragma once
// The paper of a drawing read from JWW at real size: what zoom to fit, the
// default print frame and the image-export range use in place of the whole
// drawing, which often keeps stray lines far off the paper; and the one
// status-bar line that reports what the import did.
#include <optional>
#include <string>
#include <vector>

#include "modules/io/jww_reader/jww_convert.h"
#include "modules/geom/pick_geom/geometry.h"

namespace pelmio {

/// (0, 0, W × S, H × S); nothing without statistics, with an empty paper or a main scale not above 0.
std::optional<Box> paper_rect_of(const std::optional<JwwStats>& stats);

/// The extent of the boxes whose centres lie on the paper widened by
/// `pad_frac` on every side, when those are at least `min_inside` of the
/// readable boxes and the extent has a positive width and height.
std::optional<Box> paper_fit_extent(const std::vector<Box>& boxes, const std::optional<JwwStats>& stats,
                                         double pad_frac = 0.05, double min_inside = 0.5);

/// The drawing scale a drawing read from JWW is shown at, and which of the
/// file's layer-group scales it is.
struct JwwDrawingScale {
    double denominator = 1.0;
    /// A Japanese phrase naming the source: the write group's scale, or the
    /// main scale (the conversion's) when the write group's differs.
    std::string source;
};
/// The main scale, which every coordinate was converted with; the source
/// names the write group when it has the same scale.
JwwDrawingScale jww_drawing_scale(const JwwStats& stats);

/// The status-bar report of an import; shown for this long.
inline constexpr int JWW_REPORT_MS = 15000;
std::string jww_import_report(const JwwStats& stats);

} // namespace pelmio
