#include "app/documents/open_controller.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>

#include <chrono>
#include <initializer_list>
#include <thread>
#include <utility>

#include "app/command_table/command_table.h"
#include "app/dimensions/dimension_settings_controller.h"
#include "app/documents/recent_files_controller.h"
#include "app/layers/layer_panel_controller.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/scene_access.h"
#include "app/host/status_sink.h"
#include "app/support/app_info.h"
#include "app/support/qt_text.h"
#include "app/theme/theme_controller.h"
#include "app/support/timing_log.h"
#include "core/base/log.h"
#include "modules/io/dwg/dwg_errors.h"
#include "modules/io/dxf_load/dwg_document.h"
#include "modules/state/coord_basis/coord_basis.h"
#include "modules/io/jww_reader/jww_convert.h"
#include "modules/io/jww_reader/jww_paper.h"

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

QString completion_text(const QString& path, long long count) {
    QString text = QStringLiteral("読み込み完了: ") + QFileInfo(path).fileName();
    if (count > 0) text += QStringLiteral(" (") + with_thousands(count) + QStringLiteral(" エンティティ)");
    return text + QStringLiteral(" — [選択] エンティティをクリック | ホイール: ズーム | 中ボタンドラッグ: パン");
}

/// Two names of one file compare equal: absolute, cleaned and case-folded.
QString file_key(const QString& path) { return fold_path(QDir::cleanPath(QFileInfo(path).absoluteFilePath())); }

} // namespace

bool opens_as_drawing(const QString& path) { return ends_with_any(path, {".dxf", ".dwg", ".jww"}); }

OpenController::OpenController(DocumentAccess& docs, StatusSink& status, DialogHost& dialogs, SceneAccess& scene,
                               const std::vector<std::unique_ptr<DocumentContext>>& documents, ThemeController& theme,
                               LayerPanelController& layer_panel, RecentFilesController& recent_files, Calls calls)
    : docs_(docs),
      status_(status),
      dialogs_(dialogs),
      scene_(scene),
      documents_(documents),
      theme_(theme),
      layer_panel_(layer_panel),
      recent_files_(recent_files),
      calls_(std::move(calls)) {}

void OpenController::register_commands(CommandTable& table) {
    table.add_run(CommandId::open_file, [this] { open_file(); });
}

void OpenController::open_file() {
    const QString start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString path = QFileDialog::getOpenFileName(
        dialogs_.dialog_parent(), QStringLiteral("DXF/DWG/JWW ファイルを開く"), start,
        QStringLiteral("CAD Files (*.dxf *.dwg *.jww);;DXF (*.dxf);;DWG (*.dwg);;JWW - Jw_cad (*.jww);;All (*)"));
    if (!path.isEmpty()) open_path_async(path);
}

int OpenController::tab_showing(const QString& path) const {
    if (path.isEmpty()) return -1;
    const QString wanted = file_key(path);
    for (int i = 0; i < static_cast<int>(documents_.size()); ++i) {
        const DocumentContext& ctx = *documents_[static_cast<std::size_t>(i)];
        if (!ctx.filepath() || !ctx.doc()) continue;
        if (file_key(QString::fromStdString(*ctx.filepath())) == wanted) return i;
    }
    return -1;
}

bool OpenController::activate_open_path(const QString& path) {
    const int index = tab_showing(path);
    if (index < 0) return false;
    calls_.bring_forward(index);
    status_.show_status(QStringLiteral("既に開いています: ") + QFileInfo(path).fileName() +
                            QStringLiteral(" (そのタブを表示)"),
                        4000);
    return true;
}

void start_open_worker(const std::shared_ptr<OpenState>& state, const QString& path, DocumentLoader loader,
                       OpenPreparation prep) {
    // The worker owns its copies of what it needs; the record outlives the
    // window if the window goes first.
    std::thread([state, file = path.toStdString(), load = std::move(loader), prep = std::move(prep)] {
        run_open_worker(state, file, load, prep);
    }).detach();
}

std::optional<ReadAhead> start_read_ahead(const QString& path) {
    if (!ASYNC_OPEN || !opens_as_drawing(path)) return std::nullopt;
    timing_mark("the command-line drawing's read starts");
    ReadAhead read{path, std::make_shared<OpenState>(), QDateTime::currentMSecsSinceEpoch()};
    start_open_worker(read.state, path, default_document_loader(), default_open_preparation());
    return read;
}

