/*
 * Records each message before showing it, so a later query can recognise a lasting one.
 */
#include "app/support/status_bar.h"

namespace pelmio {

TrackingStatusBar::TrackingStatusBar(QWidget* parent) : QStatusBar(parent) {}

void TrackingStatusBar::showMessage(const QString& text, int timeout) {
    last_text = text;
    last_timeout = timeout;
    QStatusBar::showMessage(text, timeout);
}

QString TrackingStatusBar::persistent_message() const {
    const QString shown = currentMessage();
    // A message shown through the base class leaves last_timeout stale, so the texts must match
    // too.
    if (!shown.isEmpty() && shown == last_text && last_timeout == 0) return shown;
    return {};
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_status_bar.cpp"
