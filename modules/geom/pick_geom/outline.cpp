/*
 * Breaks an entity down into plane primitives (segments, points, arcs, rays, text frames and
 * filled faces) and turns the result into a box or polylines. world_outline prepares the tolerance
 * and the block stack and starts Collector::collect, which chooses by entity type and is entered
 * again for block contents and exploded parts, with the placement matrix composed on the way down.
 * The add functions charge the budget through bump before they store anything, and a spent budget
 * unwinds the whole descent by throwing Full. outline_extent and outline_polylines read the
 * finished Outline afterwards.
 */
#include "modules/geom/pick_geom/outline.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "core/base/log.h"
#include "dxf/document/document.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/errors.h"
#include "dxf/entities/hatch.h"
#include "dxf/entities/types.h"
#include "dxf/geometry/attr_access.h"
#include "dxf/geometry/explode.h"
#include "dxf/geometry/make_path.h"
#include "dxf/math/angles.h"
#include "dxf/math/polygons.h"
#include "modules/geom/pick_geom/entity_reads.h"
#include "modules/geom/pick_geom/extents.h"

namespace pelmio {
namespace {

namespace ids = dxf::type_ids;
using dxf::Entity;
using dxf::Vec3;

/// The budget ran out: collection stops at once. Not a std::exception, so
/// that the handlers that skip a failing child let it through.
struct Full {};

// Shared by the whole descent of one collection; only the stack changes on the way. The tolerance
// is meant for the final coordinates, so code that flattens before mapping divides it by mscale of
// the matrix.
struct Ctx {
    double tol = 0.01;
    int segments = 4;
    const dxf::Document* doc = nullptr;
    /// Blocks being resolved and markers of exploded entities, innermost last.
    std::vector<std::string> stack;
};

// Holds a name on the stack for the length of a scope. The destructor pops it, so the stack is
// also right again when Full or a failing child unwinds through the scope, and the siblings that
// follow see the correct nesting.
class StackEntry {
public:
    StackEntry(std::vector<std::string>& stack, std::string name) : _stack(stack) { _stack.push_back(std::move(name)); }
    ~StackEntry() { _stack.pop_back(); }
    StackEntry(const StackEntry&) = delete;
    StackEntry& operator=(const StackEntry&) = delete;

private:
    std::vector<std::string>& _stack;
};

// Points along the arc, both ends included, with the chords at most t away from the curve unless
// the piece limit is reached. A radius of zero or less gives the centre alone, which add_polyline
// stores as a point.
std::vector<Vec2> arc_points(const dxf::Arc& arc, double t) {
    const double cx = arc.center.x, cy = arc.center.y, r = arc.radius;
    if (r <= 0) return {arc.center};
    double step = dxf::PI / 18.0;
    // A chord over the angle s departs from the arc by r·(1 − cos(s/2)); solved for s this gives
    // the step. With r = 1 and t = 0.01 the step is about 0.283, so a full circle takes 23 pieces.
    // A tolerance outside (0, r) keeps the 10° step.
    if (t > 0 && t < r) step = std::max(2.0 * std::acos(std::max(-1.0, 1.0 - t / r)), 0.0001);
    const double pieces = std::clamp(std::ceil(arc.sweep / step), 4.0, 720.0);
    const int n = static_cast<int>(pieces);
    std::vector<Vec2> out;
    out.reserve(static_cast<std::size_t>(n) + 1);
    for (int k = 0; k <= n; ++k) {
        const double a = arc.start + arc.sweep * k / n;
        out.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
    }
    return out;
}

Affine translation(double dx, double dy) { return Affine{1, 0, 0, 1, dx, dy}; }

/// Types whose outline always holds at least one primitive.
bool adds_a_primitive(const Entity& e) {
    // collect_insert gives up on a block by counting these types alone, before it gathers
    // anything. A type that may draw nothing must stay out of the list, or blocks that fit the
    // budget would be refused.
    switch (e.type_id()) {
    case ids::LINE:
    case ids::POINT:
    case ids::CIRCLE:
    case ids::ARC:
    case ids::XLINE:
    case ids::RAY: return true;
    default: return false;
    }
}

class Collector {
public:
    Collector(Outline& out, Ctx& ctx) : _o(out), _ctx(ctx) {}

