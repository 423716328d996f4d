/*
 * Takes one PDF page from the user's choice of file to an opened DXF drawing. convert_pdf_to_dxf
 * asks its questions one after another, and giving up on the file, the page, the method, the
 * calibration or the output ends the command before any conversion starts. The answers then go
 * either to the raster hand-off or to the vector converter, which runs on a worker thread behind a
 * progress dialog. A vector result is marked, which can change its name, so the summary and the
 * opening use the returned path instead of the chosen one. Paths are QString on the window's side
 * and encoded std::string towards the converter.
 */
#include "app/pdf/pdf_convert_controller.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStringList>

#include <algorithm>
#include <cmath>

#include "app/support/app_info.h"
#include "app/command_table/command_table.h"
#include "app/dimensions/dimension_settings_controller.h"
#include "app/documents/open_controller.h"
#include "app/support/save_proposal.h"
#include "app/host/dialog_host.h"
#include "app/host/scene_access.h"
#include "app/host/status_sink.h"
#include "app/pdf/pdf_cleaning_dialog.h"
#include "app/pdf/pdf_page_select_dialog.h"
#include "app/pdf/scale_method_dialog.h"
#include "app/pdf/two_point_calibration_dialog.h"
#include "app/support/worker.h"
#include "core/base/settings.h"
#include "core/base/user_error.h"
#include "modules/pdf/pdf_backend/pdf_backend.h"
#include "app/support/qt_text.h"
#include "modules/io/files/safe_write.h"
#include "modules/pdf/pdf_convert/confidence_marker.h"
#include "modules/pdf/pdf_convert/summary.h"

