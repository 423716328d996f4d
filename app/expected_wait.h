#pragma once
// A known wait on the window thread, such as the synchronous autosave write.
// While a guard is held the stall watchdog is to count no stall and record
// no stack, only a line with the label when the wait was long. This build
// has no watchdog yet, so the guard holds nothing but its label; the places
// that wait already say so, and the watchdog joins them here.
#include <QString>

namespace pelmio {

class ExpectedWait {
public:
    explicit ExpectedWait(QString label) : _label(std::move(label)) {}
    ExpectedWait(const ExpectedWait&) = delete;
    ExpectedWait& operator=(const ExpectedWait&) = delete;
    const QString& label() const noexcept { return _label; }

private:
    QString _label;
};

} // namespace pelmio
