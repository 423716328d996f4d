/*
 * Applies a matrix to an entity in place. transform first lets translate_exactly handle a pure
 * move by plain addition, then picks a function by type name, or by C++ class for splines and
 * leaders. Points stored in WCS are mapped directly; plane entities such as circles and flat
 * polylines go through PlaneMap, from the old OCS through the matrix into the OCS of a new
 * extrusion. A shape that its type can no longer hold, such as a circle under unequal scale,
 * raises NonUniformScalingError. Xdata is separate: transform does not call transform_xdata, so a
 * caller that wants it mapped has to do so.
 */
#include "dxf/geometry/transform.h"

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "dxf/document/entity_types.h"
#include "dxf/entities/types.h"
#include "dxf/geometry/attr_access.h"
#include "dxf/geometry/hatch_geometry.h"
#include "dxf/errors.h"
#include "dxf/io/tag_writer.h"
#include "dxf/math/angles.h"
#include "dxf/math/arcs.h"
#include "dxf/math/construction_ellipse.h"
#include "dxf/math/ocs.h"

namespace pelmio::dxf {

using namespace geometry_detail;

namespace {

constexpr double REL_TOL = 1e-9;

Vec2 xy(const Vec3& p) { return {p.x, p.y}; }

double deg_of(Vec2 d) { return normalize_deg(std::atan2(d.y, d.x) / DEG); }

// The tolerance follows the larger value, so small and large drawings are judged alike: 1000 and
// 1000.0000005 count as equal.
bool close_rel(double a, double b) { return std::abs(a - b) <= REL_TOL * std::max({std::abs(a), std::abs(b), 1e-300}); }

/// How the plane of a 2D OCS entity maps under the matrix: points and angles
/// from the old OCS into the OCS of the new extrusion.
struct PlaneMap {
    // Held by reference, so a PlaneMap must not outlive its matrix.
    const Matrix44& m;
    OCS old_ocs;
    OCS new_ocs;
    Vec3 new_extrusion;
    double ux_len = 0.0;
    double uy_len = 0.0;
    /// The images of the OCS axes have equal length and stand at right angles.
    bool uniform = false;
    /// Factor along the extrusion, signed relative to the new extrusion (thickness).
    double z_factor = 1.0;

