/*
 * Moves and turns single entities in place, views them in world coordinates and lays out revision
 * clouds. move_entity and rotate_entity take an EntityBackup, edit, and put it back when the edit
 * raises. Matrix changes run through apply_matrix, which must capture a hatch's pattern before the
 * library transform so that it can be rebuilt from that snapshot afterwards. ocs_state_of decides
 * in all of this whether stored X values are mirrored.
 */
#include "core/edit/transforms.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>

#include "core/base/log.h"
#include "core/edit/dimension_service.h"
#include "core/base/type_names.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/types.h"
#include "dxf/errors.h"
#include "dxf/geometry/transform.h"
#include "dxf/geometry/upright.h"
#include "dxf/math/angles.h"

namespace pelmio {

const std::string_view OCS_ENTITY_TYPES[9] = {"CIRCLE", "ARC",   "LWPOLYLINE", "POLYLINE", "INSERT",
                                        "SOLID",  "TRACE", "HATCH",      "MPOLYGON"};

namespace {

using dxf::DEG;

// fmod keeps the sign of its argument, so -30 stays -30 and becomes 330 by adding 360. A tiny
// negative such as -1e-20 rounds to exactly 360.0 in that addition; the last test turns it into 0
// to keep the range half-open.
double reduce_deg(double a) {
    double r = std::fmod(a, 360.0);
    if (r < 0) r += 360.0;
    return r >= 360.0 ? 0.0 : r;
}

bool is_ocs_type(std::string_view t) { return std::ranges::find(OCS_ENTITY_TYPES, t) != std::end(OCS_ENTITY_TYPES); }

std::optional<dxf::Vec3> point_of(const dxf::Entity& e, std::string_view name) {
    if (!e.is_supported(name)) return std::nullopt;
    std::optional<dxf::DxfValue> v = e.get(name);
    if (!v) return std::nullopt;
    if (const auto* p = std::get_if<dxf::Vec3>(&*v)) return *p;
    return std::nullopt;
}

double double_of(const dxf::Entity& e, std::string_view name, double fallback) {
    if (!e.is_supported(name)) return fallback;
    std::optional<dxf::DxfValue> v = e.get(name);
    if (!v) return fallback;
    if (const auto* d = std::get_if<double>(&*v)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&*v)) return static_cast<double>(*i);
    return fallback;
}

// In the DXF flags of a POLYLINE, 8 marks a 3D polyline, 16 a polygon mesh and 64 a polyface mesh;
// with none of them set, or no flags stored, it is 2D.
bool is_2d_polyline(const dxf::Entity& e) {
    return (e.get_int(e.schema().index_of("flags"), 0) & (8 | 16 | 64)) == 0;
}

/// The linear part of a matrix on plane directions, and what it makes of an angle.
struct PlaneLinear {
    // Held by reference, so the matrix must outlive this object.
    const Matrix44& m;
    dxf::Vec2 operator()(dxf::Vec2 d) const {
        const dxf::Vec3 r = m.transform_direction({d.x, d.y, 0.0});
        return {r.x, r.y};
    }
    /// (the image direction's angle in degrees, rounded to 9 decimals, in
    /// [0, 360); the image's length) of the unit direction at `deg`.
    std::pair<double, double> turn(double deg) const {
        const dxf::Vec2 d = (*this)(dxf::Vec2::from_angle(deg * DEG));
        // Rounding removes trigonometric noise, so 89.99999999999999 comes out as 90. Under a
        // uniform scale of 2 and a quarter turn, the unit direction at 30 degrees gives (120, 2).
        const double a = std::round(std::atan2(d.y, d.x) / DEG * 1e9) / 1e9;
        return {reduce_deg(a), d.magnitude()};
    }
};

/// Rebuilds the pattern after the library transform from the snapshot taken
/// before it; every new line is computed before any is put.
void rebuild_pattern(const EntityPtr& e, const Matrix44& m, const PatternState& snap) {
    // Read after the transform, while snap.ocs_state dates from before it; the two differ when
    // apply_matrix has turned the entity to +Z in between.
    const int c = ocs_state_of(e);
    if (snap.ocs_state == 2 || c == 2) {
        // An arbitrary plane on either side: follow what the library made of
        // the pattern scale and angle, starting from the exact snapshot.
        const double s1 = [&] {
            const double v = double_of(*e, "pattern_scale", 0.0);
            return v == 0.0 ? snap.scale : v;
        }();
        const double a1 = double_of(*e, "pattern_angle", snap.angle);
        // A snapshot scale near zero cannot serve as divisor, so the lines then keep their size.
        // Otherwise a scale that went from 2 to 6 enlarges them by 3.
        const double factor = std::abs(snap.scale) <= 1e-12 ? 1.0 : s1 / snap.scale;
        put_hatch_pattern(e, dxf::scale_rotate_pattern(snap.lines, factor, a1 - snap.angle), s1, a1);
        return;
    }
    std::vector<dxf::PatternLine> lines = snap.lines;
    double angle = snap.angle;
    if (snap.ocs_state == 1) {
        // The matrix works in world coordinates but these lines are stored mirrored, so they are
        // flipped before it is applied; a pattern angle of 30 becomes 150.
        lines = flip_pattern_lines(lines);
        angle = reduce_deg(180.0 - angle);
    }
    const PlaneLinear lin{m};
    std::vector<dxf::PatternLine> mapped;
    mapped.reserve(lines.size());
    for (const dxf::PatternLine& l : lines) {
        // Each line has its own stretch k, since a non-uniform map lengthens directions
        // differently: doubling X turns a dash of 3 into 6 on a line at 0 degrees and leaves it at
        // 3 on a line at 90.
        const auto [theta, k] = lin.turn(l.angle);
        dxf::PatternLine n;
        n.angle = theta;
        n.base = lin(l.base);
        n.offset = lin(l.offset);
        n.dashes.reserve(l.dashes.size());
        for (double dash : l.dashes) n.dashes.push_back(dash * k);
        mapped.push_back(std::move(n));
    }
    auto [new_angle, k0] = lin.turn(angle);
    if (c == 1) {
        // The flip to +Z did not take: the lines go back into the −Z OCS.
        mapped = flip_pattern_lines(mapped);
        new_angle = reduce_deg(180.0 - new_angle);
    }
    put_hatch_pattern(e, mapped, snap.scale * k0, new_angle);
}

void rotate_point_attr(dxf::Entity& e, std::string_view name, double cx, double cy, double rad) {
    if (auto p = point_of(e, name)) {
        const dxf::Vec2 q = rotate_point(p->x, p->y, cx, cy, rad);
        e.set(name, dxf::Vec3{q.x, q.y, p->z});
    }
}

void add_angle_attr(dxf::Entity& e, std::string_view name, double deg) {
    e.set(name, reduce_deg(double_of(e, name, 0.0) + deg));
}

/// The rotation by direct edits of the entity's points; false for a type it does not know.
bool rotate_directly(dxf::Entity& e, double cx, double cy, double deg) {
    const double rad = deg * DEG;
    const std::string& t = e.dxftype();
    if (t == "LINE") {
        rotate_point_attr(e, "start", cx, cy, rad);
        rotate_point_attr(e, "end", cx, cy, rad);
    } else if (t == "CIRCLE") {
        rotate_point_attr(e, "center", cx, cy, rad);
    } else if (t == "ARC") {
        rotate_point_attr(e, "center", cx, cy, rad);
        add_angle_attr(e, "start_angle", deg);
        add_angle_attr(e, "end_angle", deg);
    } else if (t == "LWPOLYLINE") {
        auto* lw = dynamic_cast<dxf::LWPolyline*>(&e);
        if (!lw) return false;
        // Edits a copy of the vertices and writes it back whole; only x and y change, as a
        // rotation alters neither bulges nor widths.
        std::vector<dxf::LwVertex> v = lw->vertices();
        for (dxf::LwVertex& p : v) {
            const dxf::Vec2 q = rotate_point(p.x, p.y, cx, cy, rad);
            p.x = q.x;
            p.y = q.y;
        }
        lw->set_vertices(std::move(v));
    } else if (t == "TEXT" || t == "MTEXT" || t == "INSERT") {
        rotate_point_attr(e, "insert", cx, cy, rad);
        add_angle_attr(e, "rotation", deg);
    } else if (t == "POINT") {
        rotate_point_attr(e, "location", cx, cy, rad);
    } else if (t == "POLYLINE") {
        for (const EntityPtr& v : e.sub_entities()) rotate_point_attr(*v, "location", cx, cy, rad);
    } else {
        return false;
    }
    return true;
}

// Goes depth first, a parent ahead of its own sub-entities. The shared pointer beside each
// snapshot keeps the sub-entity alive until put_back, even if the edit drops it from its parent.
void collect_subs(const dxf::Entity& e, std::vector<std::pair<EntityPtr, dxf::Snapshot>>& out) {
    for (const EntityPtr& sub : e.sub_entities()) {
        if (!sub) continue;
        out.emplace_back(sub, dxf::snapshot(*sub));
        collect_subs(*sub, out);
    }
}

std::vector<EntityPtr> copies_of(const std::vector<EntityPtr>& parts) {
    std::vector<EntityPtr> out;
    out.reserve(parts.size());
    for (const EntityPtr& p : parts) out.push_back(p->copy_entity());
    return out;
}

} // namespace

