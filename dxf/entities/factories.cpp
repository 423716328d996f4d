/*
 * Builds entities from plain values and places them in a layout or block. A typical factory checks
 * its arguments, makes a detached entity that knows the layout's document, sets its own values,
 * then applies the caller's attributes and adds the entity last, so an exception on the way leaves
 * the layout as it was. Attributes for block references follow their own path, since they join a
 * reference and not a layout. The recipe part at the end turns a factory name and loosely typed
 * arguments into a call of the matching factory.
 */
#include "dxf/entities/factories.h"

#include <cmath>

#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/tables.h"
#include "dxf/errors.h"
#include "dxf/math/angles.h"
#include "dxf/model/registry.h"

namespace pelmio::dxf {

namespace {

// The entity gets the layout's document here but does not join the layout; finish, or polyline
// itself, does that as the last step.
EntityPtr make(BlockLayout& layout, std::string_view type) {
    EntityPtr e = create_entity(type);
    e->set_doc(layout.doc());
    return e;
}

/// Attributes are checked on the detached entity, so a bad name leaves the layout untouched.
void apply_attribs(Entity& e, const DxfAttribs& attribs) {
    for (const auto& [name, value] : attribs) e.set(name, value);
}

// The caller's attributes are set after the factory's own values and so win over them: add_circle
// with radius 5 and an attribute "radius" of 2 stores 2. Checks a factory made on its parameters
// are not repeated for such values.
EntityPtr finish(BlockLayout& layout, const EntityPtr& e, const DxfAttribs& attribs) {
    apply_attribs(*e, attribs);
    layout.add_entity(e);
    return e;
}

EntityPtr corners(BlockLayout& layout, std::string_view type, const std::vector<Vec3>& points,
                  const DxfAttribs& attribs) {
    if (points.size() < 3 || points.size() > 4) throw DxfValueError(std::string(type) + " takes 3 or 4 corners");
    EntityPtr e = make(layout, type);
    // Room for every value at once: the store would otherwise grow value by value.
    e->attribs().reserve(4 + attribs.size());
    static const char* names[4] = {"vtx0", "vtx1", "vtx2", "vtx3"};
    // The index stops at the last point: with three points, i = 3 reads points[2], so vtx3 repeats
    // vtx2.
    for (std::size_t i = 0; i < 4; ++i) e->set(names[i], points[std::min(i, points.size() - 1)]);
    return finish(layout, e, attribs);
}

// Shared by the 2D and 3D factories. It does not go through finish, because the vertices have to
// be made between applying the attributes and adding the polyline to the layout.
EntityPtr polyline(BlockLayout& layout, const std::vector<Vec3>& points, bool close, bool three_d,
                   const DxfAttribs& attribs) {
    EntityPtr e = make(layout, "POLYLINE");
    // Room for every value at once, in the polyline and in each of its
    // vertices (layer, location, bulge or flags): a polyline of many
    // vertices would otherwise grow each store value by value.
    e->attribs().reserve(3 + attribs.size());
    e->set("attribs_follow", std::int64_t{1});
    // Bit 1 closes the polyline and bit 8 makes it 3D, so a closed 3D polyline has 9. A "flags"
    // entry among the caller's attributes replaces the whole value, these bits included.
    std::int64_t flags = (three_d ? 8 : 0) | (close ? 1 : 0);
    e->set("flags", flags);
    if (three_d) e->set("elevation", Vec3{0, 0, 0});
    // Has to run before the loop: each vertex copies the polyline's layer, so a "layer" given by
    // the caller reaches the vertices only if it is already set.
    apply_attribs(*e, attribs);
    for (const Vec3& p : points) {
        EntityPtr v = make(layout, "VERTEX");
        v->attribs().reserve(3);
        v->set_layer(e->layer());
        if (three_d) {
            v->set("location", p);
            // 32 marks the vertex as belonging to a 3D polyline, matching bit 8 on the polyline.
            v->set("flags", std::int64_t{32});
        } else {
            // The point (10, 5, 1) becomes location (10, 5, 0) with bulge 1, a half circle to the
            // next vertex. A zero bulge is not stored, which leaves the segment straight.
            v->set("location", Vec3{p.x, p.y, 0});
            if (p.z != 0.0) v->set("bulge", p.z);
        }
        e->add_sub_entity(v);
    }
    // The polyline joins the layout with all its vertices in place, after everything that could
    // reject a value.
    layout.add_entity(e);
    return e;
}

} // namespace

EntityPtr add_line(BlockLayout& layout, Vec3 start, Vec3 end, const DxfAttribs& dxfattribs) {
    EntityPtr e = make(layout, "LINE");
    e->set("start", start);
    e->set("end", end);
    return finish(layout, e, dxfattribs);
}

EntityPtr add_point(BlockLayout& layout, Vec3 location, const DxfAttribs& dxfattribs) {
    EntityPtr e = make(layout, "POINT");
    e->set("location", location);
    return finish(layout, e, dxfattribs);
}

EntityPtr add_circle(BlockLayout& layout, Vec3 center, double radius, const DxfAttribs& dxfattribs) {
    require_finite(radius, "radius");
    EntityPtr e = make(layout, "CIRCLE");
    e->set("center", center);
    e->set("radius", radius);
    return finish(layout, e, dxfattribs);
}

EntityPtr add_arc(BlockLayout& layout, Vec3 center, double radius, double start_angle, double end_angle,
                  bool is_counter_clockwise, const DxfAttribs& dxfattribs) {
    require_finite(radius, "radius");
    EntityPtr e = make(layout, "ARC");
    e->set("center", center);
    e->set("radius", radius);
    // A DXF arc runs counter-clockwise from start to end. Clockwise from 0 to 90 covers 270
    // degrees, the same sweep as counter-clockwise from 90 to 0, so swapping the angles keeps the
    // shape.
    e->set("start_angle", is_counter_clockwise ? start_angle : end_angle);
    e->set("end_angle", is_counter_clockwise ? end_angle : start_angle);
    return finish(layout, e, dxfattribs);
}

EntityPtr add_ellipse(BlockLayout& layout, Vec3 center, Vec3 major_axis, double ratio, double start_param,
                      double end_param, const DxfAttribs& dxfattribs) {
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!(ratio > 0.0 && ratio <= 1.0)) throw DxfValueError("an ellipse ratio runs above 0 up to 1");
    // The axis vector carries both length and direction, and the ratio scales it to give the minor
    // axis, so a zero vector would define no ellipse.
    if (major_axis.x == 0.0 && major_axis.y == 0.0 && major_axis.z == 0.0) {
        throw DxfValueError("an ellipse needs a major axis");
    }
    EntityPtr e = make(layout, "ELLIPSE");
    e->set("center", center);
    e->set("major_axis", major_axis);
    e->set("ratio", ratio);
    e->set("start_param", start_param);
    e->set("end_param", end_param);
    return finish(layout, e, dxfattribs);
}

