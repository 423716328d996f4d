// The steps the modify tools share: picking first while nothing is
// selected, clearing a finished step, and running their dialogs.
#include <QDialog>

#include "app/main_window.h"
#include "app/modify/modify_clicks.h"
#include "app/status_bar.h"

namespace pelmio {

bool pick_when_empty(MainWindow& w, double x, double y, const QString& picked, const QString& missed) {
    const DocumentContext* ctx = w._ctx();
    w._prune_dead_selection();
    if (!ctx->selected_entities.empty()) return false;
    w._pick_entity(x, y);
    w.status->showMessage(ctx->selected_entities.empty() ? missed : picked, 0);
    return true;
}

void clear_tool_state(MainWindow& w) {
    w._tool_points().clear();
    w.viewport->set_ortho_anchor(std::nullopt);
    if (ToolPreview* preview = w.viewport->tool_preview()) preview->clear();
}

int run_modify_dialog(MainWindow& w, QDialog& dialog) {
    return w.modify_dialog_hook ? w.modify_dialog_hook(dialog) : dialog.exec();
}

} // namespace pelmio
