#include "path.h"

#include <algorithm>
#include <cmath>

#include "angles.h"
#include "arcs.h"
#include "flatten.h"
#include "ocs.h"

namespace pelmio::dxf {
namespace {

constexpr double JOIN_TOLERANCE = 1e-12;
// Largest parameter span of one Bézier standing for an elliptic arc.
constexpr double MAX_ARC_PIECE = PI / 6.0;

Vec3 cubic_point(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, double t) {
    double s = 1.0 - t;
    return p0 * (s * s * s) + p1 * (3 * s * s * t) + p2 * (3 * s * t * t) + p3 * (t * t * t);
}

Vec3 quadratic_point(const Vec3& p0, const Vec3& p1, const Vec3& p2, double t) {
    double s = 1.0 - t;
    return p0 * (s * s) + p1 * (2 * s * t) + p2 * (t * t);
}

double coord(const Vec3& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }

// Roots in (0, 1) of a·t² + b·t + c.
void unit_roots(double a, double b, double c, std::vector<double>& out) {
    auto keep = [&](double t) { if (t > 0.0 && t < 1.0) out.push_back(t); };
    double scale = std::max({std::abs(a), std::abs(b), std::abs(c)});
    if (scale == 0.0) return;
    if (std::abs(a) <= 1e-12 * scale) {
        if (b != 0.0) keep(-c / b);
        return;
    }
    double disc = b * b - 4 * a * c;
    if (disc < 0) return;
    double sq = std::sqrt(disc);
    // Stable form of the two roots.
    double q = -0.5 * (b + std::copysign(sq, b));
    keep(q / a);
    if (q != 0.0) keep(c / q);
}

// Prepares the path to receive geometry starting at p.
void join(Path& path, const Vec3& p) {
    if (path.empty()) path.move_to(p);
    else if (!path.end().is_close(p, JOIN_TOLERANCE)) path.line_to(p);
}

// Cubic pieces standing for the curve over [t0, t1], from its points and
// first derivatives, halved until they match the curve within tol.
void add_hermite(Path& path, const BSpline& s, double t0, double t1, double tol, int depth) {
    auto d0 = s.derivatives(t0, 1), d1 = s.derivatives(t1, 1);
    double h = t1 - t0;
    Vec3 c1 = d0[0] + d0[1] * (h / 3.0), c2 = d1[0] - d1[1] * (h / 3.0);
    bool good = depth >= 8;
    if (!good) {
        good = true;
        for (double u : {0.25, 0.5, 0.75})
            if (cubic_point(d0[0], c1, c2, d1[0], u).distance(s.point(t0 + h * u)) > tol) { good = false; break; }
    }
    if (good) {
        path.curve4_to(d1[0], c1, c2);
        return;
    }
    double tm = 0.5 * (t0 + t1);
    add_hermite(path, s, t0, tm, tol, depth + 1);
    add_hermite(path, s, tm, t1, tol, depth + 1);
}

} // namespace

bool Path::has_sub_paths() const {
    return std::any_of(commands_.begin(), commands_.end(),
                       [](const PathCommand& c) { return c.type == PathCommandType::MOVE_TO; });
}

bool Path::is_closed(double abs_tol) const {
    if (commands_.empty()) return false;
    for (const Path& p : sub_paths())
        if (!p.end().is_close(p.start(), abs_tol)) return false;
    return true;
}

void Path::move_to(const Vec3& p) {
    if (commands_.empty()) start_ = p;
    else if (commands_.back().type == PathCommandType::MOVE_TO) commands_.back().end = p;
    else commands_.push_back({PathCommandType::MOVE_TO, p, {}, {}});
}

void Path::line_to(const Vec3& p) { commands_.push_back({PathCommandType::LINE_TO, p, {}, {}}); }

void Path::curve3_to(const Vec3& end, const Vec3& ctrl) {
    commands_.push_back({PathCommandType::CURVE3_TO, end, ctrl, {}});
}

void Path::curve4_to(const Vec3& end, const Vec3& ctrl1, const Vec3& ctrl2) {
    commands_.push_back({PathCommandType::CURVE4_TO, end, ctrl1, ctrl2});
}

void Path::close() {
    Vec3 sub_start = start_;
    for (const PathCommand& c : commands_)
        if (c.type == PathCommandType::MOVE_TO) sub_start = c.end;
    if (!end().is_close(sub_start, JOIN_TOLERANCE)) line_to(sub_start);
}

std::vector<Path> Path::sub_paths() const {
    std::vector<Path> result;
    Path current(start_);
    for (const PathCommand& c : commands_) {
        if (c.type == PathCommandType::MOVE_TO) {
            result.push_back(std::move(current));
            current = Path(c.end);
        } else {
            current.commands_.push_back(c);
        }
    }
    result.push_back(std::move(current));
    return result;
}

std::vector<Vec3> Path::control_vertices() const {
    std::vector<Vec3> r{start_};
    for (const PathCommand& c : commands_) {
        if (c.type == PathCommandType::CURVE3_TO) r.push_back(c.ctrl1);
        if (c.type == PathCommandType::CURVE4_TO) { r.push_back(c.ctrl1); r.push_back(c.ctrl2); }
        r.push_back(c.end);
    }
    return r;
}

std::vector<Vec3> Path::flattening(double distance, int segments) const {
    std::vector<Vec3> out;
    flatten_path_into(*this, distance, segments, out);
    return out;
}

void flatten_path_into(const Path& path, double distance, int segments, std::vector<Vec3>& out) {
    check_flattening_distance(distance);
    out.clear();
    const std::vector<PathCommand>& commands = path.commands();
    // At least `segments` points per curve: grown from one, the list would be copied again and again.
    out.reserve(1 + commands.size() * static_cast<std::size_t>(std::max(segments, 1)));
    out.push_back(path.start());
    Vec3 current = path.start();
    for (const PathCommand& c : commands) {
        switch (c.type) {
        case PathCommandType::MOVE_TO:
        case PathCommandType::LINE_TO: out.push_back(c.end); break;
        case PathCommandType::CURVE3_TO:
            flatten_quadratic_bezier(current, c.ctrl1, c.end, distance, segments, out);
            break;
        case PathCommandType::CURVE4_TO:
            flatten_cubic_bezier(current, c.ctrl1, c.ctrl2, c.end, distance, segments, out);
            break;
        }
        current = c.end;
    }
}

BoundingBox Path::bbox() const {
    BoundingBox box;
    if (commands_.empty()) return box;
    box.extend(start_);
    Vec3 current = start_;
    std::vector<double> ts;
    for (const PathCommand& c : commands_) {
        box.extend(c.end);
        ts.clear();
        if (c.type == PathCommandType::CURVE3_TO) {
            for (int k = 0; k < 3; ++k) {
                double p0 = coord(current, k), p1 = coord(c.ctrl1, k), p2 = coord(c.end, k);
                unit_roots(0.0, p0 - 2 * p1 + p2, p1 - p0, ts);
            }
            for (double t : ts) box.extend(quadratic_point(current, c.ctrl1, c.end, t));
        } else if (c.type == PathCommandType::CURVE4_TO) {
            for (int k = 0; k < 3; ++k) {
                double a = coord(c.ctrl1, k) - coord(current, k);
                double b = coord(c.ctrl2, k) - coord(c.ctrl1, k);
                double d = coord(c.end, k) - coord(c.ctrl2, k);
                unit_roots(a - 2 * b + d, 2 * (b - a), a, ts);
            }
            for (double t : ts) box.extend(cubic_point(current, c.ctrl1, c.ctrl2, c.end, t));
        }
        current = c.end;
    }
    return box;
}

Path Path::transformed(const Matrix44& m) const {
    Path r(m.transform(start_));
    r.commands_.reserve(commands_.size());
    for (const PathCommand& c : commands_)
        r.commands_.push_back({c.type, m.transform(c.end), m.transform(c.ctrl1), m.transform(c.ctrl2)});
    return r;
}

Path path_from_line(const Vec3& a, const Vec3& b) {
    Path p(a);
    p.line_to(b);
    return p;
}

void add_polyline_3d(Path& path, const std::vector<Vec3>& points, bool closed) {
    if (points.empty()) return;
    join(path, points.front());
    Vec3 first = path.end();
    for (std::size_t i = 1; i < points.size(); ++i) path.line_to(points[i]);
    if (closed && points.size() > 1 && !path.end().is_close(first, JOIN_TOLERANCE)) path.line_to(first);
}

void add_ellipse(Path& path, const ConstructionEllipse& e) {
    Vec3 minor = e.minor_axis();
    double span = e.param_span();
    int pieces = std::max(1, static_cast<int>(std::ceil(span / MAX_ARC_PIECE - 1e-9)));
    double step = span / pieces;
    double k = 4.0 / 3.0 * std::tan(step / 4.0);
    auto at = [&](double x, double y) { return e.center + e.major_axis * x + minor * y; };
    double a = e.start_param;
    join(path, at(std::cos(a), std::sin(a)));
    for (int i = 0; i < pieces; ++i) {
        double b = i + 1 == pieces ? e.start_param + span : a + step;
        double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
        path.curve4_to(at(cb, sb), at(ca - k * sa, sa + k * ca), at(cb + k * sb, sb - k * cb));
        a = b;
    }
}

void add_arc(Path& path, const Vec3& center, double radius, double start_deg, double end_deg, const Vec3& extrusion) {
    add_ellipse(path, ConstructionEllipse::from_arc(center, radius, start_deg, end_deg, extrusion));
}

void add_circle(Path& path, const Vec3& center, double radius, const Vec3& extrusion) {
    add_ellipse(path, ConstructionEllipse::from_arc(center, radius, 0.0, 360.0, extrusion));
}

void add_bulge_polyline(Path& path, const std::vector<BulgeVertex>& vertices, bool closed, double elevation,
                        const Vec3& extrusion) {
    if (vertices.empty()) return;
    OCS ocs(extrusion);
    auto wcs = [&](Vec2 p) { return ocs.to_wcs(p, elevation); };
    join(path, wcs(vertices.front().point));
    std::size_t n = vertices.size();
    std::size_t edges = closed && n > 1 ? n : n - 1;
    for (std::size_t i = 0; i < edges; ++i) {
        Vec2 a = vertices[i].point, b = vertices[(i + 1) % n].point;
        double bulge = vertices[i].bulge;
        std::optional<Vec2> center = bulge_center(a, b, bulge);
        if (!center) {
            path.line_to(wcs(b));
            continue;
        }
        // The arc from a to b in the OCS: counter-clockwise for a positive
        // bulge, clockwise (negative parameter direction) otherwise.
        double r = center->distance(a);
        double sweep = bulge_sweep(bulge);
        int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / MAX_ARC_PIECE - 1e-9)));
        double step = sweep / pieces, k = 4.0 / 3.0 * std::tan(step / 4.0);
        double t = (a - *center).angle();
        for (int j = 0; j < pieces; ++j) {
            double u = t + step;
            Vec2 pa = *center + Vec2::from_angle(t, r);
            Vec2 pb = j + 1 == pieces ? b : *center + Vec2::from_angle(u, r);
            Vec2 ta = Vec2(-std::sin(t), std::cos(t)) * (k * r), tb = Vec2(-std::sin(u), std::cos(u)) * (k * r);
            path.curve4_to(wcs(pb), wcs(pa + ta), wcs(pb - tb));
            t = u;
        }
    }
}

void add_spline(Path& path, const BSpline& spline) {
    if (!spline.is_rational() && spline.degree() <= 3) {
        bool first = true;
        for (const BezierSpan& s : spline.bezier_decomposition()) {
            const auto& c = s.control_points;
            if (first) { join(path, c.front()); first = false; }
            if (c.size() == 2) path.line_to(c[1]);
            else if (c.size() == 3) path.curve3_to(c[2], c[1]);
            else path.curve4_to(c[3], c[1], c[2]);
        }
        return;
    }
    BoundingBox box(spline.control_points());
    double tol = std::max(box.size().magnitude() * 1e-7, 1e-12);
    join(path, spline.point(spline.t_min()));
    const auto& U = spline.knots();
    for (std::size_t i = static_cast<std::size_t>(spline.degree()); i < spline.count(); ++i)
        if (U[i + 1] > U[i]) add_hermite(path, spline, U[i], U[i + 1], tol, 0);
}

} // namespace pelmio::dxf