EntityPtr add_spline(BlockLayout& layout, const std::vector<Vec3>& fit_points, int degree,
                     const DxfAttribs& dxfattribs) {
    if (degree < 1) throw DxfValueError("a spline degree is 1 or more");
    // static_pointer_cast checks nothing at run time. It relies on "SPLINE" being created as a
    // Spline, as the catalogue table does; the casts for LWPOLYLINE, HATCH and LEADER depend on
    // their types in the same way.
    auto e = std::static_pointer_cast<Spline>(make(layout, "SPLINE"));
    e->set("degree", std::int64_t{degree});
    e->set("flags", std::int64_t{8}); // planar
    // Only the fit points are filled in here; no knots or control points are computed from them.
    e->fit_points = fit_points;
    return finish(layout, e, dxfattribs);
}

EntityPtr add_lwpolyline(BlockLayout& layout, const PointList& points, std::string_view format, bool close,
                         const DxfAttribs& dxfattribs) {
    // The whole format is checked first, so the switch below needs no default case and a bad
    // letter is reported even when there are no points.
    for (char c : format) {
        if (std::string_view("xyseb").find(c) == std::string_view::npos) {
            throw DxfValueError("point format letters are x, y, s, e and b, not '" + std::string(1, c) + "'");
        }
    }
    std::vector<LwVertex> vertices;
    for (const auto& p : points) {
        LwVertex v;
        // Stops at the shorter of the two: {3, 4} with "xyseb" sets x and y and leaves the rest at
        // their defaults, and numbers beyond the format's length are ignored.
        for (std::size_t i = 0; i < format.size() && i < p.size(); ++i) {
            require_finite(p[i], "a vertex value");
            switch (format[i]) {
            case 'x': v.x = p[i]; break;
            case 'y': v.y = p[i]; break;
            // The present bits record which optional values the vertex carries. A zero width or
            // bulge leaves its bit unset, as if it had not been given.
            case 's': v.start_width = p[i]; if (p[i] != 0) v.present |= LwVertex::START_WIDTH; break;
            case 'e': v.end_width = p[i]; if (p[i] != 0) v.present |= LwVertex::END_WIDTH; break;
            case 'b': v.bulge = p[i]; if (p[i] != 0) v.present |= LwVertex::BULGE; break;
            }
        }
        vertices.push_back(v);
    }
    auto e = std::static_pointer_cast<LWPolyline>(make(layout, "LWPOLYLINE"));
    e->set_vertices(std::move(vertices));
    // Bit 1 is the closed flag; an open polyline gets no "flags" value here.
    if (close) e->set("flags", std::int64_t{1});
    return finish(layout, e, dxfattribs);
}

