/*
 * Feeds damaged DXF data to recover_tags() and compares what it saves with the tags that a sound
 * stream would give. The result holds the tags, the encoding used and a list of repairs in words,
 * so a test can check both the outcome and whether the damage was reported. Inputs are short
 * strings for single kinds of damage and fixture files for larger ones. Where input ends early,
 * the tags still have to close with EOF.
 */
#include <gtest/gtest.h>

#include "dxf/io/codec.h"
#include "dxf/io/recover.h"
#include "dxf/io/tag_reader.h"
#include "test_files.h"

using namespace pelmio::dxf;

namespace {

using test::fixture_bytes;

// Builds the closed form that recovery has to reach, with ENDSEC and EOF present even where a
// case's input lacks them.
Tags entities(std::initializer_list<Tag> body) {
    Tags t{Tag(0, "SECTION"), Tag(2, "ENTITIES")};
    t.insert(t.end(), body);
    t.push_back(Tag(0, "ENDSEC"));
    t.push_back(Tag(0, "EOF"));
    return t;
}

// Looks for a fragment in the repair lines, so the rest of a message can change without breaking a
// test.
bool recovery_mentions(const RecoveredTags& r, const std::string& word) {
    for (const auto& line : r.repairs) {
        if (line.find(word) != std::string::npos) return true;
    }
    return false;
}

} // namespace

TEST(RecoverTags, MendsBrokenStreams) {
    struct Case { const char* name; std::string bytes; Tags expected; const char* repair; };
    const Tags line = entities({Tag(0, "LINE"), Tag(8, "0"), Tag(62, "1")});
    // Stops right after the entity with the section still open, so a case can append its own
    // ending or none.
    const std::string body = "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n62\n1\n";
    // In the odd-line cases a code has no value line. After EOF that costs nothing, but inside the
    // CIRCLE the whole entity is dropped, since the rest of its data is unknown.
    const Case cases[] = {
        {"trash after EOF", body + "0\nENDSEC\n0\nEOF\ntrash\n\x01\x02\nmore", line, "after EOF"},
        {"no EOF", body + "0\nENDSEC\n", line, "missing EOF"},
        {"no ENDSEC, no EOF", body, line, "missing ENDSEC"},
        {"codes without blanks and with tabs", "  0\nSECTION\n\t2\nENTITIES\n0\t\nLINE\n8 \n0\n  62\n1\n0\nENDSEC\n0\nEOF\n",
         line, ""},
        {"odd line count", body + "0\nENDSEC\n0\nEOF\n999", line, ""},
        {"odd last line cuts the entity", body + "0\nCIRCLE\n8\n0\n40", line, "incomplete last CIRCLE"},
        {"1.0 in an int16", "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n62\n1.0\n0\nENDSEC\n0\nEOF\n", line, "read as 1"},
        {"unparsable code line", "0\nSECTION\n2\nENTITIES\n0\nLINE\nbogus\n8\n0\n62\n1\n0\nENDSEC\n0\nEOF\n", line,
         "not a group code"},
        {"duplicate sections merge",
         "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n1\n0\nENDSEC\n0\nEOF\n",
         entities({Tag(0, "LINE"), Tag(8, "0"), Tag(0, "LINE"), Tag(8, "1")}), "merged"},
        {"NUL padding", body + "0\nENDSEC\n0\nEOF\n" + std::string(40, '\0'), line, "NUL"},
    };
    for (const Case& c : cases) {
        RecoveredTags r = recover_tags(c.bytes);
        EXPECT_EQ(r.tags, c.expected) << c.name;
        // An empty fragment makes no statement about the repairs; such a case compares the tags
        // alone.
        if (*c.repair) {
            EXPECT_TRUE(recovery_mentions(r, c.repair)) << c.name;
        }
    }
}

TEST(RecoverTags, KeepsUnknownSectionsAndOrder) {
    RecoveredTags r = recover_tags("0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n"
                                   "0\nSECTION\n2\nMYSECTION\n1\nhello\n0\nENDSEC\n0\nEOF\n");
    Tags expected{Tag(0, "SECTION"), Tag(2, "HEADER"), Tag(9, "$ACADVER"), Tag(1, "AC1009"), Tag(0, "ENDSEC"),
                  Tag(0, "SECTION"), Tag(2, "MYSECTION"), Tag(1, "hello"), Tag(0, "ENDSEC"), Tag(0, "EOF")};
    EXPECT_EQ(r.tags, expected);
    // A section with an unknown name is not damage: it stays in place and goes unreported.
    EXPECT_TRUE(r.repairs.empty());
}

TEST(RecoverTags, RepairsNumbers) {
    RecoveredTags r = recover_tags(fixture_bytes("tags_lexical_damaged.dxf"));
    // A point's coordinates are gathered in one tag with a Vec3. Whatever the damaged numbers
    // were, the expected tags hold finite ones, and the repairs have to name both kinds of damage.
    Tags expected = entities({Tag(0, "CIRCLE"), Tag(8, "0"), Tag(62, "1"), Tag(10, Vec3{1.5, 2, 0}, false),
                              Tag(40, "0.0"), Tag(0, "LINE"), Tag(8, "0"), Tag(10, Vec3{0, 0, 0}, false),
                              Tag(11, Vec3{1, 1, 0}, false)});
    EXPECT_EQ(r.tags, expected);
    EXPECT_TRUE(recovery_mentions(r, "decimal comma"));
    EXPECT_TRUE(recovery_mentions(r, "non-finite"));
}

