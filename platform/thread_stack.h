#pragma once
// The call stack of another thread of this process, taken without stopping
// it for longer than the walk. On Linux the thread is sent a real-time
// signal whose handler only fills a buffer made in advance and posts a
// semaphore; the names are looked up afterwards on the asking thread. On
// Windows the thread is suspended and walked with DbgHelp.
#include <cstdint>
#include <string>
#include <vector>

namespace pelmio::platform {

/// A thread of this process as the capture knows it.
struct ThreadRef {
    std::uintptr_t native = 0;
    bool valid() const { return native != 0; }
};

/// The calling thread. Call it on the thread to be watched; it also readies
/// the capture (the signal handler, and a first walk that loads what the
/// walk needs, which must not happen inside a signal handler).
ThreadRef watch_current_thread();

struct ThreadStack {
    /// One line per frame, outermost call first: the function with its
    /// offset and the binary, or an address where no name is known.
    std::vector<std::string> frames;
    /// Empty when the walk worked; else why it did not.
    std::string error;
    /// How long the watched thread was held for the walk, nanoseconds.
    long long pause_ns = 0;
};

/// Walks the stack of `thread`, waiting at most `timeout_ms` for it.
/// Never throws. One capture runs at a time; callers on several threads
/// queue up.
ThreadStack capture_thread_stack(ThreadRef thread, int timeout_ms = 250);

} // namespace pelmio::platform
