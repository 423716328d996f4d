#pragma once
// The object coordinate system of a planar entity, derived from its
// extrusion by the arbitrary-axis rule of the DXF format. OCS entities store
// 2D coordinates in it plus an elevation along the extrusion.
#include <vector>

#include "matrix44.h"
#include "vec.h"

namespace pelmio::dxf {

/// Below this in |x| and |y| of the unit extrusion, the OCS X axis is
/// derived from world Y instead of world Z.
constexpr double ARBITRARY_AXIS_THRESHOLD = 1.0 / 64.0;

class OCS {
public:
    /// A null or non-finite extrusion (a broken file) counts as +Z.
    explicit OCS(const Vec3& extrusion = Z_AXIS);

    const Vec3& ux() const { return ux_; }
    const Vec3& uy() const { return uy_; }
    const Vec3& uz() const { return uz_; }
    /// True when the OCS is the WCS (extrusion +Z): no transform needed.
    bool is_wcs() const { return is_wcs_; }

    /// A point or a direction; the OCS has no origin, so both map alike.
    Vec3 to_wcs(const Vec3& p) const;
    /// A 2D OCS point at the entity's elevation.
    Vec3 to_wcs(Vec2 p, double elevation) const { return to_wcs(Vec3(p, elevation)); }
    Vec3 from_wcs(const Vec3& p) const;
    std::vector<Vec3> points_from_wcs(const std::vector<Vec3>& points) const;
    /// The WCS direction of an OCS angle in degrees (an arc's start angle, a text rotation).
    Vec3 angle_to_wcs_direction(double angle_deg) const;
    /// From OCS to WCS.
    Matrix44 matrix() const { return Matrix44::ucs(ux_, uy_, uz_); }

private:
    Vec3 ux_{X_AXIS};
    Vec3 uy_{Y_AXIS};
    Vec3 uz_{Z_AXIS};
    bool is_wcs_ = true;
};

} // namespace pelmio::dxf
