/*
 * Copies polyline vertices out of entities into plain lists and tidies corner rings for the box
 * and outline code. The two bulge readers undo extrusion −Z but read a tilted extrusion as if it
 * were upright, so lwpolyline_extent and polyline_extent divert ext_state 2 before calling them.
 */
#include "modules/geom/pick_geom/entity_reads.h"

#include <cmath>

#include "dxf/document/entity_types.h"
#include "dxf/entities/attr_keys.h"
#include "modules/geom/pick_geom/extents.h"

namespace pelmio {

std::vector<BulgeVertex> lw_vertices(const dxf::Entity& e) {
    std::vector<BulgeVertex> out;
    const auto* lw = dynamic_cast<const dxf::LWPolyline*>(&e);
    if (!lw) return out;
    // Mirroring x reverses the turn of an arc, so the bulge changes sign with it: (10, 5) with
    // bulge 1 becomes (-10, 5) with bulge -1.
    const double s = ext_state(e) == 1 ? -1.0 : 1.0;
    out.reserve(lw->vertices().size());
    for (const dxf::LwVertex& v : lw->vertices()) out.push_back({s * v.x, v.y, s * v.bulge});
    return out;
}

std::vector<BulgeVertex> polyline_vertices(const dxf::Entity& e) {
    std::vector<BulgeVertex> out;
    const double s = ext_state(e) == 1 ? -1.0 : 1.0;
    for (const dxf::EntityPtr& v : e.sub_entities()) {
        if (!v || v->type_id() != dxf::type_ids::VERTEX) continue;
        const dxf::Vec3 p = attr_point(*v, dxf::keys::vertex.LOCATION, {});
        out.push_back({s * p.x, p.y, s * attr_double(*v, dxf::keys::vertex.BULGE, 0.0)});
    }
    return out;
}

std::vector<dxf::Vec3> polyline_locations(const dxf::Entity& e) {
    std::vector<dxf::Vec3> out;
    for (const dxf::EntityPtr& v : e.sub_entities()) {
        if (!v || v->type_id() != dxf::type_ids::VERTEX) continue;
        const std::int64_t flags = attr_int(*v, dxf::keys::vertex.FLAGS, 0);
        if ((flags & 128) && !(flags & 64)) continue; // a face record only indexes other vertices
        out.push_back(attr_point(*v, dxf::keys::vertex.LOCATION, {}));
    }
    return out;
}

std::vector<Vec2> drop_repeated_corners(std::vector<Vec2> ring) {
    std::vector<Vec2> out;
    out.reserve(ring.size());
    for (const Vec2& p : ring) {
        // Comparing with the last kept corner collapses a whole run of equal ones: (0,0), (0,0),
        // (5,0), (0,0) leaves (0,0), (5,0) after the closing check.
        if (!out.empty() && std::abs(out.back().x - p.x) <= 1e-12 && std::abs(out.back().y - p.y) <= 1e-12) continue;
        out.push_back(p);
    }
    if (out.size() > 1 && std::abs(out.back().x - out.front().x) <= 1e-12 &&
        std::abs(out.back().y - out.front().y) <= 1e-12)
        out.pop_back();
    return out;
}

} // namespace pelmio
