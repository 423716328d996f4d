#pragma once
// The corner of two straight lines: both are extended or cut back to the
// crossing of their infinite lines, and the click on each line tells which
// side of it stays. Plain geometry; nothing here changes a drawing.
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

} // namespace pelmio::corner_geom
