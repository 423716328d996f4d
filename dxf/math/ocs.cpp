#include "ocs.h"

#include <cmath>
#include "angles.h"

namespace pelmio::dxf {

OCS::OCS(const Vec3& extrusion) {
    Vec3 n = extrusion.is_finite() ? extrusion.normalized() : Vec3{};
    if (n.is_null()) return;  // stays the WCS
    if (n == Z_AXIS) return;
    uz_ = n;
    if (std::abs(n.x) < ARBITRARY_AXIS_THRESHOLD && std::abs(n.y) < ARBITRARY_AXIS_THRESHOLD)
        ux_ = Y_AXIS.cross(n).normalized();
    else
        ux_ = Z_AXIS.cross(n).normalized();
    uy_ = n.cross(ux_).normalized();
    is_wcs_ = false;
}

Vec3 OCS::to_wcs(const Vec3& p) const {
    if (is_wcs_) return p;
    return ux_ * p.x + uy_ * p.y + uz_ * p.z;
}

Vec3 OCS::from_wcs(const Vec3& p) const {
    if (is_wcs_) return p;
    return {p.dot(ux_), p.dot(uy_), p.dot(uz_)};
}

std::vector<Vec3> OCS::points_from_wcs(const std::vector<Vec3>& points) const {
    std::vector<Vec3> r;
    r.reserve(points.size());
    for (const Vec3& p : points) r.push_back(from_wcs(p));
    return r;
}

Vec3 OCS::angle_to_wcs_direction(double angle_deg) const {
    double a = angle_deg * PI / 180.0;
    return to_wcs(Vec3(std::cos(a), std::sin(a), 0.0));
}

} // namespace pelmio::dxf
