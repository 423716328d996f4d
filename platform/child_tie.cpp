#include "platform/child_tie.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <thread>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace pelmio::platform {
namespace {

#ifdef Q_OS_WIN
std::string last_error_text(const char* step) {
    return std::string(step) + " failed (error " + std::to_string(GetLastError()) + ")";
}
#else
// The signal handler only sets the flag and makes the pipe readable, which
// wakes whoever waits in wait_for_end_request at once.
volatile std::sig_atomic_t g_end_requested = 0;
int g_end_pipe[2] = {-1, -1};

void on_end_signal(int) {
    g_end_requested = 1;
    const char byte = 1;
    // A full pipe already wakes every waiter.
    [[maybe_unused]] const ssize_t written = ::write(g_end_pipe[1], &byte, 1);
}

bool catch_end_signals() {
    if (g_end_pipe[0] < 0) {
        if (::pipe(g_end_pipe) != 0) {
            g_end_pipe[0] = g_end_pipe[1] = -1;
            return false;
        }
        for (const int fd : g_end_pipe) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    struct sigaction action {};
    action.sa_handler = on_end_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGHUP, &action, nullptr) == 0;
}
#endif

} // namespace

ChildJob::~ChildJob() { close(); }

void ChildJob::assign(qint64 pid) {
#ifdef Q_OS_WIN
    close();
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) throw std::runtime_error(last_error_text("CreateJobObject"));
    handle_ = job;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
        const std::string reason = last_error_text("SetInformationJobObject");
        close();
        throw std::runtime_error(reason);
    }
    HANDLE process = OpenProcess(PROCESS_TERMINATE | PROCESS_SET_QUOTA, FALSE, static_cast<DWORD>(pid));
    if (!process) {
        const std::string reason = last_error_text("OpenProcess");
        close();
        throw std::runtime_error(reason);
    }
    const BOOL assigned = AssignProcessToJobObject(job, process);
    const std::string reason = assigned ? std::string() : last_error_text("AssignProcessToJobObject");
    CloseHandle(process);
    if (!assigned) {
        close();
        throw std::runtime_error(reason);
    }
#else
    // The child ties itself (tie_to_parent); nothing to hold here.
    (void)pid;
#endif
}

void ChildJob::close() {
#ifdef Q_OS_WIN
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
#endif
    handle_ = nullptr;
}

bool tie_to_parent() {
#ifdef Q_OS_WIN
    return true;
#else
    bool ok = true;
    // The handler comes first: the parent may die at any moment after the
    // signal is asked for.
    if (!catch_end_signals()) {
        std::cerr << "[child-tie] end signals: " << std::strerror(errno) << '\n';
        ok = false;
    }
#ifdef Q_OS_LINUX
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) {
        std::cerr << "[child-tie] PR_SET_PDEATHSIG: " << std::strerror(errno) << '\n';
        ok = false;
    }
#endif
    // A group leader already (started so by the window) is fine as it is.
    if (getpgid(0) != getpid() && setpgid(0, 0) != 0) {
        std::cerr << "[child-tie] setpgid: " << std::strerror(errno) << '\n';
        ok = false;
    }
    return ok;
#endif
}

bool wait_for_end_request(int timeout_ms) {
#ifdef Q_OS_WIN
    std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
    return false;
#else
    if (g_end_requested) return true;
    if (g_end_pipe[0] < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
        return g_end_requested != 0;
    }
    // The byte stays in the pipe, so every later wait returns at once too.
    pollfd wake{g_end_pipe[0], POLLIN, 0};
    [[maybe_unused]] const int ready = ::poll(&wake, 1, timeout_ms);
    return g_end_requested != 0;
#endif
}

qint64 parent_pid() {
#ifdef Q_OS_WIN
    return 0;
#else
    return static_cast<qint64>(getppid());
#endif
}

bool lower_own_priority() {
#ifdef Q_OS_WIN
    return SetPriorityClass(GetCurrentProcess(), BELOW_NORMAL_PRIORITY_CLASS) != 0;
#else
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, 0);
    if (errno != 0) return false;
    return setpriority(PRIO_PROCESS, 0, now < 10 ? 10 : now) == 0;
#endif
}

bool kill_process_group(qint64 pid) {
    if (pid <= 0) return false;
#ifdef Q_OS_WIN
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    if (!process) return false;
    const BOOL done = TerminateProcess(process, 1);
    CloseHandle(process);
    return done != 0;
#else
    // The child may not have become a group leader yet: then the process alone.
    if (::kill(static_cast<pid_t>(-pid), SIGKILL) == 0) return true;
    return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
#endif
}

} // namespace pelmio::platform
