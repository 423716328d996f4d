#pragma once
// Whether a process recorded earlier is still running. A process id alone is
// reused by the system, so a stamp also carries the process's start time:
// a live process with the same id but another start time is someone else.
#include <QtGlobal>

namespace pelmio::platform {

struct ProcessStamp {
    qint64 pid = 0;
    /// Start time in a system-specific unit; 0 when it could not be read,
    /// and then only the id is compared.
    qint64 start_time = 0;
};

/// The stamp of this process.
ProcessStamp current_process_stamp();

/// The start time of a running process, or 0 when it cannot be read.
qint64 process_start_time(qint64 pid);

/// True while the process of `stamp` runs. A process that exists but that
/// this user may not inspect counts as running.
bool is_process_alive(const ProcessStamp& stamp);

} // namespace pelmio::platform
