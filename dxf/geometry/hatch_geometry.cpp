/*
 * Reads hatch boundaries as WCS paths and rewrites whole hatches under a mirror or a matrix.
 * Boundary points are 2D coordinates in the plane set by extrusion and elevation, so hatch_paths
 * lifts each loop through an OCS while it builds the path. transform_hatch takes points from the
 * old OCS through the matrix into the OCS of a new extrusion; a mirror ends up in that extrusion,
 * and bulge signs and edge directions stay. upright_hatch mirrors the plane coordinates instead,
 * so there they flip. The negated angles of clockwise arcs are a convention that edge_ellipse and
 * both rewriters share.
 */
#include "dxf/geometry/hatch_geometry.h"

#include <cmath>

#include "dxf/entities/hatch.h"
#include "dxf/geometry/attr_access.h"
#include "dxf/errors.h"
#include "dxf/math/angles.h"
#include "dxf/math/arcs.h"
#include "dxf/math/bspline.h"
#include "dxf/math/construction_ellipse.h"
#include "dxf/math/ocs.h"

namespace pelmio::dxf {

using namespace geometry_detail;

namespace {


Hatch& as_hatch(Entity& e) {
    auto* h = dynamic_cast<Hatch*>(&e);
    if (!h) throw DxfTypeError("not a hatch: " + e.dxftype());
    return *h;
}

const Hatch& as_hatch(const Entity& e) {
    const auto* h = dynamic_cast<const Hatch*>(&e);
    if (!h) throw DxfTypeError("not a hatch: " + e.dxftype());
    return *h;
}

// The OCS of a −Z extrusion has its x axis along −X and its y axis along +Y, so a change of sign
// in x takes a plane point into the +Z system.
Vec2 mirror_x(Vec2 p) { return {-p.x, p.y}; }

/// Moves an arc edge to a new start angle with its sweep kept (a whole
/// circle stays 360° long).
void set_arc_angles(HatchEdge& edge, double start) {
    // The sweep is measured before start_angle is overwritten. An edge from 350° to 10° spans 20°,
    // so a new start of 170° gives 170° to 190°; a full circle moved to 90° is stored as 90° to
    // 450°, as normalizing its end would make both angles equal.
    const double span = arc_span_deg(edge.start_angle, edge.end_angle);
    edge.start_angle = normalize_deg(start);
    edge.end_angle = (span == 0.0 || span == 360.0) ? edge.start_angle + 360.0 : normalize_deg(edge.start_angle + span);
}

/// An arc or ellipse edge as a WCS ellipse. A clockwise edge stores its
/// angles negated; running counter-clockwise about the reversed extrusion
/// walks it in its own direction.
ConstructionEllipse edge_ellipse(const HatchEdge& edge, const OCS& ocs, double elevation) {
    ConstructionEllipse ce;
    ce.center = ocs.to_wcs(Vec3(edge.center, elevation));
    if (edge.type == HatchEdge::Arc) {
        ce.major_axis = ocs.ux() * std::abs(edge.radius);
        ce.ratio = 1.0;
    } else {
        ce.major_axis = ocs.to_wcs(Vec3(edge.major_axis, 0.0));
        // For an ellipse edge the radius field holds the ratio of the axes, not a length.
        ce.ratio = edge.radius;
    }
    // About the reversed extrusion a parameter t lies at −t in the plane: a clockwise edge stored
    // from 30° starts at the plane angle 330°.
    ce.extrusion = edge.ccw ? ocs.uz() : -ocs.uz();
    ce.start_param = edge.start_angle * DEG;
    ce.end_param = edge.end_angle * DEG;
    // A zero span on an arc means a whole circle, so the end moves on by a full turn; ellipse
    // parameters are passed on as stored.
    if (edge.type == HatchEdge::Arc && arc_span_deg(edge.start_angle, edge.end_angle) == 0.0) {
        ce.end_param = ce.start_param + TAU;
    }
    return ce;
}

void add_spline_edge(Path& path, const HatchEdge& edge, const OCS& ocs, double elevation) {
    std::vector<Vec3> cps;
    for (Vec2 p : edge.control_points) cps.push_back(ocs.to_wcs(Vec3(p, elevation)));
    try {
        // Thrown to reach the handler below, so that an edge without control points takes the same
        // fallback as one whose data do not fit together.
        if (cps.empty()) throw DxfValueError("no control points");
        BSpline s(cps, static_cast<int>(edge.degree) + 1, edge.knots, edge.rational ? edge.weights : std::vector<double>{});
        add_spline(path, s);
    } catch (const DxfValueError&) {
        // A spline that does not add up is drawn through what it has.
        std::vector<Vec3> pts = cps;
        // Fit points step in only when there are no control points; with neither, this edge adds
        // nothing.
        if (pts.empty())
            for (Vec2 p : edge.fit_points) pts.push_back(ocs.to_wcs(Vec3(p, elevation)));
        if (!pts.empty()) add_polyline_3d(path, pts, false);
    }
}

Path loop_path(const HatchPath& hp, const OCS& ocs, double elevation, const Vec3& extrusion) {
    Path path;
    if (hp.is_polyline()) {
        std::vector<BulgeVertex> v;
        for (const HatchVertex& hv : hp.vertices) v.push_back({{hv.x, hv.y}, hv.bulge});
        add_bulge_polyline(path, v, true, elevation, extrusion);
        return path;
    }
    for (const HatchEdge& edge : hp.edges) {
        switch (edge.type) {
        case HatchEdge::Line:
            // Only a line that opens the path sets its start; a later line is joined to the
            // current end by a straight piece, so a gap between edges does not split the loop.
            if (path.empty()) path.move_to(ocs.to_wcs(Vec3(edge.start, elevation)));
            else path.line_to(ocs.to_wcs(Vec3(edge.start, elevation)));
            path.line_to(ocs.to_wcs(Vec3(edge.end, elevation)));
            break;
        case HatchEdge::Arc:
        case HatchEdge::Ellipse: add_ellipse(path, edge_ellipse(edge, ocs, elevation)); break;
        case HatchEdge::Spline: add_spline_edge(path, edge, ocs, elevation); break;
        }
    }
    if (!path.empty()) path.close();
    return path;
}

/// The linear part of the matrix in the hatch plane: old OCS → new OCS.
struct PlaneLinear {
    // These are references: the object must not outlive the matrix and the two systems.
    const Matrix44& m;
    const OCS& from;
    const OCS& to;
    Vec2 operator()(Vec2 v) const {
        // transform_direction ignores the translation of the matrix. The dropped z is zero apart
        // from rounding, because `to` is built on the normal of the mapped plane.
        const Vec3 w = to.from_wcs(m.transform_direction(from.to_wcs(Vec3(v, 0.0))));
        return {w.x, w.y};
    }
};

} // namespace

std::vector<Path> hatch_paths(const Entity& e) {
    const Hatch& h = as_hatch(e);
    const Vec3 ext = extrusion_of(h);
    const OCS ocs(ext);
    const double elevation = point_attr(h, "elevation").z;
    std::vector<Path> out;
    for (const HatchPath& hp : h.paths) {
        Path p = loop_path(hp, ocs, elevation, ext);
        // Loops that yield nothing are left out, so an index into the result need not match the
        // index in h.paths.
        if (!p.empty()) out.push_back(std::move(p));
    }
    return out;
}

namespace geometry_detail {

// Rewrites plane coordinates only; the extrusion is neither checked nor changed here, so that is
// up to the caller.
bool upright_hatch(Entity& e) {
    auto* hp = dynamic_cast<Hatch*>(&e);
    if (!hp) return false;
    Hatch& h = *hp;
    // Under −Z the plane point (3, 2) at elevation 5 is (−3, 2, −5) in WCS, and under +Z those
    // numbers are the OCS point itself.
    if (auto el = stored_point(h, "elevation")) h.set("elevation", Vec3{-el->x, el->y, -el->z});
    for (HatchPath& p : h.paths) {
        for (HatchVertex& v : p.vertices) {
            v.x = -v.x;
            v.bulge = -v.bulge;
        }
        for (HatchEdge& edge : p.edges) {
            edge.start = mirror_x(edge.start);
            edge.end = mirror_x(edge.end);
            edge.center = mirror_x(edge.center);
            if (edge.type == HatchEdge::Arc) {
                // Mirrored, the edge runs the other way round from 180° − angle;
                // a clockwise edge stores its angles negated.
                set_arc_angles(edge, edge.start_angle + 180.0);
                // For example, a counter-clockwise edge from 0° to 90° is now stored as 180° to
                // 270° clockwise, which runs in the plane from 180° back to 90°.
                edge.ccw = !edge.ccw;
            } else if (edge.type == HatchEdge::Ellipse) {
                // Ellipse parameters count from the major axis, so mirroring that axis and
                // reversing the direction is enough; start and end stay.
                edge.major_axis = mirror_x(edge.major_axis);
                edge.ccw = !edge.ccw;
            }
            for (Vec2& c : edge.control_points) c = mirror_x(c);
            for (Vec2& c : edge.fit_points) c = mirror_x(c);
            if (edge.start_tangent) edge.start_tangent = mirror_x(*edge.start_tangent);
            if (edge.end_tangent) edge.end_tangent = mirror_x(*edge.end_tangent);
        }
    }
    for (PatternLine& l : h.pattern_lines) {
        // A direction of 45° becomes 135°. Dashes need no change, as a mirror keeps lengths.
        l.angle = normalize_deg(180.0 - l.angle);
        l.base = mirror_x(l.base);
        l.offset = mirror_x(l.offset);
    }
    for (Vec2& s : h.seeds) s = mirror_x(s);
    if (h.has("pattern_angle")) h.set("pattern_angle", normalize_deg(180.0 - double_attr(h, "pattern_angle")));
    return true;
}

void transform_hatch(Entity& e, const Matrix44& m) {
    Hatch& src = as_hatch(e);
    // Work on a copy so that an error leaves the hatch as it was.
    auto copy = std::static_pointer_cast<Hatch>(src.clone());
    Hatch& h = *copy;
    const Vec3 ext = extrusion_of(h);
    const OCS from(ext);
    const double elevation = point_attr(h, "elevation").z;
    const Vec3 ux = m.transform_direction(from.ux()), uy = m.transform_direction(from.uy());
    // The normal comes from the mapped axes, not from the mapped extrusion, so it stays
    // perpendicular to the new plane under unequal scale or shear.
    const Vec3 n = ux.cross(uy);
    if (n.is_null(1e-300)) throw NonUniformScalingError("the transform collapses the hatch");
    const Vec3 new_ext = n.normalized();
    const OCS to(new_ext);
    const double sx = ux.magnitude(), sy = uy.magnitude();
    // Equal lengths at a right angle, both judged relative to size: only then does a circle stay a
    // circle and a bulge keep its value.
    const bool uniform = std::abs(sx - sy) <= 1e-9 * std::max(sx, sy) && std::abs(ux.dot(uy)) <= 1e-9 * sx * sy;
    auto point = [&](Vec2 p) {
        const Vec3 w = to.from_wcs(m.transform(from.to_wcs(Vec3(p, elevation))));
        return Vec2{w.x, w.y};
    };
    const PlaneLinear lin{m, from, to};
    auto angle_of = [&](double deg) {
        const Vec2 d = lin(Vec2::from_angle(deg * DEG));
        return normalize_deg(std::atan2(d.y, d.x) / DEG);
    };
    for (HatchPath& p : h.paths) {
        for (HatchVertex& v : p.vertices) {
            if (v.bulge != 0.0 && !uniform) throw NonUniformScalingError("a bulged hatch boundary cannot be scaled unequally");
            const Vec2 q = point({v.x, v.y});
            v.x = q.x;
            v.y = q.y;
        }
        for (HatchEdge& edge : p.edges) {
            if ((edge.type == HatchEdge::Arc || edge.type == HatchEdge::Ellipse) && !uniform)
                throw NonUniformScalingError("a curved hatch boundary cannot be scaled unequally");
            if (edge.type == HatchEdge::Line) {
                edge.start = point(edge.start);
                edge.end = point(edge.end);
            } else if (edge.type == HatchEdge::Arc) {
                const double sign = edge.ccw ? 1.0 : -1.0;
                edge.center = point(edge.center);
                edge.radius *= sx;
                // A clockwise edge is turned to its true plane angle, mapped and negated again:
                // under a rotation by 30°, a stored 40° is −40°, maps to 350° and is stored as
                // 10°.
                set_arc_angles(edge, sign * angle_of(sign * edge.start_angle));
            } else if (edge.type == HatchEdge::Ellipse) {
                edge.center = point(edge.center);
                edge.major_axis = lin(edge.major_axis);
            } else {
                for (Vec2& c : edge.control_points) c = point(c);
                for (Vec2& c : edge.fit_points) c = point(c);
                if (edge.start_tangent) edge.start_tangent = lin(*edge.start_tangent);
                if (edge.end_tangent) edge.end_tangent = lin(*edge.end_tangent);
            }
        }
    }
    for (Vec2& s : h.seeds) s = point(s);
    // The whole plane shares one z in the new system, so the image of a single point gives the
    // elevation.
    const double new_elevation = to.from_wcs(m.transform(from.to_wcs(Vec3(0, 0, elevation)))).z;
    if (h.has("elevation") || new_elevation != 0.0) h.set("elevation", Vec3{0, 0, new_elevation});
    if (h.has("extrusion") || !new_ext.is_close(Z_AXIS, 1e-12)) h.set("extrusion", new_ext);

    // Pattern lines are anchored to the origin: only the linear part acts,
    // and the pattern scale and angle follow the same map.
    if (!m.is_translation() && !h.pattern_lines.empty()) {
        for (PatternLine& l : h.pattern_lines) {
            const Vec2 d = lin(Vec2::from_angle(l.angle * DEG));
            // Dashes grow by the stretch along their own line: under a scale of 2 in x and 1 in y,
            // k is 2 for a line at 0° and 1 for one at 90°.
            const double k = d.magnitude();
            l.angle = normalize_deg(std::atan2(d.y, d.x) / DEG);
            l.base = lin(l.base);
            l.offset = lin(l.offset);
            for (double& dash : l.dashes) dash *= k;
        }
        const double a = double_attr(h, "pattern_angle");
        const Vec2 d0 = lin(Vec2::from_angle(a * DEG));
        double scale = double_attr(h, "pattern_scale", 1.0);
        // A stored scale of 0 counts as 1, since a product would stay 0.
        if (scale == 0.0) scale = 1.0;
        h.set("pattern_scale", scale * d0.magnitude());
        h.set("pattern_angle", normalize_deg(std::atan2(d0.y, d0.x) / DEG));
    }
    // The source is touched only from here on, after the scaling checks have passed.
    src.assign_data(h);
    src.attribs() = h.attribs();
}

} // namespace geometry_detail

} // namespace pelmio::dxf
