/*
 * Prepares an offset as a function to be applied to a copy of the entity. build_offset_mutator
 * does the geometry at once and captures the resulting shift, radius or vertices by value, so the
 * function no longer needs the source. Polylines go through offset_polyline first and fall back on
 * the library's vertex offset if they have no arcs. offset_side_probes gives a point on either
 * side of the curve in world coordinates, the form side_point takes. For circles, arcs and
 * polylines, own converts between world and entity coordinates.
 */
#include "modules/edit/offset_geom/offset_mutator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/base/number_format.h"
#include "core/edit/grip_points.h"
#include "core/edit/transforms.h"
#include "dxf/document/entity_types.h"
#include "dxf/math/offset.h"
#include "modules/edit/offset_geom/offset_geom.h"

namespace pelmio {
namespace {

using dxf::Vec2;
using dxf::Vec3;
using offset_geom::BULGE_ZERO;

constexpr double LENGTH_ZERO = 1e-9;

/// The unit left normal of a→b; nothing for a segment shorter than 1e-9.
std::optional<Vec2> left_normal(Vec2 a, Vec2 b) {
    const Vec2 d = b - a;
    const double length = std::hypot(d.x, d.y);
    // The negated comparison makes a NaN length count as too short.
    if (!(length >= LENGTH_ZERO)) return std::nullopt;
    return Vec2{-d.y / length, d.x / length};
}

/// The point in the entity's own coordinates (x mirrored under a −Z extrusion); its own inverse.
Vec2 own(const dxf::EntityPtr& e, Vec2 p) { return to_wcs_xy(e, p.x, p.y); }

// The bulge list may be shorter than the points; missing bulges read as 0, a straight edge.
std::vector<BulgeVertex> bulge_vertices(const LwShape& shape) {
    std::vector<BulgeVertex> out;
    out.reserve(shape.points.size());
    for (std::size_t i = 0; i < shape.points.size(); ++i)
        out.push_back({shape.points[i].x, shape.points[i].y, i < shape.bulges.size() ? shape.bulges[i] : 0.0});
    return out;
}

// The returned function builds a fresh list at each call, so it can be applied to several copies.
// An entity that is no LWPOLYLINE is left as it is.
OffsetMutator set_vertices(std::vector<BulgeVertex> vertices) {
    return [vertices = std::move(vertices)](const dxf::EntityPtr& copy) {
        auto* poly = dynamic_cast<dxf::LWPolyline*>(copy.get());
        if (!poly) return;
        std::vector<dxf::LwVertex> out;
        out.reserve(vertices.size());
        for (const BulgeVertex& v : vertices) {
            dxf::LwVertex lv;
            lv.x = v.x;
            lv.y = v.y;
            lv.bulge = v.bulge;
            // A straight edge writes no bulge; widths are not carried.
            if (v.bulge != 0.0) lv.present = dxf::LwVertex::BULGE;
            out.push_back(lv);
        }
        poly->set_vertices(std::move(out));
    };
}

double segment_distance(Vec2 p, Vec2 a, Vec2 b) { return dxf::Segment{a, b}.distance(p); }

/// The straight-edged polyline moved with the library's offset of a vertex
/// chain, on the side of the click against its nearest edge.
std::optional<OffsetMutator> straight_polyline(const LwShape& shape, double d, Vec2 click) {
    const std::vector<Vec2>& pts = shape.points;
    const std::size_t n = pts.size();
    const std::size_t edges = shape.closed ? n : n - 1;
    std::size_t nearest = 0;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < edges; ++k) {
        const double dist = segment_distance(click, pts[k], pts[(k + 1) % n]);
        if (dist < best) {
            best = dist;
            nearest = k;
        }
    }
    const Vec2 a = pts[nearest], b = pts[(nearest + 1) % n];
    if (a.distance(b) < LENGTH_ZERO) return std::nullopt;
    const double wanted = (b - a).det(click - a) >= 0.0 ? 1.0 : -1.0;
    // Tries both signs and measures where the edge went, so nothing depends on which side the
    // library calls positive. For the edge (0,0) to (10,0) a click at (5,2) gives 20, so 1; a
    // moved middle at (5,1) gives 10 and is kept, one at (5,-1) gives -10 and is passed over.
    for (const double sign : {1.0, -1.0}) {
        const std::vector<Vec2> moved = dxf::offset_vertices_2d(pts, d * sign, shape.closed);
        // The index of the nearest edge carries over only if the vertex count is unchanged.
        if (moved.size() != n) continue;
        const Vec2 mid = (moved[nearest] + moved[(nearest + 1) % n]) * 0.5;
        const double side = (b - a).det(mid - a) >= 0.0 ? 1.0 : -1.0;
        if (side != wanted) continue;
        std::vector<BulgeVertex> out;
        out.reserve(n);
        for (const Vec2& p : moved) out.push_back({p.x, p.y, 0.0});
        return set_vertices(std::move(out));
    }
    return std::nullopt;
}

std::optional<OffsetMutator> polyline_mutator(const dxf::EntityPtr& e, double d, Vec2 click) {
    const LwShape shape = lwpolyline_shape(*e);
    if (shape.points.size() < 2) return std::nullopt;
    const std::vector<BulgeVertex> vertices = bulge_vertices(shape);
    std::optional<std::vector<BulgeVertex>> moved;
    // An exception counts as no result, so a polyline without arcs still gets its second try
    // below.
    try {
        moved = offset_polyline(vertices, shape.closed, d, click);
    } catch (const std::exception& error) {
        log_line("オフセット", std::string("the bulged offset of a polyline failed: ") + error.what());
    }
    if (moved) return set_vertices(std::move(*moved));
    // The vertex offset works on points alone and would flatten an arc, so one real bulge ends the
    // attempt.
    for (const BulgeVertex& v : vertices)
        if (std::abs(v.bulge) > BULGE_ZERO) return std::nullopt;
    return straight_polyline(shape, d, click);
}

} // namespace

