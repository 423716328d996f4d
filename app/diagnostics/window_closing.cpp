// Closing the main window in order, the end asked for by a signal, and the
// routing of files dropped on the window or named on the command line.
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include "app/diagnostics/crash_log.h"
#include "app/documents/autosave_controller.h"
#include "app/main_window.h"
#include "app/status_bar.h"
#include "core/base/log.h"

namespace pelmio {
namespace {

const QString SUPPORTED_FORMATS =
    QStringLiteral("対応形式: .dxf / .dwg / .jww (開く) / .pdf (変換 — 複数なら一括変換)");
constexpr int SUPPORTED_FORMATS_MS = 6000;

bool ends_with_any(const QString& path, std::initializer_list<const char*> endings) {
    for (const char* ending : endings)
        if (path.endsWith(QLatin1String(ending), Qt::CaseInsensitive)) return true;
    return false;
}

} // namespace

bool opens_as_drawing(const QString& path) { return ends_with_any(path, {".dxf", ".dwg", ".jww"}); }

QString MainWindow::_handle_dropped_paths(const QStringList& paths) {
    _last_dropped_paths = paths;
    for (const QString& path : paths) {
        if (!opens_as_drawing(path)) continue;
        if (ASYNC_OPEN && isVisible()) _open_path_async(path);
        else _open_path_sync(path);
        return QStringLiteral("dxf");
    }
    QStringList pdfs;
    for (const QString& path : paths)
        if (ends_with_any(path, {".pdf"})) pdfs << path;
    if (capabilities().pdf_vectorizer_available) {
        if (pdfs.size() == 1 && convert_pdf_hook) {
            convert_pdf_hook(pdfs.front());
            return QStringLiteral("pdf_single");
        }
        if (pdfs.size() >= 2 && batch_pdf_hook) {
            batch_pdf_hook(pdfs);
            return QStringLiteral("pdf_batch");
        }
    }
    if (!paths.isEmpty()) status->showMessage(SUPPORTED_FORMATS, SUPPORTED_FORMATS_MS);
    return {};
}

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
    run_guarded([&] { _handle_dropped_paths(paths); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!_closing_on_request) {
        for (int i = 0; i < static_cast<int>(_docs.size()); ++i) {
            if (!_confirm_unsaved(i)) {
                event->ignore();
                return;
            }
        }
        // The batch dialog has no parent: left open it would keep the
        // program running after this window had gone.
        if (batch_dialog_close_hook && !batch_dialog_close_hook()) {
            event->ignore();
            return;
        }
    }
    run_guarded([this] { autosave().autosave_shutdown(); });
    if (raster_shutdown_hook) run_guarded(raster_shutdown_hook);
    QMainWindow::closeEvent(event);
}

void MainWindow::_close_on_request(int signal) {
    log_line("close", "終了の要求を受けました (シグナル " + std::to_string(signal) + ")");
    // No one is there to answer questions: what is not saved is written as
    // an autosave and left for the next start to offer, the rest of this
    // run's autosaves go, and the window closes as after a normal end.
    _closing_on_request = true;
    if (QTimer* timer = autosave().timer()) timer->stop();
    const bool autosave_on = AutosaveController::autosave_config().first;
    for (const auto& owned : _docs) {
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
    if (raster_shutdown_hook) run_guarded(raster_shutdown_hook);
    // Nested loops of open dialogs end too, so the close is not held up.
    hide();
    QCoreApplication::exit(0);
}

} // namespace pelmio
