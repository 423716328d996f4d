#pragma once
// The longest wait of the window thread's event loop while a job runs: a
// precise 1 ms timer fires on the first turn of the loop after each
// millisecond, and every fourth tick repaints what a frame would. The first
// turn is not counted: it ends the caller's own start of the job. The
// thread's own processor time within the longest wait tells a wait the
// window spent working (painting, handling events) from one it spent ready
// but not running, or blocked on another thread.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <utility>

#include <time.h>

namespace pelmio::bench {

class LoopGapWatch {
public:
    explicit LoopGapWatch(std::function<void()> frame) : frame_(std::move(frame)) {
        tick_.setTimerType(Qt::PreciseTimer);
        tick_.setInterval(1);
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            const double cpu = thread_cpu_ms();
            const double gap = static_cast<double>(since_.nsecsElapsed()) / 1e6;
            if (started_ && gap > longest_) {
                longest_ = gap;
                longest_cpu_ = cpu - cpu_since_;
            }
            started_ = true;
            if (++ticks_ % 4 == 0) frame_();
            since_.restart();
            cpu_since_ = thread_cpu_ms();
        });
        since_.start();
        cpu_since_ = thread_cpu_ms();
        tick_.start();
    }
    /// Stops watching; the longest wait in milliseconds.
    double stop() {
        tick_.stop();
        return longest_;
    }
    /// The window thread's processor time within the longest wait, in
    /// milliseconds.
    double longest_cpu() const { return longest_cpu_; }

private:
    static double thread_cpu_ms() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    }

    std::function<void()> frame_;
    QTimer tick_;
    QElapsedTimer since_;
    double longest_ = 0;
    double longest_cpu_ = 0;
    double cpu_since_ = 0;
    bool started_ = false;
    int ticks_ = 0;
};

/// Runs the window thread's event loop, as the program's own loop runs,
/// until `done()` holds or `timeout_ms` passed; false on time-out. A watch
/// needs it: QTest::qWaitFor sleeps 10 ms between its turns, a wait the
/// watch would take for the window's own.
inline bool run_loop_until(const std::function<bool()>& done, int timeout_ms) {
    if (done()) return true;
    QEventLoop loop;
    QTimer check;
    QElapsedTimer clock;
    clock.start();
    bool reached = false;
    QObject::connect(&check, &QTimer::timeout, [&] {
        reached = done();
        if (reached || clock.elapsed() > timeout_ms) loop.quit();
    });
    check.start(2);
    loop.exec();
    return reached;
}

} // namespace pelmio::bench
