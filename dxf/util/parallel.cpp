/*
 * Shares a count of items among threads, with the calling thread working alongside.
 * try_for_ranges_of cuts the items into ranges, starts workers through a WorkerGroup and does its
 * own part with run_here. Each job runs inside _keep, which stores an exception in the worker's
 * slot and raises the stop flag. join_caught then waits for the threads and hands back the first
 * stored error.
 */
#include "dxf/util/parallel.h"

#include <algorithm>
#include <iostream>
#include <utility>

namespace pelmio::dxf {

WorkerGroup::WorkerGroup(std::size_t most, std::atomic<bool>* stop, std::function<void()> before_join)
    : _stop(stop), _before_join(std::move(before_join)), _errors(most + 1) {
    _threads.reserve(most);
}

WorkerGroup::~WorkerGroup() {
    // Only an unwinding caller gets here with threads left: its own error is
    // the one that goes on, theirs are dropped with the group.
    (void)join_caught();
}

bool WorkerGroup::start(Job job, const std::function<void(const std::system_error&)>& fewer) {
    // A failed start adds no thread, so its number stays free for the next attempt.
    const std::size_t worker = _threads.size() + 1;
    if (worker >= _errors.size()) return false;
    try {
        _threads.emplace_back([this, job = std::move(job), worker] { _keep(job, worker); });
    } catch (const std::system_error& err) {
        if (fewer) fewer(err);
        return false;
    }
    return true;
}

void WorkerGroup::run_here(const Job& job, std::size_t worker) { _keep(job, worker); }

// An exception leaving a thread's function would end the program, so everything is caught here.
// Each worker writes only its own slot, which needs no lock as the slots are read after the join.
// `worker` must not exceed the `most` given to the constructor.
void WorkerGroup::_keep(const Job& job, std::size_t worker) noexcept {
    try {
        job(worker);
    } catch (...) { // boundary: a worker's error crosses to the calling thread through join
        _errors[worker] = std::current_exception();
        if (_stop) _stop->store(true);
    }
}

std::exception_ptr WorkerGroup::join_caught() {
    if (!_threads.empty() && _before_join) _before_join();
    for (std::thread& t : _threads) t.join();
    _threads.clear();
    for (std::exception_ptr& e : _errors)
        if (e) return std::exchange(e, nullptr);
    return nullptr;
}

void WorkerGroup::join() {
    if (std::exception_ptr error = join_caught()) std::rethrow_exception(error);
}

RangeSplit one_at_a_time(std::size_t count, std::size_t threads, std::string what) {
    RangeSplit split;
    split.count = count;
    split.threads = threads;
    split.range_size = 1;
    split.fewer_threads = [what = std::move(what)](const std::system_error& e) {
        std::cerr << "[dxf] " << what << " on fewer threads: " << e.what() << '\n';
    };
    return split;
}

std::exception_ptr try_for_ranges_of(const RangeSplit& split, const RangeWork& work) {
    const std::size_t n = split.count;
    if (n == 0) return nullptr;
    const bool even = split.range_size == 0;
    // Rounded up so that a short last range counts: 10 items in ranges of 4 give 13 / 4 = 3. There
    // is at least one range, as the clamp below requires.
    const std::size_t ranges = even ? std::max<std::size_t>(split.threads, 1) : (n + split.range_size - 1) / split.range_size;
    const std::size_t threads = std::clamp<std::size_t>(split.threads, 1, ranges);
    std::atomic<bool> own_stop{false};
    std::atomic<bool>& stop = split.stop ? *split.stop : own_stop;
    // Range r; false when it is not to be done or asked to stop.
    auto run = [&](std::size_t r, std::size_t worker) {
        if (stop.load(std::memory_order_relaxed)) return false;
        // Neighbouring even ranges share a bound and leave no gap: 10 items in 4 ranges are cut at
        // 0, 2, 5, 7 and 10.
        const std::size_t begin = even ? n * r / ranges : r * split.range_size;
        const std::size_t end = even ? n * (r + 1) / ranges : std::min(n, begin + split.range_size);
        if (work(begin, end, worker)) return true;
        stop = true;
        return false;
    };
    std::atomic<std::size_t> next{0};
    auto take_in_turn = [&](std::size_t worker) {
        // fetch_add gives each range number to one thread only. Counting on past the last range
        // does no harm.
        for (std::size_t r = next.fetch_add(1); r < ranges && run(r, worker); r = next.fetch_add(1)) {
        }
    };
    // Declared after the flag, counter and lambdas its threads refer to, so it is destroyed, and
    // its threads joined, before they go.
    WorkerGroup group(threads - 1, &stop);
    std::size_t started = 0;
    while (started + 1 < threads &&
           group.start(even ? WorkerGroup::Job([&](std::size_t w) { run(w, w); }) : WorkerGroup::Job(take_in_turn),
                       split.fewer_threads))
        ++started;
    // Even ranges are tied to worker numbers, so each range left without a thread is run here
    // under its own number. Ranges taken in turn need no such step, as the running workers use up
    // the counter.
    if (even) {
        group.run_here([&](std::size_t w) { run(w, w); });
        // The ranges of the threads the system did not give.
        for (std::size_t r = started + 1; r < threads; ++r) group.run_here([&](std::size_t w) { run(w, w); }, r);
    } else {
        group.run_here(take_in_turn);
    }
    return group.join_caught();
}

} // namespace pelmio::dxf
