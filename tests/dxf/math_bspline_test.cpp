/*
 * Checks B-spline evaluation against results found by another route: a Bernstein polynomial, a
 * circle, finite differences and a second spline that must trace the same curve. Splines are built
 * from control points, an order (degree + 1), and optional knots and weights; an empty knot list
 * yields a clamped spline. Interpolation runs the other way, from fit points to a spline over the
 * domain 0 to 1, and comes back empty when the points give no curve.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "dxf/errors.h"
#include "dxf/math/bspline.h"

using namespace pelmio::dxf;

namespace {
const std::vector<Vec3> CPS{{0, 0, 0}, {10, 20, 0}, {20, -10, 5}, {30, 15, 0}, {40, 0, 0}, {55, 30, 0}};

Vec3 bernstein_cubic(const std::vector<Vec3>& c, double t) {
    double s = 1 - t;
    return c[0] * (s * s * s) + c[1] * (3 * s * s * t) + c[2] * (3 * s * t * t) + c[3] * (t * t * t);
}
}

TEST(BSpline, SingleSpanClampedCubicIsTheBezier) {
    std::vector<Vec3> c(CPS.begin(), CPS.begin() + 4);
    // Order 4 with four control points leaves one knot span, where the clamped basis functions are
    // the cubic Bernstein polynomials, so both evaluations must agree.
    BSpline s(c, 4);
    EXPECT_TRUE(s.is_clamped());
    for (double t : {0.0, 0.2, 0.5, 0.9, 1.0}) EXPECT_TRUE(s.point(t).is_close(bernstein_cubic(c, t), 1e-12)) << t;
}

TEST(BSpline, RationalQuadraticDrawsAnExactQuarterCircle) {
    // A quarter circle needs the middle weight cos(45°) = sqrt(0.5); with equal weights the curve
    // would be a parabola that leaves the radius of 1.
    BSpline s({{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 3, {}, {1, std::sqrt(0.5), 1});
    EXPECT_TRUE(s.is_rational());
    for (int i = 0; i <= 10; ++i) EXPECT_NEAR(s.point(i / 10.0).magnitude(), 1.0, 1e-12) << i;
    // The tangent is perpendicular to the radius.
    auto d = s.derivatives(0.3, 2);
    EXPECT_NEAR(d[0].dot(d[1]), 0.0, 1e-12);
}

TEST(BSpline, DerivativesMatchFiniteDifferences) {
    for (const BSpline& s : {BSpline(CPS, 4), BSpline(CPS, 3, {}, {1, 0.5, 3, 1, 0.2, 1}),
                             BSpline(CPS, 4, uniform_knot_vector(CPS.size(), 4))}) {
        // The sample must stay clear of the knots, because the second derivative of a quadratic
        // spline jumps there and the difference would mix both sides. For the uniform cubic, t = 3
        // + 0.37 * 3 = 4.11, well between the knots 4 and 5.
        double t = s.t_min() + 0.37 * (s.t_max() - s.t_min()), h = 1e-5;
        auto d = s.derivatives(t, 2);
        Vec3 d1 = (s.point(t + h) - s.point(t - h)) / (2 * h);
        Vec3 d2 = (s.point(t + h) - s.point(t) * 2 + s.point(t - h)) / (h * h);
        EXPECT_TRUE(d[1].is_close(d1, 1e-5 * (1 + d1.magnitude())));
        // Dividing by h * h = 1e-10 magnifies rounding errors, hence a looser tolerance than for
        // the first derivative.
        EXPECT_TRUE(d[2].is_close(d2, 1e-3 * (1 + d2.magnitude())));
    }
}

TEST(BSpline, OpenSplineEvaluatesOverItsDomainOnly) {
    BSpline s(CPS, 4, uniform_knot_vector(CPS.size(), 4));
    EXPECT_FALSE(s.is_clamped());
    // Six control points of order 4 take ten knots, 0 to 9. The domain runs from knot 3 to knot 6,
    // where four basis functions overlap.
    EXPECT_EQ(s.t_min(), 3.0);
    EXPECT_EQ(s.t_max(), 6.0);
    // Uniform cubic: the curve starts at (P0 + 4·P1 + P2) / 6.
    EXPECT_TRUE(s.point(3.0).is_close((CPS[0] + CPS[1] * 4 + CPS[2]) / 6, 1e-12));
    EXPECT_TRUE(s.point(-100).is_close(s.point(3.0), 1e-12));  // clamped into the domain
}

TEST(BSpline, KnotInsertionAndBezierSpansKeepTheCurve) {
    for (const BSpline& s : {BSpline(CPS, 4), BSpline(CPS, 3, {}, {1, 0.5, 3, 1, 0.2, 1}),
                             BSpline(CPS, 4, uniform_knot_vector(CPS.size(), 4))}) {
        double a = s.t_min(), b = s.t_max();
        // Inserting a knot adds one control point and must not move the curve; s stays as it was
        // and serves as the reference.
        BSpline k = s.insert_knot(a + 0.41 * (b - a));
        EXPECT_EQ(k.count(), s.count() + 1);
        for (int i = 0; i <= 20; ++i) {
            double t = a + (b - a) * i / 20;
            EXPECT_TRUE(k.point(t).is_close(s.point(t), 1e-9)) << t;
        }
        auto spans = s.bezier_decomposition();
        // One Bezier piece is expected for each knot span. The assert stops the test here on a
        // mismatch, before front() and back() touch a list that might be empty.
        ASSERT_EQ(static_cast<int>(spans.size()), s.span_count());
        // The spans join end to end along the curve.
        EXPECT_TRUE(spans.front().control_points.front().is_close(s.point(a), 1e-9));
        EXPECT_TRUE(spans.back().control_points.back().is_close(s.point(b), 1e-9));
        for (std::size_t i = 1; i < spans.size(); ++i)
            EXPECT_TRUE(spans[i].control_points.front().is_close(spans[i - 1].control_points.back(), 1e-9));
    }
}

TEST(BSpline, InterpolationPassesThroughFitPoints) {
    std::vector<Vec3> fit{{0, 0, 0}, {10, 5, 0}, {10, 5, 0}, {20, 0, 0}, {35, 10, 2}, {40, 40, 0}};
    auto s = global_bspline_interpolation(fit, 3);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->degree(), 3);
    EXPECT_EQ(s->count(), 5u);  // the repeated fit point is dropped
    for (const Vec3& p : fit) {
        // The parameters given to the fit points are not known here, so each point is searched for
        // among 4001 samples. The chords total about 71, which puts samples roughly 0.018 apart,
        // and the tolerance of 1e-2 allows for a point falling between two of them.
        double best = 1e300;
        for (int i = 0; i <= 4000; ++i) best = std::min(best, s->point(i / 4000.0).distance(p));
        EXPECT_LT(best, 1e-2);
    }
    EXPECT_TRUE(s->point(0).is_close(fit.front(), 1e-12));
    EXPECT_TRUE(s->point(1).is_close(fit.back(), 1e-9));
}

TEST(BSpline, InterpolationHonoursEndTangents) {
    std::vector<Vec3> fit{{0, 0, 0}, {10, 0, 0}, {20, 0, 0}};
    struct Case { std::optional<Vec3> start, end; std::size_t count; };
    // Each end tangent adds one control point to the three from the fit points: 5 with both, 4
    // with one.
    for (const Case& c : {Case{Vec3(0, 1, 0), Vec3(0, -1, 0), 5}, Case{Vec3(1, 1, 0), std::nullopt, 4},
                          Case{std::nullopt, Vec3(1, -1, 0), 4}}) {
        auto s = global_bspline_interpolation(fit, 3, c.start, c.end);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->count(), c.count);
        if (c.start) {
            // Both vectors are normalized because the test fixes the direction of the tangent, not
            // its length.
            EXPECT_TRUE(s->derivatives(0, 1)[1].normalized().is_close(c.start->normalized(), 1e-9));
        }
        if (c.end) {
            EXPECT_TRUE(s->derivatives(1, 1)[1].normalized().is_close(c.end->normalized(), 1e-9));
        }
        // The fit points are evenly spaced, so the middle one falls at parameter 0.5.
        EXPECT_TRUE(s->point(0.5).is_close({10, 0, 0}, 1e-9));
    }
    // Two points with both tangents: a Hermite cubic.
    auto h = global_bspline_interpolation({{0, 0, 0}, {10, 0, 0}}, 3, Vec3(0, 1, 0), Vec3(0, -1, 0));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->count(), 4u);
    // Both points are the same, which leaves nothing to interpolate; the result is empty, not an
    // exception.
    EXPECT_FALSE(global_bspline_interpolation({{1, 1, 1}, {1, 1, 1}}));
}

TEST(BSpline, RejectsBrokenData) {
    EXPECT_THROW(BSpline(CPS, 1), DxfValueError);
    EXPECT_THROW(BSpline({{0, 0, 0}, {1, 1, 1}}, 4), DxfValueError);
    EXPECT_THROW(BSpline(CPS, 4, {0, 1, 2}), DxfValueError);
    // The count of ten is right here, but the knots fall from 2 to 1.
    EXPECT_THROW(BSpline(CPS, 4, {0, 0, 0, 0, 2, 1, 3, 3, 3, 3}), DxfValueError);
    // Ten equal knots have the right count and do not decrease, yet they span a domain of zero
    // length.
    EXPECT_THROW(BSpline(CPS, 4, std::vector<double>(10, 0.0)), DxfValueError);
    EXPECT_THROW(BSpline(CPS, 4, {}, {1, 1, 1, 0, 1, 1}), DxfValueError);
    EXPECT_THROW(BSpline(CPS, 4, {}, {1, 1}), DxfValueError);
    EXPECT_THROW(BSpline(CPS, 4).insert_knot(99.0), DxfValueError);
}
