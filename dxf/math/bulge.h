#pragma once
// Bulged polyline edges. The bulge of an edge is tan(sweep / 4), where sweep
// is the signed central angle of its arc; a positive bulge runs
// counter-clockwise from the edge's start to its end, 0 is a straight edge.
#include <optional>

#include "shapes.h"
#include "vec.h"

namespace pelmio::dxf {

/// |bulge| below this, or a chord below it, is a straight edge.
constexpr double BULGE_EPSILON = 1e-12;

/// An arc always counter-clockwise from start_angle to end_angle (radians).
struct BulgeArc {
    Vec2 center;
    double start_angle = 0.0;
    double end_angle = 0.0;
    double radius = 0.0;
};

/// A bulged edge: start point, end point and bulge.
struct BulgeEdge {
    Vec2 start;
    Vec2 end;
    double bulge = 0.0;
};

/// Signed central angle in radians (positive counter-clockwise).
double bulge_sweep(double bulge);
/// Centre of the edge's arc; none for a straight edge or a chord of length 0.
std::optional<Vec2> bulge_center(Vec2 start, Vec2 end, double bulge);
/// Radius of the edge's arc; 0 for a straight edge.
double bulge_radius(Vec2 start, Vec2 end, double bulge);
/// The edge as a counter-clockwise arc: for a negative bulge the arc runs
/// from the end point's angle to the start point's. None for a straight edge.
std::optional<BulgeArc> bulge_to_arc(Vec2 start, Vec2 end, double bulge);
/// The edge's arc read from its start point: centre, radius, the start
/// point's direction from the centre and the signed sweep 4·atan(bulge).
/// None for a straight edge (|bulge| below BULGE_EPSILON), a chord shorter
/// than `min_chord`, or a bulge or chord that is not a number.
std::optional<Arc> bulge_edge_arc(Vec2 start, Vec2 end, double bulge, double min_chord = BULGE_EPSILON);
/// The counter-clockwise arc from start_angle to end_angle (radians) as a
/// bulged edge. The sweep is (end − start) mod 2π; a whole turn cannot be one
/// bulged edge, so equal angles give a zero-length straight edge (bulge 0).
BulgeEdge arc_to_bulge(Vec2 center, double start_angle, double end_angle, double radius);

} // namespace pelmio::dxf

namespace pelmio::dxf {

/// A polyline vertex with the bulge of the edge that starts at it.
struct BulgeVertex {
    Vec2 point;
    double bulge = 0.0;
};

} // namespace pelmio::dxf
