/*
 * Turns a window and a displacement into an EditPlan by reading the candidates and recording new
 * positions beside the old ones. plan_stretch first collects the centres of circles and arcs that
 * lie in the window, then hands the candidates one by one to Planner::entity, which picks a
 * handler by type. That order matters, because radius and diameter dimensions consult the
 * collected centres. The handlers share the plan and the ordered window, record their moves and
 * count the entity through mark. The window and displacement are in world coordinates while point
 * moves are stored in the entity's own plane, so flip stands between the two.
 */
#include <algorithm>
#include <cmath>

#include "core/base/log.h"
#include "dxf/dimensions/dim_override.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/entities/hatch.h"
#include "dxf/geometry/attr_access.h"
#include "dxf/geometry/bbox.h"
#include "dxf/math/angles.h"
#include "dxf/math/ocs.h"
#include "modules/edit/parametric/parametric.h"
#include "modules/geom/pick_geom/entity_reads.h"
#include "modules/geom/pick_geom/extents.h"

namespace pelmio::parametric {

namespace ids = dxf::type_ids;
using dxf::Vec2;
using dxf::Vec3;

namespace {

using dxf::PI;

/// Whether the type keeps its points in its own plane (OCS).
bool plane_type(dxf::TypeId t) {
    // A type that is not listed gets state 0 from plane_state whatever its extrusion, so its
    // stored points are tested as world points.
    switch (t) {
    case ids::CIRCLE: case ids::ARC: case ids::LWPOLYLINE: case ids::POLYLINE: case ids::INSERT:
    case ids::SOLID: case ids::TRACE: case ids::TEXT: case ids::ATTRIB: case ids::ATTDEF:
        return true;
    default:
        return false;
    }
}

/// 0: points as stored are world points; 1: stored x runs against world x
/// (extrusion −Z); 2: tilted, the points cannot be tested in the plane.
int plane_state(const dxf::Entity& e) { return plane_type(e.type_id()) ? ext_state(e) : 0; }

/// A stored point seen in the world, or a world point brought back into the
/// entity's plane: the same flip both ways.
Vec2 flip(int state, Vec2 p) { return state == 1 ? Vec2{-p.x, p.y} : p; }

/// Plans point moves; the window and the displacement are in world coordinates.
struct Planner {
    // Owned by plan_stretch and only referred to here, so the planner must not outlive it.
    EditPlan& plan;
    // Must be ordered before it gets here: the tests rely on the smaller corner being at indices 0
    // and 1.
    Window win;
    double dx, dy, tol;
    // World positions of the circle and arc centres inside the window. Filled before the first
    // call of entity and read by dimension.
    std::vector<Vec2> moving_centres;

    bool in(Vec2 world) const { return inside(world.x, world.y, win, tol); }
    /// The new stored position of a stored point of a plane in `state`.
    Vec2 moved(int state, Vec2 stored) const {
        // The shift is added in the world and the sum is flipped back. In state 1 with dx = 5, a
        // stored x of 10 is -10 in the world, moves to -5 and is stored as 5.
        const Vec2 w = flip(state, stored);
        return flip(state, {w.x + dx, w.y + dy});
    }
    // Counts an entity once, as whole when all its points moved and as partial otherwise; with no
    // moved point it leaves no trace. Handlers that move an entity as one piece pass 1 of 1.
    void mark(const EntityPtr& e, int moved_points, int total) {
        if (moved_points <= 0) return;
        plan.touched.push_back(e);
        if (moved_points >= total) ++plan.n_whole;
        else ++plan.n_partial;
    }
    /// Moves a stored point attribute when it lies inside; whether it did.
    bool move_point(const EntityPtr& owner, const dxf::AttrKey& key, int state) {
        const std::optional<Vec3> p = stored_point(*owner, key);
        // An absent attribute counts as not moved, so optional points need no test by the caller.
        if (!p) return false;
        const Vec2 stored{p->x, p->y};
        if (!in(flip(state, stored))) return false;
        // Both positions are in the entity's own plane, the new one first.
        plan.point_moves.push_back({owner, std::string(key.name()), moved(state, stored), stored});
        return true;
    }
    void whole_point(const EntityPtr& e, const dxf::AttrKey& key, int state) {
        if (move_point(e, key, state)) mark(e, 1, 1);
    }

