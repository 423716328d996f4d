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
/// (inline for one thread) and, on the calling thread in order of k,
/// `begin(k)`, page k's notes through `on_note`, then `consume(k)`. A false
/// from `begin` or `consume` ends the pass: no further work starts, work
/// under way is waited for and its pages are not consumed. An
/// error thrown by a piece of work is thrown again on the calling thread
/// when its page is consumed; one thrown by `consume` or `on_note` ends the
/// pass the same way and propagates.
void run_side_by_side(int threads, std::size_t count, const std::function<void(std::size_t k, const Note& note)>& work,
                      const Note& on_note, const std::function<bool(std::size_t k)>& begin,
                      const std::function<bool(std::size_t k)>& consume);

} // namespace pelmio::batch_conversion
