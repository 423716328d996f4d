/*
 * Checks that a leader breaks down into the plain entities a viewer draws: its path plus an
 * arrowhead at the first vertex. The straight case counts segments and looks at the overridden
 * arrow; the spline case rebuilds the curve from the resulting entity and measures it against the
 * vertices. Both also check that the parts inherit the leader's layer.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/leader.h"
#include "dxf/document/document.h"
#include "dxf/entities/types.h"
#include "dxf/geometry/explode.h"
#include "dxf/math/bspline.h"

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
        // The comparison adds 1 or 0. Three vertices give two segments, hence the two lines
        // expected below.
        lines += e->dxftype() == "LINE";
        solids += e->dxftype() == "SOLID";
    }
    EXPECT_EQ(lines, 2);
    EXPECT_GT(solids, 0); // the dot
    ASSERT_FALSE(parts.empty());
    EXPECT_TRUE(std::get<Vec3>(parts[0]->get_or("start", Vec3{})).is_close({0, 0, 0}));
}

TEST(DimLeader, SplinePathGivesSplineThroughTheVertices) {
    auto doc = new_document(R2010);
    const std::vector<Vec3> v = {{0, 0, 0}, {400, 300, 0}, {900, 350, 0}, {1300, 500, 0}};
    // path_type 1 asks for a spline through the vertices instead of straight segments, so no LINE
    // may appear among the parts.
    auto ldr = add_leader(doc->modelspace(), v, "Standard", {{"dimasz", 50.0}},
                          {{"layer", std::string("DIM")}, {"path_type", std::int64_t{1}}});
    // Through the general entry point (the entity as it stands).
    const auto parts = virtual_entities(*ldr.dimension());
    std::vector<EntityPtr> splines, solids;
    for (const EntityPtr& e : parts) {
        EXPECT_EQ(e->layer(), "DIM");
        if (e->dxftype() == "SPLINE") splines.push_back(e);
        if (e->dxftype() == "SOLID") solids.push_back(e);
        EXPECT_NE(e->dxftype(), "LINE");
    }
    ASSERT_EQ(splines.size(), 1u);
    const auto* s = dynamic_cast<const Spline*>(splines[0].get());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->fit_points, v);
    // BSpline takes the order, which is the degree plus one: a cubic passes 4.
    const BSpline curve(s->control_points, static_cast<int>(std::get<std::int64_t>(s->get_or("degree", std::int64_t{3}))) + 1,
                        s->knots);
    EXPECT_TRUE(curve.point(curve.t_min()).is_close(v.front(), 1e-9));
    EXPECT_TRUE(curve.point(curve.t_max()).is_close(v.back(), 1e-9));
    for (const Vec3& p : v) {
        double best = 1e18;
        // Samples the curve at 4001 parameters and keeps the nearest. The path is roughly 1430
        // long, so samples lie about 0.36 apart on average, and a limit of 0.5 allows for the
        // gaps.
        for (int k = 0; k <= 4000; ++k)
            best = std::min(best, curve.point(curve.t_min() + (curve.t_max() - curve.t_min()) * k / 4000.0).distance(p));
        EXPECT_LT(best, 0.5) << p.x;
    }
    // The closed filled arrow at the tip, pointing along the curve's start.
    ASSERT_EQ(solids.size(), 1u);
    const Vec3 tip = std::get<Vec3>(solids[0]->get_or("vtx0", Vec3{}));
    EXPECT_TRUE(tip.is_close(v[0], 1e-9));
    // The middle of the two back corners, so the line from tip to tail is the arrow's axis.
    const Vec3 tail = std::get<Vec3>(solids[0]->get_or("vtx1", Vec3{})).lerp(std::get<Vec3>(solids[0]->get_or("vtx2", Vec3{})), 0.5);
    const Vec3 tangent = curve.derivatives(curve.t_min(), 1)[1].normalized();
    // A dot product of 1 between unit vectors means the same direction, not merely parallel.
    EXPECT_NEAR((tail - tip).normalized().dot(tangent), 1.0, 1e-9);
    // The arrow's length equals the overridden dimasz of 50.
    EXPECT_NEAR(tail.distance(tip), 50.0, 1e-9);
}
