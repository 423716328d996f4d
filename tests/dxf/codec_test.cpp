/*
 * Checks how DXF text moves between file bytes and UTF-8 strings. Encoding names and drawing code
 * pages are first reduced to a canonical spelling, which opens a Codec; decoding then either
 * refuses bad bytes, keeps them, or reads them through a second code page. Kept bytes travel
 * inside the string as low surrogates, so encoding can put the same bytes back. The escape tests
 * work on text that is already decoded, and the encode-rule tests cover the opposite direction,
 * where characters the target lacks become escapes. The default encode rule is shared state, so
 * the test that changes it also resets it.
 */
#include <gtest/gtest.h>

#include "dxf/io/codec.h"
#include "dxf/io/encode_rules.h"
#include "dxf/errors.h"
#include "dxf/io/escapes.h"

using namespace pelmio::dxf;

namespace {

// Builds the in-string form of a byte that could not be decoded: byte FF becomes U+DCFF. A lone
// low surrogate cannot occur in well-formed UTF-8, so it does not clash with real text.
std::string preserved(unsigned char byte) {
    std::string s;
    append_utf8(s, 0xDC00 + byte);
    return s;
}

} // namespace

TEST(Codec, NormalisesTheUsualSpellings) {
    struct Case { const char* name; const char* expected; };
    for (const Case& c : {Case{"UTF8", "utf-8"}, Case{"utf_8", "utf-8"}, Case{"CP932", "cp932"},
                          Case{"windows-31j", "cp932"}, Case{"Shift-JIS", "shift_jis"}, Case{"latin1", "latin-1"},
                          Case{"ISO-8859-1", "latin-1"}, Case{"windows-1252", "cp1252"}, Case{"cp1258", "cp1258"},
                          Case{"GBK", "cp936"}, Case{"big5", "cp950"}, Case{"johab", "johab"},
                          Case{"klingon", ""}}) {
        // An unknown name gives an empty string rather than an error, as the last case shows.
        // Case, hyphens and underscores vary between the inputs, and several aliases lead to one
        // name.
        EXPECT_EQ(normalize_encoding(c.name), c.expected) << c.name;
    }
}

TEST(Codec, MapsDwgCodepageBothWays) {
    struct Case { const char* codepage; const char* encoding; };
    for (const Case& c : {Case{"ANSI_932", "cp932"}, Case{"ansi_1252", "cp1252"}, Case{"ANSI_874", "cp874"},
                          Case{"ANSI_1250", "cp1250"}, Case{"ANSI_1258", "cp1258"}, Case{"DOS932", "cp932"},
                          Case{"BIG5", "cp950"}, Case{"GB2312", "cp936"}, Case{"KSC5601", "cp949"},
                          Case{"JOHAB", "johab"}, Case{"ANSI_9999", "cp1252"}, Case{"", "cp1252"},
                          Case{"nonsense", "cp1252"}}) {
        // An unknown or empty code page falls back to cp1252, so a damaged header still yields a
        // usable encoding. Matching ignores case, as `ansi_1252` shows.
        EXPECT_EQ(codepage_to_encoding(c.codepage), c.encoding) << c.codepage;
    }
    // The way back is not one to one: cp932 and shift_jis share ANSI_932, and names without a code
    // page of their own, utf-8 among them, give ANSI_1252.
    EXPECT_EQ(encoding_to_codepage("cp932"), "ANSI_932");
    EXPECT_EQ(encoding_to_codepage("shift_jis"), "ANSI_932");
    EXPECT_EQ(encoding_to_codepage("cp949"), "ANSI_949");
    EXPECT_EQ(encoding_to_codepage("utf-8"), "ANSI_1252");
    EXPECT_EQ(encoding_to_codepage("unknown"), "ANSI_1252");
    EXPECT_TRUE(is_supported_codepage("cp932"));
    // The query accepts aliases, not just canonical names. Below, utf-8 and latin-1 are refused
    // although Codec can open both, because the question is about drawing code pages.
    EXPECT_TRUE(is_supported_codepage("Windows-1251"));
    EXPECT_FALSE(is_supported_codepage("utf-8"));
    EXPECT_FALSE(is_supported_codepage("latin-1"));
    EXPECT_FALSE(is_supported_codepage("klingon"));
}

