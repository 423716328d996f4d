/*
 * Holds the geometry and the edits of 2D polylines, whose vertices carry a point, two widths and
 * the bulge of the edge that leaves them. Questions about an edge go through arc_of, which turns
 * the bulge into an arc or reports a straight edge, and the callers then branch on that.
 * nearest_edge yields the edge index and the parameter t that insert_vertex takes. The edits
 * return a changed copy and leave their input alone; one that cannot be done throws PlineEditError
 * with a message. The last functions turn lines and arcs into pieces and choose the tolerance for
 * joining them.
 */
#include "modules/edit/pline_edit/pline_edit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "dxf/math/angles.h"
#include "dxf/math/bulge.h"

namespace pelmio::pline_edit {

namespace {

// The negated comparison makes a NaN bulge count as straight.
bool is_straight(double bulge) { return !(std::abs(bulge) >= BULGE_EPS); }

} // namespace

Vertices normalize(const std::vector<dxf::LwVertex>& points) {
    Vertices out;
    out.reserve(points.size());
    for (const dxf::LwVertex& v : points) out.push_back({v.x, v.y, v.start_width, v.end_width, v.bulge});
    return out;
}

Vertices normalize(const std::vector<Point>& points) {
    Vertices out;
    out.reserve(points.size());
    for (const Point& p : points) out.push_back({p.x, p.y});
    return out;
}

std::vector<dxf::LwVertex> to_lw_points(const Vertices& vertices) {
    std::vector<dxf::LwVertex> out;
    out.reserve(vertices.size());
    for (const Vertex& v : vertices) {
        dxf::LwVertex lw{v.x, v.y, v.start_width, v.end_width, v.bulge};
        // Only values other than zero are flagged as present.
        if (v.start_width != 0.0) lw.present |= dxf::LwVertex::START_WIDTH;
        if (v.end_width != 0.0) lw.present |= dxf::LwVertex::END_WIDTH;
        if (v.bulge != 0.0) lw.present |= dxf::LwVertex::BULGE;
        out.push_back(lw);
    }
    return out;
}

dxf::PointList xyseb(const Vertices& vertices) {
    dxf::PointList out;
    out.reserve(vertices.size());
    for (const Vertex& v : vertices) out.push_back({v.x, v.y, v.start_width, v.end_width, v.bulge});
    return out;
}

// A closed polyline has one more edge, from the last vertex back to the first: four vertices give
// four edges closed and three open.
std::size_t edge_count(std::size_t n, bool closed) {
    if (n < 2) return 0;
    return closed ? n : n - 1;
}

Edge edge(const Vertices& points, std::size_t i, bool closed) {
    if (i >= edge_count(points.size(), closed))
        throw std::out_of_range("polyline edge index " + std::to_string(i) + " out of range");
    const Vertex& a = points[i];
    // The index wraps only for the closing edge, since the check above refuses that index on an
    // open polyline.
    const Vertex& b = points[(i + 1) % points.size()];
    return {a.xy(), b.xy(), a.bulge};
}

// An empty result means "treat as the chord from p0 to p1". The sweep keeps the sign of the
// direction, so start + sweep × t runs from p0 to p1 either way round.
std::optional<dxf::Arc> arc_of(Point p0, Point p1, double bulge) {
    if (is_straight(bulge)) return std::nullopt;
    const std::optional<Point> centre = dxf::bulge_center(p0, p1, bulge);
    if (!centre) return std::nullopt;
    return dxf::Arc{*centre, dxf::bulge_radius(p0, p1, bulge), std::atan2(p0.y - centre->y, p0.x - centre->x),
                    dxf::bulge_sweep(bulge)};
}

Point point_on_edge(Point p0, Point p1, double bulge, double t) {
    const std::optional<dxf::Arc> a = arc_of(p0, p1, bulge);
    if (!a) return p0 + (p1 - p0) * t;
    return a->at(a->start + a->sweep * t);
}

EdgePoint nearest_on_edge(Point p0, Point p1, double bulge, Point q) {
    const std::optional<dxf::Arc> a = arc_of(p0, p1, bulge);
    if (!a) {
        const dxf::Segment edge{p0, p1};
        const double t = std::clamp(edge.project(q), 0.0, 1.0);
        const Point p = edge.at(t);
        return {t, p, q.distance(p)};
    }
    const double angle = std::atan2(q.y - a->center.y, q.x - a->center.x);
    // The angle turned from the arc's start, measured in the arc's own direction so that it
    // compares with the unsigned span. For a clockwise quarter from 90° and q at 30°, phi is 60°
    // and t is 2/3.
    const double phi = a->sweep > 0.0 ? dxf::normalize_rad(angle - a->start) : dxf::normalize_rad(a->start - angle);
    const double span = std::abs(a->sweep);
    if (phi <= span) {
        const double t = phi / span;
        return {t, point_on_edge(p0, p1, bulge, t), std::abs(q.distance(a->center) - a->radius)};
    }
    // Outside the span the nearest point is one of the ends, p0 on a tie.
    const double d0 = q.distance(p0);
    const double d1 = q.distance(p1);
    if (d0 <= d1) return {0.0, p0, d0};
    return {1.0, p1, d1};
}

double edge_length(Point p0, Point p1, double bulge) {
    const std::optional<dxf::Arc> a = arc_of(p0, p1, bulge);
    if (!a) return p0.distance(p1);
    return a->length();
}

std::vector<Point> flatten_edge(Point p0, Point p1, double bulge, double max_step_deg) {
    const std::optional<dxf::Arc> a = arc_of(p0, p1, bulge);
    if (!a) return {p0, p1};
    const double sweep_deg = std::abs(a->sweep) * 180.0 / dxf::PI;
    // A sweep of 90° with steps of at most 40° gives 2.25, so three pieces.
    const double steps = std::ceil(sweep_deg / max_step_deg);
    // A step that is not positive or a NaN leaves the fewest pieces.
    const std::size_t n = steps >= 2.0 && std::isfinite(steps) ? static_cast<std::size_t>(steps) : 2;
    std::vector<Point> out;
    out.reserve(n + 1);
    out.push_back(p0);
    for (std::size_t k = 1; k < n; ++k)
        out.push_back(a->at(a->start + a->sweep * static_cast<double>(k) / static_cast<double>(n)));
    // Both ends are stored as given instead of being computed from the angle, so neighbouring
    // edges meet exactly.
    out.push_back(p1);
    return out;
}

std::vector<Point> flatten(const Vertices& points, bool closed, double max_step_deg) {
    std::vector<Point> out;
    const std::size_t m = edge_count(points.size(), closed);
    for (std::size_t i = 0; i < m; ++i) {
        const Edge e = edge(points, i, closed);
        const std::vector<Point> part = flatten_edge(e.p0, e.p1, e.bulge, max_step_deg);
        // Later parts skip their first point, which repeats the last one of the part before. A
        // closed polyline therefore ends with its first point again.
        out.insert(out.end(), part.begin() + (out.empty() ? 0 : 1), part.end());
    }
    return out;
}

// A bulge is the tangent of a quarter of the sweep: a half circle gives 1, a quarter circle about
// 0.414.
double bulge_from_sweep(double sweep) { return std::tan(sweep / 4.0); }

// Finds the circle through the three points and returns the bulges of p0 to pm and pm to p1. For
// (1,0), (0,1), (−1,0) both are about 0.414.
std::pair<double, double> bulges_through(Point p0, Point pm, Point p1) {
    const Point a = pm - p0;
    const Point b = p1 - pm;
    const double cross = a.det(b);
    // Points in a line have no circle; returning here also avoids dividing by a d near zero.
    if (std::abs(cross) <= 1e-12 * std::max(a.magnitude() * b.magnitude(), 1e-300)) return {0.0, 0.0};
    const double d = 2.0 * (p0.x * (pm.y - p1.y) + pm.x * (p1.y - p0.y) + p1.x * (p0.y - pm.y));
    const double s0 = p0.dot(p0), sm = pm.dot(pm), s1 = p1.dot(p1);
    const double cx = (s0 * (pm.y - p1.y) + sm * (p1.y - p0.y) + s1 * (p0.y - pm.y)) / d;
    const double cy = (s0 * (p1.x - pm.x) + sm * (p0.x - p1.x) + s1 * (pm.x - p0.x)) / d;
    // The turn direction makes both sweeps positive for normalizing and then gives the bulges
    // their sign.
    const double sense = cross > 0.0 ? 1.0 : -1.0;
    const double a0 = std::atan2(p0.y - cy, p0.x - cx);
    const double am = std::atan2(pm.y - cy, pm.x - cx);
    const double a1 = std::atan2(p1.y - cy, p1.x - cx);
    const double s_a = dxf::normalize_rad((am - a0) * sense);
    const double s_b = dxf::normalize_rad((a1 - am) * sense);
    return {std::tan(sense * s_a / 4.0), std::tan(sense * s_b / 4.0)};
}

std::optional<EdgeHit> nearest_edge(const Vertices& points, bool closed, Point q) {
    std::optional<EdgeHit> best;
    const std::size_t m = edge_count(points.size(), closed);
    for (std::size_t i = 0; i < m; ++i) {
        const Edge e = edge(points, i, closed);
        const EdgePoint hit = nearest_on_edge(e.p0, e.p1, e.bulge, q);
        // The strict comparison keeps the lower index when two edges are equally near, as at a
        // shared vertex.
        if (!best || hit.distance < best->distance) best = EdgeHit{i, hit.t, hit.point, hit.distance};
    }
    return best;
}

std::optional<VertexHit> nearest_vertex(const Vertices& points, Point q) {
    std::optional<VertexHit> best;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double d = q.distance(points[i].xy());
        if (!best || d < best->distance) best = VertexHit{i, d};
    }
    return best;
}

