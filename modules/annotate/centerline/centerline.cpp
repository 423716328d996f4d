/*
 * Works out centre lines and centre points from plain numbers, with a layer on top that reads them
 * out of drawing entities. The entity functions first bring stored coordinates into the world
 * through wcs_xy or poly_xyb, then hand plain points and vertices to the geometry functions, which
 * know nothing of entities. Polylines split two ways: with an arc side they go through the outline
 * functions, which use bulges, and otherwise through the simpler polygon and rectangle ones. No
 * state is kept between calls. Most entity readers log a failed read and return an empty or
 * neutral result, so one damaged entity does not stop a run over many.
 */
#include "modules/annotate/centerline/centerline.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/base/log.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/tables.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/math/angles.h"
#include "dxf/math/bulge.h"
#include "dxf/math/intersect.h"
#include "dxf/math/ocs.h"
#include "dxf/named/table_rows.h"
#include "dxf/model/type_ids.h"
#include "modules/geom/pick_geom/entity_reads.h"

namespace pelmio::centerline {

namespace {

namespace ids = dxf::type_ids;
using dxf::Vec3;

// TINY guards divisions and near-zero bulges, angles and areas; SAME is the coarser distance, in
// drawing units, at which two points count as one.
constexpr double TINY = 1e-12;
constexpr double SAME = 1e-09;

// Lengthens both ends by e. A segment too short to have a direction comes back unchanged, and so
// does one with e of zero or less, so a negative overshoot never shortens a line.
Segment extend(const Segment& s, double e) {
    const Point d = s.b - s.a;
    const double len = d.magnitude();
    if (len < TINY || e <= 0) return s;
    const Point u = d / len;
    return {s.a - u * e, s.b + u * e};
}

// Compares x and y separately, so the tolerance is a small square around the point, not a circle.
bool same_point(Point a, Point b) { return std::abs(a.x - b.x) <= SAME && std::abs(a.y - b.y) <= SAME; }

// Drops consecutive repeats and a last point that repeats the first, so a square drawn with five
// points comes out with four. Corner counts and side lengths elsewhere rely on this; a repeat that
// is not adjacent stays.
std::vector<Point> dedupe_closed(const std::vector<Point>& points) {
    std::vector<Point> out;
    for (const Point& p : points)
        if (out.empty() || !same_point(out.back(), p)) out.push_back(p);
    // The size check keeps a single remaining point from being compared with itself and removed.
    if (out.size() > 1 && same_point(out.front(), out.back())) out.pop_back();
    return out;
}

Point mean(const std::vector<Point>& points) {
    Point s{};
    for (const Point& p : points) s += p;
    return points.empty() ? s : s / static_cast<double>(points.size());
}

// One side of an outline from p to q, with the bulge taken from the vertex where it starts.
struct Edge {
    Point p;
    Point q;
    double bulge;
};

// Pairs each vertex with the next one. Only a closed outline gets the side from the last vertex
// back to the first, and that side uses the last vertex's bulge; in an open one that bulge is
// ignored.
std::vector<Edge> edges(const std::vector<Vertex>& v, bool closed) {
    std::vector<Edge> out;
    const std::size_t n = v.size();
    for (std::size_t i = 0; i + 1 < n; ++i) out.push_back({{v[i].x, v[i].y}, {v[i + 1].x, v[i + 1].y}, v[i].bulge});
    if (closed && n > 0) out.push_back({{v[n - 1].x, v[n - 1].y}, {v[0].x, v[0].y}, v[n - 1].bulge});
    return out;
}

bool has_bulge(const std::vector<Vertex>& v, bool closed) {
    for (const Edge& e : edges(v, closed))
        if (std::abs(e.bulge) > TINY) return true;
    return false;
}

// Tells whether a direction lies on an arc by measuring how far it is from the start, going the
// way the arc turns. With start 350°, sweep 20° and angle 5°, the difference is -345°, which wraps
// to 15° and is inside. The angles are in radians.
bool angle_in_sweep(double angle, double start, double sweep) {
    double d = sweep >= 0 ? std::fmod(angle - start, dxf::TAU) : std::fmod(start - angle, dxf::TAU);
    // std::fmod keeps the sign of its first argument, so a negative remainder has to be moved into
    // the range 0 to TAU before the comparison.
    if (d < 0) d += dxf::TAU;
    return d <= std::abs(sweep) + TINY;
}

// Signed area and first moments about the origin; mx / a and my / a give the centroid. The sign
// follows the winding and cancels in that division.
struct Moments {
    double a = 0.0;
    double mx = 0.0;
    double my = 0.0;
};

// Sums the straight polygon through the vertices, then adds or subtracts the circular segment
// between each arc side and its chord. Two vertices (-1,0) and (1,0) with bulge 1 each have
// polygon area 0, and the two half discs add π/2 each, giving the full circle's π.
Moments outline_moments(const std::vector<Vertex>& v, bool closed) {
    Moments m;
    const std::size_t n = v.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vertex& p = v[i];
        // The polygon is closed here even when `closed` is false, as an area needs a closed
        // boundary; the flag only decides whether the last vertex's bulge counts below.
        const Vertex& q = v[(i + 1) % n];
        const double c = p.x * q.y - q.x * p.y;
        m.a += c / 2.0;
        m.mx += (p.x + q.x) * c / 6.0;
        m.my += (p.y + q.y) * c / 6.0;
    }
    for (const Edge& e : edges(v, closed)) {
        const std::optional<BulgeArc> arc = bulge_arc(e.p, e.q, e.bulge);
        if (!arc) continue;
        const double th = std::abs(arc->sweep);
        const double s_area = std::abs(arc->segment_area());
        // A nearly flat arc has th - sin(th) close to zero, which would make the division below
        // meaningless, and its area is negligible anyway.
        if (s_area < 1e-18) continue;
        // Distance from the arc's centre to the centroid of its circular segment, along the
        // direction of the arc's middle. For a half circle, th = π and this becomes 4r / 3π.
        const double dist = 4.0 * arc->radius * std::pow(std::sin(th / 2.0), 3) / (3.0 * (th - std::sin(th)));
        const double dir = arc->start + arc->sweep / 2.0;
        const double gx = arc->center.x + dist * std::cos(dir);
        const double gy = arc->center.y + dist * std::sin(dir);
        // A counter-clockwise arc adds area and a clockwise one takes it away, matching the sign
        // of the cross products above.
        const double s = arc->sweep > 0 ? s_area : -s_area;
        m.a += s;
        m.mx += s * gx;
        m.my += s * gy;
    }
    return m;
}

std::optional<Vec3> extrusion_of(const dxf::Entity& e) { return stored_point(e, dxf::keys::common.EXTRUSION); }

// Bit 1 of the flags marks a closed polyline for both kinds, but each keeps its flags under its
// own key. Other kinds and failed reads count as open.
bool closed_flag(const dxf::Entity& e) {
    try {
        const auto t = e.type_id();
        if (t != ids::LWPOLYLINE && t != ids::POLYLINE) return false;
        return (e.get_int(t == ids::LWPOLYLINE ? dxf::keys::lwpolyline.FLAGS : dxf::keys::polyline.FLAGS, 0) & 1) != 0;
    } catch (const std::exception&) {
        log_caught("centerline", "the closed flag could not be read");
        return false;
    }
}

// Four points are the least that can close this way: a triangle plus its repeated first corner.
bool ends_meet(const std::vector<Point>& points) {
    return points.size() >= 4 && same_point(points.front(), points.back());
}

std::vector<Point> xy_of(const std::vector<Vertex>& v) {
    std::vector<Point> out;
    out.reserve(v.size());
    for (const Vertex& p : v) out.push_back({p.x, p.y});
    return out;
}

/// The outline and whether it closes, or nothing for an open polyline.
std::optional<std::pair<std::vector<Vertex>, bool>> closed_outline(const dxf::Entity& e) {
    // Matching ends count as closed even without the flag. The repeated vertex is removed together
    // with its bulge, which belongs to no real side; the vertex before it already carries the
    // bulge of the side leading back to the start.
    std::vector<Vertex> v = poly_xyb(e);
    if (ends_meet(xy_of(v))) {
        v.pop_back();
        return std::make_pair(std::move(v), true);
    }
    // Two vertices are enough with the flag set, because two arc sides can enclose an area, such
    // as a circle made of two half circles.
    if (closed_flag(e) && v.size() >= 2) return std::make_pair(std::move(v), true);
    return std::nullopt;
}

// Circles and arcs store their centre in object coordinates, so a mirrored one would land on the
// wrong side without this conversion.
Point center_wcs(const dxf::Entity& e) {
    const Vec3 c = e.get_point(dxf::keys::circle_keys(e.type_id()).CENTER, {});
    return wcs_xy(e, c.x, c.y, c.z);
}

} // namespace