TEST(Codec, EveryConverterOpensExceptThoseMissingFromIcuData) {
    std::string missing;
    check_codecs(&missing);
    for (const char* name : {"cp932", "cp936", "cp949", "cp950", "cp874", "cp1250", "cp1252", "cp1258", "latin-1"}) {
        EXPECT_TRUE(is_codec_available(name)) << name;
        // The missing names arrive in one string, so a substring search is enough to show that a
        // required converter is not listed there.
        EXPECT_EQ(missing.find(name), std::string::npos) << name;
    }
    // Unlike normalize_encoding, the constructor throws on an unknown name.
    EXPECT_THROW(Codec("klingon"), DxfValueError);
}

TEST(Codec, DecodesJapaneseWithTrailByte5CIntact) {
    Codec cp932("cp932");
    // 表 = 95 5C, ソ = 83 5C: the trail byte is the ASCII backslash.
    EXPECT_EQ(cp932.decode("\x95\x5C\x83\x5C", DecodeErrors::Strict), "表ソ");
    // The last character is a real backslash and encodes to a plain 5C, so the output holds three
    // 5C bytes of which two are trail bytes.
    EXPECT_EQ(cp932.encode("表ソ\\"), "\x95\x5C\x83\x5C\\");
}

TEST(Codec, StrictRefusesWhatPreservedModeKeepsByteForByte) {
    // 表 then a lone FF (no cp932 character) then 示.
    const std::string bytes = "\x95\x5C\xFF\x8E\xA6";
    Codec cp932("cp932");
    EXPECT_THROW(cp932.decode(bytes, DecodeErrors::Strict), DxfDecodeError);
    // Only the FF is replaced, by U+DCFF; decoding picks up again at 8E A6, which is still read as
    // one character.
    const std::string text = cp932.decode(bytes, DecodeErrors::Preserve);
    EXPECT_EQ(text, "表" + preserved(0xFF) + "示");
    EXPECT_EQ(cp932.encode(text), bytes);
    // An explicit rule must not turn the kept byte into an escape, or the file would change on
    // saving.
    EXPECT_EQ(cp932.encode(text, dxf_uesc_upper), bytes);
}

TEST(Codec, PreservedBytesRoundTripInEveryKindOfCodec) {
    struct Case { const char* encoding; std::string bytes; };
    // Each input mixes good text with bytes its encoding cannot read: FF and a C3 without its
    // continuation byte in UTF-8, unassigned bytes in cp1252, and a lead byte cut off at the end
    // in cp932 and cp949.
    for (const Case& c : {Case{"utf-8", "ok \xC3\xA9 bad \xFF\xC3 end"}, Case{"cp1252", "caf\xE9 \x81 \x8D"},
                          Case{"cp932", "\x82\xA0\x81"}, Case{"cp949", "\xB0\xA1\xB0"}}) {
        Codec codec(c.encoding);
        EXPECT_THROW(codec.decode(c.bytes, DecodeErrors::Strict), DxfDecodeError) << c.encoding;
        std::string text = codec.decode(c.bytes, DecodeErrors::Preserve);
        EXPECT_EQ(codec.encode(text), c.bytes) << c.encoding;
    }
}

