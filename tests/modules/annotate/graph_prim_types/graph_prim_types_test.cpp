/*
 * Checks how ArcPrim turns itself into sample points in image coordinates. An arc is given by
 * start, middle and end points, and the middle one picks which way round the samples run; a full
 * circle is flagged instead. Each list of samples is tested for its ends, its radius and the
 * places it must or must not pass.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "modules/annotate/graph_prim_types/graph_prim_types.h"

using namespace pelmio::graph_prim_types;

namespace {

double radius_of(const PointF& p, const ArcPrim& a) { return std::hypot(p[0] - a.cx, p[1] - a.cy); }

bool passes_near(const std::vector<PointF>& pts, const Point2& q, double tol) {
    for (const PointF& p : pts)
        if (std::hypot(p[0] - q.x, p[1] - q.y) <= tol) return true;
    return false;
}

} // namespace

TEST(ArcPrimSamples, RunFromStartToEndOnTheSideOfTheMiddlePoint) {
    // Centre (100, 100), r 50; image y points down, so 90° is below.
    struct Case { const char* name; Point2 start, mid, end; Point2 off_side; };
    const Case cases[] = {
        {"short way through the middle", {150, 100}, {135.36f, 135.36f}, {100, 150}, {50, 100}},
        {"long way round", {150, 100}, {50, 100}, {100, 150}, {135.36f, 135.36f}},
        {"across the seam", {100, 50}, {150, 100}, {100, 150}, {50, 100}},
    };
    for (const Case& c : cases) {
        const ArcPrim arc{100, 100, 50, c.start, c.end, c.mid, 2.0, false};
        const std::vector<PointF> pts = arc.sample_pts(48);
        ASSERT_EQ(pts.size(), 48u) << c.name;
        EXPECT_NEAR(pts.front()[0], c.start.x, 1e-3) << c.name;
        EXPECT_NEAR(pts.front()[1], c.start.y, 1e-3) << c.name;
        EXPECT_NEAR(pts.back()[0], c.end.x, 1e-3) << c.name;
        EXPECT_NEAR(pts.back()[1], c.end.y, 1e-3) << c.name;
        // The longest case, 270° in 47 steps at radius 50, has samples about 5 apart, so one lies
        // within about 2.5 of the middle point and a tolerance of 4 is enough.
        EXPECT_TRUE(passes_near(pts, c.mid, 4.0)) << c.name;
        // Ends and radius alone would also fit the arc that runs the other way round.
        EXPECT_FALSE(passes_near(pts, c.off_side, 10.0)) << c.name;
        for (const PointF& p : pts) EXPECT_NEAR(radius_of(p, arc), 50.0, 1e-3) << c.name;
    }
}

TEST(ArcPrimSamples, FullCircleClosesOnItself) {
    const ArcPrim circle{10, 20, 5, {15, 20}, {15, 20}, {5, 20}, 1.0, true};
    // 33 samples: 32 steps of 11.25°, the last on the first.
    const std::vector<PointF> pts = circle.sample_pts(33);
    ASSERT_EQ(pts.size(), 33u);
    EXPECT_NEAR(pts.front()[0], pts.back()[0], 1e-4);
    EXPECT_NEAR(pts.front()[1], pts.back()[1], 1e-4);
    // 8 × 11.25° = 90°, and with y downwards that is 20 + 5 = 25.
    EXPECT_NEAR(pts[8][1], 25.0, 1e-3) << "a quarter turn on is below the centre";
    EXPECT_TRUE(circle.sample_pts(0).empty());
}