    // Adds the primitives of one entity under m, where an absent m leaves coordinates as they are.
    // It may throw: Full must reach world_outline, while other exceptions are handled by whichever
    // caller can do without the entity.
    void collect(const Entity& e, const OptAffine& m) {
        switch (e.type_id()) {
        case ids::LINE: {
            const Vec3 a = attr_point(e, dxf::keys::line.START, {}), b = attr_point(e, dxf::keys::line.END, {});
            add_seg(a.x, a.y, b.x, b.y, m);
            return;
        }
        case ids::POINT: {
            const Vec3 p = attr_point(e, dxf::keys::point.LOCATION, {});
            add_pt(p.x, p.y, m);
            return;
        }
        case ids::CIRCLE:
        case ids::ARC:
            // An oblique circle is no longer round when projected to XY, so there is no arc to
            // keep and its flattened path is used instead.
            if (auto arc = arc_entity_arc(e)) add_arc(*arc, m);
            else collect_path(e, m, false);
            return;
        case ids::LWPOLYLINE:
            if (ext_state(e) == 2) collect_path(e, m, false);
            else bulge_poly(lw_vertices(e), (attr_int(e, dxf::keys::lwpolyline.FLAGS, 0) & 1) != 0, m);
            return;
        case ids::POLYLINE: collect_polyline(e, m); return;
        case ids::ELLIPSE:
        case ids::SPLINE: collect_path(e, m, false); return;
        case ids::SOLID:
        case ids::TRACE: {
            const auto ring = solid_ring(e);
            if (!ring) collect_path(e, m, true);
            else if (ring->size() >= 3) add_face({*ring}, m);
            else add_polyline(*ring, false, m);
            return;
        }
        case ids::FACE3D: add_polyline(face3d_ring(e), true, m); return;
        case ids::HATCH:
        case ids::MPOLYGON:
            // The direct reading declines oblique hatches and those with a boundary that is not a
            // polyline, before it has added anything, so the path can take over without doubling.
            if (!collect_polyline_hatch(e, m)) collect_path(e, m, true);
            return;
        case ids::WIPEOUT: add_face({wipeout_ring(e)}, m); return;
        case ids::TEXT:
        case ids::MTEXT:
        case ids::ATTDEF:
        case ids::ATTRIB:
            // Text is represented by the frame of its box. The four corners are mapped one by one,
            // so the frame turns and slants with the placement.
            if (auto b = text_box(e)) add_solid(*b, m);
            return;
        case ids::INSERT: collect_insert(e, m); return;
        case ids::DIMENSION:
        case ids::ARC_DIMENSION: collect_dimension(e, m); return;
        case ids::LEADER:
            if (const auto* l = dynamic_cast<const dxf::Leader*>(&e)) {
                std::vector<Vec2> pts;
                for (const Vec3& p : l->vertices) pts.emplace_back(p.x, p.y);
                add_polyline(pts, false, m);
            }
            return;
        case ids::XLINE:
        case ids::RAY: collect_ray(e, m); return;
        case ids::VIEWPORT: return;
        default: collect_other(e, m); return;
        }
    }

private:
    // Call this before storing, so that what is stored stays within the budget. Reaching the
    // budget exactly is still allowed; one more throws.
    void bump(std::size_t n) {
        _o.count += n;
        if (_o.count > _o.budget) throw Full{};
    }

    void add_seg(double x1, double y1, double x2, double y2, const OptAffine& m) {
        bump(1);
        const Vec2 a = map_xy(m, x1, y1), b = map_xy(m, x2, y2);
        _o.segs.push_back({a, b});
    }

    void add_pt(double x, double y, const OptAffine& m) {
        bump(1);
        _o.pts.push_back(map_xy(m, x, y));
    }

    // The cost is one per point, whether or not the run is closed: a closed square costs 4 and
    // stores 4 segments, while an open run of 4 points costs 4 and stores 3. Each segment starts
    // exactly where the one before ended, which lets outline_polylines join them again.
    void add_polyline(const std::vector<Vec2>& pts, bool closed, const OptAffine& m) {
        if (pts.empty()) return;
        if (pts.size() == 1) {
            add_pt(pts[0].x, pts[0].y, m);
            return;
        }
        bump(pts.size());
        Vec2 prev = map_xy(m, pts[0].x, pts[0].y);
        const Vec2 first = prev;
        for (std::size_t i = 1; i < pts.size(); ++i) {
            const Vec2 p = map_xy(m, pts[i].x, pts[i].y);
            _o.segs.push_back({prev, p});
            prev = p;
        }
        // With two points the closing segment would only repeat the first one backwards.
        if (closed && pts.size() > 2) _o.segs.push_back({prev, first});
    }

