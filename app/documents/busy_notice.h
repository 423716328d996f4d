#pragma once
// The busy state around a long step on the window thread: a status message
// without a timeout and the wait cursor, restored also when the step fails.
#include <QApplication>
#include <QStatusBar>

#include "app/host/status_sink.h"

namespace pelmio {

class BusyNotice {
public:
    BusyNotice(QStatusBar* status, const QString& message) {
        if (status) status->showMessage(message);
        wait();
    }
    BusyNotice(StatusSink& status, const QString& message) {
        status.show_status(message);
        wait();
    }
    ~BusyNotice() { QApplication::restoreOverrideCursor(); }
    BusyNotice(const BusyNotice&) = delete;
    BusyNotice& operator=(const BusyNotice&) = delete;

private:
    static void wait() {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The window repaints before the long work starts; user input waits.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
};

} // namespace pelmio
