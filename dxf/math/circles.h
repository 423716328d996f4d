#pragma once
// The circle through three points, for tools that draw or edit a circle or
// an arc by three clicks, and the least-squares circle through many, for the
// conversions that find circles among flattened or traced points.
#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

#include "dxf/math/vec.h"

namespace pelmio::dxf {

/// The centre of the circle through a point o, o + u and o + v, as its
/// offset from o: measured from one of the points, so far from the origin the
/// precision is that of the short vectors u and v. None when |2·(u × v)| is
/// below `min_det` (the points lie on a line for the caller's scale) or is not
/// a number.
inline std::optional<Vec2> circumcentre_offset(Vec2 u, Vec2 v, double min_det) {
    const double d = 2.0 * u.det(v);
    if (!(std::abs(d) >= min_det)) return std::nullopt;
    const double uu = u.dot(u), vv = v.dot(v);
    return Vec2{(v.y * uu - u.y * vv) / d, (u.x * vv - v.x * uu) / d};
}

/// Kåsa's algebraic least-squares circle, solved about the centroid (the
/// same minimiser as x² + y² = A·x + B·y + C, better conditioned far from the
/// origin).
struct CircleFit {
    double cx = 0, cy = 0, r = 0;
    double max_residual = 0;  ///< largest |distance from the centre − r|
};
/// None for fewer than 3 points, a degenerate (collinear) set or r² ≤ 0.
inline std::optional<CircleFit> fit_circle_kasa(std::span<const Vec2> points) {
    const std::size_t n = points.size();
    if (n < 3) return std::nullopt;
    double sx = 0, sy = 0;
    for (const Vec2& p : points) {
        sx += p.x;
        sy += p.y;
    }
    sx /= static_cast<double>(n);
    sy /= static_cast<double>(n);
    double suu = 0, svv = 0, suv = 0, suuu = 0, svvv = 0, suvv = 0, svuu = 0;
    for (const Vec2& p : points) {
        const double u = p.x - sx, v = p.y - sy;
        suu += u * u;
        svv += v * v;
        suv += u * v;
        suuu += u * u * u;
        svvv += v * v * v;
        suvv += u * v * v;
        svuu += v * u * u;
    }
    const double det = 2.0 * (suu * svv - suv * suv);
    if (!(std::abs(det) >= 1e-12)) return std::nullopt;
    const double uc = (svv * (suuu + suvv) - suv * (svvv + svuu)) / det;
    const double vc = (suu * (svvv + svuu) - suv * (suuu + suvv)) / det;
    const double r2 = uc * uc + vc * vc + (suu + svv) / static_cast<double>(n);
    if (!(r2 > 0.0) || !std::isfinite(r2)) return std::nullopt;
    CircleFit fit;
    fit.cx = uc + sx;
    fit.cy = vc + sy;
    fit.r = std::sqrt(r2);
    for (const Vec2& p : points) {
        fit.max_residual = std::max(fit.max_residual, std::abs(std::hypot(p.x - fit.cx, p.y - fit.cy) - fit.r));
    }
    return fit;
}

} // namespace pelmio::dxf