    void add_solid(const Box& b, const OptAffine& m) {
        bump(4);
        _o.solids.push_back({map_xy(m, b.xmin, b.ymin), map_xy(m, b.xmax, b.ymin), map_xy(m, b.xmax, b.ymax),
                             map_xy(m, b.xmin, b.ymax)});
    }

    // Rings of fewer than two points are dropped and cost nothing. The area is that of the largest
    // mapped ring taken without sign, so winding and mirroring do not affect it and inner rings
    // are not subtracted.
    void add_face(const std::vector<std::vector<Vec2>>& rings, const OptAffine& m) {
        Face face;
        std::size_t points = 0;
        for (const auto& r : rings)
            if (r.size() >= 2) points += r.size();
        if (points == 0) return;
        bump(points);
        for (const auto& r : rings) {
            if (r.size() < 2) continue;
            std::vector<Vec2> mapped;
            mapped.reserve(r.size());
            for (const Vec2& p : r) mapped.push_back(map_xy(m, p.x, p.y));
            face.area = std::max(face.area, std::abs(dxf::signed_area(mapped)));
            face.rings.push_back(std::move(mapped));
        }
        _o.faces.push_back(std::move(face));
    }

    // An arc can stay an arc only while the placement keeps circles round. Under unequal scales or
    // shear it is flattened first and its points are mapped, with the tolerance reduced by the
    // scale.
    void add_arc(const dxf::Arc& arc, const OptAffine& m) {
        if (!m) {
            bump(1);
            _o.arcs.push_back(arc);
            return;
        }
        if (auto s = similarity_of(*m)) {
            bump(1);
            const Vec2 c = map_xy(m, arc.center.x, arc.center.y);
            // Mirroring reverses the direction, so the old end becomes the new counter-clockwise
            // start. For a flip of y (rotation 0, mirrored), an arc from 0 with sweep π/2 starts
            // at 0 − 0 − π/2 = −π/2 and keeps its sweep.
            const double a0 = s->mirrored ? s->rotation - arc.start - arc.sweep : arc.start + s->rotation;
            _o.arcs.push_back({c, arc.radius * s->scale, a0, arc.sweep});
            return;
        }
        add_polyline(arc_points(arc, _ctx.tol / mscale(m)), false, m);
    }

    void bulge_poly(const std::vector<BulgeVertex>& v, bool closed, const OptAffine& m) {
        if (v.empty()) return;
        if (v.size() == 1) {
            add_pt(v[0].x, v[0].y, m);
            return;
        }
        const std::size_t n = v.size();
        const std::size_t last = closed ? n : n - 1;
        for (std::size_t i = 0; i < last; ++i) {
            const BulgeVertex& a = v[i];
            const BulgeVertex& b = v[(i + 1) % n];
            // A bulged edge between coincident vertices has no arc; like a straight edge it is
            // stored as a segment, so each edge leaves something behind.
            std::optional<dxf::Arc> arc;
            if (std::abs(a.bulge) >= 1e-12) arc = bulge_arc(a.x, a.y, b.x, b.y, a.bulge);
            if (arc) add_arc(*arc, m);
            else add_seg(a.x, a.y, b.x, b.y, m);
        }
    }

    /// The entity's WCS path flattened, as the rings of one face or as open polylines.
    void collect_path(const Entity& e, const OptAffine& m, bool as_face) {
        const dxf::Path path = dxf::make_path(e);
        // Flattening happens before mapping, so the allowed error shrinks by the scale that
        // follows: a tolerance of 0.01 under a scale of 10 becomes 0.001 here.
        const double distance = _ctx.tol / mscale(m);
        std::vector<std::vector<Vec2>> rings;
        const std::vector<dxf::Path> subs = path.has_sub_paths() ? path.sub_paths() : std::vector<dxf::Path>{path};
        for (const dxf::Path& sub : subs) {
            // Sub-paths fail one by one, so a bad one costs only its own ring. Nothing is added to
            // the outline until all of them have been tried.
            try {
                std::vector<Vec2> pts;
                for (const Vec3& p : sub.flattening(distance, _ctx.segments)) pts.emplace_back(p.x, p.y);
                if (!pts.empty()) rings.push_back(std::move(pts));
            } catch (const std::exception& ex) {
                log_line("pick_geom", std::string("a part of a path could not be flattened: ") + ex.what());
            }
        }
        if (as_face) {
            add_face(rings, m);
            return;
        }
        for (const auto& r : rings) add_polyline(r, false, m);
    }

