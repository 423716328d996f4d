#pragma once
// The busy state around a long step on the window thread: a status message
// without a timeout and the wait cursor, restored also when the step fails.
#include <QApplication>
#include <QStatusBar>

namespace pelmio {

class BusyNotice {
public:
    BusyNotice(QStatusBar* status, const QString& message) {
        if (status) status->showMessage(message);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The window repaints before the long work starts; user input waits.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    ~BusyNotice() { QApplication::restoreOverrideCursor(); }
    BusyNotice(const BusyNotice&) = delete;
    BusyNotice& operator=(const BusyNotice&) = delete;
};

} // namespace pelmio