    PlaneMap(const Matrix44& matrix, const Vec3& extrusion) : m(matrix), old_ocs(extrusion) {
        const Vec3 ux = m.transform_direction(old_ocs.ux());
        const Vec3 uy = m.transform_direction(old_ocs.uy());
        ux_len = ux.magnitude();
        uy_len = uy.magnitude();
        // The cross product of the mapped axes puts a mirror into the extrusion: x → −x turns +Z
        // into −Z, and in that OCS an arc from 0° to 90° keeps its angles. Users of this map
        // therefore leave bulge signs and the order of arc angles alone.
        Vec3 n = ux.cross(uy);
        // Has to come before normalized(), as a null vector has no direction.
        if (n.is_null(1e-300)) throw NonUniformScalingError("the transform collapses the entity's plane");
        new_extrusion = n.normalized();
        new_ocs = OCS(new_extrusion);
        uniform = close_rel(ux_len, uy_len) && std::abs(ux.dot(uy)) <= REL_TOL * ux_len * uy_len;
        // Negative when the old extrusion's image points to the other side of the new plane: for a
        // scale of (1, 1, −1) the new extrusion stays +Z and the factor is −1, so a thickness of 5
        // becomes −5.
        z_factor = m.transform_direction(old_ocs.uz()).dot(new_extrusion);
    }
    // Takes and returns OCS coordinates; z of the result is the height in the new system.
    Vec3 point(const Vec3& ocs_point) const { return new_ocs.from_wcs(m.transform(old_ocs.to_wcs(ocs_point))); }
    double angle(double deg) const {
        // The angle is mapped as a direction, so the translation of the matrix plays no part.
        const Vec3 d = m.transform_direction(old_ocs.angle_to_wcs_direction(deg));
        return deg_of(xy(new_ocs.from_wcs(d)));
    }
    void require_uniform(const std::string& what) const {
        if (!uniform) throw NonUniformScalingError(what + " cannot be scaled unequally");
    }
};

// Refuses an entity that does not support the attribute, before its transformer sets anything.
void require(const Entity& e, const char* name) {
    if (!e.is_supported(name)) throw DxfTypeError("cannot transform " + e.dxftype());
}

void transform_wcs_point(Entity& e, const char* name, const Matrix44& m) {
    // A point that is not stored stays unset and is not filled in from a default.
    if (auto p = stored_point(e, name)) e.set(name, m.transform(*p));
}

/// Extrusion of a WCS entity (LINE, POINT): the image of the direction, with
/// the thickness scaled along it.
void transform_extrusion_and_thickness(Entity& e, const Matrix44& m) {
    const Vec3 ext = m.transform_direction(extrusion_of(e));
    // A direction flattened to nothing cannot be stored; extrusion and thickness then stay as they
    // were.
    if (ext.is_null(1e-300)) return;
    if (e.has("extrusion") || !ext.normalized().is_close(Z_AXIS, 1e-12)) e.set("extrusion", ext.normalized());
    // Scaled by the stretch along the extrusion: a thickness of 2 along Z under a z scale of 3
    // becomes 6.
    if (e.has("thickness")) e.set("thickness", double_attr(e, "thickness") * ext.magnitude());
}

void transform_line(Entity& e, const Matrix44& m) {
    require(e, "start");
    e.set("start", m.transform(point_attr(e, "start")));
    e.set("end", m.transform(point_attr(e, "end")));
    transform_extrusion_and_thickness(e, m);
}

void transform_point(Entity& e, const Matrix44& m) {
    e.set("location", m.transform(point_attr(e, "location")));
    transform_extrusion_and_thickness(e, m);
}

void set_plane(Entity& e, const PlaneMap& pm) {
    // An extrusion that was not stored is added only when it is no longer +Z, so a plain transform
    // does not add attributes.
    if (e.has("extrusion") || !pm.new_extrusion.is_close(Z_AXIS, 1e-12)) e.set("extrusion", pm.new_extrusion);
    if (e.has("thickness")) e.set("thickness", double_attr(e, "thickness") * pm.z_factor);
}

void transform_circle(Entity& e, const Matrix44& m) {
    const PlaneMap pm(m, extrusion_of(e));
    // This check and all results come before the first set, so a failure leaves the entity
    // unchanged.
    pm.require_uniform(e.dxftype());
    const Vec3 center = pm.point(point_attr(e, "center"));
    const double radius = double_attr(e, "radius", 1.0) * pm.ux_len;
    std::optional<double> start, end;
    if (e.dxftype() == "ARC") {
        start = pm.angle(double_attr(e, "start_angle", 0.0));
        end = pm.angle(double_attr(e, "end_angle", 360.0));
        // A whole-turn arc keeps its stored sweep.
        if (arc_span_deg(double_attr(e, "start_angle", 0.0), double_attr(e, "end_angle", 360.0)) == 0.0) end = start;
    }
    e.set("center", center);
    e.set("radius", radius);
    if (start) {
        e.set("start_angle", *start);
        e.set("end_angle", *end);
    }
    set_plane(e, pm);
}

void transform_lwpolyline(LWPolyline& p, const Matrix44& m) {
    const PlaneMap pm(m, extrusion_of(p));
    const double elevation = double_attr(p, "elevation");
    // Changes go to a copy of the vertices, because a bulge further along may still raise.
    std::vector<LwVertex> v = p.vertices();
    // The geometric mean stands in for a single width factor under unequal scale: 4 in x and 1 in
    // y doubles the widths. Under uniform scale it is the scale itself.
    const double width_factor = std::sqrt(pm.ux_len * pm.uy_len);
    double new_elevation = elevation;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i].bulge != 0.0) pm.require_uniform("a bulged polyline");
        const Vec3 q = pm.point({v[i].x, v[i].y, elevation});
        v[i].x = q.x;
        v[i].y = q.y;
        // The new OCS is built on the mapped plane, so z of the first vertex holds for all.
        if (i == 0) new_elevation = q.z;
        v[i].start_width *= width_factor;
        v[i].end_width *= width_factor;
    }
    // Without vertices, the image of the plane's origin supplies the elevation.
    if (v.empty()) new_elevation = pm.point({0, 0, elevation}).z;
    p.set_vertices(std::move(v));
    if (p.has("elevation") || std::abs(new_elevation) > 0.0) p.set("elevation", new_elevation);
    if (p.has("const_width")) p.set("const_width", double_attr(p, "const_width") * width_factor);
    set_plane(p, pm);
}

