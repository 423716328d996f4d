#pragma once
// The monotonic clock the program measures waits with. Tests install a
// clock of their own to step through minutes without waiting for them.
#include <functional>

namespace pelmio::platform {

/// Seconds on a monotonic clock (an arbitrary origin); the installed test
/// clock when one is set.
double monotonic_seconds();

using MonotonicClock = std::function<double()>;
/// Replaces the clock (tests); an empty one puts the steady clock back.
/// Called on the window thread before the clock is read elsewhere.
void set_monotonic_clock(MonotonicClock clock);

} // namespace pelmio::platform
