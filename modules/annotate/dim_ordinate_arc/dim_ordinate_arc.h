#pragma once
// The geometry of the ordinate and arc-length dimension tools: which ordinate
// a pulled leader writes and its value, the leader and dimension-arc
// previews, and the arcs a picked ARC or bulged polyline edge stands for.
// Callers hand in world-coordinate views of entities (an entity stored with
// extrusion −Z as its upright view); nothing here changes a drawing.
// Angles are degrees, counter-clockwise from +X.
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "dxf/math/vec.h"
#include "dxf/model/entity.h"

namespace pelmio {

/// The ordinate an ordinate dimension writes, numbered as the DIMENSION's type takes it.
enum OrdinateKind : int { ORD_Y = 0, ORD_X = 1 };

/// Put before an arc length by the tool itself.
inline constexpr std::string_view ARC_SYMBOL = "⌒";
/// DIMARCSYM meaning no automatic arc symbol (0 would put one before the text, 1 above it).
inline constexpr int ARC_SYMBOL_NONE = 2;

/// A counter-clockwise arc from `start_deg` to `end_deg`; equal angles are a full circle.
struct ArcGeom {
    double cx = 0.0;
    double cy = 0.0;
    double radius = 0.0;
    double start_deg = 0.0;
    double end_deg = 0.0;

    dxf::Vec2 center() const { return {cx, cy}; }
    /// (end − start) mod 360; 360 for a full circle.
    double span_deg() const;
    double length() const;
    dxf::Vec2 point_at(double deg) const;
    dxf::Vec2 start_point() const { return point_at(start_deg); }
    dxf::Vec2 end_point() const { return point_at(end_deg); }
    bool contains_angle(double deg) const;
    /// To the arc itself where `p` lies within its angles, else to the nearer end.
    double distance_to(dxf::Vec2 p) const;
    /// At least two points from start to end, at most `max_step_deg` apart.
    std::vector<dxf::Vec2> polyline(double max_step_deg = 5.0) const;
};

/// Pulled more sideways than up or down gives a Y ordinate; equal pulls give X.
OrdinateKind ordinate_kind(dxf::Vec2 feature, dxf::Vec2 leader_end);
/// The distance from the base along the ordinate's axis, without sign.
double ordinate_value(dxf::Vec2 feature, dxf::Vec2 base, OrdinateKind kind);
dxf::Vec2 ordinate_offset(dxf::Vec2 feature, dxf::Vec2 leader_end);
/// The axis letter of an ordinate: what the library's ordinate factory takes
/// and what the status texts show.
std::string_view ordinate_axis(OrdinateKind kind);
/// The preview of the leader from the feature to the cursor: along the
/// ordinate's axis with a jog halfway where the cursor lies off that axis.
std::vector<dxf::Vec2> ordinate_leader(dxf::Vec2 feature, dxf::Vec2 leader_end, OrdinateKind kind);

/// The bulged edges of an LWPOLYLINE as arcs, each with its edge number (the
/// closing edge of a closed one is the last); none for any other entity.
std::vector<std::pair<std::size_t, ArcGeom>> polyline_arcs(const dxf::Entity& polyline);
/// The arc an ARC stands for, or the LWPOLYLINE arc edge nearest to `pick`
/// (the first one without a pick; the earlier one on ties); none for any
/// other entity or an arc whose radius is not positive and finite.
std::optional<ArcGeom> arc_of(const dxf::Entity& entity, std::optional<dxf::Vec2> pick = std::nullopt);

/// The points of the library's three-point arc dimension.
struct ArcDimPoints {
    dxf::Vec2 base;  ///< on the dimension arc
    dxf::Vec2 center;
    dxf::Vec2 p1;  ///< the arc's start
    dxf::Vec2 p2;  ///< the arc's end
};
/// The dimension arc goes through `location`; a location on the centre puts
/// it at 1.2 times the radius through the arc's middle.
ArcDimPoints arc_dim_points(const ArcGeom& arc, dxf::Vec2 location);
/// The dimension arc `location` would give, in steps of at most 5°.
std::vector<dxf::Vec2> arc_dim_preview(const ArcGeom& arc, dxf::Vec2 location);

} // namespace pelmio