    /// A hatch bounded by polylines only, flattened straight from its
    /// boundary data: the same rings as its path, without building one.
    bool collect_polyline_hatch(const Entity& e, const OptAffine& m) {
        const auto* h = dynamic_cast<const dxf::Hatch*>(&e);
        const int state = ext_state(e);
        if (!h || state == 2) return false;
        for (const dxf::HatchPath& p : h->paths)
            if (!p.is_polyline()) return false;
        // For an extrusion of exactly −Z, the stored x runs opposite to the WCS x. Negating x
        // mirrors the shape, so the bulge must change sign too, or the arcs would curve to the
        // wrong side.
        const double s = state == 1 ? -1.0 : 1.0;
        const double tol = _ctx.tol / mscale(m);
        std::vector<std::vector<Vec2>> rings;
        for (const dxf::HatchPath& p : h->paths) {
            const std::size_t n = p.vertices.size();
            if (n == 0) continue;
            std::vector<Vec2> ring;
            ring.reserve(n + 1);
            ring.emplace_back(s * p.vertices[0].x, p.vertices[0].y);
            const std::size_t edges = n > 1 ? n : 0; // a boundary is always read as closed
            for (std::size_t i = 0; i < edges; ++i) {
                const dxf::HatchVertex& a = p.vertices[i];
                const dxf::HatchVertex& b = p.vertices[(i + 1) % n];
                const double bulge = p.has_bulge ? s * a.bulge : 0.0;
                if (std::abs(bulge) >= 1e-12) {
                    if (auto arc = bulge_arc(s * a.x, a.y, s * b.x, b.y, bulge)) {
                        std::vector<Vec2> pts = arc_points(*arc, tol);
                        // bulge_arc runs counter-clockwise, so for a negative bulge its points go
                        // from b to a and have to be turned round to follow the boundary.
                        if (bulge < 0) std::reverse(pts.begin(), pts.end());
                        // The arc's own end points are dropped in favour of the stored vertices,
                        // which keeps neighbouring edges meeting exactly.
                        if (pts.size() > 2) ring.insert(ring.end(), pts.begin() + 1, pts.end() - 1);
                    }
                }
                ring.emplace_back(s * b.x, b.y);
            }
            rings.push_back(std::move(ring));
        }
        add_face(rings, m);
        return true;
    }

    void collect_polyline(const Entity& e, const OptAffine& m) {
        if (dxf::geometry_detail::is_2d_polyline(e)) {
            if (ext_state(e) == 2) collect_path(e, m, false);
            else bulge_poly(polyline_vertices(e), (attr_int(e, dxf::keys::polyline.FLAGS, 0) & 1) != 0, m);
            return;
        }
        // Bit 8 marks a 3D polyline, which has no bulges: its locations are joined straight and z
        // is dropped. What is left, the meshes, goes through the library's parts.
        if (attr_int(e, dxf::keys::polyline.FLAGS, 0) & 8) {
            std::vector<Vec2> pts;
            for (const Vec3& p : polyline_locations(e)) pts.emplace_back(p.x, p.y);
            add_polyline(pts, (attr_int(e, dxf::keys::polyline.FLAGS, 0) & 1) != 0, m);
            return;
        }
        collect_exploded(e, m, false);
    }

    /// The library's virtual entities of `e`, each collected; a failing one is skipped.
    void collect_exploded(const Entity& e, const OptAffine& m, bool skip_points) {
        if (_ctx.stack.size() >= BLOCK_DEPTH) return;
        // The marker counts towards the nesting depth just as a block does. Its leading zero
        // character keeps it from being mistaken for a block name in the recursion checks.
        StackEntry entry(_ctx.stack, std::string(1, '\0') + e.dxftype());
        for (const dxf::EntityPtr& part : dxf::virtual_entities(e)) {
            if (!part || (skip_points && part->type_id() == ids::POINT)) continue;
            try {
                collect(*part, m);
            } catch (const std::exception& ex) {
                log_line("pick_geom", std::string("a part of ") + e.dxftype() + " was left out: " + ex.what());
            }
        }
    }

