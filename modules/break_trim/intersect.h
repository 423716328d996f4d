#pragma once
// Where two pieces of curves meet, touching at their ends and overlapping
// included: what turns the entities around a curve into positions on it.
#include <vector>

#include "modules/break_trim/curve.h"

namespace pelmio::break_trim {

/// The points where the unbounded carriers of a and b (infinite line, full
/// circle) meet; overlaps and near misses within `tol` give end points or
/// the foot of the nearest approach.
std::vector<Vec2> _candidates(const Seg& a, const Seg& b, double tol);
/// The candidates that lie within `tol` of both pieces.
std::vector<Vec2> seg_intersections(const Seg& a, const Seg& b, double tol);

} // namespace pelmio::break_trim
