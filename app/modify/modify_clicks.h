#pragma once
// The click branches of the modify tools, which the click routing table
// hands their clicks to, and the steps they share.
#include <QString>

#include "app/tools/tool_mode.h"

class QDialog;

namespace pelmio {

class MainWindow;

/// OFFSET: picks (and asks the distance) while nothing is selected; else the
/// side point of the offset, or the distance dialog while none was given.
void offset_click(MainWindow& w, ToolMode, double x, double y);
/// ALIGN: picks while nothing is selected; else the four points of the alignment.
void align_click(MainWindow& w, ToolMode, double x, double y);
/// Stores the offset's both-sides switch (settings and menu check) and says so.
void _set_offset_both(MainWindow& w, bool on);
/// TRIM: the line whose nearer end moves, then where it moves to.
void trim_click(MainWindow& w, ToolMode, double x, double y);
/// CORNER and CHAMFER: two LINEs, clicked on the sides they keep.
void corner_chamfer_click(MainWindow& w, ToolMode mode, double x, double y);
/// LENGTHEN: every click lengthens the entity under it by the panel's setting.
void lengthen_click(MainWindow& w, ToolMode, double x, double y);
/// FILLET: two LINEs, then the radius.
void fillet_click(MainWindow& w, ToolMode, double x, double y);
/// ARRAY_POLAR: the click is the centre of a polar array of the selection.
void array_polar_click(MainWindow& w, ToolMode, double x, double y);

/// The first step of the tools that work on a selection: with nothing
/// selected the click picks and shows `picked` or `missed`; true then, as the
/// click is used up.
bool pick_when_empty(MainWindow& w, double x, double y, const QString& picked, const QString& missed);
/// Clears the tool's points, the ortho anchor and the preview.
void clear_tool_state(MainWindow& w);
/// Runs a modify dialog through the window's test hook, else modally.
int run_modify_dialog(MainWindow& w, QDialog& dialog);

} // namespace pelmio
