// The window's undo and redo: the run of
// the active history's undo or redo with the steps around it, the status-bar
// texts that name the operation, and the report of a failed undo or redo.
#include <QAction>
#include <QTimer>

#include <algorithm>
#include <exception>

#include "app/hiding/temp_hide_controller.h"
#include "app/input/dynamic_input_controller.h"
#include "app/layers/layer_panel_controller.h"
#include "app/window/main_window.h"
#include "app/documents/undo_label.h"
#include "app/purge/purge_notes.h"
#include "app/window/scene_controller.h"
#include "app/support/status_bar.h"
#include "app/toolbars/toolbars_controller.h"
#include "core/base/log.h"
#include "core/history/entity_refs.h"
#include "modules/state/undo_labels/undo_labels.h"

namespace pelmio {

namespace {

const QString UNDO_WORD = QStringLiteral("取り消し");
const QString REDO_WORD = QStringLiteral("やり直し");

} // namespace

QString undo_label(const CommandPtr& cmd) {
    try {
        return QString::fromStdString(undo_labels::label(cmd ? std::optional<std::string>(cmd->description())
                                                              : std::nullopt));
    } catch (const std::exception&) {
        log_caught("undo", "操作の名前を出せませんでした");
        return QStringLiteral("操作");
    }
}

void MainWindow::undo() { undo_or_redo(true); }

void MainWindow::redo() { undo_or_redo(false); }

void MainWindow::undo_or_redo(bool undo) {
    DocumentContext* ctx = context();
    if (!ctx) return;
    // An object gesture on the canvas joins here once that part exists.
    // Taken before the step, so that the layer panel can follow what it changed.
    const std::optional<std::set<std::string>> frozen_before = layer_panel().frozen_now();
    const std::optional<std::vector<std::string>> table_before = layer_panel().layer_table_now();
    CommandPtr cmd;
    try {
        cmd = undo ? ctx->cmd_history.undo() : ctx->cmd_history.redo();
    } catch (const std::exception& e) {  // boundary: the failure is the undo/redo notice
        undo_redo_failed(undo ? UNDO_WORD : REDO_WORD, QString::fromUtf8(e.what()));
        return;
    }
    if (cmd) {
        layer_panel().layer_panel_follow_table(table_before);
        layer_panel().layer_panel_follow_frozen(frozen_before);
        prune_dead_selection();
        // A grip typed into after this would act on a shape that is no longer the one clicked.
        if (dyn_input().grip_numeric_pending()) dyn_input().dyn_cancel();
        scene().refresh();
        // A purge names what its undo could not put back.
        const QString note = purge_undo_note(*cmd);
        status->showMessage((undo ? QStringLiteral("元に戻す: ") : QStringLiteral("やり直し: ")) + undo_label(cmd) + note,
                            note.isEmpty() ? 3000 : 10000);
    }
    update_undo_redo_state();
}

void MainWindow::undo_redo_failed(const QString& word, const QString& error) {
    prune_dead_selection();
    try {
        scene().refresh();
    } catch (const std::exception&) {
        // The report below must be shown whatever the redraw does.
        log_caught("undo", "取り消し・やり直しの失敗の後で再描画できませんでした");
    }
    update_undo_redo_state();
    status->showMessage(word + QStringLiteral("ができませんでした: ") + error, 8000);
    const QString closing =
        word == UNDO_WORD
            ? QStringLiteral("この操作は取り消しの履歴から外しました (図面は取り消しをする前のままです)。"
                             "それより前の操作は、続けて取り消せます。")
            : QStringLiteral("この操作と、その後のやり直しは履歴から外しました (図面はやり直しをする前のままです)。"
                             "取り消しは、続けてできます。");
    ask(QMessageBox::Warning, word,
        word + QStringLiteral("ができませんでした。\n\n") + error + QStringLiteral("\n\n") + closing, QMessageBox::Ok);
}

void MainWindow::update_undo_redo_state() {
    DocumentContext* ctx = context();
    toolbars().set_undo_redo_enabled(ctx && ctx->cmd_history.can_undo(), ctx && ctx->cmd_history.can_redo());
    if (ctx && !ctx->cmd_history.group_sync_error.empty()) {
        const QString text = QStringLiteral("[グループ] グループの仲間を図形に合わせられませんでした (") +
                             QString::fromStdString(ctx->cmd_history.group_sync_error) +
                             QStringLiteral(")。保存する前に図面を確かめてください");
        ctx->cmd_history.group_sync_error.clear();
        // Posted so that the message of the operation itself does not cover it.
        QTimer::singleShot(0, this, [this, text] { status->showMessage(text, 10000); });
    }
    sync_doc_tab_title();
    sync_window_title();
    temp_hide().sync_temp_hide_ui();
}

} // namespace pelmio
