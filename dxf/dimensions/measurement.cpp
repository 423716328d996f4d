/*
 * Computes what a dimension measures from its definition points alone, without style scaling or
 * rounding. `dim_kind` reduces the entity to a number and `get_measurement` picks the formula by
 * it, giving angles in degrees and the rest in drawing units. Directions are taken in the xy
 * plane. For an angle between two lines, `angular_2l_sector` first finds the crossing and the
 * sector meant.
 */
#include "dxf/dimensions/measurement.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "dxf/dimensions/dim_reads.h"
#include "dxf/geometry/attr_access.h"
#include "dxf/math/intersect.h"
#include "dxf/errors.h"

namespace pelmio::dxf {
namespace {

using namespace dim_detail;

double norm360(double a) {
    // `fmod` keeps the sign, so -90 stays negative and becomes 270, while 450 becomes 90.
    a = std::fmod(a, 360.0);
    return a < 0 ? a + 360.0 : a;
}

double dir_deg(Vec3 from, Vec3 to) { return norm360(std::atan2(to.y - from.y, to.x - from.x) * RAD_TO_DEG); }

/// The crossing of two infinite lines in the xy plane, at the height line a
/// has there; nothing when parallel.
std::optional<Vec3> xy_crossing(Vec3 a1, Vec3 a2, Vec3 b1, Vec3 b2) {
    const Segment a{a1.xy(), a2.xy()};
    const std::optional<Vec2> p = line_intersection(a, {b1.xy(), b2.xy()});
    if (!p) return std::nullopt;
    // The projection gives the position along line a as a fraction, which interpolates z: halfway
    // between heights 0 and 10 it is 5.
    return Vec3(*p, a1.z + (a2.z - a1.z) * a.project(*p));
}

/// Counter-clockwise sweep from a to b in degrees, [0, 360).
double ccw_sweep(double a, double b) { return norm360(b - a); }

} // namespace

int dim_kind(const Entity& dim) {
    switch (dim.type_id()) {
    case type_ids::ARC_DIMENSION: return 8;
    case type_ids::LARGE_RADIAL_DIMENSION: return 9;
    // The low four bits hold the kind and the higher ones are flags: 33 gives 1.
    case type_ids::DIMENSION: return static_cast<int>(dimtype(dim) & 0x0F);
    default: throw DxfTypeError(dim.dxftype() + " is no dimension");
    }
}

double AngularSector::sweep() const { return ccw_sweep(start_angle, end_angle); }

std::optional<AngularSector> angular_2l_sector(const Entity& dim) {
    const Vec3 l1s = point(dim, "defpoint2"), l1e = point(dim, "defpoint3");
    const Vec3 l2s = point(dim, "defpoint4"), l2e = point(dim, "defpoint");
    const auto c = xy_crossing(l1s, l1e, l2s, l2e);
    if (!c) return std::nullopt;
    const double a1 = dir_deg(l1s, l1e), a2 = dir_deg(l2s, l2e);
    // The four rays from the centre cut the plane into four sectors; the
    // dimension measures the one that holds its arc location.
    std::array<double, 4> rays = {a1, norm360(a1 + 180), a2, norm360(a2 + 180)};
    std::sort(rays.begin(), rays.end());
    const double base = dir_deg(*c, point(dim, "defpoint5"));
    for (std::size_t k = 0; k < 4; ++k) {
        const double s = rays[k], e = rays[(k + 1) % 4];
        // With rays at 0, 90, 180 and 270 and the arc location at 200, the sweeps 200 and 110
        // exceed 90, but from 180 it is 20, so the sector is 180 to 270. The last step wraps from
        // 270 to 0.
        if (ccw_sweep(s, base) <= ccw_sweep(s, e)) return AngularSector{*c, s, e};
    }
    return AngularSector{*c, rays[3], rays[0]};
}

double get_measurement(const Entity& dim) {
    const int kind = dim_kind(dim);
    switch (kind) {
    case 0: {
        const double a = number(dim, "angle") / RAD_TO_DEG;
        const Vec3 d = point(dim, "defpoint3") - point(dim, "defpoint2");
        // Projects the distance onto the dimension line's direction: (3,4) measures 3 at angle 0
        // and 4 at 90.
        return std::abs(d.x * std::cos(a) + d.y * std::sin(a));
    }
    case 1: return point(dim, "defpoint2").distance(point(dim, "defpoint3"));
    case 2: {
        const auto s = angular_2l_sector(dim);
        if (!s) throw DxfValueError("angular dimension of parallel lines");
        return s->sweep();
    }
    case 3:
    case 4: return point(dim, "defpoint").distance(point(dim, "defpoint4"));
    case 5: {
        const Vec3 c = point(dim, "defpoint4");
        // Runs counter-clockwise from the first point to the second, so swapping them turns 90
        // into 270.
        return ccw_sweep(dir_deg(c, point(dim, "defpoint2")), dir_deg(c, point(dim, "defpoint3")));
    }
    case 6: {
        const Vec3 v = point(dim, "defpoint2") - point(dim, "defpoint");
        // Negating the angle turns the offset into the rotated axes; bit 64 selects x. For (3,4)
        // at -90 degrees, x gives 4 and y gives 3.
        const double a = -number(dim, "horizontal_direction") / RAD_TO_DEG;
        const bool x_type = (dimtype(dim) & 64) != 0;
        return x_type ? std::abs(v.x * std::cos(a) + v.y * std::sin(a)) : std::abs(-v.x * std::sin(a) + v.y * std::cos(a));
    }
    case 8: {
        const Vec3 c = point(dim, "defpoint4"), p1 = point(dim, "defpoint2"), p2 = point(dim, "defpoint3");
        const double sweep = ccw_sweep(dir_deg(c, p1), dir_deg(c, p2)) / RAD_TO_DEG;
        // Radius times sweep in radians: radius 10 over 90 degrees gives about 15.71.
        return p1.distance(c) * sweep;
    }
    case 9: return point(dim, "defpoint").distance(point(dim, "chord_point"));
    default: throw DxfValueError("unknown dimension kind " + std::to_string(kind));
    }
}

} // namespace pelmio::dxf
