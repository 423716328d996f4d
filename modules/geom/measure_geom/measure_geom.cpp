/*
 * Measures lengths, angles, areas and perimeters, on plain points and on closed drawing entities,
 * and formats the results as text. closed_shape_of picks a path by entity type: polylines go
 * through lwpolyline_vertices and boundary_metrics, hatches through hatch_loops and
 * hatch_outer_loops, while circles and full ellipses use formulas. Hatch edges become directed
 * pieces holding a share of the area integral, which edge_loop chains and sums. The sampled
 * outlines serve containment tests. Entities that cannot be read or enclose no area give an empty
 * result, whereas the angle functions throw UserError for zero-length input.
 */
#include "modules/geom/measure_geom/measure_geom.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "core/base/user_error.h"
#include "dxf/document/entity_types.h"
#include "dxf/geometry/attr_access.h"
#include "dxf/entities/hatch.h"
#include "dxf/math/angles.h"
#include "dxf/math/bspline.h"
#include "dxf/math/construction_ellipse.h"
#include "dxf/math/intersect.h"
#include "dxf/math/ocs.h"
#include "dxf/math/polygons.h"

namespace pelmio::measure_geom {
namespace {

using dxf::PI;
// One point every 5 degrees. For a circle the sides of this ring lie up to about 0.1 percent of
// the radius inside the curve, which is why area and perimeter come from formulas instead.
constexpr int RING_POINTS = 72;

double side(Point a, Point b, Point c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); }

using dxf::geometry_detail::stored_point;

double stored_double(const dxf::Entity& e, const char* name, double fallback) {
    return dxf::geometry_detail::double_attr(e, name, fallback);
}

dxf::Vec3 extrusion_of(const dxf::Entity& e) { return dxf::geometry_detail::extrusion_of(e); }

/// Entities mirrored in the plane carry an extrusion pointing down −Z.
bool is_mirrored(const dxf::Entity& e) {
    try {
        const auto ext = stored_point(e, "extrusion");
        // For an extrusion of (0, 0, -1) the OCS x axis points along WCS -x, so the stored point
        // (10, 5) lies at (-10, 5) and arcs turn the other way; callers negate the bulge for that.
        return ext && ext->z < 0.0;
    } catch (const std::exception&) {
        return false;
    }
}

Point ocs_point_to_wcs(const dxf::OCS& ocs, double x, double y, double elevation) {
    try {
        const dxf::Vec3 w = ocs.to_wcs(dxf::Vec3(x, y, elevation));
        if (std::isfinite(w.x) && std::isfinite(w.y)) return {w.x, w.y};
    } catch (const std::exception&) {
        return {x, y}; // an extrusion the transform cannot use leaves the stored x and y
    }
    return {x, y};
}

// The largest absolute coordinate, at least 1, scales the closing tolerance: near 200,000 the
// factor 1e-9 allows a gap of 0.0002.
double span_of(const std::vector<dxf::LwVertex>& v) {
    double span = 1.0;
    for (const auto& p : v) span = std::max({span, std::abs(p.x), std::abs(p.y)});
    return span;
}

std::vector<BulgeVertex> lwpolyline_vertices(const dxf::LWPolyline& pl) {
    std::vector<dxf::LwVertex> v = pl.vertices();
    // A last vertex that repeats the first is dropped, because the measuring functions join the
    // last vertex to the first themselves. The bulge of the edge leading back stays, as it is
    // stored on the vertex before.
    if (v.size() >= 2 && std::hypot(v.back().x - v.front().x, v.back().y - v.front().y) <= 1e-9 * span_of(v))
        v.pop_back();
    const dxf::OCS ocs(extrusion_of(pl));
    const double elevation = stored_double(pl, "elevation", 0.0);
    const bool mirrored = is_mirrored(pl);
    std::vector<BulgeVertex> out;
    out.reserve(v.size());
    for (const auto& p : v) {
        const Point w = ocs_point_to_wcs(ocs, p.x, p.y, elevation);
        out.push_back({w.x, w.y, mirrored ? -p.bulge : p.bulge});
    }
    return out;
}

// Half the cross product is the edge's share of the area integral (x dy - y dx) / 2. For the
// triangle (0,0), (4,0), (4,3) the shares are 0, 6 and 0, which add up to its area 6; a clockwise
// walk gives -6.
double green_line(Point p, Point q) { return p.det(q) / 2.0; }

std::optional<GreenPiece> seg_from_points(std::vector<Point> pts) {
    if (pts.size() < 2) return std::nullopt;
    GreenPiece s;
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
        s.green += green_line(pts[i], pts[i + 1]);
        s.length += pts[i].distance(pts[i + 1]);
    }
    s.pts = std::move(pts);
    return s;
}

