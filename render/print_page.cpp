#include "render/print_page.h"

#include <QGraphicsScene>
#include <QPainter>
#include <QPrinter>
#include <QVariant>

#include <algorithm>
#include <cmath>

#include "core/base/log.h"

namespace pelmio {

void PrinterPageTarget::set_page(const QPageSize& size, QPageLayout::Orientation orientation) {
    _printer.setPageSize(size);
    _printer.setPageOrientation(orientation);
}

bool PrinterPageTarget::set_margins_mm(double margin) {
    return _printer.setPageMargins(QMarginsF(margin, margin, margin, margin), QPageLayout::Millimeter);
}

std::optional<QMarginsF> PrinterPageTarget::minimum_margins_mm() {
    QPageLayout layout = _printer.pageLayout();
    if (!layout.isValid()) return std::nullopt;
    layout.setUnits(QPageLayout::Millimeter);
    return layout.minimumMargins();
}

double apply_print_page_setup(PrintPageTarget& printer, double width_mm, double height_mm, double margin_mm) {
    const double small = std::min(width_mm, height_mm), large = std::max(width_mm, height_mm);
    const QPageSize::PageSizeId id = QPageSize::id(QSizeF(small, large), QPageSize::Millimeter, QPageSize::ExactMatch);
    if (id != QPageSize::Custom) {
        printer.set_page(QPageSize(id), width_mm > height_mm ? QPageLayout::Landscape : QPageLayout::Portrait);
    } else {
        printer.set_page(QPageSize(QSizeF(width_mm, height_mm), QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                         QPageLayout::Portrait);
    }
    const double m = std::max(0.0, margin_mm);
    if (printer.set_margins_mm(m)) return m;
    const std::optional<QMarginsF> minimum = printer.minimum_margins_mm();
    if (!minimum) {
        log_line("print", "the printer refused the margin and does not tell its minimum; the margin stays");
        return m;
    }
    double need = std::max({m, minimum->left(), minimum->top(), minimum->right(), minimum->bottom()});
    need = std::ceil(need * 10 - 1e-9) / 10;
    if (!printer.set_margins_mm(need)) log_line("print", "the printer refused even its own minimum margin");
    return need;
}

double apply_print_page_setup(QPrinter& printer, double width_mm, double height_mm, double margin_mm) {
    PrinterPageTarget target(printer);
    return apply_print_page_setup(target, width_mm, height_mm, margin_mm);
}

PageGeometry print_page_geometry(const QPrinter& printer, const QRectF& viewport) {
    PageGeometry page;
    const int dpi = printer.resolution();
    page.px_mm = dpi > 0 ? dpi / 25.4 : 0.0;
    page.printable = viewport;
    page.paper = viewport;
    const QPageLayout layout = printer.pageLayout();
    if (!layout.isValid() || !(page.px_mm > 0)) {
        log_line("print", "the printer's page layout cannot be read; the painter's viewport is the page");
        return page;
    }
    // The device's origin is the corner of the printer's paint rectangle,
    // which it takes in whole pixels; the page's height is that of the page
    // in whole points (a PDF's page box). Every length below is an exact
    // number of millimetres times the device's pixels per millimetre: a
    // rectangle rounded to whole pixels or points would scale the drawing.
    const QRect paint = layout.mode() == QPageLayout::FullPageMode ? QRect() : layout.paintRectPixels(dpi);
    const QRectF paper_mm = layout.fullRect(QPageLayout::Millimeter);
    const QMarginsF margin_mm = layout.margins(QPageLayout::Millimeter);
    const double bottom = layout.fullRectPoints().height() * dpi / 72.0 - paint.top();
    const double left = -paint.left();
    page.paper = QRectF(left, bottom - paper_mm.height() * page.px_mm, paper_mm.width() * page.px_mm,
                        paper_mm.height() * page.px_mm);
    if (layout.mode() == QPageLayout::FullPageMode) {
        page.printable = page.paper;
        return page;
    }
    const double w = paper_mm.width() - margin_mm.left() - margin_mm.right();
    const double h = paper_mm.height() - margin_mm.top() - margin_mm.bottom();
    page.printable = QRectF(left + margin_mm.left() * page.px_mm, bottom - (margin_mm.bottom() + h) * page.px_mm,
                            std::max(0.0, w) * page.px_mm, std::max(0.0, h) * page.px_mm);
    return page;
}

void paint_print_page(QPainter& painter, QPrinter& printer, QGraphicsScene& scene, const PrintPageRequest& request) {
    // The printer's own resolution and page, never the painter's viewport:
    // inside a preview the viewport is screen-sized while the page is
    // painted at the printer's resolution.
    const PageGeometry page = print_page_geometry(printer, painter.viewport());
    const QRectF& device = page.printable;
    const double px_mm = page.px_mm;

    revert_print_pens(scene);
    apply_print_pen_widths(scene, px_mm * 25.4, request.pens, request.line_scale, request.object_lineweights);
    if (request.mono) apply_print_monochrome(scene);

    const QRectF& source = request.source;
    QRectF target = device;
    double ppu = 0.0;
    if (request.denom && *request.denom > 0) {
        // paper millimetres per drawing unit is 1 / N, exactly
        const double k = px_mm / *request.denom;
        target = QRectF(0, 0, source.width() * k, source.height() * k);
        target.moveCenter(device.center());
        ppu = k;
    } else if (source.width() > 0 && source.height() > 0) {
        ppu = std::min(device.width() / source.width(), device.height() / source.height());
    }
    print_pens_to_paper(scene, ppu, px_mm);

    // A line lying on the frame's edge prints whole: source and target give
    // way by half the widest pen (the scene's rendering clips to its target),
    // at the same scale, and never beyond the paper.
    QRectF painted_source = source, painted_target = target;
    if (request.denom && *request.denom > 0) {
        const double half = scene.property(PAPER_PENS_WIDEST_PROPERTY).toDouble() / 2;
        if (half > 0 && ppu > 0) {
            painted_target = target.adjusted(-half, -half, half, half);
            painted_source = source.adjusted(-half / ppu, -half / ppu, half / ppu, half / ppu);
        }
    }
    painter.save();
    if (request.clip) painter.setClipRect(painted_target.intersected(page.paper.isValid() ? page.paper : device));
    // Mirror about the target's middle so that the drawing's Y axis points up on paper.
    painter.translate(0, target.top() + target.bottom());
    painter.scale(1, -1);
    scene.render(&painter, painted_target, painted_source,
                 request.denom ? Qt::IgnoreAspectRatio : Qt::KeepAspectRatio);
    painter.restore();
}

bool print_one_page(QPrinter& printer, QGraphicsScene& scene, const PrintPageRequest& request) {
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    paint_print_page(painter, printer, scene, request);
    return painter.end();
}

} // namespace pelmio
