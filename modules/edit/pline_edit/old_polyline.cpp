// Old-style POLYLINE entities: which can be edited as a plain 2D polyline,
// and their vertices in the five-number form.
#include "dxf/model/type_ids.h"
#include "modules/edit/pline_edit/pline_edit.h"

namespace pelmio::pline_edit {

namespace {

const dxf::AttrKey K_FLAGS{"flags"}, K_LOCATION{"location"}, K_START_WIDTH{"start_width"}, K_END_WIDTH{"end_width"},
    K_BULGE{"bulge"}, K_DEFAULT_START_WIDTH{"default_start_width"}, K_DEFAULT_END_WIDTH{"default_end_width"};

} // namespace

std::optional<std::string> old_polyline_problem(const dxf::Entity& e) {
    if (e.type_id() != dxf::type_ids::POLYLINE) return std::nullopt;
    const std::int64_t flags = e.get_int(K_FLAGS, 0);
    if (flags & (PL_MESH | PL_POLYFACE)) return "面 (メッシュ) の図形は、ポリライン編集の対象外です";
    if (flags & PL_3D) return "3D のポリラインは、ポリライン編集の対象外です";
    if (flags & (PL_CURVE_FIT | PL_SPLINE_FIT))
        return "曲線に当てはめた旧形式のポリラインは、頂点を変えると形が大きく変わるので対象外です";
    return std::nullopt;
}

OldPolyline old_polyline_vertices(const dxf::Entity& e) {
    OldPolyline out;
    const double default_start = e.get_double(K_DEFAULT_START_WIDTH, 0.0);
    const double default_end = e.get_double(K_DEFAULT_END_WIDTH, 0.0);
    for (const dxf::EntityPtr& v : e.sub_entities()) {
        if (!v || v->type_id() != dxf::type_ids::VERTEX) continue;
        // The z of a location is not used: the elevation belongs to the polyline.
        const dxf::Vec3 p = v->get_point(K_LOCATION);
        out.vertices.push_back({p.x, p.y, v->has(K_START_WIDTH) ? v->get_double(K_START_WIDTH, 0.0) : default_start,
                                v->has(K_END_WIDTH) ? v->get_double(K_END_WIDTH, 0.0) : default_end,
                                v->get_double(K_BULGE, 0.0)});
    }
    const std::int64_t flags = e.get_int(K_FLAGS, 0);
    out.closed = (flags & 1) != 0;
    out.linetype_generation = (flags & PL_LINETYPE_GEN) != 0;
    return out;
}

} // namespace pelmio::pline_edit
