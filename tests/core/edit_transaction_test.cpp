// The rollback guard of multi-step edits: what it takes back, in which
// order, and that a failing take-back neither stops the others nor escapes.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/history/edit_transaction.h"

namespace pelmio {
namespace {

TEST(EditTransaction, LeavingWithoutCommitTakesBackNewestFirstAndPastAFailure) {
    std::vector<std::string> taken_back;
    {
        EditTransaction edit;
        edit.on_rollback("first", [&] { taken_back.push_back("first"); });
        edit.on_rollback("second", [] { throw std::runtime_error("cannot"); });
        edit.on_rollback("third", [&] { taken_back.push_back("third"); });
    }
    EXPECT_EQ(taken_back, (std::vector<std::string>{"third", "first"}));
}

TEST(EditTransaction, ACommittedEditStandsAndAnExceptionLeavingTheScopeRollsBack) {
    int undone = 0;
    {
        EditTransaction edit;
        edit.on_rollback("step", [&] { ++undone; });
        edit.commit();
    }
    EXPECT_EQ(undone, 0);
    EXPECT_THROW(
        {
            EditTransaction edit;
            edit.on_rollback("step", [&] { ++undone; });
            throw std::runtime_error("the next step failed");
        },
        std::runtime_error);
    EXPECT_EQ(undone, 1);
}

} // namespace
} // namespace pelmio
