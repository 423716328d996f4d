#pragma once
// The window's conversion of one PDF page into a DXF drawing: the file, the
// page, the scale method and options, the calibration clicks and the output
// file are asked in turn; the converter runs on a worker thread while the
// window stays live; then the output's name gets its confidence marker, the
// summary is shown and the drawing is opened at its scale on request.
#include <QPointer>
#include <QProgressDialog>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/documents/save_controller.h"
#include "modules/pdf/pdf_convert/calibration.h"
#include "modules/pdf/pdf_convert/confidence_marker.h"
#include "modules/pdf/pdf_vectorizer/pdf_vectorizer.h"

namespace pelmio {

class CommandTable;
class DialogHost;
class DimensionSettingsController;
class OpenController;
class SceneAccess;
class StatusSink;
class ScaleMethodDialog;
struct ConversionSteps;

/// What the raster conversion of a page is given.
struct RasterRequest {
    QString pdf_path;
    int page_index = 0;
    QString out_path;
    /// 0: read the scale from the title block.
    double denominator = 0.0;
    /// "skeleton", "faceline", "graph", "redraw2" or "redraw".
    QString config;
    bool extract_regions = false;
    bool bridge_openings = false;
    /// Horizontal and vertical factor relative to the area-equivalent scale.
    std::optional<std::pair<double, double>> axis_correction;
};

/// The settings keys of the conversion's budgets in the window: the PDF
/// engine's memory in megabytes and the whole conversion's time in seconds.
inline constexpr const char* MEMORY_BUDGET_KEY = "pdf_convert/memory_budget_mb";
inline constexpr const char* TIME_BUDGET_KEY = "pdf_convert/time_budget_s";
inline constexpr double DEFAULT_MEMORY_BUDGET_MB = 1536;
/// The densest real sheets convert in a few seconds, with OCR in well under a minute.
inline constexpr double DEFAULT_TIME_BUDGET_S = 180;

/// Sets the memory and time budgets of `options` from the settings; a key
/// that is absent or holds no positive number gives its default.
void apply_budget_settings(pdf_vectorizer::ConvertOptions& options);

/// Gives a converted file (`path`, in the file system's encoding) the name
/// that carries its grade. When an older result already had that name and
/// was kept aside, the tabs still showing it are pointed at the kept copy,
/// so that no later save of theirs writes over the new result.
pdf_convert::MarkedFile mark_converted_file(OpenController& opening, const std::string& path,
                                           std::string_view scale_confidence,
                                           const std::optional<std::string>& shape_grade = std::nullopt);

/// Sets up and shows a conversion's progress dialog: window-modal, at 0,
/// without a delay.
void show_conversion_progress(QProgressDialog& dialog, const QString& title);

class PdfConvertController {
public:
    /// `opening` opens the converted drawing, `dims` takes its scale and
    /// `set_title` names it in the window's title.
    PdfConvertController(DialogHost& dialogs, StatusSink& status, SceneAccess& scene, OpenController& opening,
                         DimensionSettingsController& dims, std::function<void(const QString&)> set_title);
    /// Registers the single-page conversion and the cleaning of scanned PDFs.
    void register_commands(CommandTable& table);

    /// Shows the cleaning dialog modally over the window.
    void clean_pdf_dialog();

    /// The whole command; `pdf_path` from a drop or the command line, else
    /// the open dialog asks. Every outcome is shown; nothing is raised.
    void convert_pdf_to_dxf(const std::optional<QString>& pdf_path = std::nullopt);

    /// The progress dialog while a conversion runs, else null.
    QProgressDialog* progress_dialog() const { return progress_; }

    /// Opens a converted drawing as a new document, at `drawing_scale` when
    /// given, names it in the title and shows `status`; a failure is told in
    /// the box "読み込みエラー" and gives false.
    bool open_converted_file(const QString& path, const std::optional<QString>& drawing_scale, const QString& status);
    /// `mark_converted_file` with this window's tabs.
    pdf_convert::MarkedFile mark_converted(const std::string& path, std::string_view scale_confidence,
                                           const std::optional<std::string>& shape_grade = std::nullopt);

    // Seams (tests put answers in place of the dialogs and the converter).
    /// The PDF to convert; "" cancels.
    std::function<QString()> open_dialog_hook;
    /// The steps the scale method dialog offers.
    std::function<ConversionSteps()> steps_hook;
    /// The output file; "" cancels.
    SaveDialogHook save_dialog_hook;
    /// The converter run on the worker thread.
    std::function<pdf_vectorizer::ConversionResult(const std::string& pdf_path, const std::string& out_path,
                                                   const pdf_vectorizer::ConvertOptions& options)>
        converter;
    /// The raster conversion of a page; the window sets the real one, and
    /// until then (and in tests) this records its arguments in `raster_requests`.
    std::function<void(const RasterRequest&)> run_raster_conversion;
    std::vector<RasterRequest> raster_requests;

private:
    QString ask_pdf_path();
    std::optional<int> ask_page(const QString& pdf_path);
    bool run_method_dialog(ScaleMethodDialog& dialog);
    std::optional<std::optional<pdf_scale::TwoPointCalibration>> ask_calibration(const QString& pdf_path, int page);
    /// Adds picks while the user wants more (raster mode, at most 8).
    void gather_more_spans(const QString& pdf_path, int page, std::vector<pdf_convert::CalibrationSpan>& spans);
    QString ask_output_path(const QString& pdf_path);
    /// Runs the converter behind the progress dialog; nothing when the
    /// outcome has been shown as an error or was cancelled.
    std::optional<pdf_vectorizer::ConversionResult> run_conversion(const QString& pdf_path, const QString& out_path,
                                                                   const pdf_vectorizer::ConvertOptions& options);
    /// The empty-page question, only a notice while the raster conversion
    /// is not built; true when the page went to the raster conversion.
    bool offer_raster(const RasterRequest& request, bool raster_built);
    void open_converted(const pdf_vectorizer::ConversionResult& result, const QString& path,
                        const pdf_layers::InheritFlags& flags);

    DialogHost& dialogs_;
    StatusSink& status_;
    SceneAccess& scene_;
    OpenController& opening_;
    DimensionSettingsController& dims_;
    std::function<void(const QString&)> set_title_;
    QPointer<QProgressDialog> progress_;
};

} // namespace pelmio
