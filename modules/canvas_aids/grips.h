#pragma once
// Grips of an entity (the squares the stretch tool drags), the side an edge
// grip stands for, and the hit rules of the grip overlay and the stretch tool.
#include <array>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "dxf/math/vec.h"
#include "dxf/model/entity.h"

namespace pelmio {

using dxf::Vec2;

enum class GripType { Vertex, Center, Edge };

/// "vertex", "center" or "edge": the text the window receives with a grip.
const char* grip_type_name(GripType type);

struct GripPoint {
    Vec2 point;
    GripType type = GripType::Vertex;
    int ref = 0;  ///< reference index within the entity, as grip editing resolves it
};

/// Grips of a polyline through `vertices`: every vertex, then the midpoint of
/// every side (with the closing side when `closed`) for 2 or more vertices.
std::vector<GripPoint> polyline_grips(const std::vector<Vec2>& vertices, bool closed);
/// Centre (center 0) and the four quadrant points (vertex 1..4: +x, -x, +y, -y).
std::vector<GripPoint> circle_grips(Vec2 center, double radius);
/// Centre (center 0), start point (vertex 1), end point (vertex 2); angles in degrees.
std::vector<GripPoint> arc_grips(Vec2 center, double radius, double start_deg, double end_deg);
/// Dimension grips from defpoint, defpoint2, defpoint3 and text_midpoint as
/// present: (vertex, k) for each, k its place in that list, plus (center, 3)
/// for the text position.
std::vector<GripPoint> dimension_grips(const std::array<std::optional<Vec2>, 4>& points);

/// Grips of an entity in world coordinates; x is negated for an object whose
/// extrusion is exactly -Z. A failure while reading ends the list with what
/// was found; types without grips give an empty list.
std::vector<GripPoint> grip_points(const dxf::Entity& entity);

/// The side an edge grip stands for: start-end of a LINE, vertices index and
/// index + 1 (wrapping) of an LWPOLYLINE with 2 or more vertices, in world
/// coordinates; nothing for anything else.
std::optional<std::pair<Vec2, Vec2>> edge_segment(const dxf::Entity& entity, int index);

/// The grip nearest to `p` within `tolerance` (inclusive); among equally near
/// grips the last one.
std::optional<std::size_t> nearest_grip(const std::vector<GripPoint>& grips, Vec2 p, double tolerance);

/// Over the edge grips with a known side, the one whose side is nearest to `p`
/// within `tolerance`; among equal distances the last one.
std::optional<std::size_t> nearest_edge_line(const std::vector<GripPoint>& grips,
                                             const std::vector<std::optional<std::pair<Vec2, Vec2>>>& sides,
                                             Vec2 p, double tolerance);

/// The press rule of the stretch tool (pixels turned to world units with
/// `world_per_pixel`): near a corner or centre grip, within 6 px it wins,
/// else an edge line within 10 px, else that grip; otherwise the nearest edge
/// grip, else the edge line. `sides` runs parallel to `grips`.
std::optional<std::size_t> stretch_hit(const std::vector<GripPoint>& grips,
                                       const std::vector<std::optional<std::pair<Vec2, Vec2>>>& sides, Vec2 p,
                                       double world_per_pixel);

/// Points of an ARC highlight: span (end - start) mod 360 (0 means 360), in
/// ceil(span / 4 deg) pieces kept within 8..90; angles in degrees.
std::vector<Vec2> arc_highlight_points(Vec2 center, double radius, double start_deg, double end_deg);

/// Points of an arc preview, counter-clockwise from a0 (radians): sweep
/// a1 - a0 raised by 2 pi until positive, max(2, floor(sweep / 5 deg) + 1)
/// pieces. Empty for a radius of 0 or less.
std::vector<Vec2> preview_arc_points(Vec2 center, double radius, double a0, double a1);

/// A polyline with bulged sides sampled into points (about 5 degrees per
/// piece), returning to the start when closed. `bulges[i]` belongs to side i.
std::vector<Vec2> bulge_polyline_points(const std::vector<Vec2>& vertices, const std::vector<double>& bulges,
                                        bool closed);

/// A point attribute present on the entity, as x, y; nothing when absent or
/// not part of its type.
std::optional<Vec2> present_point(const dxf::Entity& entity, const char* name);
/// A point attribute, its type's default when absent (origin when unknown).
Vec2 point_or_default(const dxf::Entity& entity, const char* name);
/// A number attribute, `fallback` when absent or not part of its type.
double number_or_default(const dxf::Entity& entity, const char* name, double fallback);

/// An LWPOLYLINE's vertices and bulges in its own coordinates, and whether it is closed.
struct LwShape {
    std::vector<Vec2> points;
    std::vector<double> bulges;
    bool closed = false;
};
LwShape lwpolyline_shape(const dxf::Entity& entity);

/// True for an extrusion exactly -Z (the object's x is mirrored in world).
bool is_mirrored_extrusion(const dxf::Entity& entity);

} // namespace pelmio
