#pragma once
// The main window's status bar. It remembers the last message shown through
// it and with which time-out, so that a short notice can tell whether the
// message it replaces was a prompt meant to stay, and put that prompt back.
#include <QStatusBar>
#include <QString>

namespace pelmio {

class TrackingStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit TrackingStatusBar(QWidget* parent = nullptr);

    /// Every message of the program goes through this one; it hides the
    /// toolkit's own, so call it on a TrackingStatusBar.
    void showMessage(const QString& text, int timeout = 0);

    /// Re-evaluates which widgets of the bar are visible.
    using QStatusBar::hideOrShow;

    /// The message on show when it is the last one shown through this bar
    /// and has no time-out; otherwise the empty text.
    QString persistent_message() const;

    QString last_text;
    int last_timeout = 0;
};

} // namespace pelmio
