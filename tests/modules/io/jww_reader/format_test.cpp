/*
 * Builds JWW files in memory with JwwWriter, runs them through JwwParser and checks the resulting
 * drawing, or the exact message when parsing throws. A test fills a HeaderSpec, writes header,
 * entity count, objects and block count in that order, then inspects the typed entities, blocks,
 * counts and warnings. Many cases place a known value right after a field of variable width, so a
 * reader that consumes too much or too little shows up in the later value. Expected offsets are
 * taken from the length of the written bytes.
 */
#include <functional>

#include <gtest/gtest.h>

#include "modules/io/jww_reader/jww_format.h"
#include "tests/modules/io/jww_reader/jww_writer.h"

namespace pelmio {
namespace {

using test::HeaderSpec;
using test::JwwWriter;
using test::line;
using test::on;

JwwDrawing parse(const std::string& bytes) { return JwwParser(bytes).parse(); }

// Turns a parse into its message so that failures compare as plain strings. Only JwwError is
// caught; another exception type escapes and fails the test. The text for a successful parse
// matches none of the expected messages.
std::string error_of(const std::string& bytes) {
    try {
        parse(bytes);
    } catch (const JwwError& e) {
        return e.what();
    }
    return "(no error)";
}

/// A header of `version` and the objects `body` writes, then the two list counts.
template <class Body>
std::string file_with(HeaderSpec spec, std::uint32_t entity_count, Body body, bool block_count = true) {
    JwwWriter w;
    // The header must come first: it also sets the writer's version, which decides the fields
    // later objects get.
    w.header(spec);
    // The count stands before the objects, so the caller must state it itself, and it has to
    // include null tags and back references as well as real objects.
    w.count(entity_count);
    body(w);
    if (block_count) w.count(0);
    return w.out;
}

HeaderSpec version(std::uint32_t v) {
    HeaderSpec h;
    h.version = v;
    return h;
}

TEST(JwwHeader, RefusesShortFilesOtherSignaturesAndUnknownVersions) {
    EXPECT_EQ(error_of("JwwDat"), "ファイルが途中で終わっています (offset 0, 要求 8 byte)");
    // The literal becomes a std::string up to its first zero byte, so the parser sees 8 bytes:
    // seven letters and 0x02. That is just long enough to pass the length check and be judged on
    // the signature.
    EXPECT_EQ(error_of("JwwDatX\x02\x00\x00\x00"), "JWW ファイルではありません (先頭が JwwData. ではない)");
    JwwWriter w;
    w.raw("JwwData.");
    w.dword(250);
    EXPECT_EQ(error_of(w.out), "未対応の JWW 内部版数 250");
}

// Puts a distinct value into many header fields and reads it back for each layout. A wrong skip
// width in one branch shifts every later field, down to the line after the header.
TEST(JwwHeader, EveryVersionBranchReadsItsFieldsAtTheirPlaces) {
    // These values cover the writer's branches: the block that 230 alone has, the fields from 300,
    // the pen width from 351 and the extra pens from 420.
    for (std::uint32_t v : {230u, 300u, 351u, 420u, 700u}) {
        HeaderSpec h = version(v);
        h.memo = "memo";
        h.zumen = 1;
        h.write_glay = 5;
        h.group_scale[5] = 200.0;
        h.lay_names[{5, 3}] = "\x95\xC7"; // 壁
        h.group_names[5] = "plan";
        // The writer emits this value from version 300 on. There 15 reads back as 1, its tens
        // digit, and below 300 the result stays 0.
        h.text_last_raw = 15;
        // The lowest byte is red: 0x00030201 gives red 1, green 2, blue 3.
        h.pen_colorref[2] = 0x00030201;
        h.pen_colorref[100] = 0x00405060;
        h.bitmap_first = 61;
        h.reverse_draw = 1;
        h.print_layer_order = 2;
        h.print_color_order = 1;
        const JwwDrawing d = parse(file_with(h, 1, [](JwwWriter& w) { w.sen(line(1, 2, 3, 4, on(5, 3))); }));
        SCOPED_TRACE(v);
        EXPECT_EQ(d.version, static_cast<int>(v));
        EXPECT_EQ(d.memo, "memo");
        EXPECT_EQ(d.zumen, 1);
        EXPECT_EQ(d.write_glay, 5);
        EXPECT_EQ(d.scale_of(5), 200.0);
        EXPECT_EQ(d.groups[5].lay_names[3], "壁");
        EXPECT_EQ(d.groups[5].name, "plan");
        EXPECT_EQ(d.text_last, v >= 300 ? 1 : 0);
        EXPECT_EQ(d.pen_rgb.at(2), (Rgb{1, 2, 3}));
        // The writer stores pen 0 with its default colour, yet the parsed map must hold no entry
        // for it.
        EXPECT_EQ(d.pen_rgb.count(0), 0u);
        // Pen 100 is the first of the extra pens, which are absent from the file before version
        // 420.
        EXPECT_EQ(d.pen_rgb.count(100), v >= 420 ? 1u : 0u);
        if (v >= 420) {
            EXPECT_EQ(d.pen_rgb.at(100), (Rgb{0x60, 0x50, 0x40}));
        }
        EXPECT_EQ(d.bitmap_first, 61);
        EXPECT_EQ(d.reverse_draw, 1);
        EXPECT_EQ(d.print_layer_order, 2);
        EXPECT_EQ(d.print_color_order, 1);
        ASSERT_EQ(d.entities.size(), 1u);
        const Sen& s = std::get<Sen>(d.entities[0]);
        EXPECT_EQ(s.x2, 3.0);
        EXPECT_EQ(s.base.glayer, 5);
        EXPECT_EQ(s.base.layer, 3);
    }
}

// The stored number is divided by ten and the rest dropped: 9 gives 0, 10 and 19 give 1, 20 gives
// 2.
TEST(JwwHeader, TextLastKeepsTheTensOfTheStoredValue) {
    for (const auto& [raw, expected] : {std::pair{9u, 0}, std::pair{10u, 1}, std::pair{19u, 1}, std::pair{20u, 2}}) {
        HeaderSpec h;
        h.text_last_raw = raw;
        EXPECT_EQ(parse(file_with(h, 0, [](JwwWriter&) {})).text_last, expected) << raw;
    }
}

// Checks the drawing's own accessors without a file. Paper codes 5, 99 and -1 fall back to 420 x
// 297, and a zero or negative scale falls back to 1.
TEST(JwwDrawingModel, PaperAndScaleFallBackToSafeValues) {
    JwwDrawing d;
    for (int code : {5, 99, -1}) {
        d.zumen = code;
        EXPECT_EQ(d.paper(), (std::pair{420.0, 297.0})) << code;
    }
    d.zumen = 1;
    EXPECT_EQ(d.paper(), (std::pair{841.0, 594.0}));
    d.groups[2].scale = 0.0;
    d.groups[3].scale = -5.0;
    d.groups[4].scale = 50.0;
    EXPECT_EQ(d.scale_of(2), 1.0);
    EXPECT_EQ(d.scale_of(3), 1.0);
    // Groups run from 0 to 15, so 16 is the first index past the end and must give 1 as well.
    EXPECT_EQ(d.scale_of(16), 1.0);
    EXPECT_EQ(d.scale_of(4), 50.0);
}

TEST(JwwStrings, EveryPrefixFormReads) {
    // Text objects carry the strings: font, then content.
    auto text_with = [](auto write_font) {
        // The text object is written field by field because moji_body would always pick the prefix
        // of the font itself. The content "t" follows the font directly, so it reads back
        // correctly only if the font's prefix and length were consumed exactly.
        return file_with(HeaderSpec{}, 1, [&](JwwWriter& w) {
            w.tag("CDataMoji");
            w.base(JwwBase{});
            for (int i = 0; i < 4; ++i) w.real(0);
            w.dword(0);
            for (int i = 0; i < 4; ++i) w.real(1);
            write_font(w);
            w.cstring("t");
        });
    };
    // 300 bytes do not fit the one-byte length, so cstring writes FF and the WORD 300.
    const std::string long_text(300, 'a');
    struct Case {
        const char* what;
        std::function<void(JwwWriter&)> write;
        std::string font;
    };
    // After the Unicode marker comes a second length in the same scheme, a byte or FF and a WORD,
    // counting UTF-16 units and not bytes. The expected fonts are UTF-8.
    const Case cases[] = {
        {"empty", [](JwwWriter& w) { w.byte(0); }, ""},
        {"FF and a WORD", [&](JwwWriter& w) { w.cstring(long_text); }, long_text},
        {"FF FFFF and a DWORD", [](JwwWriter& w) { w.byte(0xFF); w.word(0xFFFF); w.dword(3); w.raw("abc"); }, "abc"},
        {"Unicode marker, 3 characters in 6 bytes", [](JwwWriter& w) { w.wide_cstring(u"扉ab"); }, "扉ab"},
        {"Unicode marker with a WORD length",
         [](JwwWriter& w) { w.byte(0xFF); w.word(0xFFFE); w.byte(0xFF); w.word(2); w.word(u'x'); w.word(u'y'); }, "xy"},
    };
    for (const Case& c : cases) {
        const JwwDrawing d = parse(text_with(c.write));
        ASSERT_EQ(d.entities.size(), 1u) << c.what;
        EXPECT_EQ(std::get<std::unique_ptr<Moji>>(d.entities[0])->font, c.font) << c.what;
        EXPECT_EQ(std::get<std::unique_ptr<Moji>>(d.entities[0])->text, "t") << c.what;
    }
}

TEST(JwwStrings, BytesThatAreNotCp932BecomeReplacementCharacters) {
    EXPECT_EQ(decode_cp932("\x93\xFA\x96\x7B"), "日本");
    // The literal is split because a following b would be taken as part of the hex escape. 0x81
    // opens a two-byte character but 0x20 cannot end one, so just the first byte is replaced and
    // the space survives.
    EXPECT_EQ(decode_cp932("a\x81\x20" "b"), "a\xEF\xBF\xBD b");
    EXPECT_EQ(decode_cp932("\xA0"), "\xEF\xBF\xBD");
}

// Six list items give four entities: the null tag and the reference each use up one of the count
// but add no entity and take no number.
TEST(JwwLists, LongCountsAndEveryTagFormRead) {
    const std::string bytes = file_with(HeaderSpec{}, 6, [](JwwWriter& w) {
        w.sen(line(0, 0, 1, 1)); // new class: class 1, object 2
        w.word(0x0000);          // null object
        w.word(0x0002);          // reference to the line
        w.sen(line(0, 0, 2, 2)); // 0x8001: object 3
        w.ten(Ten{});            // new class: class 4, object 5
        w.word(0x7FFF);          // big tag of class 4
        w.dword(0x80000004u);
        // The body is written without ten(), which would put the short tag in front of it.
        w.ten_body(Ten{});
    });
    // The entity count written in its long form reads the same.
    JwwWriter w;
    w.header(HeaderSpec{});
    const std::string head = w.out;
    std::string long_form = bytes;
    // The entity count is the two bytes right after the header. They are swapped for FFFF and the
    // DWORD 6; the explicit length 6 keeps the zero bytes in the string.
    long_form.replace(head.size(), 2, std::string("\xFF\xFF\x06\x00\x00\x00", 6));
    for (const std::string& file : {bytes, long_form}) {
        const JwwDrawing d = parse(file);
        ASSERT_EQ(d.entities.size(), 4u);
        EXPECT_EQ(std::get<Sen>(d.entities[1]).x2, 2.0);
        EXPECT_TRUE(std::holds_alternative<Ten>(d.entities[2]));
        EXPECT_TRUE(std::holds_alternative<Ten>(d.entities[3]));
        EXPECT_EQ(d.counts.at("CDataSen"), 2);
        EXPECT_EQ(d.counts.at("CDataTen"), 2);
    }
}

TEST(JwwLists, ClassIndicesCountObjectsAndClassesTogether) {
    // After a line class (1), its object (2), another line (3), a point class
    // is 4: the tag 0x8004 is a point, 0x8003 names no class.
    const std::string good = file_with(HeaderSpec{}, 4, [](JwwWriter& w) {
        w.sen(line(0, 0, 1, 1));
        w.sen(line(0, 0, 1, 1));
        w.ten(Ten{});
        // Written by hand so that the number 4 is pinned here and does not come from the writer's
        // own bookkeeping.
        w.word(0x8004);
        w.ten_body(Ten{});
    });
    EXPECT_EQ(parse(good).entities.size(), 4u);
}

// For these three faults the reported offset is the position just after the bytes that the case
// wrote.
TEST(JwwLists, FaultsInsideAnObjectNameTheirOffset) {
    struct Case {
        const char* what;
        std::function<void(JwwWriter&)> write;
        /// The message before the offset where the fault lies.
        std::string message;
    };
    const Case cases[] = {
        // After a line class (1) and its object (2), 0x8005 names no class.
        {"unknown class index", [](JwwWriter& w) { w.sen(line(0, 0, 1, 1)); w.word(0x8005); }, "未知のクラス索引 5 (offset "},
        {"unsupported class", [](JwwWriter& w) { w.tag("CDataImage"); }, "未対応のデータクラス CDataImage (offset "},
        {"block head that fits no width",
         [](JwwWriter& w) { w.tag("CDataList"); w.base(JwwBase{}); w.dword(1); w.dword(0); },
         "ブロック定義の見出しを解釈できません (offset "},
    };
    for (const Case& c : cases) {
        JwwWriter w;
        w.header(HeaderSpec{});
        w.count(2);
        c.write(w);
        const std::size_t at = w.out.size();
        // Filler keeps the fault away from the end of the data, so the message is about the fault
        // and not about missing bytes.
        w.out.append(40, '\x01');
        EXPECT_EQ(error_of(w.out), c.message + std::to_string(at) + ")") << c.what;
    }
}

// Pen style 100 adds three fields to a point, pen colour 10 adds a colour to a solid, and version
// 420 adds the extension to a dimension. The block reference comes last, so its number and
// rotation are right only if the three variants before it were read at their full width.
TEST(JwwRecords, VariantFieldsFollowTheValuesJustRead) {
    HeaderSpec h = version(420);
    Ten marked;
    marked.base.pen_style = 100;
    marked.code = 7;
    marked.angle = 1.5;
    marked.scale = 3.0;
    Solid own;
    own.base.pen_color = 10;
    own.rgb = 0x00112233;
    own.points = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
    Sunpou dim;
    dim.base = on(1, 2);
    dim.sen = line(0, 0, 10, 0);
    dim.moji.text = "10";
    dim.sxf_mode = 1;
    dim.ho1 = line(0, 0, 0, 5);
    dim.tens = {Ten{}, Ten{}, Ten{}, Ten{}};
    dim.tens[1].x = 4;
    BlockRef ref;
    ref.number = 9;
    ref.rot = 0.5;
    const JwwDrawing d = parse(file_with(h, 4, [&](JwwWriter& w) {
        w.ten(marked);
        w.solid(own);
        w.sunpou(dim);
        w.block_ref(ref);
    }));
    ASSERT_EQ(d.entities.size(), 4u);
    const Ten& t = std::get<Ten>(d.entities[0]);
    EXPECT_EQ(t.code, 7u);
    EXPECT_EQ(t.scale, 3.0);
    EXPECT_EQ(std::get<Solid>(d.entities[1]).rgb, 0x00112233u);
    const Sunpou& s = *std::get<std::unique_ptr<Sunpou>>(d.entities[2]);
    EXPECT_EQ(s.sen.x2, 10.0);
    EXPECT_EQ(s.moji.text, "10");
    EXPECT_EQ(s.sxf_mode, 1);
    ASSERT_TRUE(s.ho1);
    EXPECT_EQ(s.ho1->y2, 5.0);
    ASSERT_EQ(s.tens.size(), 4u);
    EXPECT_EQ(s.tens[1].x, 4.0);
    EXPECT_EQ(std::get<BlockRef>(d.entities[3]).number, 9u);
    EXPECT_EQ(std::get<BlockRef>(d.entities[3]).rot, 0.5);
}

// At version 351 a dimension ends after its line and text, so the extension fields keep their
// empty defaults.
TEST(JwwRecords, DimensionsBefore420HaveNoExtensionParts) {
    Sunpou dim;
    dim.sen = line(0, 0, 10, 0);
    const JwwDrawing d = parse(file_with(version(351), 1, [&](JwwWriter& w) { w.sunpou(dim); }));
    const Sunpou& s = *std::get<std::unique_ptr<Sunpou>>(d.entities[0]);
    EXPECT_EQ(s.sxf_mode, 0);
    EXPECT_FALSE(s.ho1);
    EXPECT_TRUE(s.tens.empty());
}

// The parser has to work out how wide the time field is from the bytes around it. Width 4 is
// normal and silent. Other widths give a single warning although two definitions have them, and
// list_gap records the width.
TEST(JwwBlockDefs, TimeFieldWidthIsFoundAndAnOddWidthWarnsOnce) {
    for (std::size_t width : {4u, 12u, 8u, 16u}) {
        JwwWriter w;
        w.header(HeaderSpec{});
        w.count(1);
        w.sen(line(0, 0, 1, 1));
        w.count(2);
        // The name is stored with the suffix @@1, which the parsed block no longer has. The last
        // count argument before the width is 1, so the line written next belongs to this
        // definition.
        w.list_head(1, "\x94\xE0@@1", 1, width); // 扉@@1
        w.sen(line(0, 0, 5, 5));
        w.list_head(2, "second", 0, width);
        const JwwDrawing d = parse(w.out);
        SCOPED_TRACE(width);
        ASSERT_EQ(d.blocks.size(), 2u);
        EXPECT_EQ(d.blocks.at(1)->name, "扉");
        ASSERT_EQ(d.blocks.at(1)->entities.size(), 1u);
        EXPECT_EQ(std::get<Sen>(d.blocks.at(1)->entities[0]).x2, 5.0);
        EXPECT_EQ(d.blocks.at(2)->name, "second");
        if (width == 4) {
            EXPECT_TRUE(d.warnings.empty());
            EXPECT_EQ(d.counts.count("list_gap"), 0u);
        } else {
            ASSERT_EQ(d.warnings.size(), 1u);
            EXPECT_EQ(d.warnings[0], "ブロック定義の時刻欄が " + std::to_string(width) + " バイト (通常 4) — 自動判定で読みました");
            EXPECT_EQ(d.counts.at("list_gap"), static_cast<long long>(width));
        }
    }
}

TEST(JwwBlockDefs, ALaterDefinitionOfTheSameNumberReplacesTheEarlier) {
    JwwWriter w;
    w.header(HeaderSpec{});
    w.count(0);
    w.count(2);
    w.list_head(3, "old", 0);
    w.list_head(3, "new", 0);
    EXPECT_EQ(parse(w.out).blocks.at(3)->name, "new");
}

// Each definition holds the next one as its single member and the innermost holds none. Depth 64
// parses and 65 throws.
TEST(JwwBlockDefs, NestingDeeperThan64Fails) {
    auto nested = [](int depth) {
        JwwWriter w;
        w.header(HeaderSpec{});
        w.count(0);
        w.count(1);
        for (int i = 0; i < depth; ++i) w.list_head(static_cast<std::uint32_t>(i + 1), "n", i + 1 < depth ? 1 : 0);
        return w.out;
    };
    const JwwDrawing ok = parse(nested(64));
    // The definitions carry the numbers 1 to 64, but only the outermost is entered in the
    // drawing's blocks.
    EXPECT_EQ(ok.blocks.size(), 1u);
    const std::string error = error_of(nested(65));
    // Finding the text at position 0 is a starts-with test; the offset after it is left open.
    EXPECT_EQ(error.rfind("ブロック定義の入れ子が 64 段を超えています (offset ", 0), 0u) << error;
}

// Five objects are announced and three written. An end exactly where the next tag would start
// keeps the three and warns; an end inside an object throws.
TEST(JwwLists, EndingBetweenObjectsWarnsEndingInsideOneFails) {
    JwwWriter w;
    w.header(HeaderSpec{});
    w.count(5);
    w.sen(line(0, 0, 1, 1));
    w.sen(line(0, 0, 2, 2));
    w.sen(line(0, 0, 3, 3));
    const JwwDrawing d = parse(w.out);
    EXPECT_EQ(d.entities.size(), 3u);
    EXPECT_EQ(d.warnings, std::vector<std::string>{"図形リストがファイル末尾で途切れています"});

    // Cutting 10 bytes removes the whole 8-byte y2 and the last 2 bytes of x2. The read of x2 then
    // starts 6 bytes before the end and asks for 8.
    std::string cut = w.out.substr(0, w.out.size() - 10);
    EXPECT_EQ(error_of(cut), "ファイルが途中で終わっています (offset " + std::to_string(cut.size() - 6) + ", 要求 8 byte)");

    // A block list cut between two definitions warns too; a file ending
    // right after the entity list is complete.
    JwwWriter b;
    b.header(HeaderSpec{});
    b.count(0);
    b.count(2);
    b.list_head(1, "a", 0);
    EXPECT_EQ(parse(b.out).warnings, std::vector<std::string>{"ブロック定義リストがファイル末尾で途切れています"});
    JwwWriter c;
    c.header(HeaderSpec{});
    c.count(1);
    c.sen(line(0, 0, 1, 1));
    EXPECT_TRUE(parse(c.out).warnings.empty());
}

// The block claims 4,000,000 members but one line follows. Inside a definition the end of the data
// is an error, unlike in the top-level list: the read of the next 2-byte tag fails at the very
// end.
TEST(JwwLists, AHugeCountWithoutBytesFailsAtTheEndOfTheData) {
    JwwWriter w;
    w.header(HeaderSpec{});
    w.count(0);
    w.count(1);
    w.list_head(1, "big", 4000000);
    w.sen(line(0, 0, 1, 1));
    EXPECT_EQ(error_of(w.out), "ファイルが途中で終わっています (offset " + std::to_string(w.out.size()) + ", 要求 2 byte)");
}

} // namespace
} // namespace pelmio
