#pragma once
// The window's side of the modify tools: the offset's both-sides switch with
// its menu check, and the dialogs the modify commands run.
#include <optional>

class QDialog;

namespace pelmio {

class MainWindow;

/// Sets the offset's both-sides switch (flips it without a value), keeping
/// the menu's check in step, and says so.
void set_offset_both(MainWindow& w, std::optional<bool> on);
/// Runs a modify dialog through the window's test hook, else modally.
int run_modify_dialog(MainWindow& w, QDialog& dialog);
/// Clears the tool's points, the ortho anchor and the preview.
void clear_tool_state(MainWindow& w);

} // namespace pelmio
