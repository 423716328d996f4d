/*
 * Reads and writes entity attributes by name, and gathers them into the parameter structs that the
 * ellipse and text layout code take. The scalar and point readers turn the name into a schema
 * index and query the entity by that index, while the setters pass the name on after a support
 * check. The struct builders at the end rest on these readers and on the normalized extrusion, so
 * they change nothing in the entity.
 */
#include "dxf/geometry/attr_access.h"

#include <cmath>
#include <variant>

#include "dxf/entities/types.h"
#include "dxf/math/angles.h"

namespace pelmio::dxf::geometry_detail {

Vec3 point_attr(const Entity& e, std::string_view name, Vec3 fallback) {
    return e.get_point(e.schema().index_of(name), fallback);
}

std::optional<Vec3> stored_point(const Entity& e, std::string_view name) {
    return e.attribs().get_point(e.schema().index_of(name));
}

double double_attr(const Entity& e, std::string_view name, double fallback) {
    return e.get_double(e.schema().index_of(name), fallback);
}

std::int64_t int_attr(const Entity& e, std::string_view name, std::int64_t fallback) {
    return e.get_int(e.schema().index_of(name), fallback);
}

// On a type without the attribute this does nothing and reports nothing, so a caller that must
// know has to check is_supported itself.
void set_point(Entity& e, std::string_view name, Vec3 v) {
    if (e.is_supported(name)) e.set(name, v);
}

void set_double(Entity& e, std::string_view name, double v) {
    if (e.is_supported(name)) e.set(name, v);
}

void set_int(Entity& e, std::string_view name, std::int64_t v) {
    if (e.is_supported(name)) e.set(name, v);
}

Vec3 extrusion_of(const Entity& e) {
    Vec3 ext = point_attr(e, "extrusion", Z_AXIS);
    // Must come before normalized(), since a zero or non-finite vector has no direction; (0, 0, 2)
    // passes and becomes (0, 0, 1).
    if (!ext.is_finite() || ext.is_null()) return Z_AXIS;
    return ext.normalized();
}

bool is_minus_z(const Vec3& ext) { return std::abs(ext.x) < 1e-9 && std::abs(ext.y) < 1e-9 && ext.z < 0; }

// True when none of the three bits is set: flags 1 gives true, flags 9 gives false because bit 8
// remains.
bool is_2d_polyline(const Entity& polyline) { return (int_attr(polyline, "flags") & (8 | 16 | 64)) == 0; }

ConstructionEllipse construction_ellipse_of(const Entity& e) {
    ConstructionEllipse ce;
    ce.center = point_attr(e, "center");
    ce.major_axis = point_attr(e, "major_axis", X_AXIS);
    ce.extrusion = extrusion_of(e);
    ce.ratio = double_attr(e, "ratio", 1.0);
    ce.start_param = double_attr(e, "start_param", 0.0);
    ce.end_param = double_attr(e, "end_param", TAU);
    return ce;
}

std::string string_attr(const Entity& e, const char* name) {
    if (!e.is_supported(name)) return {};
    auto v = e.get_or(name, std::string());
    // The value comes back as a variant, so one holding another type ends as an empty string
    // instead of throwing.
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    return {};
}

TextParams text_params_of(const Entity& e) {
    TextParams p;
    p.text = string_attr(e, "text");
    p.insert = point_attr(e, "insert");
    // Stays optional so that an absent point differs from one stored at the origin.
    p.align_point = stored_point(e, "align_point");
    p.height = double_attr(e, "height", 2.5);
    p.rotation = double_attr(e, "rotation");
    p.width_factor = double_attr(e, "width", 1.0);
    p.oblique = double_attr(e, "oblique");
    p.halign = static_cast<int>(int_attr(e, "halign"));
    p.valign = static_cast<int>(int_attr(e, "valign"));
    const std::int64_t flags = int_attr(e, "text_generation_flag");
    // The bits are independent: a value of 6 sets both backward and upside_down.
    p.backward = (flags & 2) != 0;
    p.upside_down = (flags & 4) != 0;
    p.extrusion = extrusion_of(e);
    return p;
}

MTextParams mtext_params_of(const Entity& e) {
    // An entity that is not an MText yields null here and falls back to its plain "text"
    // attribute.
    const auto* mt = dynamic_cast<const MText*>(&e);
    MTextParams p;
    p.text = mt ? mt->text() : string_attr(e, "text");
    p.insert = point_attr(e, "insert");
    p.char_height = double_attr(e, "char_height", 2.5);
    p.width = double_attr(e, "width");
    p.attachment_point = static_cast<int>(int_attr(e, "attachment_point", 1));
    p.rotation = double_attr(e, "rotation");
    p.direction = stored_point(e, "text_direction");
    p.line_spacing_style = static_cast<int>(int_attr(e, "line_spacing_style", 1));
    p.line_spacing_factor = double_attr(e, "line_spacing_factor", 1.0);
    p.extrusion = extrusion_of(e);
    return p;
}

} // namespace pelmio::dxf::geometry_detail
