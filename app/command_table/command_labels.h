#pragma once
// What the window's entries call the operations of the command table that
// more than one place names: the name, and the texts a place shows instead
// (a menu entry with its accelerator or "...", a canvas-menu row, the one-row
// toolbar's text with its symbol), the key and the note the shortcut list
// adds. The menus, the canvas menu, the toolbars and the shortcut list read
// them here rather than each writing the name again.
#include <QString>

#include "app/command_table/command_id.h"

namespace pelmio {

struct CommandLabel {
    CommandId id;
    const char* name;
    /// It opens a window that asks more: its menu rows end in "...".
    bool asks = false;
    /// The menu bar's entry; null: the name (with "..." when it asks).
    const char* menu = nullptr;
    /// The canvas's right-click menu's row; null: as in the menu bar.
    const char* context = nullptr;
    /// The key that runs it; null: none.
    const char* key = nullptr;
    /// Said after the name in the shortcut list; null: the name alone.
    const char* note = nullptr;
    /// The one-row toolbar's text (its symbol first); null: no button.
    const char* bar = nullptr;
    /// Its tooltip; null: the name.
    const char* bar_tip = nullptr;
    /// The grouped toolbar's button; null: the one-row text without its symbol.
    const char* button = nullptr;
};

/// The row of `id`, null for an operation no two places name.
const CommandLabel* command_label(CommandId id);

/// The operation's name ("" without a row).
QString command_display_name(CommandId id);
QString command_menu_label(CommandId id);
QString command_context_label(CommandId id);
/// The key that runs it, "" for none.
QString command_key(CommandId id);
/// The shortcut list's text: the name, and its note in brackets.
QString command_key_description(CommandId id);
/// The one-row toolbar's text and tooltip ("" when it has no button there).
QString command_bar_text(CommandId id);
QString command_bar_tip(CommandId id);
/// The one-row text without its symbol, which names the button to the grouped toolbar.
QString command_bar_name(CommandId id);
/// The grouped toolbar's label of the button.
QString command_button_label(CommandId id);

} // namespace pelmio
