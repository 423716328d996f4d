/*
 * Checks that curves turned into polylines stay within a given distance of the true curve. Each
 * curve is evaluated directly as the reference and compared with its chords by max_deviation,
 * which looks in both directions. Ellipses and splines are flattened on their own and also by way
 * of a Path, so errors from that conversion are measured too. Further tests cover the minimum
 * number of segments, limits on needless points and the refusal of bad distances.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

#include "dxf/errors.h"
#include "dxf/math/bspline.h"
#include "dxf/math/construction_ellipse.h"
#include "dxf/math/flatten.h"
#include "dxf/math/path.h"

using namespace pelmio::dxf;

namespace {
double distance_to_polyline(const Vec3& p, const std::vector<Vec3>& pts) {
    // A polyline of fewer than two points leaves this at infinity, so a missing result fails the
    // distance checks instead of passing them.
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) best = std::min(best, distance_point_segment(p, pts[i], pts[i + 1]));
    return best;
}

// The larger of: the farthest true-curve sample from the chords, and the
// farthest chord point from the densely sampled true curve.
double max_deviation(const std::function<Vec3(double)>& curve, double t0, double t1, const std::vector<Vec3>& chords,
                     int samples = 4000) {
    // Both directions are needed: the curve samples alone would not notice chords that make a
    // detour, since they find a near chord elsewhere.
    std::vector<Vec3> dense;
    for (int i = 0; i <= samples; ++i) dense.push_back(curve(t0 + (t1 - t0) * i / samples));
    double worst = 0.0;
    for (const Vec3& p : dense) worst = std::max(worst, distance_to_polyline(p, chords));
    for (std::size_t i = 0; i + 1 < chords.size(); ++i)
        for (double u : {0.25, 0.5, 0.75})
            worst = std::max(worst, distance_to_polyline(chords[i].lerp(chords[i + 1], u), dense));
    return worst;
}

ConstructionEllipse ellipse_major_10() {
    ConstructionEllipse e;
    e.center = {100, 50, 0};
    // The axis becomes (6, 8, 0), tilted and away from the origin, with a minor half axis of 3.5.
    e.major_axis = Vec3(3, 4, 0).normalized() * 10.0;
    e.ratio = 0.35;
    return e;
}
}

TEST(Flattening, EllipseOfMajorAxis10StaysWithinTheDistance) {
    ConstructionEllipse e = ellipse_major_10();
    for (double d : {0.1, 0.01, 0.001}) {
        std::vector<Vec3> pts = e.flattening(d, 16);
        // At least 16 segments were asked for, which makes 17 points, as the closing point repeats
        // the first.
        EXPECT_GE(pts.size(), 17u);
        EXPECT_TRUE(pts.front().is_close(pts.back(), 1e-9));
        double dev = max_deviation([&](double t) { return e.point(t); }, 0, 2 * std::numbers::pi, pts);
        EXPECT_LE(dev, d * (1 + 1e-6)) << d;
        // The lower bound guards against a flattening that meets the distance by producing far too
        // many points.
        EXPECT_GT(dev, d * 0.2) << "not needlessly fine at " << d;
    }
}

TEST(Flattening, EllipsePathStaysWithinTheDistanceOfTheTrueCurve) {
    ConstructionEllipse e = ellipse_major_10();
    e.start_param = 0.5;
    e.end_param = 5.0;
    Path path;
    // The path has no start point of its own yet, so add_ellipse must begin it at the start of the
    // ellipse and not draw a line from the origin.
    add_ellipse(path, e);
    for (double d : {0.1, 0.01}) {
        std::vector<Vec3> pts = path.flattening(d, 4);
        EXPECT_TRUE(pts.front().is_close(e.start_point(), 1e-12));
        EXPECT_TRUE(pts.back().is_close(e.end_point(), 1e-9));
        // The reference is the ellipse and not the path, so the conversion and the flattening
        // together must fit into d.
        EXPECT_LE(max_deviation([&](double t) { return e.point(t); }, 0.5, 5.0, pts), d) << d;
    }
}

TEST(Flattening, MinimumSegmentsPerCurvePiece) {
    // A tiny curve needs no refinement: the minimum alone decides the count.
    Path p;
    // The end point comes first, then the two control points.
    p.curve4_to({1e-6, 0, 0}, {0, 1e-6, 0}, {1e-6, 1e-6, 0});
    EXPECT_EQ(p.flattening(1.0, 4).size(), 5u);
    EXPECT_EQ(p.flattening(1.0, 1).size(), 2u);
    ConstructionEllipse small;
    small.major_axis = {1e-6, 0, 0};
    EXPECT_EQ(small.flattening(1.0, 16).size(), 17u);
    BSpline s({{0, 0, 0}, {1e-6, 1e-6, 0}, {2e-6, 0, 0}, {3e-6, 1e-6, 0}, {4e-6, 0, 0}}, 4);
    EXPECT_EQ(s.span_count(), 2);
    // Five control points of order 4 make two spans. Four segments for each give 8 segments and 9
    // points, as the shared joint is counted once.
    EXPECT_EQ(s.flattening(1.0, 4).size(), 9u);
}

TEST(Flattening, SplinesStayWithinTheDistance) {
    struct Case { const char* name; BSpline spline; };
    std::vector<Vec3> cps{{0, 0, 0}, {10, 20, 0}, {20, -10, 5}, {30, 15, 0}, {40, 0, 0}, {55, 30, 0}};
    for (const Case& c : {Case{"clamped cubic", BSpline(cps, 4)},
                          Case{"open cubic", BSpline(cps, 4, uniform_knot_vector(cps.size(), 4))},
                          Case{"rational quadratic", BSpline(cps, 3, {}, {1, 0.5, 3, 1, 0.2, 1})},
                          Case{"degree 5", BSpline(cps, 6)}}) {
        const BSpline& s = c.spline;
        std::vector<Vec3> pts = s.flattening(0.05, 4);
        EXPECT_TRUE(pts.front().is_close(s.point(s.t_min()), 1e-9)) << c.name;
        EXPECT_TRUE(pts.back().is_close(s.point(s.t_max()), 1e-9)) << c.name;
        EXPECT_LE(max_deviation([&](double t) { return s.point(t); }, s.t_min(), s.t_max(), pts), 0.05) << c.name;
        Path path;
        add_spline(path, s);
        // The path is held against the original spline, and the extra 1e-5 leaves room for the
        // conversion done by add_spline.
        EXPECT_LE(max_deviation([&](double t) { return s.point(t); }, s.t_min(), s.t_max(), path.flattening(0.05)),
                  0.05 + 1e-5) << c.name;
    }
}

TEST(Flattening, RejectsADistanceThatIsNotPositive) {
    ConstructionEllipse e;
    // NaN needs a case of its own because comparisons with it are false, so a test for d <= 0
    // alone would let it through.
    for (double d : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_THROW(e.flattening(d), DxfValueError);
        // The path is empty, so the distance must be checked even when there is nothing to
        // flatten.
        EXPECT_THROW(Path().flattening(d), DxfValueError);
    }
}

TEST(Flattening, CubicsStayWithinTheDistanceWithoutNeedlessPoints) {
    // Control points that project onto the chord (arcs) and ones that reach
    // beyond it (a loop, an overshooting S), where only the hull bounds the curve.
    const double k = 4.0 / 3.0 * std::tan(std::numbers::pi / 8);
    struct Case {
        const char* name;
        Vec3 p0, p1, p2, p3;
        // Upper limit on the points at distance 0.01. For radius 30 a chord may span about 2 *
        // sqrt(2 * 0.01 / 30) = 0.0516 rad, so the quarter needs about 31 chords, and 34 points
        // leave little to spare. The 4096 of the other shapes merely stops runaway subdivision.
        std::size_t most_points;
    };
    for (const Case& c : {Case{"quarter circle r 30", {30, 0, 0}, {30, 30 * k, 0}, {30 * k, 30, 0}, {0, 30, 0}, 34},
                          Case{"quarter circle r 1000", {1000, 0, 0}, {1000, 1000 * k, 0}, {1000 * k, 1000, 0},
                               {0, 1000, 0}, 257},
                          Case{"loop", {0, 0, 0}, {20, 10, 0}, {-10, 10, 0}, {10, 0, 0}, 4096},
                          Case{"overshooting S", {0, 0, 0}, {-8, 6, 0}, {18, -6, 0}, {10, 0, 0}, 4096},
                          Case{"tilted in 3D", {0, 0, 0}, {1, 4, 3}, {6, 4, -3}, {8, 0, 0}, 4096}}) {
        Path path(c.p0);
        path.curve4_to(c.p3, c.p1, c.p2);
        // The curve is evaluated from its Bernstein form, so the reference shares no code with
        // Path.
        auto bezier = [&c](double t) {
            const double u = 1 - t;
            return c.p0 * (u * u * u) + c.p1 * (3 * u * u * t) + c.p2 * (3 * u * t * t) + c.p3 * (t * t * t);
        };
        for (double d : {0.1, 0.01}) {
            // Four is the minimum number of segments; the distance decides how many more are
            // added.
            const std::vector<Vec3> pts = path.flattening(d, 4);
            EXPECT_LE(max_deviation(bezier, 0, 1, pts), d * (1 + 1e-9)) << c.name << " at " << d;
        }
        EXPECT_LE(path.flattening(0.01, 4).size(), c.most_points) << c.name;
    }
}
