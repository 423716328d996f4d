// Colour presets of the window: batch recolouring of the open drawing as one
// undo step, and the quick workflow on a drawing file outside the tabs.
#include "app/color_presets/color_presets_controller.h"

#include <QDialog>

#include "app/color_presets/batch_color_dialog.h"
#include "app/color_presets/quick_workflow_dialog.h"
#include "app/command_table/command_table.h"
#include "app/documents/recent_files_controller.h"
#include "app/hiding/temp_hide_controller.h"
#include "app/window/main_window.h"
#include "app/support/qt_text.h"
#include "app/support/status_bar.h"
#include "core/batch_command.h"
#include "core/commands/property_commands.h"
#include "modules/color_presets/preset_store.h"
#include "app/window/scene_controller.h"

namespace pelmio {

ColorPresetsController::ColorPresetsController(MainWindow& window)
    : window_(window), presets_(std::make_unique<PresetStore>()) {}

ColorPresetsController::~ColorPresetsController() = default;

void ColorPresetsController::register_commands(CommandTable& table) {
    table.add_run(CommandId::batch_color, [this] { batch_color(); });
    table.add_run(CommandId::quick_workflow, [this] { quick_workflow(); });
}

int ColorPresetsController::run_preset_dialog(QDialog& dialog) {
    return preset_dialog_hook ? preset_dialog_hook(dialog) : dialog.exec();
}

void ColorPresetsController::report_preset_notice() {
    const std::string notice = presets_->take_notice();
    if (!notice.empty()) window_.ask(QMessageBox::Warning, QStringLiteral("プリセット"), q(notice), QMessageBox::Ok);
}

void ColorPresetsController::batch_color() {
    MainWindow& w = window_;
    DocumentContext* ctx = w.context();
    dxf::Document* doc = w.document();
    if (!ctx || !doc) {
        w.status->showMessage(QStringLiteral("ファイルを開いてください"), 3000);
        return;
    }
    report_preset_notice();
    const std::vector<EntityPtr> hidden = w.temp_hide().temp_hidden_entities();
    const QString note = hidden.empty() ? QString() : w.temp_hide().temp_hidden_included_note(hidden);
    BatchColorDialog dialog(*doc, *presets_, &w, note);
    dialog.hooks.box = w.box_hook;
    if (run_preset_dialog(dialog) != QDialog::Accepted) return;
    const auto [colors, flatten] = dialog.get_result();
    CommandList commands;
    std::shared_ptr<BatchLayerColorCommand> layer_colors;
    if (!colors.empty()) {
        layer_colors = std::make_shared<BatchLayerColorCommand>(doc, colors);
        commands.push_back(layer_colors);
    }
    if (flatten) commands.push_back(std::make_shared<FlattenColorCommand>(doc));
    if (commands.empty()) return;
    auto batch = std::make_shared<BatchCommand>(std::move(commands), "BatchColor");
    try {
        ctx->cmd_history.execute(batch);
    } catch (const std::exception& e) {  // boundary: the failure is the status text
        w.status->showMessage(QStringLiteral("バッチ色変換できませんでした: ") + QString::fromUtf8(e.what()), 8000);
        w.update_undo_redo_state();
        return;
    }
    if (ctx->cmd_history.top() != batch) {
        w.update_undo_redo_state();
        return;
    }
    // The layers that took a colour, "*" counted as the layers it reached.
    const std::size_t n = layer_colors ? layer_colors->_old_colors.size() : 0;
    w.scene().layer_cache().invalidate();
    w.scene().refresh();
    QString text = QStringLiteral("バッチ色変換完了 (%1レイヤ)").arg(n);
    if (!note.isEmpty()) text += QStringLiteral(" — ") + note;
    w.status->showMessage(text, note.isEmpty() ? 3000 : 6000);
}

void ColorPresetsController::quick_workflow() {
    MainWindow& w = window_;
    report_preset_notice();
    QuickWorkflowDialog dialog(*presets_, w.recent_files().store(), &w);
    dialog.hooks.box = w.box_hook;
    dialog.open_files = [&w] {
        QStringList paths;
        for (const auto& ctx : w.documents)
            if (ctx && ctx->filepath()) paths << q(*ctx->filepath());
        return paths;
    };
    run_preset_dialog(dialog);
    w.recent_files().rebuild_recent_menu();
}

} // namespace pelmio
