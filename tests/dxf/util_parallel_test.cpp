/*
 * Checks how work over a number of items is split into ranges and shared among threads, and how
 * errors and stop requests travel back. A range size of 0 cuts the items evenly, one range per
 * thread; another size cuts ranges of that length, which the workers take in turn. for_ranges()
 * throws a worker's error on the calling thread, while try_for_ranges() returns it. WorkerGroup is
 * tested directly for waking and joining its threads when its scope is left by an exception.
 */
#include "dxf/util/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using pelmio::dxf::for_ranges;
using pelmio::dxf::RangeSplit;
using pelmio::dxf::try_for_ranges;
using pelmio::dxf::WorkerGroup;

namespace {

struct SeenRange {
    std::size_t begin, end, worker;
};

/// Every range `split` hands out, with the times each item was met.
std::pair<std::vector<SeenRange>, std::vector<int>> ranges_of(const RangeSplit& split) {
    std::mutex lock;
    std::vector<SeenRange> seen;
    std::vector<std::atomic<int>> met(split.count);
    for_ranges(split, [&](std::size_t begin, std::size_t end, std::size_t worker) {
        for (std::size_t i = begin; i < end; ++i) ++met[i];
        // The callback runs on several threads at once, so the shared list needs the lock, and its
        // order depends on timing; the item counters are atomic and need none.
        const std::lock_guard hold(lock);
        seen.push_back({begin, end, worker});
    });
    std::vector<int> times;
    // Plain reads into a copy are enough here, since for_ranges() has joined its threads; atomics
    // themselves cannot be copied out.
    for (const std::atomic<int>& m : met) times.push_back(m.load());
    return {seen, times};
}

TEST(ForRanges, RangesCoverEveryItemOnceOnNoMoreThreadsThanAsked) {
    struct Case { std::size_t count, threads, range_size, ranges; };
    // Ten items in ranges of 4 make 0 to 4, 4 to 8 and 8 to 10, so three ranges; nine items in
    // twos make five, even on one thread.
    for (const Case& c : {Case{10, 3, 0, 3}, Case{7, 4, 0, 4}, Case{1000, 1, 0, 1}, Case{10, 3, 4, 3},
                          Case{12, 8, 4, 3}, Case{5, 2, 100, 1}, Case{1, 1, 1, 1}, Case{9, 1, 2, 5}}) {
        const std::string what = std::to_string(c.count) + " items, " + std::to_string(c.threads) + " threads, size " +
                                 std::to_string(c.range_size);
        const auto [seen, times] = ranges_of({.count = c.count, .threads = c.threads, .range_size = c.range_size});
        EXPECT_EQ(seen.size(), c.ranges) << what;
        EXPECT_EQ(times, std::vector<int>(c.count, 1)) << what;
        for (const SeenRange& r : seen) {
            // There are never more workers than ranges: 12 items in fours on 8 threads use worker
            // numbers below 3.
            EXPECT_LT(r.worker, std::min(c.threads, c.ranges)) << what;
            if (c.range_size != 0) {
                EXPECT_EQ(r.begin % c.range_size, 0u) << what;
                EXPECT_EQ(r.end, std::min(c.count, r.begin + c.range_size)) << what;
            }
        }
    }
}

TEST(ForRanges, AnEvenSplitGivesRangeRToWorkerRAsWholeNumbersAllow) {
    // 10 items on 4 threads: cut at 10 r / 4.
    const auto [seen, times] = ranges_of({.count = 10, .threads = 4});
    ASSERT_EQ(seen.size(), 4u);
    // The cuts are rounded down: 2.5 becomes 2 and 7.5 becomes 7, so range lengths differ by at
    // most one.
    const std::vector<std::pair<std::size_t, std::size_t>> cuts = {{0, 2}, {2, 5}, {5, 7}, {7, 10}};
    // Ranges finish in any order, so the worker number, not the position in the list, picks the
    // expected pair.
    for (const SeenRange& r : seen) EXPECT_EQ(cuts[r.worker], std::pair(r.begin, r.end)) << r.worker;
}

TEST(ForRanges, NoItemsCallNothing) {
    for (const std::size_t range_size : {0u, 5u}) {
        bool called = false;
        for_ranges({.count = 0, .threads = 4, .range_size = range_size}, [&](std::size_t, std::size_t) { called = true; });
        EXPECT_FALSE(called) << range_size;
    }
}

TEST(ForRanges, OneThreadRunsEveryRangeInOrderOnTheCallingThread) {
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::size_t> begins;
    // The list is filled without a lock, which is sound only because a single thread runs the work
    // where it was called.
    for_ranges({.count = 10, .threads = 1, .range_size = 3}, [&](std::size_t begin, std::size_t, std::size_t worker) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        EXPECT_EQ(worker, 0u);
        begins.push_back(begin);
    });
    EXPECT_EQ(begins, (std::vector<std::size_t>{0, 3, 6, 9}));
}

