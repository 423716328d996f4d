#pragma once
// The longest wait of the window thread's event loop while a job runs: a
// precise 1 ms timer fires on the first turn of the loop after each
// millisecond, and every fourth tick repaints what a frame would. The first
// turn is not counted: it ends the caller's own start of the job.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <utility>

namespace pelmio::bench {

class LoopGapWatch {
public:
    explicit LoopGapWatch(std::function<void()> frame) : frame_(std::move(frame)) {
        tick_.setTimerType(Qt::PreciseTimer);
        tick_.setInterval(1);
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            if (started_) longest_ = std::max(longest_, static_cast<double>(since_.nsecsElapsed()) / 1e6);
            started_ = true;
            if (++ticks_ % 4 == 0) frame_();
            since_.restart();
        });
        since_.start();
        tick_.start();
    }
    /// Stops watching; the longest wait in milliseconds.
    double stop() {
        tick_.stop();
        return longest_;
    }

private:
    std::function<void()> frame_;
    QTimer tick_;
    QElapsedTimer since_;
    double longest_ = 0;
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