Vertices insert_vertex(const Vertices& points, bool closed, std::size_t edge_index, double t, std::optional<Point> at) {
    const std::size_t n = points.size();
    if (edge_index >= edge_count(n, closed)) throw PlineEditError("そこには辺がありません");
    // Written so that a NaN t is refused too.
    if (!(t > END_GAP_REL && t < 1.0 - END_GAP_REL))
        throw PlineEditError("辺の端 (頂点) のすぐそばです。頂点と頂点の間をクリックしてください");
    const Vertex& v = points[edge_index];
    const Point p0 = v.xy();
    const Point p1 = points[(edge_index + 1) % n].xy();
    // The width at the split lies on the old taper, so the two halves join without a step: 0 to 4
    // split at 0.25 gives 1.
    const double w_mid = v.start_width + (v.end_width - v.start_width) * t;
    Point where;
    double b1 = 0.0, b2 = 0.0;
    if (!at) {
        where = point_on_edge(p0, p1, v.bulge, t);
        if (const std::optional<dxf::Arc> a = arc_of(p0, p1, v.bulge)) {
            // Splitting the sweep in the ratio t to 1 − t keeps both halves on the old circle.
            b1 = std::tan(a->sweep * t / 4.0);
            b2 = std::tan(a->sweep * (1.0 - t) / 4.0);
        }
    } else {
        const double tol = std::max(edge_length(p0, p1, v.bulge), 1e-12) * END_GAP_REL;
        if (at->distance(p0) <= tol || at->distance(p1) <= tol)
            throw PlineEditError("隣の頂点と同じ位置です。別の位置をクリックしてください");
        where = *at;
        // A straight edge stays two straight edges through the given point; an arc is refitted
        // through it.
        if (arc_of(p0, p1, v.bulge)) std::tie(b1, b2) = bulges_through(p0, where, p1);
    }
    Vertices out = points;
    out[edge_index] = {v.x, v.y, v.start_width, w_mid, b1};
    // v refers to the input and not to the copy, so its old end width is still there after the
    // line above. On the closing edge the new vertex goes to the end of the list and the first
    // vertex stays first.
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(edge_index) + 1, Vertex{where.x, where.y, w_mid, v.end_width, b2});
    return out;
}