double reduce_2pi(double a) {
    double r = std::fmod(a, dxf::TAU);
    if (r < 0.0) r += dxf::TAU;
    return r;
}

/// One edge of an edge path as a directed piece in the hatch's OCS. A
/// clockwise arc or elliptic arc is stored with its angles negated, so the
/// counter-clockwise arc it covers runs from −end to −start.
std::optional<GreenPiece> edge_segment(const dxf::HatchEdge& edge) {
    switch (edge.type) {
    case dxf::HatchEdge::Line: {
        GreenPiece s;
        s.pts = {edge.start, edge.end};
        s.green = green_line(edge.start, edge.end);
        s.length = edge.start.distance(edge.end);
        return s;
    }
    case dxf::HatchEdge::Arc: {
        const double r = std::abs(edge.radius);
        if (r < EPS) return std::nullopt;
        // A clockwise edge stored as 30 to 90 covers -90 to -30. It is sampled counter-clockwise
        // over that range and reversed at the end, so the piece runs from -30 to -90.
        const double s_deg = edge.ccw ? edge.start_angle : -edge.end_angle;
        const double e_deg = edge.ccw ? edge.end_angle : -edge.start_angle;
        const double a0 = s_deg * PI / 180.0;
        double span = reduce_2pi((e_deg - s_deg) * PI / 180.0);
        // 0 to 360 degrees reduces to a span of 0, which therefore stands for the full circle.
        if (span < 1e-12) span = dxf::TAU;
        const double a1 = a0 + span;
        const int steps = std::max(2, static_cast<int>(std::ceil(span / ARC_STEP)));
        const Point c = edge.center;
        GreenPiece s;
        s.pts.reserve(static_cast<std::size_t>(steps) + 1);
        for (int k = 0; k <= steps; ++k) s.pts.push_back(c + Point::from_angle(a0 + span * k / steps, r));
        // The area integral over the arc in closed form, including the terms for a centre away
        // from the origin. Area and length thus do not depend on the number of sampled points.
        s.green = (r * r * span + c.x * r * (std::sin(a1) - std::sin(a0)) - c.y * r * (std::cos(a1) - std::cos(a0))) / 2.0;
        s.length = r * span;
        return edge.ccw ? s : s.reversed();
    }
    case dxf::HatchEdge::Ellipse: {
        dxf::ConstructionEllipse ce;
        ce.center = dxf::Vec3(edge.center, 0.0);
        ce.major_axis = dxf::Vec3(edge.major_axis, 0.0);
        ce.ratio = edge.radius;
        ce.start_param = (edge.ccw ? edge.start_angle : -edge.end_angle) * PI / 180.0;
        ce.end_param = (edge.ccw ? edge.end_angle : -edge.start_angle) * PI / 180.0;
        const double size = edge.major_axis.magnitude();
        std::vector<Point> pts;
        // The flattening tolerance is 1e-5 of the major axis, 0.01 for an axis of 1000. Unlike for
        // arcs, area and length are sums over the resulting chords.
        for (const dxf::Vec3& p : ce.flattening(std::max(size * 1e-5, 1e-9))) pts.push_back({p.x, p.y});
        auto s = seg_from_points(std::move(pts));
        if (s && !edge.ccw) return s->reversed();
        return s;
    }
    case dxf::HatchEdge::Spline: {
        double size = 0.0;
        const auto& defining = edge.control_points.empty() ? edge.fit_points : edge.control_points;
        if (!defining.empty()) {
            double xmin = defining[0].x, xmax = xmin, ymin = defining[0].y, ymax = ymin;
            for (Point p : defining) {
                xmin = std::min(xmin, p.x), xmax = std::max(xmax, p.x);
                ymin = std::min(ymin, p.y), ymax = std::max(ymax, p.y);
            }
            size = std::max(xmax - xmin, ymax - ymin);
        }
        std::vector<Point> pts;
        if (!edge.control_points.empty()) {
            std::vector<dxf::Vec3> cps;
            for (Point p : edge.control_points) cps.push_back(dxf::Vec3(p, 0.0));
            const dxf::BSpline spline(cps, static_cast<int>(edge.degree) + 1, edge.knots,
                                      edge.rational ? edge.weights : std::vector<double>{});
            for (const dxf::Vec3& p : spline.flattening(std::max(size * 1e-5, 1e-9))) pts.push_back({p.x, p.y});
        } else if (auto spline = dxf::global_bspline_interpolation(
                       [&] {
                           std::vector<dxf::Vec3> f;
                           for (Point p : edge.fit_points) f.push_back(dxf::Vec3(p, 0.0));
                           return f;
                       }(),
                       static_cast<int>(edge.degree))) {
            for (const dxf::Vec3& p : spline->flattening(std::max(size * 1e-5, 1e-9))) pts.push_back({p.x, p.y});
        }
        return seg_from_points(std::move(pts));
    }
    }
    return std::nullopt;
}

