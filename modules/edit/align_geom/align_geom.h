#pragma once
// The align transform: two pairs of points (source 1 → target 1, source 2 →
// target 2) become one move and turn, optionally with a uniform scale, so
// that source 1 lands on target 1 and the direction source 1 → source 2 turns
// onto target 1 → target 2. Without scaling source 2 ends on the line through
// the targets; with scaling on target 2 itself.
#include <array>
#include <utility>

#include "core/base/value_error.h"
#include "dxf/math/matrix44.h"
#include "dxf/math/vec.h"

namespace pelmio::align_geom {

using dxf::Vec2;

/// Two points at most this far apart are the same position.
inline constexpr double EPS = 1e-09;
/// The accepted range of a matched scale.
inline constexpr double SCALE_MIN = 1e-06;
inline constexpr double SCALE_MAX = 1000000.0;

/// A refusal of the align geometry; its message is a complete Japanese
/// sentence shown to the user unchanged.
class AlignError : public ValueError {
public:
    using ValueError::ValueError;
};

/// Move `src1` to the origin, scale by `scale`, turn by `angle` (radians,
/// counter-clockwise), move to `dst1`.
struct AlignTransform {
    Vec2 src1;
    Vec2 dst1;
    double angle = 0.0;
    double scale = 1.0;

    /// The angle in degrees, in (−180, 180].
    double angle_deg() const;
    Vec2 apply(Vec2 p) const;
    /// The point that `apply` takes to `p`.
    Vec2 apply_inverse(Vec2 p) const;
};

/// The Euclidean distance of two points.
double distance(Vec2 a, Vec2 b);

/// distance(dst1, dst2) / distance(src1, src2); throws AlignError when either
/// pair coincides.
double scale_ratio(Vec2 src1, Vec2 src2, Vec2 dst1, Vec2 dst2);

/// The transform of the four clicks, in the order the user clicks them.
/// Throws AlignError for a point that is not finite, coinciding pairs, or a
/// matched scale outside SCALE_MIN … SCALE_MAX.
AlignTransform solve(Vec2 src1, Vec2 dst1, Vec2 src2, Vec2 dst2, bool match_scale = false);

/// (forward, inverse) 4×4 matrices of the transform (uniform scale on all
/// three axes), for the transform commands' execute and undo.
std::pair<dxf::Matrix44, dxf::Matrix44> matrices(const AlignTransform& t);

/// The four transformed corners of the box (x0, y0, x1, y1), in the order
/// (x0, y0), (x1, y0), (x1, y1), (x0, y1).
std::array<Vec2, 4> transform_box(const AlignTransform& t, const std::array<double, 4>& box);

} // namespace pelmio::align_geom
