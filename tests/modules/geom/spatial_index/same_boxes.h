#pragma once
// The check both index tests use: two indexes of one drawing hold the same boxes.
#include <gtest/gtest.h>

#include "modules/geom/spatial_index/spatial_index.h"

namespace pelmio::test {

/// Both indexes file the same entities of `ms` under the same boxes.
inline void expect_same_boxes(const SpatialIndex& a, const SpatialIndex& b, const dxf::BlockLayout& ms) {
    EXPECT_EQ(a.entity_count(), b.entity_count());
    for (const dxf::EntityPtr& e : ms) {
        const Box* x = a._bbox_by_id().find(e.get());
        const Box* y = b._bbox_by_id().find(e.get());
        ASSERT_EQ(x == nullptr, y == nullptr) << e->dxftype() << " " << e->handle();
        if (!x) continue;
        EXPECT_TRUE(x->xmin == y->xmin && x->ymin == y->ymin && x->xmax == y->xmax && x->ymax == y->ymax)
            << e->dxftype() << " " << e->handle();
    }
}

} // namespace pelmio::test
