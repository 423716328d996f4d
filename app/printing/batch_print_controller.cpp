/*
 * Opens the modal batch print dialog and supplies it with the drawings open in tabs. The dialog
 * gets a callback, so the tabs are read when that callback is called, not when the dialog is
 * built. Layer visibility comes from the live layer panel for the active tab, and is otherwise
 * rebuilt from what the tab remembers and from the drawing's layer table.
 */
#include "app/printing/batch_print_controller.h"

#include "app/command_table/command_table.h"
#include "app/host/dialog_host.h"
#include "app/layers/layer_panel_controller.h"
#include "core/base/log.h"
#include "core/history/document_context.h"
#include "dxf/named/table_rows.h"

namespace pelmio {

BatchPrintController::BatchPrintController(DialogHost& dialogs, StatusSink& status, LayerPanelController& layer_panel,
                                           std::function<std::vector<DocumentContext*>()> tabs,
                                           std::function<DocumentContext*()> active)
    : dialogs_(dialogs), status_(status), layer_panel_(layer_panel), tabs_(std::move(tabs)), active_(std::move(active)) {}

void BatchPrintController::register_commands(CommandTable& table) {
    table.add_run(CommandId::show_batch_print_dialog, [this] { show_batch_print_dialog(); });
}

void BatchPrintController::show_batch_print_dialog() {
    BatchPrintDialog dialog(dialogs_.dialog_parent(), dialogs_, &status_, [this] { return batch_print_open_drawings(); });
    // The hook gets a fully built dialog, before its modal loop starts.
    if (dialog_hook) dialog_hook(dialog);
    dialogs_.exec_dialog(dialog);
}

std::optional<ShownLayers> BatchPrintController::shown_layers_of_ctx(const DocumentContext& ctx) {
    const std::shared_ptr<dxf::Document>& doc = ctx.doc();
    if (!doc) return std::nullopt;
    if (&ctx == active_()) return layer_panel_.shown_layers();
    std::vector<std::string> names;
    std::vector<std::string> hidden;
    const bool remembered = ctx.layer_panel_hidden.has_value();
    if (remembered) {
        names.assign(ctx.layer_panel_known.begin(), ctx.layer_panel_known.end());
        for (const std::string& name : *ctx.layer_panel_hidden) hidden.push_back(key(name));
    }
    std::unordered_set<std::string> forced;
    for (const std::string& name : ctx.layer_panel_forced) forced.insert(key(name));
    for (const dxf::RowPtr& row : doc->layers()) {
        const dxf::Layer layer(row);
        const std::string name = layer.name();
        names.push_back(name);
        // An off layer stays shown if the tab has panel memory and the name is in the forced set;
        // without that memory the forced set is ignored. A frozen layer is hidden either way,
        // forced or not.
        const bool off = !layer.is_on() && !(remembered && forced.count(key(name)));
        if (layer.is_frozen() || off) hidden.push_back(key(name));
    }
    return ShownLayers(names, hidden);
}

std::vector<OpenDrawing> BatchPrintController::batch_print_open_drawings() {
    std::vector<OpenDrawing> out;
    for (DocumentContext* ctx : tabs_()) {
        if (!ctx || !ctx->doc()) continue;
        OpenDrawing d;
        d.doc = ctx->doc();
        d.title = ctx->title();
        d.path = ctx->filepath().value_or(std::string());
        // A tab whose layers cannot be read still joins the batch, with `shown` left unset, so one
        // failure does not lose the other tabs.
        try {
            d.shown = shown_layers_of_ctx(*ctx);
        } catch (const std::exception& e) {
            log_line("batch_print", std::string("the shown layers of a tab could not be read: ") + e.what());
        }
        out.push_back(std::move(d));
    }
    return out;
}

} // namespace pelmio