EntityPtr add_polyline2d(BlockLayout& layout, const std::vector<Vec3>& points, bool close, const DxfAttribs& dxfattribs) {
    return polyline(layout, points, close, false, dxfattribs);
}

EntityPtr add_polyline3d(BlockLayout& layout, const std::vector<Vec3>& points, bool close, const DxfAttribs& dxfattribs) {
    return polyline(layout, points, close, true, dxfattribs);
}

EntityPtr add_text(BlockLayout& layout, std::string_view text, const DxfAttribs& dxfattribs) {
    EntityPtr e = make(layout, "TEXT");
    e->attribs().reserve(1 + dxfattribs.size());
    e->set("text", std::string(text));
    return finish(layout, e, dxfattribs);
}

EntityPtr add_mtext(BlockLayout& layout, std::string_view text, const DxfAttribs& dxfattribs) {
    EntityPtr e = make(layout, "MTEXT");
    e->set("text", std::string(text));
    return finish(layout, e, dxfattribs);
}

EntityPtr add_blockref(BlockLayout& layout, std::string_view name, Vec3 insert, const DxfAttribs& dxfattribs) {
    EntityPtr e = make(layout, "INSERT");
    e->set("name", std::string(name));
    e->set("insert", insert);
    return finish(layout, e, dxfattribs);
}

// Works on a reference that is already stored and on one that is still detached. Only the stored
// one needs the database work further down.
EntityPtr add_attrib(Entity& blockref, std::string_view tag, std::string_view text, Vec3 insert,
                     const DxfAttribs& dxfattribs) {
    if (blockref.dxftype() != "INSERT") throw DxfTypeError("attributes belong to block references");
    EntityPtr a = create_entity("ATTRIB");
    a->set_doc(blockref.doc());
    a->set("tag", std::string(tag));
    a->set("text", std::string(text));
    a->set("insert", insert);
    // The reference's layer is the default; a "layer" among the caller's attributes replaces it in
    // the next step.
    a->set_layer(blockref.layer());
    // Applied before the reference is changed, so a rejected name or value leaves it without a
    // half-made attribute.
    apply_attribs(*a, dxfattribs);
    blockref.set("attribs_follow", std::int64_t{1});
    blockref.add_sub_entity(a);
    // A reference without a document or with handle 0 is not stored yet, so its attribute gets
    // neither a database entry nor an owner here.
    if (Document* doc = blockref.doc(); doc && blockref.handle_value() != 0) {
        // a stored reference: the attribute is stored with it
        doc->entitydb().readd(a);
        a->set_owner(blockref.handle_value());
        // A SEQEND closes the list of attributes in DXF. It is made with the first attribute and
        // reused: a second call finds it and adds only the ATTRIB.
        if (!blockref.seqend()) {
            EntityPtr seq = create_entity("SEQEND");
            seq->set_doc(doc);
            seq->set_layer(blockref.layer());
            doc->entitydb().readd(seq);
            seq->set_owner(blockref.handle_value());
            blockref.set_seqend(seq);
        }
    }
    return a;
}

