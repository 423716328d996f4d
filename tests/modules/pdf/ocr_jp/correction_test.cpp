// The correction layer: numbers repaired, levels mended, shapes accepted,
// Japanese pulled to the construction words or refused.
#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include "modules/pdf/ocr_jp/ocr_jp.h"

namespace pelmio::ocr_jp {
namespace {

std::u32string u32(const char* utf8) {
    const QList<uint> ucs4 = QString::fromUtf8(utf8).toUcs4();
    return std::u32string(ucs4.begin(), ucs4.end());
}

TEST(OcrJpCorrection, TextsAreMendedAcceptedOrRefused) {
    struct Case {
        const char* read;
        const char* text;
        const char* kind;
    };
    const Case cases[] = {
        {"3.30C", "3.300", "pattern"},          // a misread zero in a number
        {"SGP100A", "SGP100A", "pattern"},      // a type code keeps its letters
        {"GL 44,030", "GL+4,030", "fixed"},     // the plus read as a 4
        {"G..±400", "GL±400", "fixed"},         // the L lost among dots
        {"1:100", "1:100", "pattern"},
        {"2,350", "2,350", "pattern"},
        {"２３５０", "２３５０", "pattern"},    // full-width digits are digits
        {"1\u3000:\u3000100", "1\u3000:\u3000100", "pattern"},  // so is the ideographic space a blank
        {" GL+4,O30 ", "GL+4,030", "pattern"},  // only the number after the level is mapped
        {"GL+4,O3O", "GL+4,O3O", "pattern"},    // as many letters as digits: left alone
        {"底造塔", "広告塔", "fixed"},
        {"防火壩", "防火壁", "fixed"},          // a fixed correction before the word list
        {"立面図", "立面図", "vocab_exact"},
        {"立面区", "立面図", "vocab"},          // 4/6 against 立面図, 2/6 against 平面図
        {"鉄筋コンクリト造", "鉄筋コンクリート造", "vocab"},
        {"鉛筆削り器", "鉛筆削り器", "reject"},  // far from every word
        {"DRAWN BY", "DRAWN BY", "pattern"},    // Latin text without Japanese passes
        {"", "", "reject"},
        {" \t ", "", "reject"},
    };
    for (const Case& c : cases) {
        const auto [text, kind] = correct_text(c.read);
        EXPECT_EQ(text, c.text) << c.read;
        EXPECT_EQ(kind, c.kind) << c.read;
    }
}

TEST(OcrJpCorrection, DigitsAreRepairedOnlyWhereTheTextIsANumber) {
    struct Case {
        const char* read;
        const char* normal;
    };
    const Case cases[] = {
        {"3.30C", "3.300"},
        {"GL+4,O30", "GL+4,030"},  // the level prefix stays as it is
        {"SGP100A", "SGP100A"},    // more letters than digits: a type code
        {"1O0", "100"},
        {"lO", "lO"},              // no digit at all
        {"  12S ", "125"},
        {"B,Z5l", "B,Z5l"},        // one digit is not a number
        {"12O面", "12O面"},        // kanji count as letters: two digits against two
        {"123O面", "1230面"},      // three digits against two
    };
    for (const Case& c : cases) EXPECT_EQ(normalize_numeric(c.read), c.normal) << c.read;
}

TEST(OcrJpCorrection, SimilarityIsRatcliffObershelpOverCodePoints) {
    // the figures Python's difflib gives for the same pairs
    EXPECT_DOUBLE_EQ(similarity_ratio(u32("tide"), u32("diet")), 0.25);
    EXPECT_DOUBLE_EQ(similarity_ratio(u32("abcd"), u32("bcde")), 0.75);
    EXPECT_DOUBLE_EQ(similarity_ratio(u32("ab"), u32("ba")), 0.5);
    EXPECT_DOUBLE_EQ(similarity_ratio(u32("立面区"), u32("立面図")), 4.0 / 6.0);
    EXPECT_DOUBLE_EQ(similarity_ratio(u32("鉄筋コンクリト造"), u32("鉄筋コンクリート造")), 16.0 / 17.0);
    EXPECT_DOUBLE_EQ(similarity_ratio(u32("GL"), u32("")), 0.0);
}

TEST(OcrJpCorrection, TheVocabularyHasItsFortySevenWords) {
    const std::vector<std::string>& vocab = construction_vocab();
    ASSERT_EQ(vocab.size(), 47U);
    EXPECT_EQ(vocab.front(), "広告塔");
    EXPECT_EQ(vocab.back(), "地盤");
}

} // namespace
} // namespace pelmio::ocr_jp
