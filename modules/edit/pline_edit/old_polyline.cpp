// Old-style POLYLINE entities: which can be edited as a plain 2D polyline,
// and their vertices in the five-number form.
#include "dxf/entities/attr_keys.h"
#include "dxf/model/type_ids.h"
#include "modules/edit/pline_edit/pline_edit.h"

namespace pelmio::pline_edit {

std::optional<std::string> old_polyline_problem(const dxf::Entity& e) {
    if (e.type_id() != dxf::type_ids::POLYLINE) return std::nullopt;
    const std::int64_t flags = e.get_int(dxf::keys::polyline.FLAGS, 0);
    if (flags & (PL_MESH | PL_POLYFACE)) return "面 (メッシュ) の図形は、ポリライン編集の対象外です";
    if (flags & PL_3D) return "3D のポリラインは、ポリライン編集の対象外です";
    if (flags & (PL_CURVE_FIT | PL_SPLINE_FIT))
        return "曲線に当てはめた旧形式のポリラインは、頂点を変えると形が大きく変わるので対象外です";
    return std::nullopt;
}

OldPolyline old_polyline_vertices(const dxf::Entity& e) {
    OldPolyline out;
    const double default_start = e.get_double(dxf::keys::polyline.DEFAULT_START_WIDTH, 0.0);
    const double default_end = e.get_double(dxf::keys::polyline.DEFAULT_END_WIDTH, 0.0);
    for (const dxf::EntityPtr& v : e.sub_entities()) {
        if (!v || v->type_id() != dxf::type_ids::VERTEX) continue;
        // The z of a location is not used: the elevation belongs to the polyline.
        const dxf::keys::VertexKeys& k = dxf::keys::vertex;
        const dxf::Vec3 p = v->get_point(k.LOCATION);
        out.vertices.push_back({p.x, p.y, v->has(k.START_WIDTH) ? v->get_double(k.START_WIDTH, 0.0) : default_start,
                                v->has(k.END_WIDTH) ? v->get_double(k.END_WIDTH, 0.0) : default_end,
                                v->get_double(k.BULGE, 0.0)});
    }
    const std::int64_t flags = e.get_int(dxf::keys::polyline.FLAGS, 0);
    out.closed = (flags & 1) != 0;
    out.linetype_generation = (flags & PL_LINETYPE_GEN) != 0;
    return out;
}

} // namespace pelmio::pline_edit
