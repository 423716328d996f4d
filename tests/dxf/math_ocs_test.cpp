/*
 * Checks the object coordinate system that DXF derives from an extrusion vector alone. The
 * constructor normalises the vector to get the Z axis and picks X by the arbitrary axis rule;
 * to_wcs and from_wcs then convert in opposite directions and must undo each other.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "dxf/math/ocs.h"

using namespace pelmio::dxf;

TEST(OCS, MinusZMirrorsX) {
    OCS ocs({0, 0, -1});
    EXPECT_FALSE(ocs.is_wcs());
    // X is world Y × N = (0, 1, 0) × (0, 0, -1) = (-1, 0, 0).
    EXPECT_TRUE(ocs.ux().is_close({-1, 0, 0}));
    EXPECT_TRUE(ocs.uy().is_close({0, 1, 0}));
    EXPECT_TRUE(ocs.to_wcs(Vec2(10, 5), 0.0).is_close({-10, 5, 0}));
    // Elevation runs along the extrusion.
    EXPECT_TRUE(ocs.to_wcs(Vec2(10, 5), 3.0).is_close({-10, 5, -3}));
    EXPECT_TRUE(ocs.from_wcs({-10, 5, -3}).is_close({10, 5, 3}));
}

TEST(OCS, ArbitraryAxisThresholdChoosesTheHelperAxis) {
    // Just inside 1/64: X from world Y × N; just outside: from world Z × N.
    struct Case { Vec3 n; Vec3 helper; };
    // 1/64 is 0.015625, so x = 0.015 and 0.016 fall on either side of it, also after normalising.
    for (const Case& c : {Case{{0.015, 0, 1}, Y_AXIS}, Case{{0.016, 0, 1}, Z_AXIS},
                          Case{{1, 0, 0}, Z_AXIS}, Case{{0, 0.01, -1}, Y_AXIS}}) {
        OCS ocs(c.n);
        Vec3 n = c.n.normalized();
        EXPECT_TRUE(ocs.uz().is_close(n));
        EXPECT_TRUE(ocs.ux().is_close(c.helper.cross(n).normalized(), 1e-12));
        // Right-handed and orthonormal.
        EXPECT_NEAR(ocs.ux().cross(ocs.uy()).dot(ocs.uz()), 1.0, 1e-12);
        EXPECT_NEAR(ocs.ux().dot(ocs.uy()), 0.0, 1e-12);
    }
}

TEST(OCS, RoundTripsPointsAndDirections) {
    OCS ocs({0.3, -0.5, 0.8});
    for (Vec3 p : {Vec3(1, 2, 3), Vec3(-7, 0, 0.25)}) {
        EXPECT_TRUE(ocs.from_wcs(ocs.to_wcs(p)).is_close(p, 1e-12));
        EXPECT_NEAR(ocs.to_wcs(p).magnitude(), p.magnitude(), 1e-12);
    }
    EXPECT_TRUE(ocs.matrix().transform({1, 2, 3}).is_close(ocs.to_wcs({1, 2, 3}), 1e-12));
    EXPECT_TRUE(ocs.angle_to_wcs_direction(90).is_close(ocs.uy(), 1e-12));
}

TEST(OCS, BrokenExtrusionCountsAsWorld) {
    // Zero and NaN vectors fall back to world axes, while (0, 0, 5) simply normalises to +Z.
    for (Vec3 n : {Vec3(0, 0, 0), Vec3(NAN, 0, 1), Vec3(0, 0, 5)}) {
        OCS ocs(n);
        EXPECT_TRUE(ocs.is_wcs());
        EXPECT_EQ(ocs.to_wcs({1, 2, 3}), Vec3(1, 2, 3));
    }
}