void transform_polyline(Entity& p, const Matrix44& m) {
    // These vertices are WCS points joined without bulges, so no uniform scale is needed.
    if (!is_2d_polyline(p)) {
        for (const EntityPtr& v : p.sub_entities()) transform_wcs_point(*v, "location", m);
        return;
    }
    const PlaneMap pm(m, extrusion_of(p));
    const double elevation = point_attr(p, "elevation").z;
    std::vector<Vec3> locations;
    // This pass only computes and checks; the vertices are written in the second one. Each
    // sub-entity adds exactly one location, so index i pairs them there.
    for (const EntityPtr& v : p.sub_entities()) {
        if (double_attr(*v, "bulge") != 0.0) pm.require_uniform("a bulged polyline");
        const Vec3 loc = point_attr(*v, "location");
        locations.push_back(pm.point({loc.x, loc.y, elevation}));
    }
    const double width_factor = std::sqrt(pm.ux_len * pm.uy_len);
    const double new_elevation = locations.empty() ? pm.point({0, 0, elevation}).z : locations.front().z;
    const auto& subs = p.sub_entities();
    for (std::size_t i = 0; i < subs.size(); ++i) {
        Entity& v = *subs[i];
        // The vertex keeps its own z, which the mapping did not use; the polyline's elevation
        // carries the height.
        v.set("location", Vec3{locations[i].x, locations[i].y, point_attr(v, "location").z});
        for (const char* w : {"start_width", "end_width"})
            if (v.has(w)) v.set(w, double_attr(v, w) * width_factor);
    }
    p.set("elevation", Vec3{0, 0, new_elevation});
    for (const char* w : {"default_start_width", "default_end_width"})
        if (p.has(w)) p.set(w, double_attr(p, w) * width_factor);
    set_plane(p, pm);
}

void transform_solid(Entity& e, const Matrix44& m) {
    require(e, "vtx0");
    const char* names[] = {"vtx0", "vtx1", "vtx2", "vtx3"};
    if (e.dxftype() == "3DFACE") {
        for (const char* n : names) transform_wcs_point(e, n, m);
        return;
    }
    const PlaneMap pm(m, extrusion_of(e));
    double z = 0.0;
    bool first = true;
    for (const char* n : names) {
        // Corners that are not stored are skipped, so a solid without a fourth one gains none.
        // Straight edges survive unequal scale, hence no uniform check.
        if (auto p = stored_point(e, n)) {
            const Vec3 q = pm.point(*p);
            // Later corners take over z of the first, which keeps the stored shape flat.
            if (first) z = q.z;
            first = false;
            e.set(n, Vec3{q.x, q.y, z});
        }
    }
    set_plane(e, pm);
}

void transform_ellipse(Entity& e, const Matrix44& m) {
    require(e, "major_axis");
    // An affine map turns an ellipse into an ellipse, so unequal scale is allowed here.
    ConstructionEllipse ce = construction_ellipse_of(e);
    try {
        ce.transform(m);
    } catch (const DxfValueError& err) {
        // Rethrown so that callers meet the same error type as for other shapes that the matrix
        // collapses.
        throw NonUniformScalingError(std::string("the ellipse collapses: ") + err.what());
    }
    // These values belong together: the parameters count from the major axis and about the
    // extrusion, so new ones beside old axes would describe another arc.
    e.set("center", ce.center);
    e.set("major_axis", ce.major_axis);
    e.set("ratio", ce.ratio);
    e.set("start_param", ce.start_param);
    e.set("end_param", ce.end_param);
    if (e.has("extrusion") || !ce.extrusion.is_close(Z_AXIS, 1e-12)) e.set("extrusion", ce.extrusion);
}

