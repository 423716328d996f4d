#pragma once
// The grip edits the grip numeric input needs: moving an end of a LINE,
// moving a side of an LWPOLYLINE (or a whole LINE by its edge grip)
// parallel to itself, and setting a CIRCLE's radius from a quadrant grip.
// Every other grip is refused with its reason.
#include <QString>

#include "core/command.h"
#include "modules/canvas_aids/grips.h"

namespace pelmio {

/// The command of a grip dragged to `target` (world coordinates), or none
/// with the reason shown instead.
struct GripEditPlan {
    CommandPtr command;
    QString reason;
    /// What changed, for the status bar.
    QString done;
};

GripEditPlan plan_grip_edit(const EntityPtr& entity, int index, GripType type, dxf::Vec2 target);

/// The direction in which a positive number moves the side `index` of an
/// LWPOLYLINE or a LINE: unit length, across the side; none when the side has
/// no length. A closed polyline takes outward from its turning sense; an open
/// one away from the mean of its vertices; a LINE to the left of its direction.
std::optional<dxf::Vec2> edge_outward_normal(const dxf::Entity& entity, int index);

} // namespace pelmio
