#pragma once
// The visible shape of one entity in WCS XY as a few kinds of primitive:
// segments, true arcs, points, text frames, filled faces and infinite lines.
// Block references are resolved into their content and dimensions into what
// they draw, under a budget of primitives; an entity too large for it gives
// an incomplete outline and the callers fall back to its box.
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "dxf/math/shapes.h"
#include "dxf/model/entity.h"
#include "modules/geom/pick_geom/geometry.h"

namespace pelmio {

inline constexpr std::size_t PRIMITIVE_BUDGET = 30000;

/// Closed rings read by the even-odd rule; `area` is the largest absolute ring area.
struct Face {
    std::vector<std::vector<Vec2>> rings;
    double area = 0.0;
};

/// Base point, unit direction and whether it is a RAY (one-sided).
struct RayLine {
    double bx = 0.0;
    double by = 0.0;
    double dx = 1.0;
    double dy = 0.0;
    bool is_ray = false;
};

struct Outline {
    std::vector<dxf::Segment> segs;
    std::vector<dxf::Arc> arcs;
    std::vector<Vec2> pts;
    /// Text frames: a click inside one is at distance 0.
    std::vector<std::array<Vec2, 4>> solids;
    std::vector<Face> faces;
    std::vector<RayLine> rays;
    /// False when the budget ran out, or the collection failed before anything was gathered.
    bool complete = true;
    std::size_t count = 0;
    std::size_t budget = PRIMITIVE_BUDGET;

    bool empty() const {
        return segs.empty() && arcs.empty() && pts.empty() && solids.empty() && faces.empty() && rays.empty();
    }
};

/// The entity's outline with curves flattened within `tol` (0.01 when not
/// above 0) into at least `segments` pieces per curve piece. Never throws.
Outline world_outline(const dxf::Entity& e, double tol, std::size_t budget = PRIMITIVE_BUDGET,
                      int segments = 4) noexcept;

/// The box of every primitive but the infinite lines; none when there is nothing.
std::optional<Box> outline_extent(const Outline& o);

/// Points along the arc for drawing: 4° pieces, 8 to 90 of them.
std::vector<Vec2> arc_polyline(const dxf::Arc& arc);
/// A bulged polyline as points, its arcs cut by arc_polyline; a closed one ends on its first vertex.
std::vector<Vec2> bulge_polyline_points(const std::vector<BulgeVertex>& vertices, bool closed);
/// The outline as polylines to draw: chained segments, arcs, text frames and face rings.
std::vector<std::pair<std::vector<Vec2>, bool>> outline_polylines(const Outline& o);

} // namespace pelmio
