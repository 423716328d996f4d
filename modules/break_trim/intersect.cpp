/*
 * Intersects two line or arc pieces in two stages: solve for the unbounded carriers, then filter.
 * _candidates picks a solver by which of the pieces are arcs, and its points may lie beyond the
 * ends of either piece. seg_intersections keeps those close enough to both. Coinciding carriers
 * offer all four end points, so an overlap is reported by the ends that lie on the other piece,
 * and a shared end can appear twice.
 */
#include "modules/break_trim/intersect.h"

#include <cmath>

namespace pelmio::break_trim {

namespace {

std::vector<Vec2> line_line(const Seg& a, const Seg& b) {
    const Vec2 d1 = a.p1() - a.p0();
    const Vec2 d2 = b.p1() - b.p0();
    const double cross = d1.det(d2);
    // Scaling by both lengths makes this a test of the angle, not of size. A zero cross product
    // always ends here, so the division below is never by zero.
    if (std::abs(cross) <= 1e-12 * a.length() * b.length()) return {a.p0(), a.p1(), b.p0(), b.p1()};
    const double u = (b.p0() - a.p0()).det(d2) / cross;
    return {a.p0() + d1 * u};
}

std::vector<Vec2> arc_arc(const Seg& a, const Seg& b, double tol) {
    const double d = a.c().distance(b.c());
    const double ra = a.r();
    const double rb = b.r();
    if (d <= tol) {
        if (std::abs(ra - rb) <= tol) return {a.p0(), a.p1(), b.p0(), b.p1()};
        return {};
    }
    if (d > ra + rb + tol || d < std::abs(ra - rb) - tol) return {};
    const Vec2 u = (b.c() - a.c()) / d;
    if (d >= ra + rb) return {a.c() + u * ra};
    // One circle touches the other from inside. With radii 5 and 2 and d = 3 the point is 5 along
    // u; with 2 and 5 it is 2 against u.
    if (d <= std::abs(ra - rb)) return {a.c() + u * (ra >= rb ? ra : -ra)};
    // m runs from a's centre to the common chord and h is half that chord: radii 5 and 5 with d =
    // 6 give m = 3 and h = 4.
    const double m = (d * d + ra * ra - rb * rb) / (2.0 * d);
    const double h = std::sqrt(std::max(ra * ra - m * m, 0.0));
    const Vec2 base = a.c() + u * m;
    if (h <= 0) return {base};
    return {{base.x - u.y * h, base.y + u.x * h}, {base.x + u.y * h, base.y - u.x * h}};
}

std::vector<Vec2> line_arc(const Seg& line, const Seg& arc, double tol) {
    const Vec2 u = (line.p1() - line.p0()) / line.length();
    const Vec2 f = line.p0() - arc.c();
    const double along = f.dot(u);
    const double h = std::abs(f.det(u));
    const Vec2 foot = line.p0() - u * along;
    const double r = arc.r();
    if (h > r) {
        if (h - r <= tol) return {foot};
        return {};
    }
    const double k = std::sqrt(std::max(r * r - h * h, 0.0));
    if (k <= 0) return {foot};
    return {foot - u * k, foot + u * k};
}

} // namespace

std::vector<Vec2> _candidates(const Seg& a, const Seg& b, double tol) {
    if (!a.is_arc() && !b.is_arc()) return line_line(a, b);
    if (a.is_arc() && b.is_arc()) return arc_arc(a, b, tol);
    return a.is_arc() ? line_arc(b, a, tol) : line_arc(a, b, tol);
}

std::vector<Vec2> seg_intersections(const Seg& a, const Seg& b, double tol) {
    std::vector<Vec2> out;
    for (const Vec2& p : _candidates(a, b, tol)) {
        if (a.project(p).distance <= tol && b.project(p).distance <= tol) out.push_back(p);
    }
    return out;
}

} // namespace pelmio::break_trim
