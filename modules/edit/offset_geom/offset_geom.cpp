/*
 * Offsets a polyline edge by edge and stitches the moved edges together again. offset_polyline
 * turns the vertices into OffsetEdge records, takes the sign of the offset from the edge nearest
 * the click, moves the edges, leaves out arcs whose radius is used up, and joins neighbours at a
 * crossing or marks a connector. The steps share these records: joining overwrites the q0 and q1
 * that offset_seg set, so the bulges can be rebuilt only after the last joint.
 */
#include "modules/edit/offset_geom/offset_geom.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "dxf/math/angles.h"
#include "dxf/math/bulge.h"
#include "dxf/math/intersect.h"

namespace pelmio {
namespace {

using namespace offset_geom;

/// Vertices closer than this are one.
constexpr double MERGE = 1e-07;
/// How far past the input arc a trimmed or extended arc may reach.
constexpr double SPAN_GROWTH = dxf::PI / 2.0 + 1e-09;

/// One edge of the input and its offset. More than a segment of the maths
/// library: an edge is straight or an arc and carries both positions.
struct OffsetEdge {
    Vec2 p0, p1;
    double bulge = 0.0;
    Vec2 q0{0.0, 0.0}, q1{0.0, 0.0};
    Vec2 c{0.0, 0.0};
    /// The input arc's radius, and the offset arc's (0 when dropped).
    double r_in = 0.0;
    double r = 0.0;
    bool ccw = true;
    bool dropped = false;
    bool is_arc = false;
    /// No joint with the next edge: a straight bridge follows the offset end.
    bool connector = false;
};

std::vector<OffsetEdge> edge_segments(const std::vector<BulgeVertex>& vertices, bool closed) {
    std::vector<OffsetEdge> segs;
    const std::size_t n = vertices.size();
    const std::size_t edges = closed ? n : n - 1;
    for (std::size_t i = 0; i < edges; ++i) {
        const BulgeVertex& a = vertices[i];
        const BulgeVertex& b = vertices[(i + 1) % n];
        OffsetEdge s;
        s.p0 = {a.x, a.y};
        s.p1 = {b.x, b.y};
        // Repeated vertices give no edge, which also keeps offset_seg from dividing by a zero
        // length.
        if (point_distance(s.p0, s.p1) < EPS) continue;
        s.bulge = a.bulge;
        s.is_arc = std::abs(a.bulge) > BULGE_ZERO;
        if (s.is_arc) {
            const ArcOfBulge arc = bulge_arc(s.p0, s.p1, s.bulge);
            s.c = arc.centre;
            s.r_in = arc.radius;
            s.ccw = arc.ccw;
        }
        segs.push_back(s);
    }
    return segs;
}

/// The sweep from angle a0 to a1 in the arc's direction.
double sweep(double a0, double a1, bool ccw) { return ccw ? ccw_span(a0, a1) : ccw_span(a1, a0); }

// Returns 1 for the left of the travel direction, -1 for the right. On a counter-clockwise arc the
// inside is left, on a clockwise one the outside, hence the comparison of the two flags. For the
// straight edge (0,0) to (10,0) a click at (5,3) gives a cross product of 30, so 1; a click on the
// line counts as left.
int side_of_click(const OffsetEdge& s, Vec2 click) {
    if (s.is_arc) {
        const bool inside = point_distance(click, s.c) < s.r_in;
        return inside == s.ccw ? 1 : -1;
    }
    return vec_cross(vec_sub(s.p1, s.p0), vec_sub(click, s.p0)) >= 0.0 ? 1 : -1;
}

double dist_to_seg(const OffsetEdge& s, Vec2 p) {
    if (s.is_arc) {
        const double a0 = ang(s.c, s.p0);
        const double full = sweep(a0, ang(s.c, s.p1), s.ccw);
        // Within the arc's sweep the distance is radial; beyond it one of the two ends is nearest.
        if (sweep(a0, ang(s.c, p), s.ccw) <= full) return std::abs(point_distance(p, s.c) - s.r_in);
        return std::min(point_distance(p, s.p0), point_distance(p, s.p1));
    }
    const Vec2 d = s.p1 - s.p0;
    // A piece this short counts as its start point.
    if (d.dot(d) < EPS) return point_distance(p, s.p0);
    return dxf::Segment{s.p0, s.p1}.distance(p);
}

void offset_seg(OffsetEdge& s, double off) {
    if (s.is_arc) {
        // Positive means left: with r_in 10 and off 3 a counter-clockwise arc shrinks to 7 and a
        // clockwise one grows to 13.
        const double r = s.ccw ? s.r_in - off : s.r_in + off;
        if (r <= EPS) {
            s.dropped = true;
            s.r = 0.0;
            return;
        }
        s.r = r;
        s.q0 = s.c + (s.p0 - s.c) * (r / s.r_in);
        s.q1 = s.c + (s.p1 - s.c) * (r / s.r_in);
        return;
    }
    const Vec2 d = s.p1 - s.p0;
    const Vec2 n = Vec2{-d.y, d.x} / vec_length(d);
    s.q0 = vec_add(s.p0, vec_scale(n, off));
    s.q1 = vec_add(s.p1, vec_scale(n, off));
}

/// Where the carriers of the offset edges meet: infinite lines, whole circles.
dxf::MeetPoints intersections(const OffsetEdge& a, const OffsetEdge& b) {
    if (!a.is_arc && !b.is_arc) {
        dxf::MeetPoints out;
        if (const auto p = dxf::line_intersection({a.q0, a.q1}, {b.q0, b.q1})) out.add(*p);
        return out;
    }
    if (!a.is_arc) return dxf::line_circle_intersections({a.q0, a.q1}, {b.c, b.r}, EPS);
    if (!b.is_arc) return dxf::line_circle_intersections({b.q0, b.q1}, {a.c, a.r}, EPS);
    return dxf::circle_intersections({a.c, a.r}, {b.c, b.r}, EPS);
}

/// Whether the arc from `from` to `to` stays within a quarter turn more than the input arc.
bool arc_span_ok(const OffsetEdge& s, Vec2 from, Vec2 to) {
    const double proposed = sweep(ang(s.c, from), ang(s.c, to), s.ccw);
    const double input = sweep(ang(s.c, s.p0), ang(s.c, s.p1), s.ccw);
    return proposed <= input + SPAN_GROWTH;
}

// Picks the crossing nearest to the midpoint between the end of a and the start of b. Edges
// (0,0)-(10,0)-(10,10) moved left by 1 leave an end at (10,1) and a start at (9,0); the midpoint
// is (9.5,0.5) and the lines cross at (9,1).
std::optional<Vec2> join_offsets(const OffsetEdge& a, const OffsetEdge& b, double d) {
    const dxf::MeetPoints candidates = intersections(a, b);
    if (candidates.empty()) return std::nullopt;
    const Vec2 ref = (a.q1 + b.q0) * 0.5;
    Vec2 best = candidates[0];
    for (const Vec2& p : candidates)
        if (point_distance(p, ref) < point_distance(best, ref)) best = p;
    // Two straight edges keep their crossing however far out it lies, so a sharp corner stays
    // sharp.
    if (!a.is_arc && !b.is_arc) return best;
    // Whole circles can cross far from the corner. Such a point, or one that stretches an arc too
    // much, is refused and a connector takes its place.
    if (point_distance(best, ref) > 4.0 * d + 1e-09) return std::nullopt;
    if (a.is_arc && !arc_span_ok(a, a.q0, best)) return std::nullopt;
    if (b.is_arc && !arc_span_ok(b, best, b.q1)) return std::nullopt;
    return best;
}

} // namespace

ArcOfBulge bulge_arc(Vec2 p0, Vec2 p1, double bulge) {
    const std::optional<dxf::Arc> arc = dxf::bulge_edge_arc(p0, p1, bulge, 0.0);
    // A straight edge is the circle of infinite radius.
    if (!arc) return {(p0 + p1) * 0.5, std::numeric_limits<double>::infinity(), bulge > 0.0};
    return {arc->center, arc->radius, bulge > 0.0};
}

// A bulge is the tangent of a quarter of the swept angle: a half circle gives tan(45°) = 1, a
// quarter circle about 0.414, negative when clockwise.
double arc_bulge(Vec2 centre, Vec2 p0, Vec2 p1, bool ccw) {
    const double swept = sweep(ang(centre, p0), ang(centre, p1), ccw);
    if (swept < 1e-12) return 0.0;
    const double b = std::tan(swept / 4.0);
    return ccw ? b : -b;
}

std::optional<std::vector<BulgeVertex>> offset_polyline(const std::vector<BulgeVertex>& vertices, bool closed,
                                                        double distance, Vec2 click) {
    const double d = std::abs(distance);
    // Written as a negation so that a NaN distance is refused too.
    if (!(d >= EPS) || vertices.size() < 2) return std::nullopt;
    std::vector<OffsetEdge> segs = edge_segments(vertices, closed);
    if (segs.empty() || (closed && segs.size() < 2)) return std::nullopt;

    std::size_t nearest = 0;
    double nearest_dist = dist_to_seg(segs[0], click);
    for (std::size_t i = 1; i < segs.size(); ++i) {
        const double dist = dist_to_seg(segs[i], click);
        if (dist < nearest_dist) {
            nearest = i;
            nearest_dist = dist;
        }
    }
    const double off = side_of_click(segs[nearest], click) * d;
    for (OffsetEdge& s : segs) offset_seg(s, off);

    // The pointers refer into segs, which must not change size from here on. Leaving out a dropped
    // arc makes its neighbours adjacent, so they are joined directly.
    std::vector<OffsetEdge*> live;
    for (OffsetEdge& s : segs)
        if (!s.dropped) live.push_back(&s);
    if (live.empty() || (closed && live.size() < 2)) return std::nullopt;

    const std::size_t pairs = closed ? live.size() : live.size() - 1;
    // From the second pair on, a.q0 already holds the previous joint if there was one, so the span
    // test in join_offsets sees the trimmed arc.
    for (std::size_t i = 0; i < pairs; ++i) {
        OffsetEdge& a = *live[i];
        OffsetEdge& b = *live[(i + 1) % live.size()];
        if (const std::optional<Vec2> joint = join_offsets(a, b, d)) {
            a.q1 = *joint;
            b.q0 = *joint;
        } else {
            a.connector = true;
        }
    }

    std::vector<BulgeVertex> out;
    for (const OffsetEdge* s : live) {
        // With both ends in one place, rounding could read the sweep as nearly a full turn and
        // give a huge bulge.
        if (s->is_arc && point_distance(s->q0, s->q1) < EPS) continue;
        const double bulge = s->is_arc ? arc_bulge(s->c, s->q0, s->q1, s->ccw) : 0.0;
        out.push_back({s->q0.x, s->q0.y, bulge});
        if (s->connector) out.push_back({s->q1.x, s->q1.y, 0.0});
    }
    if (!closed) out.push_back({live.back()->q1.x, live.back()->q1.y, 0.0});

    std::vector<BulgeVertex> clean;
    for (const BulgeVertex& v : out) {
        if (!clean.empty() && point_distance({clean.back().x, clean.back().y}, {v.x, v.y}) < MERGE) {
            // A bulge belongs to the edge leaving its vertex, so an arc's bulge has to move to the
            // vertex that stays.
            if (std::abs(v.bulge) > BULGE_ZERO) clean.back().bulge = v.bulge;
            continue;
        }
        clean.push_back(v);
    }
    // A closed polyline implies its last edge, so a final vertex on top of the first would add one
    // of no length.
    if (closed && clean.size() >= 2 &&
        point_distance({clean.back().x, clean.back().y}, {clean.front().x, clean.front().y}) < MERGE)
        clean.pop_back();
    if (clean.size() < 2) return std::nullopt;
    return clean;
}

} // namespace pelmio
