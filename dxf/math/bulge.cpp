#include "bulge.h"

#include <cmath>

#include "angles.h"
#include "arcs.h"

namespace pelmio::dxf {

double bulge_sweep(double bulge) { return 4.0 * std::atan(bulge); }

std::optional<Vec2> bulge_center(Vec2 start, Vec2 end, double bulge) {
    Vec2 chord = end - start;
    double c = chord.magnitude();
    if (std::abs(bulge) < BULGE_EPSILON || c < BULGE_EPSILON || !std::isfinite(bulge)) return std::nullopt;
    // Signed radius: positive for counter-clockwise arcs, whose centre lies
    // left of the chord as long as the sweep stays below a half turn.
    double r = c * (1.0 + bulge * bulge) / (4.0 * bulge);
    double a = chord.angle() + (PI / 2.0 - 2.0 * std::atan(bulge));
    return start + Vec2::from_angle(a, r);
}

double bulge_radius(Vec2 start, Vec2 end, double bulge) {
    double c = start.distance(end);
    if (std::abs(bulge) < BULGE_EPSILON || c < BULGE_EPSILON || !std::isfinite(bulge)) return 0.0;
    return std::abs(c * (1.0 + bulge * bulge) / (4.0 * bulge));
}

std::optional<BulgeArc> bulge_to_arc(Vec2 start, Vec2 end, double bulge) {
    std::optional<Vec2> center = bulge_center(start, end, bulge);
    if (!center) return std::nullopt;
    BulgeArc arc;
    arc.center = *center;
    arc.radius = center->distance(start);
    double a0 = (start - *center).angle(), a1 = (end - *center).angle();
    if (bulge > 0) { arc.start_angle = a0; arc.end_angle = a1; }
    else { arc.start_angle = a1; arc.end_angle = a0; }
    return arc;
}

std::optional<Arc> bulge_edge_arc(Vec2 start, Vec2 end, double bulge, double min_chord) {
    const double c = start.distance(end);
    if (!(c >= min_chord) || !(std::abs(bulge) >= BULGE_EPSILON) || !std::isfinite(bulge)) return std::nullopt;
    // The centre lies off the chord's middle along its left normal, by the
    // signed distance h (negative for a clockwise edge or past a half turn).
    const double h = c / 2.0 * (1.0 - bulge * bulge) / (2.0 * bulge);
    const Vec2 n = Vec2{-(end.y - start.y), end.x - start.x} / c;
    const Vec2 centre = (start + end) / 2.0 + n * h;
    return Arc{centre, start.distance(centre), (start - centre).angle(), bulge_sweep(bulge)};
}

BulgeEdge arc_to_bulge(Vec2 center, double start_angle, double end_angle, double radius) {
    BulgeEdge e;
    e.start = center + Vec2::from_angle(start_angle, radius);
    e.end = center + Vec2::from_angle(end_angle, radius);
    double sweep = normalize_rad(end_angle - start_angle);
    e.bulge = std::tan(sweep / 4.0);
    return e;
}

} // namespace pelmio::dxf
