#pragma once
// What the window's entries call each tool. A tool's name is its display name
// (the status bar, the guide's title and the repeat message show it); the
// texts a place shows instead of the name (a short button label, a longer
// menu entry, the one-row toolbar's text with its symbol) are fields of the
// tool's one row here, so that the menus, the canvas menu, the toolbars, the
// guide's row of buttons and the shortcut list keep no tool names of their own.
// The rows sit beside the command table's own (command_labels.h there), not
// in it: the tools include the command table, never the other way round.
#include <QString>

#include "app/tools/tool_mode.h"

namespace pelmio {

struct ToolLabel {
    ToolMode mode;
    /// The grouped toolbar's and the guide row's button; null: the name.
    const char* button = nullptr;
    /// Said after the name in the tooltip of the guide row's button; null: the name alone.
    const char* note = nullptr;
    /// The menu bar's entry; null: the name.
    const char* menu = nullptr;
    /// The canvas's right-click menu's row; null: the name.
    const char* context = nullptr;
    /// The key that enters the tool; null: none.
    const char* key = nullptr;
    /// The one-row toolbar's text (its symbol first) and tooltip; null: no button.
    const char* bar = nullptr;
    const char* bar_tip = nullptr;
};

/// The row of `mode`; a tool without one is called by its name everywhere.
const ToolLabel* tool_label(ToolMode mode);

/// The short label of the tool's button.
QString tool_button_label(ToolMode mode);
/// The tooltip of the guide row's button: the name, and its note in brackets.
QString tool_button_tip(ToolMode mode);
/// The text of the tool's menu bar entry.
QString tool_menu_label(ToolMode mode);
/// The text of the tool's row in the canvas's right-click menu.
QString tool_context_label(ToolMode mode);
/// The key that enters the tool, "" for none.
QString tool_key(ToolMode mode);
/// The one-row toolbar's text and tooltip ("" when it has no button there).
QString tool_bar_text(ToolMode mode);
QString tool_bar_tip(ToolMode mode);

} // namespace pelmio
