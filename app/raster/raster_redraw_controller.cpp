/*
 * Redraws a scanned page on a worker, then marks, summarises and opens the drawing. Control runs
 * one way: run_raster_redraw waits for the worker and sorts out failures, open_redrawn loads and
 * shows the file once the user agrees, and show_redraw_review lists the places to check. The queue
 * is modeless and outlives these calls; its rows call back into zoom_to_rect_mm. Both dialogs are
 * held through QPointers, so a destroyed dialog reads as null.
 */
#include "app/raster/raster_redraw_controller.h"

#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRectF>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <optional>

#include "app/canvas/cad_viewport.h"
#include "app/dimensions/dimension_settings_controller.h"
#include "app/documents/open_controller.h"
#include "app/pdf/pdf_convert_controller.h"
#include "app/host/dialog_host.h"
#include "app/host/scene_access.h"
#include "app/host/status_sink.h"
#include "app/support/app_info.h"
#include "app/support/qt_text.h"
#include "app/support/worker.h"
#include "core/base/log.h"
#include "core/base/user_error.h"
#include "modules/pdf/pdf_convert/confidence_marker.h"
#include "modules/pdf/raster_redraw/pipeline.h"

namespace pelmio {
namespace {

constexpr int REDRAW_OPENED_STATUS_MS = 5000;
/// The row's box, kept on the row for its double-click.
constexpr int ROW_BOX_ROLE = Qt::UserRole + 1;

// The library takes paths in the file system's encoding; the next function turns them back for the
// window.
std::string native_path(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString from_native_path(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

QString lines_joined(const std::vector<std::string>& lines) {
    QStringList out;
    for (const std::string& line : lines) out << q(line);
    return out.join(QLatin1Char('\n'));
}

} // namespace

RasterRedrawController::RasterRedrawController(DialogHost& dialogs, StatusSink& status, SceneAccess& scene,
                                               OpenController& opening, DimensionSettingsController& dims,
                                               std::function<void(const QString&)> set_title,
                                               std::function<void(const QRectF&)> zoom_to)
    : dialogs_(dialogs),
      status_(status),
      scene_(scene),
      opening_(opening),
      dims_(dims),
      set_title_(std::move(set_title)),
      zoom_to_(std::move(zoom_to)) {
    // The default redraw. A replacement has to be in place before a run starts, because
    // run_raster_redraw copies this function then.
    redraw_run = [](const std::string& pdf_path, int page, int dpi, double scale_denom, const std::string& vlm,
                    const raster_redraw::RedrawProgress& progress) {
        return raster_redraw::redraw_page(pdf_path, page, dpi, scale_denom, vlm, progress);
    };
}

// Waits for the worker, then goes through the outcomes in order: exception, no result or a cancel
// without a file, failed redraw, failed save. Only a saved drawing reaches the marking and the
// question.
void RasterRedrawController::run_raster_redraw(const QString& pdf_path, int page, const QString& out_path,
                                               double denom) {
    QProgressDialog dialog(QStringLiteral("図面を清書中... (AI読取を含む場合は10〜30分かかります)"),
                           QStringLiteral("キャンセル"), 0, 100, dialogs_.dialog_parent());
    dialog.setWindowTitle(QStringLiteral("ラスタ図面モード: 清書 (実験)"));
    dialog.setWindowModality(Qt::WindowModal);
    // QProgressDialog by default holds itself back for short work; zero removes that wait, and
    // show() below brings it up at once.
    dialog.setMinimumDuration(0);
    dialog.setValue(0);
    dialog.show();
    progress_ = &dialog;
    // Holds converted copies of the arguments, which the worker captures by value together with
    // the redraw function; it therefore needs nothing from this controller.
    const pdf_convert::RedrawRequest request{native_path(pdf_path), page, native_path(out_path), denom};
    const pdf_convert::RedrawRun run = redraw_run;
    WorkerOptions worker_options;
    worker_options.progress_dialog = &dialog;
    const WorkerOutcome outcome = run_worker_blocking(
        [request, run](FunctionWorker& worker) -> std::any {
            return pdf_convert::run_redraw_job(
                request,
                [&worker](const std::string& message, int percent) {
                    // The message arrives as UTF-8 and goes to the window as a signal. The
                    // callback then returns the cancel flag, so each report is also a chance for
                    // the job to stop.
                    emit worker.progress(percent, -1, QString::fromStdString(message));
                    return worker.cancelled();
                },
                run);
        },
        worker_options);
    // The dialog itself lives until this method returns, so the QPointer would not clear by itself
    // before the result boxes appear.
    progress_ = nullptr;
    dialog.close();

    if (outcome.error) {
        dialogs_.ask(QMessageBox::Critical, QStringLiteral("清書エラー"),
                     QStringLiteral("清書中にエラーが発生しました:\n") + outcome.error_text(), QMessageBox::Ok);
        return;
    }
    // The cast names the exact type the worker lambda put into the std::any, optional included;
    // with another type it would give null and the run would end silently.
    const auto* job = std::any_cast<std::optional<pdf_convert::RedrawJobResult>>(&outcome.value);
    // A drawing already saved when the cancel came is finished like any
    // other: leaving it unmarked and unmentioned would hide a file on disk.
    if (!job || !*job || (outcome.cancelled && !(*job)->saved)) return;
    // A reference into outcome, which therefore has to outlive it.
    const pdf_convert::RedrawJobResult& done = **job;
    if (!done.result.success) {
        dialogs_.ask(QMessageBox::Critical, QStringLiteral("清書失敗"),
                     done.result.error.empty() ? QStringLiteral("不明なエラーが発生しました") : q(done.result.error),
                     QMessageBox::Ok);
        return;
    }
    if (done.save_error) {
        dialogs_.ask(QMessageBox::Critical, QStringLiteral("保存エラー"),
                     QStringLiteral("DXF を保存できません:\n") + q(*done.save_error), QMessageBox::Ok);
        return;
    }
    // A copy, because outcome is const and the warning about a replaced file may have to be added.
    raster_redraw::RedrawResult result = done.result;
    // The confidence comes from where the scale was found, not from its value. The marked path may
    // differ from the requested one and is used for everything that follows.
    const pdf_convert::MarkedFile marked =
        mark_converted_file(opening_, request.out_path, pdf_convert::redraw_confidence(result.scale_source));
    // Has to come before the summary lines are built, which is where the user reads it.
    if (const std::string warning = pdf_convert::replaced_file_warning(marked); !warning.empty())
        result.warnings.push_back(warning);
    const QString final_path = from_native_path(marked.path);
    const std::vector<std::string> lines =
        pdf_convert::redraw_summary_lines(result, QFileInfo(final_path).fileName().toStdString());
    // Any answer but Yes leaves the marked file on disk, unopened and without a review queue.
    if (dialogs_.ask(QMessageBox::Question, QStringLiteral("清書完了"), lines_joined(lines),
                     QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes)
        return;
    // Carries the result with the added warning on to the opening and the review; the local result
    // is moved from and not used again.
    pdf_convert::RedrawJobResult opened = done;
    opened.result = std::move(result);
    open_redrawn(opened, final_path);
}

// Loads, hands over the document, stores the scale, renders, then names the window. An exception
// at any of these steps ends in one message box and skips the review.
void RasterRedrawController::open_redrawn(const pdf_convert::RedrawJobResult& job, const QString& path) {
    try {
        std::shared_ptr<dxf::Document> doc = opening_.load_busy(native_path(path));
        // A loader that returns null is treated as a failure, so open_converted_doc is reached
        // only with a document.
        if (!doc) throw UserError("図面を読み込めませんでした。");
        opening_.open_converted_doc(std::move(doc), path);
        // Stored before the rendering below, so that the drawing is first shown with its scale
        // set. A redraw that yields no scale leaves the setting alone.
        if (const std::optional<std::string> scale = pdf_convert::redraw_drawing_scale(job.result))
            dims_.store_drawing_scale(q(*scale));
        scene_.render_and_show(true);
        // The callback may be unset, and calling an empty std::function throws.
        if (set_title_) set_title_(APP_TITLE + QStringLiteral(" — ") + QFileInfo(path).fileName());
        status_.show_status(q(pdf_convert::redraw_opened_status(job.entity_count)), REDRAW_OPENED_STATUS_MS);
    } catch (const std::exception& e) {  // boundary: the failure is a message box, the file stays
        dialogs_.ask(QMessageBox::Critical, QStringLiteral("読み込みエラー"),
                     QStringLiteral("清書した DXF を開けません:\n") + QString::fromUtf8(e.what()), QMessageBox::Ok);
        return;
    }
    // Reached only when the drawing opened, since the catch above returns: the rows point to
    // places in that drawing.
    show_redraw_review(job.result);
}

// Builds the queue as a modeless window, so the user can work in the drawing while going through
// the rows.
void RasterRedrawController::show_redraw_review(const raster_redraw::RedrawResult& result) {
    const std::vector<pdf_convert::ReviewItem> items = pdf_convert::redraw_review_items(result);
    if (items.empty()) return;
    auto* dialog = new QDialog(dialogs_.dialog_parent());
    // The dialog is made on the heap because it outlives this method; closing deletes it, and
    // review_ then becomes null.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(false);
    dialog->setWindowTitle(QStringLiteral("🧹 清書レビュー — 要確認キュー"));
    dialog->resize(420, 340);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(QStringLiteral("要確認 %1 件 — ダブルクリックでその場所へズーム\n"
                                                "(TODO=マゼンタ枠 / CHECK=橙線。レイヤ選択でまとめて削除可)")
                                     .arg(items.size()),
                                 dialog));
    auto* list = new QListWidget(dialog);
    list->setObjectName(QStringLiteral("redraw_review_list"));
    for (std::size_t k = 0; k < items.size(); ++k) {
        auto* row = new QListWidgetItem(QStringLiteral("%1. %2").arg(k + 1).arg(q(items[k].label)), list);
        const dxf::Box& b = items[k].box;
        // The box is stored by its corners without turning y over: top() holds ymin and bottom()
        // holds ymax. A box from (10, 20) to (30, 50) reads back as left 10, top 20, right 30,
        // bottom 50, the order in which the handler below passes it on.
        row->setData(ROW_BOX_ROLE, QRectF(QPointF(b.xmin, b.ymin), QPointF(b.xmax, b.ymax)));
    }
    // With the dialog as context, the connection ends when the dialog is destroyed.
    QObject::connect(list, &QListWidget::itemDoubleClicked, dialog, [this](QListWidgetItem* row) {
        const QRectF box = row->data(ROW_BOX_ROLE).toRectF();
        zoom_to_rect_mm(box.left(), box.top(), box.right(), box.bottom());
    });
    layout->addWidget(list);
    auto* close = new QPushButton(QStringLiteral("閉じる"), dialog);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    layout->addWidget(close);
    // a later queue takes the window's reference; the earlier stays until closed
    review_ = dialog;
    // Placed before show(), so the queue does not first appear over the centre.
    place_beside_centre(*dialog);
    dialog->show();
}

void RasterRedrawController::place_beside_centre(QDialog& dialog) {
    // A dialog opens centred over its window, which is where a row's
    // double-click brings the place to check: the queue would hide it. It goes
    // to the canvas's top-right corner instead, clear of the centre.
    QWidget* port = scene_.canvas().viewport();
    if (!port) return;
    // The canvas in screen coordinates, which is what move() takes for a window.
    const QRect canvas(port->mapToGlobal(QPoint(0, 0)), port->size());
    // The dialog has not been shown yet, so its size may still be below what its layout needs; the
    // larger of the two is used.
    const QSize size = dialog.size().expandedTo(dialog.minimumSizeHint());
    constexpr int MARGIN = 8;
    // Right-aligned with a margin, but not past the canvas's left edge. A canvas from x 100, 1000
    // wide, has right() 1099, so a 420-wide queue starts at 671; with a 300-wide canvas the sum
    // gives -29 and the left edge 100 is used.
    const int x = std::max(canvas.left(), canvas.right() - size.width() - MARGIN);
    dialog.move(x, canvas.top() + MARGIN);
}

void RasterRedrawController::zoom_to_rect_mm(double x0, double y0, double x1, double y1) {
    // The zoom shows this target rather than the bare box.
    const dxf::Box target = pdf_convert::zoom_target_rect(x0, y0, x1, y1);
    try {
        // Without a callback the double-click does nothing.
        if (zoom_to_) zoom_to_(QRectF(QPointF(target.xmin, target.ymin), QPointF(target.xmax, target.ymax)));
    } catch (const std::exception& e) {  // boundary: a queue row that cannot zoom leaves the view
        // Logged and not shown in a box, so the user can simply go on to the next row.
        log_line("redraw", std::string("the zoom to a queued place failed: ") + e.what());
    }
}

} // namespace pelmio