/// Chains the pieces of one edge path into a loop in OCS; gaps close by
/// straight joins that count for the area but not for the perimeter.
std::optional<HatchLoop> edge_loop(const std::vector<dxf::HatchEdge>& edges) {
    std::vector<GreenPiece> pieces;
    for (const auto& e : edges)
        if (auto s = edge_segment(e)) pieces.push_back(std::move(*s));
    if (pieces.empty()) return std::nullopt;
    double xmin = INFINITY, xmax = -INFINITY, ymin = INFINITY, ymax = -INFINITY;
    for (const auto& s : pieces)
        for (Point p : s.pts) {
            xmin = std::min(xmin, p.x), xmax = std::max(xmax, p.x);
            ymin = std::min(ymin, p.y), ymax = std::max(ymax, p.y);
        }
    const double tol = std::max({xmax - xmin, ymax - ymin, 1e-9}) * 1e-6;
    const auto meet = [tol](Point a, Point b) { return a.distance(b) <= tol; };
    // The first piece has no predecessor to align with, so the second decides: (4,0) to (0,0)
    // followed by (4,0) to (4,3) meets at the first piece's start, and that piece is turned round.
    // If its end already meets the second piece, it stays.
    if (pieces.size() > 1) {
        const GreenPiece& a = pieces[0];
        const GreenPiece& b = pieces[1];
        const bool end_meets = meet(a.pts.back(), b.pts.front()) || meet(a.pts.back(), b.pts.back());
        const bool start_meets = meet(a.pts.front(), b.pts.front()) || meet(a.pts.front(), b.pts.back());
        if (!end_meets && start_meets) pieces[0] = a.reversed();
    }
    // A later piece is turned when its tail, and not its head, touches the end of the chain so
    // far. This has to run in order, because the previous piece must have its final direction.
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const Point chain_end = pieces[i - 1].pts.back();
        if (!meet(pieces[i].pts.front(), chain_end) && meet(pieces[i].pts.back(), chain_end))
            pieces[i] = pieces[i].reversed();
    }
    double signed_area = 0.0, perimeter = 0.0;
    Ring outline;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const GreenPiece& s = pieces[i];
        // The join to the next piece adds about 0 where the ends meet and closes the area across a
        // gap. The modulo links the last piece to the first, so a single half circle is closed by
        // its chord.
        signed_area += s.green + green_line(s.pts.back(), pieces[(i + 1) % pieces.size()].pts.front());
        perimeter += s.length;
        for (Point p : s.pts)
            if (outline.empty() || outline.back().distance(p) > 1e-12) outline.push_back(p);
    }
    if (outline.size() > 1 && meet(outline.back(), outline.front())) outline.pop_back();
    if (outline.size() < 3) return std::nullopt;
    return HatchLoop{std::move(outline), std::abs(signed_area), perimeter};
}

