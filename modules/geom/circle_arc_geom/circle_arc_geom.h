#pragma once
// Circle and arc answers from plain numbers, shared by the snap search and
// the circle and arc draw tools so that a preview and its result agree.
// Angles are degrees, counter-clockwise from +X; an arc runs counter-clockwise
// from its start to its end angle; every angle returned lies in [0, 360).
// A result that cannot be built is no value or an empty list; nothing throws.
#include <initializer_list>
#include <optional>
#include <vector>

#include "dxf/math/shapes.h"
#include "dxf/math/vec.h"

namespace pelmio {

/// Three points are collinear when their triangle's height over its longest
/// side is at most this fraction of that side.
inline constexpr double COLLINEAR_REL_TOL = 1e-7;
/// Points this close are the same point; also the smallest usable radius.
inline constexpr double SAME_POINT_TOL = 1e-9;
/// Degrees of slack at both ends of an arc when testing an angle on it.
inline constexpr double ARC_ANGLE_TOL = 1e-7;

/// A three-point arc as the ARC entity stores it. Not a dxf::Arc: each angle
/// is read straight off its clicked end, where a start plus a sweep would
/// round the end angle and so move the number written to the file.
struct ClickedArc {
    dxf::Vec2 center;
    double radius = 0.0;
    double start_angle = 0.0;
    double end_angle = 0.0;
    bool ccw = true;  ///< the points were clicked counter-clockwise

    /// The same arc as a plain shape, in radians.
    dxf::Arc arc() const;
};

/// A tangent point and its distance to the cursor.
struct TangentHit {
    dxf::Vec2 point;
    double distance = 0.0;
};

/// The angles of an arc; no value means the full circle.
struct ArcSpan {
    double start = 0.0;
    double end = 0.0;
};

bool values_finite(std::initializer_list<double> values) noexcept;
bool is_collinear(dxf::Vec2 p1, dxf::Vec2 p2, dxf::Vec2 p3) noexcept;
/// The circle with p1 and p2 as the ends of a diameter.
std::optional<dxf::Circle> circle_from_2_points(dxf::Vec2 p1, dxf::Vec2 p2) noexcept;
std::optional<dxf::Circle> circle_from_3_points(dxf::Vec2 p1, dxf::Vec2 p2, dxf::Vec2 p3) noexcept;
bool is_counter_clockwise(dxf::Vec2 start, dxf::Vec2 through, dxf::Vec2 end) noexcept;
/// The arc through the three points; clicked clockwise, its start and end
/// angles swap so it is still a counter-clockwise arc, and `ccw` is false.
std::optional<ClickedArc> arc_from_3_points(dxf::Vec2 start, dxf::Vec2 through, dxf::Vec2 end) noexcept;
bool angle_in_arc(double angle, double start, double end, double tol = ARC_ANGLE_TOL) noexcept;

/// The nearest point of the circle (or of the arc, when given) to q; none for
/// q at the centre or, on an arc, for q beyond its ends.
std::optional<dxf::Vec2> nearest_point_on_circle(dxf::Vec2 q, dxf::Vec2 center, double r,
                                                 std::optional<ArcSpan> arc = std::nullopt) noexcept;
/// The feet of the perpendiculars from p: p's side first, then the far one.
std::vector<dxf::Vec2> perpendicular_points_on_circle(dxf::Vec2 p, dxf::Vec2 center, double r,
                                                      std::optional<ArcSpan> arc = std::nullopt);
/// The two tangent points from p (at base + alpha, then base − alpha); none
/// for p inside or on the circle.
std::vector<dxf::Vec2> tangent_points(dxf::Vec2 p, dxf::Vec2 center, double r);
std::vector<dxf::Vec2> tangent_points_on_arc(dxf::Vec2 p, dxf::Vec2 center, double r, double start, double end);
/// The tangent point from p nearest the cursor (the first on a tie).
std::optional<TangentHit> nearest_tangent_point(dxf::Vec2 p, dxf::Vec2 cursor, dxf::Vec2 center, double r,
                                                std::optional<ArcSpan> arc = std::nullopt);

} // namespace pelmio