/// TEXT, ATTRIB, ATTDEF: the text frame maps through the matrix; a mirror
/// image is stored as the backward or upside-down flag so the extrusion
/// keeps its side.
void transform_text(Entity& e, const Matrix44& m) {
    const Vec3 ext = extrusion_of(e);
    const OCS ocs(ext);
    const double rotation = double_attr(e, "rotation");
    const double height = double_attr(e, "height", 2.5);
    // Base line and up direction are mapped separately, since the matrix may stretch or tilt them
    // differently.
    const Vec3 d = m.transform_direction(ocs.angle_to_wcs_direction(rotation));
    const Vec3 h = m.transform_direction(ocs.angle_to_wcs_direction(rotation + 90.0));
    const Vec3 n = d.cross(h);
    if (n.is_null(1e-300) || d.is_null(1e-300)) throw NonUniformScalingError("the transform collapses the text");
    // n points against the mapped extrusion when the matrix mirrors; it is then reversed for the
    // new extrusion.
    const bool mirrored = n.dot(m.transform_direction(ext)) < 0.0;
    const Vec3 new_ext = mirrored ? -n.normalized() : n.normalized();
    const OCS new_ocs(new_ext);
    const Vec2 dl = xy(new_ocs.from_wcs(d));
    const Vec2 hl = xy(new_ocs.from_wcs(h));
    std::int64_t flags = int_attr(e, "text_generation_flag");
    double new_rotation = deg_of(dl);
    // For text at 0°, x → −x sends d to (−1, 0, 0): flag 2 is toggled and the rotation stays 0°.
    // Under y → −y, d is unchanged and flag 4 is toggled. The xor lets a second mirror take the
    // flag off again.
    if (mirrored) {
        // Backward for a mirror across the text, upside down along it.
        if (d.dot(ocs.angle_to_wcs_direction(rotation)) < 0.0) {
            flags ^= 2;
            new_rotation = deg_of(-dl);
        } else {
            flags ^= 4;
        }
    }
    // Height along the new up direction, width factor from the base line.
    const Vec2 up = Vec2::from_angle((new_rotation + 90.0) * DEG);
    // Only the part of the mapped height at right angles to the base line counts; a slant from
    // shear is dropped.
    const double h_len = std::abs(hl.dot(up));
    const double new_height = height * h_len;
    // Under a scale of 3 in x and 2 in y, text at 0° with height 2.5 gets height 5 and a width
    // factor of 1.5 times the old one, so its drawn length still triples.
    const double new_width = double_attr(e, "width", 1.0) * (h_len > 0 ? dl.magnitude() / h_len : 1.0);
    auto map = [&](const Vec3& p) { return new_ocs.from_wcs(m.transform(ocs.to_wcs(p))); };
    e.set("insert", map(point_attr(e, "insert")));
    if (auto a = stored_point(e, "align_point")) e.set("align_point", map(*a));
    e.set("height", new_height);
    if (e.has("width") || !close_rel(new_width, 1.0)) e.set("width", new_width);
    if (e.has("rotation") || new_rotation != 0.0) e.set("rotation", new_rotation);
    if (e.has("text_generation_flag") || flags != 0) e.set("text_generation_flag", flags);
    if (e.has("extrusion") || !new_ext.is_close(Z_AXIS, 1e-12)) e.set("extrusion", new_ext);
    if (e.has("thickness")) e.set("thickness", double_attr(e, "thickness") * new_ext.dot(m.transform_direction(ext)));
}

