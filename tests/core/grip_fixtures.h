#pragma once
// Entities for the grip tests of the drawing model and of the canvas aids.
#include <gtest/gtest.h>

#include "dxf/document/entity_types.h"
#include "dxf/model/registry.h"

namespace pelmio::testing {

/// A detached square LWPOLYLINE from (0, 0) with sides of `size`, counter-clockwise.
inline dxf::EntityPtr square_polyline(bool closed, double size = 100) {
    auto e = dxf::create_entity("LWPOLYLINE");
    auto* lw = dynamic_cast<dxf::LWPolyline*>(e.get());
    EXPECT_NE(lw, nullptr);
    std::vector<dxf::LwVertex> v(4);
    v[1].x = size;
    v[2].x = size;
    v[2].y = size;
    v[3].y = size;
    lw->set_vertices(v);
    e->set("flags", std::int64_t{closed ? 1 : 0});
    return e;
}

} // namespace pelmio::testing
