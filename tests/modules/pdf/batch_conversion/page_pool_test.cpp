// Pages side by side, consumed in order: notes and pages reach the calling
// thread as in a one-thread run, an error of a page is thrown there, and a
// stop ends the pass without consuming later pages.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "modules/pdf/batch_conversion/page_pool.h"

namespace pelmio::batch_conversion::pool_tests {
namespace {

/// What the calling thread saw, in order.
std::vector<std::string> seen_with(int threads, std::size_t count, std::size_t stop_at = 1000) {
    std::vector<std::string> seen;
    const std::thread::id caller = std::this_thread::get_id();
    run_side_by_side(
        threads, count, [] { return true; },
        [&](std::size_t k, const Note& note) {
            // Later pages finish first.
            std::this_thread::sleep_for(std::chrono::milliseconds(2 * (count - k)));
            note("a" + std::to_string(k));
            note("b" + std::to_string(k));
        },
        [&](const std::string& m) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            seen.push_back(m);
        },
        [&](std::size_t k, bool started) {
            EXPECT_TRUE(started);
            seen.push_back("begin" + std::to_string(k));
            return k < stop_at;
        },
        [&](std::size_t k) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            seen.push_back("page" + std::to_string(k));
            return true;
        });
    return seen;
}

TEST(PagePool, ManyThreadsReportInTheOrderOfOne) {
    const std::vector<std::string> one = seen_with(1, 6);
    EXPECT_EQ(one.front(), "begin0");
    EXPECT_EQ(one.size(), 24u);
    EXPECT_EQ(seen_with(4, 6), one);
    EXPECT_EQ(seen_with(16, 6), one);
}

TEST(PagePool, AFalseBeginEndsThePass) {
    const std::vector<std::string> seen = seen_with(3, 6, 2);
    EXPECT_EQ(seen.back(), "begin2");
    EXPECT_EQ(seen, seen_with(1, 6, 2));
}

TEST(PagePool, AnErrorOfAPageIsThrownOnTheCallingThreadInItsTurn) {
    std::vector<std::size_t> consumed;
    EXPECT_THROW(run_side_by_side(
                     4, 5, [] { return true; },
                     [](std::size_t k, const Note&) {
                         if (k == 2) throw std::runtime_error("page 3 broke");
                     },
                     [](const std::string&) {}, [](std::size_t, bool) { return true; },
                     [&](std::size_t k) {
                         consumed.push_back(k);
                         return true;
                     }),
                 std::runtime_error);
    EXPECT_EQ(consumed, (std::vector<std::size_t>{0, 1}));
}

TEST(PagePool, PagesTakenUpAfterAStopSignalNeverStart) {
    for (int threads : {1, 3}) {
        std::atomic<bool> stop{false};
        std::vector<std::string> seen;
        run_side_by_side(
            threads, 6, [&] { return !stop.load(); },
            [&](std::size_t k, const Note&) {
                if (k == 1) stop = true;
            },
            [](const std::string&) {},
            [&](std::size_t k, bool started) {
                seen.push_back(std::to_string(k) + (started ? "+" : "-"));
                return started;
            },
            [&](std::size_t k) {
                seen.push_back("page" + std::to_string(k));
                return true;
            });
        // Pages 0 and 1 come in; pages other threads took up before the stop
        // come in too; the first page taken up after it ends the pass.
        ASSERT_GE(seen.size(), 4u) << threads;
        EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 4),
                  (std::vector<std::string>{"0+", "page0", "1+", "page1"}));
        for (std::size_t i = 0; i + 1 < seen.size(); ++i) EXPECT_NE(seen[i].back(), '-') << threads;
        if (threads == 1) {
            EXPECT_EQ(seen.back(), "2-");
        }
    }
}

} // namespace
} // namespace pelmio::batch_conversion::pool_tests
