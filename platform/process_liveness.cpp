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
    if (!handle) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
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
    if (pid <= 0) return false;
    if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
    return errno == EPERM;
}

ProcessStamp current_process_stamp() {
    const qint64 pid = static_cast<qint64>(::getpid());
    return {pid, process_start_time(pid)};
}

#endif

bool is_process_alive(const ProcessStamp& stamp) {
    if (stamp.pid <= 0 || !pid_runs(stamp.pid)) return false;
    if (stamp.start_time == 0) return true;
    const qint64 now = process_start_time(stamp.pid);
    return now == 0 || now == stamp.start_time;
}

} // namespace pelmio::platform
