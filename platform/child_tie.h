#pragma once
// Keeps a worker child from outliving the window that started it, and lets
// it give way to the window. On Windows the window puts the child into a job
// object that kills it (and all it started) when the job's handle closes,
// also when the window crashes. Elsewhere the child ties itself: the system
// signals it when its parent dies (Linux), it leads its own process group
// so that the window can kill the whole group, and a watcher compares its
// parent with the window's process id. The signal is one the child catches,
// so that it can remove its temporary folders before it ends.
#include <QtGlobal>

#include <string>

namespace pelmio::platform {

/// The window's side on Windows: a job object with kill-on-close holding
/// one child. Elsewhere `assign` does nothing and succeeds.
class ChildJob {
public:
    ChildJob() = default;
    ~ChildJob();
    ChildJob(const ChildJob&) = delete;
    ChildJob& operator=(const ChildJob&) = delete;

    /// Creates the job and puts process `pid` into it. Throws
    /// std::runtime_error with the system's reason; the job is then closed.
    void assign(qint64 pid);
    /// Closes the job once (on Windows this ends the child); later calls do nothing.
    void close();
    bool open() const { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;
};

/// The child's side, called first thing: on Linux SIGTERM comes when the
/// parent dies, and elsewhere than Windows the child leads a process group
/// of its own. SIGTERM and SIGHUP no longer end the process: they only mark
/// an end request (wait_for_end_request), which the child answers by
/// cleaning up and ending itself. False when a step failed (logged).
bool tie_to_parent();

/// True once an end was requested since tie_to_parent (the parent died, or
/// SIGTERM or SIGHUP came); waits up to `timeout_ms` for one, and returns at
/// once when it comes. Without tie_to_parent (and on Windows) it only waits.
/// Safe from any thread.
bool wait_for_end_request(int timeout_ms);

/// The parent process's id, 0 when unknown (Windows asks nothing here).
qint64 parent_pid();

/// Lowers this process's priority (below normal on Windows, nice +10
/// elsewhere); false when the system refused.
bool lower_own_priority();

/// Kills the process group `pid` leads (and with it everything the child
/// started); on Windows the process alone. False when nothing was signalled.
bool kill_process_group(qint64 pid);

} // namespace pelmio::platform