bool same_circle(const dxf::Arc& a, const dxf::Arc& b) {
    const double tol = std::max({a.radius, b.radius, 1e-09}) * SAME_CIRCLE_REL;
    // The direction must agree as well: two arcs of one circle that run against each other cannot
    // become one.
    return a.center.distance(b.center) <= tol && std::abs(a.radius - b.radius) <= tol &&
           (a.sweep > 0.0) == (b.sweep > 0.0);
}

double merged_bulge(Point p0, Point pm, Point p1, double b_a, double b_b) {
    const std::optional<dxf::Arc> a = arc_of(p0, pm, b_a);
    const std::optional<dxf::Arc> b = arc_of(pm, p1, b_b);
    if (!a || !b || !same_circle(*a, *b)) return 0.0;
    const double sum = a->sweep + b->sweep;
    // Near a full turn the tangent grows without bound and the ends meet, so no bulge can describe
    // the joined arc.
    if (std::abs(sum) >= dxf::TAU * 0.999999999) return 0.0;
    return std::tan(sum / 4.0);
}

Vertices delete_vertex(const Vertices& points, bool closed, std::size_t index) {
    const std::size_t n = points.size();
    if (index >= n) throw PlineEditError("そこには頂点がありません");
    if (n <= 2)
        throw PlineEditError("頂点が 2 つしかないので消せません (消すと線でなくなります)。線ごと消すときは [削除] を使ってください");
    Vertices out = points;
    if (!closed && index == 0) {
        out.erase(out.begin());
        return out;
    }
    if (!closed && index == n - 1) {
        out.pop_back();
        // This bulge belonged to the edge that went away with the last vertex.
        out.back().bulge = 0.0;
        return out;
    }
    // Both neighbours wrap around: for index 0 of a closed four-vertex shape they are 3 and 1.
    const std::size_t prev = (index + n - 1) % n;
    const std::size_t next = (index + 1) % n;
    const Vertex& p = points[prev];
    const Vertex& d = points[index];
    // The joined edge runs from the start width of the first edge to the end width of the second.
    // It is written before the erase, which would shift the indexes.
    out[prev] = {p.x, p.y, p.start_width, d.end_width, merged_bulge(p.xy(), d.xy(), points[next].xy(), p.bulge, d.bulge)};
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(index));
    // Two straight edges between the same two points enclose nothing; with an arc among them the
    // shape is kept.
    if (closed && out.size() == 2 && is_straight(out[0].bulge) && is_straight(out[1].bulge))
        throw PlineEditError(
            "閉じた 3 頂点の形から頂点を消すと、行って戻るだけの線になります。先に [開く / 閉じる] で開いてから消してください");
    return out;
}

