/*
 * Checks the rules for names: trimming, refusal messages, comparison by folded key and numbering
 * of new names. An empty result from check_name means the name is accepted; any other result is
 * the exact message, so a changed wording fails here. All tests are plain calls on strings and
 * share no state.
 */
#include <gtest/gtest.h>

#include "modules/state/cad_names/cad_names.h"

using namespace pelmio::cad_names;

namespace {

std::string repeat(const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

// Follows the characters found in the name. The full set stands here in a fixed order, not in the
// code point order used for the found ones.
const std::string FORBIDDEN_TAIL = " (使えない文字: <>/\\\":;?*|,=`)";

} // namespace

// "a/b\tc" breaks two rules and reports only the slash, so forbidden characters come before tabs.
// A name may collide with the current one, but not with another entry. Full-width A matches
// full-width a, not ASCII a.
TEST(CheckName, RefusesInTheOrderOfTheRules) {
    struct Case {
        std::string name;
        std::vector<std::string> existing;
        std::optional<std::string> current;
        std::string expected;
    };
    const std::string ok;
    const std::vector<Case> cases = {
        {"  平面図  ", {}, {}, ok},
        {" \t\u3000 ", {}, {}, "名前が空です。名前を入れてください"},
        {"", {}, {}, "名前が空です。名前を入れてください"},
        // Lengths count code points after trimming, not bytes.
        {"  " + repeat("あ", 255) + "  ", {}, {}, ok},
        {repeat("あ", 256), {}, {}, "名前が長すぎます (255 文字まで)"},
        {repeat("a", 256), {}, {}, "名前が長すぎます (255 文字まで)"},
        {"a?b?c*", {}, {}, "名前に使えない文字があります: * ?" + FORBIDDEN_TAIL},
        {"*A1", {}, {}, "名前に使えない文字があります: *" + FORBIDDEN_TAIL},
        {"a/b\tc", {}, {}, "名前に使えない文字があります: /" + FORBIDDEN_TAIL},
        {"a\tb", {}, {}, "名前に改行やタブは使えません"},
        {"a\nb", {}, {}, "名前に改行やタブは使えません"},
        {"del\x7f", {}, {}, ok},
        {"view1", {"Plan", "View1"}, {}, "「View1」という名前がすでにあります。別の名前にしてください"},
        // The stored spelling is named, untrimmed.
        {"view1", {" View1 "}, {}, "「 View1 」という名前がすでにあります。別の名前にしてください"},
        {"VIEW1", {"View1"}, std::string("View1"), ok},
        {"View1", {"View1", "view2"}, std::string("View2"), "「View1」という名前がすでにあります。別の名前にしてください"},
        {"ビュー2", {"ビュー1", "ビュー3"}, {}, ok},
        {"Straße", {"STRASSE"}, {}, "「STRASSE」という名前がすでにあります。別の名前にしてください"},
        {"\uFF21", {"\uFF41"}, {}, "「\uFF41」という名前がすでにあります。別の名前にしてください"},
        {"\uFF21", {"a", "A"}, {}, ok},
    };
    for (const Case& c : cases) {
        // The view points into c.current, which outlives the call.
        const std::optional<std::string_view> current =
            c.current ? std::optional<std::string_view>(*c.current) : std::nullopt;
        EXPECT_EQ(check_name(c.name, c.existing, current), c.expected) << c.name;
    }
}

TEST(CheckName, ListsEveryForbiddenCharacterOnceInCodePointOrder) {
    EXPECT_EQ(check_name("`=,|*?;:\"\\/><`", {}),
              "名前に使えない文字があります: \" * , / : ; < = > ? \\ ` |" + FORBIDDEN_TAIL);
}

TEST(NameTrim, RemovesExactlyTheUnicodeWhiteSpace) {
    // U+001C is trimmed too, although it lacks the Unicode White_Space property.
    EXPECT_EQ(trim("\u3000\u00A0\u2028 名前 \u205F\u0085\x1c"), "名前");
    // A zero-width space is no white space.
    EXPECT_EQ(trim("\u200Bx\u200B"), "\u200Bx\u200B");
    EXPECT_EQ(trim(" a b "), "a b");
}

TEST(NextFreeName, TakesTheFirstNumberWhoseKeyIsFree) {
    EXPECT_EQ(next_free_name("ビュー", {"ビュー1", "ビュー3"}), "ビュー2");
    EXPECT_EQ(next_free_name("ビュー", {}), "ビュー1");
    EXPECT_EQ(next_free_name("view", {"VIEW1"}), "view2");
    // The padded entry blocks number 2 because keys are trimmed, which leaves 3.
    EXPECT_EQ(next_free_name("グループ", {"グループ1", " グループ2 ", "グループ4"}), "グループ3");
}

TEST(SameName, ComparesTrimmedFoldedKeys) {
    EXPECT_TRUE(same_name(" Straße", "STRASSE "));
    EXPECT_TRUE(same_name("\uFF21", "\uFF41"));
    EXPECT_FALSE(same_name("\uFF21", "a"));
    EXPECT_EQ(name_key(std::string_view{}), "");
}