    void collect_other(const Entity& e, const OptAffine& m) {
        // A path that fails has added nothing yet, because collect_path stores its rings only at
        // the end. The attempt to explode the entity therefore starts from a clean state and
        // cannot double anything.
        if (dxf::has_path(e)) {
            try {
                collect_path(e, m, false);
                return;
            } catch (const std::exception& ex) {
                log_line("pick_geom", std::string("no path of ") + e.dxftype() + ": " + ex.what());
            }
        }
        try {
            collect_exploded(e, m, false);
        } catch (const dxf::DxfTypeError&) {
            // Neither a path nor parts: the type draws nothing to pick.
            return;
        }
    }

    void collect_ray(const Entity& e, const OptAffine& m) {
        const dxf::keys::RayKeys& k = dxf::keys::ray_keys(e.type_id());
        const Vec3 b = attr_point(e, k.START, {});
        const Vec3 d = attr_point(e, k.UNIT_VECTOR, dxf::X_AXIS);
        // The base takes the full matrix, but the direction only its linear part, since a shift
        // must not turn it. Scaling changes its length, so it is brought back to unit length
        // below; a direction that collapses leaves just the base point.
        const Vec2 base = map_xy(m, b.x, b.y);
        const Vec2 dir = map_dir(m, d.x, d.y);
        const double len = std::hypot(dir.x, dir.y);
        bump(1);
        if (len <= 1e-15) {
            _o.pts.push_back(base);
            return;
        }
        _o.rays.push_back({base.x, base.y, dir.x / len, dir.y / len, e.type_id() == ids::RAY});
    }

    // Collects the block's drawn entities once per cell, then the reference's own attributes. A
    // missing block leaves a point at the insertion position, with x negated for a −Z extrusion,
    // so the reference can still be found.
    void collect_insert(const Entity& e, const OptAffine& m) {
        dxf::BlockLayoutPtr block = block_named(e, "name", _ctx.doc);
        if (!block) {
            const Vec3 p = attr_point(e, dxf::keys::insert.INSERT, {});
            add_pt(ext_state(e) == 1 ? -p.x : p.x, p.y, m);
            return;
        }
        const std::string name = block->name();
        // A block already on the stack contains itself, directly or through others, and would
        // never end. Such a reference adds nothing, as does one nested too deep.
        if (_ctx.stack.size() >= BLOCK_DEPTH || std::find(_ctx.stack.begin(), _ctx.stack.end(), name) != _ctx.stack.end())
            return;
        const OptAffine mi = insert_affine(e, block.get());
        if (!mi) return;
        const auto offsets = minsert_offsets(e, _o.budget);
        if (!offsets) throw Full{}; // more cells than the budget allows
        std::vector<const Entity*> children;
        std::size_t sure = 0; // children that add at least one primitive each
        for (const dxf::EntityPtr& c : *block) {
            if (!c || !drawn_in_block(*c)) continue;
            children.push_back(c.get());
            // This minimum is multiplied by the cell count below: 100 lines in 60 cells make at
            // least 6000 primitives, so with a budget of 5000 the collection ends before the first
            // line is added. The product is taken in doubles, so it cannot wrap.
            if (adds_a_primitive(*c)) ++sure;
        }
        // A block too large for what is left of the budget ends the
        // collection before any of it is gathered, as a MINSERT of too many
        // cells does: the callers take the box of an incomplete outline.
        if (static_cast<double>(sure) * static_cast<double>(offsets->size()) >
            static_cast<double>(_o.budget - std::min(_o.count, _o.budget)))
            throw Full{};
        {
            StackEntry entry(_ctx.stack, name);
            for (const Vec2& off : *offsets) {
                Affine cell = *mi;
                // The offset is added after the insert matrix, so it is measured in the
                // coordinates the reference stands in and is not scaled or rotated again. The
                // outer placement m then applies to both.
                cell.e += off.x;
                cell.f += off.y;
                const OptAffine cm = compose(m, cell);
                for (const Entity* c : children) collect_child(*c, cm);
            }
        }
        // Attributes hang on the reference, not on the block, and already stand in the reference's
        // coordinates. They are therefore moved by the cell offset and mapped by m alone, without
        // the insert matrix. Bit 1 marks an invisible attribute.
        for (const dxf::EntityPtr& a : e.sub_entities()) {
            if (!a || a->type_id() != ids::ATTRIB || (attr_int(*a, dxf::keys::attrib.FLAGS, 0) & 1)) continue;
            const auto b = text_box(*a);
            if (!b) continue;
            for (const Vec2& off : *offsets)
                add_solid(Box{b->xmin + off.x, b->ymin + off.y, b->xmax + off.x, b->ymax + off.y}, m);
        }
    }

