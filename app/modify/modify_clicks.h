#pragma once
// The click branches of the rotate, scale and mirror tools, which the click
// routing table hands their clicks to.
#include "app/tools/tool_mode.h"

namespace pelmio {

class MainWindow;

/// ROTATE: picks while nothing is selected; else the click is the base point
/// of a rotation by the angle the dialog asks. The selection stays.
void rotate_click(MainWindow& w, ToolMode, double x, double y);
/// SCALE: picks while nothing is selected; else the click is the base point
/// of a resize by the factor the dialog asks. The selection is emptied.
void scale_click(MainWindow& w, ToolMode, double x, double y);
/// MIRROR: picks while nothing is selected; else the first and the second
/// point of the axis, after which the selection is mirrored and emptied.
void mirror_click(MainWindow& w, ToolMode, double x, double y);

} // namespace pelmio
