#pragma once
// The status bar's message line as the window's parts see it: a message
// put up (for a while or until the next), the one on show, none.
#include <QString>

namespace pelmio {

class StatusSink {
public:
    virtual ~StatusSink() = default;
    /// Shows `text`; it stays until the next message when `timeout_ms` is 0.
    virtual void show_status(const QString& text, int timeout_ms = 0) = 0;
    /// The message on show, or the empty text.
    virtual QString status_text() const = 0;
};

} // namespace pelmio
