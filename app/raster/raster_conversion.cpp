/*
 * Converts one scanned page to a drawing and leads the user through the result. The job runs on a
 * worker while the calling method waits; its answer and a preview image come back together in one
 * std::any. The window side then passes a fixed row of exits: error, no answer, cancelled without
 * a file, failed conversion, failed save. What gets through is marked, summarised and offered in
 * the done box, whose answer opens the drawing, leaves it, or measures two points and runs the
 * whole conversion again.
 */
#include "app/raster/raster_conversion.h"

#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <iostream>

#include <opencv2/imgproc.hpp>

#include "app/host/dialog_host.h"
#include "app/pdf/two_point_calibration_dialog.h"
#include "app/support/qt_text.h"
#include "app/support/worker.h"
#include "modules/pdf/pdf_convert/confidence_marker.h"
#include "modules/pdf/pdf_convert/raster_summary.h"
#include "modules/pdf/raster_vectorizer/page_gray.h"

namespace pelmio {
namespace {

// The share of each pixel's darkness that the preview keeps, so the blue segments stand out over
// the page; white stays white.
constexpr double PREVIEW_LIGHTEN = 0.35;

// Paths reach the library in the file system's own encoding, which need not be UTF-8; the next
// function undoes this one. Texts meant for display go through UTF-8 instead.
std::string raster_native(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString raster_from_native(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

QString raster_joined(const std::vector<std::string>& lines) {
    QStringList out;
    for (const std::string& line : lines) out << q(line);
    return out.join(QLatin1Char('\n'));
}

/// What the worker hands back: the job's answer and, for a saved result,
/// the preview thumbnail, drawn there so that the window thread only shows it.
struct RasterWorkerAnswer {
    // Empty when the job handed back no result; the run then ends without a message.
    std::optional<batch_conversion::RasterJobResult> job;
    QImage preview;
};

// Copies the request into plain library types on the window thread, so the worker gets values of
// its own and does not read the caller's request.
batch_conversion::RasterJobRequest job_request(const RasterRequest& r) {
    batch_conversion::RasterJobRequest j;
    j.pdf_path = raster_native(r.pdf_path);
    j.page_index = r.page_index;
    j.out_path = raster_native(r.out_path);
    j.denominator = r.denominator;
    j.config = r.config.toStdString();
    j.extract_regions = r.extract_regions;
    j.bridge_openings = r.bridge_openings;
    j.axis_correction = r.axis_correction;
    return j;
}

} // namespace

// Renders the page, lightens it, draws the segments over it in full size and only then shrinks the
// picture, so page and segments are scaled together.
QImage build_raster_preview_pixmap(const QString& pdf_path, int page_index, const std::vector<dxf::Segment>& segments,
                                   double px_to_mm, int dpi, int max_w, int max_h) {
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // values; the scale below divides by it.
    if (segments.empty() || !(px_to_mm > 0.0)) return {};
    try {
        const cv::Mat gray = raster_vectorizer::load_page_gray(raster_native(pdf_path), page_index, dpi);
        if (gray.empty()) return {};
        cv::Mat light(gray.size(), CV_8UC1);
        uchar table[256];
        // Scales the distance from white and cuts off the fraction: black 0 becomes 165, 128
        // becomes 210 and 255 stays 255.
        for (int g = 0; g < 256; ++g) table[g] = static_cast<uchar>(255.0 - (255.0 - g) * PREVIEW_LIGHTEN);
        // The inner Mat only wraps the local table without copying it, which is enough because LUT
        // has finished reading it when the call returns.
        cv::LUT(gray, cv::Mat(1, 256, CV_8UC1, table), light);
        cv::Mat colour;
        cv::cvtColor(light, colour, cv::COLOR_GRAY2BGR);
        // Preview pixels per real millimetre. px_to_mm belongs to the job's resolution, so the dpi
        // ratio is applied first: a ratio of 0.2 with px_to_mm of 10 gives 0.02, and 5000 mm
        // become 100 pixels.
        const double k = dpi / batch_conversion::RASTER_JOB_DPI / px_to_mm;
        const double h = colour.rows;
        const cv::Scalar blue(200, 80, 0);  // blue, green, red
        for (const dxf::Segment& s : segments) {
            // Drawing y runs upwards and image rows run downwards, so y is taken from the page
            // height: at 700 rows, a y of 100 pixels lands on row 600. Rounding to the nearest
            // pixel avoids the shift that a bare cast would give.
            const cv::Point a(static_cast<int>(std::nearbyint(s.a.x * k)), static_cast<int>(std::nearbyint(h - s.a.y * k)));
            const cv::Point b(static_cast<int>(std::nearbyint(s.b.x * k)), static_cast<int>(std::nearbyint(h - s.b.y * k)));
            cv::line(colour, a, b, blue, 1, cv::LINE_AA);
        }
        // The smaller ratio makes both sides fit and keeps the proportions. A 920 × 400 page
        // against 460 × 320 gives 0.5 and 0.8, so it becomes 460 × 200. A page that already fits
        // is not enlarged.
        const double f = std::min(static_cast<double>(max_w) / colour.cols, static_cast<double>(max_h) / colour.rows);
        if (f < 1.0) {
            // A very long, thin page could round one side down to 0, which cv::resize refuses; the
            // floor of 1 prevents that.
            const cv::Size size(std::max(1, static_cast<int>(colour.cols * f)), std::max(1, static_cast<int>(colour.rows * f)));
            cv::Mat small;
            // Area averaging fades thin lines when shrinking, where picking single pixels could
            // drop them altogether.
            cv::resize(colour, small, size, 0, 0, cv::INTER_AREA);
            colour = small;
        }
        cv::Mat rgb;
        cv::cvtColor(colour, rgb, cv::COLOR_BGR2RGB);
        // This QImage constructor only borrows the pixels of rgb, which are freed on return;
        // copy() gives the result its own. The step is passed because QImage would otherwise
        // assume its own row alignment.
        return QImage(rgb.data, rgb.cols, rgb.rows, static_cast<qsizetype>(rgb.step), QImage::Format_RGB888).copy();
    } catch (const std::exception& e) {  // boundary: the done box then shows no preview
        // Swallowed here because the caller is the worker function that still holds the job's
        // answer: an exception leaving this method would lose the result of a drawing already
        // saved.
        std::cerr << "[raster] プレビューを作れません: " << e.what() << '\n';
        return {};
    }
}

RasterConversion::RasterConversion(DialogHost& dialogs, PdfConvertController& pdf) : dialogs_(dialogs), pdf_(pdf) {
    job = [](const batch_conversion::RasterJobRequest& request, const pdf_vectorizer::ProgressCallback& progress,
             const std::function<bool()>& cancelled) {
        return batch_conversion::run_raster_job(request, progress, cancelled);
    };
}

// Returns only when the run and its boxes are over. The two-point choice calls this method again
// with a changed request, so a user may calibrate several times in a row.
void RasterConversion::run_raster_conversion(const RasterRequest& request) {
    if (request.config == QStringLiteral("redraw")) {
        if (run_raster_redraw)
            run_raster_redraw(request);
        else
            dialogs_.ask(QMessageBox::Information, QStringLiteral("ラスタ図面モード: PDF→DXF 変換"),
                         QStringLiteral("清書 (直交・寸法駆動) は、この版ではまだ使えません。"), QMessageBox::Ok);
        return;
    }
    QProgressDialog dialog(QStringLiteral("ラスタ図面を解析中..."), QStringLiteral("キャンセル"), 0, 100,
                           dialogs_.dialog_parent());
    show_conversion_progress(dialog, QStringLiteral("ラスタ図面モード: PDF→DXF 変換"));
    // Points at a dialog on this method's stack, so it has to be cleared before the method goes on
    // to the result boxes.
    progress_ = &dialog;
    // A copy, so the worker does not reach into this object and replacing the seam during a run
    // affects only later runs.
    const auto run = job;
    const batch_conversion::RasterJobRequest job_req = job_request(request);
    WorkerOptions options;
    options.progress_dialog = &dialog;
    const QString pdf_path = request.pdf_path;
    const int page_index = request.page_index;
    const WorkerOutcome outcome = run_worker_blocking(
        [run, job_req, pdf_path, page_index](FunctionWorker& worker) -> std::any {
            // Each progress report also returns the cancel flag, and the job gets a second
            // callback to ask for it without reporting.
            const pdf_vectorizer::ProgressCallback progress = [&worker](const std::string& message, int percent) {
                emit worker.progress(percent, -1, QString::fromStdString(message));
                return worker.cancelled();
            };
            RasterWorkerAnswer answer;
            answer.job = run(job_req, progress, [&worker] { return worker.cancelled(); });
            // The preview is a QImage because, unlike QPixmap, it may be made off the window
            // thread. Without a saved file no done box follows, so the rendering is spared.
            if (answer.job && answer.job->saved)
                answer.preview = build_raster_preview_pixmap(pdf_path, page_index, answer.job->res.segments_mm,
                                                             answer.job->res.px_to_mm);
            return answer;
        },
        options);
    // Cleared by hand because the dialog object lives until this method ends: progress_dialog()
    // would otherwise still name it while the boxes below are open.
    progress_ = nullptr;
    dialog.close();

    if (outcome.error) {
        dialogs_.ask(QMessageBox::Critical, QStringLiteral("変換エラー"),
                     QStringLiteral("ラスタ変換中にエラーが発生しました:\n") + outcome.error_text(), QMessageBox::Ok);
        return;
    }
    // The pointer form of any_cast gives null instead of throwing when no answer was stored. The
    // pointer looks into outcome, which must stay alive until the preview has been shown.
    const auto* answer = std::any_cast<RasterWorkerAnswer>(&outcome.value);
    if (!answer || !answer->job) return;
    // A copy that can be changed, since a warning may be added below.
    batch_conversion::RasterJobResult result = *answer->job;
    // A cancel that came while the drawing was saved leaves a saved file:
    // it is marked, summarised and offered like any other.
    if (outcome.cancelled && !result.saved) return;
    if (!result.res.success) {
        dialogs_.ask(QMessageBox::Critical, QStringLiteral("変換失敗"),
                     result.res.error.empty() ? QStringLiteral("不明なエラーが発生しました") : q(result.res.error),
                     QMessageBox::Ok);
        return;
    }
    if (result.save_error) {
        dialogs_.ask(QMessageBox::Critical, QStringLiteral("保存エラー"),
                     QStringLiteral("DXF を保存できません:\n") + q(*result.save_error), QMessageBox::Ok);
        return;
    }

    const std::string confidence = pdf_convert::raster_scale_confidence(result.res);
    // Marking may settle on another path than the requested one; from here on marked.path names
    // the file, for the summary, the re-run and the opening.
    const pdf_convert::MarkedFile marked = pdf_.mark_converted(job_req.out_path, confidence);
    // Added before the summary lines are built, or the user would not see it there.
    if (const std::string warning = pdf_convert::replaced_file_warning(marked); !warning.empty())
        result.res.warnings.push_back(warning);
    const QString path = raster_from_native(marked.path);
    // The file name goes in as UTF-8, not in the native encoding, because raster_joined reads the
    // lines back as UTF-8.
    const std::vector<std::string> lines = pdf_convert::raster_summary_lines(
        result.res, QFileInfo(path).fileName().toStdString(), confidence,
        {job_req.config, request.extract_regions, result.region_count, result.bridge_count});
    const QString choice =
        raster_done_choice(raster_joined(lines), pdf_convert::should_offer_recalib(confidence), answer->preview);
    if (choice == RASTER_RECALIB) {
        const std::optional<double> denominator = ask_two_points(request);
        // Giving up the calibration ends the run: the saved file stays but is not opened.
        if (!denominator) return;
        // Everything else is kept from the first request. The measured denominator replaces the
        // old one, the earlier axis correction is dropped, and the output goes to the file just
        // marked.
        RasterRequest again = request;
        again.denominator = *denominator;
        again.axis_correction.reset();
        again.out_path = path;
        run_raster_conversion(again);
        return;
    }
    if (choice == RASTER_OPEN) open_result(result, request, path);
}

// Gives no value when the dialog is dismissed, when it has no calibration, or after an error has
// been shown; the caller treats these alike.
std::optional<double> RasterConversion::ask_two_points(const RasterRequest& request) {
    try {
        TwoPointCalibrationDialog dialog(request.pdf_path, request.page_index, dialogs_.dialog_parent());
        if (dialogs_.exec_dialog(dialog) != QDialog::Accepted) return std::nullopt;
        const std::optional<pdf_scale::TwoPointCalibration> picks = dialog.get_calibration();
        if (!picks) return std::nullopt;
        return pdf_convert::two_point_denominator({picks->x1, picks->y1}, {picks->x2, picks->y2}, picks->real_mm);
    } catch (const std::exception& e) {  // boundary: a page that cannot be shown is told, the file stays
        dialogs_.ask(QMessageBox::Critical, QStringLiteral("PDFエラー"),
                     QStringLiteral("PDF を開けません: ") + QString::fromUtf8(e.what()), QMessageBox::Ok);
        return std::nullopt;
    }
}

QString RasterConversion::raster_done_choice(const QString& summary, bool offer_recalib, const QImage& preview) {
    if (done_choice_hook) return done_choice_hook(summary, offer_recalib, preview);
    QMessageBox box(QMessageBox::Question, QStringLiteral("ラスタ変換完了"), summary, QMessageBox::NoButton,
                    dialogs_.dialog_parent());
    // The preview takes the place of the question icon; a null image leaves the icon.
    if (!preview.isNull()) box.setIconPixmap(QPixmap::fromImage(preview));
    // Beside the 460-pixel preview the box's width limit leaves the text
    // about 420 pixels: held there the long warnings wrap, instead of
    // running off the right edge or into a column taller than the screen.
    box.setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label { min-width: 420px; max-width: 420px; }"));
    // Without the offer a plain Yes/No box does, and whatever is not Yes counts as close.
    if (!offer_recalib) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        return run_box(dialogs_, box) == QMessageBox::Yes ? RASTER_OPEN : RASTER_CLOSE;
    }
    QPushButton* open = box.addButton(QStringLiteral("開く"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("閉じる"), QMessageBox::RejectRole);
    QPushButton* recalib = box.addButton(QStringLiteral("🎯 2点校正でやり直す"), QMessageBox::ActionRole);
    recalib->setToolTip(QStringLiteral("PDF上で既知寸法の両端2点をクリックして実効縮尺を確定し、\n"
                                       "同じ設定でこのページを変換し直します (縮小コピー・表題切断でも確実)。"));
    box.setDefaultButton(open);
    dialogs_.exec_dialog(box);
    // Buttons added with own texts have no standard result code, so the clicked button itself is
    // compared. Escape or closing the window falls through to close.
    if (box.clickedButton() == recalib) return RASTER_RECALIB;
    if (box.clickedButton() == open) return RASTER_OPEN;
    return RASTER_CLOSE;
}

void RasterConversion::open_result(const batch_conversion::RasterJobResult& result, const RasterRequest& request,
                                   const QString& path) {
    std::optional<QString> scale;
    if (result.res.scale_denom) scale = q(pdf_convert::raster_drawing_scale(*result.res.scale_denom));
    // A drawing that did not open gets no review. The scale stays empty when the result has no
    // denominator.
    if (!pdf_.open_converted_file(path, scale, q(pdf_convert::raster_opened_status(result.res, result.region_count))))
        return;
    if ((request.config == QStringLiteral("graph") || request.config == QStringLiteral("redraw2")) &&
        open_raster_review)
        open_raster_review(request.pdf_path, request.page_index, request.config);
}

} // namespace pelmio