/// Every loop of a hatch's boundary paths, in path order, outlines in WCS.
std::vector<HatchLoop> hatch_loops(const dxf::Hatch& h) {
    const dxf::OCS ocs(extrusion_of(h));
    double elevation = 0.0;
    try {
        elevation = stored_point(h, "elevation").value_or(dxf::Vec3{}).z;
    } catch (const std::exception&) {
        elevation = 0.0;
    }
    const bool mirrored = is_mirrored(h);
    std::vector<HatchLoop> out;
    for (const dxf::HatchPath& path : h.paths) {
        try {
            if (path.is_polyline()) {
                std::vector<BulgeVertex> v;
                for (const auto& hv : path.vertices) {
                    const Point w = ocs_point_to_wcs(ocs, hv.x, hv.y, elevation);
                    v.push_back({w.x, w.y, mirrored ? -hv.bulge : hv.bulge});
                }
                if (v.size() >= 2 && std::hypot(v.back().x - v.front().x, v.back().y - v.front().y) < 1e-9)
                    v.pop_back();
                // Two vertices are enough when the edges are arcs: two bulges of 1 form a full
                // circle.
                if (v.size() < 2) continue;
                const Metrics m = boundary_metrics(v);
                out.push_back({boundary_outline(v), m.area, m.perimeter});
                continue;
            }
            auto loop = edge_loop(path.edges);
            if (!loop) continue;
            // Area and perimeter were already measured in the hatch's own plane; the outline alone
            // moves to WCS.
            for (Point& p : loop->outline) p = ocs_point_to_wcs(ocs, p.x, p.y, elevation);
            out.push_back(std::move(*loop));
        } catch (const std::exception&) {
            continue; // a path that cannot be read is left out of the measurement
        }
    }
    return out;
}

Box box_of(const Ring& r) {
    Box b{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (Point p : r) b = {std::min(b.xmin, p.x), std::min(b.ymin, p.y), std::max(b.xmax, p.x), std::max(b.ymax, p.y)};
    return b;
}

// Compares area and bounding box, not vertices, so a repeated loop is recognised even when it
// starts at another vertex or runs the other way.
bool same_loop(const HatchLoop& a, const HatchLoop& b) {
    if (std::abs(a.area - b.area) > 1e-9 * std::max(a.area, b.area)) return false;
    const Box ba = box_of(a.outline), bb = box_of(b.outline);
    const double tol = 1e-9 * std::max({ba.xmax - ba.xmin, ba.ymax - ba.ymin, std::abs(ba.xmin), std::abs(ba.ymin),
                                        std::abs(ba.xmax), std::abs(ba.ymax), 1.0});
    return std::abs(ba.xmin - bb.xmin) <= tol && std::abs(ba.ymin - bb.ymin) <= tol &&
           std::abs(ba.xmax - bb.xmax) <= tol && std::abs(ba.ymax - bb.ymax) <= tol;
}

bool loop_inside(const HatchLoop& inner, const HatchLoop& outer) {
    // The strict comparison matters for duplicates: two equal loops must not count as inside each
    // other, or hatch_outer_loops would drop both.
    if (!(outer.area > inner.area)) return false;
    const std::size_t n = inner.outline.size();
    // About a dozen points are probed and a majority must lie inside, so that a few points on a
    // shared edge do not decide. With 72 points the step is 6, giving 12 probes, of which 7 must
    // be inside.
    const std::size_t k = std::max<std::size_t>(1, n / 12);
    std::size_t probes = 0, inside = 0;
    for (std::size_t i = 0; i < n; i += k) {
        ++probes;
        if (point_in_polygon(inner.outline[i].x, inner.outline[i].y, outer.outline)) ++inside;
    }
    return inside * 2 > probes;
}

std::string with_commas(double value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    const std::string s = buf;
    const std::size_t start = (s[0] == '-') ? 1 : 0;
    const std::size_t dot = std::min(s.find('.'), s.size());
    std::string out = s.substr(0, start);
    for (std::size_t i = start; i < dot; ++i) {
        // A comma goes in where a multiple of three digits remains before the point: 1234567.89
        // becomes 1,234,567.89. The check against start prevents a comma ahead of the first digit,
        // as in 123456.
        if (i > start && (dot - i) % 3 == 0) out += ',';
        out += s[i];
    }
    out += s.substr(dot);
    return out;
}

std::string fixed(double value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

} // namespace

GreenPiece GreenPiece::reversed() const {
    GreenPiece s;
    s.pts.assign(pts.rbegin(), pts.rend());
    // Walking a curve backwards negates its area integral but not its length.
    s.green = -green;
    s.length = length;
    return s;
}

double polygon_signed_area(const std::vector<Point>& pts) { return dxf::signed_area(pts); }

double polygon_area(const std::vector<Point>& pts) { return std::abs(polygon_signed_area(pts)); }

double polygon_perimeter(const std::vector<Point>& pts, bool closed) {
    const std::size_t n = pts.size();
    if (n < 2) return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i + 1 < n; ++i) sum += pts[i].distance(pts[i + 1]);
    if (closed) sum += pts[n - 1].distance(pts[0]);
    return sum;
}

