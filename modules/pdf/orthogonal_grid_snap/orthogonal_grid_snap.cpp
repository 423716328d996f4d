/*
 * Turns near-axis segments exactly onto their axis, one at a time and without comparing
 * neighbours, so nearly collinear segments keep their separate offsets. Each segment's folded
 * angle picks a target direction, the target gives an exact unit vector, and the end points are
 * rebuilt from the midpoint, that vector and the old length.
 */
#include "modules/pdf/orthogonal_grid_snap/orthogonal_grid_snap.h"

#include <cmath>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "dxf/math/vec.h"

namespace pelmio::orthogonal_grid_snap {

using vellumix_types::LineSegment;
using vellumix_types::LineSegmentBundle;

namespace {

/// Angles read back from coordinates carry rounding; a segment drawn at the
/// tolerance itself still snaps.
constexpr double SLACK_DEG = 1e-9;

// Expects `a` in [−90, 90). The axes are tested before the diagonals, so they win where wide
// tolerances overlap: at 25°, an angle of 22° goes to 0, not 45.
std::optional<double> target_of(double a, double tol, bool diagonal) {
    tol += SLACK_DEG;
    if (std::abs(a) <= tol) return 0.0;
    if (std::abs(a - 90.0) <= tol || std::abs(a + 90.0) <= tol) return a > 0.0 ? 90.0 : -90.0;
    if (diagonal) {
        if (std::abs(a - 45.0) <= tol) return 45.0;
        if (std::abs(a + 45.0) <= tol) return -45.0;
    }
    return std::nullopt;
}

/// The exact unit vector of a target direction.
dxf::Vec2 unit_of(double target) {
    const double h = std::sqrt(0.5);
    // Exact comparison works because target_of returns these same literals.
    if (target == 0.0) return {1.0, 0.0};
    if (target == 90.0) return {0.0, 1.0};
    if (target == -90.0) return {0.0, -1.0};
    return target > 0.0 ? dxf::Vec2{h, h} : dxf::Vec2{h, -h};
}

LineSegment snapped(const LineSegment& s, double tol, bool diagonal) {
    const double length = s.length();
    // A segment this short has no dependable direction.
    if (length < 1e-6) return s;
    double a = s.angle_deg();  // folded into [−90, 90)
    while (a >= 90.0) a -= 180.0;
    while (a < -90.0) a += 180.0;
    const std::optional<double> target = target_of(a, tol, diagonal);
    if (!target) return s;
    dxf::Vec2 u = unit_of(*target);
    // the folded direction may point against the segment: start stays start
    if (u.x * (s.x2 - s.x1) + u.y * (s.y2 - s.y1) < 0.0) u = {-u.x, -u.y};
    // (0,0)–(100,2) lies at about 1.15° with length 100.02; it becomes (−0.01,1)–(100.01,1).
    const double mx = (s.x1 + s.x2) / 2.0;
    const double my = (s.y1 + s.y2) / 2.0;
    LineSegment out = s;
    out.x1 = mx - u.x * length / 2.0;
    out.y1 = my - u.y * length / 2.0;
    out.x2 = mx + u.x * length / 2.0;
    out.y2 = my + u.y * length / 2.0;
    return out;
}

} // namespace

LineSegmentBundle snap(const LineSegmentBundle& bundle, double angle_tolerance_deg, bool enable_diagonal_45) {
    // Written as a negation so that NaN is rejected too.
    if (!(angle_tolerance_deg >= 0.0)) {
        std::ostringstream message;
        message << "angle_tolerance_deg must be >= 0, got " << angle_tolerance_deg;
        throw std::invalid_argument(message.str());
    }
    LineSegmentBundle out;
    out.image_size = bundle.image_size;
    out.meta = bundle.meta;
    // Set after the copy, so these values replace any from an earlier snap.
    out.meta["orthogonal_snap_applied"] = true;
    out.meta["snap_tolerance_deg"] = angle_tolerance_deg;
    out.meta["snap_diagonal_45"] = enable_diagonal_45;
    out.segments.reserve(bundle.segments.size());
    for (const LineSegment& s : bundle.segments) out.segments.push_back(snapped(s, angle_tolerance_deg, enable_diagonal_45));
    return out;
}

} // namespace pelmio::orthogonal_grid_snap
