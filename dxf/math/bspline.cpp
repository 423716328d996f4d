/*
 * Evaluates, splits, flattens and fits B-splines. The constructor validates the data once, and the
 * other methods index the knots without further checks. Evaluation clamps t, finds a knot span of
 * positive length, and sums that span's degree + 1 control points weighted by the basis functions.
 * Knot insertion works on homogeneous points so that rational curves need no separate path; it
 * also drives the Bézier decomposition, which flattening walks span by span. Interpolation builds
 * its own clamped knots, solves a banded linear system for the control points and hands the result
 * to the same constructor.
 */
#include "bspline.h"

#include <algorithm>
#include <cmath>

#include "dxf/errors.h"
#include "dxf/math/homogeneous.h"
#include "flatten.h"

namespace pelmio::dxf {
namespace {

using math_detail::HPoint;

// Boehm's knot insertion on homogeneous control points, written with the
// clamped factor so that it holds for any existing multiplicity of t.
void insert_knot_h(std::vector<HPoint>& cps, std::vector<double>& knots, int p, double t) {
    // Expects knots.size() == cps.size() + p + 1 and keeps that relation by growing both vectors
    // by one. The old knots are needed for every factor, so t goes in last.
    std::size_t n = cps.size();
    std::vector<HPoint> out(n + 1);
    out[0] = cps[0];
    out[n] = cps[n - 1];
    for (std::size_t i = 1; i < n; ++i) {
        double a = knots[i], b = knots[i + static_cast<std::size_t>(p)];
        double alpha;
        // Testing b <= t first also covers a == b == t, where the division would be 0/0. A factor
        // of 1 keeps point i and 0 takes point i - 1, so only points whose knot interval contains
        // t are blended. With p = 1, knots 0 0 1 1 and t = 0.25, the one new point lies a quarter
        // of the way along.
        if (b <= t) alpha = 1.0;
        else if (a >= t) alpha = 0.0;
        else alpha = (t - a) / (b - a);
        out[i] = cps[i - 1].lerp(cps[i], alpha);
    }
    cps = std::move(out);
    knots.insert(std::upper_bound(knots.begin(), knots.end(), t), t);
}

// Basis functions and their derivatives up to n at t in span i; ders[k][j]
// is the k-th derivative of N_{i-p+j}.
std::vector<std::vector<double>> basis_derivatives(const std::vector<double>& U, std::size_t i, int p, double t,
                                                   int n) {
    std::size_t P = static_cast<std::size_t>(p);
    // One table serves two purposes: ndu[r][j] with r <= j holds the basis values of degree j, and
    // ndu[j][r] with r < j holds the knot differences they were divided by, which the derivatives
    // need again.
    std::vector<std::vector<double>> ndu(P + 1, std::vector<double>(P + 1, 0.0));
    std::vector<double> left(P + 1), right(P + 1);
    ndu[0][0] = 1.0;
    for (std::size_t j = 1; j <= P; ++j) {
        left[j] = t - U[i + 1 - j];
        right[j] = U[i + j] - t;
        double saved = 0.0;
        for (std::size_t r = 0; r < j; ++r) {
            ndu[j][r] = right[r + 1] + left[j - r];
            // Repeated knots can make the difference 0; the quotient then counts as 0, the usual
            // convention for B-spline bases.
            double temp = ndu[j][r] != 0.0 ? ndu[r][j - 1] / ndu[j][r] : 0.0;
            ndu[r][j] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        ndu[j][j] = saved;
    }
    // Derivatives of an order above the degree vanish, so their rows keep the zeros they are
    // created with.
    int nd = std::min(n, p);
    std::vector<std::vector<double>> ders(static_cast<std::size_t>(n) + 1, std::vector<double>(P + 1, 0.0));
    for (std::size_t j = 0; j <= P; ++j) ders[0][j] = ndu[j][P];
    std::vector<std::vector<double>> a(2, std::vector<double>(P + 1, 0.0));
    for (int r = 0; r <= p; ++r) {
        // Rows s1 and s2 of a hold the coefficients of the previous and the current derivative
        // order and swap roles after each k.
        int s1 = 0, s2 = 1;
        a[0][0] = 1.0;
        for (int k = 1; k <= nd; ++k) {
            double d = 0.0;
            int rk = r - k, pk = p - k;
            auto S = [](int v) { return static_cast<std::size_t>(v); };
            if (r >= k) {
                double den = ndu[S(pk + 1)][S(rk)];
                a[S(s2)][0] = den != 0.0 ? a[S(s1)][0] / den : 0.0;
                d = a[S(s2)][0] * ndu[S(rk)][S(pk)];
            }
            // The limits keep rk + j within 0 and pk, the basis functions of degree p - k that
            // exist. For r = 0 and k = 2, rk is -2 and j starts at 2.
            int j1 = rk >= -1 ? 1 : -rk;
            int j2 = r - 1 <= pk ? k - 1 : p - r;
            for (int j = j1; j <= j2; ++j) {
                double den = ndu[S(pk + 1)][S(rk + j)];
                a[S(s2)][S(j)] = den != 0.0 ? (a[S(s1)][S(j)] - a[S(s1)][S(j - 1)]) / den : 0.0;
                d += a[S(s2)][S(j)] * ndu[S(rk + j)][S(pk)];
            }
            if (r <= pk) {
                double den = ndu[S(pk + 1)][S(r)];
                a[S(s2)][S(k)] = den != 0.0 ? -a[S(s1)][S(k - 1)] / den : 0.0;
                d += a[S(s2)][S(k)] * ndu[S(r)][S(pk)];
            }
            ders[S(k)][S(r)] = d;
            std::swap(s1, s2);
        }
    }
    // The loop above leaves out the factor p!/(p - k)!. For p = 3 the orders 1, 2 and 3 are
    // multiplied by 3, 6 and 6.
    double f = p;
    for (int k = 1; k <= nd; ++k) {
        for (std::size_t j = 0; j <= P; ++j) ders[static_cast<std::size_t>(k)][j] *= f;
        f *= (p - k);
    }
    return ders;
}

double binomial(int n, int k) {
    double r = 1.0;
    // Multiplying before dividing keeps each intermediate result a whole number: for n = 4 and k =
    // 2 it runs 3, then 3 * 4 / 2 = 6.
    for (int i = 1; i <= k; ++i) r = r * (n - k + i) / i;
    return r;
}

} // namespace

BSpline::BSpline(std::vector<Vec3> control_points, int order, std::vector<double> knots, std::vector<double> weights)
    : control_points_(std::move(control_points)), knots_(std::move(knots)), weights_(std::move(weights)),
      order_(order) {
    // The order of the checks matters: the knot count must be right before t_min() and t_max()
    // index the knots, and the degree must be at least 1 before anything uses it.
    if (order_ < 2) throw DxfValueError("spline order must be at least 2");
    if (control_points_.size() < static_cast<std::size_t>(order_))
        throw DxfValueError("spline needs at least as many control points as its order");
    if (knots_.empty()) knots_ = open_uniform_knot_vector(control_points_.size(), order_);
    if (knots_.size() != control_points_.size() + static_cast<std::size_t>(order_))
        throw DxfValueError("spline knot count must be control point count plus order");
    for (std::size_t i = 0; i < knots_.size(); ++i) {
        if (!std::isfinite(knots_[i])) throw DxfValueError("spline knot is not a finite number");
        if (i > 0 && knots_[i] < knots_[i - 1]) throw DxfValueError("spline knots must not decrease");
    }
    // find_span relies on this: with a positive domain, its searches from either end are sure to
    // meet a span of positive length.
    if (!(t_max() > t_min())) throw DxfValueError("spline knot vector has an empty domain");
    if (!weights_.empty()) {
        if (weights_.size() != control_points_.size())
            throw DxfValueError("spline needs one weight per control point");
        // The negated comparison rejects NaN as well as zero and negative weights. Positive
        // weights keep the divisor W[0] in derivatives() above zero.
        for (double w : weights_)
            if (!(w > 0.0) || !std::isfinite(w)) throw DxfValueError("spline weights must be positive");
        if (std::all_of(weights_.begin(), weights_.end(), [&](double w) { return w == weights_[0]; }))
            weights_.clear();  // equal weights cancel out
    }
    for (const Vec3& p : control_points_)
        if (!p.is_finite()) throw DxfValueError("spline control point is not finite");
}

bool BSpline::is_clamped() const {
    std::size_t o = static_cast<std::size_t>(order_);
    // Knots are compared exactly, so ends that differ by rounding count as unclamped.
    for (std::size_t i = 1; i < o; ++i)
        if (knots_[i] != knots_[0] || knots_[knots_.size() - 1 - i] != knots_.back()) return false;
    return true;
}

int BSpline::span_count() const {
    int n = 0;
    // Spans outside the domain are not counted, nor are repeated knots. A cubic with knots 0 0 0 0
    // 1 1 2 2 2 2 has two spans.
    for (std::size_t i = static_cast<std::size_t>(degree()); i < count(); ++i)
        if (knots_[i + 1] > knots_[i]) ++n;
    return n;
}

// Returns an index i in [degree, count - 1] with knots[i] < knots[i + 1], for any t. At an
// interior knot it picks the span to the right.
std::size_t BSpline::find_span(double t) const {
    std::size_t p = static_cast<std::size_t>(degree()), n = count() - 1;
    // The end of the domain belongs to no half-open span, so it goes to the last span of positive
    // length, stepping back over repeated knots.
    if (t >= knots_[n + 1]) {
        std::size_t i = n;
        while (i > p && knots_[i] >= knots_[i + 1]) --i;
        return i;
    }
    if (t <= knots_[p]) {
        std::size_t i = p;
        while (i < n && knots_[i + 1] <= knots_[p]) ++i;
        return i;
    }
    // Last i in [p, n] with knots[i] <= t.
    auto it = std::upper_bound(knots_.begin() + static_cast<std::ptrdiff_t>(p),
                               knots_.begin() + static_cast<std::ptrdiff_t>(n + 1), t);
    return static_cast<std::size_t>(it - knots_.begin()) - 1;
}

Vec3 BSpline::point(double t) const { return derivatives(t, 0)[0]; }

std::vector<Vec3> BSpline::points(const std::vector<double>& ts) const {
    std::vector<Vec3> r;
    r.reserve(ts.size());
    for (double t : ts) r.push_back(point(t));
    return r;
}

// Sums the weighted points into A and the weights into W, order by order, then divides. The result
// has n + 1 entries, and a negative n counts as 0, so point() can always read the first one.
std::vector<Vec3> BSpline::derivatives(double t, int n) const {
    n = std::max(n, 0);
    // std::clamp would pass NaN through, so it is replaced first; either infinity also lands on
    // the start of the domain.
    if (!std::isfinite(t)) t = t_min();
    t = std::clamp(t, t_min(), t_max());
    int p = degree();
    std::size_t span = find_span(t);
    auto ders = basis_derivatives(knots_, span, p, t, n);
    std::size_t first = span - static_cast<std::size_t>(p);
    std::size_t N = static_cast<std::size_t>(n) + 1;
    std::vector<Vec3> A(N);
    std::vector<double> W(N, 0.0);
    for (std::size_t k = 0; k < N; ++k)
        for (std::size_t j = 0; j <= static_cast<std::size_t>(p); ++j) {
            double w = weights_.empty() ? 1.0 : weights_[first + j];
            A[k] += control_points_[first + j] * (ders[k][j] * w);
            W[k] += ders[k][j] * w;
        }
    if (weights_.empty()) return A;
    // Quotient rule for the rational curve, order by order.
    std::vector<Vec3> C(N);
    // Order k needs all lower orders of C finished. For k = 1 this is C' = (A' - W' C) / W.
    for (std::size_t k = 0; k < N; ++k) {
        Vec3 v = A[k];
        for (std::size_t i = 1; i <= k; ++i)
            v -= C[k - i] * (binomial(static_cast<int>(k), static_cast<int>(i)) * W[i]);
        C[k] = v / W[0];
    }
    return C;
}

BSpline BSpline::insert_knot(double t) const {
    // Both ends of the domain are refused, and the negated test refuses NaN too.
    if (!(t > t_min() && t < t_max())) throw DxfValueError("knot to insert lies outside the spline's domain");
    std::vector<HPoint> h;
    h.reserve(count());
    for (std::size_t i = 0; i < count(); ++i) h.push_back(HPoint::from(control_points_[i], weights_.empty() ? 1.0 : weights_[i]));
    std::vector<double> knots = knots_;
    insert_knot_h(h, knots, degree(), t);
    std::vector<Vec3> cps;
    std::vector<double> ws;
    for (const HPoint& q : h) {
        cps.push_back(q.euclidean());
        if (!weights_.empty()) ws.push_back(q.w);
    }
    return BSpline(std::move(cps), order_, std::move(knots), std::move(ws));
}

// Treats each span on its own with a local copy of its p + 1 control points and 2p + 2 knots, so
// unclamped splines need no preparation and the spline itself stays unchanged.
std::vector<BezierSpan> BSpline::bezier_decomposition() const {
    std::vector<BezierSpan> result;
    int p = degree();
    std::size_t P = static_cast<std::size_t>(p);
    for (std::size_t j = P; j < count(); ++j) {
        double a = knots_[j], b = knots_[j + 1];
        if (!(b > a)) continue;
        // The span's curve depends only on P[j-p..j] and knots[j-p..j+p+1];
        // raise a and b to multiplicity p there and read off the Bézier.
        std::vector<HPoint> h;
        for (std::size_t i = j - P; i <= j; ++i)
            h.push_back(HPoint::from(control_points_[i], weights_.empty() ? 1.0 : weights_[i]));
        std::vector<double> local(knots_.begin() + static_cast<std::ptrdiff_t>(j - P),
                                  knots_.begin() + static_cast<std::ptrdiff_t>(j + P + 2));
        // Counting by exact equality works because a and b are copies of knots in the local
        // vector. An end that already has multiplicity p or more gets no insertion.
        for (double u : {a, b}) {
            auto mult = std::count(local.begin(), local.end(), u);
            for (auto m = mult; m < p; ++m) insert_knot_h(h, local, p, u);
        }
        // The span is now the one whose left knot is the last copy of a.
        std::size_t k = static_cast<std::size_t>(std::upper_bound(local.begin(), local.end(), a) - local.begin()) - 1;
        BezierSpan span;
        for (std::size_t i = k - P; i <= k; ++i) {
            span.control_points.push_back(h[i].euclidean());
            if (!weights_.empty()) span.weights.push_back(h[i].w);
        }
        result.push_back(std::move(span));
    }
    return result;
}

std::vector<Vec3> BSpline::flattening(double distance, int segments) const {
    check_flattening_distance(distance);
    std::vector<Vec3> out;
    for (const BezierSpan& s : bezier_decomposition()) {
        // Only the first span adds its start point here; a later span starts where the one before
        // it ended.
        if (out.empty()) out.push_back(s.control_points.front());
        flatten_rational_bezier(s.control_points, s.weights, distance, segments, out);
    }
    return out;
}

BSpline BSpline::transformed(const Matrix44& m) const {
    // An affine map preserves weighted averages, so knots and weights carry over unchanged. A
    // projective matrix would need new weights.
    return BSpline(m.transform_vertices(control_points_), order_, knots_, weights_);
}

std::vector<double> open_uniform_knot_vector(std::size_t count, int order) {
    std::size_t o = static_cast<std::size_t>(std::max(order, 1));
    std::vector<double> k;
    k.reserve(count + o);
    // Six points of order 4 give last = 3 and the knots 0 0 0 0 1 2 3 3 3 3.
    double last = count >= o ? static_cast<double>(count - o + 1) : 1.0;
    for (std::size_t i = 0; i < count + o; ++i) {
        if (i < o) k.push_back(0.0);
        else if (i >= count) k.push_back(last);
        else k.push_back(static_cast<double>(i - o + 1));
    }
    return k;
}

std::vector<double> uniform_knot_vector(std::size_t count, int order) {
    std::vector<double> k;
    for (std::size_t i = 0; i < count + static_cast<std::size_t>(std::max(order, 1)); ++i)
        k.push_back(static_cast<double>(i));
    return k;
}

std::optional<BSpline> global_bspline_interpolation(const std::vector<Vec3>& fit_points, int degree,
                                                    std::optional<Vec3> start_tangent,
                                                    std::optional<Vec3> end_tangent) {
    std::vector<Vec3> Q;
    for (const Vec3& p : fit_points) {
        if (!p.is_finite()) return std::nullopt;
        // A repeated point would have the same parameter as its neighbour and make two rows of the
        // system equal. Only neighbours are compared, so a closed curve may return to its first
        // point.
        if (Q.empty() || !Q.back().is_close(p, 1e-12)) Q.push_back(p);
    }
    if (Q.size() < 2 || degree < 1) return std::nullopt;
    std::size_t n = Q.size() - 1;
    double total = 0.0;
    std::vector<double> ub(n + 1, 0.0);
    for (std::size_t k = 1; k <= n; ++k) ub[k] = ub[k - 1] + Q[k].distance(Q[k - 1]);
    total = ub[n];
    if (!(total > 0.0)) return std::nullopt;
    for (double& u : ub) u /= total;
    ub[n] = 1.0;

    // A zero or non-finite tangent has no usable direction; it is dropped and the fit goes on
    // without it.
    if (start_tangent && (start_tangent->is_null() || !start_tangent->is_finite())) start_tangent.reset();
    if (end_tangent && (end_tangent->is_null() || !end_tangent->is_finite())) end_tangent.reset();
    // Each tangent adds one equation and therefore one control point, which keeps the system
    // square.
    std::size_t es = start_tangent ? 1 : 0, ee = end_tangent ? 1 : 0, e = es + ee;
    std::size_t N = n + 1 + e;  // control points
    // Three points without tangents allow degree 2 at most; with both tangents there are five
    // control points and a cubic is possible.
    std::size_t p = std::min(static_cast<std::size_t>(degree), N - 1);
    // Clamped knots, interior knots averaged over the parameters.
    std::vector<double> U(N + p + 1, 0.0);
    for (std::size_t i = N; i < U.size(); ++i) U[i] = 1.0;
    std::size_t K = N - p - 1;
    // Five evenly spaced points without tangents have parameters 0, 0.25, 0.5, 0.75 and 1. A cubic
    // then has one interior knot, (0.25 + 0.5 + 0.75) / 3 = 0.5.
    for (std::size_t j = 0; j < K; ++j) {
        std::size_t first, width;
        if (e == 0) { first = j + 1; width = p; }
        else if (e == 2) { first = j; width = p; }
        else { first = j; width = p + 1; }
        double s = 0.0;
        for (std::size_t i = first; i < first + width; ++i) s += ub[std::min(i, n)];
        U[p + 1 + j] = s / static_cast<double>(width);
    }

    // One equation of the system: v holds the coefficients from column lo on, and columns outside
    // it are zero.
    struct Row { std::size_t lo; std::vector<double> v; Vec3 rhs; };
    std::vector<Row> rows;
    rows.push_back({0, {1.0}, Q[0]});
    double P = static_cast<double>(p);
    // The clamped curve's first derivative is p / U[p + 1] times the first control leg. Setting it
    // to the unit tangent times the chord length gives the leg on the right-hand side; the end
    // tangent is handled likewise.
    if (start_tangent)
        rows.push_back({0, {-1.0, 1.0}, start_tangent->normalized() * (total * U[p + 1] / P)});
    std::size_t span = p;  // parameters increase, so the span only moves on
    for (std::size_t k = 1; k < n; ++k) {
        double t = ub[k];
        while (span + 1 < N && U[span + 1] <= t) ++span;
        auto ders = basis_derivatives(U, span, static_cast<int>(p), t, 0);
        rows.push_back({span - p, ders[0], Q[k]});
    }
    if (end_tangent)
        rows.push_back({N - 2, {-1.0, 1.0}, end_tangent->normalized() * (total * (1.0 - U[N - 1]) / P)});
    rows.push_back({N - 1, {1.0}, Q[n]});

    // Banded elimination without pivoting: the collocation matrix of a
    // B-spline is totally positive, and every row's band starts and ends no
    // earlier than the row above it, so no fill-in leaves the band.
    for (std::size_t k = 0; k < N; ++k) {
        Row& pr = rows[k];
        double piv = pr.lo <= k && k - pr.lo < pr.v.size() ? pr.v[k - pr.lo] : 0.0;
        // The negated test also catches a NaN pivot. Passing it makes the division by the same
        // element in the back substitution possible.
        if (!(std::abs(piv) > 1e-14)) return std::nullopt;
        std::size_t hi = pr.lo + pr.v.size();
        // Since lo does not decrease down the rows, the first row that starts beyond column k ends
        // the elimination for this pivot.
        for (std::size_t r = k + 1; r < N && rows[r].lo <= k; ++r) {
            Row& row = rows[r];
            if (hi > row.lo + row.v.size()) row.v.resize(hi - row.lo, 0.0);
            double f = row.v[k - row.lo] / piv;
            if (f == 0.0) continue;
            for (std::size_t c = k; c < hi; ++c) row.v[c - row.lo] -= f * pr.v[c - pr.lo];
            row.rhs -= pr.rhs * f;
        }
    }
    std::vector<Vec3> cps(N);
    // Solves from the last row up, so each cps[c] with c > k is already known.
    for (std::size_t k = N; k-- > 0;) {
        const Row& row = rows[k];
        Vec3 s = row.rhs;
        for (std::size_t c = k + 1; c < row.lo + row.v.size(); ++c) s -= cps[c] * row.v[c - row.lo];
        cps[k] = s / row.v[k - row.lo];
        // Overflow is reported as no result here, before the constructor would throw on the point.
        if (!cps[k].is_finite()) return std::nullopt;
    }
    return BSpline(std::move(cps), static_cast<int>(p + 1), std::move(U));
}

} // namespace pelmio::dxf