bool segments_cross(Point p1, Point p2, Point p3, Point p4) {
    const double d1 = side(p3, p4, p1), d2 = side(p3, p4, p2);
    const double d3 = side(p1, p2, p3), d4 = side(p1, p2, p4);
    // An endpoint on the other segment's line gives an exact 0 and is not a crossing, so touching
    // and collinear segments are left out.
    if (d1 == 0.0 || d2 == 0.0 || d3 == 0.0 || d4 == 0.0) return false;
    return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0));
}

bool polygon_self_intersects(const std::vector<Point>& pts) {
    const std::size_t n = pts.size();
    if (n < 4) return false;
    // Starting at i + 2 skips the neighbour that shares a vertex; the first and last edges are
    // neighbours too, through the closing vertex. For (0,0), (2,2), (2,0), (0,2) edges 0 and 2
    // cross at (1,1).
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1) continue;
            if (segments_cross(pts[i], pts[(i + 1) % n], pts[j], pts[(j + 1) % n])) return true;
        }
    return false;
}

bool point_in_polygon(double x, double y, const std::vector<Point>& pts) { return dxf::crosses_odd({x, y}, pts); }

// A bulge is the tangent of a quarter of the sweep, so 1 means a half circle: points 2 apart give
// radius 1 and length π. A bulge near 0 is a straight edge and yields the chord.
double bulge_arc_length(Point p, Point q, double bulge) {
    const double c = p.distance(q);
    if (std::abs(bulge) < EPS || c < EPS) return c;
    return measure_geom::bulge_radius(p, q, bulge) * std::abs(bulge_sweep(bulge));
}

double bulge_segment_signed_area(Point p, Point q, double bulge) {
    if (std::abs(bulge) < EPS) return 0.0;
    const double r = measure_geom::bulge_radius(p, q, bulge);
    if (r < EPS) return 0.0;
    return dxf::Arc{{}, r, 0.0, bulge_sweep(bulge)}.segment_area();
}

Metrics boundary_metrics(const std::vector<BulgeVertex>& verts) {
    const std::size_t n = verts.size();
    if (n < 2) return {};
    std::vector<Point> pts;
    pts.reserve(n);
    for (const auto& v : verts) pts.push_back({v.x, v.y});
    // Polygon area and arc segments are added with their signs, and the absolute value is taken at
    // the end. A counter-clockwise square of side 2 with one bulge of 1 gives 4 + 1.57 = 5.57,
    // with a bulge of -1 it gives 2.43.
    double area = polygon_signed_area(pts), perimeter = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const Point p = pts[i], q = pts[(i + 1) % n];
        area += bulge_segment_signed_area(p, q, verts[i].z);
        perimeter += bulge_arc_length(p, q, verts[i].z);
    }
    return {std::abs(area), perimeter};
}

std::vector<Point> boundary_outline(const std::vector<BulgeVertex>& verts) {
    std::vector<Point> out;
    const std::size_t n = verts.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Point p{verts[i].x, verts[i].y}, q{verts[(i + 1) % n].x, verts[(i + 1) % n].y};
        out.push_back(p);
        const double b = verts[i].z;
        if (std::abs(b) < EPS) continue;
        const std::optional<dxf::Arc> arc = dxf::bulge_edge_arc(p, q, b, EPS);
        if (!arc) continue;
        const int steps = std::max(2, static_cast<int>(std::ceil(std::abs(arc->sweep) / ARC_STEP)));
        // The end point of the arc is left out, since it is the next vertex and gets added on its
        // turn. The minimum of two steps ensures a point off the chord.
        for (int k = 1; k < steps; ++k)
            out.push_back(arc->center + Point::from_angle(arc->start + arc->sweep * k / steps, arc->radius));
    }
    return out;
}

