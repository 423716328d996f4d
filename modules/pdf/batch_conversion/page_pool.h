#pragma once
// Pages of one pass converted side by side, consumed in task order. The
// work of page k runs on a pool thread and may leave notes (progress
// messages) on the way; the calling thread takes page after page in order,
// passing on each page's notes as they come while it waits for that page,
// and then consumes it. Notes of later pages wait until their page is the
// one awaited, so everything the calling thread says comes in the order of a
// one-thread run.
#include <cstddef>
#include <functional>
#include <string>

namespace pelmio::batch_conversion {

using Note = std::function<void(const std::string& message)>;

/// Runs `work(k, note)` for k in 0 .. count − 1 on up to `threads` threads
/// (inline for one thread). A page starts only when `should_start()` says
/// so at the moment a thread takes it up. On the calling thread, in order
/// of k: once page k was taken up, `begin(k, started)`; then page k's notes
/// through `on_note` as they come, and `consume(k)` when it is done. A false
/// from `begin` or `consume` ends the pass: no further work starts, work
/// under way is waited for and its pages are not consumed. An error thrown
/// by a piece of work is thrown again on the calling thread when its page is
/// consumed; one thrown by the calling thread's functions ends the pass the
/// same way and propagates.
///
/// With `on_stopped`, the calling thread also looks at `should_start()`
/// every STOP_LOOK_MS while it waits for a page: once it says no while page
/// k is under way, `on_stopped(k)` is called (once). A false from it ends
/// the pass at once, so a stop is answered without waiting for the page to
/// notice it; the work under way is still waited for before the call
/// returns, and its page is not consumed. Then even one thread runs the work
/// off the calling thread.
void run_side_by_side(int threads, std::size_t count, const std::function<bool()>& should_start,
                      const std::function<void(std::size_t k, const Note& note)>& work, const Note& on_note,
                      const std::function<bool(std::size_t k, bool started)>& begin,
                      const std::function<bool(std::size_t k)>& consume,
                      const std::function<bool(std::size_t k)>& on_stopped = {});

/// How often a waiting calling thread looks for a stop (with `on_stopped`).
inline constexpr int STOP_LOOK_MS = 5;

} // namespace pelmio::batch_conversion
