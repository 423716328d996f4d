#include "construction_ellipse.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "dxf/errors.h"
#include "angles.h"
#include "arcs.h"
#include "flatten.h"
#include "ocs.h"

namespace pelmio::dxf {

ConstructionEllipse ConstructionEllipse::from_arc(const Vec3& center, double radius, double start_deg,
                                                  double end_deg, const Vec3& extrusion) {
    OCS ocs(extrusion);
    ConstructionEllipse e;
    e.center = ocs.to_wcs(center);
    e.major_axis = ocs.ux() * std::abs(radius);
    e.extrusion = ocs.uz();
    e.ratio = 1.0;
    double s = start_deg * PI / 180.0;
    double span = ellipse_param_span(s, end_deg * PI / 180.0);
    e.start_param = normalize_rad(s);
    e.end_param = span == 0.0 || span >= TAU ? e.start_param + TAU : normalize_rad(e.start_param + span);
    return e;
}

Vec3 ConstructionEllipse::minor_axis() const {
    return extrusion.cross(major_axis).normalized() * (major_axis.magnitude() * ratio);
}

double ConstructionEllipse::param_span() const {
    double span = ellipse_param_span(start_param, end_param);
    return span == 0.0 ? TAU : span;
}

bool ConstructionEllipse::is_full() const { return param_span() >= TAU; }

Vec3 ConstructionEllipse::point(double t) const {
    return center + major_axis * std::cos(t) + minor_axis() * std::sin(t);
}

Vec3 ConstructionEllipse::tangent(double t) const {
    return minor_axis() * std::cos(t) - major_axis * std::sin(t);
}

std::vector<double> ConstructionEllipse::params(int count) const {
    std::vector<double> r;
    if (count <= 0) return r;
    if (count == 1) return {start_param};
    double span = param_span();
    r.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) r.push_back(start_param + span * i / (count - 1));
    return r;
}

std::vector<Vec3> ConstructionEllipse::vertices(const std::vector<double>& ts) const {
    Vec3 minor = minor_axis();
    std::vector<Vec3> r;
    r.reserve(ts.size());
    for (double t : ts) r.push_back(center + major_axis * std::cos(t) + minor * std::sin(t));
    return r;
}

std::vector<double> ConstructionEllipse::params_from_vertices(const std::vector<Vec3>& points) const {
    Vec3 minor = minor_axis();
    double mm = major_axis.dot(major_axis), nn = minor.dot(minor);
    std::vector<double> r;
    r.reserve(points.size());
    for (const Vec3& p : points) {
        Vec3 d = p - center;
        double x = mm > 0 ? d.dot(major_axis) / mm : 0.0;
        double y = nn > 0 ? d.dot(minor) / nn : 0.0;
        r.push_back(normalize_rad(std::atan2(y, x)));
    }
    return r;
}

BoundingBox ConstructionEllipse::bbox() const {
    Vec3 minor = minor_axis();
    double span = param_span();
    bool full = span >= TAU;
    BoundingBox box;
    box.extend(start_point());
    box.extend(end_point());
    auto consider = [&](double t) {
        if (full || normalize_rad(t - start_param) <= span) box.extend(point(t));
    };
    // Each coordinate c + M·cos t + N·sin t is extreme where its derivative
    // vanishes: at atan2(N, M) and half a turn later.
    const double ms[3] = {major_axis.x, major_axis.y, major_axis.z};
    const double ns[3] = {minor.x, minor.y, minor.z};
    for (int k = 0; k < 3; ++k) {
        if (ms[k] == 0.0 && ns[k] == 0.0) continue;
        double t0 = std::atan2(ns[k], ms[k]);
        consider(t0);
        consider(t0 + PI);
    }
    return box;
}

std::vector<Vec3> ConstructionEllipse::flattening(double distance, int segments) const {
    double span = param_span();
    // Pieces of at most a quarter turn keep every piece convex and below a
    // half turn, where the point farthest from a chord is the one at the
    // middle parameter (an affine image of the circle's case), so testing
    // that point bounds the whole piece exactly.
    int pieces = std::max({segments, 1, static_cast<int>(std::ceil(span / (PI / 2.0)))});
    return flatten_parametric(
        [this](double t) { return point(t); }, start_param, start_param + span, pieces, distance);
}

void ConstructionEllipse::transform(const Matrix44& m) {
    double span = param_span();
    bool full = span >= TAU;
    Vec3 a = m.transform_direction(major_axis);
    Vec3 b = m.transform_direction(minor_axis());
    Vec3 c = m.transform(center);
    // The images are conjugate semi-diameters; turn the parameter by t0 so
    // that they become perpendicular (the principal axes).
    double t0 = 0.5 * std::atan2(2.0 * a.dot(b), a.dot(a) - b.dot(b));
    double ct = std::cos(t0), st = std::sin(t0);
    Vec3 major = a * ct + b * st;
    Vec3 minor = b * ct - a * st;
    double shift = t0;
    if (minor.magnitude() > major.magnitude()) {
        Vec3 tmp = major;
        major = minor;
        minor = -tmp;
        shift += PI / 2.0;
    }
    Vec3 normal = major.cross(minor);
    double lmaj = major.magnitude();
    // The principal axes are perpendicular by construction, so a minor axis
    // that vanishes against the major one means the image is a line.
    if (!(lmaj > 0) || !(minor.magnitude() > 1e-12 * lmaj) || !normal.is_finite())
        throw DxfValueError("ellipse collapses under the transform");
    center = c;
    major_axis = major;
    extrusion = normal.normalized();
    ratio = std::min(1.0, minor.magnitude() / lmaj);
    if (full) {
        start_param = 0.0;
        end_param = TAU;
    } else {
        start_param = normalize_rad(start_param - shift);
        end_param = normalize_rad(start_param + span);
    }
}

void ConstructionEllipse::swap_axis() {
    Vec3 minor = minor_axis();
    if (ratio > 0) {
        major_axis = minor;
        ratio = 1.0 / ratio;
    }
    bool full = is_full();
    double span = param_span();
    start_param = normalize_rad(start_param - PI / 2.0);
    end_param = full ? start_param + TAU : normalize_rad(start_param + span);
}

} // namespace pelmio::dxf
