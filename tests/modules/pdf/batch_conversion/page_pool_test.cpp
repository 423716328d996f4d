// Pages side by side, consumed in order: notes and pages reach the calling
// thread as in a one-thread run, an error of a page is thrown there, and a
// stop ends the pass without consuming later pages.
#include <gtest/gtest.h>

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
        threads, count,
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
        [&](std::size_t k) {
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
                     4, 5,
                     [](std::size_t k, const Note&) {
                         if (k == 2) throw std::runtime_error("page 3 broke");
                     },
                     [](const std::string&) {}, [](std::size_t) { return true; },
                     [&](std::size_t k) {
                         consumed.push_back(k);
                         return true;
                     }),
                 std::runtime_error);
    EXPECT_EQ(consumed, (std::vector<std::size_t>{0, 1}));
}

} // namespace
} // namespace pelmio::batch_conversion::pool_tests