    void line(const EntityPtr& e) {
        const Vec3 a = e->get_point(dxf::keys::line.START, {});
        const Vec3 b = e->get_point(dxf::keys::line.END, {});
        const bool ia = in({a.x, a.y}), ib = in({b.x, b.y});
        if (!ia && !ib) return;
        // An end that stays is recorded with its old position, so the move holds a full pair of
        // ends before and after.
        plan.line_moves.push_back({e, ia ? Vec2{a.x + dx, a.y + dy} : Vec2{a.x, a.y},
                                   ib ? Vec2{b.x + dx, b.y + dy} : Vec2{b.x, b.y}, {a.x, a.y}, {b.x, b.y}});
        mark(e, int(ia) + int(ib), 2);
    }

    void lwpolyline(const EntityPtr& e, int state) {
        const auto* lw = dynamic_cast<const dxf::LWPolyline*>(e.get());
        if (!lw) return;
        // The vertices are changed in a copy. The plan receives the complete list before and
        // after, so the vertices that stay and the other values of those that move are carried
        // along unchanged.
        std::vector<dxf::LwVertex> now = lw->vertices();
        int n = 0;
        for (dxf::LwVertex& v : now) {
            if (!in(flip(state, {v.x, v.y}))) continue;
            const Vec2 p = moved(state, {v.x, v.y});
            v.x = p.x;
            v.y = p.y;
            ++n;
        }
        if (n == 0) return;
        plan.poly_moves.push_back({e, std::move(now), lw->vertices()});
        mark(e, n, static_cast<int>(lw->vertices().size()));
    }

    void polyline(const EntityPtr& e, int state) {
        int n = 0, total = 0;
        for (const EntityPtr& v : e->sub_entities()) {
            // Other sub-entities must not enter the total, or a polyline with all its vertices
            // inside would count as partial.
            if (v->type_id() != ids::VERTEX) continue;
            ++total;
            // The move belongs to the vertex, but the plane is that of the polyline, whose state
            // is passed down. Only the polyline itself is marked.
            if (move_point(v, dxf::keys::vertex.LOCATION, state)) ++n;
        }
        mark(e, n, total);
    }

    void text(const EntityPtr& e, int state) {
        const dxf::keys::TextKeys& k = dxf::keys::text_keys(e->type_id());
        if (!move_point(e, k.INSERT, state)) return;
        move_point(e, k.ALIGN_POINT, state);
        mark(e, 1, 1);
    }

    void insert(const EntityPtr& e, int state) {
        if (!move_point(e, dxf::keys::insert.INSERT, state)) return;
        for (const EntityPtr& attrib : e->sub_entities()) {
            if (attrib->type_id() != ids::ATTRIB) continue;
            // An attribute has an extrusion of its own, so its points are shifted in its own plane
            // and not in that of the block.
            const int own = plane_state(*attrib);
            if (own == 2) continue;
            // The attributes travel with their block whether or not they lie inside.
            for (const dxf::AttrKey* key : {&dxf::keys::attrib.INSERT, &dxf::keys::attrib.ALIGN_POINT}) {
                const std::optional<Vec3> p = stored_point(*attrib, *key);
                if (p) plan.point_moves.push_back({attrib, std::string(key->name()), moved(own, {p->x, p->y}), {p->x, p->y}});
            }
        }
        mark(e, 1, 1);
    }

    void corners(const EntityPtr& e, int state) {
        int n = 0, total = 0;
        const dxf::keys::FaceKeys& k = dxf::keys::face_keys(e->type_id());
        for (const dxf::AttrKey* key : {&k.VTX0, &k.VTX1, &k.VTX2, &k.VTX3}) {
            // Only corners that are present enter the total: with three stored corners, three
            // moved ones make the entity whole.
            if (!stored_point(*e, *key)) continue;
            ++total;
            if (move_point(e, *key, state)) ++n;
        }
        mark(e, n, total);
    }

