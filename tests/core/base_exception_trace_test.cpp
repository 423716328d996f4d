/*
 * Checks how a caught exception is turned into a type name, a message and a trace. Small throwing
 * functions go through catch_from, which describes the exception while it is still being handled.
 * On Linux with libstdc++ a second test compares traces taken with and without a live
 * ThrowTraceScope.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "core/base/exception_trace.h"
#include "core/base/user_error.h"

namespace {

// Without noinline the compiler could merge this function into its caller, and the throw point
// would lose its own stack frame.
[[gnu::noinline]] void throw_from_a_named_function() {
    throw pelmio::UserError("オフセット距離は正の値を入力してください。");
}

pelmio::CaughtError catch_from(void (*thrower)()) {
    try {
        thrower();
    } catch (...) {
        return pelmio::describe_current_exception();
    }
    // Reached only when the function returns without throwing.
    return {};
}

} // namespace

TEST(DescribeException, GivesShortTypeNameAndMessage) {
    struct Case { void (*thrower)(); const char* type; const char* message; };
    const Case cases[] = {
        {throw_from_a_named_function, "UserError", "オフセット距離は正の値を入力してください。"},
        {[] { (void)std::vector<int>{}.at(3); }, "out_of_range", nullptr},
        {[] { throw std::runtime_error("x"); }, "runtime_error", "x"},
        {[] { throw 42; }, "int", "(no message)"},
    };
    for (const Case& c : cases) {
        const pelmio::CaughtError e = catch_from(c.thrower);
        EXPECT_EQ(e.type_name, c.type);
        if (c.message) {
            EXPECT_EQ(e.message, c.message);
        }
        // The trace ends in "type: message".
        const std::string last = e.type_name + ": " + e.message + "\n";
        ASSERT_GE(e.trace.size(), last.size());
        EXPECT_EQ(e.trace.substr(e.trace.size() - last.size()), last);
    }
}

#if defined(__GLIBCXX__) && defined(__linux__)
TEST(DescribeException, TraceScopeKeepsTheStackOfTheThrowPoint) {
    pelmio::CaughtError without = catch_from(throw_from_a_named_function);
    EXPECT_EQ(without.trace.find("throw_from_a_named_function"), std::string::npos);

    // The scope has to be alive when the exception is thrown, so the trace without it is taken
    // first.
    pelmio::ThrowTraceScope scope;
    pelmio::CaughtError with = catch_from(throw_from_a_named_function);
    // Frames have names only where the binary exports its symbols, but the
    // throw point lies deeper than the catch site in any case.
    EXPECT_GT(std::count(with.trace.begin(), with.trace.end(), '\n'),
              std::count(without.trace.begin(), without.trace.end(), '\n'))
        << with.trace;
}
#endif