// At denominator 50 the paper part is 125, so a shape of size 100 gets 125 and one of size 2000
// gets 200, its tenth.
double extension(double size, std::optional<double> denominator) {
    const double d = denominator && *denominator > 0 ? *denominator : 1.0;
    return std::max(EXT_PAPER_MM * d, EXT_MIN_RATIO * std::max(size, 0.0));
}


// The order in which each line was drawn does not matter. For parallel lines (0,0)-(10,0) and
// (10,4)-(0,4), b is turned round first and the result is (0,2)-(10,2); without the swap, both
// averaged ends would fall on (5,2).
Segment midline(Point a1, Point a2, Point b1, Point b2, double overshoot) {
    if ((a2 - a1).dot(b2 - b1) < 0) std::swap(b1, b2);
    const double la = (a2 - a1).magnitude();
    const double lb = (b2 - b1).magnitude();
    // A line without length has no direction, so it skips the bisector and falls through to the
    // averaged ends.
    if (la >= TINY && lb >= TINY) {
        const Point ua = (a2 - a1) / la;
        const Point ub = (b2 - b1) / lb;
        if (const std::optional<dxf::LineParameters> hit = dxf::line_parameters(a1, ua, b1, ub, PARALLEL_SIN_TOL)) {
            const Point p = a1 + ua * hit->t;
            // After the swap the directions are at most 90° apart, so their sum cannot vanish and
            // it points along the bisector of that angle.
            const Point d = (ua + ub).normalized();
            const auto t = [&](Point x) { return (x - p).dot(d); };
            // Each end is the average of the two lines' matching ends projected on the bisector.
            // For (0,0)-(10,0) and (0,0)-(0,10) the far ends both project to about 7.07, so the
            // mid line ends at (5,5).
            const double t0 = (t(a1) + t(b1)) / 2.0;
            const double t1 = (t(a2) + t(b2)) / 2.0;
            return extend({p + d * t0, p + d * t1}, overshoot);
        }
    }
    return extend({(a1 + b1) / 2.0, (a2 + b2) / 2.0}, overshoot);
}