EntityBackup::EntityBackup(const dxf::Entity& e) : _self(dxf::snapshot(e)) {
    collect_subs(e, _subs);
    if (const auto* dim = dynamic_cast<const dxf::Dimension*>(&e)) _picture = copies_of(dim->picture());
}

// Hands the dimension fresh copies of the saved picture rather than the saved entities, so the
// backup stays intact for another use: rotate_entity may put it back twice.
void EntityBackup::put_back(dxf::Entity& e) const {
    dxf::restore(e, _self);
    for (const auto& [sub, snap] : _subs) dxf::restore(*sub, snap);
    if (auto* dim = dynamic_cast<dxf::Dimension*>(&e); dim && _picture) dim->set_picture(copies_of(*_picture));
}

// Once x and y are within 1e-9 of zero only the sign of z counts: (0, 0, -2) gives 1, (0.1, 0, -1)
// gives 2.
int ocs_state_of(const EntityPtr& e) {
    try {
        if (!e || !is_ocs_type(e->dxftype())) return 0;
        const std::optional<dxf::Vec3> ext = point_of(*e, "extrusion");
        if (!ext) return 0;
        if (std::abs(ext->x) < 1e-9 && std::abs(ext->y) < 1e-9) return ext->z < 0 ? 1 : 0;
        return 2;
    } catch (const std::exception&) {
        log_caught("commands", "the extrusion of an entity could not be read");
        return 0;
    }
}