Metrics circle_metrics(double radius) {
    const double r = std::abs(radius);
    return {PI * r * r, dxf::TAU * r};
}

double ellipse_perimeter(double a, double b) {
    a = std::abs(a), b = std::abs(b);
    if (a + b < EPS) return 0.0;
    // Ramanujan's approximation, as the perimeter has no elementary closed form. h is 0 for a
    // circle, which leaves 2πr; the check above avoids dividing by 0.
    const double h = std::pow((a - b) / (a + b), 2);
    return PI * (a + b) * (1.0 + 3.0 * h / (10.0 + std::sqrt(4.0 - 3.0 * h)));
}

Metrics ellipse_metrics(double a, double b) { return {PI * std::abs(a) * std::abs(b), ellipse_perimeter(a, b)}; }

std::optional<Point> intersect_lines(Point a1, Point a2, Point b1, Point b2) {
    if (a1.distance(a2) < EPS || b1.distance(b2) < EPS) return std::nullopt;
    return dxf::line_intersection({a1, a2}, {b1, b2});
}

double angle_of_vectors(Point u, Point v) {
    // atan2 of cross and dot product needs no normalised vectors and stays accurate near 0 and 180
    // degrees, where an arc cosine loses digits. (1,0) and (-1,1) give 135.
    return std::abs(std::atan2(u.x * v.y - u.y * v.x, u.x * v.x + u.y * v.y)) * 180.0 / PI;
}

// Without both picks and an intersection, the angle is at most 90 degrees. With them, it lies
// between the rays from the intersection towards the picks: the x axis and the line y = x give 45
// without picks, but 135 when picked at (1,0) and (-1,-1).
AngleResult angle_between_lines(Point a1, Point a2, Point b1, Point b2, std::optional<Point> pick_a,
                                std::optional<Point> pick_b) {
    const Point u = a2 - a1, v = b2 - b1;
    if (u.magnitude() < EPS || v.magnitude() < EPS) throw UserError("長さのない線は測れません");
    const std::optional<Point> ip = intersect_lines(a1, a2, b1, b2);
    double angle;
    if (ip && pick_a && pick_b) {
        const auto ray = [&ip](Point p, Point q, Point pick) {
            const Point d = q - p;
            double t = (pick - *ip).dot(d);
            // A pick that projects onto the intersection names no side, so the segment's midpoint
            // decides. The tolerance uses the squared length of d because t is itself a product
            // with d.
            if (std::abs(t) <= 1e-9 * d.dot(d)) t = ((p + q) / 2.0 - *ip).dot(d);
            return t >= 0.0 ? d : -d;
        };
        angle = angle_of_vectors(ray(a1, a2, *pick_a), ray(b1, b2, *pick_b));
    } else {
        angle = angle_of_vectors(u, v);
        if (angle > 90.0) angle = 180.0 - angle;
    }
    angle = std::clamp(angle, 0.0, 180.0);
    return {angle, 180.0 - angle, ip};
}

AngleResult angle_at_vertex(Point vertex, Point p1, Point p2) {
    const Point u = p1 - vertex, v = p2 - vertex;
    if (u.magnitude() < EPS || v.magnitude() < EPS) throw UserError("頂点と同じ位置の点は使えません");
    const double angle = std::clamp(angle_of_vectors(u, v), 0.0, 180.0);
    return {angle, 180.0 - angle, std::nullopt};
}

bool lwpolyline_is_closed(const dxf::EntityPtr& entity) {
    const auto* pl = dynamic_cast<const dxf::LWPolyline*>(entity.get());
    if (!pl) return false;
    try {
        const auto& v = pl->vertices();
        if (v.size() < 2) return false;
        // Bit 1 of the flags marks a closed polyline. Without it, a last vertex on the first also
        // counts, from four stored vertices on: a triangle drawn this way has three corners and
        // the repeat.
        if (pl->get_int(pl->schema().index_of("flags"), 0) & 1) return true;
        if (v.size() < 4) return false;
        return std::hypot(v.back().x - v.front().x, v.back().y - v.front().y) <= 1e-9 * span_of(v);
    } catch (const std::exception&) {
        return false;
    }
}

