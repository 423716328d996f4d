/*
 * Starts a program with empty standard input and gathers both outputs while it runs, in one
 * version for POSIX and one for Windows. Each version repeats the same round: wait up to one poll
 * interval, see whether the child ended, then ask the cancel check, then compare the deadline.
 * Because the end is tested first, a child seen to have ended counts as finished even if the limit
 * has passed too. The POSIX version rests on pipes and a process group, the Windows one on
 * QProcess and taskkill.
 */
#include "platform/child_process.h"

#ifdef _WIN32
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

#include <thread>

namespace pelmio {

namespace {

using Clock = std::chrono::steady_clock;

// Output still in the pipes after the child ended is collected for at most
// this long: a grandchild may hold a pipe open.
constexpr std::chrono::seconds LEFTOVER_LIMIT{10};

} // namespace

#ifndef _WIN32

namespace {

// Owns both descriptors; -1 marks a closed end, so closing twice does nothing and the destructor
// closes only what is left. Copying is forbidden because two owners would close the same
// descriptor.
class Pipe {
public:
    Pipe() {
        // Close-on-exec keeps these descriptors out of programs started elsewhere in this process;
        // an inherited write end would hold back the end of the output.
        if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
    }
    ~Pipe() { close_read(); close_write(); }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    bool ok() const { return fds_[0] >= 0; }
    int read_end() const { return fds_[0]; }
    int write_end() const { return fds_[1]; }
    void close_read() { if (fds_[0] >= 0) ::close(fds_[0]); fds_[0] = -1; }
    void close_write() { if (fds_[1] >= 0) ::close(fds_[1]); fds_[1] = -1; }

private:
    int fds_[2]{-1, -1};
};

// Reads what is available on the open pipes for up to `wait`; returns when
// the time is up or both pipes reached their end.
void pump(Pipe& out, Pipe& err, std::string& out_text, std::string& err_text, std::chrono::milliseconds wait) {
    // One deadline covers the whole call, so a child that writes without pause cannot stretch it.
    const auto until = Clock::now() + wait;
    char buffer[65536];
    while (out.read_end() >= 0 || err.read_end() >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() < 0) return;
        pollfd fds[2];
        nfds_t count = 0;
        for (Pipe* p : {&out, &err}) {
            if (p->read_end() >= 0) fds[count++] = pollfd{p->read_end(), POLLIN, 0};
        }
        const int ready = ::poll(fds, count, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return;
        for (nfds_t i = 0; i < count; ++i) {
            // Any event leads to a read, also a hang-up without data: read then returns 0 and the
            // pipe is closed below.
            if (fds[i].revents == 0) continue;
            Pipe& pipe = fds[i].fd == out.read_end() ? out : err;
            std::string& text = &pipe == &out ? out_text : err_text;
            // One read of at most 65536 bytes per pipe and round serves both pipes in turn, so the
            // child does not get stuck on one full pipe while the other is being emptied.
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                text.append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                pipe.close_read();
            }
        }
    }
    // Both pipes closed: nothing to read, but the caller asked to wait.
    const auto left = until - Clock::now();
    // Keeps the loop in run_process from spinning when a child has closed its outputs but still
    // runs. The nap is at most 10 ms, even for a wait of 100 ms, so the child's end is noticed
    // soon.
    if (left > Clock::duration::zero()) std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(10)));
}

// True when the child has ended. The child is left a zombie (not reaped), so
// its pid, which is also the id of its process group, cannot be reused
// before the group was killed.
bool has_ended(pid_t pid) {
    // With WNOHANG the call also succeeds while the child still runs and then leaves si_pid at 0,
    // hence the zeroed structure and the comparison at the end.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        // An error other than an interruption counts as ended, so the caller's loop cannot run on
        // for a child that can no longer be watched.
        if (errno != EINTR) return true;
    }
    return info.si_pid == pid;
}

// Blocks until the child has ended, so it is called only after has_ended answered true or the
// group was killed. Exit status 3 gives exit_code 3; death by signal 9 gives signal 9 and
// exit_code -9.
void reap(pid_t pid, ProcessResult& result) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return;
    }
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
        result.exit_code = -result.signal;
    }
}

