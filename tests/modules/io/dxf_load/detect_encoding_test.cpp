#include "modules/io/dxf_load/detect_encoding.h"
#include "modules/io/dxf_load/load_dxf.h"
#include "load_test_support.h"

using namespace pelmio;
using namespace pelmio::testing_support;

namespace {

class DetectEncoding : public ScratchTest {};

} // namespace

TEST(Utf8Validator, RejectsWhatIsNotStrictUtf8) {
    struct Case { const char* bytes; bool valid; };
    for (const Case& c : {Case{"plain ASCII", true}, Case{"\xE5\xA3\x81", true}, Case{"\xF0\x9F\x98\x80", true},
                          Case{"\xC0\x80", false} /* overlong */, Case{"\xED\xA0\x80", false} /* surrogate */,
                          Case{"\xF4\x90\x80\x80", false} /* above U+10FFFF */, Case{"\x82\xA0", false},
                          Case{"\xE5\xA3", false} /* open at the end */}) {
        Utf8Validator check;
        check.feed(c.bytes);
        EXPECT_EQ(check.finish(), c.valid) << c.bytes;
    }
}

TEST(Utf8Validator, ASequenceMayBeSplitBetweenPieces) {
    Utf8Validator check;
    EXPECT_TRUE(check.feed("ab\xE5"));
    EXPECT_FALSE(check.finish());
    EXPECT_TRUE(check.feed("\xA3"));
    EXPECT_TRUE(check.feed("\x81 cd"));
    EXPECT_TRUE(check.finish());
}

TEST_F(DetectEncoding, TellsUtf8FromShiftJisAndUnreadable) {
    struct Case { const char* name; std::string bytes; const char* expected; };
    const Case cases[] = {
        {"bom.dxf", "\xEF\xBB\xBF  0\r\nEOF\r\n", "utf-8"},
        {"bom_then_bad.dxf", "\xEF\xBB\xBF\x82\xA0", "utf-8"}, // the mark alone decides
        {"ascii.dxf", "  0\r\nEOF\r\n", "utf-8"},
        {"empty.dxf", "", "utf-8"},
        {"utf8.dxf", "  1\r\n\xE5\xA3\x81\r\n", "utf-8"},
        {"sjis.dxf", "  1\r\n\x95\xC7\r\n", "cp932"},
        {"short_bad.dxf", "\x95", "cp932"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detect_encoding(put(c.name, c.bytes)), c.expected) << c.name;
        // A file already read into memory gets the same answer.
        EXPECT_EQ(detect_encoding_of(c.bytes), c.expected) << c.name;
    }
    EXPECT_EQ(detect_encoding(path("missing.dxf")), "auto");
    EXPECT_EQ(detect_encoding(fixture("cp932_r12.dxf")), "cp932");
    EXPECT_EQ(detect_encoding(fixture("utf8_japanese_r2018.dxf")), "utf-8");
}

TEST_F(DetectEncoding, StreamsLargeFilesAcrossChunkBoundaries) {
    // A three-byte character straddling the first 1 MiB boundary is fine.
    std::string bytes(DETECT_CHUNK + 3 - 1, 'a');
    bytes.replace(DETECT_CHUNK + 3 - 2, 1, "\xE5");
    bytes += "\xA3\x81 tail";
    EXPECT_EQ(detect_encoding(put("straddle.dxf", bytes)), "utf-8");
    // A bad byte far beyond the first chunk still counts.
    std::string late(3 * DETECT_CHUNK, 'a');
    late[2 * DETECT_CHUNK + 17] = '\x95';
    EXPECT_EQ(detect_encoding(put("late.dxf", late)), "cp932");
    // A sequence left open at the very end is an error.
    EXPECT_EQ(detect_encoding(put("open.dxf", std::string(DETECT_CHUNK, 'a') + "\xE5\xA3")), "cp932");
}

TEST(DetectEncodingOf, ALargeTextCheckedInPiecesAnswersAsOneCheck) {
    // Large texts are checked in pieces side by side. Text made of
    // three-byte characters puts wherever a piece would begin inside one;
    // a fault placed where pieces may meet, or at either end, must count
    // as it does in one check.
    std::string text;
    while (text.size() < (std::size_t{9} << 20)) text += "壁芯 X1\n";
    ASSERT_EQ(detect_encoding_of(text), "utf-8");
    struct Case { double at; std::string bytes; };
    for (const Case& c : {Case{0.0, "\x95"}, Case{0.25, "\xE5"}, Case{0.5, "\xE5\xA3"}, Case{0.5, "\x81\x81\x81\x81"},
                          Case{0.75, "\xC0\x80"}, Case{0.999, "\xED\xA0\x80"}}) {
        std::string bad = text;
        const auto at = static_cast<std::size_t>(c.at * static_cast<double>(bad.size()));
        bad.replace(at, c.bytes.size(), c.bytes);
        Utf8Validator one;
        ASSERT_FALSE(one.feed(bad) && one.finish()) << c.at;
        EXPECT_EQ(detect_encoding_of(bad), "cp932") << c.at;
    }
    EXPECT_EQ(detect_encoding_of(text + "\xE5\xA3"), "cp932"); // open at the very end
}

TEST_F(DetectEncoding, JwwSignatureIsTheFirstEightBytes) {
    EXPECT_TRUE(looks_like_jww(put("a.dat", std::string("JwwData.\x01\x02", 10))));
    EXPECT_FALSE(looks_like_jww(put("b.dat", "JwwData")));
    EXPECT_FALSE(looks_like_jww(put("c.dat", " JwwData.")));
    EXPECT_FALSE(looks_like_jww(path("missing.dat")));
}

TEST(EncodingChain, CpFirstForEveryFileThatIsNotUtf8) {
    using Chain = std::vector<std::string>;
    EXPECT_EQ(encoding_chain("utf-8"), (Chain{"utf-8", "cp932", "shift_jis", "latin-1"}));
    EXPECT_EQ(encoding_chain("cp932"), (Chain{"cp932", "utf-8", "shift_jis", "latin-1"}));
    EXPECT_EQ(encoding_chain("auto"), (Chain{"cp932", "utf-8", "shift_jis", "latin-1"}));
}