namespace pelmio {
namespace {

// Both are in milliseconds; the calibration result stays three seconds longer than the notice of
// an opened drawing.
constexpr int OPENED_STATUS_MS = 5000;
constexpr int MULTIPOINT_STATUS_MS = 8000;

// These two are the border between window paths and converter paths. The std::string holds bytes
// in the file system's encoding, not display text, so a path goes back through from_native before
// its file name is shown.
std::string native(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString from_native(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

/// Every choice of the scale method dialog, read at once: the method and
/// the raster hand-off beside the converter's own options.
struct Choices {
    QString method;
    // Used in two ways: as the scale override of a vector conversion and as the denominator of a
    // raster request, in both cases only with the "manual" method.
    std::optional<double> manual_scale;
    bool raster_mode = false;
    QString raster_config;
    // Kept beside `options`, which holds the same three flags, because the summary and the status
    // text take the flags in this form.
    pdf_layers::InheritFlags inherit;
    pdf_vectorizer::ConvertOptions options;
};

/// The choices as the dialog reports them, with the steps this build does
/// not run left off: their boxes are disabled, their ticks only kept.
Choices read_choices(const ScaleMethodDialog& d, const ConversionSteps& steps) {
    Choices c;
    c.method = d.get_method();
    c.manual_scale = d.get_manual_scale();
    c.raster_mode = d.get_raster_mode() && steps.raster;
    c.raster_config = d.get_raster_config();
    // Without the take-over step the flags keep their defaults, and the copies into the options
    // further down then carry those defaults too.
    if (steps.take_over) c.inherit = d.get_pdf_inherit_options();
    pdf_vectorizer::ConvertOptions& o = c.options;
    // A number that is still in the field under another method is ignored: with "two_point" chosen
    // and 50 typed in, scale_override stays unset and the picks decide the scale.
    if (c.method == QStringLiteral("manual")) o.scale_override = c.manual_scale;
    o.enable_ocr = d.get_enable_ocr() && steps.ocr;
    o.noise_filter = d.get_noise_filter();
    o.noise_min_pt = d.get_noise_min_pt();
    o.extract_regions = d.get_extract_regions() && steps.regions;
    o.region_bridge_openings = d.get_bridge_openings() && steps.regions;
    o.dim_exact_fit = d.get_dim_exact_fit();
    o.enable_dim_snap = d.get_enable_dim_snap() && steps.dim_snap;
    o.fill_hatch = d.get_fill_hatch() && steps.fills;
    o.text_height_mode = d.get_text_height_mode().toStdString();
    o.use_pdf_layers = c.inherit.use_pdf_layers;
    o.keep_dashes = c.inherit.keep_dashes;
    o.keep_lineweights = c.inherit.keep_lineweights;
    return c;
}

/// A positive number of a settings key, else `fallback`.
double positive_setting(const QString& key, double fallback) {
    bool ok = false;
    const double v = setting_value(key, fallback).toDouble(&ok);
    // Text that is no number, infinity, NaN, zero and negative values all give the fallback: a
    // stored "-5" with a fallback of 180 yields 180, a stored "90" yields 90.
    return ok && std::isfinite(v) && v > 0 ? v : fallback;
}

} // namespace

void show_conversion_progress(QProgressDialog& dialog, const QString& title) {
    dialog.setWindowTitle(title);
    // Has to be set before show(), because Qt does not apply a new modality to a window that is
    // already visible.
    dialog.setWindowModality(Qt::WindowModal);
    // Qt would otherwise hold the dialog back for its default of four seconds, and a short
    // conversion would run with no sign of it.
    dialog.setMinimumDuration(0);
    dialog.setValue(0);
    dialog.show();
}

pdf_convert::MarkedFile mark_converted_file(OpenController& opening, const std::string& path,
                                           std::string_view scale_confidence,
                                           const std::optional<std::string>& shape_grade) {
    // marked.path is the name the file has afterwards and can differ from `path`, so callers must
    // go on with the returned value.
    pdf_convert::MarkedFile marked = pdf_convert::apply_confidence_marker(path, scale_confidence, shape_grade);
    // The older file's content now lies only at the kept name; a tab that
    // still named the marked file would save the old drawing over the new one.
    if (marked.replaced_kept_at)
        opening.follow_kept_copy(from_native(marked.path), from_native(*marked.replaced_kept_at));
    // An earlier result chosen as the output already carries this marker: the
    // converter wrote over it itself, keeping its ".bak" as any save does
    // when the user keeps backups, and a tab showing that file holds the
    // older drawing all the same.
    else if (marked.path == path)
        opening.follow_kept_copy(from_native(path), from_native(bak_path_for(path)));
    // With a new name and nothing replaced, neither branch above has run and the open tabs keep
    // their files.
    return marked;
}

pdf_convert::MarkedFile PdfConvertController::mark_converted(const std::string& path, std::string_view scale_confidence,
                                                             const std::optional<std::string>& shape_grade) {
    return mark_converted_file(opening_, path, scale_confidence, shape_grade);
}

void apply_budget_settings(pdf_vectorizer::ConvertOptions& options) {
    const double memory_mb = positive_setting(QString::fromLatin1(MEMORY_BUDGET_KEY), DEFAULT_MEMORY_BUDGET_MB);
    // The cap comes before the multiplication so that the conversion to an integer stays in range:
    // 1e9 megabytes give about 1.05e15 bytes, far below the 64-bit limit, while an unbounded
    // double could exceed it, which is undefined. The default of 1536 gives 1,610,612,736 bytes.
    options.budgets.memory_bytes = static_cast<std::uint64_t>(std::min(memory_mb, 1e9) * 1024 * 1024);
    options.time_budget_s = positive_setting(QString::fromLatin1(TIME_BUDGET_KEY), DEFAULT_TIME_BUDGET_S);
}

namespace {

QString joined(const std::vector<std::string>& lines) {
    QStringList out;
    for (const std::string& line : lines) out << q(line);
    return out.join(QLatin1Char('\n'));
}

} // namespace

PdfConvertController::PdfConvertController(DialogHost& dialogs, StatusSink& status, SceneAccess& scene,
                                           OpenController& opening, DimensionSettingsController& dims,
                                           std::function<void(const QString&)> set_title)
    : dialogs_(dialogs),
      status_(status),
      scene_(scene),
      opening_(opening),
      dims_(dims),
      set_title_(std::move(set_title)) {
    // The default converter builds a new PdfVectorizer for each call, so the worker thread uses no
    // vectorizer object that belongs to the window.
    converter = [](const std::string& pdf_path, const std::string& out_path,
                   const pdf_vectorizer::ConvertOptions& options) {
        return pdf_vectorizer::PdfVectorizer().convert(pdf_path, out_path, options);
    };
    // Until it is replaced, the hand-off only appends to raster_requests. The lambda holds `this`,
    // so a copy of the controller would still record into the original one.
    run_raster_conversion = [this](const RasterRequest& request) { raster_requests.push_back(request); };
}

void PdfConvertController::register_commands(CommandTable& table) {
    // The table keeps callbacks that hold `this`, so the controller has to live as long as a
    // command can be run. Started this way, the conversion gets no path and asks for the file
    // itself.
    table.add_run(CommandId::convert_pdf_to_dxf, [this] { convert_pdf_to_dxf(); });
    table.add_run(CommandId::clean_pdf_dialog, [this] { clean_pdf_dialog(); });
}

void PdfConvertController::clean_pdf_dialog() {
    PdfCleaningDialog dialog(dialogs_, dialogs_.dialog_parent());
    dialogs_.exec_dialog(dialog);
}

QString PdfConvertController::ask_pdf_path() {
    if (open_dialog_hook) return open_dialog_hook();
    // A cancelled dialog returns a null string, which the caller's isEmpty() test catches just
    // like the "" of the hook.
    return QFileDialog::getOpenFileName(dialogs_.dialog_parent(), QStringLiteral("変換する PDF を選択"), QString(),
                                        QStringLiteral("PDF ファイル (*.pdf);;すべてのファイル (*)"));
}

// Gives the zero-based index of the page to convert. An empty result means that the command ends;
// where there was something to tell, the box has already been shown, so the caller stays silent.
std::optional<int> PdfConvertController::ask_page(const QString& pdf_path) {
    int count = 0;
    try {
        // The document is opened here only to count its pages and is released at the end of the
        // statement; the picker opens the file again for its thumbnails.
        count = pdf_backend::open(native(pdf_path)).page_count();
    } catch (const std::exception& e) {  // boundary: the reason goes into the box
        dialogs_.ask(QMessageBox::Critical, QStringLiteral("PDFエラー"),
                     QStringLiteral("PDF を開けません: ") + QString::fromUtf8(e.what()), QMessageBox::Ok);
        return std::nullopt;
    }
    // A single page leaves nothing to choose, so index 0 is taken without showing the picker.
    if (count <= 1) return 0;
    std::optional<std::vector<int>> pages;
    try {
        // The picker reads the file in its constructor and can throw there, so building it belongs
        // inside the try as much as running it does.
        PdfPageSelectDialog dialog(pdf_path, dialogs_.dialog_parent(), false);
        if (dialogs_.exec_dialog(dialog) == QDialog::Accepted) pages = dialog.get_selected_pages();
    } catch (const std::exception& e) {  // boundary: the reason goes into the box
        dialogs_.ask(QMessageBox::Critical, QStringLiteral("PDFエラー"),
                     QStringLiteral("PDF を開けません: ") + QString::fromUtf8(e.what()), QMessageBox::Ok);
        return std::nullopt;
    }
    // No list at all means the picker was cancelled, which ends quietly. An empty list means it
    // was accepted with no box ticked, possible because the one ticked box can be cleared, and
    // only that case gets the warning.
    if (!pages) return std::nullopt;
    if (pages->empty()) {
        dialogs_.ask(QMessageBox::Warning, QStringLiteral("ページ未選択"),
                     QStringLiteral("変換するページを選択してください。"), QMessageBox::Ok);
        return std::nullopt;
    }
    // The picker runs in single mode, where ticking one page clears the others, so the list holds
    // exactly one index here.
    return pages->front();
}

bool PdfConvertController::run_method_dialog(ScaleMethodDialog& dialog) {
    return dialogs_.exec_dialog(dialog) == QDialog::Accepted;
}

// The two optionals tell three outcomes apart. The outer one is empty when the dialog was
// cancelled or the page could not be shown, the inner one when the dialog was accepted without a
// usable calibration, and both are filled for a good pick. The first command pick warns only about
// the middle case, so flattening the two would lose that difference.
std::optional<std::optional<pdf_scale::TwoPointCalibration>> PdfConvertController::ask_calibration(
    const QString& pdf_path, int page) {
    try {
        TwoPointCalibrationDialog dialog(pdf_path, page, dialogs_.dialog_parent());
        if (dialogs_.exec_dialog(dialog) != QDialog::Accepted) return std::nullopt;
        return dialog.get_calibration();
    } catch (const std::exception& e) {  // boundary: a page that cannot be shown is told, the command ends
        dialogs_.ask(QMessageBox::Critical, QStringLiteral("PDFエラー"),
                     QStringLiteral("PDF を開けません: ") + QString::fromUtf8(e.what()), QMessageBox::Ok);
        return std::nullopt;
    }
}

// Expects the first pick in `spans` already. Each round solves all picks so far, shows the outcome
// and offers one more. Whatever ends the loop, the picks gathered up to then stay in `spans` and
// the command goes on with them.
void PdfConvertController::gather_more_spans(const QString& pdf_path, int page,
                                             std::vector<pdf_convert::CalibrationSpan>& spans) {
    while (spans.size() < pdf_convert::MAX_CALIBRATION_SPANS) {
        // Solved again in each round, so the question shows the effect of the pick just added;
        // when no solution comes out, there is nothing to show and the asking stops.
        const std::optional<pdf_convert::MultipointCalibration> solved =
            pdf_convert::solve_multipoint_calibration(pdf_convert::spans_in_paper_mm(spans));
        if (!solved) return;
        const QString text = QStringLiteral("さらに基準寸法を追加して精度を上げますか？\n") +
                             q(pdf_convert::multipoint_status_text(*solved));
        if (dialogs_.ask(QMessageBox::Question, QStringLiteral("多点校正 (精度アップ)"), text,
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
            return;
        const auto more = ask_calibration(pdf_path, page);
        // A cancelled or incomplete extra pick ends only the gathering, unlike the first pick in
        // convert_pdf_to_dxf, where the same answer ends the command.
        if (!more || !*more) return;
        spans.push_back(**more);
    }
}

QString PdfConvertController::ask_output_path(const QString& pdf_path) {
    const QString proposed = proposed_beside(pdf_path, QStringLiteral(".dxf"));
    const QString title = QStringLiteral("変換後 DXF の保存先"), filter = QStringLiteral("DXF ファイル (*.dxf)");
    if (save_dialog_hook) return save_dialog_hook(title, proposed, filter);
    return QFileDialog::getSaveFileName(dialogs_.dialog_parent(), title, proposed, filter);
}

std::optional<pdf_vectorizer::ConversionResult> PdfConvertController::run_conversion(
    const QString& pdf_path, const QString& out_path, const pdf_vectorizer::ConvertOptions& options) {
    QProgressDialog dialog(QStringLiteral("PDF を変換中..."), QStringLiteral("キャンセル"), 0, 100, dialogs_.dialog_parent());
    show_conversion_progress(dialog, QStringLiteral("Phase C: PDF→DXF 変換"));
    // Points to a local dialog, so it is cleared as soon as the worker is done. If an exception
    // skipped that line, the QPointer would still become null when the dialog is destroyed.
    progress_ = &dialog;
    // The converter and the encoded paths are copied before the worker starts, so the job reads
    // nothing from the controller while it runs on the other thread.
    const auto convert = converter;
    const std::string pdf = native(pdf_path), out = native(out_path);
    WorkerOptions worker_options;
    worker_options.progress_dialog = &dialog;
    const WorkerOutcome outcome = run_worker_blocking(
        [convert, pdf, out, options](FunctionWorker& worker) -> std::any {
            // The captured options are const inside the lambda, so the callbacks are set on a
            // copy. They refer to `worker`, which is sure to exist only during this call, so the
            // copy must not be kept beyond it.
            pdf_vectorizer::ConvertOptions relayed = options;
            // Each progress report also brings the cancel state back to the converter as its
            // return value.
            relayed.progress_callback = [&worker](const std::string& message, int percent) {
                emit worker.progress(percent, -1, QString::fromStdString(message));
                return worker.cancelled();
            };
            // asked inside the page's reading too, so that 中止 is answered at once
            relayed.stop_requested = [&worker] { return worker.cancelled(); };
            return convert(pdf, out, relayed);
        },
        worker_options);
    progress_ = nullptr;
    dialog.close();

    // The order of these checks decides what the user sees: a thrown error first, then success,
    // then a cancel, and last a failure that the converter reported itself.
    if (outcome.error) {
        dialogs_.ask(QMessageBox::Critical, QStringLiteral("変換エラー"),
                     QStringLiteral("変換中にエラーが発生しました:\n") + outcome.error_text(), QMessageBox::Ok);
        return std::nullopt;
    }
    // The pointer form of any_cast gives null instead of throwing when the worker left no result,
    // so each later test looks at `result` before reading it.
    const auto* result = std::any_cast<pdf_vectorizer::ConversionResult>(&outcome.value);
    // A cancel that came while the converter was saving leaves a saved file:
    // the result's success wins over the late cancel, so the file is marked,
    // summarised and offered like any other.
    if (result && result->success) return *result;
    // The worker or the converter can be the one that noticed the cancel. Neither case gets a box,
    // since the user asked for the stop.
    if (outcome.cancelled || (result && result->cancelled)) return std::nullopt;
    // A missing result, a missing reason and an empty reason all lead to the general text, so the
    // box never appears blank.
    const QString error = result && result->error && !result->error->empty() ? q(*result->error)
                                                                            : QStringLiteral("不明なエラーが発生しました");
    dialogs_.ask(QMessageBox::Critical, QStringLiteral("変換失敗"), error, QMessageBox::Ok);
    return std::nullopt;
}

// False means that the caller carries on with the empty vector result, whether the user declined
// or was only informed; true means that the request has been handed over and the command is
// finished.
bool PdfConvertController::offer_raster(const RasterRequest& request, bool raster_built) {
    const QString title = QStringLiteral("空ページ — ラスタ図面モードで再変換？");
    const QString found = QStringLiteral("このページからベクタ線を抽出できませんでした。\n"
                                         "スキャン画像だけのPDF (紙図面のスキャン) の可能性があります。\n\n");
    if (!raster_built) {
        // Until the raster conversion is built the question only informs.
        dialogs_.ask(QMessageBox::Information, title,
                     found + QStringLiteral("🖨 ラスタ図面モード (画像解析で線分化) は、この版ではまだ使えません。"),
                     QMessageBox::Ok);
        return false;
    }
    const QString question = found + QStringLiteral("🖨 ラスタ図面モード (画像解析で線分化) で再変換しますか？\n"
                                                    "・縮尺は表題の「S=1/xxx」を自動読取 (OCR) します\n"
                                                    "・構成は 部屋単位 (スケルトン中線化) を使用します\n"
                                                    "・細かい設定はもう一度『PDF→DXF』からダイアログで選べます");
    if (dialogs_.ask(QMessageBox::Question, title, question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) !=
        QMessageBox::Yes)
        return false;
    run_raster_conversion(request);
    return true;
}

void PdfConvertController::convert_pdf_to_dxf(const std::optional<QString>& given_path) {
    // A given path skips the dialog; if it is empty, the command ends without a message, as after
    // a cancelled dialog.
    const QString pdf_path = given_path ? *given_path : ask_pdf_path();
    if (pdf_path.isEmpty()) return;
    const std::optional<int> page = ask_page(pdf_path);
    if (!page) return;

    // Fetched once, so that the boxes the dialog enables, the options read from it and the later
    // raster offer all go by the same steps.
    const ConversionSteps steps = steps_hook ? steps_hook() : available_conversion_steps();
    Choices choices;
    {
        // The inner scope destroys the method dialog before the calibration and output dialogs
        // come up; only the copied choices live on.
        ScaleMethodDialog dialog(dialogs_.dialog_parent(), steps);
        if (!run_method_dialog(dialog)) return;
        choices = read_choices(dialog, steps);
    }

    // Stays empty for every method but "two_point", and the later code uses that as its test for a
    // calibration.
    std::vector<pdf_convert::CalibrationSpan> spans;
    if (choices.method == QStringLiteral("two_point")) {
        const auto calibration = ask_calibration(pdf_path, *page);
        if (!calibration) return;
        if (!*calibration) {
            dialogs_.ask(QMessageBox::Warning, QStringLiteral("キャリブレーション失敗"),
                         QStringLiteral("2 点の選択または実距離の入力がキャンセルされました"), QMessageBox::Ok);
            return;
        }
        spans.push_back(**calibration);
        // Further picks are worth asking for only in raster mode, since the vector route below
        // uses the first one alone.
        if (choices.raster_mode) gather_more_spans(pdf_path, *page, spans);
    }

    const QString out_path = ask_output_path(pdf_path);
    if (out_path.isEmpty()) return;

    // Filled by position, so the values must follow the member order of RasterRequest. The 0.0
    // leaves the scale to the title block until a better one is known. The request is built on the
    // vector route too, because the offer for an empty page starts from it.
    RasterRequest raster{pdf_path,
                         *page,
                         out_path,
                         0.0,
                         choices.raster_config,
                         choices.options.extract_regions,
                         choices.options.region_bridge_openings,
                         std::nullopt};
    if (choices.raster_mode) {
        if (choices.method == QStringLiteral("manual") && choices.manual_scale) {
            raster.denominator = *choices.manual_scale;
        } else if (choices.method == QStringLiteral("two_point") && !spans.empty()) {
            const pdf_convert::RasterScale scale = pdf_convert::raster_scale_from_spans(spans);
            // Without a positive denominator the request keeps its 0.0, so the scale comes from
            // the title block, and no calibration message is shown.
            if (scale.denominator > 0.0) {
                raster.denominator = scale.denominator;
                raster.axis_correction = scale.axis_correction;
                status_.show_status(q(scale.status), MULTIPOINT_STATUS_MS);
            }
        }
        // The raster route ends with the hand-off; the marking, the summary and the opening below
        // belong to the vector route.
        run_raster_conversion(raster);
        return;
    }

    pdf_vectorizer::ConvertOptions options = choices.options;
    options.page_index = *page;
    apply_budget_settings(options);
    // A vector page takes the first pick alone.
    if (!spans.empty()) options.calibration = spans.front();
    std::optional<pdf_vectorizer::ConversionResult> result = run_conversion(pdf_path, out_path, options);
    if (!result) return;

    if (result->is_empty) {
        // The offer replaces whatever configuration the dialog gave with "skeleton". The
        // denominator is still 0.0 here, since only the raster branch above changes it, so the
        // scale is read from the title block as the question announces.
        RasterRequest again = raster;
        again.config = QStringLiteral("skeleton");
        if (offer_raster(again, steps.raster)) return;
    }

    // Marking comes before the summary because the summary names the file, and the name is final
    // only now.
    const pdf_convert::MarkedFile marked =
        mark_converted(native(out_path), result->scale_confidence, pdf_convert::shape_grade(*result));
    // Added to the result before the summary lines are built from it; later it would miss them.
    if (const std::string warning = pdf_convert::replaced_file_warning(marked); !warning.empty())
        result->warnings.push_back(warning);
    const QString final_path = from_native(marked.path);
    const std::vector<std::string> lines = pdf_convert::summary_lines(
        *result, QFileInfo(final_path).fileName().toStdString(), choices.options.extract_regions, choices.inherit);
    // Answering No only skips the opening; the converted file stays where it was saved.
    if (dialogs_.ask(QMessageBox::Question, QStringLiteral("変換完了"), joined(lines), QMessageBox::Yes | QMessageBox::No,
                     QMessageBox::Yes) != QMessageBox::Yes)
        return;
    open_converted(*result, final_path, choices.inherit);
}

void PdfConvertController::open_converted(const pdf_vectorizer::ConversionResult& result, const QString& path,
                                          const pdf_layers::InheritFlags& flags) {
    // Stays empty when the result yields no drawing scale, and open_converted_file then leaves the
    // dimension settings as they are.
    std::optional<QString> scale;
    if (const std::optional<std::string> text = pdf_convert::converted_drawing_scale(result)) scale = q(*text);
    open_converted_file(path, scale, q(pdf_convert::opened_status(result, flags)));
}

bool PdfConvertController::open_converted_file(const QString& path, const std::optional<QString>& drawing_scale,
                                               const QString& status) {
    try {
        // Loading comes first on purpose: if it fails, control reaches the box before the new
        // document, the scale, the scene or the title has been touched.
        std::shared_ptr<dxf::Document> doc = opening_.load_busy(native(path));
        // A null document is turned into an exception so that it ends in the same message box as a
        // load that throws.
        if (!doc) throw UserError("図面を読み込めませんでした。");
        opening_.open_converted_doc(std::move(doc), path);
        if (drawing_scale) dims_.store_drawing_scale(*drawing_scale);
        scene_.render_and_show(true);
        // The callback can be empty, and calling an empty std::function would throw after the
        // drawing has already been opened.
        if (set_title_) set_title_(APP_TITLE + QStringLiteral(" — ") + QFileInfo(path).fileName());
        status_.show_status(status, OPENED_STATUS_MS);
        return true;
    } catch (const std::exception& e) {  // boundary: the failure is a message box, the file stays
        dialogs_.ask(QMessageBox::Critical, QStringLiteral("読み込みエラー"),
                     QStringLiteral("変換した DXF を開けません:\n") + QString::fromUtf8(e.what()), QMessageBox::Ok);
        return false;
    }
}

} // namespace pelmio
