/*
 * Pins the exact text of both number formatters for rounding ties, negative numbers, infinities
 * and the change to exponent form.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/base/number_format.h"

using pelmio::format_general;
using pelmio::format_thousands;

TEST(FormatThousands, GroupsDigitsAndRoundsHalvesToEven) {
    struct Case { double value; int decimals; const char* expected; };
    // Ties go to the even neighbour: 1234.5 gives 1,234 while 1235.5 gives 1,236. A minus sign is
    // not counted as a digit, so no comma follows it.
    for (const Case& c : {Case{1234567.891, 0, "1,234,568"}, Case{0.5, 0, "0"}, Case{1.5, 0, "2"},
                          Case{1234.5, 0, "1,234"}, Case{1235.5, 0, "1,236"}, Case{1500, 2, "1,500.00"},
                          Case{1880, 1, "1,880.0"}, Case{1234.5, 1, "1,234.5"}, Case{-1234567.25, 2, "-1,234,567.25"},
                          Case{999.94, 1, "999.9"}, Case{100, 0, "100"}, Case{-1000, 1, "-1,000.0"}}) {
        EXPECT_EQ(format_thousands(c.value, c.decimals), c.expected) << c.value << " / " << c.decimals;
    }
}

TEST(FormatThousands, LeavesNonFiniteValuesUngrouped) {
    EXPECT_EQ(format_thousands(INFINITY, 1), "inf");
    EXPECT_EQ(format_thousands(-INFINITY, 0), "-inf");
}

TEST(FormatGeneral, KeepsSixSignificantDigitsWithoutTrailingZeros) {
    struct Case { double value; const char* expected; };
    // Six digits are enough for 999999 but not for 1e6, which therefore changes to exponent form,
    // as with %g.
    for (const Case& c : {Case{2.5, "2.5"}, Case{350, "350"}, Case{100.0, "100"}, Case{100.0 / 3.0, "33.3333"},
                          Case{1234567, "1.23457e+06"}, Case{999999, "999999"}, Case{1e6, "1e+06"}, Case{0.25, "0.25"}}) {
        EXPECT_EQ(format_general(c.value), c.expected) << c.value;
    }
}