// Two crossing segments of half length r + overshoot, turned by angle_deg. With a radius of zero,
// the overshoot alone sets the size of the cross.
std::vector<Segment> center_mark(double cx, double cy, double r, double overshoot, double angle_deg) {
    const double half = r + overshoot;
    const double a = angle_deg * dxf::PI / 180.0;
    const Point u{std::cos(a), std::sin(a)};
    const Point v = u.orthogonal();
    const Point c{cx, cy};
    return {{c - u * half, c + u * half}, {c - v * half, c + v * half}};
}

std::vector<Segment> ellipse_axes(double cx, double cy, Point major, double ratio, double overshoot) {
    const double a = major.magnitude();
    if (a < TINY) return center_mark(cx, cy, 0.0, overshoot);
    const Point u = major / a;
    const Point v = u.orthogonal();
    const Point c{cx, cy};
    const double hu = a + overshoot;
    const double hv = a * ratio + overshoot;
    return {{c - u * hu, c + u * hu}, {c - v * hv, c + v * hv}};
}

// Needs exactly four distinct corners in a row, so a rectangle with an extra vertex on a side is
// refused. Corners are tested by cosine against sin(tol_deg): at 1° the limit is about 0.0175, so
// a corner of 89.5° (0.0087) passes and one of 88° (0.035) fails.
bool is_rectangle(const std::vector<Point>& points, double tol_deg) {
    const std::vector<Point> p = dedupe_closed(points);
    if (p.size() != 4) return false;
    const double limit = std::sin(tol_deg * dxf::PI / 180.0);
    for (std::size_t i = 0; i < 4; ++i) {
        const Point e1 = p[(i + 1) % 4] - p[i];
        const Point e2 = p[(i + 2) % 4] - p[(i + 1) % 4];
        const double l1 = e1.magnitude();
        const double l2 = e2.magnitude();
        if (l1 < SAME || l2 < SAME) return false;
        if (std::abs(e1.dot(e2) / (l1 * l2)) > limit) return false;
    }
    return true;
}