bool ellipse_is_full(const dxf::EntityPtr& entity) {
    if (!entity || entity->dxftype() != "ELLIPSE") return false;
    try {
        const double s = stored_double(*entity, "start_param", 0.0);
        const double e = stored_double(*entity, "end_param", dxf::TAU);
        return std::abs(std::abs(e - s) - dxf::TAU) < 1e-6;
    } catch (const std::exception&) {
        return false;
    }
}

// Loops inside a larger one are left out and not subtracted: a 10 by 10 boundary with a 2 by 2
// island yields area 100, not 96.
std::vector<HatchLoop> hatch_outer_loops(const dxf::EntityPtr& entity) {
    const auto* h = dynamic_cast<const dxf::Hatch*>(entity.get());
    if (!h) return {};
    std::vector<HatchLoop> loops;
    for (auto& l : hatch_loops(*h))
        if (l.area > 0.0) loops.push_back(std::move(l));
    std::vector<HatchLoop> out;
    for (std::size_t i = 0; i < loops.size(); ++i) {
        bool inner = false;
        for (std::size_t j = 0; j < loops.size() && !inner; ++j)
            if (j != i && loop_inside(loops[i], loops[j])) inner = true;
        if (inner) continue;
        // A file may hold one loop twice; the room is measured once.
        if (std::any_of(out.begin(), out.end(), [&](const HatchLoop& o) { return same_loop(o, loops[i]); })) continue;
        // Copied, not moved, because later loops are still tested against loops[i].
        out.push_back(loops[i]);
    }
    return out;
}

