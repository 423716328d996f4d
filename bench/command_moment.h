#pragma once
// The moment a window's history has run a command, so that a click can be
// timed up to its command without the refresh that follows it.
#include <chrono>
#include <functional>
#include <optional>

#include "core/history/command_history.h"

namespace pelmio::bench {

/// Hooks the history for its lifetime: the history names its drawing right
/// after a command ran, and that moment ends the count before the refresh.
class CommandMoment {
public:
    using Clock = std::chrono::steady_clock;
    explicit CommandMoment(CommandHistory& history)
        : history_(history), old_before_(history.before_change), old_getter_(history.doc_getter) {
        history.before_change = [this] {
            armed_ = true;
            if (old_before_) old_before_();
        };
        history.doc_getter = [this] {
            if (armed_ && !executed_) executed_ = Clock::now();
            return old_getter_ ? old_getter_() : nullptr;
        };
    }
    ~CommandMoment() {
        history_.before_change = old_before_;
        history_.doc_getter = old_getter_;
    }
    CommandMoment(const CommandMoment&) = delete;
    CommandMoment& operator=(const CommandMoment&) = delete;

    /// Forgets the last command: call before each timed click.
    void reset() {
        armed_ = false;
        executed_.reset();
    }
    /// When the command of the click ran; none when none did.
    const std::optional<Clock::time_point>& executed() const { return executed_; }

private:
    CommandHistory& history_;
    decltype(CommandHistory::before_change) old_before_;
    decltype(CommandHistory::doc_getter) old_getter_;
    bool armed_ = false;
    std::optional<Clock::time_point> executed_;
};

} // namespace pelmio::bench