// Area centroid of a straight-sided polygon in either winding. Fewer than three distinct points,
// or points enclosing no area, fall back to the plain mean.
Point polygon_centroid(const std::vector<Point>& points) {
    const std::vector<Point> p = dedupe_closed(points);
    if (p.empty()) return {0.0, 0.0};
    if (p.size() < 3) return mean(p);
    double a2 = 0.0, cx = 0.0, cy = 0.0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const Point& q0 = p[i];
        const Point& q1 = p[(i + 1) % p.size()];
        const double c = q0.x * q1.y - q1.x * q0.y;
        a2 += c;
        cx += (q0.x + q1.x) * c;
        cy += (q0.y + q1.y) * c;
    }
    if (std::abs(a2) < TINY) return mean(p);
    // a2 is twice the area, so the usual divisor of six areas becomes 3 * a2. For the square (0,0)
    // to (2,2), a2 is 8 and cx is 24, giving 24 / 24 = 1.
    return {cx / (3.0 * a2), cy / (3.0 * a2)};
}

// Starts from the first point, not from zero, so a shape far from the origin does not stretch the
// box to it. That read is why the list must not be empty.
Box bbox(const std::vector<Point>& points) {
    Box b{points.front().x, points.front().y, points.front().x, points.front().y};
    for (const Point& p : points) {
        b.xmin = std::min(b.xmin, p.x);
        b.ymin = std::min(b.ymin, p.y);
        b.xmax = std::max(b.xmax, p.x);
        b.ymax = std::max(b.ymax, p.y);
    }
    return b;
}

// A rectangle, even a turned one, gets lines parallel to its own sides through the mean of its
// corners. Any other shape gets a horizontal and a vertical line through the middle of its
// bounding box, which need not be its centroid.
std::vector<Segment> rect_centerlines(const std::vector<Point>& points, double overshoot) {
    const std::vector<Point> p = dedupe_closed(points);
    if (p.empty()) return {};
    const double e = overshoot;
    if (is_rectangle(p)) {
        const Point c = mean(p);
        // is_rectangle has already refused sides shorter than SAME, so the divisions by l0 and l1
        // are sound.
        const double l0 = p[0].distance(p[1]);
        const double l1 = p[1].distance(p[2]);
        const Point u0 = (p[1] - p[0]) / l0;
        const Point u1 = (p[2] - p[1]) / l1;
        return {{c - u0 * (l0 / 2 + e), c + u0 * (l0 / 2 + e)}, {c - u1 * (l1 / 2 + e), c + u1 * (l1 / 2 + e)}};
    }
    const Box b = bbox(p);
    const double cx = (b.xmin + b.xmax) / 2.0;
    const double cy = (b.ymin + b.ymax) / 2.0;
    return {{{b.xmin - e, cy}, {b.xmax + e, cy}}, {{cx, b.ymin - e}, {cx, b.ymax + e}}};
}

// The callers here treat an empty result as a straight side and skip it.
std::optional<BulgeArc> bulge_arc(Point p, Point q, double bulge) {
    return dxf::bulge_edge_arc(p, q, bulge, TINY);
}

// Projects the vertices, then widens the range where an arc bulges past them. `u` must have length
// 1, since the radius is added unscaled. No vertices give (0, 0).
std::pair<double, double> outline_span(const std::vector<Vertex>& vertices, bool closed, Point u) {
    double lo = 0.0, hi = 0.0;
    bool first = true;
    for (const Vertex& v : vertices) {
        const double t = v.x * u.x + v.y * u.y;
        lo = first ? t : std::min(lo, t);
        hi = first ? t : std::max(hi, t);
        first = false;
    }
    const double phi = std::atan2(u.y, u.x);
    for (const Edge& e : edges(vertices, closed)) {
        const std::optional<BulgeArc> arc = bulge_arc(e.p, e.q, e.bulge);
        if (!arc) continue;
        const double base = arc->center.x * u.x + arc->center.y * u.y;
        // An arc reaches furthest along u at the angle of u itself, and furthest back at the
        // opposite angle, but only if it passes through that angle. The side (0,0)-(10,0) with
        // bulge 1 runs below its chord, so along y only the second test holds and the span is (-5,
        // 0).
        if (angle_in_sweep(phi, arc->start, arc->sweep)) hi = std::max(hi, base + arc->radius);
        if (angle_in_sweep(phi + dxf::PI, arc->start, arc->sweep)) lo = std::min(lo, base - arc->radius);
    }
    return {lo, hi};
}

