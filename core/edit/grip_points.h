#pragma once
// Grips of an entity: the squares the stretch tool shows and drags, with the
// one numbering that the canvas, the numeric grip input and the grip edit
// command share. Also the point sampling of a bulged polyline that the grip
// preview draws, so that the preview is what the edit will store.
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "dxf/math/vec.h"
#include "dxf/model/entity.h"

namespace pelmio {

using dxf::Vec2;

enum class GripType { Vertex, Center, Edge };

/// "vertex", "center" or "edge": the text the window receives with a grip.
const char* grip_type_name(GripType type);
/// The grip type of such a text; nothing for any other text.
std::optional<GripType> grip_type_from_name(std::string_view name);

struct GripPoint {
    Vec2 point;
    GripType type = GripType::Vertex;
    int ref = 0;  ///< index within the entity, as grip editing resolves it
};

/// Grips of a polyline through `vertices`: every vertex, then the midpoint of
/// every side (with the closing side when `closed`) for 2 or more vertices.
std::vector<GripPoint> polyline_grips(const std::vector<Vec2>& vertices, bool closed);
/// Centre (center 0) and the four quadrant points (vertex 1..4: +x, -x, +y, -y).
std::vector<GripPoint> circle_grips(Vec2 center, double radius);
/// Centre (center 0), start point (vertex 1), end point (vertex 2); angles in degrees.
std::vector<GripPoint> arc_grips(Vec2 center, double radius, double start_deg, double end_deg);
/// Dimension grips from defpoint, defpoint2, defpoint3 and text_midpoint as
/// present: each with its place k in that list as index; vertex for the first
/// three, center for the text position.
std::vector<GripPoint> dimension_grips(const std::array<std::optional<Vec2>, 4>& points);

/// Grips of an entity in world coordinates. X is negated for the types that
/// keep their points in their own coordinates (and TEXT) when the extrusion is
/// exactly −Z; MTEXT and POINT store world points and are not negated. A
/// failure while reading ends the list with what was found; types without
/// grips give an empty list.
std::vector<GripPoint> grip_points(const dxf::Entity& entity);

/// A polyline with bulged sides sampled into points for a preview: an arc side
/// (|bulge| > 1e-9, longer than 1e-12) in max(2, int(|sweep| / 5°) + 1)
/// pieces; every side ends with its end point, so a closed polyline ends back
/// at its first point. `bulges[i]` belongs to side i (missing counts as 0).
std::vector<Vec2> bulge_polyline_points(const std::vector<Vec2>& vertices, const std::vector<double>& bulges,
                                        bool closed);

/// A point attribute present on the entity, as x, y; nothing when absent or
/// not part of its type.
std::optional<Vec2> present_point(const dxf::Entity& entity, const char* name);
/// The same with its z.
std::optional<dxf::Vec3> present_point3(const dxf::Entity& entity, const char* name);
/// A number attribute present on the entity; nothing when absent or not part of its type.
std::optional<double> present_number(const dxf::Entity& entity, const char* name);
/// A point attribute, its type's default when absent (origin when unknown).
Vec2 point_or_default(const dxf::Entity& entity, const char* name);
/// A number attribute, `fallback` when absent or not part of its type.
double number_or_default(const dxf::Entity& entity, const char* name, double fallback);
/// Whether the extrusion is absent or +Z (X and Y within 1e-9 of 0, Z above 0).
bool extrusion_plus_z(const dxf::Entity& entity);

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