void transform_mtext(Entity& e, const Matrix44& m) {
    require(e, "char_height");
    const Vec3 ext = extrusion_of(e);
    const OCS ocs(ext);
    // A stored text_direction wins over the rotation; if it is null, the x axis of the OCS is
    // used.
    Vec3 d = e.has("text_direction") ? point_attr(e, "text_direction", X_AXIS).normalized()
                                     : ocs.angle_to_wcs_direction(double_attr(e, "rotation"));
    if (d.is_null()) d = ocs.ux();
    const Vec3 up = ext.cross(d).normalized();
    const Vec3 d2 = m.transform_direction(d);
    const Vec3 h2 = m.transform_direction(up);
    const Vec3 n = d2.cross(h2);
    if (n.is_null(1e-300)) throw NonUniformScalingError("the transform collapses the text");
    const bool mirrored = n.dot(m.transform_direction(ext)) < 0.0;
    std::int64_t attachment = int_attr(e, "attachment_point", 1);
    Vec3 new_dir = d2.normalized();
    if (mirrored && attachment >= 1 && attachment <= 9) {
        // Attachment points run from 1 to 9 in rows of three. Point 1 is row 0, column 0: a mirror
        // across the text makes it 3, one along the text 7.
        const std::int64_t row = (attachment - 1) / 3, col = (attachment - 1) % 3;
        if (d2.dot(d) < 0.0) {
            new_dir = -new_dir; // mirrored across the text: keep it readable, swap left and right
            attachment = row * 3 + (2 - col) + 1;
        } else {
            attachment = (2 - row) * 3 + col + 1;
        }
    }
    const Vec3 new_ext = mirrored ? -n.normalized() : n.normalized();
    // As in transform_text, only the part at right angles to the text direction counts as height.
    const double h_len = std::abs(h2.dot(new_ext.cross(new_dir).normalized()));
    e.set("insert", m.transform(point_attr(e, "insert")));
    e.set("char_height", double_attr(e, "char_height", 2.5) * h_len);
    if (e.has("width")) e.set("width", double_attr(e, "width") * d2.magnitude());
    if (e.is_supported("text_direction")) e.set("text_direction", new_dir);
    // The direction now carries the angle, and a rotation left beside it would still hold the old
    // one.
    if (e.has("rotation")) e.discard("rotation");
    if (e.has("attachment_point") || attachment != 1) e.set("attachment_point", attachment);
    if (e.has("extrusion") || !new_ext.is_close(Z_AXIS, 1e-12)) e.set("extrusion", new_ext);
}

// Gathers the new placement of a block reference, so that it can be worked out in full before
// anything is stored.
struct InsertFrame {
    Vec3 insert;
    double xscale, yscale, zscale, rotation, column_spacing, row_spacing;
    Vec3 extrusion;
};

void transform_insert(Entity& e, const Matrix44& m) {
    const Vec3 ext = extrusion_of(e);
    const OCS ocs(ext);
    const double rot = double_attr(e, "rotation");
    const double xs = double_attr(e, "xscale", 1.0), ys = double_attr(e, "yscale", 1.0), zs = double_attr(e, "zscale", 1.0);
    const Vec3 dx = ocs.angle_to_wcs_direction(rot), dy = ocs.angle_to_wcs_direction(rot + 90.0);
    // The scales go in with their signs, so ux and uy show where the block's own axes end up.
    const Vec3 ux = m.transform_direction(dx * xs), uy = m.transform_direction(dy * ys);
    const Vec3 uz = m.transform_direction(ext);
    if (uz.is_null(1e-300) || ux.is_null(1e-300) || uy.is_null(1e-300))
        throw NonUniformScalingError("the transform collapses the block reference");
    // A reference holds one rotation and a scale per axis, so its x and y axes have to stay at
    // right angles.
    if (std::abs(ux.dot(uy)) > REL_TOL * ux.magnitude() * uy.magnitude())
        throw NonUniformScalingError("a sheared block reference cannot be stored");
    InsertFrame f;
    f.extrusion = uz.normalized();
    const OCS new_ocs(f.extrusion);
    const Vec2 lx = xy(new_ocs.from_wcs(ux)), ly = xy(new_ocs.from_wcs(uy));
    // A negative x scale stays negative. Otherwise a reference with xscale −1 would come back from
    // a transform that changes nothing as rotation 180° with yscale −1.
    if (xs < 0) {
        f.rotation = deg_of(-lx);
        f.xscale = -lx.magnitude();
    } else {
        f.rotation = deg_of(lx);
        f.xscale = lx.magnitude();
    }
    const Vec2 base_x = Vec2::from_angle(f.rotation * DEG), base_y = Vec2::from_angle((f.rotation + 90.0) * DEG);
    // The sign of yscale takes up a mirror: x → −x on a plain reference gives rotation 180° and
    // xscale 1, and ly = (0, 1) against base_y = (0, −1) gives yscale −1.
    f.yscale = ly.dot(base_y);
    f.zscale = zs * uz.magnitude();
    f.insert = new_ocs.from_wcs(m.transform(ocs.to_wcs(point_attr(e, "insert"))));
    // Spacings are mapped from the unscaled directions, as the block's scales do not apply to
    // them. Measured along the new axes, they can change sign under a mirror.
    const Vec2 cs = xy(new_ocs.from_wcs(m.transform_direction(dx * double_attr(e, "column_spacing"))));
    const Vec2 rs = xy(new_ocs.from_wcs(m.transform_direction(dy * double_attr(e, "row_spacing"))));
    f.column_spacing = cs.dot(base_x);
    f.row_spacing = rs.dot(base_y);

    // ATTRIBs first: they raise before the reference changes.
    std::vector<EntityPtr> attribs;
    for (const EntityPtr& a : e.sub_entities()) {
        EntityPtr c = a->copy_entity();
        transform_text(*c, m);
        attribs.push_back(c);
    }
    e.set("insert", f.insert);
    auto put = [&](const char* name, double v, double dflt) {
        // Adds a scale that was not stored only when it differs from its default.
        if (e.has(name) || !close_rel(v, dflt)) e.set(name, v);
    };
    put("xscale", f.xscale, 1.0);
    put("yscale", f.yscale, 1.0);
    put("zscale", f.zscale, 1.0);
    if (e.has("rotation") || f.rotation != 0.0) e.set("rotation", f.rotation);
    if (e.has("column_spacing")) e.set("column_spacing", f.column_spacing);
    if (e.has("row_spacing")) e.set("row_spacing", f.row_spacing);
    if (e.has("extrusion") || !f.extrusion.is_close(Z_AXIS, 1e-12)) e.set("extrusion", f.extrusion);
    const auto& subs = e.sub_entities();
    // The attributes are copied back and the copies dropped, so the reference keeps the same
    // ATTRIB objects.
    for (std::size_t i = 0; i < subs.size(); ++i) subs[i]->attribs() = attribs[i]->attribs();
}

