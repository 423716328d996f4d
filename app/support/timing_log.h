#pragma once
// A log of how soon a drawing reaches the screen and of the longest waits of
// the window thread, for measuring large drawings. Switched on by the
// environment (see install_timing_log); otherwise nothing is installed.
#include <QElapsedTimer>

class QApplication;

namespace pelmio {

/// With PELMIO_TIMING=1, logs under "[timing]" the seconds from here to the
/// first painted frame of a canvas that shows a drawing, every stall of the
/// window thread over 50 ms, and the peak resident memory at
/// that frame. Call once, right after the application object is made.
void install_timing_log(QApplication& app);

/// With PELMIO_TIMING=1, logs under "[timing]" "<what> at <seconds> s" on
/// the clock of the stall lines (window thread); otherwise does nothing.
void timing_mark(const char* what);

/// With PELMIO_TIMING=1, logs under "[timing]" how long one phase of opening
/// a drawing took (from construction to destruction, on any thread) with the
/// resident and peak memory at its end; otherwise does nothing.
class TimingPhase {
public:
    explicit TimingPhase(const char* name);
    ~TimingPhase();
    TimingPhase(const TimingPhase&) = delete;
    TimingPhase& operator=(const TimingPhase&) = delete;

private:
    const char* _name;
    QElapsedTimer _clock;
};

} // namespace pelmio
