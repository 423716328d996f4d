#pragma once
// The internal clipboard of the window: one state per process, shared by
// every tab, and the click steps of the base-point copy and paste tools.
#include "app/tools/tool_mode.h"
#include "modules/clipboard/clipboard_state.h"

namespace pelmio {

class MainWindow;

/// The clipboard state of the process; only a copy replaces it.
clipboard::ClipboardState& process_clipboard();

/// COPY_BASE: picks while nothing is selected; else copies the selection
/// with the click as its base point and returns to SELECT.
void copy_base_click(MainWindow& w, ToolMode, double x, double y);
/// PASTE_BASE: pastes the clipboard with its base point on the click; the
/// tool stays, so every click stamps another set.
void paste_base_click(MainWindow& w, ToolMode, double x, double y);

} // namespace pelmio