EntityPtr wcs_view(const EntityPtr& e) {
    if (ocs_state_of(e) != 1) return e;
    // 3D polylines and meshes hold their vertices in world coordinates, so mirroring them would
    // show them in the wrong place.
    if (e->dxftype() == "POLYLINE" && !is_2d_polyline(*e)) return e;
    try {
        EntityPtr copy = dxf::upright_copy(*e);
        return copy ? copy : e;
    } catch (const std::exception&) {
        log_caught("commands", "a -Z entity could not be viewed in world coordinates");
        return e;
    }
}

// By the DXF arbitrary axis algorithm an extrusion of -Z has its X axis along world -X and its Y
// axis along world +Y, so a stored (3, 4) lies at (-3, 4).
dxf::Vec2 to_wcs_xy(const EntityPtr& e, double x, double y) {
    return ocs_state_of(e) == 1 ? dxf::Vec2{-x, y} : dxf::Vec2{x, y};
}

std::string entity_type_name(const EntityPtr& e) {
    try {
        return e ? type_name(e->dxftype()) : type_name({});
    } catch (const std::exception&) {
        log_caught("commands", "the type name of an entity could not be read");
        return "図形";
    }
}

std::optional<PatternState> hatch_pattern_state(const EntityPtr& e) {
    try {
        const auto* h = dynamic_cast<const dxf::Hatch*>(e.get());
        if (!h || h->pattern_lines.empty()) return std::nullopt;
        PatternState s;
        s.lines = h->pattern_lines;
        s.scale = double_of(*h, "pattern_scale", 1.0);
        // A zero would stay zero when rebuild_pattern multiplies the scale by the stretch.
        if (s.scale == 0.0) s.scale = 1.0;
        s.angle = double_of(*h, "pattern_angle", 0.0);
        s.ocs_state = ocs_state_of(e);
        return s;
    } catch (const std::exception&) {
        log_caught("commands", "the pattern of a hatch could not be read");
        return std::nullopt;
    }
}

