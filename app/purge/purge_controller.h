#pragma once
// Purge of the window: the scan, the dialog of unused definitions, one
// command for the ticked ones, and the layer panel following the layers that
// left the drawing.
#include <string>
#include <vector>

namespace pelmio {

class CommandTable;
class DialogHost;
class DocumentAccess;
class LayerPanelController;
class PurgeCommand;
struct PurgeItem;
class SceneAccess;
class StatusSink;

class PurgeController {
public:
    PurgeController(DocumentAccess& documents, SceneAccess& scene, StatusSink& status, DialogHost& dialogs,
                    LayerPanelController& layer_panel);
    /// Registers the operations its menu entries, buttons and aliases run.
    void register_commands(CommandTable& table);

    /// The File menu entry and the typed commands PU and PURGE.
    void purge_unused();

private:
    /// Purges the items still unused now as one command; the number removed.
    int _purge_items(const std::vector<PurgeItem>& items);
    /// The layers a purge keeps: the draw target (none when it cannot be told).
    std::vector<std::string> _purge_keep_layers();
    /// After each run of a purge: the layer panel drops the layers it removed.
    void _purge_after_change(PurgeCommand& cmd);

    DocumentAccess& documents_;
    SceneAccess& scene_;
    StatusSink& status_;
    DialogHost& dialogs_;
    LayerPanelController& layer_panel_;
};

} // namespace pelmio
