#pragma once
// Parallel offset of a light-weight polyline whose edges may be straight or
// circular (bulges). Each edge is moved on its own (a straight edge along its
// normal, an arc about its centre), neighbours are joined again where their
// extensions cross, or bridged by a straight connector when no acceptable
// crossing exists, and every arc's bulge is rebuilt from its new ends. The
// click alone chooses the side: the side of the click against the edge
// nearest to it, applied to all edges. Works in whatever unit the
// coordinates have; never changes its input.
//
// Side convention (shared with the double line, which also uses the vector
// helpers below): a positive offset lies to the left of the direction of
// travel; for a counter-clockwise arc the left is the inside.
#include <cmath>
#include <optional>
#include <vector>

#include "dxf/math/angles.h"
#include "dxf/math/vec.h"
#include "modules/geom/pick_geom/geometry.h"

namespace pelmio {

using dxf::Vec2;

/// The circle of an arc edge.
struct ArcOfBulge {
    Vec2 centre;
    double radius = 0.0;
    bool ccw = true;
};

namespace offset_geom {

/// The length below which an edge, a distance or an arc counts as nothing.
inline constexpr double EPS = 1e-09;
/// A bulge at most this far from zero makes a straight edge.
inline constexpr double BULGE_ZERO = 1e-12;

inline Vec2 vec_sub(Vec2 a, Vec2 b) { return a - b; }
inline Vec2 vec_add(Vec2 a, Vec2 b) { return a + b; }
inline Vec2 vec_scale(Vec2 a, double k) { return a * k; }
inline double vec_length(Vec2 a) { return std::hypot(a.x, a.y); }
inline double point_distance(Vec2 a, Vec2 b) { return vec_length(a - b); }
/// a.x·b.y − a.y·b.x: positive when b points to the left of a.
inline double vec_cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }
/// The angle of p seen from c, in (−π, π].
inline double ang(Vec2 c, Vec2 p) { return std::atan2(p.y - c.y, p.x - c.x); }
/// The counter-clockwise turn from a0 to a1, in [0, 2π).
inline double ccw_span(double a0, double a1) {
    double span = std::fmod(a1 - a0, dxf::TAU);
    if (span < 0.0) span += dxf::TAU;
    return span >= dxf::TAU ? 0.0 : span;
}

} // namespace offset_geom

/// The circle of the arc edge from p0 to p1 with `bulge`; counter-clockwise
/// when the bulge is positive. The caller gives distinct points and a bulge
/// other than 0.
ArcOfBulge bulge_arc(Vec2 p0, Vec2 p1, double bulge);

/// The bulge of the arc from p0 to p1 about `centre` in the given direction;
/// 0 when it sweeps less than 1e-12 radians.
double arc_bulge(Vec2 centre, Vec2 p0, Vec2 p1, bool ccw);

/// The polyline moved by |distance| to the side of `click`, closed or open as
/// given; nothing when no offset can be made (distance below 1e-9, fewer than
/// two vertices, no edge of length, every edge gone, or fewer than two
/// vertices left).
std::optional<std::vector<BulgeVertex>> offset_polyline(const std::vector<BulgeVertex>& vertices, bool closed,
                                                        double distance, Vec2 click);

} // namespace pelmio