double outline_area(const std::vector<Vertex>& vertices, bool closed) {
    if (vertices.empty()) return 0.0;
    return std::abs(outline_moments(vertices, closed).a);
}

// Falls back to the mean of the vertices when the signed area is near zero, as the division would
// otherwise blow up.
Point outline_centroid(const std::vector<Vertex>& vertices, bool closed) {
    if (vertices.empty()) return {0.0, 0.0};
    const Moments m = outline_moments(vertices, closed);
    if (std::abs(m.a) < TINY) return mean(xy_of(vertices));
    return {m.mx / m.a, m.my / m.a};
}

// Measures the outline's extent along two perpendicular directions and runs each line through the
// middle of the other extent. A slot with corners (0,-2), (10,-2), (10,2), (0,2) and half circles
// at both ends spans -2 to 12 by -2 to 2, giving (-2,0)-(12,0) and (5,-2)-(5,2) before overshoot.
std::vector<Segment> outline_centerlines(const std::vector<Vertex>& vertices, bool closed, double overshoot) {
    const std::vector<Point> p = dedupe_closed(xy_of(vertices));
    if (p.empty()) return {};
    Point u0{1.0, 0.0};
    Point u1{0.0, 1.0};
    // Only the corners are tested, not the bulges, so a turned slot also gets lines along its own
    // sides; other outlines keep the world axes.
    if (is_rectangle(p)) {
        u0 = (p[1] - p[0]).normalized();
        u1 = u0.orthogonal();
    }
    const auto [lo0, hi0] = outline_span(vertices, closed, u0);
    const auto [lo1, hi1] = outline_span(vertices, closed, u1);
    const double m0 = (lo0 + hi0) / 2.0;
    const double m1 = (lo1 + hi1) / 2.0;
    const double e = overshoot;
    // Turns the two projections back into a point, which works because u0 and u1 are perpendicular
    // unit vectors.
    const auto at = [&](double t0, double t1) { return u0 * t0 + u1 * t1; };
    return {{at(lo0 - e, m1), at(hi0 + e, m1)}, {at(m0, lo1 - e), at(m0, hi1 + e)}};
}

bool is_mirrored(const dxf::Entity& e) {
    try {
        const std::optional<Vec3> ext = extrusion_of(e);
        return ext && ext->z < 0;
    } catch (const std::exception&) {
        log_caught("centerline", "the extrusion could not be read");
        return false;
    }
}

// A missing extrusion or one straight along +Z means object and world coordinates agree, so the
// point passes through. With extrusion (0,0,-1), x changes sign: (3,4) becomes (-3,4). If the
// conversion fails, the point is returned as given.
Point wcs_xy(const dxf::Entity& e, double x, double y, double z) {
    try {
        const std::optional<Vec3> ext = extrusion_of(e);
        if (!ext || (std::abs(ext->x) < TINY && std::abs(ext->y) < TINY && ext->z > 0)) return {x, y};
        const Vec3 w = dxf::OCS(*ext).to_wcs(Vec3{x, y, z});
        return {w.x, w.y};
    } catch (const std::exception&) {
        log_caught("centerline", "a point could not be turned into world coordinates");
        return {x, y};
    }
}