void transform_xline(Entity& e, const Matrix44& m) {
    require(e, "unit_vector");
    e.set("start", m.transform(point_attr(e, "start")));
    const Vec3 d = m.transform_direction(point_attr(e, "unit_vector", X_AXIS));
    if (d.is_null(1e-300)) throw NonUniformScalingError("the transform collapses the line");
    // An endless line needs only a direction, so the scale is dropped.
    e.set("unit_vector", d.normalized());
}

void transform_image(Entity& e, const Matrix44& m) {
    require(e, "u_pixel");
    e.set("insert", m.transform(point_attr(e, "insert")));
    // Not normalized: the lengths of the two pixel vectors hold the size of the image and must
    // follow the scale.
    e.set("u_pixel", m.transform_direction(point_attr(e, "u_pixel", X_AXIS)));
    e.set("v_pixel", m.transform_direction(point_attr(e, "v_pixel", Y_AXIS)));
}

/// The private picture of a detached copy goes with the dimension; a part
/// the matrix cannot carry (a circle under unequal scale) is dropped, as
/// the copy is drawn anew when it is added.
void transform_dimension_picture(Entity& e, const Matrix44& m) {
    auto* dim = dynamic_cast<Dimension*>(&e);
    if (!dim || !dim->has_picture()) return;
    std::vector<EntityPtr> parts = dim->take_picture();
    // The predicate does the transforming itself; std::erase_if calls it once for each part, so
    // none is mapped twice.
    std::erase_if(parts, [&](const EntityPtr& part) {
        try {
            transform(*part, m);
            return false;
        } catch (const DxfError&) { // error value: a part the transform cannot hold leaves the picture
            return true;
        }
    });
    dim->set_picture(std::move(parts));
}

/// The points of the dimension kinds that are stored in WCS (those of arc
/// and jogged-radius dimensions included).
constexpr const char* DIMENSION_WCS_POINTS[] = {"defpoint",      "defpoint2",     "defpoint3",       "defpoint4",
                                               "leader_point1", "leader_point2", "chord_point",     "override_center",
                                               "jog_point"};

