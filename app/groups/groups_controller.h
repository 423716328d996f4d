#pragma once
// Groups of the window: making a group of the selection, dissolving the
// groups of the selection, renaming one, and the select-by-group switch under
// which a click on one member brings the whole group to the selecting and
// transforming tools.
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/model/entity.h"

namespace pelmio {

class CommandTable;
class DialogHost;
class DocumentAccess;
class PickAccess;
class SelectionAccess;
class StatusSink;
class ToolSwitch;
struct MenuBarEntries;

class GroupsController {
public:
    /// `menu_entries` gives the select-by-group check once the menus are built.
    GroupsController(DocumentAccess& documents, SelectionAccess& selection, ToolSwitch& tools, PickAccess& picking,
                     StatusSink& status, DialogHost& dialogs, const MenuBarEntries& menu_entries);
    /// Registers the operations its menu entries, buttons and aliases run.
    void register_commands(CommandTable& table);

    /// The select-by-group switch, read from the settings on first use.
    bool group_select_enabled();
    /// Flips the switch, or sets it to `state`; stored at once.
    void toggle_group_select(std::optional<bool> state = std::nullopt);
    /// The one place where a selection grows by groups (switch, tool, pick scope).
    std::vector<dxf::EntityPtr> group_expand(const std::vector<dxf::EntityPtr>& entities);
    /// Make, dissolve, rename from the selection; true when the drawing changed.
    bool group_create();
    bool group_ungroup();
    bool group_rename();
    /// The names of the groups the live selection belongs to.
    std::vector<std::string> group_names_of_selection();

private:
    /// False (with the message) without a drawing or for an R12 drawing.
    bool _group_ready(const QString& label);
    /// The live selection (the selection is pruned first).
    std::vector<dxf::EntityPtr> _group_selection();
    /// True when `name` may name a group; else the warning box and the status message after `refused`.
    bool _group_name_ok(const QString& label, const std::string& name, std::optional<std::string_view> current,
                        const QString& refused);

    DocumentAccess& documents_;
    SelectionAccess& selection_;
    ToolSwitch& tools_;
    PickAccess& picking_;
    StatusSink& status_;
    DialogHost& dialogs_;
    const MenuBarEntries& menu_entries_;
    /// The switch once read or set; nothing before.
    std::optional<bool> group_select_on_;
};

} // namespace pelmio
