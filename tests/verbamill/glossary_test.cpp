/*
 * Checks the glossary step by step in the order a translation uses it: look up a whole text,
 * collect terms inside it, lock terms behind numbered placeholders, put the wordings back, and
 * scrub what is left. Most tests are tables of cases run on the shared built-in glossary, so a
 * change to its entries can alter their expected values. One test builds a small glossary to fix
 * how repeated entries behave, and the last compares the term scan with an equivalent regular
 * expression on generated texts.
 */
#include "verbamill/glossary.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <random>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "verbamill/core.h"

namespace pelmio::verbamill {
namespace glossary_test {

const Glossary& g() { return default_glossary(); }

// Only the whole text counts, so 平面 finds nothing although 平面図 is a term. Blanks around it are
// ignored, including the ideographic one, and so is letter case, also for accented letters as in
// "MẶT BẰNG". A term without wording in the target, or a language the glossary does not hold,
// gives no value instead of a fallback.
TEST(GlossaryLookup, AnswersExactTermsInEveryDirection) {
    struct Case { const char* text; const char* tgt; const char* src; std::optional<std::string> expected; };
    for (const Case& c : {
             Case{"平面図", "en", "ja", "floor plan"},
             Case{" \t平面図\u3000 ", "en", "ja", "floor plan"},
             Case{"平面図", "ja", "ja", "平面図"},
             Case{"FLOOR PLAN", "ja", "en", "平面図"},
             Case{"Floor Plan", "vi", "en", "mặt bằng"},
             Case{"MẶT BẰNG", "ja", "vi", "平面図"},
             Case{"middle rail", "ja", "en", "中桟"},
             Case{"中桟", "vi", "ja", std::nullopt},
             Case{"平面図", "zh", "ja", std::nullopt},
             Case{"floor plan", "ja", "zh", std::nullopt},
             Case{"平面", "en", "ja", std::nullopt},
             Case{"養生", "en", "ja", "protection (covering)"},
             Case{"安全第一", "vi", "ja", "An toàn là trên hết"},
         }) {
        EXPECT_EQ(g().lookup(c.text, c.tgt, c.src), c.expected) << c.text << " " << c.src << "->" << c.tgt;
    }
}

// The scan takes the longest term at a position and goes on behind it, so 鉄筋コンクリート造 is reported
// once and the terms within it are not.
TEST(GlossaryTermsIn, FindsTheLongestTermAtEachPlace) {
    const TermMap en = g().terms_in("鉄筋コンクリート造の基礎伏図", "en");
    ASSERT_EQ(en.size(), 2u);
    EXPECT_EQ(en[0], (std::pair<std::string, std::string>{"鉄筋コンクリート造", "reinforced concrete construction"}));
    EXPECT_EQ(en[1], (std::pair<std::string, std::string>{"基礎伏図", "foundation plan"}));
    // 鉄筋コンクリート造 has no Vietnamese and still hides the shorter 鉄筋コンクリート.
    const TermMap vi = g().terms_in("鉄筋コンクリート造の基礎伏図", "vi");
    ASSERT_EQ(vi.size(), 1u);
    EXPECT_EQ(vi[0].first, "基礎伏図");
    EXPECT_TRUE(g().terms_in("", "en").empty());
    // A repeated term is listed once; unlocked terms are collected too.
    const TermMap twice = g().terms_in("安全第一 基礎と基礎", "en");
    // Two entries for three occurrences: 安全第一, and 基礎 listed once although it stands there twice.
    ASSERT_EQ(twice.size(), 2u);
    EXPECT_EQ(twice[0].first, "安全第一");
}

TEST(GlossaryTermsIn, KeepsTheFortyLongestInTheOrderFound) {
    // 41 distinct translatable terms; the shortest ones are one character long,
    // and of those the last found (柱) is the one dropped.
    const std::vector<std::string> terms = {
        "工事概要説明", "安全注意事項", "平面図", "立面図", "断面図", "詳細図", "配置図", "見上げ図", "矩計図", "展開図",
        "構造図", "意匠図", "設備図", "施工図", "竣工図", "仕上表", "建具表", "縮尺", "通り芯", "寸法",
        "単位", "記号", "凡例", "注記", "別図参照", "基礎", "梁", "屋根", "天井", "開口部",
        "窓", "建具", "配筋", "鉄筋", "型枠", "スラブ", "杭", "擁壁", "母屋", "垂木", "柱"};
    // One more than the default limit of 40, so exactly one term has to be dropped.
    ASSERT_EQ(terms.size(), 41u);
    std::string text;
    // The separator keeps neighbouring terms from running together into a different match.
    for (const std::string& t : terms) text += t + "、";
    const TermMap found = g().terms_in(text, "en");
    ASSERT_EQ(found.size(), 40u);
    // Of the one-character terms 梁, 窓, 杭 and 柱 only the last is removed, and the other 40 keep the
    // order of the text rather than being sorted by length.
    std::vector<std::string> expected(terms.begin(), terms.end() - 1);
    for (std::size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i].first, expected[i]) << i;
    // The third argument raises the limit, and then 柱 is returned too.
    EXPECT_EQ(g().terms_in(text, "en", 41).size(), 41u);
}

// Numbers go to occurrences, not to terms: 基礎 takes T0 and T1, each with its own entry. 安全第一 is a
// term but is not lockable, so it stays in the text and the next term gets T2 without a gap.
TEST(GlossaryLock, NumbersEveryOccurrenceAndLeavesUnlockedTermsAlone) {
    const LockResult locked = g().lock("基礎と基礎、安全第一。工事名", "en");
    EXPECT_EQ(locked.text, "⟦T0⟧と⟦T1⟧、安全第一。⟦T2⟧");
    ASSERT_EQ(locked.placeholders.size(), 3u);
    EXPECT_EQ(locked.placeholders[0], (std::pair<std::string, std::string>{"⟦T0⟧", "foundation"}));
    EXPECT_EQ(locked.placeholders[1], (std::pair<std::string, std::string>{"⟦T1⟧", "foundation"}));
    EXPECT_EQ(locked.hits, (std::vector<std::string>{"基礎", "基礎", "工事名"}));
    // Into Vietnamese 工事名 has no wording: it stays and takes no number.
    const LockResult vi = g().lock("基礎と工事名と基礎", "vi");
    EXPECT_EQ(vi.text, "⟦T0⟧と工事名と⟦T1⟧");
    EXPECT_EQ(vi.hits.size(), 2u);
    EXPECT_EQ(g().lock("安全第一", "en").text, "安全第一");
}

// Engines may return a placeholder with other brackets, in lower case or with the word
// "placeholder" before it, and each of these forms is still resolved. A space is added only for a
// spaced target language and only where words would touch: "x⟦T0⟧y" becomes "x móng y" for vi, but
// "(⟦T0⟧)" stays tight. For ja, or without a target, nothing is added.
TEST(GlossaryUnlock, RestoresLooseFormsAndSpacesWordsForSpacedLanguages) {
    const PlaceholderMap words = {{"⟦T0⟧", "móng"}, {"⟦T1⟧", "bê tông"}};
    const PlaceholderMap one = {{"⟦T0⟧", "móng"}};
    struct Case { const char* text; std::optional<std::string> tgt; const char* expected; };
    for (const Case& c : {
             Case{"⟦T0⟧⟦T1⟧", std::string("vi"), "móng bê tông"},
             Case{"⟦T0⟧⟦T1⟧", std::string("ja"), "móngbê tông"},
             Case{"⟦T0⟧⟦T1⟧", std::nullopt, "móngbê tông"},
             Case{"Làm ⟦T0⟧.", std::string("vi"), "Làm móng."},
             Case{"x⟦T0⟧y", std::string("vi"), "x móng y"},
             Case{"(⟦T0⟧)", std::string("vi"), "(móng)"},
             Case{"[T0] and (placeholder T1)", std::string("vi"), "móng and bê tông"},
             Case{"{{T0}}/【T1】", std::string("vi"), "móng/bê tông"},
             Case{"Placeholder T0 <T1>", std::string("vi"), "móng bê tông"},
             Case{"⟦ t 0 ⟧ [[T1]]", std::string("vi"), "móng bê tông"},
         }) {
        // A text without T1 gets the map that holds T0 alone. With the larger map unlock would
        // report T1 as lost, and the check for no warnings would fail.
        const bool both = std::string(c.text).find('1') != std::string::npos;
        const UnlockResult r = Glossary::unlock(c.text, both ? words : one, c.tgt);
        EXPECT_EQ(r.text, c.expected) << c.text;
        EXPECT_TRUE(r.warnings.empty()) << c.text;
    }
}

// T0 is in the map but not in the text, so it is reported as lost together with its expected term.
// T5 is in the text but not in the map, so it stays there and is reported as unresolved. Lost ones
// are listed first.
TEST(GlossaryUnlock, ReportsLostAndUnresolvedPlaceholders) {
    const PlaceholderMap map = {{"⟦T0⟧", "foundation"}, {"⟦T1⟧", "beam"}};
    const UnlockResult r = Glossary::unlock("the [T1] and ⟦T5⟧", map, std::string("en"));
    EXPECT_EQ(r.text, "the beam and ⟦T5⟧");
    EXPECT_EQ(r.warnings, (std::vector<std::string>{
                              "placeholder ⟦T0⟧ was lost by the engine (expected term: foundation)",
                              "unresolved placeholder ⟦T5⟧ remained in output"}));
}

// Removing a placeholder also closes the double blank it leaves and trims each line, while line
// breaks are kept. A lone "⟦" counts as residue, but "[T0]" in single square brackets does not,
// although unlock accepts that form. The changed flag must agree with has_placeholder_residue.
TEST(GlossaryScrub, RemovesResidueAndTidiesSpaces) {
    struct Case { const char* text; const char* expected; bool changed; };
    for (const Case& c : {Case{"wall ⟦T3⟧ beam", "wall beam", true},
                          Case{"broken ⟦ bracket", "broken bracket", true},
                          Case{"a [[T2]] b\n  PLACEHOLDER T9 c  ", "a b\nc", true},
                          Case{"no residue [T0] here", "no residue [T0] here", false},
                          Case{"", "", false}}) {
        const auto [text, changed] = scrub_placeholders(c.text);
        EXPECT_EQ(text, c.expected) << c.text;
        EXPECT_EQ(changed, c.changed) << c.text;
        EXPECT_EQ(has_placeholder_residue(c.text), c.changed) << c.text;
    }
}

// Four entries leave two terms: the one with an empty `ja` is dropped and 壁 counts once. entry()
// gives the later 壁 with "partition", whereas lookup keeps the first and answers "wall". In the
// other direction "WALL" belongs to 壁, because 床 came later with the same wording.
TEST(GlossaryBuild, ARepeatedTermAnswersWithTheLaterEntry) {
    const nlohmann::json doc = nlohmann::json::parse(R"({"languages":["en"],"entries":[
        {"ja":"壁","en":"wall"},{"ja":"","en":"orphan"},{"ja":"壁","en":"partition"},{"ja":"床","en":"Wall"}]})");
    const Glossary glossary(doc);
    EXPECT_EQ(glossary.size(), 2u);
    EXPECT_EQ(glossary.entry("壁")->value("en"), "partition");
    // Every index keeps the first entry of a value.
    EXPECT_EQ(glossary.lookup("壁", "en"), "wall");
    EXPECT_EQ(glossary.lookup("WALL", "ja", "en"), "壁");
    EXPECT_EQ(glossary.version(), "");
    EXPECT_EQ(glossary.lookup("orphan", "ja", "en"), std::nullopt);
}

