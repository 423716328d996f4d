#pragma once
// Small by-name readers and writers the geometry functions share: a value
// absent from the entity reads as its schema default, and a type that lacks
// the attribute reads as the given fallback, so geometry code works on every
// type that stores a given name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dxf/math/construction_ellipse.h"
#include "dxf/math/vec.h"
#include "dxf/model/entity.h"
#include "dxf/text/mtext_layout.h"
#include "dxf/text/text_layout.h"

namespace pelmio::dxf::geometry_detail {

Vec3 point_attr(const Entity& e, std::string_view name, Vec3 fallback = {});
double double_attr(const Entity& e, std::string_view name, double fallback = 0.0);
std::int64_t int_attr(const Entity& e, std::string_view name, std::int64_t fallback = 0);
/// Nothing when the entity does not store the value (no default applied).
std::optional<Vec3> stored_point(const Entity& e, std::string_view name);

/// Writes only when the type knows the attribute.
void set_point(Entity& e, std::string_view name, Vec3 v);
void set_double(Entity& e, std::string_view name, double v);
void set_int(Entity& e, std::string_view name, std::int64_t v);

/// The ellipse an ELLIPSE entity stores, in its own coordinate values.
ConstructionEllipse construction_ellipse_of(const Entity& e);

/// The unit extrusion; +Z when absent, null or not finite.
Vec3 extrusion_of(const Entity& e);
/// A text attribute; "" when absent, unsupported or not text.
std::string string_attr(const Entity& e, const char* name);
/// Exactly −Z: |x| and |y| below 1e-9 and z negative.
bool is_minus_z(const Vec3& extrusion);
/// A polyline flag helper: POLYLINE of a 3D polyline, polyface or polygon mesh.
bool is_2d_polyline(const Entity& polyline);

/// The layout parameters of a TEXT, ATTRIB or ATTDEF as stored (content, insert,
/// alignment point, height, rotation, width, oblique, alignment, generation
/// flags, extrusion); the caller picks the font face.
TextParams text_params_of(const Entity& e);

/// The layout parameters of an MTEXT as stored (content, insert, height, width,
/// attachment, rotation, direction, line spacing, extrusion); the caller picks
/// the font face.
MTextParams mtext_params_of(const Entity& e);

} // namespace pelmio::dxf::geometry_detail