// Kills the child's whole process group, reaps the child and collects what
// is left of its output.
void kill_tree_and_collect(pid_t pid, Pipe& out, Pipe& err, ProcessResult& result) {
    ::killpg(pid, SIGKILL);
    // Comes after the kill, without which the wait could last as long as the child. The kill also
    // closes the group's write ends, so the pump that follows normally meets the end of both pipes
    // quickly.
    reap(pid, result);
    pump(out, err, result.std_out, result.std_err, LEFTOVER_LIMIT);
}

// Lays strings out as the null-terminated pointer array that posix_spawnp expects. The pointers
// aim into storage, so an Argv is built in place, is not copied and must live until the spawn call
// has returned.
struct Argv {
    std::vector<std::string> storage;
    std::vector<char*> pointers;
    explicit Argv(const std::vector<std::string>& items) : storage(items) {
        for (std::string& s : storage) pointers.push_back(s.data());
        pointers.push_back(nullptr);
    }
};

} // namespace

ProcessResult run_process(const std::vector<std::string>& command, const ProcessOptions& options) {
    ProcessResult result;
    // With an empty command the first pointer would be the terminating null, and there would be no
    // program name to pass on.
    if (command.empty() || command.front().empty()) {
        result.outcome = ProcessOutcome::FailedToStart;
        result.start_error = std::strerror(ENOENT);
        return result;
    }
    Pipe out, err;
    if (!out.ok() || !err.ok()) {
        result.outcome = ProcessOutcome::FailedToStart;
        result.start_error = std::strerror(errno);
        return result;
    }

    Argv argv(command);
    std::optional<Argv> envp;
    // A list that is present but empty gives the child an empty environment; only an absent one
    // makes it inherit ours.
    if (options.environment) envp.emplace(*options.environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The duplicates at 1 and 2 do not carry close-on-exec and so survive into the program, while
    // the original pipe descriptors close by themselves.
    posix_spawn_file_actions_adddup2(&actions, out.write_end(), 1);
    posix_spawn_file_actions_adddup2(&actions, err.write_end(), 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own: everything the child starts can be killed at once.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t no_signals;
    sigemptyset(&no_signals);
    // A new program inherits the mask of the starting thread, so signals blocked here would stay
    // blocked there.
    posix_spawnattr_setsigmask(&attributes, &no_signals);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    // Ignored signals stay ignored across the start of a program; these three go back to their
    // default action.
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // The group, mask and default settings above take effect only through these flags.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    // Searches PATH when the name has no slash. The error comes back as the return value, which is
    // why strerror below gets spawn_error and not errno.
    const int spawn_error = ::posix_spawnp(&pid, argv.pointers[0], &actions, &attributes, argv.pointers.data(),
                                           envp ? envp->pointers.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // Our copies of the write ends must go, or reading would never reach the end of the output
    // even after the child is gone.
    out.close_write();
    err.close_write();
    if (spawn_error != 0) {
        result.outcome = ProcessOutcome::FailedToStart;
        result.start_error = std::strerror(spawn_error);
        return result;
    }

    const auto deadline = Clock::now() + options.timeout;
    try {
        for (;;) {
            pump(out, err, result.std_out, result.std_err, options.poll);
            if (has_ended(pid)) {
                // Whatever the child left running goes with it.
                ::killpg(pid, SIGKILL);
                reap(pid, result);
                pump(out, err, result.std_out, result.std_err, LEFTOVER_LIMIT);
                result.outcome = ProcessOutcome::Finished;
                return result;
            }
            if (options.cancel && options.cancel()) {
                result.outcome = ProcessOutcome::Cancelled;
                kill_tree_and_collect(pid, out, err, result);
                return result;
            }
            // Checked once per round, so the limit can be overrun by about one poll interval: a
            // timeout of 250 ms with a poll of 100 ms ends near 300 ms.
            if (Clock::now() >= deadline) {
                result.outcome = ProcessOutcome::TimedOut;
                kill_tree_and_collect(pid, out, err, result);
                return result;
            }
        }
    } catch (...) {
        // Also reaps the child, which would otherwise stay behind as a zombie because its pid is
        // known only here.
        kill_tree_and_collect(pid, out, err, result);
        throw;
    }
}

#else // _WIN32

namespace {

// Reading empties the buffers of QProcess, so repeated calls append only what is new.
void collect(QProcess& process, ProcessResult& result) {
    result.std_out += process.readAllStandardOutput().toStdString();
    result.std_err += process.readAllStandardError().toStdString();
}

// taskkill /T /F takes the grandchildren too; then the child itself.
void kill_tree_and_collect(QProcess& process, ProcessResult& result) {
    if (process.state() != QProcess::NotRunning) {
        QProcess taskkill;
        taskkill.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* args) {
            args->flags |= CREATE_NO_WINDOW;
        });
        taskkill.start(QStringLiteral("taskkill"),
                       {QStringLiteral("/PID"), QString::number(process.processId()), QStringLiteral("/T"),
                        QStringLiteral("/F")});
        // Starting and finishing are each limited to 15 seconds, so a stuck taskkill cannot block
        // the caller for good. The kill of the child itself follows in either case.
        if (taskkill.waitForStarted(15000) && !taskkill.waitForFinished(15000)) taskkill.kill();
        process.kill();
    }
    process.waitForFinished(static_cast<int>(std::chrono::milliseconds(LEFTOVER_LIMIT).count()));
    collect(process, result);
    // QProcess reports the code as a signed int. The detour through the 32-bit unsigned long turns
    // -1073741819 back into 3221225477, which is 0xC0000005.
    result.exit_code = static_cast<long long>(static_cast<unsigned long>(process.exitCode()));
}

} // namespace

ProcessResult run_process(const std::vector<std::string>& command, const ProcessOptions& options) {
    ProcessResult result;
    if (command.empty() || command.front().empty()) {
        result.outcome = ProcessOutcome::FailedToStart;
        result.start_error = "no program given";
        return result;
    }
    QProcess process;
    process.setProgram(QString::fromStdString(command.front()));
    QStringList arguments;
    for (size_t i = 1; i < command.size(); ++i) arguments << QString::fromStdString(command[i]);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    if (options.environment) {
        QProcessEnvironment environment;
        for (const std::string& entry : *options.environment) {
            const QString text = QString::fromStdString(entry);
            // The search starts at the second character because Windows has variables whose names
            // begin with an equals sign, such as "=C:". "A=b=c" gives the name A and the value
            // b=c; an entry without a separator is left out.
            const qsizetype eq = text.indexOf(u'=', 1);
            if (eq > 0) environment.insert(text.left(eq), text.mid(eq + 1));
        }
        process.setProcessEnvironment(environment);
    }
    if (options.hide_window) {
        process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* args) {
            args->flags |= CREATE_NO_WINDOW;
        });
    }
    process.start();
    // -1 means no time limit for starting; the deadline is counted only from here on.
    if (!process.waitForStarted(-1)) {
        result.outcome = ProcessOutcome::FailedToStart;
        result.start_error = process.errorString().toStdString();
        return result;
    }
    const auto deadline = Clock::now() + options.timeout;
    try {
        for (;;) {
            if (process.waitForFinished(static_cast<int>(options.poll.count()))) {
                process.waitForReadyRead(0);
                collect(process, result);
                result.exit_code = static_cast<long long>(static_cast<unsigned long>(process.exitCode()));
                result.outcome = ProcessOutcome::Finished;
                return result;
            }
            // Output is taken over in every round, so what a cancelled or timed-out child wrote
            // before is kept in the result.
            collect(process, result);
            if (options.cancel && options.cancel()) {
                result.outcome = ProcessOutcome::Cancelled;
                kill_tree_and_collect(process, result);
                return result;
            }
            if (Clock::now() >= deadline) {
                result.outcome = ProcessOutcome::TimedOut;
                kill_tree_and_collect(process, result);
                return result;
            }
        }
    } catch (...) {
        kill_tree_and_collect(process, result);
        throw;
    }
}

#endif

} // namespace pelmio
