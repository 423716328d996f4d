// The window side of the tracing underlay: choosing the file and the page,
// placing the picture over the drawing, clearing it and its opacity slider.
// The picture belongs to the one canvas, so it stays across tabs.
#include <QFileDialog>
#include <QGraphicsScene>
#include <QInputDialog>
#include <QSlider>

#include <algorithm>

#include "app/canvas/overlays.h"
#include "app/main_window.h"
#include "app/scene_controller.h"
#include "app/underlay/pdf_tracer.h"
#include "app/views/named_views_controller.h"

namespace pelmio {

namespace {

void repaint_canvas(CadViewport& view) {
    view.resetCachedContent();
    if (QGraphicsScene* scene = view.scene()) scene->invalidate();
    view.viewport()->update();
}

} // namespace

void MainWindow::_open_background() {
    const QString path = background_file_hook
                             ? background_file_hook()
                             : QFileDialog::getOpenFileName(
                                   this, QStringLiteral("背景ファイルを選択"), QString(),
                                   QStringLiteral("図面ファイル (*.pdf *.png *.jpg *.jpeg *.tif *.tiff *.bmp);;"
                                                  "すべてのファイル (*)"));
    if (path.isEmpty()) return;
    int page = 0;
    if (path.endsWith(PdfTracer::SUPPORTED_PDF_EXT, Qt::CaseInsensitive)) {
        const int pages = PdfTracer::page_count(path);
        if (pages > 1) {
            std::optional<int> chosen;
            if (background_page_hook) {
                chosen = background_page_hook(pages);
            } else {
                bool ok = false;
                const int value = QInputDialog::getInt(
                    this, QStringLiteral("ページ選択"),
                    QStringLiteral("ページを選択してください（1〜%1）:").arg(pages), 1, 1, pages, 1, &ok);
                if (ok) chosen = value;
            }
            if (!chosen) return;
            page = std::clamp(*chosen, 1, pages) - 1;
        }
    }
    const QPixmap picture = PdfTracer::load(path, page, PdfTracer::DEFAULT_DPI);
    if (picture.isNull()) {
        ask(QMessageBox::Warning, QStringLiteral("読み込みエラー"),
            QStringLiteral("ファイルを読み込めませんでした。\nPDF、PNG、JPG、TIF 形式のファイルに対応しています。"),
            QMessageBox::Ok);
        return;
    }

    // A drawing with objects is covered by the picture; with none (no scene,
    // or a new empty drawing whose scene holds only the canvas's own items)
    // the picture lies at one unit per pixel from the origin.
    QGraphicsScene* scene = viewport->scene();
    const QRectF extent = scene ? drawing_extent(*scene) : QRectF();
    const UnderlayPlacement place = underlay_placement(extent, picture.size());
    viewport->underlay_picture = picture;
    viewport->underlay_opacity = (_bg_slider ? _bg_slider->value() : 40) / 100.0;
    viewport->underlay_scale = place.scale;
    viewport->underlay_x = place.x;
    viewport->underlay_y = place.y;
    if (!scene)
        this->scene().set_shown_scene(
            std::make_shared<QGraphicsScene>(QRectF(0, 0, picture.width(), picture.height())));
    _show_viewport();

    const bool over_drawing = extent.isValid() && extent.width() > 0 && extent.height() > 0;
    if (over_drawing) {
        viewport->fit_all();
    } else {
        // A fit finds no objects to frame here; frame the picture as a fit would.
        const double w = picture.width() * place.scale, h = picture.height() * place.scale;
        const double margin = 1.0 + 2 * 0.05;
        named_views().apply_view_rect(place.x + w / 2, place.y + h / 2, w * margin, h * margin);
    }
    repaint_canvas(*viewport);
}

void MainWindow::_clear_background() {
    viewport->underlay_picture = QPixmap();
    repaint_canvas(*viewport);
}

void MainWindow::_on_bg_opacity_changed(int value) {
    viewport->underlay_opacity = value / 100.0;
    if (!viewport->underlay_picture.isNull()) repaint_canvas(*viewport);
}

} // namespace pelmio
