/*
 * Covers the way from DXF bytes to tags and back: reading text and binary streams, choosing the
 * encoding from a sniffed header, and writing tags with their codes and numbers in a fixed form.
 * The reader joins the coordinate codes of a point into one tag, which makes it look past the
 * point before it can hand it over; several tests therefore check the line, offset and errors of
 * the tag that follows. The writer splits points up again. Inputs are short streams spelled out in
 * the tests or fixtures, and each binary fixture has a text twin to be compared with.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#include "dxf/io/binary_dxf.h"
#include "dxf/errors.h"
#include "dxf/io/escapes.h"
#include "dxf/io/tag_reader.h"
#include "dxf/io/tag_writer.h"
#include "test_files.h"

using namespace pelmio::dxf;

namespace {

using test::fixture_bytes;

// Tags are equal when numbers are equal as numbers ("1.5000" == "1.5").
void expect_same_tags(const Tags& a, const Tags& b) {
    // The sizes are asserted first so that b[i] exists for every i. A failed ASSERT leaves this
    // helper only; the calling test goes on.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].code, b[i].code) << "tag " << i;
        // The kind is asked of a alone, which will do because the codes were just found equal.
        // Numbers are compared by value since a binary file stores them as numbers while its text
        // twin has a spelling of its own.
        switch (a[i].kind()) {
        case TagKind::Point: EXPECT_EQ(a[i], b[i]) << "tag " << i; break;
        case TagKind::Double: EXPECT_EQ(a[i].as_double(), b[i].as_double()) << "tag " << i; break;
        case TagKind::Int16:
        case TagKind::Int32:
        case TagKind::Int64:
        case TagKind::Bool: EXPECT_EQ(a[i].as_int(), b[i].as_int()) << "tag " << i; break;
        default: EXPECT_EQ(a[i].value, b[i].value) << "tag " << i; break;
        }
    }
}

// The program's unescaping line source, in small.
class UnescapingSource : public LineSource {
public:
    // Holds a reference, so the inner source must outlive this one.
    explicit UnescapingSource(LineSource& inner) : inner_(inner) {}
    bool next_line(std::string& line) override {
        if (!inner_.next_line(line)) return false;
        // A line without escapes passes through untouched. The count is handed on by address and
        // adds up over the whole stream, which a test checks at its end.
        if (has_escapes(line)) line = decode_escapes(line, &count);
        return true;
    }
    std::size_t count = 0;

private:
    LineSource& inner_;
};

} // namespace

TEST(TagReader, CompilesPointsAndKeepsValuesAsWritten) {
    std::string dxf = "  0\r\nLINE\r\n  8\r\nWALLS \r\n 10\r\n1.5\r\n 20\r\n2\r\n 30\r\n0\r\n 11\r\n3\r\n 21\r\n4\r\n"
                      " 62\r\n     1\r\n  0\r\nEOF\r\n";
    TagReader reader(dxf, "utf-8");
    Tag t;
    ASSERT_TRUE(reader.next(t));
    EXPECT_EQ(t, Tag(0, "LINE"));
    // Lines count from 1, and a tag's line is that of its group code, not of its value.
    EXPECT_EQ(reader.line_number(), 1u);
    ASSERT_TRUE(reader.next(t));
    EXPECT_EQ(t, Tag(8, "WALLS "));
    ASSERT_TRUE(reader.next(t));
    // The file gives a z of 0 here, so the flag for a written z is true; the next point has no
    // code 31 and gets the same z of 0 with the flag false. The writer relies on that flag to
    // leave the z line out again.
    EXPECT_EQ(t, Tag(10, Vec3{1.5, 2, 0}, true));
    EXPECT_EQ(reader.line_number(), 5u);
    ASSERT_TRUE(reader.next(t));
    EXPECT_EQ(t, Tag(11, Vec3{3, 4, 0}, false));
    ASSERT_TRUE(reader.next(t));
    EXPECT_EQ(t.code, 62);
    EXPECT_EQ(t.as_int(), 1);
    ASSERT_TRUE(reader.next(t));
    EXPECT_EQ(t, Tag(0, "EOF"));
    EXPECT_FALSE(reader.next(t));
}

TEST(TagReader, PairsCoordinatesWrittenOutOfOrder) {
    std::string dxf = "0\nLINE\n10\n1\n11\n2\n20\n3\n21\n4\n30\n5\n31\n6\n62\n5\n0\nEOF\n";
    Tags tags = read_tags(dxf, "utf-8");
    // The codes run 10, 11, 20, 21, 30, 31, so two points are open at once. Each y and z goes to
    // the x whose code it belongs to, giving (1, 3, 5) and (2, 4, 6), in the order in which the x
    // codes came.
    ASSERT_EQ(tags.size(), 5u);
    EXPECT_EQ(tags[1], Tag(10, Vec3{1, 3, 5}, true));
    EXPECT_EQ(tags[2], Tag(11, Vec3{2, 4, 6}, true));
    EXPECT_EQ(tags[3], Tag(62, "5"));
}

TEST(TagReader, CoordinateCodesOutsideAPointKeepTheirText) {
    // A coordinate code that belongs to no point (an LWPOLYLINE's elevation,
    // a stray y or z) is an ordinary tag whose text stays as written.
    struct Case { const char* dxf; int code; const char* value; };
    // With no point open, nothing is parsed: blanks, trailing zeros and the plus sign survive, and
    // even abc under 1020 is kept rather than refused as a bad number.
    for (const Case& c : {Case{"0\nLWPOLYLINE\n38\n  12.50 \n0\nEOF\n", 38, "  12.50 "},
                          Case{"0\nLINE\n20\n1.000\n0\nEOF\n", 20, "1.000"},
                          Case{"0\nLINE\n30\n+7\n0\nEOF\n", 30, "+7"},
                          Case{"0\nLINE\n1020\nabc\n0\nEOF\n", 1020, "abc"}}) {
        Tags tags = read_tags(c.dxf, "utf-8");
        ASSERT_EQ(tags.size(), 3u) << c.dxf;
        EXPECT_EQ(tags[1], Tag(c.code, c.value)) << c.dxf;
    }
}

TEST(TagReader, EveryLineEndSplitsValuesOfAnyLength) {
    // Values of 0 to 20 characters put the line ends at every place within
    // and across the eight-byte steps of the line search.
    std::vector<std::string> values;
    // Each length has its own letter, so a value that slipped into its neighbour's place would
    // show. Length 0 matters too: an empty line is a value and must not be skipped.
    for (std::size_t n = 0; n <= 20; ++n) values.push_back(std::string(n, static_cast<char>('a' + n)));
    for (const char* eol : {"\n", "\r\n", "\r", "\r\r\n"}) {
        std::string dxf = std::string("0") + eol + "SECTION" + eol;
        for (const std::string& v : values) dxf += std::string("  1") + eol + v + eol;
        dxf += std::string("0") + eol + "EOF" + eol;
        Tags tags = read_tags(dxf, "utf-8");
        // There are 21 values plus SECTION and EOF, so 23 tags. If CR CR LF were taken for two
        // line ends, extra empty lines would shift codes and values against each other.
        ASSERT_EQ(tags.size(), values.size() + 2) << static_cast<int>(eol[0]) << " " << std::strlen(eol);
        for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(tags[i + 1], Tag(1, values[i])) << i;
    }
}

TEST(TagReader, CoordinatesAreTheNearestDoubleOfTheirText) {
    // The list includes numbers at the edge of what a double holds exactly: 9007199254740993 is
    // 2^53 + 1, lies halfway between two doubles and must round to the even one, 9007199254740992.
    for (const char* text : {"0.0", "-0", "12.5", "-100.25", "0.1", "2.675", "123456789012345", "12345678.9012345",
                             "0.000000000000001", "1234567890123456", "9007199254740993", "77969.09976126613",
                             "9007199254740991", "0.9007199254740991", "44583.275754843344", "12345678901234567",
                             "1e-7", "  3.25\t", "+0.5", "5.", ".5", "-.5"}) {
        std::string dxf = std::string("0\nPOINT\n10\n") + text + "\n20\n0\n0\nEOF\n";
        Tags tags = read_tags(dxf, "utf-8");
        ASSERT_EQ(tags.size(), 3u) << text;
        std::string plain(text);
        // Leading blanks and the plus sign are cut from the text given to strtod; a trailing tab
        // needs no care, because strtod stops there.
        plain.erase(0, plain.find_first_not_of(" \t+"));
        const double expected = std::strtod(plain.c_str(), nullptr);
        EXPECT_EQ(tags[1].point.x, expected) << text;
        // -0 equals 0 under ==, so the sign needs a check of its own.
        EXPECT_EQ(std::signbit(tags[1].point.x), std::signbit(expected)) << text;
    }
}

TEST(TagReader, RefusesBrokenStreamsWithTheLine) {
    struct Case { const char* dxf; const char* line; bool value_error; };
    for (const Case& c : {Case{"0\nLINE\nxx\n1\n", "3 行目", false}, Case{"0\nLINE\n8\n", "3 行目", false},
                          Case{"0\nLINE\n10\n1\n11\n2\n", "3 行目", false},
                          Case{"0\nLINE\n10\nnan\n20\n0\n", "3 行目", true},
                          Case{"0\nLINE\n10\n1.#QNAN\n20\n0\n", "3 行目", true}}) {
        try {
            read_tags(c.dxf, "utf-8");
            // Reached when nothing was thrown; without it a stream that is wrongly accepted would
            // pass.
            ADD_FAILURE() << c.dxf;
        } catch (const DxfValueError& e) {
            EXPECT_TRUE(c.value_error) << c.dxf;
            EXPECT_NE(std::string(e.what()).find(c.line), std::string::npos) << e.what();
        } catch (const DxfStructureError& e) {
            EXPECT_FALSE(c.value_error) << c.dxf;
            EXPECT_NE(std::string(e.what()).find(c.line), std::string::npos) << e.what();
        }
    }
}

TEST(TagReader, StopsAtEofAndIgnoresTrash) {
    std::string bytes = fixture_bytes("tags_trash_after_eof.dxf");
    Tags tags = read_tags(bytes, "utf-8");
    EXPECT_EQ(tags.back(), Tag(0, "EOF"));
    EXPECT_EQ(tags[tags.size() - 2], Tag(0, "ENDSEC"));
}

TEST(TagReader, AcceptsLexicalVariants) {
    // BOM, code lines without blanks or with tabs, LF / CR LF / CR CR LF,
    // a 3000-character value, "1e+20", "-0" and "+0.5".
    Tags tags = read_tags(fixture_bytes("tags_lexical.dxf"), "utf-8");
    ASSERT_EQ(tags.size(), 13u);
    EXPECT_EQ(tags[0], Tag(0, "SECTION"));
    EXPECT_EQ(tags[1], Tag(2, "ENTITIES"));
    EXPECT_EQ(tags[4], Tag(10, Vec3{1e20, -0.0, 0.5}, true));
    // Equality with -0.0 would also hold for 0.0, hence the look at the sign bit.
    EXPECT_TRUE(std::signbit(tags[4].point.y));
    EXPECT_EQ(tags[10].value, std::string(3000, 'x'));
    EXPECT_EQ(tags.back(), Tag(0, "EOF"));
}

TEST(TagReader, LoneCarriageReturnsEndLines) {
    Tags tags = read_tags("0\rLINE\r8\r0\r0\rEOF\r", "utf-8");
    // Six lines ended by CR alone make three tags.
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_EQ(tags[1], Tag(8, "0"));
}

TEST(TagReader, StrictDecodingFailsWherePreservedBytesCarryOn) {
    std::string bytes = fixture_bytes("tags_cp932_r12_no_codepage.dxf");
    DxfHeaderInfo info = sniff_header(bytes);
    EXPECT_EQ(info.acadver, "AC1009");
    EXPECT_EQ(info.dwgcodepage, "");
    EXPECT_EQ(default_encoding(info), "cp1252");
    // The library's own choice cannot read it; the fallback chain's cp932 can.
    EXPECT_THROW(read_tags(bytes, default_encoding(info)), DxfDecodeError);
    Tags tags = read_tags(bytes, "cp932");
    // The value of $ACADVER is also stored under code 1, so the search skips it to reach the text
    // of the drawing.
    auto text = std::find_if(tags.begin(), tags.end(), [](const Tag& t) { return t.code == 1 && t.value != "AC1009"; });
    ASSERT_NE(text, tags.end());
    EXPECT_EQ(text->value, "表示ソフト、図面");
}

TEST(TagReader, ExplicitEncodingWinsOverALyingCodepage) {
    std::string bytes = fixture_bytes("tags_lying_codepage.dxf");
    DxfHeaderInfo info = sniff_header(bytes);
    EXPECT_EQ(info.dwgcodepage, "ANSI_1252");
    // The header names ANSI_1252 while the text is in cp932; the encoding passed in decides, and
    // the header is not consulted against it.
    Tags tags = read_tags(bytes, "cp932");
    auto text = std::find_if(tags.begin(), tags.end(), [](const Tag& t) { return t.code == 1 && t.value != "AC1009"; });
    ASSERT_NE(text, tags.end());
    EXPECT_EQ(text->value, "日本語の文字");
}

TEST(TagReader, CarriesAnUndecodableCp932ByteThroughReadAndWrite) {
    // The second byte of 表 in cp932 is 5C, the ASCII backslash, so the value also shows that a
    // byte inside a character is not taken for the start of an escape.
    const std::string value = "\x95\x5C\xFD\x8E\xA6";  // 表, a byte cp932 lacks, 示
    std::string dxf = "  0\r\nTEXT\r\n  1\r\n" + value + "\r\n  0\r\nEOF\r\n";
    EXPECT_THROW(read_tags(dxf, "cp932"), DxfDecodeError);
    // Strict decoding is the default and was refused above; Preserve must keep the odd byte in
    // such a way that the writer, given the same encoding, puts it back unchanged.
    Tags tags = read_tags(dxf, "cp932", DecodeErrors::Preserve);
    std::string out;
    TagWriter writer(out, "cp932");
    writer.write(tags);
    EXPECT_EQ(out, dxf);
}

TEST(TagReader, EscapesThroughALineSourceKeepNamesConsistent) {
    std::string bytes = fixture_bytes("tags_escapes.dxf");
    DecodedLineSource lines(bytes, "cp1252");
    UnescapingSource unescaped(lines);
    // The layers must be built in this order: bytes are decoded first, then escapes are resolved,
    // then lines become tags. The reader thus sees finished text, and a layer's table entry and
    // the references to it come out equal.
    TagReader reader(unescaped);
    Tags tags = reader.read_all();
    std::string layer_entry, layer_ref, text;
    for (std::size_t i = 0; i + 1 < tags.size(); ++i) {
        if (tags[i] == Tag(0, "LAYER") && tags[i + 1].code == 2) layer_entry = tags[i + 1].value;
        if (tags[i] == Tag(0, "TEXT") && tags[i + 1].code == 8) layer_ref = tags[i + 1].value;
        // The length, counted in bytes, tells the long text from short values under code 1 such as
        // a version.
        if (tags[i].code == 1 && tags[i].value.size() > 10) text = tags[i].value;
    }
    EXPECT_EQ(layer_entry, "壁あ");
    EXPECT_EQ(layer_ref, layer_entry);
    // The escapes for a control character and a lone surrogate stay as they were written, as does
    // the \M+ one with the leading digit 6.
    EXPECT_EQ(text, "\xF0\x9F\x98\x80 and \xF0\x9F\x98\x80, kept: \\U+001F \\U+D800 \\M+61234");
    EXPECT_EQ(unescaped.count, 6u);
}

TEST(SniffHeader, FindsVersionCodepageAndBinary) {
    DxfHeaderInfo ascii = sniff_header(fixture_bytes("tags_bin_r2000_ascii.dxf"));
    EXPECT_FALSE(ascii.binary);
    EXPECT_EQ(ascii.acadver, "AC1015");
    EXPECT_EQ(ascii.dwgcodepage, "ANSI_1252");
    DxfHeaderInfo bin = sniff_header(fixture_bytes("tags_bin_r12.dxf"));
    EXPECT_TRUE(bin.binary);
    EXPECT_EQ(bin.acadver, "AC1009");
    // From AC1021 on the text is UTF-8 whatever the code page says; AC1018 still follows its code
    // page, and a page that is not known falls back to cp1252.
    EXPECT_EQ(default_encoding({false, "AC1021", "ANSI_932"}), "utf-8");
    EXPECT_EQ(default_encoding({false, "AC1018", "ANSI_932"}), "cp932");
    EXPECT_EQ(default_encoding({false, "AC1009", "ANSI_XYZ"}), "cp1252");
    // Sniffing does not fail on empty or senseless input; it leaves the version empty.
    EXPECT_EQ(sniff_header("").acadver, "");
    EXPECT_EQ(sniff_header("garbage\n\n\n").acadver, "");
}

TEST(BinaryDxf, EqualsItsAsciiTwin) {
    for (const char* name : {"tags_bin_r12", "tags_bin_r2000"}) {
        std::string bin = fixture_bytes(std::string(name) + ".dxf");
        ASSERT_TRUE(is_binary_dxf(bin));
        TagReader reader(bin, "cp1252");
        EXPECT_TRUE(reader.is_binary());
        Tags from_binary = reader.read_all();
        Tags from_ascii = read_tags(fixture_bytes(std::string(name) + "_ascii.dxf"), "cp1252");
        // Compared by number, since the digits chosen for a double need not match the text file's.
        expect_same_tags(from_binary, from_ascii);
    }
}

TEST(BinaryDxf, WriterReproducesTheTwinsByteForByte) {
    struct Case { const char* name; BinaryCodeWidth width; };
    // The width of a group code must be passed in because tags do not carry it. With the wrong one
    // every code in the output would take a different number of bytes.
    for (const Case& c : {Case{"tags_bin_r12", BinaryCodeWidth::OneByte}, Case{"tags_bin_r2000", BinaryCodeWidth::TwoBytes}}) {
        Tags tags = read_tags(fixture_bytes(std::string(c.name) + "_ascii.dxf"), "cp1252");
        EXPECT_EQ(write_binary_dxf(tags, "cp1252", c.width), fixture_bytes(std::string(c.name) + ".dxf")) << c.name;
    }
}

TEST(BinaryDxf, TruncatedDataIsAStructureError) {
    std::string bin = fixture_bytes("tags_bin_r2000.dxf");
    // The first cut leaves a single byte after the 22-byte signature of binary DXF, which is less
    // than one two-byte code; the others end further into the data.
    for (std::size_t cut : {23u, 40u, 100u, 200u}) {
        EXPECT_THROW(read_tags(bin.substr(0, cut), "cp1252"), DxfStructureError) << cut;
    }
}

TEST(TagWriter, FormatsCodesNumbersAndLineBreaks) {
    std::string out;
    TagWriter w(out, "cp1252");
    w.write(0, "SECTION");
    w.write(9, "$ACADVER");
    w.write_double(40, 0.1);
    w.write_double(41, 1.0);
    w.write_double(42, 1e20);
    w.write_int(1071, -5);
    // A raw line break would split the value and shift every later pair of lines, so it is
    // replaced. By default LF and CR LF each become ^J and a lone CR becomes ^M; with Paragraph
    // all three become \P.
    w.write(1, "a\nb\r\nc\rd");
    w.write(1, "a\nb\r\nc\rd", LineBreaks::Paragraph);
    w.write(Tag(10, Vec3{1, 2, 3}, true));
    // A point without z takes two pairs of lines instead of three, so reading it back gives the
    // flag false again.
    w.write(Tag(11, Vec3{1, 2, 0}, false));
    EXPECT_EQ(out, "  0\r\nSECTION\r\n  9\r\n$ACADVER\r\n 40\r\n0.1\r\n 41\r\n1.0\r\n 42\r\n1e+20\r\n1071\r\n-5\r\n"
                   "  1\r\na^Jb^Jc^Md\r\n  1\r\na\\Pb\\Pc\\Pd\r\n"
                   " 10\r\n1.0\r\n 20\r\n2.0\r\n 30\r\n3.0\r\n 11\r\n1.0\r\n 21\r\n2.0\r\n");
    EXPECT_THROW(w.write_double(40, std::nan("")), DxfValueError);
    EXPECT_THROW(w.write_double(40, INFINITY), DxfValueError);
}

TEST(TagWriter, ShortestDoublesReadBackExactly) {
    // The range goes from the smallest subnormal, 5e-324, to the largest finite double; comparison
    // is exact, with no tolerance.
    for (double v : {0.1, 1.0 / 3.0, -0.0, 123456789.125, 1e-300, 5e-324, 1.7976931348623157e308}) {
        std::string text = format_double(v);
        EXPECT_EQ(Tag(40, text).as_double(), v) << text;
    }
}

TEST(TagWriter, RightAlignsCodesInThreeColumns) {
    struct Case { int code; const char* line; };
    // The minus sign counts towards the three columns: -1 gets one blank and -10 none. Codes wider
    // than three characters are written whole, never cut.
    for (const Case& c : {Case{0, "  0"}, Case{9, "  9"}, Case{10, " 10"}, Case{99, " 99"}, Case{100, "100"},
                          Case{999, "999"}, Case{1000, "1000"}, Case{1071, "1071"}, Case{-1, " -1"},
                          Case{-10, "-10"}, Case{-100, "-100"}}) {
        std::string out;
        TagWriter w(out, "cp1252");
        // Three writing calls are tried because each of them puts out a code line, and all must
        // pad it alike.
        w.write_int(c.code, 7);
        w.write_double(c.code, 0.5);
        w.write(c.code, "x");
        const std::string code = std::string(c.line) + "\r\n";
        EXPECT_EQ(out, code + "7\r\n" + code + "0.5\r\n" + code + "x\r\n") << c.code;
    }
}

TEST(TagWriter, WritesEveryNumberAsFormatDoubleDoes) {
    struct Case { double value; const char* text; };
    // A whole number gets .0 so that it still reads as a double, and 1e15 already takes the
    // exponent form.
    for (const Case& c : {Case{-0.0, "-0.0"}, Case{0.0, "0.0"}, Case{100.0, "100.0"}, Case{-7.0, "-7.0"},
                          Case{1e15, "1e+15"}, Case{1e20, "1e+20"}, Case{123456789.125, "123456789.125"},
                          Case{0.1, "0.1"}, Case{5e-324, "5e-324"},
                          Case{-2.2250738585072014e-308, "-2.2250738585072014e-308"},
                          Case{1.7976931348623157e308, "1.7976931348623157e+308"}}) {
        EXPECT_EQ(format_double(c.value), c.text);
    }
    // Bit patterns of every size and sign: the tag lines, alone and as a
    // point, carry the same text, and it reads back as the same number.
    std::mt19937_64 rng(11);
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t bits = rng();
        double v;
        // memcpy turns the bits into a double without breaking the aliasing rules.
        std::memcpy(&v, &bits, sizeof v);
        // NaN and infinity have no text form here; the writer refuses them, as checked after the
        // loop.
        if (!std::isfinite(v)) continue;
        const std::string text = format_double(v);
        ASSERT_EQ(Tag(40, text).as_double(), v) << text;
        ASSERT_NE(text.find_first_of(".e"), std::string::npos) << text;
        std::string out;
        TagWriter w(out, "utf-8");
        w.write_double(40, v);
        // Without a third argument the z is written too, hence the three coordinate pairs expected
        // below. The negated y shows that the sign goes with its own coordinate.
        w.write_point(10, Vec3{v, -v, v});
        const std::string neg = format_double(-v);
        ASSERT_EQ(out, " 40\r\n" + text + "\r\n 10\r\n" + text + "\r\n 20\r\n" + neg + "\r\n 30\r\n" + text + "\r\n");
    }
    std::string out;
    TagWriter w(out, "utf-8");
    EXPECT_THROW(w.write_point(10, Vec3{1, std::nan(""), 0}), DxfValueError);
    EXPECT_THROW(w.write_point(10, Vec3{1, 2, -INFINITY}, true), DxfValueError);
}

TEST(TagWriter, RoundTripsWhatTheReaderRead) {
    std::string bytes = fixture_bytes("tags_bin_r2000_ascii.dxf");
    Tags tags = read_tags(bytes, "cp1252");
    std::string out;
    TagWriter(out, "cp1252").write(tags);
    // Tags are compared rather than bytes, because the writer uses its own padding and line ends
    // whatever the source had.
    EXPECT_EQ(read_tags(out, "cp1252"), tags);
}

namespace pelmio::dxf {
namespace {

// A reader of bytes tells the thread's progress as it goes, in rising byte
// counts within the data; a reader on another thread, or with no scope set,
// tells nothing, and the scope gives back the progress that was set before.
TEST(TagReaderProgress, ReportsRisingByteCountsOnlyWhileItsScopeLives) {
    std::string bytes;
    // 40000 rounds of about 33 bytes give some 1.3 MB, enough for the three or more reports asked
    // for below.
    for (int i = 0; i < 40000; ++i) bytes += "  0\nLINE\n  8\n0\n 10\n" + std::to_string(i) + "\n 20\n0.5\n";
    bytes += "  0\nEOF\n";
    // The reader is created inside the lambda, so it belongs to the thread that runs it and finds
    // that thread's progress scope, or none.
    const auto read_all = [&bytes] {
        TagReader reader(bytes, "utf-8");
        Tag tag;
        while (reader.next(tag)) {
        }
    };
    std::vector<std::size_t> outer_reports, reports;
    {
        ReadProgressScope outer([&](std::size_t done, std::size_t) { outer_reports.push_back(done); });
        {
            ReadProgressScope scope([&](std::size_t done, std::size_t total) {
                EXPECT_EQ(total, bytes.size());
                reports.push_back(done);
            });
            // Runs while both scopes live, yet must report nothing. If it did, its counts would
            // precede those of the read below, and the list would start over at a small number and
            // fail the sorted check.
            std::thread other(read_all);
            other.join();
            read_all();
        }
        // The inner scope replaces the outer one instead of adding to it; the read after it has
        // ended goes to the outer scope, which must then get as many reports as the inner one did.
        EXPECT_TRUE(outer_reports.empty());
        read_all();
    }
    ASSERT_GE(reports.size(), 3u);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_LE(reports.back(), bytes.size());
    EXPECT_EQ(outer_reports.size(), reports.size());
    const std::size_t before = reports.size();
    read_all();
    EXPECT_EQ(reports.size(), before);
}

} // namespace
} // namespace pelmio::dxf

TEST(TagReader, TheTagAfterAPointWithoutZReadsWithItsOwnLineAndOffset) {
    // A 2-D point is known to have ended only when the next tag is read:
    // that tag still comes out whole, at its own line and byte offset.
    for (const std::string eol : {"\n", "\r\n"}) {
        const std::vector<std::string> lines{"0", "LWPOLYLINE", "10", "1.5", "20", "2", "10", "3", "20", "4",
                                             "30", "5", " 8", "壁1", "10", "6", "20", "7", "0", "EOF"};
        std::string dxf;
        std::vector<std::size_t> starts;
        for (const std::string& l : lines) {
            // Taken before the line is appended, so it is the offset of the line's first byte.
            // With LF the second point starts at 25, with CR LF at 31, as six line ends precede
            // it.
            starts.push_back(dxf.size());
            dxf += l + eol;
        }
        TagReader reader(dxf, "utf-8");
        const Tags expected{Tag(0, "LWPOLYLINE"), Tag(10, Vec3{1.5, 2, 0}, false), Tag(10, Vec3{3, 4, 5}, true),
                            Tag(8, "壁1"), Tag(10, Vec3{6, 7, 0}, false), Tag(0, "EOF")};
        const std::vector<std::size_t> code_lines{0, 2, 6, 12, 14, 18};
        Tag tag;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_TRUE(reader.next(tag)) << i;
            EXPECT_EQ(tag, expected[i]) << i;
            // Checked apart from the tag, since a missing z and a z of 0 give the same
            // coordinates.
            EXPECT_EQ(tag.has_z, expected[i].has_z) << i;
            EXPECT_EQ(reader.line_number(), code_lines[i] + 1) << i;
            EXPECT_EQ(reader.tag_offset(), starts[code_lines[i]]) << i;
        }
        EXPECT_FALSE(reader.next(tag));
    }
}

TEST(TagReader, ABadValueAfterAPointWithoutZNamesItsOwnLine) {
    // Strict UTF-8: the byte FF after the point's y is the fault of line 8.
    const std::string dxf = "0\nLINE\n10\n1\n20\n2\n1\nbad\xFF\n0\nEOF\n";
    TagReader reader(dxf, "utf-8");
    Tag tag;
    try {
        while (reader.next(tag)) {
        }
        ADD_FAILURE() << "no decode error";
    } catch (const DxfDecodeError& e) {
        EXPECT_NE(std::string(e.what()).find("8 行目"), std::string::npos) << e.what();
    }
}
