#include "dxf/dimensions/drawn_parts.h"

#include <cstdint>
#include <optional>
#include <variant>

#include "dxf/dimensions/dim_render.h"
#include "dxf/dimensions/leader.h"
#include "dxf/dimensions/mleader.h"
#include "dxf/geometry/attr_access.h"
#include "dxf/geometry/explode.h"

namespace pelmio::dxf {

namespace {

using geometry_detail::point_attr;

std::vector<EntityPtr> scratch_picture(const Entity& dim) {
    // Drawn on a scratch copy: rendering writes the default text place into
    // the dimension, and the drawing must stay as it is.
    EntityPtr scratch = dim.copy_entity();
    std::optional<Vec3> user_location;
    const DxfValue flags = dim.get_or("dimtype", std::int64_t{0});
    const auto* f = std::get_if<std::int64_t>(&flags);
    if (f && (*f & 128) && dim.has("text_midpoint")) user_location = point_attr(dim, "text_midpoint");
    DimStyleOverride ovr(scratch);
    return dimension_picture(ovr, user_location);
}

std::vector<EntityPtr> leader_parts(const Entity& leader) { return leader_virtual_entities(leader); }

} // namespace

void register_drawn_parts() {
    DrawnParts parts;
    parts.dimension_picture = &scratch_picture;
    parts.leader = &leader_parts;
    parts.mleader = &mleader_parts;
    set_drawn_parts(parts);
}

} // namespace pelmio::dxf