TEST(Codec, FallbackReadsWhatIsNotUtf8ThroughTheCodePageAndLeavesNoPreservedByte) {
    struct Case { const char* fallback; std::string bytes; std::string text; };
    // The cp932 case shows why the text goes to the code page as a whole: replacing only the
    // non-ASCII bytes would leave two stray backslashes. In the cut UTF-8 case E6 97 A5 is kept as
    // one character and only the remaining E6 9C is read as cp1252, giving two characters. The
    // surrogate pair D83D DE00 joins into U+1F600.
    const Case cases[] = {
        {"cp1252", "caf\xC3\xA9", "café"},                        // UTF-8 as it is
        {"cp1252", "Caf\xE9", "Café"},                            // code-page text
        {"cp932", "\x83\x5C\x95\x5C", "ソ表"},                    // whole: the trail bytes are ASCII
        {"cp1252", "\xE6\x97\xA5\xE6\x9C", "日\xC3\xA6\xC5\x93"}, // UTF-8 cut inside a character: the rest alone
        {"cp1252", "\xED\xA0\xBD\xED\xB8\x80!", "\xF0\x9F\x98\x80!"}, // a surrogate pair in three-byte forms
        {"cp1252", "A\xED\xA7\xA6" "B", "A\xC3\xAD\xC2\xA7\xC2\xA6" "B"},   // a lone surrogate: bytes of the code page
        {"cp1252", "x\x81y", "x\xC2\x81y"},                       // a byte cp1252 lacks: its Latin-1 character
        {"utf-8", "Caf\xE9", "Café"},                             // UTF-8 cannot fall back to itself
    };
    for (const Case& c : cases) {
        Codec utf8("utf-8");
        utf8.set_fallback(c.fallback);
        EXPECT_EQ(utf8.decode(c.bytes, DecodeErrors::Fallback), c.text) << c.bytes;
        // The expected text itself must pass a strict reading, which rules out a surrogate
        // standing for a preserved byte in the table.
        EXPECT_NO_THROW(Codec("utf-8").decode(c.text, DecodeErrors::Strict)) << c.bytes;
    }
    // Code pages keep their preserved bytes.
    EXPECT_EQ(Codec("cp932").decode("\x95\x5C\xFF", DecodeErrors::Fallback), "表" + preserved(0xFF));
    EXPECT_THROW(Codec("utf-8").set_fallback("klingon"), DxfValueError);
}

TEST(Codec, ReadsGeneralisedUtf8) {
    std::string s = "a" + preserved(0x81) + "\xF0\x9F\x98\x80";
    std::size_t pos = 0;
    EXPECT_EQ(next_code_point(s, pos), U'a');
    EXPECT_EQ(next_code_point(s, pos), char32_t{0xDC81});
    EXPECT_EQ(next_code_point(s, pos), char32_t{0x1F600});
    EXPECT_EQ(pos, s.size());
    // A lead byte without its continuation is reported as U+DCC3, the same form Preserve uses, so
    // reading broken input neither throws nor loses the byte.
    std::string broken = "\xC3";
    pos = 0;
    EXPECT_EQ(next_code_point(broken, pos), char32_t{0xDCC3});
}

TEST(DecodeEscapes, FollowsTheUnescapeTable) {
    struct Case { const char* in; const char* out; std::size_t count; };
    // The count is of replacements, not of escapes read: the pair D83D DE00 is two escapes but one
    // character, so it counts once. Whatever cannot be decoded stays as written and counts
    // nothing, such as the control character 001F, a lone surrogate, too few digits or a multibyte
    // code without a character.
    for (const Case& c : {
             Case{"\\U+0041", "A", 1},
             Case{"\\U+001F", "\\U+001F", 0},
             Case{"\\U+D800", "\\U+D800", 0},
             Case{"\\U+D83D\\U+DE00", "\xF0\x9F\x98\x80", 1},
             Case{"\\U+0001F600", "\xF0\x9F\x98\x80", 1},
             Case{"\\U+0010FFFF", "\xF4\x8F\xBF\xBF", 1},
             Case{"\\U+0001f600", "\xF0\x9F\x98\x80", 1},
             Case{"\\U+00e9\\U+00E9", "éé", 2},
             Case{"\\M+182A0", "あ", 1},
             Case{"\\M+182a0", "あ", 1},
             Case{"\\M+61234", "\\M+61234", 0},
             Case{"\\M+1FFFF", "\\M+1FFFF", 0},
             Case{"\\M+10009", "\\M+10009", 0},
             Case{"\\U+12", "\\U+12", 0},
             Case{"plain \\P text", "plain \\P text", 0},
             Case{"x\\U+0041\\U+0042y", "xABy", 2},
         }) {
        std::size_t n = 0;
        EXPECT_EQ(decode_escapes(c.in, &n), c.out) << c.in;
        EXPECT_EQ(n, c.count) << c.in;
    }
}