    // Leaves out a child that fails and lets its siblings go on; what it had added before failing
    // stays. Full passes through, so the budget still stops everything.
    void collect_child(const Entity& c, const OptAffine& m) {
        try {
            collect(c, m);
        } catch (const std::exception& ex) {
            log_line("pick_geom", std::string("a block child ") + c.dxftype() + " was left out: " + ex.what());
        }
    }

    // Collects what the dimension's geometry block draws. Without a block it throws Full, and that
    // ends the whole outline as incomplete even when the dimension sits deep inside another block.
    // POINT entities are skipped on both routes, block contents and exploded parts alike.
    void collect_dimension(const Entity& e, const OptAffine& m) {
        dxf::BlockLayoutPtr block = block_named(e, "geometry", _ctx.doc);
        if (!block) throw Full{}; // nothing to measure: the callers take the box
        if (ext_state(e) != 0) {
            collect_exploded(e, m, true);
            return;
        }
        const std::string name = block->name();
        if (_ctx.stack.size() >= BLOCK_DEPTH || std::find(_ctx.stack.begin(), _ctx.stack.end(), name) != _ctx.stack.end())
            return;
        // The block contents are used where they are stored unless the dimension has an insertion
        // point other than the origin; then they are shifted by it before m applies.
        OptAffine cm = m;
        if (auto ins = stored_point(e, dxf::keys::dimension_keys(e.type_id()).INSERT); ins && (ins->x != 0.0 || ins->y != 0.0))
            cm = compose(m, translation(ins->x, ins->y));
        StackEntry entry(_ctx.stack, name);
        for (const dxf::EntityPtr& c : *block)
            if (c && c->type_id() != ids::POINT && drawn_in_block(*c)) collect_child(*c, cm);
    }

    /// The placed frame of a wipeout: the library has no path for it, and the
    /// frame is what it covers.
    static std::vector<Vec2> wipeout_ring(const Entity& e) {
        const dxf::keys::ImageKeys& k = dxf::keys::wipeout;
        const Vec3 o = attr_point(e, k.INSERT, {});
        const Vec3 u = attr_point(e, k.U_PIXEL, dxf::X_AXIS), v = attr_point(e, k.V_PIXEL, dxf::Y_AXIS);
        const Vec3 size = attr_point(e, k.IMAGE_SIZE, {1, 1, 0});
        const Vec3 a = o - (u + v) * 0.5, du = u * size.x, dv = v * size.y;
        std::vector<Vec2> ring;
        for (const Vec3& p : {a, a + du, a + du + dv, a + dv}) ring.emplace_back(p.x, p.y);
        return ring;
    }

