#pragma once
// Where lines, segments, circles and arcs meet. The tolerance rules, written
// once for every caller:
//
// - Parallel: two directions d and e are parallel when the sine of the angle
//   between them is at most `sine`, |d × e| ≤ sine·|d|·|e| (PARALLEL_SINE
//   unless a caller passes its own). A direction of length 0 is parallel to
//   every other, so a line through two equal points crosses nothing.
// - On a piece: a point lies on a segment or an arc when its distance to it
//   is at most `tol`, a length. So a crossing up to `tol` past an end still
//   counts, one farther out does not, and a segment of length 0 is a point
//   that meets whatever it lies on.
// - Tangent: a line or circle that misses a circle by at most `tol` touches
//   it in one point, the nearest point of the circle (the foot of the
//   perpendicular, or the point on the line of centres). One that cuts it,
//   however shallowly, gives both crossings; they are one point only when
//   they fall together exactly. A circle of radius 0 is its centre.
// - Coincident: parallel segments within `tol` of each other, or circles
//   whose centres and radii agree within `tol`. The infinite carriers have no
//   single crossing there and give nothing; the pieces give the ends of their
//   overlap: every end of either piece that lies on the other, in the order
//   a's ends, then b's (an end both share appears twice; ends that only
//   touch give that one point, twice).
//
// Nothing here throws: no meeting is an empty result.
#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "dxf/math/shapes.h"

namespace pelmio::dxf {

/// Directions this close to parallel (sine of the angle between them) have no crossing.
inline constexpr double PARALLEL_SINE = 1e-12;
/// The default distance within which a point lies on a piece.
inline constexpr double MEET_TOL = 1e-9;

/// The points where two pieces meet: at most four (two crossings, or the two
/// ends of each piece in an overlap), held without allocating.
class MeetPoints {
public:
    void add(Vec2 p) {
        if (_count < _points.size()) _points[_count++] = p;
    }
    std::size_t size() const { return _count; }
    bool empty() const { return _count == 0; }
    Vec2 operator[](std::size_t i) const { return _points[i]; }
    const Vec2* begin() const { return _points.data(); }
    const Vec2* end() const { return _points.data() + _count; }
    std::vector<Vec2> to_vector() const { return {begin(), end()}; }

private:
    std::array<Vec2, 4> _points{};
    std::size_t _count = 0;
};

/// The crossing of the infinite lines through a.a–a.b and b.a–b.b; none when
/// they are parallel within `sine` (or a coordinate is not a number).
std::optional<Vec2> line_intersection(const Segment& a, const Segment& b, double sine = PARALLEL_SINE);

/// Where the lines p + t·d and q + u·e cross, read as the parameters along
/// each: the crossing is p + t·d = q + u·e.
struct LineParameters {
    double t = 0.0;
    double u = 0.0;
};

/// The crossing parameters of two lines given by a point and a direction of
/// any length (a ray, or a segment's start and direction). None when
/// |d × e| < `min_det`: an absolute bound, for callers that know the scale of
/// their directions (unit directions make it a sine). A coordinate that is
/// not a number gives parameters that are not numbers, which every range
/// test then rejects.
std::optional<LineParameters> line_parameters(Vec2 p, Vec2 d, Vec2 q, Vec2 e, double min_det);

/// The infinite line through line.a–line.b and the whole circle: two
/// crossings, one touch, or none; a line of length 0 meets nothing.
MeetPoints line_circle_intersections(const Segment& line, const Circle& circle, double tol = MEET_TOL);

/// Two whole circles: two crossings, one touch, or none (coincident ones too).
MeetPoints circle_intersections(const Circle& a, const Circle& b, double tol = MEET_TOL);

/// Two segments: their crossing, or the ends of their overlap.
MeetPoints intersections(const Segment& a, const Segment& b, double tol = MEET_TOL);
/// A segment and a whole circle.
MeetPoints intersections(const Segment& s, const Circle& c, double tol = MEET_TOL);
/// A segment and an arc.
MeetPoints intersections(const Segment& s, const Arc& arc, double tol = MEET_TOL);
/// Two arcs: their crossings, or the ends of their overlap.
MeetPoints intersections(const Arc& a, const Arc& b, double tol = MEET_TOL);

/// The distance from `p` to the arc: radial within its sweep, else to the nearer end.
double arc_distance(const Arc& arc, Vec2 p);

/// Whether two segments share a point, exactly: touching at an end and
/// collinear overlap count, and no tolerance widens either one. Inline: the
/// region tests ask it hundreds of thousands of times in one pass.
inline bool segments_touch(const Segment& a, const Segment& b) {
    // Written as "not apart" so that a coordinate that is not a number falls
    // through to the side tests, which then answer false.
    if (std::min(a.a.x, a.b.x) > std::max(b.a.x, b.b.x) || std::max(a.a.x, a.b.x) < std::min(b.a.x, b.b.x)) return false;
    if (std::min(a.a.y, a.b.y) > std::max(b.a.y, b.b.y) || std::max(a.a.y, a.b.y) < std::min(b.a.y, b.b.y)) return false;
    const Vec2 db = b.direction();
    if (db.det(a.a - b.a) * db.det(a.b - b.a) > 0) return false;
    const Vec2 da = a.direction();
    return da.det(b.a - a.a) * da.det(b.b - a.a) <= 0;
}

} // namespace pelmio::dxf