void put_hatch_pattern(const EntityPtr& e, const std::vector<dxf::PatternLine>& lines, double scale, double angle) {
    auto* h = dynamic_cast<dxf::Hatch*>(e.get());
    if (!h) throw dxf::DxfTypeError("a pattern can only be put on a hatch, not on " + (e ? e->dxftype() : "nothing"));
    const double a = reduce_deg(angle);
    h->pattern_lines = lines;
    // An absent attribute that already reads as the value stays absent.
    if (h->has("pattern_scale") || scale != 1.0) h->set("pattern_scale", scale);
    if (h->has("pattern_angle") || a != 0.0) h->set("pattern_angle", a);
}

// Its own inverse: 30 becomes 150, and 150 becomes 30 again. A mirror keeps lengths, so the dashes
// stay as they are.
std::vector<dxf::PatternLine> flip_pattern_lines(const std::vector<dxf::PatternLine>& lines) {
    std::vector<dxf::PatternLine> out = lines;
    for (dxf::PatternLine& l : out) {
        l.angle = reduce_deg(180.0 - l.angle);
        l.base.x = -l.base.x;
        l.offset.x = -l.offset.x;
    }
    return out;
}

// The snapshot has to come first; written back after the move, it overrides whatever the library
// did to the pattern.
void translate_keep_pattern(const EntityPtr& e, double dx, double dy) {
    const std::optional<PatternState> snap = hatch_pattern_state(e);
    dxf::translate(*e, {dx, dy, 0.0});
    if (snap) put_hatch_pattern(e, snap->lines, snap->scale, snap->angle);
}

// False means only that the dimension transform did not take the entity, not that something
// failed. When the flip to +Z or the pattern rebuild raises, that is logged and the transformed
// geometry stays.
bool apply_matrix(const EntityPtr& e, const Matrix44& m) {
    if (transform_dimension_entity(e, m)) return true;
    const std::optional<PatternState> snap = hatch_pattern_state(e);
    dxf::transform(*e, m);
    try {
        // Has to run before rebuild_pattern, which reads the resulting OCS state and copes with an
        // entity still at -Z.
        dxf::upright(*e);
    } catch (const std::exception&) {
        log_caught("commands", "a transformed entity could not be turned back to +Z");
    }
    if (!snap) return false;
    try {
        rebuild_pattern(e, m, *snap);
    } catch (const std::exception&) {
        log_caught("commands", "the hatch pattern could not be rebuilt after a transform");
    }
    return false;
}

bool move_entity(const EntityPtr& e, double dx, double dy) {
    if (!e) return false;
    try {
        // The outer try covers taking the backup and putting it back; when taking it raises,
        // nothing has been edited yet.
        const EntityBackup backup(*e);
        try {
            translate_keep_pattern(e, dx, dy);
            return true;
        } catch (const std::exception&) {
            log_caught("commands", "an entity could not be moved and is put back as it was");
            backup.put_back(*e);
        }
    } catch (const std::exception&) {
        log_caught("commands", "an entity could not be put back after a failed move");
    }
    return false;
}

