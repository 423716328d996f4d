#pragma once
// The window side of converting one scanned page: the raster job runs on a
// worker thread behind a progress dialog; then the saved file is graded and
// marked, a summary with a preview is shown, a two-point re-run is offered
// when the scale is not the user's own, and the drawing is opened.
#include <QImage>
#include <QPointer>
#include <QProgressDialog>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "app/pdf/pdf_convert_controller.h"
#include "dxf/math/shapes.h"
#include "modules/pdf/batch_conversion/raster_job.h"

namespace pelmio {

class DialogHost;

/// The done box's answers.
inline const QString RASTER_OPEN = QStringLiteral("open");
inline const QString RASTER_CLOSE = QStringLiteral("close");
inline const QString RASTER_RECALIB = QStringLiteral("recalib");

/// A thumbnail of the page at `dpi` (lightened) with `segments` (real mm, y
/// upwards, `px_to_mm` of the 300 dpi rendering) drawn in blue over it,
/// scaled down to fit `max_w` × `max_h`. A null image when there is nothing
/// to show or the page cannot be rendered. Safe off the window thread.
QImage build_raster_preview_pixmap(const QString& pdf_path, int page_index, const std::vector<dxf::Segment>& segments,
                                   double px_to_mm, int dpi = 60, int max_w = 460, int max_h = 320);

class RasterConversion {
public:
    /// `pdf` opens the converted drawing.
    RasterConversion(DialogHost& dialogs, PdfConvertController& pdf);

    /// The whole run for one page; everything it reports goes to dialogs and
    /// the status bar. The configuration "redraw" goes to `run_raster_redraw`.
    void run_raster_conversion(const RasterRequest& request);

    /// The done box: "open", "close" or, with the offer, "recalib".
    QString raster_done_choice(const QString& summary, bool offer_recalib, const QImage& preview);

    /// The progress dialog while a conversion runs, else null.
    QProgressDialog* progress_dialog() const { return progress_; }

    // Seams (tests and the window put their own in place).
    /// The job on the worker thread.
    std::function<std::optional<batch_conversion::RasterJobResult>(
        const batch_conversion::RasterJobRequest& request, const pdf_vectorizer::ProgressCallback& progress,
        const std::function<bool()>& cancelled)>
        job;
    /// Stands in for the done box.
    std::function<QString(const QString& summary, bool offer_recalib, const QImage& preview)> done_choice_hook;
    /// The clean redraw of a page (configuration "redraw").
    std::function<void(const RasterRequest& request)> run_raster_redraw;
    /// The review popup after the graph configurations.
    std::function<void(const QString& pdf_path, int page_index, const QString& config)> open_raster_review;

private:
    void open_result(const batch_conversion::RasterJobResult& job, const RasterRequest& request, const QString& path);
    std::optional<double> ask_two_points(const RasterRequest& request);

    DialogHost& dialogs_;
    PdfConvertController& pdf_;
    QPointer<QProgressDialog> progress_;
};

} // namespace pelmio
