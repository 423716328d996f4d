// Colour presets of the window: batch recolouring of the open drawing as one
// undo step, and the quick workflow on a drawing file outside the tabs.
#include "app/color_presets/color_presets_controller.h"

#include <QDialog>

#include "app/color_presets/batch_color_dialog.h"
#include "app/color_presets/preset_dialog_hooks.h"
#include "app/color_presets/quick_workflow_dialog.h"
#include "app/command_table/command_table.h"
#include "app/documents/recent_files_controller.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/scene_access.h"
#include "app/host/status_sink.h"
#include "app/support/qt_text.h"
#include "core/history/batch_command.h"
#include "core/commands/property_commands.h"
#include "modules/io/color_presets/preset_store.h"

namespace pelmio {
namespace {

/// The preset dialogs' message boxes, asked through the window's dialog host.
decltype(PresetDialogHooks::box) box_through(DialogHost& dialogs) {
    // The hook holds a reference to the host, so the host must outlive the dialog that carries it;
    // here both are used within one call of batch_color() or quick_workflow().
    return [&dialogs](QMessageBox::Icon icon, const QString& title, const QString& text,
                      QMessageBox::StandardButtons buttons) { return dialogs.ask(icon, title, text, buttons); };
}

} // namespace

// The five objects are kept by reference and must outlive the controller. The two callbacks are
// moved in and asked again for each dialog, so their answers follow the window's state at that
// time.
ColorPresetsController::ColorPresetsController(DocumentAccess& documents, SceneAccess& scene, StatusSink& status,
                                               DialogHost& dialogs, RecentFilesController& recent_files,
                                               std::function<QString()> hidden_note,
                                               std::function<QStringList()> open_files)
    : documents_(documents), scene_(scene), status_(status), dialogs_(dialogs), recent_files_(recent_files),
      hidden_note_(std::move(hidden_note)), open_files_(std::move(open_files)),
      presets_(std::make_unique<PresetStore>()) {}

// Defaulted here because the header only forward-declares PresetStore, and destroying the
// unique_ptr needs the complete type.
ColorPresetsController::~ColorPresetsController() = default;

// Both handlers capture `this`, so the table must not run them once the controller is gone.
void ColorPresetsController::register_commands(CommandTable& table) {
    table.add_run(CommandId::batch_color, [this] { batch_color(); });
    table.add_run(CommandId::quick_workflow, [this] { quick_workflow(); });
}

void ColorPresetsController::report_preset_notice() {
    const std::string notice = presets_->take_notice();
    if (!notice.empty()) dialogs_.ask(QMessageBox::Warning, QStringLiteral("プリセット"), q(notice), QMessageBox::Ok);
}

void ColorPresetsController::batch_color() {
    DocumentContext* ctx = documents_.context();
    dxf::Document* doc = documents_.document();
    if (!ctx || !doc) {
        status_.show_status(QStringLiteral("ファイルを開いてください"), 3000);
        return;
    }
    report_preset_notice();
    // Taken before the dialog opens and used twice: the dialog shows it, and the closing status
    // text repeats it.
    const QString note = hidden_note_();
    BatchColorDialog dialog(*doc, *presets_, dialogs_.dialog_parent(), note);
    // Only message boxes are redirected; the colour, text and file hooks stay unset, so those
    // questions open the Qt dialogs.
    dialog.hooks.box = box_through(dialogs_);
    if (dialogs_.exec_dialog(dialog) != QDialog::Accepted) return;
    const auto [colors, flatten] = dialog.get_result();
    // The layer colours are listed ahead of the flatten. `layer_colors` is also kept outside the
    // list because its `_old_colors` is read after the run to count the layers.
    CommandList commands;
    std::shared_ptr<BatchLayerColorCommand> layer_colors;
    if (!colors.empty()) {
        layer_colors = std::make_shared<BatchLayerColorCommand>(doc, colors);
        commands.push_back(layer_colors);
    }
    if (flatten) commands.push_back(std::make_shared<FlattenColorCommand>(doc));
    // Accepting with no colours and no flatten ends here, before anything reaches the history.
    if (commands.empty()) return;
    auto batch = std::make_shared<BatchCommand>(std::move(commands), "BatchColor");
    try {
        ctx->cmd_history.execute(batch);
    } catch (const std::exception& e) {  // boundary: the failure is the status text
        status_.show_status(QStringLiteral("バッチ色変換できませんでした: ") + QString::fromUtf8(e.what()), 8000);
        documents_.update_undo_redo_state();
        return;
    }
    // A return without an exception is not yet taken as success: the batch must also be on top of
    // the history. Otherwise the undo buttons are refreshed and no completion text appears.
    if (ctx->cmd_history.top() != batch) {
        documents_.update_undo_redo_state();
        return;
    }
    // The layers that took a colour, "*" counted as the layers it reached.
    const std::size_t n = layer_colors ? layer_colors->_old_colors.size() : 0;
    // The cached layers go before the redraw, so that refresh() does not draw from entries made
    // with the earlier colours.
    scene_.layer_cache().invalidate();
    scene_.refresh();
    QString text = QStringLiteral("バッチ色変換完了 (%1レイヤ)").arg(n);
    if (!note.isEmpty()) text += QStringLiteral(" — ") + note;
    status_.show_status(text, note.isEmpty() ? 3000 : 6000);
}

void ColorPresetsController::quick_workflow() {
    report_preset_notice();
    QuickWorkflowDialog dialog(*presets_, recent_files_.store(), dialogs_.dialog_parent());
    dialog.hooks.box = box_through(dialogs_);
    dialog.open_files = open_files_;
    dialogs_.exec_dialog(dialog);
    // Runs whatever way the dialog was closed, since a run inside it may already have added a file
    // to the recent list.
    recent_files_.rebuild_recent_menu();
}

} // namespace pelmio