TEST(DecodeEscapes, WorksOnDecodedTextSoATrailByteIsNoBackslash) {
    // ソ is 83 5C in cp932: once decoded there is no backslash left to match.
    Codec cp932("cp932");
    // The raw bytes spell a backslash followed by U+0041. Unescaping before decoding would turn
    // that into A and break the character 83 5C.
    std::string text = cp932.decode("\x83\x5CU+0041", DecodeErrors::Strict);
    EXPECT_EQ(decode_escapes(text), "ソU+0041");
}

TEST(DecodeEscapes, OtherCodePagesOfTheMultibyteForm) {
    // The digit after `\M+` picks the code page and the next four give the two bytes: 5 with D6D0
    // is read as cp936.
    EXPECT_EQ(decode_escapes("\\M+5D6D0"), "中");   // cp936 D6D0
    EXPECT_EQ(decode_escapes("\\M+3B0A1"), "가");   // cp949 B0A1
    EXPECT_EQ(decode_escapes("\\M+2A4A4"), "中");   // cp950 A4A4
    // johab: decoded when the converter exists, else left as written.
    std::string j = decode_escapes("\\M+48861");
    if (!is_codec_available("johab")) {
        EXPECT_EQ(j, "\\M+48861");
    }
}

TEST(EncodeRules, FollowTheWriteTable) {
    Codec cp1252("cp1252");
    Codec cp932("cp932");
    // é is missing from cp932, U+1F600 from both.
    EXPECT_EQ(cp932.encode("é", dxf_uesc_upper), "\\U+00E9");
    EXPECT_EQ(cp932.encode("é", dxf_replace), "\\U+00e9");
    // The two rules differ beyond letter case: dxf_uesc_upper splits U+1F600 into two four-digit
    // surrogate escapes, while dxf_replace writes one eight-digit escape. decode_escapes reads
    // both forms.
    EXPECT_EQ(cp1252.encode("\xF0\x9F\x98\x80", dxf_uesc_upper), "\\U+D83D\\U+DE00");
    EXPECT_EQ(cp1252.encode("\xF0\x9F\x98\x80", dxf_replace), "\\U+0001f600");
    EXPECT_EQ(cp1252.encode(preserved(0x81), dxf_uesc_upper), "\x81");
    EXPECT_EQ(cp1252.encode("a" + preserved(0x81) + "é", dxf_replace), "a\x81\xE9");
    // One string can need both treatments: the Greek letter becomes an escape, while the preserved
    // byte 90 is written raw.
    EXPECT_EQ(cp1252.encode("Ωx" + preserved(0x90), standard_encode_rule), "\\U+03A9x\x90");
    // The run is handed over whole: two characters, then plain text again.
    EXPECT_EQ(cp932.encode("éü!", dxf_replace), "\\U+00e9\\U+00fc!");
    EXPECT_EQ(cp932.encode("éü!", dxf_uesc_upper), "\\U+00E9\\U+00FC!");
}

TEST(EncodeRules, RegistryAndDefault) {
    register_encode_rule("pelmio_dxf_uesc", dxf_uesc_upper);
    // The lookup returns an optional, so an unregistered name is an ordinary result and not an
    // error.
    auto rule = find_encode_rule("pelmio_dxf_uesc");
    ASSERT_TRUE(rule.has_value());
    EXPECT_EQ(Codec("cp1252").encode("Ω", *rule), "\\U+03A9");
    EXPECT_FALSE(find_encode_rule("no_such_rule").has_value());

    set_default_encode_rule(dxf_replace);
    EXPECT_EQ(Codec("cp1252").encode("Ω"), "\\U+03a9");
    // An empty rule restores the built-in default, which writes upper-case digits. Without this
    // reset, later encodes that name no rule would keep using dxf_replace.
    set_default_encode_rule({});
    EXPECT_EQ(Codec("cp1252").encode("Ω"), "\\U+03A9");
    // A rule that does not advance still cannot stall the writer.
    EXPECT_EQ(Codec("cp1252").encode("ΩΩ", [](const EncodeFailure& f) { return EncodeResult{"?", f.start}; }), "??");
}
