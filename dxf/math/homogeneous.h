#pragma once
// A point of a rational curve in homogeneous coordinates (x·w, y·w, z·w, w),
// in which knot insertion and curve splitting are plain interpolation.
// Not for use outside dxf/math.
#include "dxf/math/vec.h"

namespace pelmio::dxf::math_detail {

struct HPoint {
    double x = 0, y = 0, z = 0, w = 1;
    static HPoint from(const Vec3& p, double w) { return {p.x * w, p.y * w, p.z * w, w}; }
    HPoint lerp(const HPoint& o, double t) const {
        return {x + (o.x - x) * t, y + (o.y - y) * t, z + (o.z - z) * t, w + (o.w - w) * t};
    }
    Vec3 euclidean() const { return {x / w, y / w, z / w}; }
};

} // namespace pelmio::dxf::math_detail
