#pragma once
// What a LEADER draws: its path as lines (a spline path as its fit polyline
// for now) and the `dimldrblk` arrow at the first vertex, sized by dimasz × dimscale.
#include <vector>

#include "dxf/dimensions/dim_override.h"

namespace pelmio::dxf {

/// New entities (not stored) of the leader of `ovr`.
std::vector<EntityPtr> leader_virtual_entities(const DimStyleOverride& ovr);

} // namespace pelmio::dxf