EntityPtr add_solid(BlockLayout& layout, const std::vector<Vec3>& points, const DxfAttribs& dxfattribs) {
    return corners(layout, "SOLID", points, dxfattribs);
}

EntityPtr add_trace(BlockLayout& layout, const std::vector<Vec3>& points, const DxfAttribs& dxfattribs) {
    return corners(layout, "TRACE", points, dxfattribs);
}

EntityPtr add_3dface(BlockLayout& layout, const std::vector<Vec3>& points, const DxfAttribs& dxfattribs) {
    return corners(layout, "3DFACE", points, dxfattribs);
}

std::shared_ptr<Hatch> add_hatch(BlockLayout& layout, int color, const DxfAttribs& dxfattribs) {
    auto e = std::static_pointer_cast<Hatch>(make(layout, "HATCH"));
    e->set_solid_fill(color);
    e->set("elevation", Vec3{0, 0, 0});
    e->set("associative", std::int64_t{0});
    e->set("hatch_style", std::int64_t{0});
    // finish returns a plain EntityPtr, so its result is dropped and the typed pointer to the same
    // hatch is returned, letting the caller go on to add paths.
    finish(layout, e, dxfattribs);
    return e;
}

EntityPtr add_xline(BlockLayout& layout, Vec3 start, Vec3 unit_vector, const DxfAttribs& dxfattribs) {
    EntityPtr e = make(layout, "XLINE");
    e->set("start", start);
    e->set("unit_vector", unit_vector);
    return finish(layout, e, dxfattribs);
}

EntityPtr add_ray(BlockLayout& layout, Vec3 start, Vec3 unit_vector, const DxfAttribs& dxfattribs) {
    EntityPtr e = make(layout, "RAY");
    e->set("start", start);
    e->set("unit_vector", unit_vector);
    return finish(layout, e, dxfattribs);
}

EntityPtr add_leader(BlockLayout& layout, const std::vector<Vec3>& vertices, const DxfAttribs& dxfattribs) {
    // Fewer than two vertices would give no segment to draw.
    if (vertices.size() < 2) throw DxfValueError("a leader needs 2 or more vertices");
    auto e = std::static_pointer_cast<Leader>(make(layout, "LEADER"));
    e->vertices = vertices;
    return finish(layout, e, dxfattribs);
}

EntityPtr add_image(BlockLayout& layout, std::string_view image_def_handle, Vec3 insert, Vec2 size, Vec2 pixels,
                    double rotation, const DxfAttribs& dxfattribs) {
    // Both pixel counts are divisors below; the negated form refuses NaN as well as zero and
    // negative counts.
    if (!(pixels.x > 0 && pixels.y > 0)) throw DxfValueError("an image has a size in pixels above zero");
    const double a = rotation * PI / 180.0;
    // The size of one pixel in drawing units: a 20 × 10 image of 200 × 100 pixels gives 0.1 for
    // both.
    const double ux = size.x / pixels.x, vy = size.y / pixels.y;
    EntityPtr e = make(layout, "IMAGE");
    e->set("insert", insert);
    // The u vector is one pixel along the image's width, turned by the rotation, and v is one
    // pixel along its height, 90° further on. With pixels of 0.1 and a rotation of 90 they are
    // about (0, 0.1, 0) and (-0.1, 0, 0).
    e->set("u_pixel", Vec3{std::cos(a) * ux, std::sin(a) * ux, 0});
    e->set("v_pixel", Vec3{-std::sin(a) * vy, std::cos(a) * vy, 0});
    // Kept in pixels, since the drawn width is the length of u_pixel times this x: 0.1 × 200 = 20.
    e->set("image_size", Vec3{pixels.x, pixels.y, 0});
    e->set("image_def_handle", std::string(image_def_handle));
    e->set("flags", std::int64_t{3});
    return finish(layout, e, dxfattribs);
}

// The scale follows from the two heights: a viewport 100 high with a view height of 1000 shows the
// model at 1:10.
EntityPtr add_viewport(BlockLayout& layout, Vec3 center, Vec2 size, Vec3 view_center, double view_height,
                       const DxfAttribs& dxfattribs) {
    EntityPtr e = make(layout, "VIEWPORT");
    e->set("center", center);
    e->set("width", size.x);
    e->set("height", size.y);
    e->set("view_center_point", view_center);
    e->set("view_height", view_height);
    e->set("status", std::int64_t{1});
    return finish(layout, e, dxfattribs);
}

