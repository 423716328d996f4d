#include <gtest/gtest.h>

#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/leader.h"
#include "dxf/document.h"

using namespace pelmio::dxf;

TEST(DimLeader, VirtualPartsAreLinesAndTheOverriddenArrow) {
    auto doc = new_document(R2010);
    auto ldr = add_leader(doc->modelspace(), {{0, 0, 0}, {1000, 500, 0}, {1300, 500, 0}}, "Standard",
                          {{"dimasz", 100.0}, {"dimldrblk", std::string("_DOT")}}, {{"layer", std::string("DIM")}});
    // The override was committed: a fresh reader sees it.
    EXPECT_DOUBLE_EQ(DimStyleOverride(ldr.dimension()).get_double("dimasz"), 100.0);
    auto parts = leader_virtual_entities(ldr);
    int lines = 0, solids = 0;
    for (const EntityPtr& e : parts) {
        EXPECT_EQ(e->layer(), "DIM");
        lines += e->dxftype() == "LINE";
        solids += e->dxftype() == "SOLID";
    }
    EXPECT_EQ(lines, 2);
    EXPECT_GT(solids, 0); // the dot
    ASSERT_FALSE(parts.empty());
    EXPECT_TRUE(std::get<Vec3>(parts[0]->get_or("start", Vec3{})).is_close({0, 0, 0}));
}
