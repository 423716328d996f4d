// Opening drawings in the main window: the open dialog, drops, the recent
// files, the background open with its progress dialog and the synchronous open.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTimer>

#include <chrono>
#include <thread>

#include "app/documents/recent_files_controller.h"
#include "app/layers/layer_panel_controller.h"
#include "app/main_window.h"
#include "app/scene_controller.h"
#include "app/status_bar.h"
#include "app/qt_text.h"
#include "app/theme/theme_controller.h"
#include "app/timing_log.h"
#include "core/base/log.h"

namespace pelmio {
namespace {

QString completion_text(const QString& path, long long count) {
    QString text = QStringLiteral("読み込み完了: ") + QFileInfo(path).fileName();
    if (count > 0) text += QStringLiteral(" (") + with_thousands(count) + QStringLiteral(" エンティティ)");
    return text + QStringLiteral(" — [選択] エンティティをクリック | ホイール: ズーム | 中ボタンドラッグ: パン");
}

} // namespace

void MainWindow::_open_file() {
    const QString start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("DXF/DWG/JWW ファイルを開く"), start,
        QStringLiteral("CAD Files (*.dxf *.dwg *.jww);;DXF (*.dxf);;DWG (*.dwg);;JWW - Jw_cad (*.jww);;All (*)"));
    if (!path.isEmpty()) _open_path_async(path);
}

