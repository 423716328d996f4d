#pragma once
// The plane shapes every module measures with: box, segment, circle and arc
// as small values with methods that read as maths. Angles are radians; an
// arc turns counter-clockwise for a positive sweep. One definition of each,
// so a box made by the picking code is the box the renderer reads.
#include <algorithm>
#include <cmath>

#include "dxf/math/angles.h"
#include "dxf/math/arcs.h"
#include "dxf/math/vec.h"

namespace pelmio::dxf {

/// An axis-parallel box: xmin ≤ xmax and ymin ≤ ymax when it holds anything.
struct Box {
    double xmin = 0.0;
    double ymin = 0.0;
    double xmax = 0.0;
    double ymax = 0.0;

    bool operator==(const Box&) const = default;

    static Box around(Vec2 a, Vec2 b) {
        return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    }
    double width() const { return xmax - xmin; }
    double height() const { return ymax - ymin; }
    Vec2 min() const { return {xmin, ymin}; }
    Vec2 max() const { return {xmax, ymax}; }
    Vec2 center() const { return {(xmin + xmax) / 2.0, (ymin + ymax) / 2.0}; }
    /// Length of the diagonal.
    double diag() const { return std::hypot(width(), height()); }
    bool is_finite() const {
        return std::isfinite(xmin) && std::isfinite(ymin) && std::isfinite(xmax) && std::isfinite(ymax);
    }
    bool contains(Vec2 p, double tol = 0.0) const {
        return p.x >= xmin - tol && p.x <= xmax + tol && p.y >= ymin - tol && p.y <= ymax + tol;
    }
    /// True when `o` lies wholly inside (touching the edges counts).
    bool encloses(const Box& o) const { return o.xmin >= xmin && o.xmax <= xmax && o.ymin >= ymin && o.ymax <= ymax; }
    /// True when the boxes share a point (touching counts).
    bool overlaps(const Box& o, double tol = 0.0) const {
        return o.xmin <= xmax + tol && o.xmax >= xmin - tol && o.ymin <= ymax + tol && o.ymax >= ymin - tol;
    }
    Box united(const Box& o) const {
        return {std::min(xmin, o.xmin), std::min(ymin, o.ymin), std::max(xmax, o.xmax), std::max(ymax, o.ymax)};
    }
    Box united(Vec2 p) const {
        return {std::min(xmin, p.x), std::min(ymin, p.y), std::max(xmax, p.x), std::max(ymax, p.y)};
    }
    Box grown(double margin) const { return {xmin - margin, ymin - margin, xmax + margin, ymax + margin}; }
};

/// The straight piece from `a` to `b`.
struct Segment {
    Vec2 a;
    Vec2 b;

    bool operator==(const Segment&) const = default;

    Vec2 direction() const { return b - a; }
    double length() const { return a.distance(b); }
    /// a at t = 0, b at t = 1.
    Vec2 at(double t) const { return a.lerp(b, t); }
    Box box() const { return Box::around(a, b); }
    /// The parameter of the foot of `p` on the carrying line (unclamped); 0
    /// for a segment of length 0.
    double project(Vec2 p) const {
        const Vec2 d = direction();
        const double dd = d.dot(d);
        return dd > 0.0 ? (p - a).dot(d) / dd : 0.0;
    }
    /// The nearest point of the segment to `p`.
    Vec2 closest(Vec2 p) const { return at(closest_parameter(p)); }
    double distance(Vec2 p) const { return p.distance(closest(p)); }
    /// The distance from `p`, a segment shorter than `min_length` counting as
    /// its start point: for callers whose near-zero pieces are stray points.
    double distance(Vec2 p, double min_length) const { return length() < min_length ? p.distance(a) : distance(p); }
    /// The parameter in [0, 1] of the nearest point to `p`.
    double closest_parameter(Vec2 p) const { return std::clamp(project(p), 0.0, 1.0); }
    /// The signed distance of `p` from the carrying line: > 0 left of a → b.
    /// Not a number for a segment of length 0.
    double side_distance(Vec2 p) const { return direction().det(p - a) / length(); }
};

struct Circle {
    Vec2 center;
    double radius = 0.0;

    bool operator==(const Circle&) const = default;

    Vec2 at(double angle) const { return center + Vec2::from_angle(angle, radius); }
    Box box() const { return {center.x - radius, center.y - radius, center.x + radius, center.y + radius}; }
    double circumference() const { return TAU * radius; }
};

/// Part of a circle from the angle `start`, turning by `sweep` (> 0
/// counter-clockwise, < 0 clockwise, |sweep| ≤ 2π).
struct Arc {
    Vec2 center;
    double radius = 0.0;
    double start = 0.0;
    double sweep = TAU;

    bool operator==(const Arc&) const = default;

    /// The arc between two angles, counter-clockwise from `from` to `to`.
    static Arc ccw(Vec2 center, double radius, double from, double to) {
        double sweep = normalize_rad(to - from);
        if (sweep == 0.0) sweep = TAU;
        return {center, radius, from, sweep};
    }
    double end() const { return start + sweep; }
    Vec2 at(double angle) const { return center + Vec2::from_angle(angle, radius); }
    Vec2 start_point() const { return at(start); }
    Vec2 end_point() const { return at(end()); }
    double length() const { return std::abs(sweep) * radius; }
    bool is_full() const { return std::abs(sweep) >= TAU; }
    Circle circle() const { return {center, radius}; }
    /// The signed area between the arc and its chord, r²(sweep − sin sweep)/2:
    /// what a bulged edge adds to the shoelace area of its ring.
    double segment_area() const { return radius * radius * (sweep - std::sin(sweep)) / 2.0; }
    /// The same points with a counter-clockwise sweep.
    Arc counter_clockwise() const { return sweep >= 0.0 ? *this : Arc{center, radius, start + sweep, -sweep}; }
    /// True when the direction `angle` (radians, any turn) lies on the arc,
    /// `tol` radians past either end counting as on it.
    bool contains_angle(double angle, double tol = 0.0) const {
        if (is_full()) return true;
        const Arc a = counter_clockwise();
        const double from_start = normalize_rad(angle - a.start);
        return from_start <= a.sweep + tol || from_start >= TAU - tol;
    }
};

} // namespace pelmio::dxf