std::optional<OffsetMutator> build_offset_mutator(const dxf::EntityPtr& entity, double distance, Vec2 side_point) {
    if (!entity) return std::nullopt;
    const std::string& type = entity->dxftype();
    const double d = distance;
    if (type == "LINE") {
        const Vec2 start = point_or_default(*entity, "start");
        const std::optional<Vec2> n = left_normal(start, point_or_default(*entity, "end"));
        if (!n) return std::nullopt;
        const double side = (side_point - start).dot(*n) >= 0.0 ? 1.0 : -1.0;
        const Vec2 shift = *n * (d * side);
        // Each end keeps its own height: a line drawn at an elevation stays there.
        return OffsetMutator([shift](const dxf::EntityPtr& copy) {
            for (const char* name : {"start", "end"}) {
                const Vec3 p = std::get<Vec3>(copy->get_or_default(name));
                copy->set(name, Vec3{p.x + shift.x, p.y + shift.y, p.z});
            }
        });
    }
    if (type == "CIRCLE" || type == "ARC") {
        const Vec2 centre = point_or_default(*entity, "center");
        const double r = number_or_default(*entity, "radius", 0.0);
        // A side point on the curve counts as outside. With radius 10 and distance 3 the result is
        // 13 outside and 7 inside. Distance 12 inside would give -2, which is refused with a
        // message, whereas a line of no length just returns nothing.
        const bool outside = own(entity, side_point).distance(centre) >= r;
        const double radius = outside ? r + d : r - d;
        if (!(radius > 1e-9))
            throw OffsetError("半径 " + format_general(r) + " から内側へ " + format_general(d) + " は取れません");
        return OffsetMutator([radius](const dxf::EntityPtr& copy) { copy->set("radius", radius); });
    }
    if (type == "LWPOLYLINE") return polyline_mutator(entity, d, own(entity, side_point));
    return std::nullopt;
}

// The order of the pair depends on the shape: left then right for a line or a straight edge,
// outside then inside for circles, arcs and bulged edges.
std::optional<std::pair<Vec2, Vec2>> offset_side_probes(const dxf::EntityPtr& entity) {
    if (!entity) return std::nullopt;
    const std::string& type = entity->dxftype();
    if (type == "LINE") {
        const Vec2 a = point_or_default(*entity, "start"), b = point_or_default(*entity, "end");
        const std::optional<Vec2> n = left_normal(a, b);
        if (!n) return std::nullopt;
        const Vec2 m = (a + b) * 0.5;
        const double eps = std::max(0.001 * a.distance(b), 1e-6);
        return std::pair{m + *n * eps, m - *n * eps};
    }
    if (type == "CIRCLE" || type == "ARC") {
        const Vec2 c = point_or_default(*entity, "center");
        const double r = number_or_default(*entity, "radius", 0.0);
        if (!(r > 1e-9)) return std::nullopt;
        // Twice the radius and the centre itself fall clearly on the two sides of the radius test
        // in build_offset_mutator.
        return std::pair{own(entity, {c.x + 2.0 * r, c.y}), own(entity, c)};
    }
    if (type != "LWPOLYLINE") return std::nullopt;
    const LwShape shape = lwpolyline_shape(*entity);
    const std::size_t n = shape.points.size();
    if (n < 2) return std::nullopt;
    const std::size_t edges = shape.closed ? n : n - 1;
    // Edges are compared by chord, and the first of equals wins. The probes stay close to the
    // middle of the chosen edge because offset_polyline judges the side against the edge nearest
    // to the click.
    std::optional<std::size_t> longest;
    double length = 0.0;
    for (std::size_t k = 0; k < edges; ++k) {
        const double l = shape.points[k].distance(shape.points[(k + 1) % n]);
        if (!longest || l > length) {
            longest = k;
            length = l;
        }
    }
    if (!longest || length < LENGTH_ZERO) return std::nullopt;
    const Vec2 a = shape.points[*longest], b = shape.points[(*longest + 1) % n];
    const double bulge = *longest < shape.bulges.size() ? shape.bulges[*longest] : 0.0;
    double eps = std::max(0.001 * length, 1e-6);
    if (std::abs(bulge) <= BULGE_ZERO) {
        const Vec2 m = (a + b) * 0.5;
        // left_normal has a value here because the length was checked above.
        const Vec2 normal = *left_normal(a, b);
        return std::pair{own(entity, m + normal * eps), own(entity, m - normal * eps)};
    }
    const ArcOfBulge arc = bulge_arc(a, b, bulge);
    const double a0 = offset_geom::ang(arc.centre, a), a1 = offset_geom::ang(arc.centre, b);
    const double span = arc.ccw ? offset_geom::ccw_span(a0, a1) : offset_geom::ccw_span(a1, a0);
    // Half the sweep from the start is the middle of the arc: a counter-clockwise quarter from
    // angle 0 is probed at 45 degrees, a clockwise one at -45.
    const double am = arc.ccw ? a0 + span / 2.0 : a0 - span / 2.0;
    // On a tiny radius the 1e-06 minimum could carry the inner probe past the centre, so half the
    // radius is the limit.
    eps = std::min(eps, arc.radius / 2.0);
    const Vec2 dir{std::cos(am), std::sin(am)};
    return std::pair{own(entity, arc.centre + dir * (arc.radius + eps)),
                     own(entity, arc.centre + dir * (arc.radius - eps))};
}

} // namespace pelmio
