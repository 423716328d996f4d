/*
 * Checks that SIGTERM and SIGHUP, raised in the test's own process, reach the callback in the
 * order raised, and only once the event loop runs; the wait for both gives up after five seconds.
 */
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <gtest/gtest.h>

#include <csignal>

#include "platform/termination_request.h"

TEST(TerminationRequest, SigtermAndSighupReachTheEventLoop) {
    QObject owner;
    std::vector<int> seen;
    ASSERT_TRUE(pelmio::platform::on_termination_request(&owner, [&seen](int signal) { seen.push_back(signal); }));
    std::raise(SIGTERM);
    std::raise(SIGHUP);
    EXPECT_TRUE(seen.empty());  // the handler only wrote to the pipe
    QElapsedTimer waited;
    waited.start();
    while (seen.size() < 2 && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(seen, (std::vector<int>{SIGTERM, SIGHUP}));
}
