/*
 * Finds which grip or side of an entity the pointer is on and builds point lists for drawing arcs.
 * edge_segment supplies the end points of a side; a list of such sides, parallel to the grips,
 * goes to stretch_hit, which weighs nearest_grip against nearest_edge_line. Results are indices
 * into the caller's grip list, so both lists must keep the same order.
 */
#include "modules/geom/canvas_aids/grips.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "core/base/log.h"
#include "dxf/document/entity_types.h"
#include "dxf/math/angles.h"
#include "dxf/math/bulge.h"
#include "modules/geom/canvas_aids/constraints.h"

namespace pelmio {

using dxf::DEG;

std::optional<std::pair<Vec2, Vec2>> edge_segment(const dxf::Entity& e, int index) {
    try {
        if (e.dxftype() == "LINE") return std::pair{point_or_default(e, "start"), point_or_default(e, "end")};
        if (e.dxftype() != "LWPOLYLINE") return std::nullopt;
        // Bulges are not looked at, so an arc side is represented by its chord.
        LwShape s = lwpolyline_shape(e);
        const int n = static_cast<int>(s.points.size());
        if (n < 2 || index < 0 || index >= n) return std::nullopt;
        // The modulo makes the last side end on the first point: with 4 points, index 3 runs from
        // point 3 to point 0.
        Vec2 a = s.points[index], b = s.points[(index + 1) % n];
        // A mirrored extrusion stores x with the opposite sign, so both ends are flipped back
        // before use.
        if (is_mirrored_extrusion(e)) {
            a.x = -a.x;
            b.x = -b.x;
        }
        return std::pair{a, b};
    } catch (const std::exception&) {
        log_caught("grips", "the edge of a " + e.dxftype() + " could not be read");
        return std::nullopt;
    }
}

std::optional<std::size_t> nearest_grip(const std::vector<GripPoint>& grips, Vec2 p, double tolerance) {
    std::optional<std::size_t> best;
    double best_d = 0.0;
    for (std::size_t i = 0; i < grips.size(); ++i) {
        const double d = grips[i].point.distance(p);
        // Accepting equal distances lets the later of two coinciding grips win.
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
        if (grips[i].type != GripType::Edge || !sides[i]) continue;
        const double d = dist_point_seg(p, sides[i]->first, sides[i]->second);
        if (d <= tolerance && (!best || d <= best_d)) {
            best = i;
            best_d = d;
        }
    }
    return best;
}

// Near a corner, the corner has priority only within 6 pixels; from there to 10 a side line within
// reach wins, so short sides stay selectable. At 0.5 units per pixel a corner 2 units away is
// taken, but one 4 units away yields to a side 1 unit away. Without such a side the corner still
// counts.
std::optional<std::size_t> stretch_hit(const std::vector<GripPoint>& grips,
                                       const std::vector<std::optional<std::pair<Vec2, Vec2>>>& sides, Vec2 p,
                                       double world_per_pixel) {
    const double hit = 10.0 * world_per_pixel;
    const double strict = 6.0 * world_per_pixel;
    const auto grip = nearest_grip(grips, p, hit);
    const auto edge = nearest_edge_line(grips, sides, p, hit);
    if (grip && grips[*grip].type != GripType::Edge) {
        std::vector<GripPoint> corners;
        // Maps positions in the filtered list back to the caller's grip indices.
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
    double span = std::fmod(end_deg - start_deg, 360.0);
    if (span < 0.0) span += 360.0;
    // Equal angles, or any whole number of turns, mean a full circle here.
    if (span <= 1e-9) span = 360.0;
    // From 350 to 10 degrees the span is 20, which needs 5 pieces and is raised to 8; a full
    // circle gets 90.
    const int pieces = std::clamp(static_cast<int>(std::ceil(span / 4.0)), 8, 90);
    std::vector<Vec2> pts;
    pts.reserve(pieces + 1);
    for (int i = 0; i <= pieces; ++i) pts.push_back(c + Vec2::from_angle((start_deg + span * i / pieces) * DEG, r));
    return pts;
}

std::vector<Vec2> preview_arc_points(Vec2 c, double r, double a0, double a1) {
    if (!(r > 0.0) || !std::isfinite(a0) || !std::isfinite(a1)) return {};
    double sweep = a1 - a0;
    // Whole turns are added until the sweep runs counter-clockwise: from 0 to -90 degrees becomes
    // 270. A sweep that lands on exactly 0 gets one more turn below.
    if (sweep <= 0.0) sweep += std::ceil(-sweep / (dxf::TAU)) * dxf::TAU;
    if (sweep <= 0.0) sweep += dxf::TAU;
    // Truncating and adding one keeps each piece at no more than about 5 degrees.
    const int pieces = std::max(2, static_cast<int>(sweep / (5.0 * DEG)) + 1);
    std::vector<Vec2> pts;
    pts.reserve(pieces + 1);
    for (int i = 0; i <= pieces; ++i) pts.push_back(c + Vec2::from_angle(a0 + sweep * i / pieces, r));
    return pts;
}

} // namespace pelmio
