#pragma once
// The click branches of the dimension and leader tools, which the click
// routing table hands their clicks to.
#include "app/tools/tool_mode.h"

namespace pelmio {

class MainWindow;

/// DIM_ANGULAR: the first line, the second line, then where the arc goes.
void dim_angular_click(MainWindow& w, ToolMode, double x, double y);
/// LEADER: the arrow tip, then where the text goes, then the text asked for.
void leader_click(MainWindow& w, ToolMode, double x, double y);
/// DIM_RADIUS and DIM_DIAMETER: a circle or arc, then the dimension line's position.
void dim_radius_click(MainWindow& w, ToolMode mode, double x, double y);

} // namespace pelmio
