#pragma once
// The circle through three points, for tools that draw or edit a circle or
// an arc by three clicks.
#include <cmath>
#include <optional>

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

} // namespace pelmio::dxf
