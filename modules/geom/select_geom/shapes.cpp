// Shapes of entities for the region tests: their own geometry for the simple
// curves, the outline for blocks, dimensions and fills, the box for the rest.
#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "core/base/log.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/geometry/make_path.h"
#include "dxf/math/angles.h"
#include "dxf/model/type_ids.h"
#include "modules/geom/select_geom/select_geom.h"
#include "modules/geom/select_geom/type_sets.h"

namespace pelmio {
namespace {

namespace ids = dxf::type_ids;

using dxf::PI;

/// Appends a closed ring of segments.
void add_ring(std::vector<dxf::Segment>& segs, const std::vector<Vec2>& ring) {
    // The index wraps at the end, so the last vertex joins the first: 4 vertices give 4 segments,
    // the last one 3 to 0. An empty ring skips the loop, so the modulo never divides by zero.
    for (std::size_t i = 0, n = ring.size(); i < n; ++i) {
        const Vec2& a = ring[i];
        const Vec2& b = ring[(i + 1) % n];
        segs.push_back({a, b});
    }
}

std::optional<Shape> box_or_none(const std::optional<Box>& box) {
    if (box) return box_shape(*box);
    return std::nullopt;
}

} // namespace

// Only the direction counts, so (0, 0, 5) passes as well as (0, 0, 1). A non-finite extrusion
// answers false, which makes shape_of leave the direct reading and try path_shape.
bool plus_z(const dxf::Entity& e) noexcept {
    try {
        const std::optional<dxf::Vec3> z = e.attribs().get_point(dxf::keys::common.EXTRUSION.in(e.schema()));
        if (!z) return true;
        if (!std::isfinite(z->x) || !std::isfinite(z->y) || !std::isfinite(z->z)) return false;
        return std::abs(z->x) < 1e-12 && std::abs(z->y) < 1e-12 && z->z > 0;
    } catch (const std::exception& ex) {
        // An extrusion that cannot be read is taken as the plain case, as an absent one.
        log_line("select", std::string("an extrusion could not be read: ") + ex.what());
        return true;
    }
}

// The sagitta of a step is r · (1 − cos(step / 2)), solved here for the step. Radius 10 with tol
// 0.1 gives 2 · acos(0.99) ≈ 0.283, so a full turn of 6.283 needs 22.2, rounded up to 23 pieces. A
// radius that is zero, negative or NaN gives a single piece.
int arc_count(double radius, double sweep, double tol) {
    if (!(radius > 0)) return 1;
    double step = PI / 18.0;
    // For a tolerance tiny against the radius the cosine rounds to 1 and the step would be 0; the
    // floor of 0.0001 keeps the division below finite.
    if (tol > 0 && tol < radius) step = std::max(2.0 * std::acos(std::max(-1.0, 1.0 - tol / radius)), 0.0001);
    const double n = std::ceil(std::abs(sweep) / step);
    // Written as a negation so that a NaN count, from a NaN sweep, also ends at 4 and never
    // reaches the integer cast.
    if (!(n >= 4)) return 4;
    return n > ARC_MAX_SEGMENTS ? ARC_MAX_SEGMENTS : static_cast<int>(n);
}

std::vector<Vec2> arc_points(double cx, double cy, double r, double a0, double sweep, double tol) {
    const int n = arc_count(r, sweep, tol);
    std::vector<Vec2> out;
    out.reserve(static_cast<std::size_t>(n) + 1);
    for (int k = 0; k <= n; ++k) {
        // Each angle is computed from k instead of being added up, so rounding does not grow along
        // the arc.
        const double t = a0 + sweep * k / n;
        out.emplace_back(cx + r * std::cos(t), cy + r * std::sin(t));
    }
    return out;
}

// One vertex gives a point without segments, and no vertex an empty shape. Two closed vertices
// give two segments, there and back.
Shape polyline_shape(const std::vector<Vec2>& xy, bool closed) {
    Shape s;
    if (xy.empty()) return s;
    s.pts = xy;
    const std::size_t n = xy.size();
    if (n >= 2) {
        s.segs.reserve(closed ? n : n - 1);
        for (std::size_t i = 0; i + 1 < n; ++i) s.segs.push_back({xy[i], xy[i + 1]});
        if (closed) s.segs.push_back({xy[n - 1], xy[0]});
    }
    return s;
}

Shape box_shape(const Box& b) {
    Shape s = polyline_shape({{b.xmin, b.ymin}, {b.xmax, b.ymin}, {b.xmax, b.ymax}, {b.xmin, b.ymax}}, true);
    s.filled = true;
    return s;
}

std::optional<Shape> path_shape(const dxf::Entity& e, double tol) noexcept {
    std::vector<dxf::Path> parts;
    try {
        dxf::Path path = dxf::make_path(e);
        if (path.has_sub_paths()) parts = path.sub_paths();
        else parts.push_back(std::move(path));
    } catch (const std::exception& ex) {
        log_line("select", std::string("no path for a ") + e.dxftype() + ": " + ex.what());
        return std::nullopt;
    }
    const double distance = tol > 0 ? tol : 0.01;
    Shape s;
    // All sub-paths share one point list, but the segment index restarts with each part, so no
    // segment bridges the gap between two of them. A part that fails to flatten is skipped and the
    // others still count.
    for (const dxf::Path& part : parts) {
        std::vector<dxf::Vec3> flat;
        try {
            flat = part.flattening(distance, 4);
        } catch (const std::exception& ex) {
            log_line("select", std::string("a piece of a ") + e.dxftype() + " could not be flattened: " + ex.what());
            continue;
        }
        for (std::size_t i = 0; i < flat.size(); ++i) {
            s.pts.emplace_back(flat[i].x, flat[i].y);
            if (i > 0) s.segs.push_back({flat[i - 1].xy(), flat[i].xy()});
        }
    }
    if (s.pts.empty()) return std::nullopt;
    return s;
}

std::optional<Shape> outline_shape(const dxf::Entity& e, const std::optional<Box>& box, double tol) noexcept {
    try {
        const Outline o = world_outline(e, tol > 0 ? tol : 0.01, PRIMITIVE_BUDGET, 4);
        // Part of an outline could miss what a region touches, so an incomplete one is dropped
        // whole in favour of the box.
        if (!o.complete || o.empty()) return box_or_none(box);
        Shape s;
        s.segs = o.segs;
        for (const dxf::Arc& a : o.arcs) {
            // The tolerance goes in unchanged: at 0 arc_count cuts steps of 10 degrees, although
            // the outline itself was asked for with 0.01.
            const std::vector<Vec2> p = arc_points(a.center.x, a.center.y, a.radius, a.start, a.sweep, tol);
            for (std::size_t i = 1; i < p.size(); ++i) s.segs.push_back({p[i - 1], p[i]});
        }
        // A frame is stored twice: its sides as segments, for regions that cross them, and its
        // ring as a solid, for regions lying inside it.
        for (const auto& frame : o.solids) {
            std::vector<Vec2> ring(frame.begin(), frame.end());
            add_ring(s.segs, ring);
            s.solids.push_back(std::move(ring));
        }
        for (const Face& f : o.faces)
            for (const std::vector<Vec2>& ring : f.rings)
                if (ring.size() >= 2) add_ring(s.segs, ring);
        // The points are collected only after every segment is in place, because they must follow
        // the order starts, ends, own points that Shape promises.
        s.pts.reserve(2 * s.segs.size() + o.pts.size());
        for (const dxf::Segment& g : s.segs) s.pts.emplace_back(g.a.x, g.a.y);
        for (const dxf::Segment& g : s.segs) s.pts.emplace_back(g.b.x, g.b.y);
        s.pts.insert(s.pts.end(), o.pts.begin(), o.pts.end());
        if (s.pts.empty()) return box_or_none(box);
        return s;
    } catch (const std::exception& ex) {
        log_line("select", std::string("the outline of a ") + e.dxftype() + " failed: " + ex.what());
        return box_or_none(box);
    }
}

// Each case fills `own` only when the entity can be read directly in world XY. A case that breaks
// without it falls through to path_shape, and if that finds nothing, to the box.
std::optional<Shape> shape_of(const dxf::Entity* e, const std::optional<Box>& box, double tol) noexcept {
    if (!e) return box_or_none(box);
    try {
        if (in_pick_shape_types(*e)) return outline_shape(*e, box, tol);
        if (!in_outline_types(*e)) return box_or_none(box);
        std::optional<Shape> own;
        switch (e->type_id()) {
        case ids::LINE: {
            const dxf::Vec3 a = e->get_point(dxf::keys::line.START, {}), b = e->get_point(dxf::keys::line.END, {});
            own = polyline_shape({{a.x, a.y}, {b.x, b.y}}, false);
            break;
        }
        case ids::POINT: {
            const dxf::Vec3 p = e->get_point(dxf::keys::point.LOCATION, {});
            Shape s;
            s.pts.emplace_back(p.x, p.y);
            own = std::move(s);
            break;
        }
        case ids::CIRCLE:
            if (plus_z(*e)) {
                const dxf::Vec3 c = e->get_point(dxf::keys::circle.CENTER, {});
                std::vector<Vec2> p = arc_points(c.x, c.y, e->get_double(dxf::keys::circle.RADIUS, 0.0), 0.0, dxf::TAU, tol);
                // Over a full turn the last point repeats the first. It is dropped because the
                // closed polyline adds the closing side itself, which would otherwise have no
                // length.
                if (p.size() > 1) p.pop_back();
                own = polyline_shape(p, true);
            }
            break;
        case ids::ARC:
            if (plus_z(*e)) {
                const dxf::Vec3 c = e->get_point(dxf::keys::arc.CENTER, {});
                const double a0 = e->get_double(dxf::keys::arc.START_ANGLE, 0.0) * PI / 180.0;
                const double a1 = e->get_double(dxf::keys::arc.END_ANGLE, 360.0) * PI / 180.0;
                // The sweep is brought into one counter-clockwise turn: 350° to 10° gives −340°,
                // then 20°. Equal angles, or 0° to 360°, leave 0 and are taken as the full circle.
                double sweep = std::fmod(a1 - a0, dxf::TAU);
                if (sweep < 0) sweep += dxf::TAU;
                if (sweep <= 1e-12) sweep = dxf::TAU;
                own = polyline_shape(arc_points(c.x, c.y, e->get_double(dxf::keys::arc.RADIUS, 0.0), a0, sweep, tol), false);
            }
            break;
        case ids::LWPOLYLINE:
            if (plus_z(*e)) {
                const auto* lw = dynamic_cast<const dxf::LWPolyline*>(e);
                if (!lw) break;
                const auto& v = lw->vertices();
                const bool bulged =
                    std::any_of(v.begin(), v.end(), [](const dxf::LwVertex& p) { return std::abs(p.bulge) > 1e-12; });
                // A bulged span is an arc that straight segments between vertices would miss, so
                // such a polyline goes to path_shape.
                if (bulged) break;
                std::vector<Vec2> xy;
                xy.reserve(v.size());
                for (const dxf::LwVertex& p : v) xy.emplace_back(p.x, p.y);
                own = polyline_shape(xy, (e->get_int(dxf::keys::lwpolyline.FLAGS, 0) & 1) != 0);
            }
            break;
        default: break;
        }
        if (own) return own;
        if (std::optional<Shape> path = path_shape(*e, tol)) return path;
        return box_or_none(box);
    } catch (const std::exception& ex) {
        log_line("select", std::string("the shape of an entity could not be read: ") + ex.what());
        return box_or_none(box);
    }
}

} // namespace pelmio
