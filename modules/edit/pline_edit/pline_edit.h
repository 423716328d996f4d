#pragma once
// The arithmetic of polyline editing: a polyline as a list of vertices with
// widths and bulges, the geometry of one edge, the three vertex edits (insert,
// delete, open or close), chaining line and arc pieces into polylines, and the
// reading of old-style POLYLINE entities. Every edit takes a vertex list and
// returns a new one; inputs never change and no drawing is touched here. The
// tools wrap the results in commands.
//
// Coordinates are the polyline's own plane coordinates (the caller converts:
// for an extrusion of exactly −Z, x changes sign). The widths and the bulge of
// vertex i belong to the edge from vertex i to vertex i + 1; in a closed
// polyline those of the last vertex belong to the closing edge. Bulge =
// tan(sweep / 4), positive counter-clockwise, 0 straight. Angles in radians
// unless a name says degrees.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/user_error.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/factories.h"
#include "dxf/math/shapes.h"
#include "dxf/math/vec.h"
#include "dxf/model/entity.h"

namespace pelmio::pline_edit {

using Point = dxf::Vec2;

/// A bulge of smaller magnitude is a straight edge everywhere in this module.
inline constexpr double BULGE_EPS = 1e-12;
/// Relative tolerance of the same-circle test.
inline constexpr double SAME_CIRCLE_REL = 1e-06;
/// Relative margin that keeps an inserted vertex off the ends of its edge.
inline constexpr double END_GAP_REL = 1e-06;
/// Base join tolerance of chaining, drawing units.
inline constexpr double JOIN_TOL = 0.1;
/// The join tolerance never exceeds this fraction of the shortest piece, so
/// that both ends of a short piece are never taken for one point.
inline constexpr double JOIN_TOL_REL = 0.02;

// POLYLINE flag bits (group 70); bit 1 of the same flags means closed.
inline constexpr std::int64_t PL_CURVE_FIT = 2;
inline constexpr std::int64_t PL_SPLINE_FIT = 4;
inline constexpr std::int64_t PL_3D = 8;
inline constexpr std::int64_t PL_MESH = 16;
inline constexpr std::int64_t PL_POLYFACE = 64;
/// The linetype pattern runs on over the vertices; an LWPOLYLINE has the same
/// bit, so a replacement keeps a dashed outline looking the same.
inline constexpr std::int64_t PL_LINETYPE_GEN = 128;

/// One vertex in the order of the "xyseb" point format.
struct Vertex {
    double x = 0.0;
    double y = 0.0;
    double start_width = 0.0;
    double end_width = 0.0;
    double bulge = 0.0;

