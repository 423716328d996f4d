#pragma once
// The clean redraw of a scanned page from the window: the redraw runs on a
// worker thread behind a progress dialog, its drawing is saved and marked
// with the scale confidence, the summary asks whether to open it, and the
// opened drawing gets a review queue whose rows zoom to the places to check.
#include <QDialog>
#include <QPointer>
#include <QProgressDialog>
#include <QString>

#include <functional>

#include "modules/pdf/pdf_convert/redraw_job.h"

class QRectF;

namespace pelmio {

class DialogHost;
class DimensionSettingsController;
class OpenController;
class SceneAccess;
class StatusSink;

class RasterRedrawController {
public:
    /// `zoom_to` shows a world rectangle on the canvas after keeping the view
    /// for "zoom previous"; `set_title` names the window.
    RasterRedrawController(DialogHost& dialogs, StatusSink& status, SceneAccess& scene, OpenController& opening,
                           DimensionSettingsController& dims, std::function<void(const QString&)> set_title,
                           std::function<void(const QRectF&)> zoom_to);

    /// Redraws page `page` (from 0) of `pdf_path` into `out_path` at 1:`denom`
    /// (0: found from the page) and shows every outcome; raises nothing.
    void run_raster_redraw(const QString& pdf_path, int page, const QString& out_path, double denom);
    /// The queue of the places to check; nothing when there are none.
    void show_redraw_review(const raster_redraw::RedrawResult& result);
    /// Zooms the canvas to the rectangle (drawing millimetres, corners in
    /// any order) with a margin; a failure leaves the view as it was.
    void zoom_to_rect_mm(double x0, double y0, double x1, double y1);

    /// The latest review queue, null once closed.
    QDialog* review_dialog() const { return review_; }
    /// The progress dialog while a redraw runs, else null.
    QProgressDialog* progress_dialog() const { return progress_; }

    /// The redraw itself (tests put a recorded result in its place).
    pdf_convert::RedrawRun redraw_run;

private:
    void open_redrawn(const pdf_convert::RedrawJobResult& job, const QString& path);
    /// Puts the queue in the canvas's top-right corner, off the centre its rows zoom to.
    void place_beside_centre(QDialog& dialog);

    DialogHost& dialogs_;
    StatusSink& status_;
    SceneAccess& scene_;
    OpenController& opening_;
    DimensionSettingsController& dims_;
    std::function<void(const QString&)> set_title_;
    std::function<void(const QRectF&)> zoom_to_;
    QPointer<QDialog> review_;
    QPointer<QProgressDialog> progress_;
};

} // namespace pelmio