// ---------------------------------------------------------------- recipes

namespace {

// Typed access to the arguments of one recipe call. It holds references and no copies, so it must
// not outlive the call whose arguments it reads. An accessor throws DxfValueError when a required
// argument is missing or of the wrong kind.
struct Args {
    std::string_view method;
    const std::vector<RecipeValue>& v;
    const std::map<std::string, RecipeValue>& options;

    [[noreturn]] void fail(std::size_t i, const char* what) const {
        // Indexes count from 0 in the code and from 1 in the message.
        throw DxfValueError(std::string(method) + ": argument " + std::to_string(i + 1) + " must be " + what);
    }
    Vec3 point(std::size_t i) const {
        if (i < v.size()) {
            if (auto p = std::get_if<Vec3>(&v[i])) return *p;
        }
        fail(i, "a point");
    }
    double number(std::size_t i) const {
        if (i < v.size()) {
            if (auto d = std::get_if<double>(&v[i])) return *d;
            // Whole numbers are accepted where a factory takes a double, so a radius of 5 works as
            // well as 5.0.
            if (auto n = std::get_if<std::int64_t>(&v[i])) return static_cast<double>(*n);
        }
        fail(i, "a number");
    }
    // The fallback covers only an absent argument; one that is present but of the wrong kind still
    // throws.
    double number_or(std::size_t i, double fallback) const { return i < v.size() ? number(i) : fallback; }
    std::string text(std::size_t i) const {
        if (i < v.size()) {
            if (auto s = std::get_if<std::string>(&v[i])) return *s;
        }
        fail(i, "a text");
    }
    /// A PointList argument at `i`, or the point arguments from `i` on.
    PointList points(std::size_t i) const {
        // A PointList is taken as it is, even when empty, and the arguments after it are not read.
        if (i < v.size()) {
            if (auto l = std::get_if<PointList>(&v[i])) return *l;
        }
        PointList out;
        for (std::size_t k = i; k < v.size(); ++k) {
            // Without a list, everything from `i` to the end must be a point, so no other
            // positional argument can follow. Each point gives three numbers; under the format
            // "xyseb" the third, its z, is read as the start width.
            const Vec3 p = point(k);
            out.push_back({p.x, p.y, p.z});
        }
        if (out.empty()) fail(i, "a list of points");
        return out;
    }
    std::vector<Vec3> vec3s(std::size_t i) const {
        std::vector<Vec3> out;
        for (const auto& p : points(i)) {
            // Missing coordinates become 0 and numbers after the third are ignored: {5, 6} gives
            // (5, 6, 0).
            out.push_back(Vec3{p.size() > 0 ? p[0] : 0, p.size() > 1 ? p[1] : 0, p.size() > 2 ? p[2] : 0});
        }
        return out;
    }
    bool flag(const char* name, bool fallback) const {
        auto it = options.find(name);
        if (it == options.end()) return fallback;
        // Any number but zero counts as true; a text such as "true" is refused.
        if (auto n = std::get_if<std::int64_t>(&it->second)) return *n != 0;
        if (auto d = std::get_if<double>(&it->second)) return *d != 0;
        throw DxfValueError(std::string(method) + ": option " + name + " must be true or false");
    }
    std::string option_text(const char* name, std::string fallback) const {
        auto it = options.find(name);
        if (it == options.end()) return fallback;
        if (auto s = std::get_if<std::string>(&it->second)) return *s;
        throw DxfValueError(std::string(method) + ": option " + name + " must be a text");
    }
    std::int64_t option_int(const char* name, std::int64_t fallback) const {
        auto it = options.find(name);
        if (it == options.end()) return fallback;
        // Stricter than number(): a double is refused here even when it is whole, so a degree of
        // 3.0 throws.
        if (auto n = std::get_if<std::int64_t>(&it->second)) return *n;
        throw DxfValueError(std::string(method) + ": option " + name + " must be a whole number");
    }
};

Vec2 as2(Vec3 p) { return Vec2{p.x, p.y}; }

} // namespace