TEST(GlossaryScan, AnswersAsTheLongestFirstAlternationOfAllTerms) {
    // Every built-in term made lockable with a wording, so that `lock` reports every match of the scan.
    nlohmann::json doc = {{"languages", {"en"}}, {"entries", nlohmann::json::array()}};
    std::vector<std::string> terms;
    for (const GlossaryEntry* e : g().entries()) {
        doc["entries"].push_back({{"ja", e->ja}, {"en", "x"}});
        terms.push_back(e->ja);
    }
    const Glossary all(doc);
    std::vector<std::string> sorted = terms;
    // A regular expression takes the first alternative that fits, so sorting by falling length
    // makes it choose the longest term. Length is counted in QString units, not in UTF-8 bytes.
    std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
        return QString::fromStdString(a).size() > QString::fromStdString(b).size();
    });
    QStringList alternatives;
    // Escaping makes characters with a meaning in patterns stand for themselves.
    for (const std::string& t : sorted) alternatives << QRegularExpression::escape(QString::fromStdString(t));
    const QRegularExpression alternation(alternatives.join(QLatin1Char('|')));
    // Texts of terms run together (so that longer and shorter ones overlap) with filler between some.
    std::mt19937 random(122);
    // Two of the eight fillers are empty, so about a quarter of the terms touch the next one
    // directly. 造 can turn a preceding 鉄筋コンクリート into the longer term 鉄筋コンクリート造.
    const std::vector<std::string> filler = {"", "", "の", "、", " ", "A-1", "と", "造"};
    // The generator has a fixed seed, so the 300 texts are the same on each run while the glossary
    // is unchanged, and a failure can be repeated.
    for (int round = 0; round < 300; ++round) {
        std::string text;
        for (int k = 0; k < 12; ++k) {
            text += terms[random() % terms.size()];
            text += filler[random() % filler.size()];
        }
        std::vector<std::string> expected;
        // globalMatch continues behind the end of each match, so the expected hits never overlap;
        // lock must advance in the same way.
        for (auto it = alternation.globalMatch(QString::fromStdString(text)); it.hasNext();)
            expected.push_back(it.next().captured(0).toStdString());
        EXPECT_EQ(all.lock(text, "en").hits, expected) << text;
    }
}

} // namespace glossary_test
} // namespace pelmio::verbamill
