#include "render/print_page.h"

#include <QGraphicsScene>
#include <QPainter>
#include <QPrinter>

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

void _paint_print_page(QPainter& painter, QPrinter& printer, QGraphicsScene& scene, const PrintPageRequest& request) {
    QRectF device = painter.viewport();
    double page_mm = 0.0;
    const QRectF px_rect = printer.pageRect(QPrinter::DevicePixel);
    const QRectF mm_rect = printer.pageRect(QPrinter::Millimeter);
    if (px_rect.isValid() && mm_rect.isValid()) {
        const double w = std::round(px_rect.width()), h = std::round(px_rect.height());
        if (w > 0 && h > 0) device = QRectF(0, 0, w, h);
        page_mm = mm_rect.width();
    }
    // The printer's own resolution, never the painter's viewport: inside a
    // preview the viewport is screen-sized while the page is painted at the
    // printer's resolution.
    const double px_mm =
        device.width() > 0 && page_mm > 0 ? device.width() / page_mm : printer.resolution() / 25.4;

    revert_print_pens(scene);
    apply_print_pen_widths(scene, px_mm * 25.4, request.pens, request.line_scale, request.object_lineweights);
    if (request.mono) apply_print_monochrome(scene);

    const QRectF& source = request.source;
    QRectF target = device;
    double ppu = 0.0;
    if (request.denom && *request.denom > 0) {
        const double k = px_mm / *request.denom;
        target = QRectF(0, 0, source.width() * k, source.height() * k);
        target.moveCenter(device.center());
        ppu = k;
    } else if (source.width() > 0 && source.height() > 0) {
        ppu = std::min(device.width() / source.width(), device.height() / source.height());
    }
    print_pens_to_paper(scene, ppu, px_mm);

    painter.save();
    if (request.clip) painter.setClipRect(target.intersected(device));
    // Mirror about the target's middle so that the drawing's Y axis points up on paper.
    painter.translate(0, target.top() + target.bottom());
    painter.scale(1, -1);
    scene.render(&painter, target, source,
                 request.denom ? Qt::IgnoreAspectRatio : Qt::KeepAspectRatio);
    painter.restore();
}

bool _do_print(QPrinter& printer, QGraphicsScene& scene, const PrintPageRequest& request) {
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    _paint_print_page(painter, printer, scene, request);
    return painter.end();
}

} // namespace pelmio
