#pragma once
// What a LEADER draws: its path as lines, or for a spline path (path type 1)
// as a SPLINE through its vertices, and the `dimldrblk` arrow at the first
// vertex, sized by dimasz × dimscale.
#include <optional>
#include <string_view>
#include <vector>

#include "dxf/dimensions/dim_override.h"

namespace pelmio::dxf {

/// New entities (not stored) of the leader of `ovr`.
std::vector<EntityPtr> leader_virtual_entities(const DimStyleOverride& ovr);
/// The same for a LEADER as it stands (overrides read from it); without a
/// drawing only its path is drawn. DxfTypeError for another type.
std::vector<EntityPtr> leader_virtual_entities(const Entity& leader);

/// Copies the common properties (layer, colour, linetype, lineweight ...).
void copy_common_attribs(const Entity& source, Entity& target);
/// A new entity (not stored) of `type` with the common properties of `source`
/// (layer, colour, linetype, lineweight ...); of `source`'s drawing when it has one.
EntityPtr new_part(const Entity& source, std::string_view type);

/// A SPLINE (not stored) through `points`: fit points plus the control points
/// and knots of the interpolating curve (cubic, lower for fewer points).
/// Null for fewer than two distinct points or more than 1000 points.
EntityPtr spline_through(Document* doc, const std::vector<Vec3>& points);
/// The direction of a SPLINE at its start, nothing when it has no usable curve.
std::optional<Vec3> spline_start_tangent(const Entity& spline);

} // namespace pelmio::dxf
