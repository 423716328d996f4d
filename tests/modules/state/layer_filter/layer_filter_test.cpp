/*
 * Checks the text side of a layer name filter: fold() makes names comparable, needle() prepares
 * what the user typed, needle_matches() looks for it inside a name, and count_text() words the
 * result. The typed text has to pass through needle() once before it is matched, while layer names
 * go in as they are.
 */
#include <gtest/gtest.h>

#include "modules/state/layer_filter/layer_filter.h"

using namespace pelmio::layer_filter;

TEST(LayerFilterFold, WidthAndCaseCompareEqualButKanaKindsStayApart) {
    struct Case { const char* a; const char* b; bool same; };
    // Folding goes beyond lower case, since ß has to equal SS.
    for (const Case& c : {Case{"Ａ－１", "a-1", true}, Case{"ｶﾍﾞ", "カベ", true}, Case{"Straße", "STRASSE", true},
                          Case{"WALL", "wall", true}, Case{"かべ", "カベ", false}, Case{"壁", "壁", true}}) {
        EXPECT_EQ(fold(c.a) == fold(c.b), c.same) << c.a << " / " << c.b;
    }
    EXPECT_EQ(fold(""), "");
}

TEST(LayerFilterNeedle, TrimsOrdinaryAndFullWidthSpacesButKeepsInnerOnes) {
    struct Case { const char* typed; const char* expected; };
    for (const Case& c : {Case{"  Wall ", "wall"}, Case{"\u3000ＷＡＬＬ\u3000", "wall"}, Case{"a b", "a b"},
                          Case{"   ", ""}, Case{"\u3000 \u3000", ""}, Case{"", ""}}) {
        EXPECT_EQ(needle(c.typed), c.expected) << c.typed;
    }
}

TEST(LayerFilterNeedle, MatchesAnywhereInTheFoldedName) {
    const std::string n = needle("Ａ－１");
    EXPECT_TRUE(needle_matches("a-1", n));
    EXPECT_TRUE(needle_matches("A-1B", n));
    EXPECT_TRUE(needle_matches("X_A-1", n)); // a substring, not a prefix
    EXPECT_FALSE(needle_matches("A1", n));
    const std::string kana = needle("ｶﾍﾞ");
    EXPECT_TRUE(needle_matches("外カベ", kana));
    EXPECT_FALSE(needle_matches("かべ", kana));
    // A blank entry becomes an empty needle, which matches any name.
    EXPECT_TRUE(needle_matches("anything", needle(" ")));
}

TEST(LayerFilterCount, ClampsNegativeAndExcessCounts) {
    EXPECT_EQ(count_text(12, 256), "12 / 256");
    EXPECT_EQ(count_text(-3, 5), "0 / 5");
    EXPECT_EQ(count_text(9, 5), "5 / 5");
    // The negative total becomes 0 first, which then caps the 4.
    EXPECT_EQ(count_text(4, -1), "0 / 0");
}
