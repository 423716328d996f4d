#pragma once
// Every figure the area and angle measuring tools report: areas and
// perimeters of clicked polygons and of closed entities (bulged polylines,
// circles, full ellipses, the outer loops of hatches), self-crossing and
// inside tests, angles of two lines or at a vertex, and the result texts.
// Values stay in drawing units (millimetres); outlines come back in WCS.
// No window code, no state, never changes a drawing.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "dxf/math/angles.h"
#include "dxf/math/bulge.h"
#include "dxf/math/shapes.h"
#include "dxf/math/vec.h"
#include "dxf/model/entity.h"

namespace pelmio::measure_geom {

using Point = dxf::Vec2;
/// A boundary vertex: x, y and the bulge of the edge to the next vertex in z.
using BulgeVertex = dxf::Vec3;
using Ring = std::vector<Point>;

/// Absolute zero for bulges, radii, chords and vector lengths.
inline constexpr double EPS = 1e-12;
/// Arcs become points at this angle step (5°).
inline constexpr double ARC_STEP = dxf::PI / 36.0;

/// The measurement of one closed entity (or of clicked points).
struct ClosedShape {
    /// "polyline", "circle", "ellipse", "hatch" or, from the area tool, "points".
    std::string kind;
    double area = 0.0;
    double perimeter = 0.0;
    /// WCS rings, first point not repeated; one per outer loop for a hatch.
    std::vector<Ring> outlines;
};

/// One directed piece of a hatch boundary: its points, its share of the
/// signed area (Green's theorem) and its length.
struct GreenPiece {
    std::vector<Point> pts;
    double green = 0.0;
    double length = 0.0;
    GreenPiece reversed() const;
};

// Plane geometry.
double polygon_signed_area(const std::vector<Point>& pts);
double polygon_area(const std::vector<Point>& pts);
double polygon_perimeter(const std::vector<Point>& pts, bool closed = true);
bool polygon_self_intersects(const std::vector<Point>& pts);
bool point_in_polygon(double x, double y, const std::vector<Point>& pts);
bool segments_cross(Point p1, Point p2, Point p3, Point p4);

using dxf::bulge_radius;
using dxf::bulge_sweep;
double bulge_arc_length(Point p, Point q, double bulge);
double bulge_segment_signed_area(Point p, Point q, double bulge);

struct Metrics {
    double area = 0.0;
    double perimeter = 0.0;
};
Metrics boundary_metrics(const std::vector<BulgeVertex>& verts);
std::vector<Point> boundary_outline(const std::vector<BulgeVertex>& verts);
Metrics circle_metrics(double radius);
double ellipse_perimeter(double a, double b);
Metrics ellipse_metrics(double a, double b);

struct AngleResult {
    double angle = 0.0;
    double supplement = 180.0;
    std::optional<Point> intersection;
};
std::optional<Point> intersect_lines(Point a1, Point a2, Point b1, Point b2);
double angle_of_vectors(Point u, Point v);
/// Throws UserError "長さのない線は測れません" for a line of no length.
AngleResult angle_between_lines(Point a1, Point a2, Point b1, Point b2, std::optional<Point> pick_a = std::nullopt,
                                std::optional<Point> pick_b = std::nullopt);
/// Throws UserError "頂点と同じ位置の点は使えません" for a point on the vertex.
AngleResult angle_at_vertex(Point vertex, Point p1, Point p2);

// Entities; every result in WCS, never raising.
bool lwpolyline_is_closed(const dxf::EntityPtr& entity);
bool ellipse_is_full(const dxf::EntityPtr& entity);

struct HatchLoop {
    Ring outline;
    double area = 0.0;
    double perimeter = 0.0;
};
/// The outermost loops of a HATCH in path order; a loop that repeats an
/// earlier outer loop (same area and box) counts once.
std::vector<HatchLoop> hatch_outer_loops(const dxf::EntityPtr& entity);

using Box = dxf::Box;
/// A generous box around a HATCH's boundary, read from the edges' defining
/// points only, for discarding far hatches cheaply.
std::optional<Box> hatch_bbox(const dxf::EntityPtr& entity);

std::optional<ClosedShape> closed_shape_of(const dxf::EntityPtr& entity);
bool shape_contains(const ClosedShape& shape, double x, double y);

// Result texts.
std::string format_length(double value);
std::string format_area_m2(double area);
std::string format_area_mm2(double area);
std::string format_area_result(double area, double perimeter);
std::string format_angle_result(double angle, double supplement);

} // namespace pelmio::measure_geom
