#pragma once
// The corner and the fillet of two straight lines: both are extended or cut
// back to the crossing of their infinite lines (for the corner the click on
// each line tells which side of it stays), or to the tangent points of an arc
// that rounds the crossing. Plain geometry; nothing here changes a drawing.
#include <optional>
#include <string>
#include <utility>

#include "core/base/user_error.h"
#include "dxf/math/shapes.h"
#include "dxf/math/vec.h"

namespace pelmio::corner_geom {

using dxf::Vec3;

/// A refusal; its message is a complete sentence shown after "[コーナー] ".
class CornerError : public UserError {
public:
    using UserError::UserError;
};

/// One line's share of the corner: the end that moves ("start" or "end") and
/// the crossing it moves to, at the lines' common height.
struct CornerEnd {
    std::string which;
    Vec3 point;
};

/// Where the infinite lines through a and b cross, for every two-line tool
/// (corner, fillet, chamfer, line stretch) alike: none when the sine of their
/// angle is at most 1e-10, or a line has no length.
std::optional<dxf::Vec2> corner_crossing(const dxf::Segment& a, const dxf::Segment& b);

/// The corner of line a (start_a → end_a) and line b, the clicks choosing the
/// sides that stay (only x and y of a click count). Throws CornerError for
/// points that are not numbers, lines at different heights, a line without
/// length, parallel lines, a crossing that cannot be computed, or a side that
/// would keep no length.
std::pair<CornerEnd, CornerEnd> corner_endpoints(Vec3 start_a, Vec3 end_a, Vec3 click_a, Vec3 start_b, Vec3 end_b,
                                                 Vec3 click_b);

/// The fillet of two lines: on each the end that moves to its tangent point
/// (the lines' common height kept), and the arc that joins the two, running
/// counter-clockwise from `start_deg` to `end_deg` (degrees in [0, 360)).
struct FilletCorner {
    CornerEnd a;
    CornerEnd b;
    Vec3 centre;
    double radius = 0.0;
    double start_deg = 0.0;
    double end_deg = 0.0;
};

/// Rounds the crossing of line a (start_a → end_a) and line b with an arc of
/// `radius`. On each line the end nearer the crossing moves (the start only
/// when strictly nearer); the other end stays. Throws CornerError for points
/// that are not numbers, lines at different heights, parallel lines, an end
/// that stays on the crossing, or a radius whose tangent point would reach
/// the end that stays (the line would turn round).
FilletCorner fillet_corner(Vec3 start_a, Vec3 end_a, Vec3 start_b, Vec3 end_b, double radius);

} // namespace pelmio::corner_geom
