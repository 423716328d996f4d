#pragma once
// The canvas's right-click menu as data: which entries stand in it for the
// current selection, in order, and what each one runs (a tool, or an
// operation of the command table). The window turns the rows
// into a menu; keeping them as data lets the rules be checked without one.
#include <QString>

#include <optional>
#include <vector>

#include "app/command_table/command_id.h"
#include "app/tools/tool_mode.h"
#include "dxf/model/entity.h"

namespace pelmio {

/// What the menu's rules look at.
struct ContextFacts {
    int selected = 0;            ///< entities selected
    int texts = 0;               ///< of them TEXT or MTEXT
    bool explodable = false;     ///< an INSERT, LWPOLYLINE or POLYLINE is selected
    bool pline_editable = false; ///< an LWPOLYLINE, POLYLINE, LINE or ARC is selected
    bool in_group = false;       ///< the selection belongs to a group
    long long hidden = 0;        ///< entities hidden for the moment
};

/// The facts of a selection, with the hidden count and group state given.
ContextFacts context_facts(const std::vector<dxf::EntityPtr>& selection, long long hidden, bool in_group);

/// One row of the menu.
struct ContextItem {
    enum class Kind { Header, Separator, Entry, Submenu };
    Kind kind = Kind::Entry;
    QString text;
    /// The tool an entry enters; through `activate_tool` when `activate`.
    std::optional<ToolMode> tool;
    bool activate = false;
    /// The operation an entry runs.
    CommandId command = CommandId::none;
    /// The keyboard focus goes to the canvas before the handler runs (the
    /// clipboard entries, so that a focused text field does not take them).
    bool focus_canvas = false;
    bool enabled = true;
    std::vector<ContextItem> children;
};

/// The rows of the menu for these facts, separators included.
std::vector<ContextItem> canvas_context_items(const ContextFacts& facts);

/// The labels of the four selection ways, in their menu order.
struct SelectWayLabel {
    ToolMode mode;
    const char* label;
};
const std::vector<SelectWayLabel>& select_way_labels();

} // namespace pelmio
