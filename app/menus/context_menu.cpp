// The rows of the canvas's right-click menu. With a selection the menu
// offers what can be done to it; without one, the ways to select and the
// tools that pick their own targets. Both end with pasting, the whole view
// and printing.
#include "app/menus/context_menu.h"

#include <string>

#include "app/command_table/command_labels.h"
#include "app/labels/tool_labels.h"
#include "core/base/log.h"

namespace pelmio {
namespace {

using Kind = ContextItem::Kind;

// The initialisers here are positional: kind, text, tool, activate, command, focus_canvas,
// enabled, children. A field added to the middle of ContextItem shifts the meaning of the values
// in these helpers.
ContextItem separator() { return ContextItem{Kind::Separator, {}, std::nullopt, false, CommandId::none, false, true, {}}; }

// Leaves `tool` empty, so the row is told apart from a tool row by its command. A row with
// `enabled` false still takes its place in the menu.
ContextItem handler(const char* text, CommandId command, bool enabled = true) {
    return ContextItem{Kind::Entry, QString::fromUtf8(text), std::nullopt, false, command, false, enabled, {}};
}

/// An operation's row, with the operation's text for this menu.
ContextItem handler(CommandId command, bool enabled = true) {
    // The empty text selects the overload above, which sets the other fields; the next line then
    // puts in the real text.
    ContextItem item = handler("", command, enabled);
    item.text = command_context_label(command);
    return item;
}

// Copy, cut and paste go through here, in both forms of the menu. Built with plain handler() they
// would leave the focus in a text field, which could then take the operation for itself.
ContextItem clipboard_item(CommandId command) {
    ContextItem item = handler(command);
    item.focus_canvas = true;
    return item;
}

// The command stays `none`, because the mode says what the row does. `activate` is true just for
// the selection ways.
ContextItem tool_item(const QString& text, ToolMode mode, bool activate = false) {
    return ContextItem{Kind::Entry, text, mode, activate, CommandId::none, false, true, {}};
}

/// A tool's row, with the tool's text for this menu.
ContextItem tool_item(ToolMode mode) { return tool_item(tool_context_label(mode), mode); }

// Takes the children by value and moves them in, so a caller can hand over a vector it has
// finished with or write the rows in braces.
ContextItem submenu_item(const char* text, std::vector<ContextItem> children) {
    return ContextItem{Kind::Submenu, QString::fromUtf8(text), std::nullopt, false, {}, false, true,
                       std::move(children)};
}

// Built from select_way_labels(), so the rows follow that list's order and a way added there
// appears here too.
ContextItem select_way_menu() {
    std::vector<ContextItem> ways;
    for (const SelectWayLabel& way : select_way_labels()) ways.push_back(tool_item(QString::fromUtf8(way.label), way.mode, true));
    return submenu_item("選び方", std::move(ways));
}

/// The tools that pick their own targets, offered in both forms of the menu.
void add_picking_tools(std::vector<ContextItem>& items) {
    // Three rows enter a tool directly, while the centerline is started by an operation and so
    // needs handler().
    items.push_back(tool_item(ToolMode::TRIM));
    items.push_back(tool_item(ToolMode::CHAMFER));
    items.push_back(tool_item(ToolMode::CENTER_POINT));
    items.push_back(handler(CommandId::start_centerline_tool));
}

// Expects at least one selected entity; canvas_context_items() calls it under that condition. Rows
// that don't fit the selection are handled in two ways: some are left out, others stay in place
// but disabled.
void add_selection_items(std::vector<ContextItem>& items, const ContextFacts& facts) {
    // The count replaces %1, so three selected entities give "選択中: 3個". The header is disabled
    // because it informs and runs nothing.
    items.push_back(ContextItem{Kind::Header, QStringLiteral("選択中: %1個").arg(facts.selected), std::nullopt, false,
                                {}, false, false, {}});
    items.push_back(separator());
    items.push_back(handler("詳細設定（プロパティ）", CommandId::show_object_properties));
    items.push_back(clipboard_item(CommandId::copy_selection));
    items.push_back(clipboard_item(CommandId::cut_selection));
    // Without a text these four rows are absent. With one text all four are enabled; with three,
    // the appearance row stays but is disabled, since it needs exactly one.
    if (facts.texts > 0) {
        items.push_back(handler("文字内容だけコピー", CommandId::copy_text_content));
        items.push_back(handler(CommandId::edit_selected_text));
        items.push_back(handler(CommandId::edit_text_appearance, facts.texts == 1));
        items.push_back(handler(CommandId::batch_text_size));
    }
    items.push_back(separator());
    items.push_back(handler(CommandId::select_similar));
    items.push_back(handler(CommandId::invert_selection));
    items.push_back(handler(CommandId::quick_select));
    items.push_back(handler(CommandId::match_properties));
    items.push_back(separator());
    items.push_back(handler(CommandId::quick_rotate_selection));
    items.push_back(tool_item(ToolMode::SCALE));
    // Only block references and polylines: dimensions explode through the
    // X key and the Transform menu, which say what they will do first.
    items.push_back(handler(CommandId::apply_explode, facts.explodable));
    // One LINE or ARC is enough to bring up this submenu, because its last row turns lines and
    // arcs into polylines.
    if (facts.pline_editable)
        items.push_back(submenu_item("ポリライン編集", {tool_item(ToolMode::PLINE_ADD_VERTEX),
                                                   tool_item(ToolMode::PLINE_DEL_VERTEX),
                                                   handler("開く / 閉じる", CommandId::pline_toggle_closed),
                                                   handler("線・円弧をポリラインにする", CommandId::pline_convert_lines_arcs)}));
    add_picking_tools(items);
    items.push_back(separator());
    items.push_back(handler(CommandId::edit_color));
    items.push_back(handler(CommandId::edit_transparency));
    // Unlike the text rows further up, this one stays in the menu without a text and is merely
    // disabled.
    items.push_back(handler("文字スタイルの変更...", CommandId::change_selected_text_style, facts.texts > 0));
    items.push_back(handler(CommandId::draworder_front));
    items.push_back(handler(CommandId::draworder_back));
    items.push_back(handler(CommandId::hide_selected_objects));
    items.push_back(handler(CommandId::isolate_selected_objects));
    // Left out when nothing is hidden; the menu without a selection keeps the same row and
    // disables it instead.
    if (facts.hidden > 0) items.push_back(handler(CommandId::show_all_hidden_objects));
    items.push_back(handler(CommandId::delete_selected));
    items.push_back(separator());
    // A group needs two members, so one selected entity disables this row. Ungrouping and renaming
    // depend on `in_group` instead of the count.
    items.push_back(handler(CommandId::group_create, facts.selected >= 2));
    items.push_back(handler(CommandId::group_ungroup, facts.in_group));
    items.push_back(handler(CommandId::group_rename, facts.in_group));
    items.push_back(separator());
    items.push_back(handler("選択解除", CommandId::clear_selection));
}

// Of the facts, just the hidden count matters here, for the last row.
void add_empty_items(std::vector<ContextItem>& items, const ContextFacts& facts) {
    items.push_back(handler(CommandId::select_all));
    items.push_back(handler(CommandId::quick_select));
    items.push_back(select_way_menu());
    items.push_back(handler(CommandId::measure_area));
    items.push_back(handler(CommandId::measure_angle));
    // Deleting needs a selection, so the row is shown disabled and carries no operation.
    items.push_back(handler("削除", CommandId::none, false));
    items.push_back(separator());
    add_picking_tools(items);
    items.push_back(tool_item(ToolMode::ERASE));
    items.push_back(handler(CommandId::break_at_point));
    items.push_back(handler(CommandId::break_between_points));
    items.push_back(handler(CommandId::show_all_hidden_objects, facts.hidden > 0));
}

// Compares whole names, case included: "LINE" does not match "LWPOLYLINE". An empty list gives
// false.
bool is_one_of(const std::string& type, std::initializer_list<const char*> types) {
    for (const char* t : types)
        if (type == t) return true;
    return false;
}

} // namespace

// The hidden count and group state are passed through unchanged; the rest is gathered in one pass
// over the selection. The two flags are set and never cleared, so one fitting entity among many is
// enough.
ContextFacts context_facts(const std::vector<dxf::EntityPtr>& selection, long long hidden, bool in_group) {
    ContextFacts facts;
    facts.hidden = hidden;
    facts.in_group = in_group;
    for (const dxf::EntityPtr& e : selection) {
        if (!e) continue;
        // Counted before the type is read, so an entity with an unreadable type still counts as
        // selected. Null pointers do not: three good entities, a null and an unreadable one give
        // 4.
        ++facts.selected;
        std::string type;
        try {
            type = e->dxftype();
        } catch (const std::exception& error) {
            // One unreadable entity must not cost the user the menu, so the failure is logged and
            // the loop goes on without setting a type fact.
            log_line("context-menu", std::string("an entity's type could not be read: ") + error.what());
            continue;
        }
        // The three tests are independent. An LWPOLYLINE sets both flags, an INSERT just
        // `explodable`, a LINE just `pline_editable`.
        if (is_one_of(type, {"TEXT", "MTEXT"})) ++facts.texts;
        if (is_one_of(type, {"INSERT", "LWPOLYLINE", "POLYLINE"})) facts.explodable = true;
        if (is_one_of(type, {"LWPOLYLINE", "POLYLINE", "LINE", "ARC"})) facts.pline_editable = true;
    }
    return facts;
}

// Chooses one of the two forms by the count, then adds the rows common to both. A selection
// holding nothing but null pointers counts as 0 and gets the form without a selection.
std::vector<ContextItem> canvas_context_items(const ContextFacts& facts) {
    std::vector<ContextItem> items;
    if (facts.selected > 0) add_selection_items(items, facts);
    else add_empty_items(items, facts);
    // Neither form ends with a separator of its own, so this one divides it from the common rows.
    items.push_back(separator());
    items.push_back(clipboard_item(CommandId::paste_clipboard));
    items.push_back(tool_item(ToolMode::PASTE_BASE));
    items.push_back(handler(CommandId::fit_all_view));
    items.push_back(handler(CommandId::print_pdf));
    return items;
}

// The list is built on the first call and kept for the life of the program, so the returned
// reference stays valid and later calls cost nothing.
const std::vector<SelectWayLabel>& select_way_labels() {
    static const std::vector<SelectWayLabel> labels = [] {
        std::vector<SelectWayLabel> ways;
        // The order of this list is the menu order. The stored label is a pointer, not a copy of
        // the text.
        for (ToolMode mode : {ToolMode::SELECT_FENCE, ToolMode::SELECT_WPOLY, ToolMode::SELECT_CPOLY,
                              ToolMode::SELECT_CHAIN})
            ways.push_back({mode, tool_label(mode)->menu});
        return ways;
    }();
    return labels;
}

} // namespace pelmio