void OpenController::set_read_ahead(ReadAhead read) {
    drop_read_ahead();
    read_ahead_ = std::move(read);
}

void OpenController::drop_read_ahead() {
    if (!read_ahead_) return;
    // The worker sees the cancel, stops and lets the drawing go on its own.
    read_ahead_->state->cancel = true;
    read_ahead_.reset();
}

std::shared_ptr<OpenState> OpenController::take_read_ahead(const QString& path, qint64& started_ms) {
    if (!read_ahead_) return nullptr;
    if (read_ahead_->path != path) {
        drop_read_ahead();
        return nullptr;
    }
    started_ms = read_ahead_->started_ms;
    std::shared_ptr<OpenState> state = std::move(read_ahead_->state);
    read_ahead_.reset();
    return state;
}

void OpenController::open_path_async(const QString& path) {
    if (!ASYNC_OPEN || !dialogs_.dialog_parent()->isVisible()) {
        open_path_sync(path);
        return;
    }
    if (activate_open_path(path)) return;
    if (job_) return;  // the dialog is window-modal; a second open waits for the first

    timing_mark("a drawing opens");
    qint64 started_ms = QDateTime::currentMSecsSinceEpoch();
    std::shared_ptr<OpenState> ahead = take_read_ahead(path, started_ms);
    const std::shared_ptr<OpenState> state = ahead ? ahead : std::make_shared<OpenState>();
    auto* dialog = new QProgressDialog(QFileInfo(path).fileName() + QStringLiteral(" を読み込み中…"),
                                       QStringLiteral("中止"), 0, 100, dialogs_.dialog_parent());
    dialog->setWindowTitle(QStringLiteral("読み込み"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumDuration(300);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setValue(0);

    // A read begun ahead runs already: the dialog follows it from where it is.
    if (!ahead) start_open_worker(state, path, loader, open_preparation);

    auto* timer = new QTimer(dialogs_.dialog_parent());
    // Often, so that the scene starts soon after the index stands; the
    // dialog itself follows every OPEN_DIALOG_UPDATE_MS.
    timer->setInterval(OPEN_POLL_MS);
    QObject::connect(timer, &QTimer::timeout, dialogs_.dialog_parent(), [this] { poll_open(); });
    job_ = OpenJob{state, dialog, timer, path, started_ms};
    timer->start();
}

void OpenController::poll_open() {
    if (!job_) return;
    OpenJob& job = *job_;
    OpenState& state = *job.state;
    if (job.dialog && job.dialog->wasCanceled()) state.cancel = true;
    std::shared_ptr<HeavyBuild> drawing = state.drawing();
    // The scene starts once the index has measured the drawing's extent,
    // while the index is filed and the snap candidates are still being made.
    if (!drawing && !job.drawing_tried && state.measured && !state.cancel && state.error().isEmpty()) {
        job.drawing_tried = true;
        if (start_open_drawing(job.state)) drawing = state.drawing();
    }
    // A failed preparation stops the emission as a cancel does.
    if (drawing && (state.cancel || !state.error().isEmpty())) drawing->cancel();
    const bool emitting = drawing && !state.drawn;
    const bool failed = state.cancel || state.cancelled || !state.error().isEmpty();
    // The scene's items are made in slices while the dialog stays up, so
    // that the window thread is never held for long; as soon as the scene
    // is emitted, while the index may still be filed.
    bool assembling = false;
    if (!emitting && !failed && drawing && !job.assembled) {
        job.assembled =
            drawing->finish_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(OPEN_SLICE_MS));
        assembling = !job.assembled;
    }
    // A heavy drawing is shown once its scene stands and the layer panel
    // has what it needs; its index is taken when it has been filed.
    const bool shown_early = drawing && !emitting && job.assembled && state.extra_layers().has_value();
    if ((!state.done && !shown_early) || emitting || assembling) {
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
    QTimer::singleShot(SHOW_AFTER_MS, dialogs_.dialog_parent(),
                       [this, finished = job.state, path = job.path] { complete_open(finished, path); });
}

bool OpenController::start_open_drawing(const std::shared_ptr<OpenState>& state) {
    const std::shared_ptr<dxf::Document> doc = state->result();
    if (!doc) return false;
    std::shared_ptr<HeavyBuild> drawing;
    try {
        // The drawing is shown with its own layer states and nothing hidden.
        // The scene takes its tiles from the extent the index measured.
        drawing = start_heavy_build(*doc, theme_.canvas_bg().name(), doc_visible_layers(*doc), nullptr, true,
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

void OpenController::complete_open(const std::shared_ptr<OpenState>& finished, const QString& path) {
    job_.reset();
    const std::shared_ptr<HeavyBuild> drawing = finished->drawing();
    finished->set_drawing(nullptr);
    // A failure stops the scene's emission as a cancel does, and the
    // emission then reports itself cancelled: unless the user cancelled, the
    // failure is what the user is told.
    if (!finished->cancel && !finished->error().isEmpty()) {
        // Nothing is shown: the snap worker may stop.
        finished->cancel = true;
        dialogs_.show_with_details(QMessageBox::Critical, QStringLiteral("読み込みエラー"), finished->error(),
                                   finished->error_detail());
        return;
    }
    if (finished->cancelled || finished->cancel) {
        finished->cancel = true;  // the snap worker too
        status_.show_status(QStringLiteral("読み込みを中止しました"), 4000);
        return;
    }
    try {
        const TimingPhase timing("showing the opened drawing");
        // Asked before the engine: a worker ending in between is awaited
        // and delivers its engine through the record.
        const bool snapped = finished->snapped;
        const bool indexed = finished->done;
        // Once the drawing has been handed to the canvas (or that failed)
        // the snap candidates may take the processors.
        const auto let_snap_begin = qScopeGuard([&finished] { finished->shown = true; });
        scene_.take_opened(drawing ? std::shared_ptr<QGraphicsScene>(drawing->finish().release()) : nullptr,
                                    indexed ? finished->spatial_index() : nullptr, finished->snap_engine());
        if (indexed) finished->set_spatial_index(nullptr);
        else scene_.take_opened_index_worker(finished);
        if (snapped) finished->set_snap_engine(nullptr);
        else scene_.take_opened_snap_worker(finished);
        if (std::optional<std::vector<std::string>> extra = finished->extra_layers())
            layer_panel_.take_opened_extra_layers(finished->result().get(), std::move(*extra));
        const std::shared_ptr<dxf::Document> doc = finished->result();
        const long long count = modelspace_count(*doc);
        show_opened(doc, path, count, finished->dim_size_hint());
        timing_mark("the opened drawing is shown");
    } catch (const std::exception& e) {  // boundary: the failure is a message box
        dialogs_.ask(QMessageBox::Critical, QStringLiteral("読み込みエラー"), QString::fromUtf8(e.what()),
                     QMessageBox::Ok);
    }
    scene_.drop_opened();
    layer_panel_.drop_opened_extra_layers();
}

void OpenController::show_opened(std::shared_ptr<dxf::Document> doc, const QString& path, long long count,
                                 std::optional<std::optional<dim_autosize::DimSizeHint>> dim_hint) {
    auto ctx = std::make_unique<DocumentContext>(std::move(doc), path.toStdString());
    // A drawing read from JWW was converted at one scale of the file: the
    // scale button shows it, as it shows a conversion's.
    if (const std::optional<JwwStats> stats = jww_stats(*ctx->doc())) {
        const JwwDrawingScale scale = jww_drawing_scale(*stats);
        ctx->drawing_scale = coord_basis::scale_text(scale.denominator);
        ctx->drawing_scale_source = "Jw_cad の図面から: " + scale.source;
    }
    calls_.add_document(std::move(ctx));
    if (dim_hint) calls_.take_dim_hint(std::move(*dim_hint));
    scene_.render_and_show(true);
    docs_.update_undo_redo_state();
    recent_files_.store().add(path);
    status_.show_status(completion_text(path, count), 0);
    if (const dxf::Document* opened = docs_.document()) {
        report_jww_import(*opened, path);
        report_dwg_losses(*opened);
    }
}

void OpenController::report_dwg_losses(const dxf::Document& doc) {
    const DwgInfo* info = dwg_info(doc);
    if (!info) return;
    const DwgLosses losses = dwg_losses(*info);
    if (losses.empty()) return;
    const QString status = QString::fromStdString(dwg_loss_status(losses));
    status_.show_status(status, 0);
    dialogs_.show_with_details(QMessageBox::Information, QStringLiteral("DWG の読み込み"),
                               status + QStringLiteral("。\n取り込めなかった図形の種類と件数は「詳細」に示します。"),
                               QString::fromStdString(dwg_loss_details(losses)));
}

void OpenController::report_jww_import(const dxf::Document& doc, const QString& path) {
    const std::optional<JwwStats> stats = jww_stats(doc);
    if (!stats) return;
    try {
        status_.show_status(QString::fromStdString(jww_import_report(*stats)), JWW_REPORT_MS);
    } catch (const std::exception& e) {
        log_line("jww", "no import report for " + path.toStdString() + ": " + e.what());
    }
}

void OpenController::open_converted_doc(std::shared_ptr<dxf::Document> doc, const QString& path) {
    calls_.add_document(std::make_unique<DocumentContext>(std::move(doc), path.toStdString()));
    calls_.sync_doc_tab_title();
    docs_.update_undo_redo_state();
}

void OpenController::follow_kept_copy(const QString& replaced, const QString& kept_at) {
    // Changed or not, the tab keeps the drawing the user is looking at; only
    // the file behind it moves to where that content now lies. The new
    // result opens in a tab of its own when the user asks for it.
    if (kept_at.isEmpty() || file_key(kept_at) == file_key(replaced)) return;
    for (int index = tab_showing(replaced); index >= 0; index = tab_showing(replaced)) {
        documents_[static_cast<std::size_t>(index)]->set_filepath(kept_at.toStdString());
        if (calls_.retitle) calls_.retitle(index);
    }
}

std::shared_ptr<dxf::Document> OpenController::load_busy(const std::string& path) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct Restore {
        ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;
    return loader(path, {});
}

void OpenController::open_path_sync(const QString& path) {
    // This open reads the file itself.
    drop_read_ahead();
    if (activate_open_path(path)) return;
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
            if (dialogs_.ask(QMessageBox::Warning, QStringLiteral("大規模図面の警告"), text,
                             QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) != QMessageBox::Ok)
                return;
        }
        show_opened(std::move(doc), path, count);
    } catch (const DwgConvertError& e) {  // boundary: the explanation in the box, the technical detail behind it
        const DwgErrorText text = dwg_error_text(e);
        dialogs_.show_with_details(QMessageBox::Critical, QStringLiteral("読み込みエラー"), QString::fromStdString(text.text),
                                   QString::fromStdString(text.detail));
    } catch (const std::exception& e) {  // boundary: the failure is a message box
        dialogs_.ask(QMessageBox::Critical, QStringLiteral("読み込みエラー"), QString::fromUtf8(e.what()), QMessageBox::Ok);
    }
}

void OpenController::cancel_opens() {
    // A background open still running finds its record cancelled and ends
    // on its own; the window no longer waits for a read.
    drop_read_ahead();
    if (!job_) return;
    const std::shared_ptr<OpenState> state = job_->state;
    state->cancel = true;
    if (std::shared_ptr<HeavyBuild> drawing = state->drawing()) {
        // A scene being emitted belongs to this thread: once the emission
        // has seen the cancel (within a few hundred entities) it is let go
        // here, not on the worker when the worker drops the open's record.
        drawing->cancel();
        constexpr auto LONGEST_WAIT = std::chrono::seconds(3);
        const auto until = std::chrono::steady_clock::now() + LONGEST_WAIT;
        while (!state->drawn && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (state->drawn) state->set_drawing(nullptr);
        else log_line("open", "the emission of a drawing did not stop in time while the window closed");
    }
}

QString OpenController::handle_dropped_paths(const QStringList& paths) {
    last_dropped_paths_ = paths;
    for (const QString& path : paths) {
        if (!opens_as_drawing(path)) continue;
        if (ASYNC_OPEN && dialogs_.dialog_parent()->isVisible()) open_path_async(path);
        else open_path_sync(path);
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
    if (!paths.isEmpty()) status_.show_status(SUPPORTED_FORMATS, SUPPORTED_FORMATS_MS);
    return {};
}

} // namespace pelmio
