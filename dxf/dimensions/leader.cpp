#include "dxf/dimensions/leader.h"

#include <cmath>
#include <numbers>

#include "dxf/dimensions/arrows.h"
#include "dxf/document.h"
#include "dxf/entities/types.h"
#include "dxf/errors.h"

namespace pelmio::dxf {

std::vector<EntityPtr> leader_virtual_entities(const DimStyleOverride& ovr) {
    const auto leader = std::dynamic_pointer_cast<Leader>(ovr.dimension());
    if (!leader) throw DxfTypeError("not a LEADER");
    std::vector<EntityPtr> out;
    const std::vector<Vec3>& v = leader->vertices;
    if (v.size() < 2) return out;
    double scale = ovr.get_double("dimscale");
    if (scale <= 0) scale = 1.0;
    const double asz = ovr.get_double("dimasz") * scale;
    const bool arrow = std::get<std::int64_t>(leader->get_or("has_arrowhead", std::int64_t{1})) != 0;
    const std::string block = ovr.get_string("dimldrblk");
    const Vec3 dir = (v[1] - v[0]).normalized();
    // The first segment starts where a closed arrow ends.
    const double gap = arrow && v[0].distance(v[1]) > asz ? arrow_line_gap(block, asz) : 0.0;
    const int color = static_cast<int>(ovr.get_int("dimclrd"));
    for (std::size_t k = 0; k + 1 < v.size(); ++k) {
        EntityPtr line = ovr.doc().new_entity("LINE");
        line->set("start", k == 0 ? v[0] + dir * gap : v[k]);
        line->set("end", v[k + 1]);
        line->set_layer(leader->layer());
        line->set_color(color == 0 ? leader->color() : color);
        out.push_back(line);
    }
    if (arrow && !dir.is_null()) {
        for (EntityPtr& e : arrow_entities(ovr.doc(), block, v[0], asz, std::atan2(-dir.y, -dir.x) * 180.0 / std::numbers::pi)) {
            e->set_layer(leader->layer());
            e->set_color(color == 0 ? leader->color() : color);
            out.push_back(e);
        }
    }
    return out;
}

} // namespace pelmio::dxf
