#pragma once
// The layer dialog and the colour, linetype and transparency edits: each
// dialog only reads, and its answer reaches the drawing as one undo step.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dxf/model/entity.h"


namespace pelmio {

class CommandTable;
class DialogHost;
class DocumentAccess;
class LayerPanelController;
class PropertiesController;
class SceneAccess;
class SelectionAccess;
class StatusSink;

class StyleEditsController {
public:
    StyleEditsController(DocumentAccess& documents, SelectionAccess& selection, SceneAccess& scene,
                         StatusSink& status, DialogHost& dialogs, LayerPanelController& layer_panel);
    /// Registers the operations its menu entries, panel buttons and aliases run.
    void register_commands(CommandTable& table);

    /// The layer dialog; its edits run as one undo step after OK.
    void layer_properties();
    void edit_color();
    void edit_linetype();
    /// A linetype for a layer or for entities (else the selection); true when the history took it.
    bool apply_linetype(const std::string& name, std::optional<double> scale = std::nullopt,
                        std::optional<std::vector<dxf::EntityPtr>> entities = std::nullopt,
                        std::optional<std::string> layer = std::nullopt);
    void edit_transparency();
    /// Runs the colour, linetype and transparency edits from the properties
    /// panel's buttons; the panel, built after this controller, follows the
    /// edits from then on.
    void connect_panel_buttons(PropertiesController& properties);

private:
    /// Shows the edited properties on the panel, once it is connected.
    void update_panel();

    DocumentAccess& documents_;
    SelectionAccess& selection_;
    SceneAccess& scene_;
    StatusSink& status_;
    DialogHost& dialogs_;
    LayerPanelController& layer_panel_;
    PropertiesController* properties_ = nullptr;
};

} // namespace pelmio
