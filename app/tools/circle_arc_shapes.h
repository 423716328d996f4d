#pragma once
// The circles and arcs of the point-defined draw tools, in plain values that
// the window's files can hold beside the picking geometry: the constructions
// themselves stay those of the circle and arc module, shared with the snap.
#include <optional>

#include "dxf/math/vec.h"

namespace pelmio::point_shapes {

/// Points closer than this are one point.
double same_point_tol();

struct Circle {
    dxf::Vec2 center;
    double radius = 0.0;
};

/// Counter-clockwise from `start_angle` to `end_angle`, degrees in [0, 360).
struct Arc {
    dxf::Vec2 center;
    double radius = 0.0;
    double start_angle = 0.0;
    double end_angle = 0.0;
};

std::optional<Circle> circle_2p(dxf::Vec2 p1, dxf::Vec2 p2);
std::optional<Circle> circle_3p(dxf::Vec2 p1, dxf::Vec2 p2, dxf::Vec2 p3);
/// The arc from `start` through `through` to `end`, whichever way they were clicked.
std::optional<Arc> arc_3p(dxf::Vec2 start, dxf::Vec2 through, dxf::Vec2 end);
/// Degrees taken into [0, 360).
double wrap360(double degrees);

} // namespace pelmio::point_shapes
