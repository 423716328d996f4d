/*
 * Estimates how many pieces a hatch would draw without building it. For each line family of the
 * pattern it measures the boundary along and across the line direction, takes rows from the width
 * and pieces per row from the dash period, and sums the products. Degenerate or huge cases end
 * early at CAP.
 */
#include "modules/line_styles/hatch_estimate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "dxf/document/tables.h"
#include "dxf/patterns/patterns.h"

namespace pelmio {
namespace {

/// Past this the estimate only says "far too many".
constexpr double CAP = 1e15;

/// The extent of the boundary along the unit direction `d`.
double extent_along(const std::vector<dxf::Vec2>& points, double dx, double dy) {
    // Starting from inverted infinities lets the first point set both ends; the caller has already
    // turned away boundaries under three points.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const dxf::Vec2& p : points) {
        const double t = p.x * dx + p.y * dy;
        lo = std::min(lo, t);
        hi = std::max(hi, t);
    }
    return hi - lo;
}

} // namespace

long long estimate_hatch_segments(const dxf::Document& doc, std::string_view pattern, double scale, double angle,
                                  const std::vector<dxf::Vec2>& boundary) {
    if (boundary.size() < 3 || dxf::name_key(pattern) == dxf::name_key("SOLID")) return 0;
    const dxf::patterns::PatternTable table = dxf::patterns::table_for(doc);
    // A pattern the table lacks is estimated as ANSI31.
    const std::string_view known = dxf::patterns::has_pattern(pattern, table) ? pattern : std::string_view("ANSI31");
    const std::vector<dxf::PatternLine> lines = dxf::patterns::pattern_lines(known, scale, angle, table);
    double total = 0.0;
    for (const dxf::PatternLine& line : lines) {
        const double a = line.angle * std::numbers::pi / 180.0;
        const double length = extent_along(boundary, std::cos(a), std::sin(a));
        const double width = extent_along(boundary, -std::sin(a), std::cos(a));
        const double spacing = dxf::patterns::line_spacing(line);
        // Written as a negation so that a NaN spacing is caught as well as a tiny one.
        if (!(spacing > 1e-12) || !std::isfinite(length) || !std::isfinite(width)) return static_cast<long long>(CAP);
        // A width of 10 at spacing 3 gives floor(3.33) + 1 = 4 rows.
        const double rows = std::floor(width / spacing) + 1.0;
        double per_row = 1.0;
        double period = 0.0;
        int drawn = 0;
        for (double dash : line.dashes) {
            period += std::abs(dash);
            // A zero entry, a dot, counts as drawn; negative entries are gaps.
            if (dash >= 0) ++drawn;
        }
        // Length 10 with dashes {2, -1}: period 3, one drawn, so ceil(3.33) = 4 pieces.
        if (!line.dashes.empty() && period > 1e-12) per_row = std::max(1.0, std::ceil(length / period * drawn));
        else if (!line.dashes.empty()) return static_cast<long long>(CAP);
        total += rows * per_row;
        // Stopping here also keeps the cast to long long within range.
        if (total >= CAP) return static_cast<long long>(CAP);
    }
    return static_cast<long long>(total);
}

} // namespace pelmio
