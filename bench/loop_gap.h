#pragma once
// The longest wait of the window thread's event loop while a job runs: a
// precise 1 ms timer fires on the first turn of the loop after each
// millisecond, and every fourth tick repaints what a frame would. The first
// turn is not counted: it ends the caller's own start of the job.
#include <QElapsedTimer>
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

} // namespace pelmio::bench
