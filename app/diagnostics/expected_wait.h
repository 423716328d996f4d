#pragma once
// A known wait on the window thread, such as the synchronous autosave write:
// while a guard is held the stall watchdog counts no stall and records no
// stack, only a note with the label when the wait was long.
#include "app/diagnostics/stall_watchdog.h"

namespace pelmio {

using ExpectedWait = ExpectedScope;

} // namespace pelmio
