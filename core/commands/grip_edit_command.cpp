/*
 * Turns the drag of one grip into new geometry and writes it to the entity so that it can be
 * undone. The rule functions work in the coordinates in which the entity stores its points, and
 * each of them gives nothing when the drag would change nothing or leave a degenerate shape.
 * compute_new_geometry only reads and answers in world coordinates, while execute takes LINE,
 * LWPOLYLINE, CIRCLE and ARC results straight from _native_geometry, because it writes them back
 * as attributes. execute leaves a record in _old, and undo chooses its way back by the kind of
 * record it finds there, so it has an effect only after an execute that changed something.
 */
#include "core/commands/grip_edit_command.h"

#include <cmath>
#include <numbers>

#include "core/base/log.h"
#include "core/edit/dim_transform.h"
#include "core/edit/transforms.h"
#include "dxf/model/type_ids.h"
#include "dxf/math/angles.h"
#include "dxf/math/circles.h"

namespace pelmio {

namespace {

namespace ids = dxf::type_ids;
using dxf::DEG;

// Brings an angle in degrees into the range from 0 up to, but not including, 360. The last test is
// needed because a tiny negative remainder such as -1e-20 plus 360 rounds to exactly 360, which
// has to come out as 0.
double mod360(double v) {
    double r = std::fmod(v, 360.0);
    if (r < 0.0) r += 360.0;
    return r >= 360.0 ? 0.0 : r;
}

// Tries the point the entity has, then the default of the attribute, and falls back to the origin
// when the name is not supported or its default is no point. Callers that must tell an absent
// point from the origin use present_point3 directly.
Vec3 point_or_origin(const dxf::Entity& e, const char* name) {
    if (const auto p = present_point3(e, name)) return *p;
    if (!e.is_supported(name)) return {};
    const auto v = e.get_or_default(name);
    if (const auto* p = std::get_if<Vec3>(&v)) return *p;
    return {};
}

// The type as an integer, so that its flag bits can be tested and set; 0 when there is no number
// to read.
std::int64_t dimtype_or_default(const dxf::Entity& e) {
    return static_cast<std::int64_t>(number_or_default(e, "dimtype", 0.0));
}

// These types are translated as a whole. A DIMENSION belongs neither here nor to the native types
// and takes its own path through _dim_geometry.
bool is_move_type(dxf::TypeId t) { return t == ids::TEXT || t == ids::MTEXT || t == ids::INSERT || t == ids::POINT; }
bool is_native_type(dxf::TypeId t) { return t == ids::LINE || t == ids::LWPOLYLINE || t == ids::CIRCLE || t == ids::ARC; }

// An edge grip carries the midpoint to the target and shifts both ends by the same amount: for
// (0,0)-(10,0) and target (5,3) the shift is (0,3), giving (0,3)-(10,3). A vertex grip moves the
// start for index 0 and the end for any other index. Heights (z) stay as they are.
std::optional<NewGeometry> line_geometry(const dxf::Entity& e, int i, GripType t, Vec2 target) {
    const Vec3 s = point_or_origin(e, "start"), en = point_or_origin(e, "end");
    GripLine out{s, en};
    if (t == GripType::Edge) {
        const Vec2 d = target - s.xy().lerp(en.xy(), 0.5);
        out.start = {s.x + d.x, s.y + d.y, s.z};
        out.end = {en.x + d.x, en.y + d.y, en.z};
    } else if (t == GripType::Vertex) {
        if (i == 0) out.start = {target.x, target.y, s.z};
        else out.end = {target.x, target.y, en.z};
    } else {
        return std::nullopt;
    }
    if (out.start == s && out.end == en) return std::nullopt;
    return out;
}

// Edge i joins vertex i to the next one and wraps round, so with four vertices edge 3 runs from
// vertex 3 to vertex 0. Points are changed in the local shape only; the entity itself is not
// touched.
std::optional<NewGeometry> polyline_geometry(const dxf::Entity& e, int i, GripType t, Vec2 target) {
    LwShape shape;
    try {
        shape = lwpolyline_shape(e);
    } catch (const std::exception&) {
        log_caught("grips", "the vertices of a polyline could not be read");
        return std::nullopt;
    }
    std::vector<Vec2>& pts = shape.points;
    const int n = static_cast<int>(pts.size());
    if (t == GripType::Edge) {
        if (n < 2 || i < 0 || i >= n) return std::nullopt;
        const int j = (i + 1) % n;
        Vec2 v = target - pts[i].lerp(pts[j], 0.5);
        const Vec2 seg = pts[j] - pts[i];
        const double len = seg.magnitude();
        // Only the part of the drag across the segment counts, so the edge moves parallel to
        // itself. For the segment (0,0)-(10,0) and target (7,4) the raw shift from the midpoint is
        // (2,4) and becomes (0,4). A segment of no length has no normal and takes the whole shift.
        if (len > 1e-12) {
            const Vec2 normal{-seg.y / len, seg.x / len};
            v = normal * v.dot(normal);
        }
        if (std::abs(v.x) < 1e-12 && std::abs(v.y) < 1e-12) return std::nullopt;
        pts[i] += v;
        pts[j] += v;
    } else if (t == GripType::Vertex) {
        if (i < 0 || i >= n || pts[i] == target) return std::nullopt;
        pts[i] = target;
    } else {
        return std::nullopt;
    }
    // Bulges go along unchanged and stay matched to the points by index, since no vertex is added
    // or removed.
    return GripPoly{std::move(pts), shape.closed, std::move(shape.bulges)};
}

// The centre grip moves the circle and keeps its radius; any other grip makes the circle pass
// through the target. The floor of 0.001 stops a drag onto the centre from giving a circle of zero
// radius.
std::optional<NewGeometry> circle_geometry(const dxf::Entity& e, GripType t, Vec2 target) {
    const Vec3 c = point_or_origin(e, "center");
    const double r = number_or_default(e, "radius", 1.0);
    if (t == GripType::Center) {
        if (c.xy() == target) return std::nullopt;
        return GripCircle{{target.x, target.y, c.z}, r};
    }
    const double radius = std::max(0.001, c.xy().distance(target));
    if (radius == r) return std::nullopt;
    return GripCircle{c, radius};
}

// The centre grip moves the whole arc. Grip 1 is the start and grip 2 the end: the arc is laid
// anew through the target, its old midpoint and the end that was not dragged, so centre, radius
// and both angles may change.
std::optional<NewGeometry> arc_geometry(const dxf::Entity& e, int i, GripType t, Vec2 target) {
    const Vec3 c = point_or_origin(e, "center");
    const double r = number_or_default(e, "radius", 1.0);
    const double s = number_or_default(e, "start_angle", 0.0);
    const double en = number_or_default(e, "end_angle", 360.0);
    if (t == GripType::Center) {
        if (std::abs(target.x - c.x) <= 1e-12 && std::abs(target.y - c.y) <= 1e-12) return std::nullopt;
        return GripArc{{target.x, target.y, c.z}, r, s, en};
    }
    if ((i != 1 && i != 2) || r <= 0.0) return std::nullopt;
    // Taking the difference modulo 360 handles arcs that cross 0 degrees: 350 to 10 gives a sweep
    // of 20 and a midpoint at 360. Equal angles would give 0 and are read as a full turn.
    double sweep = mod360(en - s);
    if (sweep == 0.0) sweep = 360.0;
    const Vec2 pm = c.xy() + Vec2::from_angle((s + sweep / 2.0) * DEG, r);
    const Vec2 po = c.xy() + Vec2::from_angle((i == 1 ? en : s) * DEG, r);
    const auto circle = circle_through_3(target, pm, po);
    // Three points on one line have no common circle, so such a drag changes nothing.
    if (!circle) return std::nullopt;
    const Vec2 nc{(*circle)[0], (*circle)[1]};
    const auto angle_of = [&](Vec2 p) { return mod360((p - nc).angle() / DEG); };
    const double a_new = angle_of(target), a_mid = angle_of(pm), a_oth = angle_of(po);
    double start = i == 1 ? a_new : a_oth;
    double end = i == 1 ? a_oth : a_new;
    // An arc runs counter-clockwise from start to end, and the old midpoint must lie on it. With
    // start 180, end 0 and midpoint 90, the midpoint comes 270 degrees after the start but the end
    // only 180, so the two are exchanged and the arc runs from 0 to 180.
    if (mod360(a_mid - start) > mod360(end - start)) std::swap(start, end);
    return GripArc{{nc.x, nc.y, c.z}, (*circle)[2], start, end};
}

/// A result computed in the coordinates of an entity with extrusion −Z, as seen in world.
NewGeometry to_world(NewGeometry g) {
    // Negating x reverses the sense of rotation. Bulges therefore change sign, and an angle a
    // becomes 180 - a with start and end exchanged, which keeps the arc counter-clockwise: 0 to 90
    // becomes 90 to 180.
    if (auto* p = std::get_if<GripPoly>(&g)) {
        for (Vec2& v : p->points) v.x = -v.x;
        for (double& b : p->bulges) b = -b;
    } else if (auto* c = std::get_if<GripCircle>(&g)) {
        c->center.x = -c->center.x;
    } else if (auto* a = std::get_if<GripArc>(&g)) {
        a->center.x = -a->center.x;
        const double start = a->start_angle;
        a->start_angle = mod360(180.0 - a->end_angle);
        a->end_angle = mod360(180.0 - start);
    }
    return g;
}

} // namespace

// Solves relative to b, which keeps large drawing coordinates out of the products; the radius is
// then simply the length of the centre's offset from b. The tolerance grows with the square of the
// largest offset, so the test for collinear points does not depend on the size of the figure:
// offsets up to 10 give 1e-7.
std::optional<std::array<double, 3>> circle_through_3(Vec2 a, Vec2 b, Vec2 c) {
    const Vec2 ap = a - b, cp = c - b;
    const double s = std::max({std::abs(ap.x), std::abs(ap.y), std::abs(cp.x), std::abs(cp.y), 1e-12});
    const std::optional<Vec2> u = dxf::circumcentre_offset(ap, cp, 1e-9 * s * s);
    if (!u) return std::nullopt;
    return std::array<double, 3>{u->x + b.x, u->y + b.y, std::hypot(u->x, u->y)};
}

GripEditCommand::GripEditCommand(EntityPtr entity, int index, GripType gtype, double nx_, double ny_)
    : e(std::move(entity)), i(index), t(gtype), nx(nx_), ny(ny_) {}

// An empty text means that the grip may be used, so callers test with empty(). An exception while
// reading the entity counts as a refusal. The answer depends on the entity and, for dimensions, on
// the grip index, not on the grip type.
std::string GripEditCommand::unsupported_reason(const EntityPtr& e, int i, GripType) {
    try {
        if (!e) return "この図形はグリップでは動かせません";
        const dxf::TypeId type = e->type_id();
        if (type == ids::LINE || type == ids::LWPOLYLINE || type == ids::CIRCLE) return {};
        if (type == ids::ARC || type == ids::INSERT) {
            if (!extrusion_plus_z(*e) && !is_mirrored_extrusion(*e)) return "斜めの面に置いた図形は、グリップでは動かせません";
            return {};
        }
        if (type == ids::TEXT) {
            if (!extrusion_plus_z(*e)) return "裏返し・斜めの面に置いた文字は、グリップでは動かせません";
            return {};
        }
        if (type == ids::MTEXT || type == ids::POINT) return {};
        if (type == ids::DIMENSION) {
            if (!dim_matrix_ok(*e)) return "この寸法はグリップでは動かせません (移動で寸法ごと動かせます)";
            const int kind = dimtype_kind(*e);
            // The text grip only moves a point and therefore works for more kinds than the other
            // grips. Those need the line and offset rules of _dim_geometry, which are written for
            // kinds 0 and 1.
            if (i == 3) {
                if (kind != 0 && kind != 1 && kind != 3 && kind != 4) return "この寸法の文字はグリップでは動かせません";
                return {};
            }
            if (kind != 0 && kind != 1)
                return "角度・座標・半径などの寸法の点は、グリップでは動かせません (移動・回転で寸法ごと動かせます)";
            return {};
        }
        return "この図形はグリップでは動かせません (移動で図形ごと動かせます)";
    } catch (const std::exception&) {
        log_caught("grips", "whether a grip can move the entity could not be told");
        return "この図形はグリップでは動かせません";
    }
}

// Checks unsupported_reason first, so the helpers below can rely on an accepted entity. Exceptions
// are logged and answered with nothing, which lets a live preview call this during a drag without
// handling errors.
std::optional<NewGeometry> GripEditCommand::compute_new_geometry(const EntityPtr& e, int i, GripType t, double nx,
                                                                 double ny) {
    try {
        if (!e || !e->is_alive() || !unsupported_reason(e, i, t).empty()) return std::nullopt;
        const dxf::TypeId type = e->type_id();
        if (is_native_type(type)) {
            // The target is brought into the entity's own coordinates before the rules run, and
            // the result of a mirrored entity is brought back through to_world. Doing only one of
            // the two would show the shape on the wrong side of the y axis.
            const bool mirrored = ocs_state_of(e) == 1;
            const Vec2 own = to_wcs_xy(e, nx, ny);
            std::optional<NewGeometry> g = _native_geometry(e, i, t, own.x, own.y);
            if (g && mirrored) g = to_world(std::move(*g));
            return g;
        }
        if (is_move_type(type)) {
            // The shift is measured from where the grip stands now: a grip at (2,3) dragged to
            // (5,3) gives a move of (3,0).
            const auto g = _grip_point(e, i, t);
            if (!g) return std::nullopt;
            const double dx = nx - g->x, dy = ny - g->y;
            if (std::abs(dx) < 1e-12 && std::abs(dy) < 1e-12) return std::nullopt;
            return GripMove{dx, dy};
        }
        if (type == ids::DIMENSION) return _dim_geometry(e, i, nx, ny);
    } catch (const std::exception&) {
        log_caught("grips", "the new shape of a grip edit could not be computed");
    }
    return std::nullopt;
}

// Neither converts the target nor checks the plane; callers do both beforehand, as
// compute_new_geometry and execute show.
std::optional<NewGeometry> GripEditCommand::_native_geometry(const EntityPtr& e, int i, GripType t, double x, double y) {
    const Vec2 target{x, y};
    switch (e->type_id()) {
    case ids::LINE: return line_geometry(*e, i, t, target);
    case ids::LWPOLYLINE: return polyline_geometry(*e, i, t, target);
    case ids::CIRCLE: return circle_geometry(*e, t, target);
    case ids::ARC: return arc_geometry(*e, i, t, target);
    default: return std::nullopt;
    }
}

// Index and type must both match, because a vertex and an edge of the same polyline can carry the
// same index.
std::optional<Vec2> GripEditCommand::_grip_point(const EntityPtr& e, int i, GripType t) {
    if (!e) return std::nullopt;
    for (const GripPoint& g : grip_points(*e)) {
        if (g.ref == i && g.type == t) return g.point;
    }
    return std::nullopt;
}

// Kind 1 takes its direction from the two measured points; other kinds use the stored angle, which
// is in degrees.
double GripEditCommand::_dim_line_angle(const dxf::Entity& d) {
    if (dimtype_kind(d) == 1) {
        const Vec3 p2 = point_or_origin(d, "defpoint2"), p3 = point_or_origin(d, "defpoint3");
        return (p3 - p2).xy().angle();
    }
    return number_or_default(d, "angle", 0.0) * DEG;
}

// Collects only the points that change. Grip 0 moves the dimension line, 1 and 2 the measured
// points, 3 the text.
std::optional<NewGeometry> GripEditCommand::_dim_geometry(const EntityPtr& e, int i, double nx, double ny) {
    if (i < 0 || i >= static_cast<int>(DIM_GRIP_POINTS.size())) return std::nullopt;
    const char* name = DIM_GRIP_POINTS[static_cast<std::size_t>(i)];
    const auto old = present_point3(*e, name);
    if (!old) return std::nullopt;
    const Vec3 moved{nx, ny, old->z};
    if (std::abs(moved.x - old->x) <= 1e-9 && std::abs(moved.y - old->y) <= 1e-9) return std::nullopt;
    GripDim out;
    if (i == 3) {
        out.points["text_midpoint"] = moved;
        out.user_text_position = true;
        return out;
    }
    const double angle = _dim_line_angle(*e);
    const Vec2 normal{-std::sin(angle), std::cos(angle)};
    if (i == 0) {
        // Only the distance across the dimension line counts. On a horizontal dimension a drag by
        // (5,2) gives d = 2, so the line rises by 2 and does not slide sideways.
        const double d = (moved - *old).xy().dot(normal);
        if (std::abs(d) < 1e-9) return std::nullopt;
        out.points["defpoint"] = {old->x + normal.x * d, old->y + normal.y * d, old->z};
        // A text with flag 128 has a position of its own and is shifted along with the line, which
        // keeps its distance from it.
        if ((dimtype_or_default(*e) & 128) != 0) {
            if (const auto text = present_point3(*e, "text_midpoint"))
                out.points["text_midpoint"] = {text->x + normal.x * d, text->y + normal.y * d, text->z};
        }
        return out;
    }
    const auto p2 = present_point3(*e, "defpoint2"), p3 = present_point3(*e, "defpoint3");
    if (!p2 || !p3) return std::nullopt;
    const Vec3 q2 = i == 1 ? moved : *p2;
    const Vec3 q3 = i == 2 ? moved : *p3;
    const Vec2 nv = (q3 - q2).xy();
    if (nv.magnitude() < 1e-9) return std::nullopt;
    out.points[name] = moved;
    double before = 0.0, after = 0.0;
    if (dimtype_kind(*e) == 1) {
        const Vec3 dp = point_or_origin(*e, "defpoint");
        // The line keeps its signed distance from the second measured point while the dimension
        // turns. With points (0,0) and (10,0) and the line at (10,2) the distance is 2; dragging
        // the second point to (0,10) turns the normal to (-1,0) and puts the line point at
        // (-2,10).
        const double off = (dp - *p3).xy().dot(normal);
        const Vec2 m = Vec2{-nv.y, nv.x} / nv.magnitude();
        out.points["defpoint"] = {q3.x + m.x * off, q3.y + m.y * off, dp.z};
        before = (*p3 - *p2).xy().magnitude();
        after = nv.magnitude();
    } else {
        // Here the dimension measures only the extent along its own direction: at angle 0, (0,0)
        // and (10,5) measure 10, and moving the second point to (20,5) measures 20, so the text is
        // scaled by 2.
        const Vec2 u{std::cos(angle), std::sin(angle)};
        before = std::abs((*p3 - *p2).xy().dot(u));
        after = std::abs(nv.dot(u));
    }
    // A drag that leaves nothing to measure is dropped. When the old length was already zero the
    // points still move, but the text stays because there is no ratio to scale it by.
    if (after < 1e-9) return std::nullopt;
    if (before > 1e-12) out.text = dim_text_after_scale(e, after / before);
    return out;
}

std::vector<Vec2> GripEditCommand::dim_preview_points(const EntityPtr& dim, const std::map<std::string, Vec3>& points) {
    if (!dim) return {};
    // Moved points take precedence over those the entity still has, so the preview shows the
    // dimension as it would become.
    const auto from = [&](const char* name) -> Vec3 {
        if (auto it = points.find(name); it != points.end()) return it->second;
        return point_or_origin(*dim, name);
    };
    if (points.size() == 1 && points.contains("text_midpoint")) {
        const Vec3 now = points.at("text_midpoint");
        const Vec3 before = present_point3(*dim, "text_midpoint").value_or(now);
        return {before.xy(), now.xy()};
    }
    const Vec2 p2 = from("defpoint2").xy(), p3 = from("defpoint3").xy(), dp = from("defpoint").xy();
    Vec2 u;
    if (dimtype_kind(*dim) == 1) {
        u = (p3 - p2).normalized();
    } else {
        const double a = number_or_default(*dim, "angle", 0.0) * DEG;
        u = {std::cos(a), std::sin(a)};
    }
    // The feet of the extension lines are the measured points projected onto the line through dp:
    // with direction (1,0), dp (10,5) and p2 (0,0) the foot is (0,5).
    const Vec2 a2 = dp + u * (p2 - dp).dot(u);
    const Vec2 a3 = dp + u * (p3 - dp).dot(u);
    return {p2, a2, a3, p3};
}

void GripEditCommand::_fix_linear_dim_sides(const EntityPtr& dim) {
    const int kind = dimtype_kind(*dim);
    if (kind != 0 && kind != 1) return;
    const auto p2 = present_point3(*dim, "defpoint2"), p3 = present_point3(*dim, "defpoint3");
    if (!p2 || !p3) return;
    const Vec2 v = (*p3 - *p2).xy();
    // The angle must be written before it is read below, so that an aligned dimension is compared
    // with its new direction. The sides are exchanged when the points run against that direction:
    // angle 0 with p2 (10,0) and p3 (0,0) gives a product of -10.
    if (kind == 1 && v.magnitude() > 1e-12) dim->set("angle", readable_deg(v.angle() / DEG));
    const double a = number_or_default(*dim, "angle", 0.0) * DEG;
    if (v.dot({std::cos(a), std::sin(a)}) < -1e-12) swap_dim_sides(dim);
}

void GripEditCommand::_redraw_dim(const EntityPtr& dim) {
    dxf::Document* doc = dim->doc();
    // Redraws only a dimension that the entity database holds under its own handle. A failed
    // redraw is logged and not raised, since the edit itself is already made and recorded by then.
    if (!doc || !dim->handle_value() || doc->entitydb().get(dim->handle_value()) != dim) return;
    try {
        redraw_registered(dim);
    } catch (const std::exception&) {
        log_caught("grips", "the dimension could not be redrawn after its grip edit");
    }
}

void GripEditCommand::execute() {
    _old = std::monostate{};
    if (!e) return;
    const dxf::TypeId type = e->type_id();
    std::optional<NewGeometry> g;
    // The attributes hold own coordinates, so the result must not pass through to_world as it does
    // for the preview. A refused entity of these types takes the other branch, where
    // compute_new_geometry turns it down as well.
    if (is_native_type(type) && unsupported_reason(e, i, t).empty()) {
        const Vec2 own = to_wcs_xy(e, nx, ny);
        g = _native_geometry(e, i, t, own.x, own.y);
    } else {
        g = compute_new_geometry(e, i, t, nx, ny);
    }
    if (!g) return;
    if (const auto* m = std::get_if<GripMove>(&*g)) {
        translate_keep_pattern(e, m->dx, m->dy);
        _old = GripMove{m->dx, m->dy};
    } else if (const auto* d = std::get_if<GripDim>(&*g)) {
        // Taken before the first write, because it serves both the rollback below and a later
        // undo; without it the dimension is not touched.
        std::optional<DimSnapshot> snap = dim_snapshot(e);
        if (!snap) return;
        try {
            for (const auto& [name, p] : d->points) e->set(name, p);
            // Adds the flag and keeps the other bits: 33 becomes 161.
            if (d->user_text_position) e->set("dimtype", dimtype_or_default(*e) | 128);
            if (d->text) e->set("text", *d->text);
            // Reads the definition points back from the entity, so it has to follow the writes
            // above.
            _fix_linear_dim_sides(e);
        } catch (const std::exception&) {
            // _old is still empty here, so an undo after the error does not restore the dimension
            // a second time.
            dxf::restore(*e, snap->attribs);
            throw;
        }
        _old = GripUndoDim{std::move(*snap)};
        _redraw_dim(e);
    } else if (const auto* l = std::get_if<GripLine>(&*g)) {
        _old = GripLine{point_or_origin(*e, "start"), point_or_origin(*e, "end")};
        e->set("start", l->start);
        e->set("end", l->end);
    } else if (const auto* p = std::get_if<GripPoly>(&*g)) {
        auto* lw = dynamic_cast<dxf::LWPolyline*>(e.get());
        if (!lw) return;
        std::vector<dxf::LwVertex> vertices = lw->vertices();
        _old = GripUndoLwp{vertices};
        // Only x and y are replaced; the widths and bulges of each vertex stay as they were read.
        for (std::size_t k = 0; k < vertices.size() && k < p->points.size(); ++k) {
            vertices[k].x = p->points[k].x;
            vertices[k].y = p->points[k].y;
        }
        lw->set_vertices(std::move(vertices));
    } else if (const auto* c = std::get_if<GripCircle>(&*g)) {
        _old = GripCircle{point_or_origin(*e, "center"), number_or_default(*e, "radius", 1.0)};
        e->set("center", c->center);
        e->set("radius", c->radius);
    } else if (const auto* a = std::get_if<GripArc>(&*g)) {
        _old = GripArc{point_or_origin(*e, "center"), number_or_default(*e, "radius", 1.0),
                           number_or_default(*e, "start_angle", 0.0), number_or_default(*e, "end_angle", 360.0)};
        e->set("center", a->center);
        e->set("radius", a->radius);
        e->set("start_angle", a->start_angle);
        e->set("end_angle", a->end_angle);
    }
}

// The records hold values in the entity's own coordinates and are written back without conversion;
// a translation is undone by its negative.
void GripEditCommand::undo() {
    if (const auto* m = std::get_if<GripMove>(&_old)) {
        translate_keep_pattern(e, -m->dx, -m->dy);
    } else if (const auto* d = std::get_if<GripUndoDim>(&_old)) {
        dim_restore(e, d->snapshot);
    } else if (const auto* l = std::get_if<GripLine>(&_old)) {
        e->set("start", l->start);
        e->set("end", l->end);
    } else if (const auto* p = std::get_if<GripUndoLwp>(&_old)) {
        if (auto* lw = dynamic_cast<dxf::LWPolyline*>(e.get())) lw->set_vertices(p->vertices);
    } else if (const auto* c = std::get_if<GripCircle>(&_old)) {
        e->set("center", c->center);
        e->set("radius", c->radius);
    } else if (const auto* a = std::get_if<GripArc>(&_old)) {
        e->set("center", a->center);
        e->set("radius", a->radius);
        e->set("start_angle", a->start_angle);
        e->set("end_angle", a->end_angle);
    }
    // Emptied so that a second undo does nothing. A later execute works out the edit anew from the
    // entity as it then is.
    _old = std::monostate{};
}

} // namespace pelmio
