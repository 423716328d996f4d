// The fillet's corner: the side of each line its click keeps.
#include <gtest/gtest.h>

#include <optional>

#include "modules/corner_geom/fillet_geom.h"

namespace pelmio::corner_geom {
namespace {

TEST(FilletCorner, KeepsTheSideOfTheClickAndRefusesParallelLines) {
    const std::optional<CornerPlan> plan = plan_corner({-50, 0}, {100, 0}, {-20, 0}, {0, -50}, {0, 100}, {0, -10});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->a.moving_end, 1) << "the click left of the corner keeps the start";
    EXPECT_EQ(plan->b.moving_end, 1);
    EXPECT_NEAR(plan->a.reach, 50, 1e-12);
    EXPECT_FALSE(plan_corner({0, 0}, {1, 0}, {0, 0}, {0, 1}, {1, 1}, {0, 1}));
}

} // namespace
} // namespace pelmio::corner_geom
