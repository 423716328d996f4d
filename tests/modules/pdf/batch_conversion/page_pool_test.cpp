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

/// Page 1 raises the stop once page 0 is consumed and then holds on until
/// the stop is answered (or 5 s pass): what the calling thread did, and
/// whether the page had ended when the pass returned.
struct StopRun {
    std::vector<std::string> seen;
    bool page1_ended_before_return = false;
    bool answered_while_page1_ran = false;
};

StopRun stop_during_page(int threads, bool wait_on) {
    StopRun out;
    std::atomic<bool> stop{false};
    std::atomic<bool> answered{false};
    std::atomic<bool> page1_ended{false};
    std::atomic<bool> page0_consumed{false};
    const auto hold_until = [](const std::atomic<bool>& flag) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!flag.load() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    run_side_by_side(
        threads, 4, [&] { return !stop.load(); },
        [&](std::size_t k, const Note&) {
            if (k != 1) return;
            hold_until(page0_consumed);
            stop = true;
            hold_until(answered);
            page1_ended = true;
        },
        [](const std::string&) {},
        [&](std::size_t k, bool started) {
            out.seen.push_back(std::to_string(k) + (started ? "+" : "-"));
            return started;
        },
        [&](std::size_t k) {
            out.seen.push_back("page" + std::to_string(k));
            if (k == 0) page0_consumed = true;
            return true;
        },
        [&](std::size_t k) {
            out.seen.push_back("stopped" + std::to_string(k));
            out.answered_while_page1_ran = !page1_ended.load();
            answered = true;
            return wait_on;
        });
    out.page1_ended_before_return = page1_ended.load();
    return out;
}

TEST(PagePool, AStopIsAnsweredWhileThePageIsStillUnderWay) {
    for (int threads : {1, 3}) {
        const StopRun run = stop_during_page(threads, false);
        // The page under way is not consumed, yet it has ended when the pass returns.
        EXPECT_EQ(run.seen, (std::vector<std::string>{"0+", "page0", "1+", "stopped1"})) << threads;
        EXPECT_TRUE(run.answered_while_page1_ran) << threads;
        EXPECT_TRUE(run.page1_ended_before_return) << threads;
    }
}

TEST(PagePool, AStopAnsweredWithWaitingConsumesThePageUnderWay) {
    for (int threads : {1, 3}) {
        const StopRun run = stop_during_page(threads, true);
        ASSERT_GE(run.seen.size(), 5u) << threads;
        EXPECT_EQ(std::vector<std::string>(run.seen.begin(), run.seen.begin() + 5),
                  (std::vector<std::string>{"0+", "page0", "1+", "stopped1", "page1"}))
            << threads;
        EXPECT_TRUE(run.answered_while_page1_ran) << threads;
    }
}

} // namespace
} // namespace pelmio::batch_conversion::pool_tests
