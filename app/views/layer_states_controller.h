#pragma once
// Layer states of the window: storing what the canvas shows of every layer,
// restoring a state together with the layer panel's checks and the draw
// target, renaming, deleting and the list dialog. A restore writes the layers
// of the drawing, so it is saved with the file and one undo takes it back.
#include <QString>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/views/named_items_dialog.h"

namespace pelmio {

class CommandTable;
class DialogHost;
class DocumentAccess;
class LayerOpsController;
class LayerPanelController;
class PickAccess;
class SceneAccess;
class StatusSink;

namespace layer_states {
struct State;
}

class LayerStatesController {
public:
    LayerStatesController(DocumentAccess& documents, SceneAccess& scene, PickAccess& picking, StatusSink& status,
                          DialogHost& dialogs, LayerPanelController& layer_panel, LayerOpsController& layer_ops);
    /// Registers the operations its menu entries, buttons and aliases run.
    void register_commands(CommandTable& table);

    /// The list dialog of the drawing's layer states.
    void layer_states_dialog();
    /// Stores every layer as the canvas shows it under `name` (asked for when
    /// not given); true when stored.
    bool layer_states_save(std::optional<QString> name = std::nullopt);
    /// Brings the drawing's layers, the panel's checks and the draw target
    /// back to the state; true unless refused.
    bool layer_states_restore(const QString& name);
    bool layer_states_rename(const QString& name, std::optional<QString> new_name = std::nullopt);
    bool layer_states_delete(const QString& name);

private:
    /// False, with the status text, without a drawing, in a paper layout or
    /// for an R12 drawing; else the panel knows every layer.
    bool _layer_states_ready(const QString& label);
    /// The state asked for; nothing, with the status text, when not ready or there is no such state.
    std::optional<layer_states::State> _state_asked_for(const QString& label, const QString& name);
    std::vector<NamedItemsDialog::Row> _layer_state_rows();
    /// The layer panel after a restore or its undo: `hidden` unchecked, frozen layers too.
    void _layer_state_panel_sync(const std::set<std::string>& hidden);
    /// Moves a frozen draw target to "0" when it can; the note to show, or "".
    QString _layer_state_draw_target_note(const std::set<std::string>& hidden_after);

    DocumentAccess& documents_;
    SceneAccess& scene_;
    PickAccess& picking_;
    StatusSink& status_;
    DialogHost& dialogs_;
    LayerPanelController& layer_panel_;
    LayerOpsController& layer_ops_;
};

} // namespace pelmio
