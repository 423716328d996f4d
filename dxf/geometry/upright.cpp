/*
 * Turns an entity drawn in the −Z system into one with extrusion +Z that keeps its place in WCS.
 * needs_upright() is the gate; upright() then picks a rewrite by type, which changes the geometry
 * in place, and sets the extrusion last. The rewrites rest on one fact: a −Z point (x, y, z) lies
 * at (−x, y, −z) in WCS, so handedness in the plane flips and angles, bulges and parameters must
 * follow.
 */
#include "dxf/geometry/upright.h"

#include <string_view>

#include "dxf/document/entity_types.h"
#include "dxf/geometry/attr_access.h"
#include "dxf/geometry/hatch_geometry.h"
#include "dxf/math/angles.h"
#include "dxf/math/arcs.h"

namespace pelmio::dxf {

using namespace geometry_detail;

namespace {

constexpr std::string_view OCS_TYPES[] = {"CIRCLE", "ARC",   "LWPOLYLINE", "POLYLINE", "INSERT",
                                          "SOLID",  "TRACE", "HATCH",      "MPOLYGON"};

bool is_ocs_type(std::string_view t) {
    for (std::string_view o : OCS_TYPES)
        if (o == t) return true;
    return false;
}

// The OCS point (3, 2, 5) becomes (−3, 2, −5); applying it twice gives the point back.
Vec3 mirrored(Vec3 p) { return {-p.x, p.y, -p.z}; }

void mirror_point(Entity& e, std::string_view name) {
    if (auto p = stored_point(e, name)) set_point(e, name, mirrored(*p));
}

// Mirroring X takes angle a to 180 − a and reverses the sweep, so the ends swap: an arc from 30 to
// 90 becomes 90 to 150.
void upright_arc(Entity& e) {
    mirror_point(e, "center");
    if (e.dxftype() == "ARC") {
        const double s = double_attr(e, "start_angle", 0.0);
        const double en = double_attr(e, "end_angle", 360.0);
        e.set("start_angle", normalize_deg(180.0 - en));
        e.set("end_angle", normalize_deg(180.0 - s));
    }
}

void upright_lwpolyline(LWPolyline& p) {
    std::vector<LwVertex> v = p.vertices();
    for (LwVertex& lv : v) {
        lv.x = -lv.x;
        // A mirrored bulge curves the other way; the test keeps a straight edge from getting −0.0.
        if (lv.bulge != 0.0) lv.bulge = -lv.bulge;
    }
    p.set_vertices(std::move(v));
    if (p.has("elevation")) p.set("elevation", -double_attr(p, "elevation"));
}

void upright_polyline(Entity& p) {
    mirror_point(p, "elevation");
    for (const EntityPtr& v : p.sub_entities()) {
        mirror_point(*v, "location");
        if (v->has("bulge")) v->set("bulge", -double_attr(*v, "bulge"));
    }
}

void upright_insert(Entity& e) {
    mirror_point(e, "insert");
    // In the −Z system the block's X axis runs along (−cos r, sin r): the same
    // axis is the +Z direction −r with a negated X scale.
    e.set("xscale", -double_attr(e, "xscale", 1.0));
    // The block's Y axis comes out the same at −r, so yscale and the row spacing need no change.
    e.set("zscale", -double_attr(e, "zscale", 1.0));
    if (e.has("rotation")) e.set("rotation", normalize_deg(-double_attr(e, "rotation")));
    if (e.has("column_spacing")) e.set("column_spacing", -double_attr(e, "column_spacing"));
}

void upright_ellipse(Entity& e) {
    // The minor axis turns with the extrusion, so the parameter runs backwards.
    const double s = double_attr(e, "start_param", 0.0);
    const double en = double_attr(e, "end_param", TAU);
    e.set("start_param", normalize_rad(-en));
    e.set("end_param", normalize_rad(-s));
    // Both ends of a full ellipse can normalize to the same angle, so the whole range is written
    // back.
    if (ellipse_param_span(-en, -s) >= TAU - 1e-12) {
        e.set("start_param", 0.0);
        e.set("end_param", TAU);
    }
}

} // namespace

bool needs_upright(const Entity& e) {
    const std::string& t = e.dxftype();
    if (t == "ELLIPSE") return is_minus_z(extrusion_of(e)) && e.has("extrusion");
    if (!is_ocs_type(t) || !e.is_supported("extrusion") || !e.has("extrusion")) return false;
    // Other polylines hold WCS points, which the extrusion does not affect.
    if (t == "POLYLINE" && !is_2d_polyline(e)) return false;
    return is_minus_z(point_attr(e, "extrusion", Z_AXIS));
}

bool upright(Entity& e) {
    if (!needs_upright(e)) return false;
    const std::string& t = e.dxftype();
    if (t == "CIRCLE" || t == "ARC") {
        upright_arc(e);
    } else if (t == "LWPOLYLINE") {
        auto* p = dynamic_cast<LWPolyline*>(&e);
        if (!p) return false;
        upright_lwpolyline(*p);
    } else if (t == "POLYLINE") {
        upright_polyline(e);
    } else if (t == "INSERT") {
        upright_insert(e);
    } else if (t == "SOLID" || t == "TRACE") {
        for (const char* name : {"vtx0", "vtx1", "vtx2", "vtx3"}) mirror_point(e, name);
    } else if (t == "HATCH" || t == "MPOLYGON") {
        if (!upright_hatch(e)) return false;
    } else if (t == "ELLIPSE") {
        upright_ellipse(e);
    }
    // Set after the geometry: the early returns above leave the old extrusion, and a second call
    // finds nothing to flip.
    e.set("extrusion", Z_AXIS);
    return true;
}

EntityPtr upright_copy(const Entity& e) {
    EntityPtr c = e.copy_entity();
    upright(*c);
    return c;
}

} // namespace pelmio::dxf