Shape toggle_closed(const Vertices& points, bool closed, double tol) {
    if (closed) return {points, false};
    if (points.size() < 2) throw PlineEditError("頂点が足りないので閉じられません");
    Vertices out = points;
    // A last vertex lying on the first would leave a closing edge of almost no length, so it is
    // dropped and the edge before it ends at the first vertex.
    if (out.size() >= 3 && out.back().xy().distance(out.front().xy()) <= tol) out.pop_back();
    if (out.size() == 2 && is_straight(out[0].bulge) && is_straight(out[1].bulge))
        throw PlineEditError("頂点が 2 つの直線は、閉じても形になりません");
    return {std::move(out), true};
}

Piece piece_from_line(Point start, Point end) { return {start, end, 0.0}; }

std::optional<Piece> piece_from_arc(Point center, double radius, double start_deg, double end_deg) {
    // Arcs run counterclockwise, so 350° to 10° is a sweep of 20°. Equal angles give zero and are
    // refused below.
    const double sweep_deg = dxf::normalize_deg(end_deg - start_deg);
    // Written so that a NaN refuses as well.
    if (!(sweep_deg > 1e-09) || !(radius > 0.0)) return std::nullopt;
    const double a0 = start_deg * dxf::PI / 180.0;
    const double a1 = (start_deg + sweep_deg) * dxf::PI / 180.0;
    return Piece{center + Point::from_angle(a0, radius), center + Point::from_angle(a1, radius),
                 bulge_from_sweep(sweep_deg * dxf::PI / 180.0)};
}

double join_tolerance(const std::vector<Piece>& pieces, double base, double rel) {
    double shortest = std::numeric_limits<double>::infinity();
    for (const Piece& p : pieces) {
        const double len = edge_length(p.start, p.end, p.bulge);
        // Pieces of zero length are left out, as they would push the tolerance down to its floor.
        if (len > 0.0) shortest = std::min(shortest, len);
    }
    if (!std::isfinite(shortest)) return base;
    // With base 0.1, rel 0.01 and a shortest piece of 5 the result is 0.05; base is the upper
    // limit unless it is itself below the floor of 1e-09.
    return std::max(1e-09, std::min(base, shortest * rel));
}

} // namespace pelmio::pline_edit