    Outline& _o;
    Ctx& _ctx;
};

} // namespace

// The entry point, and the place where every Full ends. A spent budget returns what was gathered
// so far with complete set to false, so check that flag before relying on the primitives.
Outline world_outline(const Entity& e, double tol, std::size_t budget, int segments) noexcept {
    Outline o;
    o.budget = budget;
    Ctx ctx;
    // The comparison also turns a NaN tolerance into the default.
    ctx.tol = tol > 0 ? tol : 0.01;
    ctx.segments = std::max(segments, 1);
    ctx.doc = e.doc();
    try {
        Collector(o, ctx).collect(e, std::nullopt);
    } catch (const Full&) {
        o.complete = false;
    } catch (const std::exception& ex) {
        log_line("pick_geom", std::string("the outline of ") + e.dxftype() + " stopped early: " + ex.what());
        // After an ordinary failure a partial outline is kept and still passes as complete; only
        // an empty one is marked incomplete.
        if (o.empty()) o.complete = false;
    }
    return o;
}

// Rays and construction lines are left out because they have no end, so an outline made of them
// alone has no box.
std::optional<Box> outline_extent(const Outline& o) {
    std::optional<Box> box;
    for (const dxf::Segment& s : o.segs) {
        extend_box(box, s.a.x, s.a.y);
        extend_box(box, s.b.x, s.b.y);
    }
    for (const dxf::Arc& a : o.arcs) extend_box(box, arc_extent(a));
    for (const Vec2& p : o.pts) extend_box(box, p.x, p.y);
    for (const auto& frame : o.solids)
        for (const Vec2& p : frame) extend_box(box, p.x, p.y);
    for (const Face& f : o.faces)
        for (const auto& ring : f.rings)
            for (const Vec2& p : ring) extend_box(box, p.x, p.y);
    return box;
}

std::vector<Vec2> arc_polyline(const dxf::Arc& arc) {
    const double cx = arc.center.x, cy = arc.center.y, r = arc.radius, a0 = arc.start, sweep = arc.sweep;
    const double degrees = sweep * 180.0 / dxf::PI;
    // One piece per 4° whatever the radius, between 8 and 90: a quarter turn gives 22.5, rounded
    // up to 23, a 10° arc is raised to 8, and a full circle takes 90.
    const int n = static_cast<int>(std::max(8.0, std::min(90.0, std::ceil(degrees / 4.0))));
    std::vector<Vec2> out;
    out.reserve(static_cast<std::size_t>(n) + 1);
    for (int k = 0; k <= n; ++k) {
        const double a = a0 + sweep * k / n;
        out.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
    }
    return out;
}

// The vertices in order, with the inner points of each arc between them. A closed run ends on its
// first vertex again, so the caller need not close it.
std::vector<Vec2> bulge_polyline_points(const std::vector<BulgeVertex>& v, bool closed) {
    std::vector<Vec2> out;
    if (v.empty()) return out;
    out.emplace_back(v[0].x, v[0].y);
    const std::size_t n = v.size();
    const std::size_t last = (closed && n > 1) ? n : n - 1;
    for (std::size_t i = 0; i < last; ++i) {
        const BulgeVertex& a = v[i];
        const BulgeVertex& b = v[(i + 1) % n];
        if (std::abs(a.bulge) >= 1e-12) {
            if (auto arc = bulge_arc(a.x, a.y, b.x, b.y, a.bulge)) {
                std::vector<Vec2> pts = arc_polyline(*arc);
                // The arc runs counter-clockwise, so a negative bulge needs its points reversed to
                // lead from a to b.
                if (a.bulge < 0) std::reverse(pts.begin(), pts.end());
                if (pts.size() > 2) out.insert(out.end(), pts.begin() + 1, pts.end() - 1);
            }
        }
        out.emplace_back(b.x, b.y);
    }
    return out;
}

// Returns point runs, each with a flag for closed. Points and rays have no run and are omitted;
// frames and face rings are flagged closed, arcs are not, even when they go full circle.
std::vector<std::pair<std::vector<Vec2>, bool>> outline_polylines(const Outline& o) {
    std::vector<std::pair<std::vector<Vec2>, bool>> out;
    for (const dxf::Segment& s : o.segs) {
        if (!out.empty() && !out.back().second) {
            const Vec2& end = out.back().first.back();
            // Only the run added last is compared, so joining relies on segments being stored in
            // drawing order. A chain (0,0)–(1,0), (1,0)–(1,1) becomes one run of three points;
            // segments that touch but were stored apart stay separate.
            if (std::abs(end.x - s.a.x) <= 1e-12 && std::abs(end.y - s.a.y) <= 1e-12) {
                out.back().first.emplace_back(s.b.x, s.b.y);
                continue;
            }
        }
        out.push_back({{s.a, s.b}, false});
    }
    for (const dxf::Arc& a : o.arcs) out.push_back({arc_polyline(a), false});
    for (const auto& frame : o.solids) out.push_back({{frame.begin(), frame.end()}, true});
    for (const Face& f : o.faces)
        for (const auto& ring : f.rings) out.push_back({ring, true});
    return out;
}

} // namespace pelmio
