/*
 * Turns entities into draggable grips, finds the grip or side near a point, and samples curves
 * into point lists. grip_points reads the attributes, hands them to the builder for the shape and
 * then converts mirrored objects to world coordinates; edge_segment mirrors in the same way, so a
 * side stays under its midpoint grip. stretch_hit combines the two nearest searches and answers
 * with an index into the caller's grips. Nothing is kept between calls, so grips and sides have to
 * be gathered from the same state of the entity.
 */
#include "modules/canvas_aids/grips.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <variant>

#include "dxf/document/entity_types.h"
#include "dxf/math/bulge.h"
#include "modules/canvas_aids/constraints.h"

namespace pelmio {

namespace {

constexpr double DEG = std::numbers::pi / 180.0;

} // namespace

std::optional<Vec2> present_point(const dxf::Entity& e, const char* name) {
    if (!e.is_supported(name)) return std::nullopt;
    const auto v = e.get(name);
    if (!v) return std::nullopt;
    if (const auto* p = std::get_if<dxf::Vec3>(&*v)) return Vec2{p->x, p->y};
    return std::nullopt;
}

Vec2 point_or_default(const dxf::Entity& e, const char* name) {
    if (auto p = present_point(e, name)) return *p;
    if (!e.is_supported(name)) return {};
    const auto v = e.get_or_default(name);
    if (const auto* p = std::get_if<dxf::Vec3>(&v)) return {p->x, p->y};
    return {};
}

double number_or_default(const dxf::Entity& e, const char* name, double fallback) {
    if (!e.is_supported(name)) return fallback;
    const auto v = e.get_or(name, fallback);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    // A value stored as an integer arrives in this alternative; without the branch it would read
    // as the fallback.
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    return fallback;
}

LwShape lwpolyline_shape(const dxf::Entity& e) {
    LwShape s;
    if (const auto* lw = dynamic_cast<const dxf::LWPolyline*>(&e)) {
        for (const dxf::LwVertex& v : lw->vertices()) {
            s.points.push_back({v.x, v.y});
            s.bulges.push_back(v.bulge);
        }
    }
    // Only the lowest bit says closed; the other flags are masked off. Flags of 129 give closed,
    // 128 gives open.
    s.closed = (static_cast<std::int64_t>(number_or_default(e, "flags", 0.0)) & 1) != 0;
    return s;
}

const char* grip_type_name(GripType type) {
    switch (type) {
    case GripType::Vertex: return "vertex";
    case GripType::Center: return "center";
    case GripType::Edge: return "edge";
    }
    return "vertex";
}

bool is_mirrored_extrusion(const dxf::Entity& e) {
    // grip_points calls this outside its own try block, so a failed read has to end here as false.
    // The comparison is exact: (0, 0, -2) does not count as mirrored.
    try {
        if (!e.is_supported("extrusion")) return false;
        const auto v = e.get("extrusion");
        if (!v) return false;
        const auto* p = std::get_if<dxf::Vec3>(&*v);
        return p && p->x == 0.0 && p->y == 0.0 && p->z == -1.0;
    } catch (...) {
        return false;
    }
}

std::vector<GripPoint> polyline_grips(const std::vector<Vec2>& vertices, bool closed) {
    std::vector<GripPoint> grips;
    const int n = static_cast<int>(vertices.size());
    for (int i = 0; i < n; ++i) grips.push_back({vertices[i], GripType::Vertex, i});
    if (n >= 2) {
        const int sides = closed ? n : n - 1;
        for (int i = 0; i < sides; ++i) {
            // The modulo matters only for the closing side: with 4 closed vertices, i = 3 joins
            // vertex 3 to vertex 0. The grip sits at the middle of the straight chord, also where
            // the side is bulged, and its ref i is the index edge_segment expects.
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
        if (!points[k]) continue;
        grips.push_back({*points[k], GripType::Vertex, k});
        // The text position gets two grips at the same place. nearest_grip lets the later of equal
        // distances win, so the center grip is the one picked; swapping the two pushes would
        // change that.
        if (k == 3) grips.push_back({*points[k], GripType::Center, k});
    }
    return grips;
}

std::vector<GripPoint> grip_points(const dxf::Entity& e) {
    std::vector<GripPoint> grips;
    const std::string& type = e.dxftype();
    const bool mirrored = is_mirrored_extrusion(e);
    try {
        if (type == "LINE") {
            const Vec2 a = point_or_default(e, "start"), b = point_or_default(e, "end");
            grips = {{a, GripType::Vertex, 0}, {b, GripType::Vertex, 1}, {a.lerp(b, 0.5), GripType::Edge, 0}};
            return grips;  // LINE coordinates are world coordinates
        } else if (type == "LWPOLYLINE") {
            const LwShape s = lwpolyline_shape(e);
            grips = polyline_grips(s.points, s.closed);
        } else if (type == "CIRCLE") {
            grips = circle_grips(point_or_default(e, "center"), number_or_default(e, "radius", 1.0));
        } else if (type == "ARC") {
            grips = arc_grips(point_or_default(e, "center"), number_or_default(e, "radius", 1.0),
                              number_or_default(e, "start_angle", 0.0), number_or_default(e, "end_angle", 360.0));
        } else if (type == "TEXT") {
            // A text with a non-zero halign or valign is anchored at align_point, not at insert.
            // If that point is missing, insert still gives a usable grip.
            const bool aligned = number_or_default(e, "halign", 0.0) != 0.0 || number_or_default(e, "valign", 0.0) != 0.0;
            const auto align = present_point(e, "align_point");
            grips = {{(aligned && align) ? *align : point_or_default(e, "insert"), GripType::Vertex, 0}};
        } else if (type == "MTEXT" || type == "INSERT") {
            grips = {{point_or_default(e, "insert"), GripType::Vertex, 0}};
        } else if (type == "POINT") {
            grips = {{point_or_default(e, "location"), GripType::Vertex, 0}};
        } else if (type == "DIMENSION") {
            grips = dimension_grips({present_point(e, "defpoint"), present_point(e, "defpoint2"),
                                     present_point(e, "defpoint3"), present_point(e, "text_midpoint")});
            return grips;  // definition points are world coordinates
        }
    } catch (...) {
        // keep what was found
    }
    // Only types read in object coordinates get here. The refs stay with the object's own points:
    // a circle at x = 10 with radius 2 has its ref 1 grip at 12, which becomes -12, the left side
    // in world.
    if (mirrored) {
        for (GripPoint& g : grips) g.point.x = -g.point.x;
    }
    return grips;
}

std::optional<std::pair<Vec2, Vec2>> edge_segment(const dxf::Entity& e, int index) {
    try {
        if (e.dxftype() == "LINE") return std::pair{point_or_default(e, "start"), point_or_default(e, "end")};
        if (e.dxftype() != "LWPOLYLINE") return std::nullopt;
        LwShape s = lwpolyline_shape(e);
        const int n = static_cast<int>(s.points.size());
        // Whether the polyline is closed is not checked: index n - 1 yields the side back to the
        // first vertex even on an open one, for which polyline_grips makes no such grip.
        if (n < 2 || index < 0 || index >= n) return std::nullopt;
        Vec2 a = s.points[index], b = s.points[(index + 1) % n];
        if (is_mirrored_extrusion(e)) {
            a.x = -a.x;
            b.x = -b.x;
        }
        return std::pair{a, b};
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::size_t> nearest_grip(const std::vector<GripPoint>& grips, Vec2 p, double tolerance) {
    std::optional<std::size_t> best;
    double best_d = 0.0;
    for (std::size_t i = 0; i < grips.size(); ++i) {
        const double d = grips[i].point.distance(p);
        // best_d means nothing until best is set, hence the test for an empty best first. The <=
        // is what gives the last of equally near grips.
        if (d <= tolerance && (!best || d <= best_d)) {
            best = i;
            best_d = d;
        }
    }
    return best;
}

std::optional<std::size_t> nearest_edge_line(const std::vector<GripPoint>& grips,
                                             const std::vector<std::optional<std::pair<Vec2, Vec2>>>& sides,
                                             Vec2 p, double tolerance) {
    std::optional<std::size_t> best;
    double best_d = 0.0;
    for (std::size_t i = 0; i < grips.size() && i < sides.size(); ++i) {
        // Grips and sides are matched by position, so an entry without a side has to stay in the
        // list as an empty one instead of being dropped.
        if (grips[i].type != GripType::Edge || !sides[i]) continue;
        const double d = dist_point_seg(p, sides[i]->first, sides[i]->second);
        if (d <= tolerance && (!best || d <= best_d)) {
            best = i;
            best_d = d;
        }
    }
    return best;
}

std::optional<std::size_t> stretch_hit(const std::vector<GripPoint>& grips,
                                       const std::vector<std::optional<std::pair<Vec2, Vec2>>>& sides, Vec2 p,
                                       double world_per_pixel) {
    // Both limits grow as the view zooms out, so the reach on screen stays the same: at 0.5 units
    // per pixel they are 5 and 3 units.
    const double hit = 10.0 * world_per_pixel;
    const double strict = 6.0 * world_per_pixel;
    const auto grip = nearest_grip(grips, p, hit);
    const auto edge = nearest_edge_line(grips, sides, p, hit);
    if (grip && grips[*grip].type != GripType::Edge) {
        // Corner and centre grips are searched again on their own with the strict limit; index
        // leads from this shortened list back to the caller's. A corner 8 px away therefore loses
        // to a side 2 px away, but wins if no side is within 10 px.
        std::vector<GripPoint> corners;
        std::vector<std::size_t> index;
        for (std::size_t i = 0; i < grips.size(); ++i) {
            if (grips[i].type == GripType::Edge) continue;
            corners.push_back(grips[i]);
            index.push_back(i);
        }
        if (const auto c = nearest_grip(corners, p, strict)) return index[*c];
        if (edge) return edge;
        return grip;
    }
    if (grip) return grip;
    return edge;
}

std::vector<Vec2> arc_highlight_points(Vec2 c, double r, double start_deg, double end_deg) {
    // fmod keeps the sign of its first operand, so an arc across 0 degrees comes out negative: 350
    // to 10 gives -340, then 20. That would be 5 pieces, raised to 8; a full circle gives 90.
    double span = std::fmod(end_deg - start_deg, 360.0);
    if (span < 0.0) span += 360.0;
    if (span <= 1e-9) span = 360.0;
    const int pieces = std::clamp(static_cast<int>(std::ceil(span / 4.0)), 8, 90);
    std::vector<Vec2> pts;
    pts.reserve(pieces + 1);
    for (int i = 0; i <= pieces; ++i) pts.push_back(c + Vec2::from_angle((start_deg + span * i / pieces) * DEG, r));
    return pts;
}

std::vector<Vec2> preview_arc_points(Vec2 c, double r, double a0, double a1) {
    // Written as a negated test so that a NaN radius is refused too. Angles that are not finite
    // would make the piece count below meaningless.
    if (!(r > 0.0) || !std::isfinite(a0) || !std::isfinite(a1)) return {};
    double sweep = a1 - a0;
    // Adds as many whole turns as needed in one step: from 270 to 90 degrees is -180, and one turn
    // makes it 180.
    if (sweep <= 0.0) sweep += std::ceil(-sweep / (2 * std::numbers::pi)) * 2 * std::numbers::pi;
    // A difference of zero or of exact negative turns is still 0 after the step above and becomes
    // a full circle here.
    if (sweep <= 0.0) sweep += 2 * std::numbers::pi;
    const int pieces = std::max(2, static_cast<int>(sweep / (5.0 * DEG)) + 1);
    std::vector<Vec2> pts;
    pts.reserve(pieces + 1);
    for (int i = 0; i <= pieces; ++i) pts.push_back(c + Vec2::from_angle(a0 + sweep * i / pieces, r));
    return pts;
}

std::vector<Vec2> bulge_polyline_points(const std::vector<Vec2>& v, const std::vector<double>& bulges, bool closed) {
    std::vector<Vec2> pts;
    const std::size_t n = v.size();
    // Also protects the side count below: n is unsigned, and n - 1 would wrap round for an empty
    // list.
    if (n == 0) return pts;
    pts.push_back(v[0]);
    const std::size_t sides = closed ? n : n - 1;
    for (std::size_t i = 0; i < sides; ++i) {
        const Vec2 a = v[i], b = v[(i + 1) % n];
        // The bulge list may be shorter than the vertices; sides beyond its end are drawn
        // straight.
        const double bulge = i < bulges.size() ? bulges[i] : 0.0;
        const auto center = dxf::bulge_center(a, b, bulge);
        if (center) {
            const double sweep = dxf::bulge_sweep(bulge);
            const double start = (a - *center).angle();
            const double r = a.distance(*center);
            const int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / (5.0 * DEG))));
            // Only the points strictly between the ends are computed; b itself is pushed below, so
            // rounding cannot open a gap at a vertex. A sweep of 92 degrees makes 19 pieces, thus
            // 18 points here and then b. The sign of the sweep sets the direction.
            for (int k = 1; k < pieces; ++k) pts.push_back(*center + Vec2::from_angle(start + sweep * k / pieces, r));
        }
        pts.push_back(b);
    }
    return pts;
}

} // namespace pelmio
