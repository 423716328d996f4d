/*
 * Runs real commands through run_process and checks what it reports: both outputs, the exit code
 * or signal, a failed start, a time-out and a cancel. The process tree tests share a fixture whose
 * child starts a long sleep, writes the pid of that grandchild to a file and then hangs. Once
 * run_process is back, the pid is looked up under /proc to see whether the grandchild ended too.
 * The tests are compiled only outside Windows, as they need /bin/sh, signals and /proc.
 */
#include <gtest/gtest.h>

#include "platform/child_process.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>

using namespace std::chrono_literals;
using pelmio::ProcessOptions;
using pelmio::ProcessOutcome;
using pelmio::run_process;

namespace {

// A process counts as gone when it no longer exists or is a zombie waiting
// for a parent that will never reap it.
bool process_gone(const std::string& pid_text) {
    // No pid means the file was missing or empty, so the answer is false and the test fails
    // instead of passing unproved.
    if (pid_text.empty()) return false;
    std::ifstream stat("/proc/" + pid_text + "/stat");
    if (!stat) return true;
    std::string line;
    std::getline(stat, line);
    // The process name stands in parentheses and may itself contain one, so the last is searched.
    // The state letter follows after a blank: in "123 (sleep) Z" the parenthesis is at 10 and the
    // Z at 12.
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

std::string read_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // Trimmed because echo ends the pid with a newline, which would spoil the /proc path.
    return file.readAll().trimmed().toStdString();
}

bool wait_for_file(const QString& path) {
    // Waits at most 100 × 20 ms, about two seconds.
    for (int i = 0; i < 100 && !QFile::exists(path); ++i) std::this_thread::sleep_for(20ms);
    return QFile::exists(path);
}

ProcessOptions limited(std::chrono::milliseconds timeout) {
    ProcessOptions options;
    options.timeout = timeout;
    return options;
}

} // namespace

TEST(RunProcess, CapturesBothOutputsAndTheExitCode) {
    const auto result = run_process({"/bin/sh", "-c", "printf 'out line\\n'; printf 'err line' >&2; exit 3"});
    EXPECT_EQ(result.outcome, ProcessOutcome::Finished);
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.std_out, "out line\n");
    EXPECT_EQ(result.std_err, "err line");
    EXPECT_FALSE(result.succeeded());
}

TEST(RunProcess, PassesArgumentsUnchangedWithoutAShell) {
    // Blanks, quotes and shell characters reach the child as they are.
    const std::string tricky = "a b;\"c\" $(rm -rf /) 'd'";
    // The "sh" after the script fills $0, so the tricky text arrives as $1.
    const auto result = run_process({"/bin/sh", "-c", "printf '%s|%s' \"$1\" \"$2\"", "sh", tricky, "平面図,1.dwg"});
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.std_out, tricky + "|平面図,1.dwg");
}

TEST(RunProcess, GivesTheChildAnEmptyStandardInput) {
    // cat ends only when its input does; the limit turns an input left open into a failure instead
    // of a hang.
    const auto result = run_process({"/bin/cat"}, limited(5s));
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.std_out, "");
}

TEST(RunProcess, UsesTheGivenEnvironmentOnly) {
    ProcessOptions options;
    // HOME is left out on purpose: the script prints "none" for it unless the parent's environment
    // leaks through.
    options.environment = std::vector<std::string>{"PELMIO_PROBE=42", "PATH=/usr/bin:/bin"};
    const auto result = run_process({"/bin/sh", "-c", "printf '%s/%s' \"$PELMIO_PROBE\" \"${HOME:-none}\""}, options);
    EXPECT_EQ(result.std_out, "42/none");
}

TEST(RunProcess, ReportsAProgramThatCannotStart) {
    const auto result = run_process({"/nonexistent/pelmio-converter", "x"});
    EXPECT_EQ(result.outcome, ProcessOutcome::FailedToStart);
    EXPECT_FALSE(result.start_error.empty());
}

TEST(RunProcess, ReportsTheSignalThatEndedACrashedChild) {
    // $$ is the shell's own pid, so the direct child is what the signal ends.
    const auto result = run_process({"/bin/sh", "-c", "kill -SEGV $$"});
    EXPECT_EQ(result.outcome, ProcessOutcome::Finished);
    EXPECT_EQ(result.signal, SIGSEGV);
    EXPECT_FALSE(result.succeeded());
}

TEST(RunProcess, CollectsLargeOutputWithoutBlocking) {
    // More than a pipe holds: the runner must read while the child writes.
    const auto result = run_process({"/bin/sh", "-c", "head -c 3000000 /dev/zero; head -c 200000 /dev/zero >&2"},
                                    limited(20s));
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.std_out.size(), 3000000u);
    EXPECT_EQ(result.std_err.size(), 200000u);
}

class RunProcessTree : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString pid_file() const { return dir.filePath(QStringLiteral("grandchild.pid")); }
    // A child that starts a grandchild, notes its pid and then hangs.
    std::vector<std::string> hanging_tree() const {
        // $! is the pid of the background sleep. It is written before "started" is printed, so
        // that output implies the pid file was written.
        return {"/bin/sh", "-c", "sleep 300 & echo $! > \"$1\"; echo started; sleep 300", "sh",
                pid_file().toStdString()};
    }
};

TEST_F(RunProcessTree, TimeOutKillsTheWholeTreeAndKeepsTheOutputSoFar) {
    const auto start = std::chrono::steady_clock::now();
    const auto result = run_process(hanging_tree(), limited(700ms));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.outcome, ProcessOutcome::TimedOut);
    EXPECT_EQ(result.std_out, "started\n");
    // Far below the 300 seconds of the sleeps, so the tree was ended and not waited for.
    EXPECT_LT(took, 10s);
    ASSERT_TRUE(wait_for_file(pid_file()));
    EXPECT_TRUE(process_gone(read_file(pid_file())));
}

TEST_F(RunProcessTree, CancelStopsTheTreeWithinAPollInterval) {
    std::atomic<bool> stop{false};
    std::thread canceller([&] {
        // Cancelling waits for the pid file, so that there is a grandchild to stop. The flag is
        // atomic because another thread reads it.
        wait_for_file(pid_file());
        stop = true;
    });
    ProcessOptions options = limited(60s);
    options.cancel = [&] { return stop.load(); };
    const auto result = run_process(hanging_tree(), options);
    canceller.join();
    EXPECT_EQ(result.outcome, ProcessOutcome::Cancelled);
    EXPECT_TRUE(process_gone(read_file(pid_file())));
}

TEST_F(RunProcessTree, AChildThatEndsTakesWhatItLeftRunningWithIt) {
    // The shell exits at once, but the sleep inherits its output pipes. Waiting for those to close
    // would take 300 seconds and run into the limit.
    const auto result = run_process(
        {"/bin/sh", "-c", "sleep 300 & echo $! > \"$1\"; exit 0", "sh", pid_file().toStdString()},
        limited(20s));
    EXPECT_TRUE(result.succeeded());
    EXPECT_TRUE(process_gone(read_file(pid_file())));
}

TEST_F(RunProcessTree, ACancelCheckThatThrowsStillKillsTheTree) {
    ProcessOptions options = limited(60s);
    options.cancel = [&]() -> bool {
        // Throws only once the pid file exists, so the grandchild is already running when the
        // exception leaves the check.
        if (QFile::exists(pid_file())) throw std::runtime_error("stop");
        return false;
    };
    EXPECT_THROW(run_process(hanging_tree(), options), std::runtime_error);
    EXPECT_TRUE(process_gone(read_file(pid_file())));
}

#endif
