#pragma once
// What a long job sees of the window: a progress sink, a log line sink and a
// cancel flag. Modules take this plain object; the shell's worker machinery
// fills it in and runs the job off the window thread.
#include <atomic>
#include <functional>
#include <string>

namespace pelmio {

class JobContext {
public:
    using ProgressFn = std::function<void(double fraction, const std::string& message)>;
    using LogFn = std::function<void(const std::string& line)>;

    JobContext() = default;
    JobContext(ProgressFn progress, LogFn log) : progress_(std::move(progress)), log_(std::move(log)) {}

    /// Reports progress in [0, 1] with an optional message.
    void progress(double fraction, const std::string& message = {}) const {
        if (progress_) progress_(fraction, message);
    }
    void log(const std::string& line) const {
        if (log_) log_(line);
    }
    void cancel() noexcept { cancelled_.store(true, std::memory_order_relaxed); }
    bool is_cancelled() const noexcept { return cancelled_.load(std::memory_order_relaxed); }

private:
    ProgressFn progress_;
    LogFn log_;
    std::atomic<bool> cancelled_{false};
};

} // namespace pelmio
