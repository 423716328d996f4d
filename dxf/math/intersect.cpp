/*
 * Finds the points where segments, circles and arcs meet, within a tolerance. The work has two
 * stages: the helpers for whole lines and whole circles propose candidates, and the
 * `intersections` overloads keep those that lie within `tol` of both bounded pieces. Pieces on a
 * common line or circle have no single crossing, so their end points serve as candidates instead.
 */
#include "dxf/math/intersect.h"

#include <cmath>

namespace pelmio::dxf {
namespace {

/// Keeps the candidates that lie on both pieces.
template <class A, class B, class DistA, class DistB>
MeetPoints on_both(const MeetPoints& candidates, const A& a, const B& b, DistA dist_a, DistB dist_b, double tol) {
    MeetPoints out;
    for (const Vec2 p : candidates)
        if (dist_a(a, p) <= tol && dist_b(b, p) <= tol) out.add(p);
    return out;
}

double segment_distance(const Segment& s, Vec2 p) { return s.distance(p); }

} // namespace

std::optional<Vec2> line_intersection(const Segment& a, const Segment& b, double sine) {
    const Vec2 d = a.direction(), e = b.direction();
    const double den = d.det(e);
    // One root instead of two; the product overflows only for lengths past
    // about 1e77, which take the lengths one by one. NaN gives "parallel".
    double limit = sine * std::sqrt(d.dot(d) * e.dot(e));
    if (!std::isfinite(limit)) limit = sine * d.magnitude() * e.magnitude();
    // |den| is |d|·|e| times the sine of the angle between the lines, so the test does not depend
    // on the lengths. A segment of zero length gives 0 > 0 and counts as parallel.
    if (!(std::abs(den) > limit)) return std::nullopt;
    return a.a + d * ((b.a - a.a).det(e) / den);
}

// Solves p + d·t = q + e·s for t and s. For p = (0,0), d = (2,0), q = (1,−1), e = (0,2) the
// determinant is 4 and both parameters are 0.5. Unlike the limit in line_intersection, `min_det`
// is absolute and depends on the lengths of d and e.
std::optional<LineParameters> line_parameters(Vec2 p, Vec2 d, Vec2 q, Vec2 e, double min_det) {
    const double den = d.det(e);
    if (std::abs(den) < min_det) return std::nullopt;
    const Vec2 w = q - p;
    return LineParameters{w.det(e) / den, w.det(d) / den};
}

MeetPoints line_circle_intersections(const Segment& line, const Circle& circle, double tol) {
    MeetPoints out;
    const double length = line.length();
    if (!(length > 0.0)) return out;
    const Vec2 u = line.direction() / length;
    const Vec2 f = line.a - circle.center;
    const Vec2 foot = line.a - u * f.dot(u);
    const double h = std::abs(f.det(u));
    const double r = circle.radius;
    if (h > r) {
        if (h - r <= tol) out.add(foot);
        return out;
    }
    // Half the chord: radius 5 and h = 3 give k = 4, one point on either side of the foot.
    const double k = std::sqrt(std::max(r * r - h * h, 0.0));
    if (k <= 0.0) {
        out.add(foot);
        return out;
    }
    out.add(foot - u * k);
    out.add(foot + u * k);
    return out;
}

MeetPoints circle_intersections(const Circle& a, const Circle& b, double tol) {
    MeetPoints out;
    const double d = a.center.distance(b.center);
    const double ra = a.radius, rb = b.radius;
    // Concentric circles, equal ones included, give no points; u below needs a distance to divide
    // by.
    if (!(d > tol)) return out;
    if (d > ra + rb + tol || d < std::abs(ra - rb) - tol) return out;
    const Vec2 u = (b.center - a.center) / d;
    if (d >= ra + rb) {
        out.add(a.center + u * ra);
        return out;
    }
    if (d <= std::abs(ra - rb)) {
        // Inside the other: the touch lies away from b's centre when a is the larger.
        out.add(a.center + u * (ra >= rb ? ra : -ra));
        return out;
    }
    // Distance from a's centre to the common chord: radii 3 and 4 at d = 5 give m = 1.8 and h =
    // 2.4.
    const double m = (d * d + ra * ra - rb * rb) / (2.0 * d);
    const double h = std::sqrt(std::max(ra * ra - m * m, 0.0));
    const Vec2 base = a.center + u * m;
    if (h <= 0.0) {
        out.add(base);
        return out;
    }
    out.add(base + u.orthogonal(true) * h);
    out.add(base + u.orthogonal(false) * h);
    return out;
}

double arc_distance(const Arc& arc, Vec2 p) {
    const Vec2 v = p - arc.center;
    if (arc.contains_angle(v.angle())) return std::abs(v.magnitude() - arc.radius);
    // Outside the sweep the nearest point is an end, so a point at an end whose angle just misses
    // through rounding still measures about 0.
    return std::min(p.distance(arc.start_point()), p.distance(arc.end_point()));
}

MeetPoints intersections(const Segment& a, const Segment& b, double tol) {
    MeetPoints out;
    if (const std::optional<Vec2> p = line_intersection(a, b)) {
        if (a.distance(*p) <= tol && b.distance(*p) <= tol) out.add(*p);
        return out;
    }
    // Parallel: the ends lying on the other segment bound the overlap, so (0,0)–(4,0) and
    // (2,0)–(6,0) give (4,0) and (2,0).
    for (const Vec2 e : {a.a, a.b})
        if (b.distance(e) <= tol) out.add(e);
    for (const Vec2 e : {b.a, b.b})
        if (a.distance(e) <= tol) out.add(e);
    return out;
}

MeetPoints intersections(const Segment& s, const Circle& c, double tol) {
    return intersections(s, Arc{c.center, c.radius, 0.0, TAU}, tol);
}

MeetPoints intersections(const Segment& s, const Arc& arc, double tol) {
    MeetPoints candidates;
    // line_circle_intersections finds nothing for a segment without length, so its point is tested
    // directly.
    if (s.a == s.b) candidates.add(s.a);
    else candidates = line_circle_intersections(s, arc.circle(), tol);
    return on_both(candidates, s, arc, segment_distance, arc_distance, tol);
}

MeetPoints intersections(const Arc& a, const Arc& b, double tol) {
    MeetPoints candidates;
    const bool same_circle =
        a.center.distance(b.center) <= tol && std::abs(a.radius - b.radius) <= tol;
    if (same_circle) {
        // The ends bound the shared stretch: arcs of 0° to 90° and 45° to 180° keep the points at
        // 90° and 45°.
        for (const Vec2 e : {a.start_point(), a.end_point(), b.start_point(), b.end_point()}) candidates.add(e);
    } else {
        candidates = circle_intersections(a.circle(), b.circle(), tol);
    }
    return on_both(candidates, a, b, arc_distance, arc_distance, tol);
}

} // namespace pelmio::dxf
