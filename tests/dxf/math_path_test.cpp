/*
 * Checks paths made of lines and Bézier curves, and the builders that append arcs, ellipses,
 * bulged polylines and splines to them. Most checks go through the bounding box, which must follow
 * the curve itself. Builders continue from the path's current end, so the order of calls shapes
 * the result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "dxf/math/arcs.h"
#include "dxf/math/path.h"

using namespace pelmio::dxf;

namespace {
void expect_path_box(const BoundingBox& b, Vec3 lo, Vec3 hi, double tol = 1e-6) {
    ASSERT_TRUE(b.has_data());
    EXPECT_TRUE(b.extmin().is_close(lo, tol)) << b.extmin().x << ", " << b.extmin().y << ", " << b.extmin().z;
    EXPECT_TRUE(b.extmax().is_close(hi, tol)) << b.extmax().x << ", " << b.extmax().y << ", " << b.extmax().z;
}
}

TEST(Path, BoxIsMeasuredOnTheCurveNotTheControlPoints) {
    Path p;
    // The end point comes first, then the control points. Here y(t) = 30 t (1 - t).
    p.curve4_to({10, 0, 0}, {0, 10, 0}, {10, 10, 0});
    expect_path_box(p.bbox(), {0, 0, 0}, {10, 7.5, 0}, 1e-12);  // peak at t = 0.5: 0.75 × 10
    Path q;
    q.curve3_to({10, 0, 0}, {5, 10, 0});
    expect_path_box(q.bbox(), {0, 0, 0}, {10, 5, 0}, 1e-12);
    // A path without commands has no box, not even one around its start point.
    EXPECT_FALSE(Path().bbox().has_data());
}

TEST(Path, ArcAndEllipseBoxesMatchTheExactBoxes) {
    Path arc;
    add_arc(arc, {0, 0, 0}, 10, 0, 90);
    expect_path_box(arc.bbox(), {0, 0, 0}, {10, 10, 0}, 1e-9);
    ConstructionEllipse e;
    e.major_axis = Vec3(1, 1, 0).normalized() * 10.0;
    e.ratio = 0.5;
    Path ell;
    add_ellipse(ell, e);
    // Half axes of 10 and 5 at 45° reach sqrt(10² / 2 + 5² / 2) = sqrt(62.5) along both x and y.
    double h = std::sqrt(62.5);
    // Béziers stand within 4e-7 × radius of the true ellipse.
    expect_path_box(ell.bbox(), {-h, -h, 0}, {h, h, 0}, 1e-5);
    EXPECT_TRUE(ell.is_closed(1e-9));
    Path mirrored;
    // The centre is given in object coordinates, so the -Z extrusion moves it from (10, 5) to
    // (-10, 5).
    add_circle(mirrored, {10, 5, 0}, 1, {0, 0, -1});
    expect_path_box(mirrored.bbox(), {-11, 4, 0}, {-9, 6, 0}, 1e-5);
}

TEST(Path, BulgedClosedPolylineOfTwoVerticesIsACircle) {
    Path p;
    // A bulge of 1 is a half circle. The first vertex's bulge draws the lower half, and the
    // second's draws the closing edge back over the top.
    add_bulge_polyline(p, {{{0, 0}, 1.0}, {{10, 0}, 1.0}}, true);
    expect_path_box(p.bbox(), {0, -5, 0}, {10, 5, 0}, 1e-5);
    EXPECT_TRUE(p.is_closed(1e-12));
    // Open: the last vertex's bulge is ignored, only the lower half is drawn.
    Path open;
    add_bulge_polyline(open, {{{0, 0}, 1.0}, {{10, 0}, 1.0}}, false);
    expect_path_box(open.bbox(), {0, -5, 0}, {10, 0, 0}, 1e-5);
    // A -Z polyline at elevation 2 lands mirrored in x and at z = -2.
    Path m;
    add_bulge_polyline(m, {{{1, 1}, 0.0}, {{4, 5}, 0.0}}, false, 2.0, {0, 0, -1});
    EXPECT_TRUE(m.start().is_close({-1, 1, -2}));
    EXPECT_TRUE(m.end().is_close({-4, 5, -2}));
}

TEST(Path, NegativeBulgeRunsClockwise) {
    Path p;
    add_bulge_polyline(p, {{{0, 0}, -1.0}, {{10, 0}, 0.0}}, false);
    expect_path_box(p.bbox(), {0, 0, 0}, {10, 5, 0}, 1e-5);  // a clockwise half circle swells upwards
    for (const Vec3& v : p.flattening(0.01)) EXPECT_NEAR(v.distance({5, 0, 0}), 5.0, 1e-2);
}

TEST(Path, SubPathsCloseAndControlVertices) {
    Path p({0, 0, 0});
    p.line_to({1, 0, 0});
    p.line_to({1, 1, 0});
    p.close();
    p.move_to({5, 5, 0});
    p.move_to({6, 6, 0});  // replaces the previous move
    p.curve3_to({8, 6, 0}, {7, 8, 0});
    p.close();
    EXPECT_TRUE(p.has_sub_paths());
    auto subs = p.sub_paths();
    ASSERT_EQ(subs.size(), 2u);
    // Two drawn lines plus the one that close() adds back to the start.
    EXPECT_EQ(subs[0].size(), 3u);
    EXPECT_EQ(subs[1].start(), Vec3(6, 6, 0));
    EXPECT_TRUE(p.is_closed());
    // In order: the start, three line ends, the move, the quadratic's control point and end, and
    // the end of the second closing line.
    EXPECT_EQ(p.control_vertices().size(), 1u + 3u + 1u + 2u + 1u);
    Path t = p.transformed(Matrix44::translate(1, 2, 3));
    EXPECT_EQ(t.start(), Vec3(1, 2, 3));
    EXPECT_EQ(t.sub_paths()[1].start(), Vec3(7, 8, 3));
}

TEST(Path, BuildersJoinWithLines) {
    Path p;
    add_polyline_3d(p, {{0, 0, 0}, {10, 0, 0}});
    add_arc(p, {10, 10, 0}, 10, 270, 0);  // starts where the line ends: no joining line
    EXPECT_EQ(p.commands()[1].type, PathCommandType::CURVE4_TO);
    // A single vertex still draws something: the line that joins the arc's end at (20, 10) to it.
    add_polyline_3d(p, {{30, 30, 0}});
    EXPECT_EQ(p.commands().back().type, PathCommandType::LINE_TO);
    EXPECT_EQ(p.end(), Vec3(30, 30, 0));
}

TEST(Path, CubicSplineBecomesItsExactBezierSpans) {
    BSpline s({{0, 0, 0}, {10, 20, 0}, {20, -10, 0}, {30, 15, 0}, {40, 0, 0}}, 4);
    Path p;
    add_spline(p, s);
    // One command per span, with no extra joining line because the spline starts at the path's
    // default start.
    EXPECT_EQ(static_cast<int>(p.size()), s.span_count());
    BoundingBox sampled;
    for (int i = 0; i <= 10000; ++i) sampled.extend(s.point(i / 10000.0 * s.t_max()));
    expect_path_box(p.bbox(), sampled.extmin(), sampled.extmax(), 1e-6);
    // Sampling can only fall short of the true extremes, never beyond.
    EXPECT_GE(p.bbox().extmax().y, sampled.extmax().y);
    EXPECT_LT(p.bbox().extmax().y, 19.0);  // far below the control point at y = 20
}
