/*
 * Checks an ellipse given by centre, major axis, axis ratio and a parameter range that runs
 * counter-clockwise about the extrusion. Operations that rewrite these fields, such as a
 * transformation or an axis swap, are tested by comparing points before and after, because axes
 * and parameters may change together while the curve stays the same.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "dxf/errors.h"
#include "dxf/math/arcs.h"
#include "dxf/math/construction_ellipse.h"

using namespace pelmio::dxf;

namespace {
ConstructionEllipse tilted_45() {
    ConstructionEllipse e;
    e.major_axis = Vec3(1, 1, 0).normalized() * 10.0;
    e.ratio = 0.5;
    return e;
}
}

TEST(ConstructionEllipse, BoxOfAFullEllipseAt45Degrees) {
    BoundingBox b = tilted_45().bbox();
    // The half width of a tilted ellipse is sqrt((a cos φ)² + (b sin φ)²). With a = 10, b = 5 and
    // φ = 45° that is sqrt(50 + 12.5), and the height is the same.
    double h = std::sqrt(62.5);  // about 7.906
    EXPECT_NEAR(h, 7.906, 5e-4);
    EXPECT_TRUE(b.extmin().is_close({-h, -h, 0}, 1e-9));
    EXPECT_TRUE(b.extmax().is_close({h, h, 0}, 1e-9));
}

TEST(ConstructionEllipse, BoxOfAnArcHoldsOnlyTheSweptExtremes) {
    ConstructionEllipse e;
    e.major_axis = {4, 0, 0};
    e.ratio = 0.5;
    e.start_param = 0.0;
    e.end_param = std::numbers::pi / 2;
    BoundingBox b = e.bbox();
    EXPECT_TRUE(b.extmin().is_close({0, 0, 0}, 1e-12));
    EXPECT_TRUE(b.extmax().is_close({4, 2, 0}, 1e-12));
    // Across the seam: from 3π/2 to π/2 through 0.
    e.start_param = 1.5 * std::numbers::pi;
    // The start parameter is now larger than the end, so the sweep wraps through 0 and takes in
    // the extreme x = 4, which neither end point reaches.
    BoundingBox seam = e.bbox();
    EXPECT_TRUE(seam.extmin().is_close({0, -2, 0}, 1e-12));
    EXPECT_TRUE(seam.extmax().is_close({4, 2, 0}, 1e-12));
}

TEST(ConstructionEllipse, ParamsFromVerticesRoundTrip) {
    ConstructionEllipse e = tilted_45();
    e.center = {3, -2, 1};
    // The values stay below 2π, because a point cannot tell which turn its parameter came from.
    std::vector<double> ts{0.0, 0.3, 2.0, 4.5, 6.0};
    std::vector<double> back = e.params_from_vertices(e.vertices(ts));
    for (std::size_t i = 0; i < ts.size(); ++i) EXPECT_NEAR(back[i], ts[i], 1e-12);
    EXPECT_EQ(e.params(5).size(), 5u);
    // The parameters include both ends of the range, so a full ellipse ends at 2π and not back at
    // 0.
    EXPECT_NEAR(e.params(5).back(), 2 * std::numbers::pi, 1e-12);
}

TEST(ConstructionEllipse, TransformKeepsTheCurve) {
    struct Case { const char* name; Matrix44 m; };
    for (const Case& c : {Case{"rotate+move", Matrix44::chain({Matrix44::z_rotate(0.3), Matrix44::translate(5, 1, 0)})},
                          Case{"unequal scale", Matrix44::scale(3, 1, 1)},
                          Case{"mirror", Matrix44::reflection({0, 0}, {0, 1})},
                          Case{"shear", Matrix44({1, 0, 0, 0, 0.7, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})}}) {
        ConstructionEllipse e = tilted_45();
        e.start_param = 0.4;
        e.end_param = 2.2;
        // Points are taken first and then transformed, as a reference that does not depend on the
        // new axes. The order matters too: the seven points of the new ellipse must match one by
        // one, so even a mirror has to keep start and end in place.
        std::vector<Vec3> before = c.m.transform_vertices(e.vertices(e.params(7)));
        ConstructionEllipse t = e;
        t.transform(c.m);
        EXPECT_LE(t.ratio, 1.0) << c.name;
        // Shear and unequal scaling leave the images of the old axes oblique, so transform must
        // find a new perpendicular pair.
        EXPECT_NEAR(t.major_axis.dot(t.minor_axis()), 0.0, 1e-9) << c.name;
        std::vector<Vec3> after = t.vertices(t.params(7));
        for (std::size_t i = 0; i < before.size(); ++i)
            EXPECT_TRUE(after[i].is_close(before[i], 1e-9)) << c.name << " " << i;
    }
    ConstructionEllipse mirrored = tilted_45();
    mirrored.transform(Matrix44::reflection({0, 0}, {0, 1}));
    EXPECT_TRUE(mirrored.extrusion.is_close({0, 0, -1}, 1e-12));
    ConstructionEllipse flat = tilted_45();
    // The left factor applies first: it stands the ellipse upright in the XZ plane, then the zero
    // z scale flattens it to a line, which is no ellipse.
    EXPECT_THROW(flat.transform(Matrix44::x_rotate(std::numbers::pi / 2) * Matrix44::scale(1, 1, 0)), DxfValueError);
}

TEST(ConstructionEllipse, SwapAxisKeepsTheCurve) {
    ConstructionEllipse e = tilted_45();
    e.start_param = 1.0;
    e.end_param = 2.5;
    ConstructionEllipse s = e;
    s.swap_axis();
    // The swap makes the old minor axis the major one and lets the ratio exceed 1, where transform
    // keeps it at 1 or below.
    EXPECT_NEAR(s.ratio, 2.0, 1e-12);
    EXPECT_TRUE(s.start_point().is_close(e.start_point(), 1e-9));
    EXPECT_TRUE(s.end_point().is_close(e.end_point(), 1e-9));
    EXPECT_NEAR(s.param_span(), e.param_span(), 1e-12);
}

TEST(ConstructionEllipse, FromArcAppliesTheOcs) {
    ConstructionEllipse e = ConstructionEllipse::from_arc({10, 5, 0}, 2, 0, 90, {0, 0, -1});
    EXPECT_TRUE(e.center.is_close({-10, 5, 0}, 1e-12));
    EXPECT_TRUE(e.start_point().is_close({-12, 5, 0}, 1e-12));
    EXPECT_TRUE(e.end_point().is_close({-10, 7, 0}, 1e-12));
    // Equal angles make a full ellipse here, not an empty arc.
    EXPECT_TRUE(ConstructionEllipse::from_arc({}, 1, 45, 45).is_full());
}
