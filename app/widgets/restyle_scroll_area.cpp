/*
 * Intercepts style, layout and show events so that the contents are measured by a later layout
 * request instead of at the style change.
 */
#include "app/widgets/restyle_scroll_area.h"

#include <QCoreApplication>
#include <QEvent>

namespace pelmio {

bool RestyleScrollArea::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::StyleChange:
    case QEvent::LayoutRequest:
        if (!isVisible()) {
            stale_ = true;
            return QAbstractScrollArea::event(event);
        }
        if (event->type() == QEvent::StyleChange) {
            // Posted layout requests to one widget are merged into one.
            QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
            // Calling the grandparent skips the measure in QScrollArea::event().
            return QAbstractScrollArea::event(event);
        }
        stale_ = false;
        break;
    case QEvent::Show:
        if (stale_) {
            stale_ = false;
            // Handled directly, not posted, so the contents are sized before the show event goes
            // on.
            QEvent request(QEvent::LayoutRequest);
            QScrollArea::event(&request);
        }
        break;
    default:
        break;
    }
    return QScrollArea::event(event);
}

} // namespace pelmio
