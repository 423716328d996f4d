#pragma once
// Dividing one LINE, ARC, CIRCLE or LWPOLYLINE (as a curve) into N parts of
// equal length along it: the division points as POINT recipes, or N equal
// pieces as recipes that replace the entity. Plans only, the drawing stays.
#include <vector>

#include "core/base/user_error.h"
#include "dxf/entities/factories.h"
#include "dxf/math/vec.h"
#include "modules/edit/break_trim/curve.h"

namespace pelmio::divide {

using break_trim::Curve;

inline constexpr int MIN_PARTS = 2;
inline constexpr int MAX_PARTS = 1000;

/// A part count that is not a whole number in range; the message is for the user.
class DivideError : public UserError {
public:
    using UserError::UserError;
};

/// n as a whole number in [MIN_PARTS, MAX_PARTS], a fraction truncated toward zero (2.9 is 2).
int check_parts(double n);
/// A closed curve: n positions from its start; an open one: the n − 1 inner positions.
std::vector<double> divide_positions(const Curve& curve, double n);
/// The points (x, y, z) at those positions.
std::vector<dxf::Vec3> divide_points(const Curve& curve, double n);
/// n open sub-curves of equal length in order; the last ends exactly at the end.
std::vector<Curve> divide_pieces(const Curve& curve, double n);
/// One `add_point` recipe per division point, each with its own copy of `attribs`.
std::vector<dxf::Recipe> point_specs(const Curve& curve, double n, const dxf::DxfAttribs& attribs);
/// One recipe per piece; a piece without a recipe is left out, so fewer than n means too short.
std::vector<dxf::Recipe> piece_specs(const Curve& curve, double n, const dxf::DxfAttribs& attribs);

} // namespace pelmio::divide