void transform_dimension(Entity& e, const Matrix44& m) {
    require(e, "defpoint");
    const Vec3 ext = extrusion_of(e);
    if (m.is_translation()) {
        // The picture block is placed at `insert`; moving that point moves
        // the drawn picture with the definition points.
        const Vec3 d = m.origin();
        for (const char* n : DIMENSION_WCS_POINTS) transform_wcs_point(e, n, m);
        const OCS ocs(ext);
        // The points in the next loop and `insert` are OCS values, so the offset is turned into
        // that system first.
        const Vec3 dl = ocs.from_wcs(d);
        for (const char* n : {"text_midpoint", "defpoint5"})
            if (auto p = stored_point(e, n)) e.set(n, *p + dl);
        // Set even when it was not stored, because a picture placed at the default point would
        // stay behind.
        if (e.is_supported("insert")) e.set("insert", point_attr(e, "insert") + dl);
        return;
    }
    // Built before the first set, so a collapsing matrix raises while the dimension is unchanged.
    const PlaneMap pm(m, ext);
    for (const char* n : DIMENSION_WCS_POINTS) transform_wcs_point(e, n, m);
    for (const char* n : {"text_midpoint", "defpoint5"})
        if (auto p = stored_point(e, n)) e.set(n, pm.point(*p));
    for (const char* n : {"angle", "text_rotation"})
        if (e.has(n)) e.set(n, pm.angle(double_attr(e, n)));
    if (e.has("extrusion") || !pm.new_extrusion.is_close(Z_AXIS, 1e-12)) e.set("extrusion", pm.new_extrusion);
}

void offset_point(Entity& e, const char* name, const Vec3& d) {
    // A supported point that is not stored has to be written once it really moves: one that reads
    // as (0, 0, 0) and moves by (5, 0, 0) is stored as (5, 0, 0).
    if (auto p = stored_point(e, name)) e.set(name, *p + d);
    else if (e.is_supported(name) && !d.is_null(0.0)) e.set(name, point_attr(e, name) + d);
}

/// A pure move adds the offset (in the entity's own system) to its points,
/// so nothing else drifts through a round trip of angles; false for types
/// that the general transform handles.
bool translate_exactly(Entity& e, const Vec3& d) {
    const std::string& t = e.dxftype();
    // With an extrusion of −Z, a move by (1, 0, 0) is (−1, 0, 0) in the OCS. OCS points take dl,
    // WCS points take d.
    const Vec3 dl = OCS(extrusion_of(e)).from_wcs(d);
    if (t == "LINE") {
        offset_point(e, "start", d);
        offset_point(e, "end", d);
    } else if (t == "POINT") {
        offset_point(e, "location", d);
    } else if (t == "CIRCLE" || t == "ARC") {
        offset_point(e, "center", dl);
    } else if (t == "TEXT" || t == "ATTRIB" || t == "ATTDEF") {
        offset_point(e, "insert", dl);
        // The guard keeps offset_point from creating an align_point that the text does not have.
        if (stored_point(e, "align_point")) offset_point(e, "align_point", dl);
    } else if (t == "INSERT") {
        offset_point(e, "insert", dl);
        // ATTRIBs get the WCS offset, because their extrusion may differ from that of the
        // reference.
        for (const EntityPtr& a : e.sub_entities()) translate_exactly(*a, d);
    } else if (t == "LWPOLYLINE") {
        auto* p = dynamic_cast<LWPolyline*>(&e);
        // False may be returned only while nothing has moved, or the general transform would move
        // the entity a second time.
        if (!p) return false;
        std::vector<LwVertex> v = p->vertices();
        for (LwVertex& lv : v) {
            lv.x += dl.x;
            lv.y += dl.y;
        }
        p->set_vertices(std::move(v));
        if (dl.z != 0.0) p->set("elevation", double_attr(*p, "elevation") + dl.z);
    } else if (t == "POLYLINE") {
        const bool flat = is_2d_polyline(e);
        // A flat polyline keeps its height in the elevation, so dl.z goes there and not into the
        // vertices.
        const Vec3 off = flat ? Vec3{dl.x, dl.y, 0.0} : d;
        for (const EntityPtr& v : e.sub_entities()) offset_point(*v, "location", off);
        if (flat && dl.z != 0.0) e.set("elevation", point_attr(e, "elevation") + Vec3{0, 0, dl.z});
    } else if (t == "ELLIPSE" && e.is_supported("center")) {
        offset_point(e, "center", d);
    } else if (t == "MTEXT" && e.is_supported("insert")) {
        offset_point(e, "insert", d);
    } else {
        return false;
    }
    return true;
}

} // namespace