    Point xy() const { return {x, y}; }
    bool operator==(const Vertex&) const = default;
};
using Vertices = std::vector<Vertex>;

/// One edge: its ends and the bulge of its first vertex.
struct Edge {
    Point p0;
    Point p1;
    double bulge = 0.0;
};

/// The point of an edge nearest to a point: parameter (0 start, 1 end), point, distance.
struct EdgePoint {
    double t = 0.0;
    Point point;
    double distance = 0.0;
};

/// The edge of a polyline nearest to a point.
struct EdgeHit {
    std::size_t edge = 0;
    double t = 0.0;
    Point point;
    double distance = 0.0;
};

/// The vertex of a polyline nearest to a point.
struct VertexHit {
    std::size_t index = 0;
    double distance = 0.0;
};

/// A vertex list with its closed flag.
struct Shape {
    Vertices vertices;
    bool closed = false;
};

/// What an old 2D POLYLINE gives to its replacement.
struct OldPolyline {
    Vertices vertices;
    bool closed = false;
    /// Bit 128 of its flags (`PL_LINETYPE_GEN`).
    bool linetype_generation = false;
};

/// One line or arc to be chained into a polyline.
struct Piece {
    Point start;
    Point end;
    double bulge = 0.0;
};

/// One polyline built from pieces; `members` are the input indices in chain order.
struct Chain {
    Vertices vertices;
    bool closed = false;
    std::vector<std::size_t> members;
};

/// A refusal; its message is a complete sentence the tool shows unchanged.
class PlineEditError : public UserError {
public:
    using UserError::UserError;
};

/// The vertices of an LWPOLYLINE as five numbers each (absent values 0).
Vertices normalize(const std::vector<dxf::LwVertex>& points);
/// Bare points as vertices with zero widths and bulges.
Vertices normalize(const std::vector<Point>& points);
/// The vertices for writing back into an LWPOLYLINE; non-zero widths and bulges are stored.
std::vector<dxf::LwVertex> to_lw_points(const Vertices& vertices);
/// The vertices as the points of an `add_lwpolyline` recipe in "xyseb" format.
dxf::PointList xyseb(const Vertices& vertices);

/// 0 for fewer than 2 vertices, n when closed (2 closed vertices have 2 edges), else n − 1.
std::size_t edge_count(std::size_t n, bool closed);
/// Edge i; std::out_of_range naming i when there is no such edge.
Edge edge(const Vertices& points, std::size_t i, bool closed);
/// The arc of one edge: it starts at the edge's start and its sweep is signed
/// like the bulge. Nothing for a straight edge or coincident ends.
std::optional<dxf::Arc> arc_of(Point p0, Point p1, double bulge);
/// Equal steps of t are equal arc lengths on an arc edge.
Point point_on_edge(Point p0, Point p1, double bulge, double t);
EdgePoint nearest_on_edge(Point p0, Point p1, double bulge, Point q);
/// Chord length, or r × |sweep| for an arc edge.
double edge_length(Point p0, Point p1, double bulge);
/// Points from p0 to p1, both included, arcs in equal steps of at most `max_step_deg`.
std::vector<Point> flatten_edge(Point p0, Point p1, double bulge, double max_step_deg = 10.0);
/// The whole polyline, each shared point once; a closed one ends on its first vertex again.
std::vector<Point> flatten(const Vertices& points, bool closed, double max_step_deg = 10.0);
double bulge_from_sweep(double sweep);
/// The bulges of p0→pm and pm→p1 on the circle through the three points;
/// (0, 0) when they lie on one straight line or coincide.
std::pair<double, double> bulges_through(Point p0, Point pm, Point p1);
/// The lowest index wins ties; nothing when there is no edge.
std::optional<EdgeHit> nearest_edge(const Vertices& points, bool closed, Point q);
/// The lowest index wins ties; nothing for an empty list.
std::optional<VertexHit> nearest_vertex(const Vertices& points, Point q);

/// A new vertex on edge `edge_index` at parameter t: without `at` on the edge
/// itself (an arc stays the same arc in two pieces), else exactly at `at`
/// (an arc edge then runs through its ends and `at`). Raises PlineEditError.
Vertices insert_vertex(const Vertices& points, bool closed, std::size_t edge_index, double t,
                       std::optional<Point> at = std::nullopt);
/// The bulge of the single edge p0→p1 replacing p0→pm (b_a) and pm→p1 (b_b):
/// one arc when both are arcs of one circle and sense, else straight.
double merged_bulge(Point p0, Point pm, Point p1, double b_a, double b_b);
/// The list without vertex `index`, its two edges merged. Raises PlineEditError.
Vertices delete_vertex(const Vertices& points, bool closed, std::size_t index);
/// Opens a closed polyline or closes an open one, dropping a last vertex
/// within `tol` of the first. Raises PlineEditError.
Shape toggle_closed(const Vertices& points, bool closed, double tol = 1e-09);

bool same_circle(const dxf::Arc& a, const dxf::Arc& b);

/// A straight piece; z is ignored.
Piece piece_from_line(Point start, Point end);
inline Piece piece_from_line(dxf::Vec3 start, dxf::Vec3 end) {
    return piece_from_line(Point{start.x, start.y}, Point{end.x, end.y});
}
/// The arc counter-clockwise from `start_deg` to `end_deg`; nothing for a
/// sweep of at most 1e-09 degrees (a full turn included) or a radius ≤ 0.
std::optional<Piece> piece_from_arc(Point center, double radius, double start_deg, double end_deg);
/// min(base, shortest piece length × rel), at least 1e-09; base when no piece has a length.
double join_tolerance(const std::vector<Piece>& pieces, double base = JOIN_TOL, double rel = JOIN_TOL_REL);
/// Pieces whose ends meet within the tolerance (`join_tolerance` when not
/// given) become one polyline each, in the order of their first pieces.
std::vector<Chain> chain_pieces(const std::vector<Piece>& pieces, std::optional<double> tol = std::nullopt);

/// Why an old POLYLINE cannot be edited (mesh, 3D, curve-fitted, unreadable),
/// or nothing, also for every other entity type.
std::optional<std::string> old_polyline_problem(const dxf::Entity& e);
/// The vertices and flags of an old 2D POLYLINE that passed `old_polyline_problem`;
/// reading errors pass to the caller.
OldPolyline old_polyline_vertices(const dxf::Entity& e);

} // namespace pelmio::pline_edit
