#pragma once
// B-splines as the SPLINE entity stores them: control points, order
// (degree + 1), knot vector and optional weights. Clamped, open (unclamped)
// and rational splines all evaluate over the domain [knots[degree],
// knots[count]].
#include <optional>
#include <vector>

#include "matrix44.h"
#include "vec.h"

namespace pelmio::dxf {

/// One span of a spline as a (rational) Bézier curve of the spline's degree.
struct BezierSpan {
    std::vector<Vec3> control_points;
    /// Empty for a non-rational spline.
    std::vector<double> weights;
};

class BSpline {
public:
    /// Empty knots give an open uniform (clamped) knot vector; empty weights a
    /// non-rational spline. Throws DxfValueError for an order below 2, fewer
    /// control points than the order, a knot vector of the wrong length,
    /// decreasing or non-finite knots, an empty domain, or weights of the wrong
    /// count or not positive.
    explicit BSpline(std::vector<Vec3> control_points, int order = 4, std::vector<double> knots = {},
                     std::vector<double> weights = {});

    int order() const { return order_; }
    int degree() const { return order_ - 1; }
    std::size_t count() const { return control_points_.size(); }
    const std::vector<Vec3>& control_points() const { return control_points_; }
    const std::vector<double>& knots() const { return knots_; }
    const std::vector<double>& weights() const { return weights_; }
    bool is_rational() const { return !weights_.empty(); }
    /// True when the first and last knot each repeat `order` times, so the
    /// curve starts and ends at its end control points.
    bool is_clamped() const;

    double t_min() const { return knots_[static_cast<std::size_t>(degree())]; }
    double t_max() const { return knots_[count()]; }
    /// Number of spans of positive length in the domain.
    int span_count() const;

    /// The point at t, clamped into the domain.
    Vec3 point(double t) const;
    std::vector<Vec3> points(const std::vector<double>& ts) const;
    /// The point and its first `n` derivatives at t: [C, C', C'', ...].
    std::vector<Vec3> derivatives(double t, int n = 1) const;

    /// The same curve with the knot t inserted once (Boehm's rule).
    BSpline insert_knot(double t) const;
    /// One Bézier per span of positive length, in order.
    std::vector<BezierSpan> bezier_decomposition() const;
    /// Points from the start to the end of the domain; no chord lies farther
    /// than `distance` from the curve, and each span gives at least `segments` chords.
    std::vector<Vec3> flattening(double distance, int segments = 4) const;
    /// The image under an affine transform (control points transformed).
    BSpline transformed(const Matrix44& m) const;

private:
    std::size_t find_span(double t) const;

    std::vector<Vec3> control_points_;
    std::vector<double> knots_;
    std::vector<double> weights_;
    int order_;
};

/// Knots 0 … 0, 1, 2, …, n − order + 1 … (repeated): a clamped uniform vector.
std::vector<double> open_uniform_knot_vector(std::size_t count, int order);
/// Knots 0, 1, 2, … count + order − 1: an open (unclamped) uniform vector.
std::vector<double> uniform_knot_vector(std::size_t count, int order);

/// The clamped B-spline of the given degree through the fit points, with
/// chord-length parameters and, when given, the end tangent directions (their
/// length is replaced by the total chord length). Consecutive repeated fit
/// points are dropped; the degree is lowered when there are too few points.
/// None for fewer than 2 distinct points or an unsolvable system.
std::optional<BSpline> global_bspline_interpolation(const std::vector<Vec3>& fit_points, int degree = 3,
                                                    std::optional<Vec3> start_tangent = std::nullopt,
                                                    std::optional<Vec3> end_tangent = std::nullopt);

} // namespace pelmio::dxf
