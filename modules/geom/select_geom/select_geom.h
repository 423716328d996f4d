#pragma once
// The geometry of the selection ways: which entities a fence touches, which
// lie wholly inside a polygon window, which a polygon crossing (or a crossing
// rectangle) takes, and which open entities join end to end (the chain). The
// callers gather the candidates with their boxes and filter the result; this
// module decides from geometry alone and returns hits in the order given.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "dxf/model/entity.h"
#include "modules/geom/pick_geom/geometry.h"
#include "modules/geom/pick_geom/outline.h"

namespace pelmio {

/// The most pieces one arc or circle is cut into; the least is 4.
inline constexpr int ARC_MAX_SEGMENTS = 720;
/// The most rows one batched comparison takes at a time.
inline constexpr std::size_t CHUNK = 20000;

/// One boolean per row (points, boxes) as bytes, so the passes stay plain loops.
using BoolColumn = std::vector<std::uint8_t>;

/// The shape of one entity as the region tests see it.
struct Shape {
    std::vector<dxf::Segment> segs;
    /// The vertices of a line shape; for an outline shape the segment starts,
    /// then the segment ends, then the outline's own points.
    std::vector<Vec2> pts;
    /// The entity's box taken as a filled face (the fallback).
    bool filled = false;
    /// Closed rings whose inside belongs to the shape: text frames inside
    /// blocks and dimensions. A region wholly inside one still hits.
    std::vector<std::vector<Vec2>> solids;
};

/// n × m answers, row-major.
struct BoolMatrix {
    std::size_t rows = 0;
    std::size_t cols = 0;
    BoolColumn cells;
    bool at(std::size_t i, std::size_t j) const { return cells[i * cols + j] != 0; }
};

/// Whether the entity's coordinates read directly as world XY (extrusion +Z or none).
bool plus_z(const dxf::Entity& e) noexcept;
/// The pieces of an arc: the chord step whose sagitta is `tol` (10° when
/// `tol` is not between 0 and the radius), clamped to 4 … 720.
int arc_count(double radius, double sweep, double tol);
/// The n + 1 points of the arc from a0 over `sweep` (radians, counter-clockwise).
std::vector<Vec2> arc_points(double cx, double cy, double r, double a0, double sweep, double tol);
/// Segments of consecutive vertices (a closed ring returns to the first); the points are the vertices.
Shape polyline_shape(const std::vector<Vec2>& xy, bool closed);
/// The box's four sides, filled.
Shape box_shape(const Box& box);
/// The library path of the entity flattened sub-path by sub-path; none without points.
std::optional<Shape> path_shape(const dxf::Entity& e, double tol) noexcept;
/// The shape of the entity's outline: segments, arcs cut here, text frames
/// kept as solids and face boundaries; the box when the outline is
/// incomplete or empty (none without a box).
std::optional<Shape> outline_shape(const dxf::Entity& e, const std::optional<Box>& box, double tol) noexcept;

/// The entity's shape with curves within `tol` of their pieces; an entity
/// without a shape of its own gives its box (none without a box). Never throws.
std::optional<Shape> shape_of(const dxf::Entity* e, const std::optional<Box>& box = std::nullopt,
                              double tol = 0.0) noexcept;

/// Whether segment i of `a` meets segment j of `b`; touching and collinear overlap count.
BoolMatrix segments_intersect(const std::vector<dxf::Segment>& a, const std::vector<dxf::Segment>& b);
/// The even-odd rule against the polygon (closing edge implied); fewer than 3 vertices contain nothing.
BoolColumn points_in_polygon(const std::vector<Vec2>& pts, const std::vector<Vec2>& poly);
/// Whether some segment passes through or touches each box.
BoolColumn segments_hit_boxes(const std::vector<Box>& boxes, const std::vector<dxf::Segment>& segs);
/// The least distance from each point to the segments (infinity without segments).
std::vector<double> point_seg_dist(const std::vector<Vec2>& pts, const std::vector<dxf::Segment>& segs);
/// The segments of a point list, closed back to the first point when asked.
std::vector<dxf::Segment> as_segs(const std::vector<Vec2>& pts, bool closed);

using Entities = std::vector<dxf::EntityPtr>;

/// The entities the open polyline `fence` touches; `point_tol` is how near a
/// point entity may lie and widens every box for the screening.
Entities fence_hits(const Entities& entities, const std::vector<Box>& boxes, const std::vector<Vec2>& fence,
                    double tol = 0.0, double point_tol = 0.0);
/// The entities lying wholly inside the polygon.
Entities window_polygon_hits(const Entities& entities, const std::vector<Box>& boxes, const std::vector<Vec2>& polygon,
                             double tol = 0.0);
/// The entities inside the polygon or crossing its boundary; a shape that
/// only surrounds the polygon is not taken, a filled box or text frame is.
Entities crossing_polygon_hits(const Entities& entities, const std::vector<Box>& boxes,
                               const std::vector<Vec2>& polygon, double tol = 0.0);
/// The box of the vertices; none for none.
std::optional<Box> polygon_bbox(const std::vector<Vec2>& polygon);

/// The distance within which two end points count as one: 1/100 000 of the
/// diagonal, at least 1e-6; 0.001 without a usable diagonal.
double chain_tolerance(std::optional<double> diagonal);
using ChainEnds = std::pair<Vec2, Vec2>;
/// Start and end of an open chainable entity; none for a closed or full one,
/// another type or a failure.
std::optional<ChainEnds> chain_ends(const dxf::Entity* e) noexcept;
/// Whether the type can be passed through by a chain.
bool is_chain_type(const dxf::Entity& e) noexcept;

/// Entities whose boxes meet a rectangle (x0, y0, x1, y1).
using RectFetch = std::function<Entities(double, double, double, double)>;
/// Takes (number, entity) for each entity whose box meets a rectangle.
using NumberedVisit = std::function<void(std::uint32_t, const dxf::EntityPtr&)>;
/// A rectangle query (x0, y0, x1, y1, visit) that numbers the entities it
/// gives: the same entity always by the same number, below a count known
/// beforehand (a spatial index's slots), so a walk tells entities apart by
/// number instead of by looking each object up. The entities it hands out
/// stay where they are (in the index) while the lookup using it lives.
using NumberedFetch = std::function<void(double, double, double, double, const NumberedVisit&)>;
/// Entities with an end point near (x, y, r), already limited to what may be selected.
using NeighborFn = std::function<Entities(double, double, double)>;
using EndsFn = std::function<std::optional<ChainEnds>(const dxf::EntityPtr&)>;
using AcceptFn = std::function<bool(const dxf::EntityPtr&)>;

/// The end points of one chain walk: each tile of the index is fetched once
/// and each entity's ends are read once, filed in buckets of 2 × tol.
class EndpointLookup {
public:
    EndpointLookup(RectFetch fetch, double tile, double tol, AcceptFn accept = {});
    /// The same over a numbered fetch whose numbers are below `count`.
    EndpointLookup(NumberedFetch fetch, std::size_t count, double tile, double tol, AcceptFn accept = {});
    EndpointLookup(EndpointLookup&&) noexcept;
    EndpointLookup& operator=(EndpointLookup&&) noexcept;
    ~EndpointLookup();

    /// The cached ends of an accepted entity, none otherwise.
    std::optional<ChainEnds> ends(const dxf::EntityPtr& e);
    /// The entities with an end point in the buckets around (x, y) within r, each once.
    Entities operator()(double x, double y, double r);
    /// How many tiles were fetched so far.
    std::size_t tiles_fetched() const;

private:
    friend Entities chain_select(const dxf::EntityPtr& start, EndpointLookup& lookup, double tol);
    struct State;
    struct Source;
    EndpointLookup(std::unique_ptr<State> s, double tile, double tol, AcceptFn accept);
    Entities walk_from(const dxf::EntityPtr& start, double tol);
    std::unique_ptr<State> _s;
};

/// The entities joined end to end to `start`, breadth first and across
/// branches, `start` first. `ends_of` replaces chain_ends for the candidates.
Entities chain_select(const dxf::EntityPtr& start, const NeighborFn& neighbors, double tol,
                      const EndsFn& ends_of = {});
/// The same walk with `lookup` as the neighbour source and its ends as
/// `ends_of`, reading the lookup's buckets directly.
Entities chain_select(const dxf::EntityPtr& start, EndpointLookup& lookup, double tol);

} // namespace pelmio
