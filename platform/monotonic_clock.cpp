/*
 * Reads seconds from an installed clock, or else from the steady clock, whose arbitrary origin
 * makes only differences between two readings meaningful.
 */
#include "platform/monotonic_clock.h"

#include <chrono>

namespace pelmio::platform {
namespace {

MonotonicClock& installed_clock() {
    static MonotonicClock clock;
    return clock;
}

} // namespace

double monotonic_seconds() {
    if (const MonotonicClock& clock = installed_clock()) return clock();
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void set_monotonic_clock(MonotonicClock clock) { installed_clock() = std::move(clock); }

} // namespace pelmio::platform
