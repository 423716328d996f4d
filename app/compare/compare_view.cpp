#include "app/compare/compare_view.h"

#include <QWheelEvent>

#include <cmath>

namespace pelmio {

CompareView::CompareView(QWidget* parent) : QGraphicsView(parent) {
    setDragMode(QGraphicsView::ScrollHandDrag);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setResizeAnchor(QGraphicsView::AnchorViewCenter);
    setRenderHint(QPainter::Antialiasing, true);
    setBackgroundBrush(Qt::white);
    scale(1, -1);
}

void CompareView::fit_rect(const QRectF& rect) {
    if (!rect.isValid()) return;
    fitInView(rect, Qt::KeepAspectRatio);
    if (transform().m22() > 0) scale(1, -1);
}

void CompareView::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (delta != 0) {
        const double factor = delta > 0 ? ZOOM_IN : ZOOM_OUT;
        const double now = std::hypot(transform().m11(), transform().m12());
        const double next = now * factor;
        if (next > MIN_SCALE && next < MAX_SCALE) scale(factor, factor);
    }
    event->accept();
}

} // namespace pelmio
