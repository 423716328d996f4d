#pragma once
// The SELECT tool's left drag on an object: a press on a pickable entity
// becomes a gesture that either ends as an ordinary click or, once dragged,
// moves its targets (the selection when the entity is selected, else the
// entity with its group mates) through the window's drag-move.
#include <memory>

#include "app/canvas/canvas_interfaces.h"

namespace pelmio {

class MainWindow;

std::unique_ptr<ObjectGesture> make_select_object_gesture(MainWindow& window);

} // namespace pelmio
