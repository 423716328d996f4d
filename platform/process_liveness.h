#pragma once
// Whether a process recorded earlier is still running. A process id alone is
// reused by the system, so a stamp also carries the process's start time:
// a live process with the same id but another start time is someone else.
#include <QtGlobal>

#include <functional>
#include <optional>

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

/// Whether a process runs and when it started, in seconds since
/// 1970-01-01 UTC (absent when that cannot be read). Unlike a stamp, the
/// start time is comparable between processes and across a reboot.
struct ProcessInfo {
    bool running = false;
    std::optional<double> started;
};

/// What the system says about `pid`. An id of 0 or less is not running. On
/// Windows a process this user may not open counts as running without a
/// time, an ended one whose handle is still held as not running. On Linux
/// /proc/<pid> answers both: a process that has ended but is not yet reaped
/// is not running, one that /proc hides from this user is running without a
/// time. Elsewhere a null signal tells whether it runs; no time.
ProcessInfo system_process_info(qint64 pid);

/// The probe the program asks: the system's, unless a test installed another.
ProcessInfo process_info(qint64 pid);

using ProcessInfoProbe = std::function<ProcessInfo(qint64 pid)>;
/// Replaces the probe behind process_info (tests); an empty one puts the
/// system's back. Called before the probe is used, on one thread.
void set_process_info_probe(ProcessInfoProbe probe);

/// This process's id.
qint64 current_pid();

} // namespace pelmio::platform
