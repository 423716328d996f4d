#pragma once
// A square viewport on the first paper layout, for the drawing tests.
#include <cstdint>

#include "dxf/document/document.h"
#include "dxf/document/layouts.h"

namespace pelmio::dxf::test {

/// A switched-on viewport of `size` × `size` at `center` on "Layout1", showing
/// `view_height` model units about the model origin, seen from `direction`.
inline EntityPtr add_paper_viewport(Document& doc, Vec3 center, double size, double view_height,
                                    Vec3 direction = Vec3{0, 0, 1}) {
    EntityPtr vp = doc.new_entity("VIEWPORT");
    vp->set("center", center);
    vp->set("width", size);
    vp->set("height", size);
    vp->set("view_center_point", Vec3{0, 0, 0});
    vp->set("view_height", view_height);
    if (!(direction == Vec3{0, 0, 1})) vp->set("view_direction_vector", direction);
    vp->set("status", std::int64_t{1});
    vp->set("id", std::int64_t{2});
    doc.layouts().get("Layout1")->space().add_entity(vp);
    return vp;
}

} // namespace pelmio::dxf::test
