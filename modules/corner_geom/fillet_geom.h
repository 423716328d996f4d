#pragma once
// The fillet of two lines: which side of each the user kept, seen from
// where they cross, and the arc that rounds the corner. Plain values; nothing
// here touches a drawing.
#include <optional>

#include "dxf/math/vec.h"

namespace pelmio::corner_geom {

/// One line of a corner: its ends, the end that moves to the corner (0 start,
/// 1 end) and the unit direction from the corner towards the end it keeps.
struct CornerSide {
    dxf::Vec2 start;
    dxf::Vec2 end;
    int moving_end = 0;
    dxf::Vec2 keep_dir;
    /// Distance from the corner to the kept end.
    double reach = 0.0;
};

/// Two lines that meet: the corner point and each line's kept side.
struct CornerPlan {
    dxf::Vec2 corner;
    CornerSide a;
    CornerSide b;
};

/// The corner of the lines a1–a2 and b1–b2 (their `corner_crossing`), keeping
/// on each the side its click lies on (seen from the corner); none when the
/// lines are parallel.
std::optional<CornerPlan> plan_corner(dxf::Vec2 a1, dxf::Vec2 a2, dxf::Vec2 click_a, dxf::Vec2 b1, dxf::Vec2 b2,
                                      dxf::Vec2 click_b);

/// The arc of radius r tangent to both kept sides: centre, angles in degrees
/// counter-clockwise from `start_deg` to `end_deg`, and the two tangent points.
struct FilletArc {
    dxf::Vec2 centre;
    double radius = 0.0;
    double start_deg = 0.0;
    double end_deg = 0.0;
    dxf::Vec2 tangent_a;
    dxf::Vec2 tangent_b;
};
/// None when the kept sides run on one line (no corner to round).
std::optional<FilletArc> fillet_arc(const CornerPlan& plan, double radius);

} // namespace pelmio::corner_geom
