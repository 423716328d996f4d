#pragma once
// The side an edge grip stands for and the hit rules of the grip overlay and
// the stretch tool; the grips themselves come from the drawing model.
#include <array>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "core/edit/grip_points.h"
#include "dxf/math/vec.h"
#include "dxf/model/entity.h"

namespace pelmio {

using dxf::Vec2;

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

} // namespace pelmio
