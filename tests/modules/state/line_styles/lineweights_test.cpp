// Lineweight labels and the rows of a layer's lineweight list.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/services/lineweights.h"
#include "dxf/entities/colors.h"

namespace pelmio {
namespace {

TEST(LineweightLabel, ReadsHundredthsOfAMillimetre) {
    struct Case {
        int value;
        const char* label;
    };
    // Values count hundredths of a millimetre, so 35 reads 0.35 mm. Negative ones mean the
    // default, and 0 has a wording of its own.
    for (const Case& c : {Case{-3, "既定"}, Case{-1, "既定"}, Case{0, "極細 (0.00 mm)"}, Case{5, "0.05 mm"},
                          Case{35, "0.35 mm"}, Case{211, "2.11 mm"}, Case{250, "2.50 mm"}}) {
        EXPECT_EQ(lineweight_label(c.value), c.label) << c.value;
    }
    EXPECT_EQ(lineweight_label(std::string_view("35")), "0.35 mm");
    EXPECT_EQ(lineweight_label(std::string_view(" 0 ")), "極細 (0.00 mm)");
    // Text has to be a whole number from end to end, apart from blanks around it: "12x" is not
    // read as 12 but falls back to the default label.
    for (const char* text : {"", "abc", "3.5", "12x", "-"}) EXPECT_EQ(lineweight_label(std::string_view(text)), "既定") << text;
}

TEST(LineweightChoices, StandardRowsAreTheLibrarysTable) {
    const auto& library = dxf::colors::standard_lineweights();
    const LineweightChoices c = lineweight_choices(-3);
    ASSERT_EQ(c.values.size(), library.size() + 1);
    // Skips the first row, which is the default and not part of the library's table.
    EXPECT_TRUE(std::equal(library.begin(), library.end(), c.values.begin() + 1));
}

TEST(LineweightChoices, NonStandardCurrentValueIsSortedInAndMarked) {
    const LineweightChoices c = lineweight_choices(250);
    // The default row, 24 standard values and the extra 250, which is larger than 211 and so comes
    // last.
    ASSERT_EQ(c.values.size(), 26u);
    EXPECT_EQ(c.values.front(), -3);
    EXPECT_EQ(c.values[24], 211);
    EXPECT_EQ(c.values[25], 250);
    EXPECT_EQ(c.index, 25);
    EXPECT_EQ(c.labels[25], "2.50 mm  ← 現在");
    // Sorting is checked from the second row on, because the default has a fixed place at the top.
    EXPECT_TRUE(std::is_sorted(c.values.begin() + 1, c.values.end()));
    for (std::size_t i = 0; i < 25; ++i) EXPECT_EQ(c.labels[i].find("現在"), std::string::npos) << i;

    // A value inside the range goes between its neighbours, here 35 and 40, and index follows it.
    const LineweightChoices mid = lineweight_choices(37);
    EXPECT_EQ(mid.values[mid.index], 37);
    EXPECT_EQ(mid.values[mid.index - 1], 35);
    EXPECT_EQ(mid.values[mid.index + 1], 40);
}

TEST(LineweightChoices, NegativeValueMarksTheDefaultRow) {
    struct Case {
        int current;
        int index;
    };
    // Any negative value selects row 0 and adds no row, even -1 and -2. For 35 the index is 10, as
    // the default and nine smaller weights come before it.
    for (const Case& k : {Case{-3, 0}, Case{-1, 0}, Case{-2, 0}, Case{35, 10}, Case{0, 1}}) {
        const LineweightChoices c = lineweight_choices(k.current);
        EXPECT_EQ(c.values.size(), 25u) << k.current;
        EXPECT_EQ(c.index, k.index) << k.current;
        const std::size_t marked = k.current < 0 ? 0 : static_cast<std::size_t>(k.index);
        EXPECT_EQ(c.labels[marked].substr(c.labels[marked].size() - std::string("  ← 現在").size()), "  ← 現在");
    }
    EXPECT_EQ(lineweight_choices(-3).labels[0], "既定  ← 現在");
}

} // namespace
} // namespace pelmio