// The box may exceed the hatch: curves are not sampled but enclosed by padding around a known
// point or by their defining points.
std::optional<Box> hatch_bbox(const dxf::EntityPtr& entity) {
    const auto* h = dynamic_cast<const dxf::Hatch*>(entity.get());
    if (!h) return std::nullopt;
    try {
        const dxf::OCS ocs(extrusion_of(*h));
        const double elevation = stored_point(*h, "elevation").value_or(dxf::Vec3{}).z;
        Box b{INFINITY, INFINITY, -INFINITY, -INFINITY};
        bool any = false;
        const auto add = [&](Point p) {
            const Point w = ocs_point_to_wcs(ocs, p.x, p.y, elevation);
            b = {std::min(b.xmin, w.x), std::min(b.ymin, w.y), std::max(b.xmax, w.x), std::max(b.ymax, w.y)};
            any = true;
        };
        const auto add_padded = [&](Point p, double pad) {
            add({p.x - pad, p.y - pad});
            add({p.x + pad, p.y + pad});
        };
        for (const auto& path : h->paths) {
            if (path.is_polyline()) {
                const auto& v = path.vertices;
                for (std::size_t i = 0; i < v.size(); ++i) {
                    const Point p{v[i].x, v[i].y};
                    if (std::abs(v[i].bulge) > 1e-12 && v.size() > 1) {
                        const Point q{v[(i + 1) % v.size()].x, v[(i + 1) % v.size()].y};
                        // The arc's circle passes through p, so no point of it is further from p
                        // than the diameter. A half circle over a chord of 2 has radius 1 and is
                        // padded by 2.
                        add_padded(p, 2.0 * measure_geom::bulge_radius(p, q, v[i].bulge));
                    } else {
                        add(p);
                    }
                }
                continue;
            }
            for (const auto& e : path.edges) {
                switch (e.type) {
                case dxf::HatchEdge::Line: add(e.start), add(e.end); break;
                case dxf::HatchEdge::Arc: add_padded(e.center, std::abs(e.radius)); break;
                case dxf::HatchEdge::Ellipse: add_padded(e.center, e.major_axis.magnitude()); break;
                default:
                    for (Point p : e.control_points) add(p);
                    for (Point p : e.fit_points) add(p);
                }
            }
        }
        // Adding the four limits gives a non-finite sum if one of them is infinite or NaN, so one
        // test covers them.
        if (!any || !std::isfinite(b.xmin + b.ymin + b.xmax + b.ymax)) return std::nullopt;
        return b;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<ClosedShape> closed_shape_of(const dxf::EntityPtr& entity) {
    if (!entity) return std::nullopt;
    try {
        const std::string& type = entity->dxftype();
        if (type == "LWPOLYLINE") {
            if (!lwpolyline_is_closed(entity)) return std::nullopt;
            // lwpolyline_is_closed has already confirmed the object type with a dynamic_cast,
            // which this static_cast relies on.
            const auto verts = lwpolyline_vertices(static_cast<const dxf::LWPolyline&>(*entity));
            if (verts.size() < 2) return std::nullopt;
            const Metrics m = boundary_metrics(verts);
            if (!(m.area > 0.0)) return std::nullopt;
            return ClosedShape{"polyline", m.area, m.perimeter, {boundary_outline(verts)}};
        }
        if (type == "CIRCLE") {
            const double r = stored_double(*entity, "radius", 0.0);
            // Written as a negation so that NaN is rejected together with 0 and negative values.
            if (!(r > 0.0)) return std::nullopt;
            const dxf::Vec3 c = stored_point(*entity, "center").value_or(dxf::Vec3{});
            // A circle's centre is stored in OCS and has to be transformed; an ellipse, further
            // down, stores its centre and major axis in WCS.
            const Point centre = ocs_point_to_wcs(dxf::OCS(extrusion_of(*entity)), c.x, c.y, c.z);
            const Metrics m = circle_metrics(r);
            Ring ring;
            ring.reserve(RING_POINTS);
            for (int k = 0; k < RING_POINTS; ++k) ring.push_back(centre + Point::from_angle(dxf::TAU * k / RING_POINTS, r));
            return ClosedShape{"circle", m.area, m.perimeter, {std::move(ring)}};
        }
        if (type == "ELLIPSE") {
            if (!ellipse_is_full(entity)) return std::nullopt;
            dxf::ConstructionEllipse ce;
            ce.center = stored_point(*entity, "center").value_or(dxf::Vec3{});
            ce.major_axis = stored_point(*entity, "major_axis").value_or(dxf::Vec3{});
            ce.extrusion = extrusion_of(*entity);
            ce.ratio = stored_double(*entity, "ratio", 1.0);
            const double a = ce.major_axis.magnitude(), b = a * ce.ratio;
            if (!(a > 0.0) || !(b > 0.0)) return std::nullopt;
            const Metrics m = ellipse_metrics(a, b);
            Ring ring;
            ring.reserve(RING_POINTS);
            for (int k = 0; k < RING_POINTS; ++k) {
                const dxf::Vec3 p = ce.point(dxf::TAU * k / RING_POINTS);
                ring.push_back({p.x, p.y});
            }
            return ClosedShape{"ellipse", m.area, m.perimeter, {std::move(ring)}};
        }
        if (type == "HATCH") {
            auto loops = hatch_outer_loops(entity);
            if (loops.empty()) return std::nullopt;
            ClosedShape s{"hatch", 0.0, 0.0, {}};
            // Separate areas of one hatch are added up while their outlines stay apart: loops of
            // 12 and 8 make 20.
            for (auto& l : loops) {
                s.area += l.area;
                s.perimeter += l.perimeter;
                s.outlines.push_back(std::move(l.outline));
            }
            return s;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return std::nullopt;
}

bool shape_contains(const ClosedShape& shape, double x, double y) {
    return std::any_of(shape.outlines.begin(), shape.outlines.end(),
                       [x, y](const Ring& r) { return point_in_polygon(x, y, r); });
}

std::string format_length(double value) { return with_commas(value, 1) + " mm"; }

// Small areas get more decimals so that they do not read as 0.00: 12,345,678 mm² gives 12.35 m²,
// 5000 gives 0.0050 m² and 50 gives 0.000050 m². An exact 0 keeps two decimals.
std::string format_area_m2(double area) {
    const double m = area / 1'000'000.0;
    if (m == 0.0 || std::abs(m) >= 0.01) return with_commas(m, 2) + " m²";
    if (std::abs(m) >= 0.0001) return fixed(m, 4) + " m²";
    return fixed(m, 6) + " m²";
}

std::string format_area_mm2(double area) {
    return (std::abs(area) >= 100.0 ? with_commas(area, 0) : fixed(area, 2)) + " mm²";
}

std::string format_area_result(double area, double perimeter) {
    return "面積 " + format_area_m2(area) + "（" + format_area_mm2(area) + "）／周長 " + format_length(perimeter);
}

std::string format_angle_result(double angle, double supplement) {
    return "角度 " + fixed(angle, 2) + "°（補角 " + fixed(supplement, 2) + "°）";
}

} // namespace pelmio::measure_geom
