// The tie between a worker child and the window, tried with forked
// children: the child's own process group dies whole, a lowered priority
// holds, and the installed memory is at least the free memory.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/available_memory.h"
#include "platform/child_tie.h"
#include "platform/process_liveness.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace pf = pelmio::platform;

TEST(ChildTie, InstalledMemoryIsAtLeastTheFreeMemory) {
    const auto installed = pf::installed_memory_bytes();
    const auto free_now = pf::available_memory_bytes();
    ASSERT_TRUE(installed.has_value());
    ASSERT_TRUE(free_now.has_value());
    EXPECT_GE(*installed, *free_now);
}

#ifndef _WIN32
TEST(ChildTie, KillingTheGroupEndsTheChildAndWhatItStarted) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pf::tie_to_parent();
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            pause();
            std::_Exit(0);
        }
        // Tell the test who the grandchild is, then wait to be killed.
        (void)!write(pipe_fds[1], &grandchild, sizeof grandchild);
        pause();
        std::_Exit(0);
    }
    pid_t grandchild = 0;
    ASSERT_EQ(read(pipe_fds[0], &grandchild, sizeof grandchild), static_cast<ssize_t>(sizeof grandchild));
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    EXPECT_EQ(getpgid(child), child);  // its own group
    EXPECT_EQ(getpgid(grandchild), child);
    EXPECT_TRUE(pf::kill_process_group(child));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // The grandchild is not ours to reap; it ends (or lies dead, unreaped) within a moment.
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        gone = !pf::system_process_info(grandchild).running;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
    EXPECT_FALSE(pf::kill_process_group(0));
}

TEST(ChildTie, AnEndSignalOnlyMarksARequestThatWakesTheWaiter) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!pf::tie_to_parent()) std::_Exit(1);
        if (pf::wait_for_end_request(5)) std::_Exit(2);  // nothing asked yet
        std::thread later([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ::kill(getpid(), SIGTERM);
        });
        // Woken by the signal long before the wait would end, and still alive.
        const auto begun = std::chrono::steady_clock::now();
        const bool asked = pf::wait_for_end_request(10000);
        const auto took = std::chrono::steady_clock::now() - begun;
        later.join();
        if (!asked || took > std::chrono::seconds(5)) std::_Exit(3);
        // Every later wait answers at once.
        std::_Exit(pf::wait_for_end_request(10000) ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ChildTie, ALoweredPriorityHoldsAndTheJobIsANoOpHere) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool lowered = pf::lower_own_priority();
        std::_Exit(lowered && getpriority(PRIO_PROCESS, 0) >= 10 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    pf::ChildJob job;
    job.assign(pf::parent_pid());
    EXPECT_FALSE(job.open());
    job.close();
}
#endif
