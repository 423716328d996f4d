#pragma once
// Centre lines and centre points of shapes, in world coordinates: the cross
// of a circle or arc, the axes of an ellipse, the mid line of two lines, the
// two centre lines of a closed polyline (arc sides counted exactly) and the
// centre point of an entity. Mirrored entities (extrusion −Z) are read through
// their object coordinates first. Apart from the two `ensure_*` operations,
// which add the linetype and layer to a drawing's tables, nothing here
// changes a drawing; the tools turn the segments into entities.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/math/shapes.h"
#include "dxf/math/vec.h"
#include "dxf/model/entity.h"
#include "modules/geom/pick_geom/geometry.h"

namespace pelmio::centerline {

using Point = dxf::Vec2;

using Segment = dxf::Segment;

/// One outline vertex; the bulge belongs to the edge that starts here.
using Vertex = BulgeVertex;

/// An arc edge: centre, radius, start angle and counter-clockwise sweep (radians).
using BulgeArc = dxf::Arc;

using Box = dxf::Box;

/// Overshoot past the shape on the sheet, in paper millimetres.
inline constexpr double EXT_PAPER_MM = 2.5;
/// The overshoot is at least this share of the shape's size.
inline constexpr double EXT_MIN_RATIO = 0.1;
inline constexpr const char* CENTER_LINETYPE = "CENTER";
inline const std::vector<double> CENTER_PATTERN = {2.0, 1.25, -0.25, 0.25, -0.25};
inline constexpr const char* CENTER_DESCRIPTION = "Center ____ _ ____ _ ____ _ ____";
inline constexpr const char* CENTER_LAYER = "中心線";
/// Lines whose unit directions cross below this count as parallel.
inline constexpr double PARALLEL_SIN_TOL = 0.0001;

/// max(2.5 × denominator, a tenth of the size); no denominator or one ≤ 0 counts as 1.
double extension(double size, std::optional<double> denominator);
/// The mid line of lines a and b: the bisector between their ends when they
/// meet at an angle, else the line between the midpoints of their ends.
Segment midline(Point a1, Point a2, Point b1, Point b2, double overshoot = 0.0);
std::vector<Segment> center_mark(double cx, double cy, double r, double overshoot = 0.0, double angle_deg = 0.0);
std::vector<Segment> ellipse_axes(double cx, double cy, Point major, double ratio, double overshoot = 0.0);
bool is_rectangle(const std::vector<Point>& points, double tol_deg = 1.0);
Point polygon_centroid(const std::vector<Point>& points);
/// The box of at least one point.
Box bbox(const std::vector<Point>& points);
std::vector<Segment> rect_centerlines(const std::vector<Point>& points, double overshoot = 0.0);
std::optional<BulgeArc> bulge_arc(Point p, Point q, double bulge);
/// (lowest, highest) projection on the unit direction, arc sides included.
std::pair<double, double> outline_span(const std::vector<Vertex>& vertices, bool closed, Point direction);
double outline_area(const std::vector<Vertex>& vertices, bool closed = true);
Point outline_centroid(const std::vector<Vertex>& vertices, bool closed = true);
std::vector<Segment> outline_centerlines(const std::vector<Vertex>& vertices, bool closed, double overshoot = 0.0);

/// The size that sets the overshoot; 0.0 for other kinds and on an error.
double entity_size(const dxf::Entity& e);
/// Centre lines of a circle, arc, ellipse or closed polyline; empty otherwise.
std::vector<Segment> entity_centerlines(const dxf::Entity& e, double overshoot);
std::optional<Point> entity_center(const dxf::Entity& e);
std::optional<std::array<Point, 2>> line_endpoints(const dxf::Entity& e);
bool is_mirrored(const dxf::Entity& e);
/// The world (x, y) of a point in the entity's object coordinates.
Point wcs_xy(const dxf::Entity& e, double x, double y, double z = 0.0);
/// Outline vertices of an LWPOLYLINE or POLYLINE in world coordinates.
std::vector<Vertex> poly_xyb(const dxf::Entity& e);

/// "CENTER" after adding it when missing; "Continuous" when adding fails.
std::string ensure_center_linetype(dxf::Document& doc);
/// The layer name after adding it when missing; "0" when adding fails.
std::string ensure_center_layer(dxf::Document& doc, const std::string& name = CENTER_LAYER, int color = 1);
/// The linetype scale of one centre line, so its dashes read in paper millimetres.
double entity_ltscale(const dxf::Document& doc, std::optional<double> denominator);

} // namespace pelmio::centerline
