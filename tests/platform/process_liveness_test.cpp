/*
 * Checks that a process is recognised by its id together with its start time. A stamp holds both,
 * so an id the system has handed to a newer process does not pass for the old one.
 */
#include <QProcess>
#include <gtest/gtest.h>

#include "platform/process_liveness.h"

namespace pf = pelmio::platform;

TEST(ProcessLiveness, ThisProcessIsAlive) {
    const pf::ProcessStamp self = pf::current_process_stamp();
    EXPECT_GT(self.pid, 0);
    EXPECT_TRUE(pf::is_process_alive(self));
}

TEST(ProcessLiveness, AnEndedChildIsNotAlive) {
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child.waitForStarted());
    // Taken while the child runs, because QProcess reports 0 as the id once its program has
    // finished.
    const pf::ProcessStamp stamp{child.processId(), pf::process_start_time(child.processId())};
    EXPECT_TRUE(pf::is_process_alive(stamp));
    child.kill();
    ASSERT_TRUE(child.waitForFinished());
    EXPECT_FALSE(pf::is_process_alive(stamp));
}

TEST(ProcessLiveness, ARunningIdWithAnotherStartTimeIsSomeoneElse) {
    pf::ProcessStamp self = pf::current_process_stamp();
    if (self.start_time == 0) GTEST_SKIP() << "start times are not readable here";
    // Same id, start time off by one: this is how a reused id looks to the check.
    self.start_time += 1;
    EXPECT_FALSE(pf::is_process_alive(self));
}

TEST(ProcessLiveness, ImpossibleIdsAreNotAlive) {
    EXPECT_FALSE(pf::is_process_alive({0, 0}));
    EXPECT_FALSE(pf::is_process_alive({-5, 0}));
}