TEST(ForRanges, WorkThatSaysStopEndsTheHandingOut) {
    std::atomic<int> calls{0};
    for_ranges({.count = 100, .threads = 1, .range_size = 10}, [&](std::size_t begin, std::size_t) {
        ++calls;
        // Returning false asks for no further ranges. Those starting at 0, 10 and 20 return true
        // and the one at 30 returns false, so exactly four calls are made.
        return begin < 30;
    });
    EXPECT_EQ(calls, 4);
}

TEST(ForRanges, TheFirstErrorByWorkerComesBackAfterEveryThreadIsJoined) {
    std::atomic<bool> stop{false};
    std::atomic<int> finished{0};
    // Worker 0 throws after another worker's error (the stop it raised) and
    // still comes back first. It waits for that stop, not for every other
    // worker: a worker not yet started sees the stop and never runs.
    const std::exception_ptr error =
        try_for_ranges({.count = 4, .threads = 4, .stop = &stop}, [&](std::size_t, std::size_t, std::size_t worker) {
            if (worker == 0) {
                while (finished.load() < 3 && !stop.load()) std::this_thread::yield();
                // The error to return is chosen by the lowest worker number, not by time, so this
                // late one must win over those of workers 1 and 3.
                throw std::runtime_error("worker 0");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ++finished;
            if (worker % 2 == 1) throw std::runtime_error("worker " + std::to_string(worker));
        });
    // An error raises the caller's own flag, and it stays raised after the return.
    EXPECT_TRUE(stop.load());
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "worker 0");
    }
}

TEST(ForRanges, RangesTakenInTurnStopAtAnErrorAndEndBeforeItComesBack) {
    std::atomic<int> begun{0}, ended{0};
    const std::exception_ptr error =
        try_for_ranges({.count = 1000, .threads = 4, .range_size = 1}, [&](std::size_t begin, std::size_t) {
            ++begun;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Counted before the throw, so the failing range is also among the ended ones and the
            // two counters can match.
            ++ended;
            if (begin == 2) throw std::runtime_error("third range");
        });
    ASSERT_TRUE(error);
    // Equal counts show that no range was still running when the error came back.
    EXPECT_EQ(begun.load(), ended.load());
    EXPECT_LT(ended.load(), 1000) << "the ranges after the error are not begun";
}

TEST(ForRanges, AnErrorOfAThreadIsThrownOnTheCallingThread) {
    EXPECT_THROW(for_ranges({.count = 2, .threads = 2},
                            [](std::size_t begin, std::size_t) {
                                // Two items on two threads give one range each, so only the second
                                // range throws; the exception keeps its type.
                                if (begin == 1) throw std::out_of_range("second half");
                            }),
                 std::out_of_range);
}

TEST(WorkerGroup, WakesAndJoinsItsThreadsWhenTheCallerLeavesByAnError) {
    std::atomic<bool> stop{false};
    std::atomic<int> ended{0};
    try {
        // The group is declared after the flag and the counter, so it is destroyed before them.
        // Its last argument is the wake-up call: the threads sleep until stop changes, and joining
        // them without it would wait forever.
        WorkerGroup group(2, nullptr, [&] {
            stop = true;
            stop.notify_all();
        });
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(group.start([&](std::size_t) {
                // Returns at once if stop is already true, so a thread that starts late does not
                // miss the wake-up.
                stop.wait(false);
                ++ended;
            }));
        EXPECT_EQ(group.size(), 2u);
        EXPECT_FALSE(group.start([](std::size_t) {})) << "no room left";
        throw std::runtime_error("the caller fails");
    } catch (const std::runtime_error&) {
        // The group was destroyed while the exception left the try block, so both threads have
        // finished by the time this runs.
        EXPECT_EQ(ended.load(), 2);
    }
}

} // namespace