bool MainWindow::_activate_open_path(const QString& path) {
    if (path.isEmpty()) return false;
    const QString wanted = fold_path(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    for (int i = 0; i < static_cast<int>(_docs.size()); ++i) {
        const DocumentContext& ctx = *_docs[static_cast<std::size_t>(i)];
        if (!ctx.filepath() || !ctx.doc()) continue;
        const QString have =
            fold_path(QDir::cleanPath(QFileInfo(QString::fromStdString(*ctx.filepath())).absoluteFilePath()));
        if (have != wanted) continue;
        if (i != _active_doc) _activate_document(i);
        status->showMessage(QStringLiteral("既に開いています: ") + QFileInfo(path).fileName() +
                                QStringLiteral(" (そのタブを表示)"),
                            4000);
        return true;
    }
    return false;
}

void start_open_worker(const std::shared_ptr<OpenState>& state, const QString& path, DocumentLoader loader,
                       OpenPreparation prep) {
    // The worker owns its copies of what it needs; the record outlives the
    // window if the window goes first.
    std::thread([state, file = path.toStdString(), load = std::move(loader), prep = std::move(prep)] {
        run_open_worker(*state, file, load, prep);
    }).detach();
}

std::optional<ReadAhead> start_read_ahead(const QString& path) {
    if (!ASYNC_OPEN || !opens_as_drawing(path)) return std::nullopt;
    timing_mark("the command-line drawing's read starts");
    ReadAhead read{path, std::make_shared<OpenState>(), QDateTime::currentMSecsSinceEpoch()};
    start_open_worker(read.state, path, default_document_loader(), default_open_preparation());
    return read;
}

void MainWindow::set_read_ahead(ReadAhead read) {
    _drop_read_ahead();
    _read_ahead = std::move(read);
}

void MainWindow::_drop_read_ahead() {
    if (!_read_ahead) return;
    // The worker sees the cancel, stops and lets the drawing go on its own.
    _read_ahead->state->cancel = true;
    _read_ahead.reset();
}

std::shared_ptr<OpenState> MainWindow::_take_read_ahead(const QString& path, qint64& started_ms) {
    if (!_read_ahead) return nullptr;
    if (_read_ahead->path != path) {
        _drop_read_ahead();
        return nullptr;
    }
    started_ms = _read_ahead->started_ms;
    std::shared_ptr<OpenState> state = std::move(_read_ahead->state);
    _read_ahead.reset();
    return state;
}

void MainWindow::_open_path_async(const QString& path) {
    if (!ASYNC_OPEN || !isVisible()) {
        _open_path_sync(path);
        return;
    }
    if (_activate_open_path(path)) return;
    if (_open_dialog) return;  // the dialog is window-modal; a second open waits for the first

    timing_mark("a drawing opens");
    qint64 started_ms = QDateTime::currentMSecsSinceEpoch();
    std::shared_ptr<OpenState> ahead = _take_read_ahead(path, started_ms);
    const std::shared_ptr<OpenState> state = ahead ? ahead : std::make_shared<OpenState>();
    auto* dialog = new QProgressDialog(QFileInfo(path).fileName() + QStringLiteral(" を読み込み中…"),
                                       QStringLiteral("中止"), 0, 100, this);
    dialog->setWindowTitle(QStringLiteral("読み込み"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumDuration(300);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setValue(0);

    // A read begun ahead runs already: the dialog follows it from where it is.
    if (!ahead) start_open_worker(state, path, loader, open_preparation);

    auto* timer = new QTimer(this);
    // Often, so that the scene starts soon after the index stands; the
    // dialog itself follows every OPEN_DIALOG_UPDATE_MS.
    timer->setInterval(OPEN_POLL_MS);
    connect(timer, &QTimer::timeout, this, &MainWindow::_poll_open);
    _open_dialog = OpenJob{state, dialog, timer, path, started_ms};
    timer->start();
}

void MainWindow::_poll_open() {
    if (!_open_dialog) return;
    OpenJob& job = *_open_dialog;
    OpenState& state = *job.state;
    if (job.dialog && job.dialog->wasCanceled()) state.cancel = true;
    std::shared_ptr<HeavyBuild> drawing = state.drawing();
    // The scene starts once the index has measured the drawing's extent,
    // while the index is filed and the snap candidates are still being made.
    if (!drawing && !job.drawing_tried && state.measured && !state.cancel && state.error().isEmpty()) {
        job.drawing_tried = true;
        if (_start_open_drawing(job.state)) drawing = state.drawing();
    }
    // A failed preparation stops the emission as a cancel does.
    if (drawing && (state.cancel || !state.error().isEmpty())) drawing->cancel();
    const bool working = !state.done || (drawing && !state.drawn);
    const bool failed = state.cancel || state.cancelled || !state.error().isEmpty();
    // The scene's items are made in slices while the dialog stays up, so
    // that the window thread is never held for long.
    const bool assembling =
        !working && !failed && drawing &&
        !drawing->finish_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(OPEN_SLICE_MS));
    if (working || assembling) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (job.dialog && now - job.shown_ms >= OPEN_DIALOG_UPDATE_MS) {
            job.shown_ms = now;
            std::optional<std::pair<long long, long long>> progress = state.progress();
            QString phase = state.phase();
            if (drawing) {
                progress = drawing->progress();
                phase = PHASE_DRAW;
            }
            const int seconds = static_cast<int>((now - job.started_ms) / 1000);
            job.dialog->setLabelText(open_progress_label(QFileInfo(job.path).fileName(), phase, progress, seconds));
            if (progress && progress->second > 0)
                job.dialog->setValue(open_progress_value(progress->first, progress->second));
            else
                job.dialog->setValue(job.dialog->value());  // lets the delayed dialog appear
        }
        return;
    }
    if (job.timer) {
        job.timer->stop();
        job.timer->deleteLater();
    }
    if (job.dialog) {
        job.dialog->close();
        job.dialog->deleteLater();
    }
    // The window repaints without the dialog, and answers what waits (the
    // last slice of the scene's items may have been long), before the
    // document is shown; the open counts as running until then.
    constexpr int SHOW_AFTER_MS = 15;
    QTimer::singleShot(SHOW_AFTER_MS, this,
                       [this, finished = job.state, path = job.path] { _complete_open(finished, path); });
}

bool MainWindow::_start_open_drawing(const std::shared_ptr<OpenState>& state) {
    const std::shared_ptr<dxf::Document> doc = state->result();
    if (!doc) return false;
    std::shared_ptr<HeavyBuild> drawing;
    try {
        // The drawing is shown with its own layer states and nothing hidden.
        // The scene takes its tiles from the extent the index measured.
        drawing = start_heavy_build(*doc, theme().canvas_bg().name(), doc_visible_layers(*doc), nullptr, true,
                                    state->scene_extent());
    } catch (const std::exception& e) {
        log_line("open", std::string("the large-drawing scene could not be prepared: ") + e.what());
        return false;
    }
    if (!drawing) return false;
    // The canvas paints the scene itself: its items are made painting
    // nothing, instead of being switched one by one when it is shown.
    drawing->set_paint_disabled(true);
    state->set_drawing(std::move(drawing));
    std::thread([state] { run_draw_worker(*state); }).detach();
    return true;
}

void MainWindow::_complete_open(const std::shared_ptr<OpenState>& finished, const QString& path) {
    _open_dialog.reset();
    const std::shared_ptr<HeavyBuild> drawing = finished->drawing();
    finished->set_drawing(nullptr);
    // A failure stops the scene's emission as a cancel does, and the
    // emission then reports itself cancelled: unless the user cancelled, the
    // failure is what the user is told.
    if (!finished->cancel && !finished->error().isEmpty()) {
        ask(QMessageBox::Critical, QStringLiteral("読み込みエラー"), finished->error(), QMessageBox::Ok);
        return;
    }
    if (finished->cancelled || finished->cancel) {
        status->showMessage(QStringLiteral("読み込みを中止しました"), 4000);
        return;
    }
    try {
        const TimingPhase timing("showing the opened drawing");
        scene().take_opened(drawing ? std::shared_ptr<QGraphicsScene>(drawing->finish().release()) : nullptr,
                            finished->spatial_index(), finished->snap_engine());
        finished->set_spatial_index(nullptr);
        finished->set_snap_engine(nullptr);
        if (std::optional<std::vector<std::string>> extra = finished->extra_layers())
            layer_panel().take_opened_extra_layers(finished->result().get(), std::move(*extra));
        _finish_open(finished->result(), path);
        timing_mark("the opened drawing is shown");
    } catch (const std::exception& e) {
        ask(QMessageBox::Critical, QStringLiteral("読み込みエラー"), QString::fromUtf8(e.what()), QMessageBox::Ok);
    }
    scene().drop_opened();
    layer_panel().drop_opened_extra_layers();
}

void MainWindow::_finish_open(std::shared_ptr<dxf::Document> doc, const QString& path) {
    const long long count = modelspace_count(*doc);
    _add_or_replace_document(std::make_unique<DocumentContext>(std::move(doc), path.toStdString()));
    scene().render_and_show(true);
    _update_undo_redo_state();
    recent_files().store().add(path);
    status->showMessage(completion_text(path, count), 0);
    if (const dxf::Document* opened = _doc()) _report_jww_import(*opened, path);
}

std::shared_ptr<dxf::Document> MainWindow::load_busy(const std::string& path) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct Restore {
        ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;
    return loader(path, {});
}

void MainWindow::_open_path_sync(const QString& path) {
    // This open reads the file itself.
    _drop_read_ahead();
    if (_activate_open_path(path)) return;
    try {
        std::shared_ptr<dxf::Document> doc = load_busy(path.toStdString());
        if (!doc) throw std::runtime_error("図面を読み込めませんでした。");
        const long long count = modelspace_count(*doc);
        if (count > LARGE_DRAWING_ENTITIES) {
            const QString text = QStringLiteral("このDXFには ") + with_thousands(count) +
                                 QStringLiteral(" エンティティが含まれています。\n"
                                                "レンダリング・操作が遅くなる可能性があります。\n\n"
                                                "続行しますか？ (キャンセルで読み込み中止)\n\n"
                                                "ヒント: ライトテーマでは色情報が見やすくなります (Ctrl+Shift+T)");
            if (ask(QMessageBox::Warning, QStringLiteral("大規模図面の警告"), text,
                    QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) != QMessageBox::Ok)
                return;
        }
        _add_or_replace_document(std::make_unique<DocumentContext>(std::move(doc), path.toStdString()));
        scene().render_and_show(true);
        _update_undo_redo_state();
        recent_files().store().add(path);
        status->showMessage(completion_text(path, count), 0);
        if (const dxf::Document* opened = _doc()) _report_jww_import(*opened, path);
    } catch (const std::exception& e) {
        ask(QMessageBox::Critical, QStringLiteral("読み込みエラー"), QString::fromUtf8(e.what()), QMessageBox::Ok);
    }
}

} // namespace pelmio
