#pragma once
// The click steps of the base-point copy and paste tools; the clipboard
// itself is the window's clipboard controller (clipboard_controller.h).
#include "app/tools/tool_mode.h"

namespace pelmio {

class MainWindow;

/// COPY_BASE: picks while nothing is selected; else copies the selection
/// with the click as its base point and returns to SELECT.
void copy_base_click(MainWindow& w, ToolMode, double x, double y);
/// PASTE_BASE: pastes the clipboard with its base point on the click; the
/// tool stays, so every click stamps another set.
void paste_base_click(MainWindow& w, ToolMode, double x, double y);

} // namespace pelmio
