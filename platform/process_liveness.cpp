/*
 * Tells whether a process runs and when it started, using Windows calls, /proc on Linux, and
 * signal 0 outside Windows. The system may give a process id to a new process once the old one has
 * ended, so a stamp pairs the id with a start time and is_process_alive compares both. A stamp's
 * start time is in the system's own units, with 0 for unknown, whereas process_info reports
 * seconds since 1970 or no time. Only process_info goes through the replaceable probe; the stamp
 * check asks the system directly.
 */
#include "platform/process_liveness.h"

#include <QFile>
#include <QList>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace pelmio::platform {

#ifdef Q_OS_WIN

// Returns the raw creation time in 100-ns units, meant for comparing with another reading from the
// same function.
qint64 process_start_time(qint64 pid) {
    HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!handle) return 0;
    FILETIME created{}, exited{}, kernel{}, user{};
    qint64 result = 0;
    if (GetProcessTimes(handle, &created, &exited, &kernel, &user))
        result = (static_cast<qint64>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    CloseHandle(handle);
    return result;
}

static bool pid_runs(qint64 pid) {
    HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    // A refusal still proves that the process exists; other errors count as not running.
    if (!handle) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    // An ended process can still be opened while another handle to it exists, so opening it is not
    // enough and the exit code decides.
    const bool running = GetExitCodeProcess(handle, &code) && code == STILL_ACTIVE;
    CloseHandle(handle);
    return running;
}

ProcessStamp current_process_stamp() {
    const qint64 pid = static_cast<qint64>(GetCurrentProcessId());
    return {pid, process_start_time(pid)};
}

#else

qint64 process_start_time(qint64 pid) {
#ifdef Q_OS_LINUX
    // Field 22 of /proc/<pid>/stat, in clock ticks after boot. The command
    // name (field 2) may hold blanks and brackets, so count from its end.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0) return 0;
    // Skips the bracket and the blank after it. In "42 (a) b) S 1" the last bracket closes the
    // name, so the fields start with "S".
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // After the name: field 3 is index 0, so field 22 is index 19.
    if (fields.size() <= 19) return 0;
    bool ok = false;
    const qint64 ticks = fields[19].toLongLong(&ok);
    return ok ? ticks : 0;
#else
    Q_UNUSED(pid);
    return 0;
#endif
}

static bool pid_runs(qint64 pid) {
    // kill gives 0 and negative ids another meaning, the caller's own group or other groups, so
    // they must not reach it.
    if (pid <= 0) return false;
    // Signal 0 delivers nothing and only checks the target; EPERM means that it exists but may not
    // be signalled.
    if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
    return errno == EPERM;
}

ProcessStamp current_process_stamp() {
    const qint64 pid = static_cast<qint64>(::getpid());
    return {pid, process_start_time(pid)};
}

#endif

#ifdef Q_OS_WIN

ProcessInfo system_process_info(qint64 pid) {
    if (pid <= 0) return {};
    constexpr DWORD QUERY_LIMITED = 0x1000;
    constexpr DWORD SYNCHRONIZE_RIGHT = 0x100000;
    // WaitForSingleObject needs the synchronise right on top of the query right.
    HANDLE handle = OpenProcess(QUERY_LIMITED | SYNCHRONIZE_RIGHT, FALSE, static_cast<DWORD>(pid));
    // A process of another user refuses to open but exists.
    if (!handle) return {GetLastError() == ERROR_ACCESS_DENIED, std::nullopt};
    ProcessInfo info{true, std::nullopt};
    // A process handle becomes signalled when the process ends, so a wait of zero asks without
    // blocking.
    if (WaitForSingleObject(handle, 0) == WAIT_OBJECT_0) {
        info.running = false;
    } else {
        FILETIME created{}, exited{}, kernel{}, user{};
        if (GetProcessTimes(handle, &created, &exited, &kernel, &user)) {
            // A reading of 116444736010000000 units is 11644473601 s, which gives a start of 1.0 s
            // after 1970.
            const quint64 units = (static_cast<quint64>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
            // 100-ns units since 1601 to seconds since 1970.
            info.started = static_cast<double>(units) / 10000000.0 - 11644473600.0;
        }
    }
    CloseHandle(handle);
    return info;
}

qint64 current_pid() { return static_cast<qint64>(GetCurrentProcessId()); }

#else

#ifdef Q_OS_LINUX
namespace {

// The boot moment in seconds since 1970, from the "btime" line of /proc/stat.
std::optional<double> boot_time() {
    QFile stat(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return std::nullopt;
    for (const QByteArray& line : stat.readAll().split('\n')) {
        if (!line.startsWith("btime ")) continue;
        bool ok = false;
        const qint64 seconds = line.mid(6).trimmed().toLongLong(&ok);
        if (ok) return static_cast<double>(seconds);
    }
    return std::nullopt;
}

} // namespace
#endif

ProcessInfo system_process_info(qint64 pid) {
    if (pid <= 0) return {};
#ifdef Q_OS_LINUX
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        // A /proc mounted with hidepid hides other users' processes.
        return {::kill(static_cast<pid_t>(pid), 0) != 0 && errno == EPERM, std::nullopt};
    }
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    // The process was there to be read, so it counts as running even when its text cannot be
    // parsed.
    if (close < 0 || close + 2 >= text.size()) return {true, std::nullopt};
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // A zombie has ended; only its exit status waits to be collected.
    const QByteArray state = fields.value(0);
    if (state == "Z" || state == "X" || state == "x") return {};
    ProcessInfo info{true, std::nullopt};
    bool ok = false;
    // value() gives an empty field when the line is too short; the conversion then fails and the
    // start time stays absent.
    const qint64 ticks = fields.value(19).toLongLong(&ok);
    const long per_second = ::sysconf(_SC_CLK_TCK);
    // Ticks count from boot, so both the tick rate and the boot moment are needed: boot at
    // 1700000000 and 12345 ticks at 100 per second give 1700000123.45.
    if (ok && per_second > 0) {
        if (const std::optional<double> boot = boot_time())
            info.started = *boot + static_cast<double>(ticks) / static_cast<double>(per_second);
    }
    return info;
#else
    if (::kill(static_cast<pid_t>(pid), 0) == 0) return {true, std::nullopt};
    return {errno == EPERM, std::nullopt};
#endif
}

qint64 current_pid() { return static_cast<qint64>(::getpid()); }

#endif

namespace {

// The probe is empty until one is set, and an empty std::function tests as false, which selects
// the system's answer.
ProcessInfoProbe& installed_process_info_probe() {
    static ProcessInfoProbe probe;
    return probe;
}

} // namespace

ProcessInfo process_info(qint64 pid) {
    const ProcessInfoProbe& probe = installed_process_info_probe();
    return probe ? probe(pid) : system_process_info(pid);
}

void set_process_info_probe(ProcessInfoProbe probe) { installed_process_info_probe() = std::move(probe); }

bool is_process_alive(const ProcessStamp& stamp) {
    if (stamp.pid <= 0 || !pid_runs(stamp.pid)) return false;
    // A stamp without a start time can only be judged by its id.
    if (stamp.start_time == 0) return true;
    const qint64 now = process_start_time(stamp.pid);
    // An unreadable start time counts as alive, so only a proven difference says otherwise: a
    // stamp with start 5000 is dead once its id belongs to a process started at 9000.
    return now == 0 || now == stamp.start_time;
}

} // namespace pelmio::platform
