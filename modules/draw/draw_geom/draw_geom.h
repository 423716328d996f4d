#pragma once
// The geometry the click branches of the draw tools compute before they build
// their command: polygon vertices, the ellipse's axis, the centre of a picked
// entity and the boundary a hatch fills. Plain values; nothing here changes a
// drawing.
#include <optional>
#include <vector>

#include "dxf/math/vec.h"
#include "dxf/model/entity.h"

namespace pelmio {

/// A size at or below this is no shape: nothing is created from it.
inline constexpr double DEGENERATE_SIZE = 1e-09;

/// The vertices of a regular polygon about `center` whose radius point is
/// `radius_point`: inscribed puts a vertex there, circumscribed the midpoint of
/// an edge. Empty when the radius point lies on the centre or for fewer than
/// 3 sides.
std::vector<dxf::Vec2> polygon_vertices(dxf::Vec2 center, dxf::Vec2 radius_point, int sides, bool inscribed);

/// The major axis (from the centre) and ratio of an ellipse drawn by its
/// centre, the end of its first axis and a radius point of the second axis
/// (only that point's distance counts).
struct EllipseAxes {
    dxf::Vec2 major;
    double ratio = 1.0;
};
std::optional<EllipseAxes> ellipse_axes(dxf::Vec2 center, dxf::Vec2 axis1_end, dxf::Vec2 axis2_point);

/// The closed rectangle of two opposite corners in click order: (a.x, a.y),
/// (b.x, a.y), (b.x, b.y), (a.x, b.y).
std::vector<dxf::Vec2> rectangle_vertices(dxf::Vec2 a, dxf::Vec2 b);

/// The arc drawn by its centre, a start point that gives the radius and a
/// point that gives only the end direction; angles in degrees as the
/// two-argument arctangent gives them (-180 up to 180), counter-clockwise
/// from start to end.
struct CenterArc {
    dxf::Vec2 center;
    double radius = 0.0;
    double start_angle = 0.0;
    double end_angle = 0.0;
};
CenterArc arc_by_center(dxf::Vec2 center, dxf::Vec2 start, dxf::Vec2 end_direction);

/// Pieces of the ellipse outline the preview shows.
inline constexpr int ELLIPSE_OUTLINE_PIECES = 36;
/// The outline of the ellipse `ellipse_axes` gives for the same points,
/// starting at the end of the first axis and closed (37 points); empty when
/// that ellipse has no size.
std::vector<dxf::Vec2> ellipse_outline(dxf::Vec2 center, dxf::Vec2 axis1_end, dxf::Vec2 axis2_point);

/// Whether an LWPOLYLINE is closed.
bool lwpolyline_closed(const dxf::Entity& entity);

/// Degrees of the direction from `from` to `to`, 0 up to 360 counter-clockwise from +X.
double direction_degrees(dxf::Vec2 from, dxf::Vec2 to);

} // namespace pelmio
