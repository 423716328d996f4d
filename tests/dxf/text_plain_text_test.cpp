/*
 * Checks the helpers that turn raw DXF strings into drawable text: decoding to code points, caret
 * notation for control characters, and the percent codes of single-line text. Percent codes become
 * symbols in text_plain_text() and underlined or overlined pieces in text_spans(). Bytes that are
 * not valid UTF-8 must come through these steps unharmed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dxf/text/code_points.h"
#include "dxf/text/plain_text.h"

namespace pelmio::dxf {
namespace {

const std::string PLAIN_PRESERVED = "\xED\xB2\x80";  // the byte 0x80 kept as U+DC80

TEST(CodePoints, DecodePreservedAndStrayBytesWithoutFailing) {
    const std::string s = "a" + PLAIN_PRESERVED + "\xFF" + "日";
    std::vector<char32_t> cps;
    // next_code_point() moves pos forward itself. A stray byte maps to 0xDC00 plus its value, so
    // 0xFF becomes 0xDCFF.
    for (std::size_t pos = 0; pos < s.size();) cps.push_back(text::next_code_point(s, pos));
    EXPECT_EQ(cps, (std::vector<char32_t>{U'a', 0xDC80, 0xDCFF, 0x65E5}));
    std::string back;
    text::append_code_point(back, 0xDC80);
    EXPECT_EQ(back, PLAIN_PRESERVED);
    EXPECT_TRUE(text::is_cjk(0x65E5));
    EXPECT_TRUE(text::is_cjk(0x30A2));   // katakana
    EXPECT_FALSE(text::is_cjk(U'A'));
    EXPECT_FALSE(text::is_cjk(0xDC80));
    EXPECT_TRUE(text::is_blank(" \t\xE3\x80\x80"));  // ideographic space
    EXPECT_FALSE(text::is_blank(PLAIN_PRESERVED));
}

TEST(Caret, DecodesAndEncodesControlCharacters) {
    struct Case { std::string encoded; std::string decoded; };
    // The letter stands 64 above the control code: J is 74 and gives 10, the line feed. A caret
    // followed by a space is a literal caret.
    for (const Case& c : {Case{"a^Jb", "a\nb"}, Case{"^I", "\t"}, Case{"2^ 3", "2^3"},
                          Case{"^@", std::string(1, '\0')}}) {
        EXPECT_EQ(decode_caret(c.encoded), c.decoded) << c.encoded;
        EXPECT_EQ(encode_caret(c.decoded), c.encoded) << c.encoded;
    }
    EXPECT_EQ(decode_caret("^a"), "^a");  // not a caret code
    EXPECT_EQ(decode_caret("x^"), "x^");
}

TEST(TextCodes, ResolvePercentSymbols) {
    struct Case { const char* raw; std::string drawn; };
    // Numeric codes need three decimal digits, so %%065 is A but %%12 stays as written, as do
    // unknown codes.
    for (const Case& c : {Case{"%%c50", "\xC3\x98" "50"}, Case{"90%%d", "90\xC2\xB0"}, Case{"%%P0.5", "\xC2\xB1" "0.5"},
                          Case{"100%%%", "100%"}, Case{"%%065%%066", "AB"}, Case{"%%176", "\xC2\xB0"},
                          Case{"50%", "50%"}, Case{"%%", "%%"}, Case{"%%x", "%%x"}, Case{"%%12", "%%12"},
                          Case{"a^Ib", "a b"}}) {
        EXPECT_EQ(text_plain_text(c.raw), c.drawn) << c.raw;
    }
}

TEST(TextCodes, UnderlineAndOverlineSplitSpans) {
    // Each code flips its own state in either letter case, and pieces without text yield no span.
    const std::vector<TextSpan> spans = text_spans("a%%ub%%oc%%Ud%%O");
    const std::vector<TextSpan> expected = {
        {"a", false, false}, {"b", true, false}, {"c", true, true}, {"d", false, true}};
    EXPECT_EQ(spans, expected);
    EXPECT_TRUE(text_spans("%%u%%u").empty());
}

TEST(TextCodes, KeepPreservedBytes) {
    const std::string raw = "x" + PLAIN_PRESERVED + "%%d";
    EXPECT_EQ(text_plain_text(raw), "x" + PLAIN_PRESERVED + "\xC2\xB0");
}

} // namespace
} // namespace pelmio::dxf
