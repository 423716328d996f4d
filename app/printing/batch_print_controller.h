#pragma once
// The window's side of batch printing: the dialog opened from the File menu
// and PUBLISH, BATCHPLOT, RENZOKU, and the open tabs handed to it, each with
// the layers ticked in its own tab.
#include <functional>
#include <optional>
#include <vector>

#include "app/printing/batch_print_dialog.h"
#include "modules/state/layer_visibility/layer_visibility.h"

namespace pelmio {

class CommandTable;
class DialogHost;
class DocumentContext;
class LayerPanelController;
class StatusSink;

class BatchPrintController {
public:
    /// `tabs` lists the open documents; `active` is the one on show.
    BatchPrintController(DialogHost& dialogs, StatusSink& status, LayerPanelController& layer_panel,
                         std::function<std::vector<DocumentContext*>()> tabs,
                         std::function<DocumentContext*()> active);
    void register_commands(CommandTable& table);

    /// "連続印刷 / まとめて PDF 出力...": the modal batch dialog.
    void show_batch_print_dialog();
    /// One entry per open tab with a drawing, with that tab's shown layers.
    std::vector<OpenDrawing> batch_print_open_drawings();
    /// The shown layers of any tab: the panel's for the active one, the tab's
    /// panel memory for another; none without a drawing.
    std::optional<ShownLayers> shown_layers_of_ctx(const DocumentContext& ctx);

    /// Called with the dialog before it runs (tests answer it here).
    std::function<void(BatchPrintDialog&)> dialog_hook;

private:
    DialogHost& dialogs_;
    StatusSink& status_;
    LayerPanelController& layer_panel_;
    std::function<std::vector<DocumentContext*>()> tabs_;
    std::function<DocumentContext*()> active_;
};

} // namespace pelmio
