/*
 * Reduces angles to one turn, measures counter-clockwise spans and boxes arcs and circles. Both
 * span functions settle equal angles before reducing the difference, because a whole turn also
 * reduces to about 0. The boxes come from ConstructionEllipse, with a circle passed as the arc
 * from 0 to 360 degrees.
 */
#include "arcs.h"

#include <cmath>
#include <numbers>

#include "construction_ellipse.h"
#include "dxf/math/angles.h"

namespace pelmio::dxf {
namespace {
// Differences below this are equal angles; remainders below it whole turns.
constexpr double SPAN_EPSILON = 1e-12;
}

double normalize_deg(double angle) {
    double a = std::fmod(angle, 360.0);
    if (a < 0) a += 360.0;
    // Adding 360 to a tiny negative remainder such as -1e-20 rounds to exactly 360.0, which lies
    // outside the half-open range.
    return a >= 360.0 ? 0.0 : a;
}

double normalize_rad(double angle) {
    double a = std::fmod(angle, TAU);
    if (a < 0) a += TAU;
    return a >= TAU ? 0.0 : a;
}

double arc_span_deg(double start_deg, double end_deg) {
    if (std::abs(end_deg - start_deg) <= SPAN_EPSILON) return 0.0;
    double span = normalize_deg(end_deg - start_deg);
    // From 0 to 360 the difference reduces to 0 and gives 360; from 350 to 10 it is -340 and gives
    // 20.
    if (span <= SPAN_EPSILON || 360.0 - span <= SPAN_EPSILON) return 360.0;
    return span;
}

double ellipse_param_span(double start, double end) {
    if (std::abs(end - start) <= SPAN_EPSILON) return 0.0;
    double span = normalize_rad(end - start);
    if (span <= SPAN_EPSILON || TAU - span <= SPAN_EPSILON) return TAU;
    return span;
}

BoundingBox arc_bbox(const Vec3& center, double radius, double start_deg, double end_deg,
                     const Vec3& extrusion) {
    return ConstructionEllipse::from_arc(center, radius, start_deg, end_deg, extrusion).bbox();
}

BoundingBox circle_bbox(const Vec3& center, double radius, const Vec3& extrusion) {
    return ConstructionEllipse::from_arc(center, radius, 0.0, 360.0, extrusion).bbox();
}

} // namespace pelmio::dxf