void transform(Entity& e, const Matrix44& m) {
    const std::string& t = e.dxftype();
    if (m.is_translation() && translate_exactly(e, m.origin())) return;
    if (t == "LINE") {
        transform_line(e, m);
    } else if (t == "POINT") {
        transform_point(e, m);
    } else if (t == "CIRCLE" || t == "ARC") {
        transform_circle(e, m);
    } else if (t == "LWPOLYLINE") {
        auto* p = dynamic_cast<LWPolyline*>(&e);
        if (!p) throw DxfTypeError("cannot transform " + t);
        transform_lwpolyline(*p, m);
    } else if (t == "POLYLINE") {
        transform_polyline(e, m);
    } else if (t == "TEXT" || t == "ATTRIB" || t == "ATTDEF") {
        transform_text(e, m);
    } else if (t == "INSERT") {
        transform_insert(e, m);
    } else if (t == "SOLID" || t == "TRACE" || t == "3DFACE") {
        transform_solid(e, m);
    } else if (t == "ELLIPSE") {
        transform_ellipse(e, m);
    } else if (t == "MTEXT") {
        transform_mtext(e, m);
    } else if (t == "XLINE" || t == "RAY") {
        transform_xline(e, m);
    } else if (t == "IMAGE" || t == "WIPEOUT") {
        transform_image(e, m);
    } else if (t == "DIMENSION" || t == "ARC_DIMENSION" || t == "LARGE_RADIAL_DIMENSION") {
        transform_dimension(e, m);
        transform_dimension_picture(e, m);
    } else if (t == "HATCH" || t == "MPOLYGON") {
        transform_hatch(e, m);
    } else if (auto* sp = dynamic_cast<Spline*>(&e)) {
        // Under an affine map the curve follows its control points, so degree, knots and weights
        // stay.
        for (Vec3& p : sp->control_points) p = m.transform(p);
        for (Vec3& p : sp->fit_points) p = m.transform(p);
        // Tangents are directions and must not pick up the translation.
        for (const char* n : {"start_tangent", "end_tangent"})
            if (auto d = stored_point(e, n)) e.set(n, m.transform_direction(*d));
        if (e.has("extrusion")) e.set("extrusion", m.transform_direction(extrusion_of(e)).normalized());
    } else if (auto* ld = dynamic_cast<Leader*>(&e)) {
        for (Vec3& p : ld->vertices) p = m.transform(p);
        if (e.has("extrusion")) e.set("extrusion", m.transform_direction(extrusion_of(e)).normalized());
    } else {
        throw DxfTypeError("cannot transform " + t);
    }
}

std::pair<Vec3, Vec3> transformed_line_ends(const Entity& line, const Matrix44& m) {
    const Vec3 a = point_attr(line, "start"), b = point_attr(line, "end");
    // The same addition that translate_exactly makes, so the ends equal those of a transformed
    // line while this one stays unchanged.
    if (m.is_translation()) {
        const Vec3 d = m.origin();
        return {a + d, b + d};
    }
    return {m.transform(a), m.transform(b)};
}

void translate(Entity& e, const Vec3& d) { transform(e, Matrix44::translate(d)); }

void transform_xdata(Entity& e, const Matrix44& m) {
    // A plain distance has no direction, so the stretch of the X axis stands for all: a scale of
    // (2, 5, 1) gives 2.
    const double factor = m.transform_direction(X_AXIS).magnitude();
    // A copy, because set_xdata is called while the loop runs.
    std::vector<XDataGroup> groups = e.xdata();
    for (XDataGroup& g : groups) {
        bool changed = false;
        for (Tag& tag : g.tags) {
            switch (tag.code) {
            // 1011 is a position and takes the full matrix; 1012 and 1013 are a displacement and a
            // direction, which a translation must not shift. Codes without a case here stay fixed.
            case 1011: tag.point = m.transform(tag.point); changed = true; break;
            case 1012:
            case 1013: tag.point = m.transform_direction(tag.point); changed = true; break;
            case 1041:
            case 1042:
                // An unreadable number, or one the factor takes past what a
                // file can hold, is kept as it was read.
                if (const std::optional<double> v = tag.parsed_double(); v && std::isfinite(*v * factor)) {
                    tag.value = format_double(*v * factor);
                    changed = true;
                }
                break;
            default: break;
            }
        }
        // Groups without a mapped value are not written back.
        if (changed) e.set_xdata(g.app, std::move(g.tags));
    }
}

} // namespace pelmio::dxf