// Other kinds give an empty list. Read errors are not caught here; the callers in this file that
// work on entities do that.
std::vector<Vertex> poly_xyb(const dxf::Entity& e) {
    std::vector<Vertex> raw;
    double elevation = 0.0;
    if (const auto* lw = dynamic_cast<const dxf::LWPolyline*>(&e)) {
        for (const dxf::LwVertex& v : lw->vertices()) raw.push_back({v.x, v.y, v.bulge});
        elevation = e.get_double(dxf::keys::lwpolyline.ELEVATION, 0.0);
    } else if (e.type_id() == ids::POLYLINE) {
        for (const dxf::EntityPtr& v : e.sub_entities()) {
            if (!v || v->type_id() != ids::VERTEX) continue;
            const Vec3 p = v->get_point(dxf::keys::vertex.LOCATION, {});
            raw.push_back({p.x, p.y, v->get_double(dxf::keys::vertex.BULGE, 0.0)});
            // The last vertex's z serves as the elevation of the whole polyline. It matters when
            // the extrusion is tilted, because z then shifts the world x and y.
            elevation = p.z;
        }
        // 3D polylines and meshes hold world points already.
        if ((e.get_int(dxf::keys::polyline.FLAGS, 0) & (8 | 16 | 64)) != 0) return raw;
    } else {
        return raw;
    }
    // Mirroring reverses the turning direction, so a counter-clockwise arc becomes clockwise;
    // without the sign change, arc sides would bulge the wrong way.
    const double sign = is_mirrored(e) ? -1.0 : 1.0;
    for (Vertex& v : raw) {
        const Point w = wcs_xy(e, v.x, v.y, elevation);
        v = {w.x, w.y, sign * v.bulge};
    }
    return raw;
}

// An arc counts with its full circle's diameter, an ellipse with its whole major axis and a
// polyline with the longer side of its box, arc sides included.
double entity_size(const dxf::Entity& e) {
    try {
        switch (e.type_id()) {
        case ids::CIRCLE:
        case ids::ARC: return 2.0 * e.get_double(dxf::keys::circle_keys(e.type_id()).RADIUS, 0.0);
        case ids::ELLIPSE: {
            const Vec3 m = e.get_point(dxf::keys::ellipse.MAJOR_AXIS, {});
            return 2.0 * std::hypot(m.x, m.y);
        }
        case ids::LINE: {
            const Vec3 a = e.get_point(dxf::keys::line.START, {});
            const Vec3 b = e.get_point(dxf::keys::line.END, {});
            return std::hypot(b.x - a.x, b.y - a.y);
        }
        case ids::LWPOLYLINE:
        case ids::POLYLINE: {
            const std::vector<Vertex> v = poly_xyb(e);
            if (v.empty()) return 0.0;
            const bool closed = closed_flag(e);
            if (has_bulge(v, closed)) {
                const auto [x0, x1] = outline_span(v, closed, {1.0, 0.0});
                const auto [y0, y1] = outline_span(v, closed, {0.0, 1.0});
                return std::max(x1 - x0, y1 - y0);
            }
            const Box b = bbox(xy_of(v));
            return std::max(b.xmax - b.xmin, b.ymax - b.ymin);
        }
        default: return 0.0;
        }
    } catch (const std::exception&) {
        log_caught("centerline", "the size of an entity could not be read");
        return 0.0;
    }
}

// An arc gets the cross of its full circle, however short it is. Open polylines give no lines.
std::vector<Segment> entity_centerlines(const dxf::Entity& e, double overshoot) {
    try {
        switch (e.type_id()) {
        case ids::CIRCLE:
        case ids::ARC: {
            const Point c = center_wcs(e);
            return center_mark(c.x, c.y, e.get_double(dxf::keys::circle_keys(e.type_id()).RADIUS, 0.0), overshoot);
        }
        case ids::ELLIPSE: {
            const Vec3 c = e.get_point(dxf::keys::ellipse.CENTER, {});
            const Vec3 m = e.get_point(dxf::keys::ellipse.MAJOR_AXIS, {});
            return ellipse_axes(c.x, c.y, {m.x, m.y}, e.get_double(dxf::keys::ellipse.RATIO, 1.0), overshoot);
        }
        case ids::LWPOLYLINE:
        case ids::POLYLINE: {
            const auto outline = closed_outline(e);
            if (!outline) return {};
            if (has_bulge(outline->first, true)) return outline_centerlines(outline->first, true, overshoot);
            return rect_centerlines(xy_of(outline->first), overshoot);
        }
        default: return {};
        }
    } catch (const std::exception&) {
        log_caught("centerline", "the centre lines of an entity could not be found");
        return {};
    }
}