// This list and the branches of apply_recipe are kept in step by hand: a new factory needs an
// entry in both. add_attrib is in neither, as it takes a block reference in place of a layout.
const std::vector<std::string>& recipe_names() {
    static const std::vector<std::string> names = {
        "add_line",     "add_point",  "add_circle",   "add_arc",   "add_ellipse",   "add_spline",
        "add_lwpolyline", "add_polyline2d", "add_polyline3d", "add_text", "add_mtext", "add_blockref",
        "add_solid",    "add_trace",  "add_3dface",   "add_hatch", "add_xline",     "add_ray",
        "add_leader",   "add_image",  "add_viewport"};
    return names;
}

// Positional arguments beyond those a branch reads are ignored, and so are options it does not ask
// for. C++ leaves the evaluation order of function arguments open, so when two are wrong either
// one may be named in the error.
EntityPtr apply_recipe(BlockLayout& layout, std::string_view method, const std::vector<RecipeValue>& args,
                       const DxfAttribs& at, const std::map<std::string, RecipeValue>& options) {
    const Args a{method, args, options};
    if (method == "add_line") return add_line(layout, a.point(0), a.point(1), at);
    if (method == "add_point") return add_point(layout, a.point(0), at);
    if (method == "add_circle") return add_circle(layout, a.point(0), a.number(1), at);
    if (method == "add_arc") {
        return add_arc(layout, a.point(0), a.number(1), a.number(2), a.number(3),
                       a.flag("is_counter_clockwise", true), at);
    }
    if (method == "add_ellipse") {
        // Without the two parameters the ellipse is full, 0 to TAU in radians. A fourth argument
        // alone changes the start and keeps the end at TAU.
        return add_ellipse(layout, a.point(0), a.point(1), a.number(2), a.number_or(3, 0.0),
                           a.number_or(4, TAU), at);
    }
    if (method == "add_spline") {
        return add_spline(layout, a.vec3s(0), static_cast<int>(a.option_int("degree", 3)), at);
    }
    if (method == "add_lwpolyline") {
        return add_lwpolyline(layout, a.points(0), a.option_text("format", "xyseb"), a.flag("close", false), at);
    }
    if (method == "add_polyline2d") return add_polyline2d(layout, a.vec3s(0), a.flag("close", false), at);
    if (method == "add_polyline3d") return add_polyline3d(layout, a.vec3s(0), a.flag("close", false), at);
    if (method == "add_text") return add_text(layout, a.text(0), at);
    if (method == "add_mtext") return add_mtext(layout, a.text(0), at);
    if (method == "add_blockref") return add_blockref(layout, a.text(0), a.point(1), at);
    if (method == "add_solid") return add_solid(layout, a.vec3s(0), at);
    if (method == "add_trace") return add_trace(layout, a.vec3s(0), at);
    if (method == "add_3dface") return add_3dface(layout, a.vec3s(0), at);
    // Without arguments the colour is 7; a fractional number is cut to a whole one, so 2.9 gives
    // 2.
    if (method == "add_hatch") return add_hatch(layout, static_cast<int>(args.empty() ? 7 : a.number(0)), at);
    if (method == "add_xline") return add_xline(layout, a.point(0), a.point(1), at);
    if (method == "add_ray") return add_ray(layout, a.point(0), a.point(1), at);
    if (method == "add_leader") return add_leader(layout, a.vec3s(0), at);
    if (method == "add_image") {
        // Size and pixel count arrive as points whose z is dropped. A fifth argument, the rotation
        // in degrees, is optional.
        return add_image(layout, a.text(0), a.point(1), as2(a.point(2)), as2(a.point(3)), a.number_or(4, 0.0), at);
    }
    if (method == "add_viewport") {
        return add_viewport(layout, a.point(0), as2(a.point(1)), a.point(2), a.number(3), at);
    }
    // Reached when no name matched; the comparison is exact, including case.
    throw DxfValueError("unknown construction operation: " + std::string(method));
}

EntityPtr apply_recipe(BlockLayout& layout, const Recipe& recipe) {
    return apply_recipe(layout, recipe.method, recipe.args, recipe.dxfattribs, recipe.options);
}

} // namespace pelmio::dxf