    // The cases are tried in order: a centre in the window moves the arc by its centre, two ends
    // in it translate the arc, and one end in it rebuilds the arc through the moved and the fixed
    // end. An arc that crosses the window with neither centre nor end inside stays and is not
    // counted.
    void arc(const EntityPtr& e, int state) {
        if (move_point(e, dxf::keys::arc.CENTER, state)) {
            mark(e, 1, 1);
            return;
        }
        const dxf::keys::CircleKeys& k = dxf::keys::arc;
        const Vec3 c = e->get_point(k.CENTER, {});
        const double r = e->get_double(k.RADIUS, 0.0);
        const double a0 = e->get_double(k.START_ANGLE, 0.0), a1 = e->get_double(k.END_ANGLE, 0.0);
        // The angles are in degrees and belong to the arc's plane, so the ends are computed there
        // and flipped only for the window test.
        const Vec2 s{c.x + r * std::cos(a0 * PI / 180.0), c.y + r * std::sin(a0 * PI / 180.0)};
        const Vec2 t{c.x + r * std::cos(a1 * PI / 180.0), c.y + r * std::sin(a1 * PI / 180.0)};
        const bool is = in(flip(state, s)), it = in(flip(state, t));
        if (!is && !it) return;
        // Translating and rebuilding below add dx and dy straight to stored coordinates, which
        // holds only in state 0. A mirrored arc is therefore counted as skipped.
        if (state != 0) {
            ++plan.n_skipped;
            return;
        }
        if (is && it) {
            plan.translate_moves.push_back({e, dx, dy});
            mark(e, 1, 1);
            return;
        }
        const Vec2 ns = is ? Vec2{s.x + dx, s.y + dy} : s;
        const Vec2 nt = it ? Vec2{t.x + dx, t.y + dy} : t;
        // Brings the sweep into 0 to 360: from 350 to 20 degrees the difference is -330, which
        // becomes 30. A full turn gives 0, which arc_through refuses.
        double sweep = std::fmod(a1 - a0, 360.0);
        if (sweep < 0.0) sweep += 360.0;
        const std::optional<ArcThrough> rebuilt = arc_through(ns, nt, sweep);
        if (!rebuilt) {
            ++plan.n_skipped;
            return;
        }
        // The sweep is kept, so centre, radius and both angles follow from the new chord; the
        // height of the centre stays.
        AttrMap now{{"center", Vec3{rebuilt->center.x, rebuilt->center.y, c.z}},
                    {"radius", rebuilt->radius},
                    {"start_angle", rebuilt->start_angle},
                    {"end_angle", rebuilt->end_angle}};
        AttrMap before{{"center", c}, {"radius", r}, {"start_angle", a0}, {"end_angle", a1}};
        plan.attr_moves.push_back({e, std::move(now), std::move(before)});
        mark(e, 1, 2);
    }

    void other(const EntityPtr& e) {
        const std::optional<Box> box = quick_extents(*e);
        if (!box) return;
        // Two opposite corners inside the window mean the whole box is inside, so the entity can
        // be translated without knowing its points.
        if (inside(box->xmin, box->ymin, win, tol) && inside(box->xmax, box->ymax, win, tol)) {
            plan.translate_moves.push_back({e, dx, dy});
            mark(e, 1, 1);
        } else if (box->xmax >= win[0] && box->xmin <= win[2] && box->ymax >= win[1] && box->ymin <= win[3]) {
            // The box reaches into the window without lying in it. There is no rule here for
            // stretching such an entity, so it stays and is only counted.
            ++plan.n_skipped;
        }
    }

    // Defined further down, after the length and text helpers it calls.
    void dimension(const EntityPtr& e);