TEST(RecoverTags, ReadsUpToTheLastCompleteEntity) {
    RecoveredTags r = recover_tags(fixture_bytes("tags_truncated.dxf"));
    ASSERT_GE(r.tags.size(), 4u);
    // LINE and CIRCLE survive; the LINE cut inside its start point does not.
    int lines = 0, circles = 0;
    for (const Tag& t : r.tags) {
        lines += t == Tag(0, "LINE");
        circles += t == Tag(0, "CIRCLE");
    }
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(circles, 1);
    // The file breaks off inside an entity, so this EOF was supplied by the recovery.
    EXPECT_EQ(r.tags.back(), Tag(0, "EOF"));
}

TEST(RecoverTags, IgnoresTrashAfterEof) {
    RecoveredTags r = recover_tags(fixture_bytes("tags_trash_after_eof.dxf"));
    // The plain reader copes with this file too and serves as the reference.
    EXPECT_EQ(r.tags, read_tags(fixture_bytes("tags_trash_after_eof.dxf"), "utf-8"));
}

TEST(RecoverTags, TakesTheEncodingFromDwgcodepageWithCp1252AsFallback) {
    std::string bytes = fixture_bytes("tags_cp932_r12_no_codepage.dxf");
    // Without $DWGCODEPAGE the bytes are read as cp1252 and kept as they are.
    RecoveredTags plain = recover_tags(bytes);
    EXPECT_EQ(plain.encoding, "cp1252");
    // With the code page inserted after $ACADVER (as the opening chain does in
    // memory), 表 and ソ survive, trail byte 5C and all, next to MTEXT's \P.
    const std::string anchor = "$ACADVER\r\n  1\r\nAC1009\r\n";
    // The anchor has to match the fixture's line ends and padding byte for byte, and the new pair
    // has to go after a complete value line to keep codes and values in step.
    std::size_t at = bytes.find(anchor);
    ASSERT_NE(at, std::string::npos);
    bytes.insert(at + anchor.size(), "  9\r\n$DWGCODEPAGE\r\n  3\r\nANSI_932\r\n");
    RecoveredTags r = recover_tags(bytes);
    EXPECT_EQ(r.encoding, "cp932");
    std::vector<std::string> texts;
    for (const Tag& t : r.tags) {
        // The value of $ACADVER has code 1 as well and is skipped, which leaves the text contents.
        if (t.code == 1 && t.value != "AC1009") texts.push_back(t.value);
    }
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "表示ソフト、図面");
    // ソ is 83 5C in cp932, and 5C alone is a backslash. Decoding has to come before any search for
    // backslash codes, or half the character would be taken for one.
    EXPECT_EQ(texts[1], "ソ\\P表");
    // The cp1252 reading carried every byte: writing it back gives the same bytes.
    std::string first;
    for (const Tag& t : plain.tags) {
        if (t.code == 1 && t.value != "AC1009") {
            first = t.value;
            break;
        }
    }
    EXPECT_EQ(encode(first, "cp1252"), encode("表示ソフト、図面", "cp932"));
}

TEST(RecoverTags, DecodesEscapesInEitherCase) {
    RecoveredTags r = recover_tags(fixture_bytes("tags_escapes.dxf"));
    std::string layer_entry, layer_ref;
    // Writing i + 1 < size() keeps the look at the next tag in range and holds for an empty list
    // too, where size() - 1 would wrap around.
    for (std::size_t i = 0; i + 1 < r.tags.size(); ++i) {
        if (r.tags[i] == Tag(0, "LAYER") && r.tags[i + 1].code == 2) layer_entry = r.tags[i + 1].value;
        if (r.tags[i] == Tag(0, "TEXT") && r.tags[i + 1].code == 8) layer_ref = r.tags[i + 1].value;
    }
    // Table entry and reference have to decode to the same text, or the entity would lose its
    // layer.
    EXPECT_EQ(layer_entry, "壁あ");
    EXPECT_EQ(layer_ref, "壁あ");
}

TEST(RecoverTags, ReadsDamagedBinaryUpToTheDamage) {
    std::string bin = fixture_bytes("tags_bin_r2000.dxf");
    RecoveredTags whole = recover_tags(bin);
    EXPECT_EQ(whole.tags, read_tags(bin, "cp1252"));
    // The cut takes off the tail of the stream, so the closing EOF has to be supplied again and
    // the loss reported.
    RecoveredTags cut = recover_tags(bin.substr(0, bin.size() - 20));
    EXPECT_EQ(cut.tags.back(), Tag(0, "EOF"));
    EXPECT_FALSE(cut.repairs.empty());
}

TEST(RecoverTags, SurvivesHostileBytes) {
    // The explicit sizes keep the NUL bytes, at which a C string would end. The 22 bytes are the
    // header of a binary DXF with nothing after it.
    for (std::string bytes : {std::string(), std::string("\0\0\0", 3), std::string("0"), std::string("\n\n\n"),
                              std::string("AutoCAD Binary DXF\r\n\x1a\0", 22), std::string("10\n1\n20\n"),
                              std::string("0\nSECTION\n0\nSECTION\n2\n"), std::string(5000, '\r')}) {
        RecoveredTags r;
        EXPECT_NO_THROW(r = recover_tags(bytes));
        // back() needs a non-empty list, so even empty input has to give at least the EOF tag.
        EXPECT_EQ(r.tags.back(), Tag(0, "EOF"));
    }
}
