#pragma once
// How far a point lies from what an entity draws, measured on its outline,
// with the box measures that bound it from below, and the tests of infinite
// lines against boxes and polylines.
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "dxf/model/entity.h"
#include "modules/geom/pick_geom/geometry.h"
#include "modules/geom/pick_geom/outline.h"

namespace pelmio {

/// Fractions of the pick threshold between which a click inside a face lies.
inline constexpr double FACE_INSIDE_NEAR = 0.8;
inline constexpr double FACE_INSIDE_FAR = 0.89;

/// The distance from (x, y) to the nearest primitive; 0 inside a text frame,
/// face_inside_distance inside a face; infinity for an empty outline.
double outline_distance(const Outline& o, double x, double y, double thr);
/// The entity's distance from (x, y) on its outline; an incomplete outline
/// is measured by `box` (none without one); none for an entity without shape.
/// A tolerance that is not above 0 becomes 5 % of the threshold. Never throws.
std::optional<double> pick_distance(const dxf::Entity& e, double x, double y, double thr,
                                    const std::optional<Box>& box = std::nullopt,
                                    std::optional<double> tol = std::nullopt,
                                    std::size_t budget = PRIMITIVE_BUDGET) noexcept;
/// A lower bound of the outline distance: 0 inside the box and without one.
double box_distance(const std::optional<Box>& box, double x, double y);
/// The box read as a filled shape; none without a box.
std::optional<double> box_pick_distance(const std::optional<Box>& box, double x, double y, double thr);
/// Between 0.8 · thr for a tiny face and 0.89 · thr for a huge one.
double face_inside_distance(double area, double thr);

/// Base, unit direction in XY and RAY flag of an XLINE or RAY; none otherwise.
std::optional<RayLine> ray_of(const dxf::Entity& e) noexcept;
/// Whether the infinite line passes through the box.
bool ray_hits_box(const dxf::Entity& e, const Box& box) noexcept;
/// Whether the infinite line meets an edge of the polyline.
bool ray_hits_polyline(const dxf::Entity& e, const std::vector<Vec2>& pts, bool closed) noexcept;
/// The part of the infinite line to draw: clipped to the box, or 1000 units
/// each way without one.
std::optional<std::pair<Vec2, Vec2>> ray_segment(const dxf::Entity& e, const std::optional<Box>& box) noexcept;

} // namespace pelmio
