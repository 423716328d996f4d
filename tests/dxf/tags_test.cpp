/*
 * Checks how group codes map to value kinds, how tag text becomes numbers, and that the short
 * decimal reader agrees with the standard library. The reader may refuse a text, but a value it
 * does return has to be the one a full parse gives. Random decimals cover the common shapes, and
 * fixed lists cover rounding ties and malformed text.
 */
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "dxf/errors.h"
#include "dxf/io/tags.h"

using namespace pelmio::dxf;

TEST(TagKind, FollowsTheStandardCodeRanges) {
    struct Case { int code; TagKind kind; };
    // The codes above 1000 repeat kinds of the lower ranges: 1010 is a point like 10, and 1071 an
    // Int32 like 90.
    for (const Case& c : {Case{0, TagKind::String}, Case{5, TagKind::Handle}, Case{10, TagKind::Point},
                          Case{40, TagKind::Double}, Case{62, TagKind::Int16}, Case{90, TagKind::Int32},
                          Case{160, TagKind::Int64}, Case{290, TagKind::Bool}, Case{310, TagKind::Binary},
                          Case{330, TagKind::Handle}, Case{1004, TagKind::Binary}, Case{1010, TagKind::Point},
                          Case{1041, TagKind::Double}, Case{1071, TagKind::Int32}}) {
        EXPECT_EQ(tag_kind(c.code), c.kind) << c.code;
    }
}

TEST(Tag, ParsesNumbersAndRefusesGarbage) {
    EXPECT_DOUBLE_EQ(Tag(40, " 2.5 ").as_double(), 2.5);
    EXPECT_EQ(Tag(70, "  16").as_int(), 16);
    // The standard parsers take "nan" as a double and read "1.0" as the integer 1 up to the point,
    // so both need an explicit refusal.
    EXPECT_THROW(Tag(40, "nan").as_double(), DxfValueError);
    EXPECT_THROW(Tag(70, "1.0").as_int(), DxfValueError);
}

TEST(ShortDecimal, ReadsAsTheFullParseDoesOrRefuses) {
    // Plain decimals of up to 19 digits, the point at every place, across
    // the eight-digit steps of the parse and on both sides of 2^53, where
    // the quotient is rounded in integers; the full parse is the judge.
    std::mt19937_64 random(101);
    for (int n = 0; n < 400000; ++n) {
        const int count = 1 + static_cast<int>(random() % 19);
        std::string text = random() % 2 ? "-" : "";
        // Zero means no point; another place leaves digits on both sides. Five digits with point 2
        // give "dd.ddd".
        const int point = static_cast<int>(random() % static_cast<unsigned>(count));
        for (int i = 0; i < count; ++i) {
            if (i == point && i > 0) text += '.';
            text += static_cast<char>('0' + random() % 10);
        }
        double expected = 0.0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), expected);
        ASSERT_TRUE(ec == std::errc() && end == text.data() + text.size()) << text;
        double got = 0.0;
        ASSERT_TRUE(read_short_decimal(text, got)) << text;
        // Comparing bits tells -0.0 from 0.0, which == treats as equal.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expected)) << text;
    }
    // Halfway cases and neighbours of 2^53, 2^54 and 2^64, where rounding to even decides.
    for (const char* text : {"12345678", "1234567.8", "0.12345678", "12345678.12345678", "9007199254740991",
                             "9007199254740992", "9007199254740993", "9007199254740995", "18014398509481985",
                             "18014398509481987", "18014398509481986", "9223372036854775808", "9999999999999999999",
                             "184467440737095516.5", "0.9007199254740993", "4503599627370496.5",
                             "4503599627370497.5", "77969.09976126613", "44583.275754843344", "0.3", "-0", "-0.0",
                             "0.000000000000000001", "0.100000000000000005"}) {
        double got = 0.0;
        EXPECT_TRUE(read_short_decimal(text, got)) << text;
        EXPECT_EQ(got, std::strtod(text, nullptr)) << text;
    }
    // A colon directly follows 9 in ASCII, so it tests the upper bound of the digit check. Two of
    // the numbers have twenty digits, one more than the reader takes.
    for (const char* text : {"", "-", "5.", ".5", "-.5", "1e5", "+1", " 1", "1 ", "1.2.3", "1234567:", "a2345678",
                             "12345678a", "12345678901234567890", "0.0000000000000000001", "inf", "1234567.-8"}) {
        double got = 0.0;
        EXPECT_FALSE(read_short_decimal(text, got)) << text;
    }
}
