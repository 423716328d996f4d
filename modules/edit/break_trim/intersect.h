#pragma once
// Where two pieces of curves meet, touching at their ends and overlapping
// included: what turns the entities around a curve into positions on it.
#include <vector>

#include "dxf/math/shapes.h"
#include "modules/edit/break_trim/curve.h"

namespace pelmio::break_trim {

/// The straight piece as a segment of the maths library.
inline dxf::Segment as_segment(const CurvePiece& s) { return {s.p0(), s.p1()}; }
/// The circular piece as an arc of the maths library.
inline dxf::Arc as_arc(const CurvePiece& s) { return {s.c(), s.r(), s.a0(), s.sweep()}; }

/// The points where a and b meet within `tol` of both, by the maths library's
/// rules (dxf/math/intersect.h): an overlap gives the ends of either piece on
/// the other, a near miss within `tol` the nearest point.
std::vector<Vec2> seg_intersections(const CurvePiece& a, const CurvePiece& b, double tol);

} // namespace pelmio::break_trim