// A closed polyline gives its area centroid, with arc sides counted. An open one gives the mean of
// its vertices, which ignores both bulges and side lengths, so closely spaced vertices pull the
// point towards them.
std::optional<Point> entity_center(const dxf::Entity& e) {
    try {
        switch (e.type_id()) {
        case ids::CIRCLE:
        case ids::ARC: return center_wcs(e);
        case ids::ELLIPSE: {
            const Vec3 c = e.get_point(dxf::keys::ellipse.CENTER, {});
            return Point{c.x, c.y};
        }
        case ids::LINE: {
            const Vec3 a = e.get_point(dxf::keys::line.START, {});
            const Vec3 b = e.get_point(dxf::keys::line.END, {});
            return Point{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
        }
        case ids::LWPOLYLINE:
        case ids::POLYLINE: {
            const std::vector<Vertex> v = poly_xyb(e);
            if (v.empty()) return std::nullopt;
            if (const auto outline = closed_outline(e)) {
                if (has_bulge(outline->first, true)) return outline_centroid(outline->first, true);
                return polygon_centroid(xy_of(outline->first));
            }
            return mean(xy_of(v));
        }
        case ids::INSERT:
        // Both kinds keep their insertion point in object coordinates, hence the conversion; the
        // MTEXT and POINT positions below are used as world points directly.
        case ids::TEXT: {
            const Vec3 p = e.get_point(dxf::keys::text.INSERT, {});
            return wcs_xy(e, p.x, p.y, p.z);
        }
        case ids::MTEXT: {
            const Vec3 p = e.get_point(dxf::keys::mtext.INSERT, {});
            return Point{p.x, p.y};
        }
        case ids::POINT: {
            const Vec3 p = e.get_point(dxf::keys::point.LOCATION, {});
            return Point{p.x, p.y};
        }
        default: return std::nullopt;
        }
    } catch (const std::exception&) {
        log_caught("centerline", "the centre of an entity could not be found");
        return std::nullopt;
    }
}

// Nothing is caught here, so a failed read reaches the caller, unlike in entity_center.
std::optional<std::array<Point, 2>> line_endpoints(const dxf::Entity& e) {
    if (e.type_id() != ids::LINE) return std::nullopt;
    const Vec3 a = e.get_point(dxf::keys::line.START, {});
    const Vec3 b = e.get_point(dxf::keys::line.END, {});
    return std::array<Point, 2>{Point{a.x, a.y}, Point{b.x, b.y}};
}

std::string ensure_center_linetype(dxf::Document& doc) {
    try {
        if (!doc.linetypes().has(CENTER_LINETYPE))
            dxf::add_linetype(doc, CENTER_LINETYPE, CENTER_PATTERN, CENTER_DESCRIPTION);
        return CENTER_LINETYPE;
    } catch (const std::exception&) {
        log_caught("centerline", "the linetype CENTER could not be added");
        return "Continuous";
    }
}

std::string ensure_center_layer(dxf::Document& doc, const std::string& name, int color) {
    try {
        // An existing layer is used as it is; its colour and linetype are not touched.
        if (doc.layers().has(name)) return name;
        // Comes before the layer is added, so that the new row names a linetype the drawing has,
        // or Continuous.
        const std::string linetype = ensure_center_linetype(doc);
        const dxf::RowPtr row = doc.layers().add(name);
        dxf::Layer layer(row);
        layer.set_color(color);
        row->set("linetype", linetype);
        return name;
    } catch (const std::exception&) {
        log_caught("centerline", "the centre line layer could not be added");
        return "0";
    }
}

// A line's dashes are scaled by $LTSCALE times its own scale, so the header value is divided out:
// denominator 50 with $LTSCALE 25 gives 2, and 25 × 2 is 50 again. Without a positive denominator
// the result is 1.0, whatever the header holds.
double entity_ltscale(const dxf::Document& doc, std::optional<double> denominator) {
    if (!denominator || !(*denominator > 0)) return 1.0;
    double h = 1.0;
    try {
        // The header value may be held as a real or as an integer, so both are accepted; any other
        // type leaves h at 1.
        if (const auto v = doc.header().get("$LTSCALE")) {
            if (const auto* d = std::get_if<double>(&*v)) h = *d;
            else if (const auto* i = std::get_if<std::int64_t>(&*v)) h = static_cast<double>(*i);
        }
    } catch (const std::exception&) {
        log_caught("centerline", "$LTSCALE could not be read");
    }
    // Written as !(h > 0) so that NaN is caught along with zero and negative values, keeping the
    // division below finite.
    if (!(h > 0) || !std::isfinite(h)) h = 1.0;
    return std::max(*denominator / h, 0.001);
}

} // namespace pelmio::centerline