    void entity(const EntityPtr& e) {
        const dxf::TypeId type = e->type_id();
        const int state = plane_state(*e);
        // Stored points of a tilted entity cannot be compared with the window, so its extents
        // decide: it moves as a whole or not at all.
        if (state == 2) {
            other(e);
            return;
        }
        switch (type) {
        case ids::LINE: line(e); break;
        case ids::LWPOLYLINE: lwpolyline(e, state); break;
        case ids::POLYLINE: polyline(e, state); break;
        case ids::CIRCLE: whole_point(e, dxf::keys::circle.CENTER, state); break;
        // State 0 is what plane_state gives for this type, as for MTEXT and POINT below.
        case ids::ELLIPSE: whole_point(e, dxf::keys::ellipse.CENTER, 0); break;
        case ids::ARC: arc(e, state); break;
        case ids::TEXT: case ids::ATTRIB: case ids::ATTDEF: text(e, state); break;
        case ids::MTEXT: whole_point(e, dxf::keys::mtext.INSERT, 0); break;
        case ids::INSERT: insert(e, state); break;
        case ids::POINT: whole_point(e, dxf::keys::point.LOCATION, 0); break;
        case ids::SOLID: case ids::TRACE: case ids::FACE3D: corners(e, state); break;
        case ids::DIMENSION: dimension(e); break;
        default: other(e); break;
        }
    }
};

/// The measured length of a rotated (0) or aligned (1) dimension; nothing for other kinds.
std::optional<double> linear_measure(int base, Vec2 p2, Vec2 p3, double angle_deg) {
    // From (0, 0) to (30, 40) an aligned dimension measures 50. A rotated one measures the part
    // along its angle: 30 at 0 degrees, 40 at 90 degrees.
    if (base == 1) return std::hypot(p3.x - p2.x, p3.y - p2.y);
    if (base == 0) {
        const double a = angle_deg * PI / 180.0;
        return std::abs((p3.x - p2.x) * std::cos(a) + (p3.y - p2.y) * std::sin(a));
    }
    return std::nullopt;
}

/// The dimension's length factor: its own override, then its style; 1.0 when unusable.
double dim_length_factor(const EntityPtr& dim) {
    try {
        // Only the size of the factor counts, so its sign is dropped. Zero would make every length
        // 0 and hide any change, so it is replaced by 1.0.
        const double f = dxf::DimStyleOverride(dim).get_double("dimlfac");
        if (!std::isfinite(f) || f == 0.0) return 1.0;
        return std::abs(f);
    } catch (const std::exception&) {
        return 1.0;
    }
}

/// The shown decimals of the dimension, held within 0 to 8.
int dim_decimals(const EntityPtr& dim) {
    try {
        // The result becomes a power of ten in the test for a visible change; the clamp keeps that
        // step between 1 and 0.00000001.
        return static_cast<int>(std::clamp<std::int64_t>(dxf::DimStyleOverride(dim).get_int("dimdec"), 0, 8));
    } catch (const std::exception&) {
        return 0;
    }
}

std::string trimmed(std::string_view s) {
    // The blanks are listed by hand because std::isspace depends on the locale and must not be
    // given a negative char, which a byte of UTF-8 text can be.
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// First settles which points move, then compares the measured length before and after to see
// whether the shown value changes. The point moves and a rewritten text go into one update, added
// at the end.
void Planner::dimension(const EntityPtr& e) {
    std::vector<std::string_view> present;
    for (const std::string_view key : DEF_KEYS)
        if (e->has(key)) present.push_back(key);
    // A value of another type makes std::get throw. plan_stretch catches that, and since the reads
    // come before the plan is written, no half-planned dimension is left behind.
    const auto point_of = [&](std::string_view key) {
        const auto v = e->get(key);
        return v ? std::get<Vec3>(*v) : Vec3{};
    };
    const int dimtype = static_cast<int>(e->get_int(dxf::keys::dimension.DIMTYPE, 0));
    // The low four bits hold the kind of dimension and the higher ones are flags: 160 is kind 0
    // with bits 32 and 128 set.
    const int base = dimtype & 0x0F;
    AttrMap now, before;
    std::vector<std::string_view> moved_keys;
    // A key may be moved only once, because the length of moved_keys is compared with the number
    // of points below.
    const auto move = [&](std::string_view key) {
        const Vec3 p = point_of(key);
        before[std::string(key)] = p;
        now[std::string(key)] = Vec3{p.x + dx, p.y + dy, p.z};
        moved_keys.push_back(key);
    };
    const auto has_moved = [&](std::string_view key) {
        return std::find(moved_keys.begin(), moved_keys.end(), key) != moved_keys.end();
    };
    // The points that are present, less the text position, which measures nothing.
    const int geometric = static_cast<int>(present.size()) -
                          int(std::find(present.begin(), present.end(), "text_midpoint") != present.end());
    if (const std::optional<Vec2> centre = radial_center(*e, present)) {
        bool follows = in(*centre);
        for (const Vec2& m : moving_centres) {
            // The centre of a circle and that of its dimension may differ by rounding, so the
            // match is relative to the coordinate: 0.05 at 50000, and never less than 0.000001.
            const double near = 1e-6 * std::max({1.0, std::abs(centre->x), std::abs(centre->y)});
            if (std::abs(m.x - centre->x) <= near && std::abs(m.y - centre->y) <= near) follows = true;
        }
        if (follows) {
            // The dimension goes along with its circle or arc, all points by the same shift. Its
            // length does not change, so the value needs no update.
            for (const std::string_view key : present) move(key);
            plan.dim_updates.push_back({e, std::move(now), std::move(before)});
            mark(e, 1, 1);
            return;
        }
        // The centre stays, so the measured points stay too, even one inside the window; only the
        // text may be moved.
        if (e->has("text_midpoint")) {
            const Vec3 t = point_of("text_midpoint");
            if (in({t.x, t.y})) move("text_midpoint");
        }
    } else {
        for (const std::string_view key : present) {
            const Vec3 p = point_of(key);
            if (in({p.x, p.y})) move(key);
        }
    }
    if (moved_keys.empty()) return;
    const int geometric_moved = static_cast<int>(moved_keys.size()) - int(has_moved("text_midpoint"));
    const bool has_text_point = geometric < static_cast<int>(present.size());
    // When all measured points move, the text goes with them from outside the window as well, or
    // it would be left behind.
    if (geometric_moved == geometric && has_text_point && !has_moved("text_midpoint")) move("text_midpoint");
    // Only the text moved. The flag marks its position as chosen by the user, so a dimtype of 32
    // becomes 160; the old number is kept beside it.
    if (geometric_moved == 0 && (dimtype & USER_TEXT_LOCATION) == 0) {
        before["dimtype"] = std::int64_t{dimtype};
        now["dimtype"] = std::int64_t{dimtype | USER_TEXT_LOCATION};
    }
    if (e->has("defpoint2") && e->has("defpoint3")) {
        const Vec3 p2 = point_of("defpoint2"), p3 = point_of("defpoint3");
        // The point as it will be after the plan is carried out, for measuring the new length.
        const auto at = [&](std::string_view key, Vec3 p) {
            return has_moved(key) ? Vec2{p.x + dx, p.y + dy} : Vec2{p.x, p.y};
        };
        const double angle = e->get_double(dxf::keys::dimension.ANGLE, 0.0);
        const std::optional<double> m0 = linear_measure(base, {p2.x, p2.y}, {p3.x, p3.y}, angle);
        const std::optional<double> m1 = linear_measure(base, at("defpoint2", p2), at("defpoint3", p3), angle);
        // Kinds other than rotated and aligned have no length here, and their text is left alone.
        if (m0 && m1) {
            const double factor = dim_length_factor(e);
            const double old_value = *m0 * factor, new_value = *m1 * factor;
            const std::string text(e->get_text(dxf::keys::dimension.TEXT, ""));
            if (text == " ") {
                // The value is suppressed: nothing shows, nothing to count.
            } else if (trimmed(text).empty() || text.find("<>") != std::string::npos) {
                // The text shows the measured value, so nothing is rewritten, only counted. A
                // change of up to half the last shown digit does not count: with two decimals the
                // limit is 0.005.
                if (std::abs(new_value - old_value) > 0.5 * std::pow(10.0, -dim_decimals(e))) ++plan.n_dims;
            } else {
                const Retext re = retext(text, old_value, new_value);
                // A typed number is judged by its own resolution, not by the style's decimals.
                // Below half a step the text stays as typed.
                if (std::abs(new_value - old_value) > 0.5 * re.resolution) {
                    if (!re.text) {
                        // The value changed but its number in the text could not be told. The
                        // points still move, and the count lets summary ask the user to check the
                        // text.
                        ++plan.n_dims_stale;
                    } else if (*re.text != text) {
                        before["text"] = text;
                        now["text"] = *re.text;
                        ++plan.n_dims;
                    }
                }
            }
        }
    }
    plan.dim_updates.push_back({e, std::move(now), std::move(before)});
    // If only the text moved, geometric_moved is 0 and mark would ignore the entity; raising it to
    // 1 counts it, as partial when there are two or more measured points.
    mark(e, std::max(1, geometric_moved), std::max(1, geometric));
}

} // namespace

Window ordered(const Window& w) {
    return {std::min(w[0], w[2]), std::min(w[1], w[3]), std::max(w[0], w[2]), std::max(w[1], w[3])};
}

bool inside(double x, double y, const Window& w, double tol) {
    // Comparisons with NaN are false, so a point with such a coordinate lies outside.
    return w[0] - tol <= x && x <= w[2] + tol && w[1] - tol <= y && y <= w[3] + tol;
}

std::optional<Box> quick_extents(const dxf::Entity& entity) {
    try {
        const dxf::BoundingBox box = dxf::bbox(entity, true);
        if (!box.has_data()) return std::nullopt;
        return Box{box.extmin().x, box.extmin().y, box.extmax().x, box.extmax().y};
    } catch (const std::exception&) {
        // An entity that cannot be read is treated like one without extents, so it does not end
        // the run over the others.
        log_caught("parametric", "the extents of an entity could not be read");
        return std::nullopt;
    }
}

std::optional<Vec2> radial_center(const dxf::Entity& dim, const std::vector<std::string_view>& present) {
    const auto has = [&](std::string_view key) { return std::find(present.begin(), present.end(), key) != present.end(); };
    const int base = static_cast<int>(dim.get_int(dxf::keys::dimension_keys(dim.type_id()).DIMTYPE, 0)) & 0x0F;
    const auto read = [&](std::string_view key) {
        const auto v = dim.get(key);
        const Vec3 p = v ? std::get<Vec3>(*v) : Vec3{};
        return Vec2{p.x, p.y};
    };
    // A radius dimension keeps its centre in defpoint.
    if (base == 4 && has("defpoint")) return read("defpoint");
    if (base == 3 && has("defpoint") && has("defpoint4")) {
        // The two points of a diameter dimension lie opposite each other on the circle, so the
        // centre is halfway: (0, 0) and (10, 0) give (5, 0).
        const Vec2 a = read("defpoint"), b = read("defpoint4");
        return Vec2{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
    }
    return std::nullopt;
}

std::optional<ArcThrough> arc_through(Vec2 s, Vec2 t, double sweep) {
    const double ddx = t.x - s.x, ddy = t.y - s.y;
    const double c = std::hypot(ddx, ddy);
    const double theta = sweep * PI / 180.0;
    // Ends that coincide, a sweep of nothing and a full turn do not fix one arc, and the divisions
    // below would have a divisor at or near zero.
    if (c <= 1e-9 || theta <= 1e-9 || theta >= dxf::TAU - 1e-9) return std::nullopt;
    // A chord is 2r·sin(sweep / 2) long. From (1, 0) to (0, 1) with 90 degrees, c is 1.414, r is 1
    // and h is 0.707, which puts the centre at (0, 0).
    const double r = c / (2.0 * std::sin(theta / 2.0));
    // The signed distance from the middle of the chord to the centre, positive to the left of s to
    // t. Beyond 180 degrees the tangent is negative and the centre changes sides.
    const double h = (c / 2.0) / std::tan(theta / 2.0);
    const Vec2 centre{(s.x + t.x) / 2.0 + h * -ddy / c, (s.y + t.y) / 2.0 + h * ddx / c};
    const auto angle = [&](Vec2 p) {
        // atan2 gives -180 to 180 degrees; negative angles are raised by 360, so -90 becomes 270.
        double a = std::atan2(p.y - centre.y, p.x - centre.x) * 180.0 / PI;
        a = std::fmod(a, 360.0);
        return a < 0.0 ? a + 360.0 : a;
    };
    ArcThrough out{centre, r, angle(s), angle(t)};
    if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(r) ||
        !std::isfinite(out.start_angle) || !std::isfinite(out.end_angle))
        return std::nullopt;
    return out;
}

std::optional<Box> straight_hatch_extents(const dxf::Entity& e) {
    const auto* hatch = dynamic_cast<const dxf::Hatch*>(&e);
    // The vertices are stored in the hatch's plane and are world points only when that plane is
    // the world's.
    if (!hatch || !dxf::OCS(dxf::geometry_detail::extrusion_of(e)).is_wcs()) return std::nullopt;
    std::optional<Box> box;
    for (const dxf::HatchPath& path : hatch->paths) {
        // One path of another kind rules out the whole hatch, since a box of the remaining paths
        // could be too small.
        if (!path.is_polyline()) return std::nullopt;
        // A path of one vertex draws nothing and bounds nothing.
        if (path.vertices.size() < 2) continue;
        for (const dxf::HatchVertex& v : path.vertices) {
            // A bulged segment is an arc that can reach beyond its two vertices, so the vertices
            // alone would not bound it.
            if (v.bulge != 0.0 || !std::isfinite(v.x) || !std::isfinite(v.y)) return std::nullopt;
            extend_box(box, v.x, v.y);
        }
    }
    return box;
}

bool takes_by_points(const dxf::Entity& e, const Window& win) {
    if (e.type_id() == ids::HATCH) {
        // Building a hatch's outline to box it costs a window over many
        // hatches most of its time; straight boundaries are boxed as they stand.
        std::optional<Box> b = straight_hatch_extents(e);
        // Also reached when the hatch has curved edges, bulges or a tilted plane, where the
        // extents have to be computed.
        if (!b) b = quick_extents(e);
        return b && b->xmax >= win[0] && b->xmin <= win[2] && b->ymax >= win[1] && b->ymin <= win[3];
    }
    if (e.type_id() != ids::DIMENSION) return false;
    std::vector<std::string_view> present;
    const dxf::keys::DimensionKeys& k = dxf::keys::dimension;
    for (const dxf::AttrKey* key :
         {&k.DEFPOINT, &k.DEFPOINT2, &k.DEFPOINT3, &k.DEFPOINT4, &k.DEFPOINT5, &k.TEXT_MIDPOINT}) {
        const std::optional<Vec3> p = e.attribs().get_point(key->in(e.schema()));
        if (!p) continue;
        if (inside(p->x, p->y, win)) return true;
        // radial_center asks for these two keys only, so the others need not be kept.
        if (key->name() == "defpoint" || key->name() == "defpoint4") present.push_back(key->name());
    }
    // This matters for a diameter dimension with both points outside: with points at x = 0 and x =
    // 100, a window around the centre at 50 still takes it. The centre of a radius dimension is
    // its defpoint, already tested above.
    const std::optional<Vec2> centre = radial_center(e, present);
    return centre && inside(centre->x, centre->y, win);
}

EditPlan plan_stretch(const std::vector<EntityPtr>& candidates, const Window& window, double dx, double dy,
                      double tol) {
    EditPlan plan;
    // Without a displacement nothing would move, so the plan stays empty and its counts are not
    // raised.
    if (std::abs(dx) < 1e-12 && std::abs(dy) < 1e-12) return plan;
    Planner planner{plan, ordered(window), dx, dy, tol, {}};
    // A pass of its own, because a dimension may come before its circle in the candidates and must
    // still find the centre.
    for (const EntityPtr& e : candidates) {
        if (!e || (e->type_id() != ids::CIRCLE && e->type_id() != ids::ARC)) continue;
        const int state = plane_state(*e);
        if (state == 2) continue;
        const std::optional<Vec3> c = stored_point(*e, dxf::keys::circle_keys(e->type_id()).CENTER);
        if (!c) continue;
        const Vec2 world = flip(state, {c->x, c->y});
        if (planner.in(world)) planner.moving_centres.push_back(world);
    }
    for (const EntityPtr& e : candidates) {
        if (!e) continue;
        // Caught for each entity, so one that cannot be read does not stop the rest.
        try {
            planner.entity(e);
        } catch (const std::exception&) {
            log_caught("parametric", "an entity could not be read for the stretch; it stays as it is");
        }
    }
    // All moved points share one displacement, so its length bounds the shift of each: 3 and 4
    // give 5. It is set even when nothing moved.
    plan.max_shift = std::hypot(dx, dy);
    return plan;
}

bool plan_is_empty(const EditPlan& p) {
    // Only recorded moves count. A plan that merely skipped entities is empty, although summary
    // still reports them.
    return p.line_moves.empty() && p.poly_moves.empty() && p.point_moves.empty() && p.dim_updates.empty() &&
           p.translate_moves.empty() && p.attr_moves.empty();
}

std::string summary(const EditPlan& p) {
    // The counts may overlap: a stretched dimension with a new value appears under both 伸縮 and
    // 寸法値の更新.
    std::vector<std::string> parts;
    if (p.n_whole) parts.push_back("移動 " + std::to_string(p.n_whole));
    if (p.n_partial) parts.push_back("伸縮 " + std::to_string(p.n_partial));
    if (p.n_dims) parts.push_back("寸法値の更新 " + std::to_string(p.n_dims));
    if (p.n_dims_stale) parts.push_back("⚠寸法値を更新できず " + std::to_string(p.n_dims_stale) + " (文字を確認してください)");
    if (p.n_skipped) parts.push_back("跨いだため動かさず " + std::to_string(p.n_skipped));
    if (parts.empty()) return "対象なし";
    std::string out = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i) out += "・" + parts[i];
    return out;
}

} // namespace pelmio::parametric
