// The main window's colour presets: batch recolouring of the open drawing as
// one undo step, and the quick workflow on a drawing file outside the tabs.
#include <QDialog>

#include "app/color_presets/batch_color_dialog.h"
#include "app/color_presets/quick_workflow_dialog.h"
#include "app/documents/recent_files_controller.h"
#include "app/hiding/temp_hide_controller.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/scene_controller.h"
#include "app/status_bar.h"
#include "core/batch_command.h"
#include "core/commands/property_commands.h"

namespace pelmio {
namespace {

// A set hook takes the place of exec(), and its return value is read as the dialog's result code,
// so it must give QDialog::Accepted for the recolouring to go on.
int run_preset_dialog(MainWindow& w, QDialog& dialog) {
    return w.preset_dialog_hook ? w.preset_dialog_hook(dialog) : dialog.exec();
}

} // namespace

void MainWindow::_report_preset_notice() {
    const std::string notice = _presets->take_notice();
    if (!notice.empty()) ask(QMessageBox::Warning, QStringLiteral("プリセット"), q(notice), QMessageBox::Ok);
}

void MainWindow::_batch_color() {
    DocumentContext* ctx = _ctx();
    dxf::Document* doc = _doc();
    if (!ctx || !doc) {
        status->showMessage(QStringLiteral("ファイルを開いてください"), 3000);
        return;
    }
    _report_preset_notice();
    // Collected before the dialog opens, so the dialog and the closing status text carry the same
    // note; with nothing hidden it is empty and both leave it out.
    const std::vector<EntityPtr> hidden = temp_hide().temp_hidden_entities();
    const QString note = hidden.empty() ? QString() : temp_hide().temp_hidden_included_note(hidden);
    BatchColorDialog dialog(*doc, *_presets, this, note);
    // When `box_hook` is empty, ask_box() falls back to a real message box.
    dialog.hooks.box = box_hook;
    if (run_preset_dialog(*this, dialog) != QDialog::Accepted) return;
    const auto [colors, flatten] = dialog.get_result();
    CommandList commands;
    // Stays null when no colours were chosen. The pointer is shared with the batch so that the
    // command can still be asked for its old colours after the run.
    std::shared_ptr<BatchLayerColorCommand> layer_colors;
    if (!colors.empty()) {
        layer_colors = std::make_shared<BatchLayerColorCommand>(doc, colors);
        commands.push_back(layer_colors);
    }
    if (flatten) commands.push_back(std::make_shared<FlattenColorCommand>(doc));
    // Neither colours nor flatten: leave before an empty batch could become an undo step.
    if (commands.empty()) return;
    auto batch = std::make_shared<BatchCommand>(std::move(commands), "BatchColor");
    try {
        ctx->cmd_history.execute(batch);
    } catch (const std::exception& e) {
        status->showMessage(QStringLiteral("バッチ色変換できませんでした: ") + QString::fromUtf8(e.what()), 8000);
        _update_undo_redo_state();
        return;
    }
    // The history may return normally without this batch on top. The scene is then left as it is
    // and no completion is announced.
    if (ctx->cmd_history.top() != batch) {
        _update_undo_redo_state();
        return;
    }
    // The layers that took a colour, "*" counted as the layers it reached.
    const std::size_t n = layer_colors ? layer_colors->_old_colors.size() : 0;
    // Invalidate first, then refresh: the redraw has to rebuild what was cached with the old layer
    // colours.
    scene().layer_cache().invalidate();
    scene().refresh();
    // With three layers recoloured this reads "バッチ色変換完了 (3レイヤ)". It stays for 3 seconds, or 6 when
    // the longer text with the note is shown.
    QString text = QStringLiteral("バッチ色変換完了 (%1レイヤ)").arg(n);
    if (!note.isEmpty()) text += QStringLiteral(" — ") + note;
    status->showMessage(text, note.isEmpty() ? 3000 : 6000);
}

void MainWindow::_quick_workflow() {
    _report_preset_notice();
    QuickWorkflowDialog dialog(*_presets, recent_files().store(), this);
    dialog.hooks.box = box_hook;
    // Evaluated when the dialog calls it after a save, not now, so it walks the tabs as they are
    // then. Tabs whose drawing has no file path yet are passed over, as there is no file to
    // compare.
    dialog.open_files = [this] {
        QStringList paths;
        for (const auto& ctx : _docs)
            if (ctx && ctx->filepath()) paths << q(*ctx->filepath());
        return paths;
    };
    // The result code is ignored: runs take place while the dialog is open, so the recent menu is
    // rebuilt even after a plain close.
    run_preset_dialog(*this, dialog);
    recent_files().rebuild_recent_menu();
}

} // namespace pelmio
