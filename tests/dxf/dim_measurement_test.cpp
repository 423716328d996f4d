/*
 * Checks the number a dimension would show, computed from its definition points alone without
 * rendering it. Lengths come back in drawing units and angles in degrees. The factories accept
 * degenerate input, so parallel lines fail only when the measurement is asked for.
 */
#include <gtest/gtest.h>

#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/measurement.h"
#include "dxf/document/document.h"
#include "dxf/errors.h"

using namespace pelmio::dxf;

TEST(DimMeasurement, EveryKindMeasuresItsDefinitionPoints) {
    auto doc = new_document(R2010);
    auto& msp = doc->modelspace();
    struct Case { const char* what; DimStyleOverride dim; double expected; };
    // The same two points give 1000 along x and 300 at 90 degrees, since a linear dimension
    // measures the projection on its direction. A moved ordinate origin is subtracted, 250 - 100 =
    // 150, and the arc length is 1000 times half of pi.
    std::vector<Case> cases = {
        {"linear", add_linear_dim(msp, {0, 5, 0}, {0, 0, 0}, {1000, 300, 0}), 1000.0},
        {"linear 90", add_linear_dim(msp, {5, 0, 0}, {0, 0, 0}, {1000, 300, 0}, 90.0), 300.0},
        {"aligned", add_aligned_dim(msp, {0, 0, 0}, {3, 4, 0}, 1.0), 5.0},
        {"radius", add_radius_dim(msp, {7, 7, 0}, 10.0, 30.0), 10.0},
        {"diameter", add_diameter_dim(msp, {7, 7, 0}, 10.0, 30.0), 20.0},
        {"ordinate X", add_ordinate_dim(msp, {250, 40, 0}, {0, 20, 0}, "X"), 250.0},
        {"ordinate Y", add_ordinate_dim(msp, {250, 40, 0}, {20, 0, 0}, "Y"), 40.0},
        {"ordinate origin", add_ordinate_dim(msp, {250, 40, 0}, {0, 20, 0}, "X", {100, 0, 0}), 150.0},
        {"angular 3p", add_angular_dim_3p(msp, {1, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}), 90.0},
        {"arc R1000 90°", add_arc_dim_3p(msp, {800, 800, 0}, {0, 0, 0}, {1000, 0, 0}, {0, 1000, 0}),
         1570.7963267948966},
    };
    for (const Case& c : cases) EXPECT_NEAR(get_measurement(*c.dim.dimension()), c.expected, 1e-9) << c.what;
    // Relies on the arc case being the last in the table; kind 8 is the arc dimension.
    EXPECT_EQ(dim_kind(*cases.back().dim.dimension()), 8);
}

TEST(DimMeasurement, AngularTwoLinesFollowsBase) {
    auto doc = new_document(R2010);
    auto& msp = doc->modelspace();
    // Lines crossing at the origin at 0° and 60°: the sectors are 60° and 120°.
    const std::pair<Vec3, Vec3> l1{{-10, 0, 0}, {10, 0, 0}};
    // The end point has the slope of 60 degrees: 8.66 / 5 is the tangent of 60.
    const std::pair<Vec3, Vec3> l2{{0, 0, 0}, {5, 8.660254037844386, 0}};
    struct Case { Vec3 base; double angle; };
    // The base point chooses the sector: (5, 1) lies at about 11 degrees, between the lines, and
    // gives 60, while (-5, 1) at about 169 lies between 60 and 180 and gives 120. The opposite
    // sectors repeat these values, so the lines count as unbounded.
    for (const Case& c : {Case{{5, 1, 0}, 60.0}, Case{{-5, 1, 0}, 120.0}, Case{{-5, -1, 0}, 60.0},
                          Case{{5, -1, 0}, 120.0}}) {
        auto dim = add_angular_dim_2l(msp, c.base, l1, l2);
        EXPECT_NEAR(get_measurement(*dim.dimension()), c.angle, 1e-9) << c.base.x << "," << c.base.y;
        const auto sector = angular_2l_sector(*dim.dimension());
        ASSERT_TRUE(sector);
        EXPECT_TRUE(sector->center.is_close({0, 0, 0}, 1e-9));
    }
}

TEST(DimMeasurement, ParallelLinesAreReported) {
    auto doc = new_document(R2010);
    // The lines y = 0 and y = 1 never cross, so there is no centre to measure an angle from.
    auto dim = add_angular_dim_2l(doc->modelspace(), {1, 1, 0}, {{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 1, 0}});
    EXPECT_THROW(get_measurement(*dim.dimension()), DxfValueError);
}
