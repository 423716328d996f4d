#pragma once
// Work shared out among threads, with the calling thread taking part: every
// thread started is joined before the caller goes on, also when one of them
// or the caller fails, and the first error comes back on the calling thread.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

namespace pelmio::dxf {

/// Threads started beside the calling thread, each running one job given its
/// worker number (1, 2, …; the calling thread is worker 0). An error a job
/// throws is kept for `join`; the threads are joined there or, at the latest,
/// when the group goes out of scope, where kept errors are dropped because the
/// calling thread is already leaving by an error of its own.
class WorkerGroup {
public:
    using Job = std::function<void(std::size_t worker)>;

    /// Room for `most` threads besides the calling one. A job that throws sets
    /// `stop` (when given); `before_join` runs before the threads are joined,
    /// to stop and wake those that wait for more work.
    explicit WorkerGroup(std::size_t most, std::atomic<bool>* stop = nullptr, std::function<void()> before_join = {});
    ~WorkerGroup();
    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;

    /// Starts `job` on a thread of its own as the next worker; false when the
    /// room is used up or the system has no thread to give (then told to
    /// `fewer`), and the caller does that work itself.
    bool start(Job job, const std::function<void(const std::system_error&)>& fewer = {});
    /// Runs `job` on the calling thread as worker `worker`, its error kept as a thread's is.
    void run_here(const Job& job, std::size_t worker = 0);
    /// The threads started so far.
    std::size_t size() const { return _threads.size(); }

    /// Joins every thread; the first kept error, by worker number, or null.
    std::exception_ptr join_caught();
    /// Joins every thread and throws the first kept error, by worker number.
    void join();

private:
    void _keep(const Job& job, std::size_t worker) noexcept;

    std::atomic<bool>* _stop;
    std::function<void()> _before_join;
    std::vector<std::thread> _threads;
    /// One per worker, the calling thread's first; sized once, so that no
    /// thread's slot moves while another is started.
    std::vector<std::exception_ptr> _errors;
};

/// How `for_ranges` shares the items [0, count) out.
struct RangeSplit {
    std::size_t count = 0;
    /// Threads at most, the calling thread included; never more than ranges.
    std::size_t threads = 1;
    /// 0: `threads` ranges as even as whole numbers allow (some empty when
    /// the items are fewer), range r going to worker r. Otherwise ranges of this many items in order, each taken by
    /// whichever thread is free next.
    std::size_t range_size = 0;
    /// Set when a range throws or its work returns false; read before each
    /// range is begun, and may be read by the work itself to stop early.
    std::atomic<bool>* stop = nullptr;
    /// Told when the system gives fewer threads than asked; the calling
    /// thread then does their ranges itself.
    std::function<void(const std::system_error&)> fewer_threads = {};
};

/// A split of `count` items handed out one at a time to up to `threads`
/// threads; when the system gives fewer, "[dxf] <what> on fewer threads"
/// goes to the error stream with the reason.
RangeSplit one_at_a_time(std::size_t count, std::size_t threads, std::string what);

/// The work on one range: begin, end, worker; false stops the handing out of further ranges.
using RangeWork = std::function<bool(std::size_t, std::size_t, std::size_t)>;

/// Calls `work` on ranges that cover [0, count) once each (none for no
/// items), on up to `split.threads` threads; returns when all are joined,
/// with the first error by worker number, or null.
std::exception_ptr try_for_ranges_of(const RangeSplit& split, const RangeWork& work);

/// `try_for_ranges_of` for a `work(begin, end[, worker])` that returns
/// nothing or whether to go on.
template <class Work>
std::exception_ptr try_for_ranges(const RangeSplit& split, Work&& work) {
    return try_for_ranges_of(split, [&work](std::size_t begin, std::size_t end, std::size_t worker) -> bool {
        auto call = [&] {
            if constexpr (std::is_invocable_v<Work&, std::size_t, std::size_t, std::size_t>)
                return work(begin, end, worker);
            else
                return work(begin, end);
        };
        if constexpr (std::is_void_v<decltype(call())>) {
            call();
            return true;
        } else {
            return static_cast<bool>(call());
        }
    });
}

/// `try_for_ranges`, throwing the first error once every thread is joined.
template <class Work>
void for_ranges(const RangeSplit& split, Work&& work) {
    if (std::exception_ptr error = try_for_ranges(split, std::forward<Work>(work))) std::rethrow_exception(error);
}

/// A pass over this many items or fewer, each costing little, runs on the
/// calling thread alone: threads would cost more than they save.
inline constexpr std::size_t PASS_ALONE_UP_TO = std::size_t{1} << 14;
/// Threads at most for such a pass over more: its time goes in waiting on
/// the memory of scattered objects, which a few threads wait on side by side.
inline constexpr std::size_t PASS_THREADS = 4;

/// Runs `pass(begin, end, notes)` over the items [0, count): a long run in
/// even ranges on several threads, each range noting into a list of its
/// own; the lists are appended to `notes` in the order of the ranges, so
/// that the notes come out as one pass over all items writes them. The
/// first error comes back once every thread is joined.
template <class Note, class Pass>
void pass_noting(std::size_t count, std::vector<Note>& notes, Pass&& pass) {
    const std::size_t threads =
        count <= PASS_ALONE_UP_TO ? 1 : std::min<std::size_t>(PASS_THREADS, std::max(1u, std::thread::hardware_concurrency()));
    if (threads == 1) {
        pass(std::size_t{0}, count, notes);
        return;
    }
    std::vector<std::vector<Note>> parts(threads);
    RangeSplit split;
    split.count = count;
    split.threads = threads;
    // Even ranges: range r is run as worker r, also when the system gives fewer threads.
    for_ranges(split, [&](std::size_t begin, std::size_t end, std::size_t worker) { pass(begin, end, parts[worker]); });
    for (std::vector<Note>& part : parts) {
        notes.insert(notes.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
}

} // namespace pelmio::dxf