// The offset from the centre is turned and added back: (2, 0) about (1, 0) by a quarter turn gives
// (1, 1).
dxf::Vec2 rotate_point(double x, double y, double cx, double cy, double angle) {
    const double dx = x - cx, dy = y - cy;
    const double c = std::cos(angle), s = std::sin(angle);
    return {cx + dx * c - dy * s, cy + dx * s + dy * c};
}

Matrix44 rotation_matrix_about(double cx, double cy, double angle_deg) {
    return Matrix44::chain({Matrix44::translate(-cx, -cy, 0.0), Matrix44::z_rotate(angle_deg * DEG),
                            Matrix44::translate(cx, cy, 0.0)});
}

RotateResult rotate_entity(const EntityPtr& e, double cx, double cy, double angle_deg) {
    if (std::abs(angle_deg) < 1e-12) return RotateResult::Done;
    if (!e) return RotateResult::Failed;
    try {
        const EntityBackup backup(*e);
        try {
            return apply_matrix(e, rotation_matrix_about(cx, cy, angle_deg)) ? RotateResult::DimensionRedrawn
                                                                                : RotateResult::Done;
        } catch (const std::exception&) {
            log_caught("commands", "the matrix rotation failed; the points are turned one by one");
            // The transform may have changed part of the entity before it raised; without this the
            // direct edits below would turn those points a second time.
            backup.put_back(*e);
        }
        try {
            // A false answer comes before any edit was made, so no put_back is needed for it.
            if (rotate_directly(*e, cx, cy, angle_deg)) return RotateResult::Done;
            log_line("commands", "an entity of type " + e->dxftype() + " cannot be rotated point by point");
        } catch (const std::exception&) {
            log_caught("commands", "an entity could not be rotated and is put back as it was");
            backup.put_back(*e);
        }
    } catch (const std::exception&) {
        log_caught("commands", "an entity could not be put back after a failed rotation");
    }
    return RotateResult::Failed;
}

std::vector<CloudVertex> revcloud_points(double x1, double y1, double x2, double y2,
                                            std::optional<double> segment_length) {
    const double xmin = std::min(x1, x2), xmax = std::max(x1, x2);
    const double ymin = std::min(y1, y2), ymax = std::max(y1, y2);
    const double w = xmax - xmin, h = ymax - ymin;
    // The default is a sixth of the shorter side, but at least a fortieth of w + h so that a long
    // thin cloud does not break into tiny arcs; 1e-6 keeps the divisor above zero for an empty
    // rectangle. A 12 by 6 box gives max(1, 0.45) = 1, hence 12 + 6 + 12 + 6 = 36 vertices.
    const double seg = segment_length ? *segment_length : std::max({std::min(w, h) / 6.0, (w + h) / 40.0, 1e-6});
    const dxf::Vec2 corners[5] = {{xmin, ymin}, {xmax, ymin}, {xmax, ymax}, {xmin, ymax}, {xmin, ymin}};
    std::vector<CloudVertex> out;
    for (int i = 0; i < 4; ++i) {
        const dxf::Vec2 a = corners[i], b = corners[i + 1];
        // nearbyint rounds an exact half to the even integer.
        const long n = std::max(1L, static_cast<long>(std::nearbyint(a.distance(b) / seg)));
        // k stops short of n because b is the first vertex of the next side. The last side
        // likewise ends before the starting corner, so the polyline must be closed to get its
        // final arc.
        for (long k = 0; k < n; ++k) {
            const dxf::Vec2 p = a.lerp(b, static_cast<double>(k) / static_cast<double>(n));
            // A positive bulge is a counter-clockwise arc, which swells outward on this
            // counter-clockwise path; 0.5 makes its height a quarter of the chord.
            out.push_back({p.x, p.y, 0.0, 0.0, 0.5});
        }
    }
    return out;
}

} // namespace pelmio
