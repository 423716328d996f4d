#pragma once
// Runs an outside program as a child process with a time limit and a cancel
// check, capturing both outputs. The child and everything it starts form one
// process tree (a process group on Linux, taskkill /T on Windows) that is
// killed as a whole when the run stops early, so a hung program can never
// outlive its call.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelmio {

enum class ProcessOutcome {
    Finished,      ///< the child ended by itself (see exit_code / signal)
    TimedOut,      ///< the limit ran out; the tree was killed
    Cancelled,     ///< the cancel check answered true; the tree was killed
    FailedToStart, ///< the program could not be started; see start_error
};

struct ProcessOptions {
    /// Hard limit of the whole run.
    std::chrono::milliseconds timeout{std::chrono::seconds(600)};
    /// Asked after every poll interval; true stops the child. Must be cheap.
    std::function<bool()> cancel;
    /// The child's whole environment as "NAME=value" entries; absent inherits ours.
    std::optional<std::vector<std::string>> environment;
    /// How long one wait for the child lasts before the checks run again.
    std::chrono::milliseconds poll{100};
    /// Windows: start console programs without a window.
    bool hide_window = true;
};

struct ProcessResult {
    ProcessOutcome outcome = ProcessOutcome::Finished;
    /// The exit code; on Windows the full 32-bit code (crash codes such as
    /// 0xC0000005 included), elsewhere the exit status.
    long long exit_code = 0;
    /// POSIX: the signal that ended the child, 0 when it exited normally.
    int signal = 0;
    std::string std_out;
    std::string std_err;
    /// The operating system's reason when the program could not be started.
    std::string start_error;

    bool finished() const { return outcome == ProcessOutcome::Finished; }
    bool succeeded() const { return finished() && exit_code == 0 && signal == 0; }
};

/// Runs `command` (the program, then its arguments: never a shell string)
/// with standard input empty and both outputs captured. Returns when the
/// child ended, the limit ran out or the cancel check answered true; in the
/// last two cases, and when the cancel check throws (the exception then
/// propagates), the whole process tree is killed first. Anything the child
/// started and left running when it ended is killed as well.
ProcessResult run_process(const std::vector<std::string>& command, const ProcessOptions& options = {});

} // namespace pelmio
