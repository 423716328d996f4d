#include "flatten.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "dxf/errors.h"
#include "dxf/math/homogeneous.h"

namespace pelmio::dxf {
namespace {

using Cubic = std::array<Vec3, 4>;

// de Casteljau split at t: left and right halves.
void split_cubic(const Cubic& c, double t, Cubic& left, Cubic& right) {
    Vec3 a = c[0].lerp(c[1], t), b = c[1].lerp(c[2], t), d = c[2].lerp(c[3], t);
    Vec3 ab = a.lerp(b, t), bd = b.lerp(d, t);
    Vec3 m = ab.lerp(bd, t);
    left = {c[0], a, ab, m};
    right = {m, bd, d, c[3]};
}

/// How far the cubic can lie from its chord. When both control points
/// project onto the chord, every curve point does too, and its distance
/// from the chord is 3t(1 − t)² d1 + 3t²(1 − t) d2 ≤ ¾ max(d1, d2) (d1, d2 the
/// control points' distances from the chord's line): a quarter less than the
/// control points' own distance, which would halve an arc once more than it
/// needs. Otherwise the control points' distance from the chord bounds the
/// curve by its convex hull.
double cubic_deviation(const Cubic& c) {
    const Vec3 chord = c[3] - c[0];
    const double len2 = chord.dot(chord);
    if (len2 > 0.0) {
        const double s1 = (c[1] - c[0]).dot(chord) / len2, s2 = (c[2] - c[0]).dot(chord) / len2;
        if (s1 >= 0.0 && s1 <= 1.0 && s2 >= 0.0 && s2 <= 1.0) {
            const double d1 = (c[1] - (c[0] + chord * s1)).magnitude(), d2 = (c[2] - (c[0] + chord * s2)).magnitude();
            return 0.75 * std::max(d1, d2);
        }
    }
    return std::max(distance_point_segment(c[1], c[0], c[3]), distance_point_segment(c[2], c[0], c[3]));
}

void subdivide_cubic(const Cubic& c, double distance, int depth, std::vector<Vec3>& out) {
    if (depth >= MAX_FLATTEN_DEPTH || cubic_deviation(c) <= distance) {
        out.push_back(c[3]);
        return;
    }
    Cubic l, r;
    split_cubic(c, 0.5, l, r);
    subdivide_cubic(l, distance, depth + 1, out);
    subdivide_cubic(r, distance, depth + 1, out);
}

using math_detail::HPoint;

void split_h(const std::vector<HPoint>& c, double t, std::vector<HPoint>& left, std::vector<HPoint>& right) {
    std::size_t n = c.size();
    std::vector<HPoint> work(c);
    left.assign(n, {});
    right.assign(n, {});
    for (std::size_t level = 0; level < n; ++level) {
        left[level] = work[0];
        right[n - 1 - level] = work[n - 1 - level];
        for (std::size_t i = 0; i + 1 < n - level; ++i) work[i] = work[i].lerp(work[i + 1], t);
    }
}

void subdivide_h(const std::vector<HPoint>& c, double distance, int depth, std::vector<Vec3>& out) {
    Vec3 a = c.front().euclidean(), b = c.back().euclidean();
    bool flat = depth >= MAX_FLATTEN_DEPTH;
    if (!flat) {
        flat = true;
        for (std::size_t i = 1; i + 1 < c.size(); ++i)
            if (distance_point_segment(c[i].euclidean(), a, b) > distance) { flat = false; break; }
    }
    if (flat) {
        out.push_back(b);
        return;
    }
    std::vector<HPoint> l, r;
    split_h(c, 0.5, l, r);
    subdivide_h(l, distance, depth + 1, out);
    subdivide_h(r, distance, depth + 1, out);
}

void flatten_piece(const std::function<Vec3(double)>& f, double ta, const Vec3& pa, double tb, const Vec3& pb,
                   double distance, int depth, std::vector<Vec3>& out) {
    double tm = 0.5 * (ta + tb);
    Vec3 pm = f(tm);
    if (depth >= MAX_FLATTEN_DEPTH || distance_point_segment(pm, pa, pb) <= distance) {
        out.push_back(pb);
        return;
    }
    flatten_piece(f, ta, pa, tm, pm, distance, depth + 1, out);
    flatten_piece(f, tm, pm, tb, pb, distance, depth + 1, out);
}

} // namespace

double distance_point_segment(const Vec3& p, const Vec3& a, const Vec3& b) {
    Vec3 ab = b - a;
    double len2 = ab.dot(ab);
    if (len2 <= 0.0) return p.distance(a);
    double t = std::clamp((p - a).dot(ab) / len2, 0.0, 1.0);
    return p.distance(a + ab * t);
}

void check_flattening_distance(double distance) {
    if (!(distance > 0.0) || !std::isfinite(distance))
        throw DxfValueError("flattening distance must be a positive number, got " + std::to_string(distance));
}

void flatten_cubic_bezier(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, double distance,
                          int segments, std::vector<Vec3>& out) {
    check_flattening_distance(distance);
    int n = std::max(segments, 1);
    Cubic rest{p0, p1, p2, p3};
    // Equal pieces of a smooth curve lie about n² times closer to their
    // chords: cut into as many as that asks for from the start (a tenth
    // more, as the pieces are not bent alike), instead of halving pieces that
    // are nearly flat enough into twice as many chords as needed. The halving
    // below still holds every piece to the distance.
    if (const double deviation = cubic_deviation(rest); deviation > distance && std::isfinite(deviation))
        n = std::max(n, static_cast<int>(std::min(std::ceil(1.1 * std::sqrt(deviation / distance)), 4096.0)));
    for (int k = 0; k < n; ++k) {
        Cubic piece, right;
        if (k + 1 == n) piece = rest;
        else {
            split_cubic(rest, 1.0 / (n - k), piece, right);
            rest = right;
        }
        subdivide_cubic(piece, distance, 0, out);
    }
}

void flatten_quadratic_bezier(const Vec3& p0, const Vec3& p1, const Vec3& p2, double distance, int segments,
                              std::vector<Vec3>& out) {
    // Degree elevation is exact.
    flatten_cubic_bezier(p0, p0 + (p1 - p0) * (2.0 / 3.0), p2 + (p1 - p2) * (2.0 / 3.0), p2, distance,
                         segments, out);
}

void flatten_rational_bezier(const std::vector<Vec3>& control_points, const std::vector<double>& weights,
                             double distance, int segments, std::vector<Vec3>& out) {
    check_flattening_distance(distance);
    if (control_points.size() < 2) return;
    std::vector<HPoint> rest;
    rest.reserve(control_points.size());
    for (std::size_t i = 0; i < control_points.size(); ++i) {
        double w = weights.empty() ? 1.0 : weights.at(i);
        const Vec3& p = control_points[i];
        rest.push_back({p.x * w, p.y * w, p.z * w, w});
    }
    int n = std::max(segments, 1);
    std::vector<HPoint> piece, right;
    for (int k = 0; k < n; ++k) {
        if (k + 1 == n) piece = rest;
        else {
            split_h(rest, 1.0 / (n - k), piece, right);
            rest = right;
        }
        subdivide_h(piece, distance, 0, out);
    }
}

std::vector<Vec3> flatten_parametric(const std::function<Vec3(double)>& point, double t0, double t1, int pieces,
                                     double distance) {
    check_flattening_distance(distance);
    int n = std::max(pieces, 1);
    std::vector<Vec3> out;
    Vec3 pa = point(t0);
    out.push_back(pa);
    for (int k = 0; k < n; ++k) {
        double ta = t0 + (t1 - t0) * k / n;
        double tb = k + 1 == n ? t1 : t0 + (t1 - t0) * (k + 1) / n;
        Vec3 pb = point(tb);
        flatten_piece(point, ta, pa, tb, pb, distance, 0, out);
        pa = pb;
    }
    return out;
}

} // namespace pelmio::dxf
