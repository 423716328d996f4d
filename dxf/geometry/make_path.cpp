/*
 * Turns one entity into a single WCS path. make_path picks a builder by type name and, where the
 * builder needs it, checks the C++ class or a supported attribute; an entity that fails such a
 * check falls through to the final throw. Plane entities are lifted into WCS with their elevation
 * and extrusion, while 3D polylines, meshes, faces, splines and leaders are taken as WCS already.
 * Where a result has several pieces, each further one starts with move_to.
 */
#include "dxf/geometry/make_path.h"

#include <numbers>
#include <string_view>

#include "dxf/document/entity_types.h"
#include "dxf/entities/types.h"
#include "dxf/geometry/attr_access.h"
#include "dxf/geometry/hatch_geometry.h"
#include "dxf/errors.h"
#include "dxf/math/ocs.h"

namespace pelmio::dxf {

using namespace geometry_detail;

namespace {

// Has to match the branches of make_path, because has_path answers from this list alone.
constexpr std::string_view PATH_TYPES[] = {"LINE",  "POINT",   "CIRCLE", "ARC",    "ELLIPSE", "LWPOLYLINE",
                                           "POLYLINE", "SOLID", "TRACE", "3DFACE", "SPLINE", "HATCH",
                                           "MPOLYGON", "LEADER"};

Path ellipse_path(const Entity& e) {
    ConstructionEllipse ce = construction_ellipse_of(e);
    Path p;
    // A null minor axis is accepted for a ratio of 0, a flat ellipse; with another ratio the axes
    // themselves are unusable.
    if (ce.minor_axis().is_null() && ce.ratio != 0.0) throw DxfValueError("degenerate ellipse");
    add_ellipse(p, ce);
    return p;
}

Path lwpolyline_path(const LWPolyline& pl) {
    std::vector<BulgeVertex> v;
    v.reserve(pl.vertices().size());
    for (const LwVertex& lv : pl.vertices()) v.push_back({{lv.x, lv.y}, lv.bulge});
    Path p;
    if (v.empty()) return p;
    add_bulge_polyline(p, v, (int_attr(pl, "flags") & 1) != 0, double_attr(pl, "elevation"), extrusion_of(pl));
    return p;
}

Path polyface_path(const Entity& pl) {
    std::vector<Vec3> points;
    std::vector<const Entity*> faces;
    for (const EntityPtr& v : pl.sub_entities()) {
        const std::int64_t flags = int_attr(*v, "flags");
        // A record with bit 128 but not 64 is a face, the rest supply locations. Both are
        // collected first because faces refer to vertices by number.
        if ((flags & 128) && !(flags & 64)) faces.push_back(v.get());
        else points.push_back(point_attr(*v, "location"));
    }
    Path p;
    for (const Entity* f : faces) {
        std::vector<Vec3> ring;
        for (const char* n : {"vtx0", "vtx1", "vtx2", "vtx3"}) {
            // Numbers count from 1 and may be negative; the sign is dropped. A face with 1, −2, 3,
            // 0 gives the ring points[0], points[1], points[2], since 0 and numbers past the list
            // are skipped.
            const std::int64_t i = std::llabs(int_attr(*f, n, 0));
            if (i >= 1 && static_cast<std::size_t>(i) <= points.size()) ring.push_back(points[static_cast<std::size_t>(i - 1)]);
        }
        if (ring.size() < 2) continue;
        if (!p.empty()) p.move_to(ring.front());
        add_polyline_3d(p, ring, true);
    }
    return p;
}

Path mesh_path(const Entity& pl) {
    std::vector<Vec3> points;
    for (const EntityPtr& v : pl.sub_entities()) points.push_back(point_attr(*v, "location"));
    const std::int64_t flags = int_attr(pl, "flags");
    const auto m = static_cast<std::size_t>(std::max<std::int64_t>(int_attr(pl, "m_count"), 0));
    const auto n = static_cast<std::size_t>(std::max<std::int64_t>(int_attr(pl, "n_count"), 0));
    Path p;
    // Rows and columns index up to m * n − 1. Without usable counts, or with too few vertices, the
    // points are joined in stored order as one open line.
    if (m == 0 || n == 0 || m * n > points.size()) {
        add_polyline_3d(p, points, false);
        return p;
    }
    auto line = [&](std::vector<Vec3> ring, bool closed) {
        if (ring.size() < 2) return;
        if (!p.empty()) p.move_to(ring.front());
        add_polyline_3d(p, ring, closed);
    };
    // Vertices are stored row by row: with m = 3 and n = 4, row 1 is points 4 to 7 and column 2 is
    // points 2, 6 and 10. Bit 32 closes the rows, bit 1 the columns.
    for (std::size_t i = 0; i < m; ++i) line({points.begin() + static_cast<std::ptrdiff_t>(i * n),
                                             points.begin() + static_cast<std::ptrdiff_t>((i + 1) * n)},
                                            (flags & 32) != 0);
    for (std::size_t j = 0; j < n; ++j) {
        std::vector<Vec3> col;
        for (std::size_t i = 0; i < m; ++i) col.push_back(points[i * n + j]);
        line(col, (flags & 1) != 0);
    }
    return p;
}

Path polyline_path(const Entity& pl) {
    const std::int64_t flags = int_attr(pl, "flags");
    // The kind bits are tested in the order polyface, polygon mesh, 3D; a polyline with none of
    // them is 2D and has its vertices in the OCS.
    if (flags & 64) return polyface_path(pl);
    if (flags & 16) return mesh_path(pl);
    const bool closed = (flags & 1) != 0;
    Path p;
    if (flags & 8) {
        std::vector<Vec3> pts;
        for (const EntityPtr& v : pl.sub_entities())
            if (!(int_attr(*v, "flags") & 16)) pts.push_back(point_attr(*v, "location")); // spline frame points left out
        add_polyline_3d(p, pts, closed);
        return p;
    }
    std::vector<BulgeVertex> v;
    for (const EntityPtr& sub : pl.sub_entities()) {
        if (int_attr(*sub, "flags") & 16) continue;
        const Vec3 loc = point_attr(*sub, "location");
        v.push_back({{loc.x, loc.y}, double_attr(*sub, "bulge")});
    }
    if (v.empty()) return p;
    // The height comes from the polyline's elevation; z of the vertices is ignored.
    add_bulge_polyline(p, v, closed, point_attr(pl, "elevation").z, extrusion_of(pl));
    return p;
}

Path solid_path(const Entity& e) {
    std::vector<Vec3> pts;
    const bool face3d = e.dxftype() == "3DFACE";
    Vec3 v0 = point_attr(e, "vtx0"), v1 = point_attr(e, "vtx1"), v2 = point_attr(e, "vtx2");
    // Without a stored fourth corner the third is repeated and dropped again below, which leaves a
    // triangle.
    Vec3 v3 = stored_point(e, "vtx3").value_or(v2);
    // SOLID and TRACE store their corners in zig-zag order.
    pts = face3d ? std::vector<Vec3>{v0, v1, v2, v3} : std::vector<Vec3>{v0, v1, v3, v2};
    // The SOLID corners (0,0), (1,0), (0,1), (1,1) have become the ring (0,0), (1,0), (1,1),
    // (0,1). In either order the last two entries are the third and fourth corner, so a repeated
    // one can be dropped at the end.
    if (pts[3].is_close(pts[2])) pts.pop_back();
    if (!face3d) {
        const OCS ocs(extrusion_of(e));
        // The outline is kept flat: z of the first corner serves for all of them.
        const double elevation = v0.z;
        for (Vec3& p : pts) p = ocs.to_wcs(p.replace_z(elevation));
    }
    Path p;
    add_polyline_3d(p, pts, true);
    return p;
}

Path spline_path(const Spline& s) {
    const int order = static_cast<int>(int_attr(s, "degree", 3)) + 1;
    Path p;
    // Control points win over fit points. An error from BSpline goes on to the caller here,
    // whereas a hatch's spline edge falls back to straight lines.
    if (!s.control_points.empty()) {
        add_spline(p, BSpline(s.control_points, order, s.knots, s.weights));
        return p;
    }
    if (s.fit_points.size() >= 2) {
        std::optional<Vec3> t0 = stored_point(s, "start_tangent"), t1 = stored_point(s, "end_tangent");
        // Interpolation needs more points than the degree, so short lists lower it: three fit
        // points with degree 3 use degree 2. When no curve comes out, the points are joined by
        // straight lines.
        if (auto b = global_bspline_interpolation(s.fit_points, std::min(order - 1, static_cast<int>(s.fit_points.size()) - 1), t0, t1)) {
            add_spline(p, *b);
            return p;
        }
        add_polyline_3d(p, s.fit_points, false);
    }
    return p;
}

} // namespace

bool has_path(const Entity& e) {
    // Looks at the name only, so make_path can still throw for a listed type whose object fails
    // its checks.
    for (std::string_view t : PATH_TYPES)
        if (t == e.dxftype()) return true;
    return false;
}

Path make_path(const Entity& e) {
    const std::string& t = e.dxftype();
    if (t == "LINE") return path_from_line(point_attr(e, "start"), point_attr(e, "end"));
    if (t == "POINT") return Path(point_attr(e, "location"));
    if (t == "CIRCLE" || t == "ARC") {
        Path p;
        const Vec3 c = point_attr(e, "center");
        const double r = std::abs(double_attr(e, "radius", 1.0));
        if (t == "CIRCLE") add_circle(p, c, r, extrusion_of(e));
        else add_arc(p, c, r, double_attr(e, "start_angle"), double_attr(e, "end_angle", 360.0), extrusion_of(e));
        return p;
    }
    if (t == "ELLIPSE" && e.is_supported("major_axis")) return ellipse_path(e);
    if (t == "LWPOLYLINE") {
        if (const auto* pl = dynamic_cast<const LWPolyline*>(&e)) return lwpolyline_path(*pl);
    }
    if (t == "POLYLINE") return polyline_path(e);
    if ((t == "SOLID" || t == "TRACE" || t == "3DFACE") && e.is_supported("vtx0")) return solid_path(e);
    if (t == "SPLINE") {
        if (const auto* s = dynamic_cast<const Spline*>(&e)) return spline_path(*s);
    }
    if (t == "LEADER") {
        if (const auto* l = dynamic_cast<const Leader*>(&e)) {
            Path p;
            add_polyline_3d(p, l->vertices, false);
            return p;
        }
    }
    if (t == "HATCH" || t == "MPOLYGON") {
        Path p;
        for (const Path& loop : hatch_paths(e)) {
            // The first loop replaces the empty path, so that p begins at the loop's start and not
            // at its default one.
            if (!p.empty()) p.move_to(loop.start());
            else p = Path(loop.start());
            for (const PathCommand& c : loop.commands()) {
                switch (c.type) {
                case PathCommandType::MOVE_TO: p.move_to(c.end); break;
                case PathCommandType::LINE_TO: p.line_to(c.end); break;
                case PathCommandType::CURVE3_TO: p.curve3_to(c.end, c.ctrl1); break;
                case PathCommandType::CURVE4_TO: p.curve4_to(c.end, c.ctrl1, c.ctrl2); break;
                }
            }
        }
        return p;
    }
    throw DxfTypeError("no path for " + t);
}

} // namespace pelmio::dxf
