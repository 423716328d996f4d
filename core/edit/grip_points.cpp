/*
 * Reads an entity's attributes leniently and turns them into numbered grips, and samples bulged
 * polylines for a preview. grip_points picks a branch by entity type, reads through the lenient
 * attribute readers and hands plain numbers to the small grip builders. These work in the entity's
 * own coordinates; the change to world coordinates comes once, at the end of grip_points. A grip
 * is identified by its type and index together, since vertices and edges are counted separately.
 */
#include "core/edit/grip_points.h"

#include <cmath>
#include <numbers>
#include <variant>

#include "core/base/log.h"
#include "dxf/document/entity_types.h"
#include "dxf/math/bulge.h"
#include "dxf/math/angles.h"
#include "dxf/model/type_ids.h"

namespace pelmio {

namespace {

using dxf::DEG;

/// The grip types that keep their points in their own coordinates, and TEXT,
/// whose insert the library stores in its OCS too. MTEXT and POINT store
/// world points whatever their extrusion.
bool negates_x_when_mirrored(dxf::TypeId t) {
    namespace ids = dxf::type_ids;
    return t == ids::LWPOLYLINE || t == ids::CIRCLE || t == ids::ARC || t == ids::INSERT || t == ids::TEXT;
}

} // namespace

std::optional<Vec2> present_point(const dxf::Entity& e, const char* name) {
    if (const auto p = present_point3(e, name)) return p->xy();
    return std::nullopt;
}

// Support is checked before the read, and a stored value of another kind than a point gives
// nothing rather than an error.
std::optional<dxf::Vec3> present_point3(const dxf::Entity& e, const char* name) {
    if (!e.is_supported(name)) return std::nullopt;
    const auto v = e.get(name);
    if (!v) return std::nullopt;
    if (const auto* p = std::get_if<dxf::Vec3>(&*v)) return *p;
    return std::nullopt;
}

std::optional<double> present_number(const dxf::Entity& e, const char* name) {
    if (!e.is_supported(name)) return std::nullopt;
    const auto v = e.get(name);
    if (!v) return std::nullopt;
    if (const auto* d = std::get_if<double>(&*v)) return *d;
    // Integer attributes are widened to double, so callers need not know which of the two kinds an
    // attribute is stored as.
    if (const auto* i = std::get_if<std::int64_t>(&*v)) return static_cast<double>(*i);
    return std::nullopt;
}

// A stored point wins, then the default of the entity type; when neither is a point the result is
// the origin.
Vec2 point_or_default(const dxf::Entity& e, const char* name) {
    if (auto p = present_point(e, name)) return *p;
    if (!e.is_supported(name)) return {};
    const auto v = e.get_or_default(name);
    if (const auto* p = std::get_if<dxf::Vec3>(&v)) return {p->x, p->y};
    return {};
}

double number_or_default(const dxf::Entity& e, const char* name, double fallback) {
    if (!e.is_supported(name)) return fallback;
    // The caller's fallback is used here, not the default of the entity type as in
    // point_or_default. A CIRCLE without a radius thus gets the 1.0 that grip_points passes.
    const auto v = e.get_or(name, fallback);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    return fallback;
}

bool extrusion_plus_z(const dxf::Entity& e) {
    const auto ext = present_point3(e, "extrusion");
    if (!ext) return true;
    // The tolerance covers only the tilt; the length is free, so (0, 0, 2) counts as +Z.
    return std::abs(ext->x) < 1e-9 && std::abs(ext->y) < 1e-9 && ext->z > 0.0;
}

LwShape lwpolyline_shape(const dxf::Entity& e) {
    LwShape s;
    // For another entity class the cast gives null and the points stay empty.
    if (const auto* lw = dynamic_cast<const dxf::LWPolyline*>(&e)) {
        s.points.reserve(lw->vertices().size());
        s.bulges.reserve(lw->vertices().size());
        for (const dxf::LwVertex& v : lw->vertices()) {
            s.points.push_back({v.x, v.y});
            s.bulges.push_back(v.bulge);
        }
    }
    // Only the lowest bit means closed: flags 129 (128 + 1) is closed, 128 is open.
    s.closed = (static_cast<std::int64_t>(number_or_default(e, "flags", 0.0)) & 1) != 0;
    return s;
}

const char* grip_type_name(GripType type) {
    switch (type) {
    case GripType::Vertex: return "vertex";
    case GripType::Center: return "center";
    case GripType::Edge: return "edge";
    }
    // Reached only by a value outside the enumeration; the switch returns for each named one.
    return "vertex";
}

std::optional<GripType> grip_type_from_name(std::string_view name) {
    if (name == "vertex") return GripType::Vertex;
    if (name == "center") return GripType::Center;
    if (name == "edge") return GripType::Edge;
    return std::nullopt;
}

// Catches its own errors because grip_points calls it after its try block; a failed read there
// must not lose the grips already found.
bool is_mirrored_extrusion(const dxf::Entity& e) {
    try {
        if (!e.is_supported("extrusion")) return false;
        const auto v = e.get("extrusion");
        if (!v) return false;
        const auto* p = std::get_if<dxf::Vec3>(&*v);
        return p && p->x == 0.0 && p->y == 0.0 && p->z == -1.0;
    } catch (const std::exception&) {
        log_caught("grips", "the extrusion of an entity could not be read");
        return false;
    }
}

std::vector<GripPoint> polyline_grips(const std::vector<Vec2>& vertices, bool closed) {
    std::vector<GripPoint> grips;
    const int n = static_cast<int>(vertices.size());
    grips.reserve(2 * vertices.size());
    for (int i = 0; i < n; ++i) grips.push_back({vertices[i], GripType::Vertex, i});
    // A single vertex gets no edge grip, even when closed; its side would run from the point to
    // itself.
    if (n >= 2) {
        const int sides = closed ? n : n - 1;
        for (int i = 0; i < sides; ++i) {
            // The modulo joins the last side to vertex 0. Four closed vertices give edges 0 to 3,
            // with edge 3 between vertices 3 and 0; open, they give edges 0 to 2. The grip is the
            // midpoint of the straight chord, as bulges are not passed in.
            const Vec2 a = vertices[i], b = vertices[(i + 1) % n];
            grips.push_back({a.lerp(b, 0.5), GripType::Edge, i});
        }
    }
    return grips;
}

std::vector<GripPoint> circle_grips(Vec2 c, double r) {
    return {{c, GripType::Center, 0},
            {{c.x + r, c.y}, GripType::Vertex, 1},
            {{c.x - r, c.y}, GripType::Vertex, 2},
            {{c.x, c.y + r}, GripType::Vertex, 3},
            {{c.x, c.y - r}, GripType::Vertex, 4}};
}

std::vector<GripPoint> arc_grips(Vec2 c, double r, double start_deg, double end_deg) {
    return {{c, GripType::Center, 0},
            {c + Vec2::from_angle(start_deg * DEG, r), GripType::Vertex, 1},
            {c + Vec2::from_angle(end_deg * DEG, r), GripType::Vertex, 2}};
}

std::vector<GripPoint> dimension_grips(const std::array<std::optional<Vec2>, 4>& points) {
    std::vector<GripPoint> grips;
    for (int k = 0; k < 4; ++k) {
        // The index is the place in the array, not in the result: with defpoint3 absent the grips
        // are numbered 0, 1 and 3, so a number keeps its meaning.
        if (points[k]) grips.push_back({*points[k], k == 3 ? GripType::Center : GripType::Vertex, k});
    }
    return grips;
}

std::vector<GripPoint> grip_points(const dxf::Entity& e) {
    namespace ids = dxf::type_ids;
    std::vector<GripPoint> grips;
    const dxf::TypeId type = e.type_id();
    try {
        if (type == ids::LINE) {
            const Vec2 a = point_or_default(e, "start"), b = point_or_default(e, "end");
            // The edge grip also has index 0, so code that resolves a grip must look at its type
            // as well.
            grips = {{a, GripType::Vertex, 0}, {b, GripType::Vertex, 1}, {a.lerp(b, 0.5), GripType::Edge, 0}};
        } else if (type == ids::LWPOLYLINE) {
            const LwShape s = lwpolyline_shape(e);
            grips = polyline_grips(s.points, s.closed);
        } else if (type == ids::CIRCLE) {
            grips = circle_grips(point_or_default(e, "center"), number_or_default(e, "radius", 1.0));
        } else if (type == ids::ARC) {
            grips = arc_grips(point_or_default(e, "center"), number_or_default(e, "radius", 1.0),
                              number_or_default(e, "start_angle", 0.0), number_or_default(e, "end_angle", 360.0));
        } else if (type == ids::TEXT) {
            // Any nonzero alignment moves the grip to align_point; when that point is absent,
            // insert is used.
            const bool aligned = number_or_default(e, "halign", 0.0) != 0.0 || number_or_default(e, "valign", 0.0) != 0.0;
            const auto align = present_point(e, "align_point");
            grips = {{(aligned && align) ? *align : point_or_default(e, "insert"), GripType::Vertex, 0}};
        } else if (type == ids::MTEXT || type == ids::INSERT) {
            grips = {{point_or_default(e, "insert"), GripType::Vertex, 0}};
        } else if (type == ids::POINT) {
            grips = {{point_or_default(e, "location"), GripType::Vertex, 0}};
        } else if (type == ids::DIMENSION) {
            grips = dimension_grips({present_point(e, "defpoint"), present_point(e, "defpoint2"),
                                     present_point(e, "defpoint3"), present_point(e, "text_midpoint")});
        }
    } catch (const std::exception&) {
        log_caught("grips", "the grips of an entity could not all be read");
    }
    // With extrusion −Z the entity's x axis points along world −X while y is unchanged. An arc
    // with center (10, 0), radius 2 and start angle 0 has its start grip at (12, 0), which becomes
    // (-12, 0). Negating finished points spares a separate conversion of the angles.
    if (negates_x_when_mirrored(type) && is_mirrored_extrusion(e)) {
        for (GripPoint& g : grips) g.point.x = -g.point.x;
    }
    return grips;
}

std::vector<Vec2> bulge_polyline_points(const std::vector<Vec2>& v, const std::vector<double>& bulges, bool closed) {
    std::vector<Vec2> pts;
    const std::size_t n = v.size();
    if (n == 0) return pts;
    // A single closed vertex must not get a side; n - 1 gives it 0 and the result is just that
    // point. The empty case has returned already, so n - 1 cannot wrap around.
    const std::size_t sides = (closed && n >= 2) ? n : n - 1;
    // The pieces of each arc side first, so that the points of a long
    // polyline are stored once, without regrowing.
    std::vector<int> pieces(sides, 0);
    // One start point plus one end point for each side; an arc adds its inner points below.
    std::size_t total = 1 + sides;
    for (std::size_t k = 0; k < sides; ++k) {
        const double bulge = k < bulges.size() ? bulges[k] : 0.0;
        if (std::abs(bulge) <= 1e-9 || v[k].distance(v[(k + 1) % n]) <= 1e-12) continue;
        // A sweep of 92° gives int(18.4) + 1 = 19 pieces and so 18 inner points. A sweep of 3°
        // would give 1 piece, which is raised to 2 so that the arc still shows a bend.
        pieces[k] = std::max(2, static_cast<int>(std::abs(dxf::bulge_sweep(bulge)) / (5.0 * DEG)) + 1);
        total += static_cast<std::size_t>(pieces[k] - 1);
    }
    pts.reserve(total);
    pts.push_back(v[0]);
    for (std::size_t k = 0; k < sides; ++k) {
        const Vec2 a = v[k], b = v[(k + 1) % n];
        if (pieces[k] > 0) {
            // Indexing without a check holds here: pieces[k] is above 0 only where the first loop
            // found a bulge at k.
            const double bulge = bulges[k];
            // Without a center the side is drawn as a straight line to its end point.
            if (const auto center = dxf::bulge_center(a, b, bulge)) {
                // One turn by the piece's angle, applied again and again:
                // previews of long bulged polylines take one sine per arc.
                const int m = pieces[k];
                const double step = dxf::bulge_sweep(bulge) / m, c = std::cos(step), s = std::sin(step);
                Vec2 r = a - *center;
                // Stops one short of m, because the end vertex is added below as stored. Rounding
                // from the repeated turns therefore never reaches the next side.
                for (int j = 1; j < m; ++j) {
                    r = {r.x * c - r.y * s, r.x * s + r.y * c};
                    pts.push_back(*center + r);
                }
            }
        }
        pts.push_back(b);
    }
    return pts;
}

} // namespace pelmio
