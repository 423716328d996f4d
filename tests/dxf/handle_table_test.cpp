/*
 * Fills a handle table made with size 2 with 5000 entries and checks that lookups, overwriting and
 * conditional inserts still work after it has grown.
 */
#include <gtest/gtest.h>

#include "dxf/model/handle_table.h"

namespace pelmio::dxf {
namespace {

TEST(HandleTable, KeepsEveryHandleThroughGrowthAndNeverHandleZero) {
    HandleTable<int> table(2);
    for (Handle h = 1; h <= 5000; ++h) table.set(h * 0x10, static_cast<int>(h));
    table.set(0, 7);
    EXPECT_EQ(table.size(), 5000u);
    EXPECT_EQ(table.find(0), nullptr);
    EXPECT_EQ(table.find(0x15), nullptr);
    for (Handle h = 1; h <= 5000; ++h) {
        const int* v = table.find(h * 0x10);
        ASSERT_NE(v, nullptr) << h;
        EXPECT_EQ(*v, static_cast<int>(h));
    }
    table.set(0x10, -1);
    table.set_if_absent(0x20, -2);
    // 0x20 is present and keeps 2; 0x15 is new, which makes 5001 entries. The earlier set with
    // handle 0 added none.
    table.set_if_absent(0x15, -3);
    EXPECT_EQ(*table.find(0x10), -1);
    EXPECT_EQ(*table.find(0x20), 2);
    EXPECT_EQ(*table.find(0x15), -3);
    EXPECT_EQ(table.size(), 5001u);
}

} // namespace
} // namespace pelmio::dxf
