#pragma once
// Flattening of curves into chords that stay within a distance of the curve.
// Every function appends the points after the curve's start point, so pieces
// can be chained without repeating shared points.
#include <functional>
#include <vector>

#include "vec.h"

namespace pelmio::dxf {

class Path;

/// Halvings allowed per piece of a curve; a piece never gives more than
/// 2^MAX_FLATTEN_DEPTH chords, which bounds the work on absurd tolerances.
constexpr int MAX_FLATTEN_DEPTH = 16;

/// Distance from p to the segment a–b (to a when the segment has length 0).
double distance_point_segment(const Vec3& p, const Vec3& a, const Vec3& b);

/// Throws DxfValueError unless distance is a positive finite number.
void check_flattening_distance(double distance);

/// A cubic Bézier cut into at least `segments` equal-parameter pieces, each
/// halved until its control points lie within `distance` of its chord; by
/// the convex-hull property the curve then does too.
void flatten_cubic_bezier(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3,
                          double distance, int segments, std::vector<Vec3>& out);
void flatten_quadratic_bezier(const Vec3& p0, const Vec3& p1, const Vec3& p2, double distance,
                              int segments, std::vector<Vec3>& out);
/// A Bézier of any degree with positive weights (empty weights: all 1), by
/// the same rule on its projected control points.
void flatten_rational_bezier(const std::vector<Vec3>& control_points, const std::vector<double>& weights,
                             double distance, int segments, std::vector<Vec3>& out);

/// The points of `path.flattening(distance, segments)` into `out`, emptied
/// first with its room kept: a caller that flattens path after path (every
/// dashed arc of a large drawing) then allocates nothing once it has grown.
void flatten_path_into(const Path& path, double distance, int segments, std::vector<Vec3>& out);

/// A curve given by its point function over [t0, t1], cut into `pieces`
/// equal pieces, each halved until the point at its middle parameter lies
/// within `distance` of its chord. Exact for curves whose middle point is the
/// farthest from the chord (ellipse pieces below a half turn). Returns the
/// start point too.
std::vector<Vec3> flatten_parametric(const std::function<Vec3(double)>& point, double t0, double t1,
                                     int pieces, double distance);

} // namespace pelmio::dxf
