// The idle time of the user and the monotonic clock, both of which tests
// can drive.
#include <gtest/gtest.h>

#include "platform/idle_time.h"
#include "platform/monotonic_clock.h"

namespace pf = pelmio::platform;

// Ticks are milliseconds in a 32-bit unsigned counter, so the difference has to be taken modulo
// 2^32. In the second case the last input lies 100 ticks before the wrap and now is 100 after it:
// 100 - 0xFFFFFF9C gives 200 ticks, or 0.2 s.
TEST(IdleTime, TickDifferencesSurviveTheCounterWrap) {
    struct Case { unsigned int now, last; double seconds; };
    for (const Case& c : {Case{5000, 3500, 1.5}, Case{100, 0xFFFFFF9Cu, 0.2}, Case{0, 0, 0.0},
                          Case{0x7FFFFFFFu, 0x7FFFFFFFu - 120000u, 120.0}})
        EXPECT_DOUBLE_EQ(pf::idle_seconds_from_ticks(c.now, c.last), c.seconds) << c.now << " " << c.last;
}

TEST(IdleTime, UnknownOffWindowsUnlessAProbeAnswers) {
#ifndef Q_OS_WIN
    EXPECT_FALSE(pf::seconds_since_last_input());
#endif
    pf::set_idle_probe([] { return std::optional<double>(0.4); });
    EXPECT_EQ(pf::seconds_since_last_input(), std::optional<double>(0.4));
    // The probe outlives this test unless it is taken away; an empty function brings the
    // platform's own answer back.
    pf::set_idle_probe({});
#ifndef Q_OS_WIN
    EXPECT_FALSE(pf::seconds_since_last_input());
#endif
}

TEST(MonotonicClock, TheTestClockReplacesTheSteadyOne) {
    const double a = pf::monotonic_seconds();
    const double b = pf::monotonic_seconds();
    EXPECT_LE(a, b);
    double now = 100.0;
    // The clock captures a local by reference, so it must be uninstalled before this test returns.
    pf::set_monotonic_clock([&now] { return now; });
    EXPECT_EQ(pf::monotonic_seconds(), 100.0);
    now += 300.0;
    EXPECT_EQ(pf::monotonic_seconds(), 400.0);
    pf::set_monotonic_clock({});
    EXPECT_GE(pf::monotonic_seconds(), b);
}
