// Whether a process runs and when it started, in seconds since 1970, as the
// autosave store compares owners of its files.
#include <QDateTime>
#include <QProcess>
#include <gtest/gtest.h>

#include <cmath>

#include "platform/process_liveness.h"

#ifndef Q_OS_WIN
#include <csignal>
#include <sys/wait.h>
#endif

namespace pf = pelmio::platform;

namespace {

// Fractional seconds since 1970, the unit of ProcessInfo::started, so the two can be subtracted
// directly.
double now_epoch() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

} // namespace

TEST(ProcessInfo, ThisProcessRunsAndStartedInThePast) {
    const pf::ProcessInfo self = pf::system_process_info(pf::current_pid());
    EXPECT_TRUE(self.running);
#ifdef Q_OS_LINUX
    ASSERT_TRUE(self.started);
    EXPECT_LE(*self.started, now_epoch() + 1.0);
    // A wide lower bound that still catches a wrong origin: a start time counted from boot instead
    // of from 1970 would lie decades too low.
    EXPECT_GT(*self.started, now_epoch() - 7 * 24 * 3600.0);
    // Read twice, the answer stays within the tolerance the store allows.
    const pf::ProcessInfo again = pf::system_process_info(pf::current_pid());
    ASSERT_TRUE(again.started);
    EXPECT_LE(std::abs(*again.started - *self.started), 1.0);
#endif
}

TEST(ProcessInfo, AChildStartedNowHasAStartTimeOfNow) {
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child.waitForStarted());
    const pf::ProcessInfo info = pf::system_process_info(child.processId());
    EXPECT_TRUE(info.running);
#ifdef Q_OS_LINUX
    ASSERT_TRUE(info.started);
    // Two seconds leave room for the time the start itself takes and for a coarse clock.
    EXPECT_LE(std::abs(*info.started - now_epoch()), 2.0);
#endif
    child.kill();
    ASSERT_TRUE(child.waitForFinished());
    EXPECT_FALSE(pf::system_process_info(child.processId()).running);
}

#ifndef Q_OS_WIN
TEST(ProcessInfo, AKilledChildNotYetReapedHasEnded) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::pause();
        ::_exit(0);
    }
    ASSERT_TRUE(pf::system_process_info(pid).running);
    ::kill(pid, SIGKILL);
    // Wait until it is a zombie without collecting it.
    siginfo_t info{};
    // WNOWAIT leaves the child unreaped, so its id still exists in the process table. Mere
    // existence of the id is therefore not enough to count as running.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(pf::system_process_info(pid).running);
    ::waitpid(pid, nullptr, 0);
    // Now that waitpid has collected it, the id itself is free, and the answer must stay the same.
    EXPECT_FALSE(pf::system_process_info(pid).running);
}
#endif

// To kill(), 0 means the caller's own process group and a negative number means another group, so
// these ids need refusing before such a call could answer for them.
TEST(ProcessInfo, ImpossibleIdsDoNotRun) {
    EXPECT_FALSE(pf::system_process_info(0).running);
    EXPECT_FALSE(pf::system_process_info(-4).running);
}

TEST(ProcessInfo, AnInstalledProbeAnswersUntilItIsTakenAway) {
    // Claims that only 12345 runs, and gives every id the start time 42.
    pf::set_process_info_probe([](qint64 pid) { return pf::ProcessInfo{pid == 12345, 42.0}; });
    EXPECT_TRUE(pf::process_info(12345).running);
    EXPECT_EQ(pf::process_info(12345).started, std::optional<double>(42.0));
    // This process does run, so a false here proves that the probe is asked in place of the
    // system.
    EXPECT_FALSE(pf::process_info(pf::current_pid()).running);
    pf::set_process_info_probe({});
    EXPECT_TRUE(pf::process_info(pf::current_pid()).running);
}
