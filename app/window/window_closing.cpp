// Closing the main window in order, the end asked for by a signal, and the
// files dropped on the window.
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <utility>

#include "app/diagnostics/crash_log.h"
#include "app/documents/autosave_controller.h"
#include "app/documents/open_controller.h"
#include "app/window/main_window.h"
#include "app/support/status_bar.h"
#include "core/base/log.h"

namespace pelmio {

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Any file may come in; its kind is looked at on the drop.
    if (event->mimeData() && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    QStringList paths;
    if (const QMimeData* data = event->mimeData()) {
        for (const QUrl& url : data->urls()) {
            const QString local = url.toLocalFile();
            if (!local.isEmpty()) paths << local;  // web links have no local file
        }
    }
    event->acceptProposedAction();
    run_guarded([&] { opening().handle_dropped_paths(paths); });
}

void MainWindow::set_batch_dialog_close(std::function<bool()> close_request) {
    batch_dialog_close_ = std::move(close_request);
}

std::function<void()> MainWindow::set_raster_shutdown(std::function<void()> shutdown) {
    std::swap(raster_shutdown_, shutdown);
    return shutdown;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!closing_on_request) {
        for (int i = 0; i < static_cast<int>(documents.size()); ++i) {
            if (!confirm_unsaved(i)) {
                event->ignore();
                return;
            }
        }
        // The batch dialog has no parent: left open it would keep the
        // program running after this window had gone.
        if (batch_dialog_close_ && !batch_dialog_close_()) {
            event->ignore();
            return;
        }
    }
    run_guarded([this] { autosave().autosave_shutdown(); });
    if (raster_shutdown_) run_guarded(raster_shutdown_);
    QMainWindow::closeEvent(event);
}

void MainWindow::close_on_request(int signal) {
    log_line("close", "終了の要求を受けました (シグナル " + std::to_string(signal) + ")");
    // No one is there to answer questions: what is not saved is written as
    // an autosave and left for the next start to offer, the rest of this
    // run's autosaves go, and the window closes as after a normal end.
    closing_on_request = true;
    if (QTimer* timer = autosave().timer()) timer->stop();
    const bool autosave_on = AutosaveController::autosave_config().first;
    for (const auto& owned : documents) {
        DocumentContext* ctx = owned.get();
        if (!ctx->doc() || !ctx->is_modified()) {
            autosave().autosave_drop(ctx);
            continue;
        }
        if (!autosave_on) {
            log_line("close", "自動保存が切れているため保存していない変更は残りません: " + ctx->title());
            continue;
        }
        if (ctx->autosave_has_file && ctx->cmd_history.top() == ctx->autosave_top) continue;
        try {
            autosave().autosave_write(*ctx, AutosaveController::autosave_config().second);
        } catch (const std::exception& e) {
            log_line("close", "終了前の自動保存に失敗しました (" + ctx->title() + "): " + e.what());
        }
    }
    if (raster_shutdown_) run_guarded(raster_shutdown_);
    // Nested loops of open dialogs end too, so the close is not held up.
    hide();
    QCoreApplication::exit(0);
}

} // namespace pelmio
