// The ENTITIES section of a large file is read in stretches on several
// threads. Whatever the file holds, and wherever the cuts fall, the document
// (its written bytes, entity order, handles, notes, types read) and the error
// of a file that fails must be those of the one-thread read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/errors.h"
#include "dxf/io/tag_reader.h"
#include "dxf/model/entity.h"
#include "tests/corpus_dir.h"
#include "tests/dxf/corpus_files.h"
#include "tests/dxf/scoped_size.h"

using namespace pelmio::dxf;

namespace {

/// Sets the stretch size for the span of a test and restores it after.
using StretchBytes = test::ScopedSize<set_entities_stretch_bytes>;

/// What a read gives, as far as a reader of the document could tell.
struct Outcome {
    std::string error;
    std::string written;
    std::vector<std::string> notes;
    std::set<std::string> types;
    std::string order; // every block's entities: type and handle, in order
};

Outcome read_with(std::string_view bytes, std::size_t stretch, std::optional<std::string> encoding = std::nullopt,
                  DecodeErrors errors = DecodeErrors::Strict) {
    const StretchBytes set(stretch);
    Outcome out;
    try {
        const std::unique_ptr<Document> doc = read_bytes(bytes, std::move(encoding), errors);
        out.notes = doc->load_notes();
        out.types = doc->types_read();
        for (const auto& b : doc->blocks().all()) {
            out.order += b->name() + ":";
            for (const auto& e : *b) out.order += " " + e->dxftype() + "/" + e->handle();
            out.order += "\n";
        }
        out.written = write_string(*doc);
    } catch (const DxfError& e) {
        out.error = std::string(typeid(e).name()) + ": " + e.what();
    }
    return out;
}

/// Reads `bytes` on one thread and in stretches of several sizes (from a
/// few bytes, so that nearly every object starts a stretch, up to a few
/// objects); all reads must agree.
void expect_same_reads(std::string_view bytes, const std::string& label,
                       std::optional<std::string> encoding = std::nullopt,
                       DecodeErrors errors = DecodeErrors::Strict) {
    const Outcome one = read_with(bytes, 0, encoding, errors);
    for (std::size_t stretch : {1, 37, 200, 1500}) {
        const Outcome apart = read_with(bytes, stretch, encoding, errors);
        SCOPED_TRACE(label + ", stretches of " + std::to_string(stretch) + " bytes");
        EXPECT_EQ(apart.error, one.error);
        EXPECT_EQ(apart.notes, one.notes);
        EXPECT_EQ(apart.types, one.types);
        EXPECT_EQ(apart.order, one.order);
        EXPECT_TRUE(apart.written == one.written) << "the written documents differ";
    }
}

/// A drawing of `count` entities of several kinds: plain ones, a polyline
/// with its vertices, a reference with attributes, text, an entity without
/// handle, a duplicated handle, a polyline without SEQEND, coordinates out
/// of order; lines end with `eol`.
std::string drawing(int count, const std::string& eol, const std::string& version = "AC1024") {
    std::string s;
    auto tag = [&](int code, const std::string& value) {
        s += (code < 10 ? "  " : code < 100 ? " " : "") + std::to_string(code) + eol + value + eol;
    };
    tag(0, "SECTION");
    tag(2, "HEADER");
    tag(9, "$ACADVER");
    tag(1, version);
    tag(9, "$HANDSEED");
    tag(5, "20000");
    tag(0, "ENDSEC");
    tag(0, "SECTION");
    tag(2, "BLOCKS");
    tag(0, "BLOCK");
    tag(5, "20");
    tag(8, "0");
    tag(2, "MARK");
    tag(70, "2");
    tag(10, "0.0");
    tag(20, "0.0");
    tag(30, "0.0");
    tag(0, "ATTDEF");
    tag(5, "21");
    tag(8, "0");
    tag(10, "0.0");
    tag(20, "0.0");
    tag(40, "1.0");
    tag(1, "");
    tag(3, "NO");
    tag(2, "NO");
    tag(70, "0");
    tag(0, "ENDBLK");
    tag(5, "22");
    tag(8, "0");
    tag(0, "ENDSEC");
    tag(0, "SECTION");
    tag(2, "ENTITIES");
    int handle = 0x100;
    auto hex = [](int h) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%X", h);
        return std::string(buf);
    };
    using Pairs = std::vector<std::pair<int, std::string>>;
    auto put = [&](const Pairs& pairs) {
        for (const auto& [code, value] : pairs) tag(code, value);
    };
    for (int i = 0; i < count; ++i) {
        const std::string layer = "L" + std::to_string(i % 7);
        const std::string x = std::to_string(i) + ".25", y = std::to_string(i * 2) + ".5";
        // The type, a new handle and the layer.
        auto object = [&](const std::string& type) { put({{0, type}, {5, hex(handle++)}, {8, layer}}); };
        switch (i % 9) {
        case 0:
            object("LINE");
            put({{10, x}, {20, y}, {30, "0.0"}, {11, y}, {21, x}, {31, "0.0"}});
            break;
        case 1:
            object("CIRCLE");
            put({{10, x}, {20, y}, {40, "2.5"}});
            break;
        case 2:
            object("POLYLINE");
            put({{66, "1"}, {10, "0.0"}, {20, "0.0"}, {30, "0.0"}});
            for (int v = 0; v < 3; ++v) {
                object("VERTEX");
                put({{10, std::to_string(v)}, {20, x}, {30, "0.0"}});
            }
            // Every other polyline lacks its SEQEND: one is made for it.
            if (i % 18 == 2) object("SEQEND");
            break;
        case 3:
            object("INSERT");
            put({{66, "1"}, {2, "MARK"}, {10, x}, {20, y}});
            object("ATTRIB");
            put({{10, x}, {20, y}, {40, "1.0"}, {1, "A" + std::to_string(i)}, {2, "NO"}, {70, "0"}});
            object("SEQEND");
            break;
        case 4:
            object("TEXT");
            // A text "0" followed by a value that looks like a type name.
            put({{10, x}, {20, y}, {40, "2.0"}, {1, "0"}, {7, "STANDARD"}});
            break;
        case 5:
            // Without a handle: it gets one when every handle is known.
            put({{0, "POINT"}, {8, layer}, {10, x}, {20, y}});
            break;
        case 6:
            // The handle of the entity before: this one is given a new one.
            put({{0, "POINT"}, {5, hex(handle - 1)}, {8, layer}, {10, y}, {20, x}});
            break;
        case 7:
            // Coordinates out of order, as old writers put them.
            object("LINE");
            put({{10, x}, {11, y}, {20, y}, {21, x}});
            break;
        default:
            // A type the library does not know: kept as it is.
            object("ACME_WIDGET");
            put({{1, "keep me"}});
            break;
        }
    }
    tag(0, "ENDSEC");
    tag(0, "EOF");
    return s;
}

/// `bytes` with the value line after the n-th occurrence of `code_line`
/// (a whole line, e.g. " 20") replaced by `value`.
std::string with_value(std::string bytes, const std::string& code_line, int n, const std::string& value,
                       const std::string& eol = "\n") {
    std::size_t at = 0;
    for (int k = 0; k <= n; ++k) {
        at = bytes.find(eol + code_line + eol, at + 1);
        if (at == std::string::npos) return bytes;
    }
    const std::size_t value_at = at + 2 * eol.size() + code_line.size();
    const std::size_t value_end = bytes.find(eol, value_at);
    return bytes.replace(value_at, value_end - value_at, value);
}

} // namespace

TEST(EntitiesApart, GivesTheDocumentOfTheOneThreadRead) {
    const std::string lf = drawing(300, "\n");
    struct Case {
        std::string label;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"LF", lf},
        {"CR LF", drawing(300, "\r\n")},
        {"lone CR", drawing(300, "\r")},
        {"CR CR LF", drawing(300, "\r\r\n")},
        {"R12 without markers", drawing(300, "\n", "AC1009")},
        {"a BOM", "\xEF\xBB\xBF" + lf},
        {"0/EOF in the middle, no ENDSEC", lf.substr(0, lf.find("\n  0\nCIRCLE\n", lf.size() / 2) + 1) + "  0\nEOF\n"},
        {"ENDSEC in the middle, then a second ENTITIES section",
         [&] {
             const std::size_t at = lf.find("\n  0\nCIRCLE\n", lf.size() / 3) + 1;
             return lf.substr(0, at) + "  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n" + lf.substr(at);
         }()},
        {"stray tags after the section's last entity's end",
         [&] {
             const std::size_t at = lf.rfind("  0\nENDSEC\n");
             return lf.substr(0, at) + "999\ncomment\n" + lf.substr(at);
         }()},
    };
    for (const Case& c : cases) expect_same_reads(c.bytes, c.label);
}

TEST(EntitiesApart, FailsWithTheErrorOfTheOneThreadRead) {
    const std::string lf = drawing(300, "\n");
    struct Case {
        std::string label;
        std::string bytes;
        std::string kind; // the error the one-thread read gives, as a check of the case itself
    };
    const std::vector<Case> cases = {
        {"a coordinate that is no number", with_value(lf, " 20", 150, "1.2.3"), "不正な座標値です"},
        {"a code line that is no number", [&] {
             std::string b = lf;
             const std::size_t at = b.find("\n  8\n", b.size() / 2);
             return b.replace(at + 1, 3, "  x");
         }(),
         "グループコードではありません"},
        {"a point without y", [&] {
             std::string b = lf;
             const std::size_t at = b.find("\n 20\n", b.size() * 2 / 3);
             return b.erase(at + 1, b.find('\n', at + 5) - at);
         }(),
         "Y 座標がありません"},
        {"cut short after a code line", lf.substr(0, lf.find("\n 40\n", lf.size() / 2) + 5), "の値がありません"},
        {"a text value '0' followed by a type name where a code belongs", [&] {
             std::string b = lf;
             const std::size_t at = b.find("\n  1\n0\n  7\n", b.size() / 2);
             return b.replace(at + 7, 3, "LINE");
         }(),
         "グループコードではありません"},
        {"a byte that is not UTF-8", with_value(lf, "  8", 400, "L\x93"), "utf-8"},
    };
    for (const Case& c : cases) {
        const Outcome one = read_with(c.bytes, 0);
        EXPECT_NE(one.error.find(c.kind), std::string::npos) << c.label << ": " << one.error;
        expect_same_reads(c.bytes, c.label);
    }
}

TEST(EntitiesApart, DecodesAsTheOneThreadRead) {
    // An R12 file in a code page with \U+ sequences, read back as characters.
    std::string r12 = with_value(drawing(200, "\r\n", "AC1009"), "  1", 30, "caf\\U+00E9 \xE9t\xE9", "\r\n");
    expect_same_reads(r12, "R12 cp1252 with sequences", std::string("cp1252"));
    // A modern file with Shift-JIS text, read as UTF-8 falling back to the code page it names.
    std::string modern = drawing(200, "\n");
    modern.replace(modern.find("$HANDSEED"), 0, "$DWGCODEPAGE\n  3\nANSI_932\n  9\n");
    modern = with_value(modern, "  1", 25, "\x93\xFA\x96\x7B");
    expect_same_reads(modern, "UTF-8 with Shift-JIS text", std::string("utf-8"), DecodeErrors::Fallback);
}

TEST(EntitiesApart, ReportsProgressAsStretchesArePlaced) {
    const std::string bytes = drawing(300, "\n");
    const StretchBytes set(500);
    std::vector<std::size_t> done;
    {
        const ReadProgressScope progress([&](std::size_t d, std::size_t total) {
            EXPECT_EQ(total, bytes.size());
            done.push_back(d);
        });
        read_bytes(bytes);
    }
    ASSERT_GT(done.size(), 3u);
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    EXPECT_LT(done.back(), bytes.size());
    EXPECT_GT(done.back(), bytes.size() / 2);
}

TEST(EntitiesApart, CorpusReadsAlike) {
    PELMIO_REQUIRE_CORPUS();
    for (const auto& file : test::corpus_dxf_files()) {
        const std::string bytes = read_file_bytes(file);
        expect_same_reads(bytes, file.filename().string(), std::nullopt, DecodeErrors::Preserve);
    }
}

TEST(LikelyObjectStarts, FindsCodeZeroLinesBeforeTypeNames) {
    struct Case {
        std::string label;
        std::string bytes;
        /// Markers whose offsets are the cuts expected, in order.
        std::vector<std::string> cuts;
    };
    const std::vector<Case> cases = {
        {"LF", "  0\nLINE\n  8\n0\n  0\nARC\n", {"  0\nARC"}},
        {"CR LF", "  0\r\nLINE\r\n  8\r\n0\r\n0\r\nARC\r\n", {"0\r\nARC"}},
        {"lone CR", "  0\rLINE\r  8\r0\r  0\rARC\r", {"  0\rARC"}},
        // Two CRs may hold an empty line between them for the reader: no cut there.
        {"after two CRs", "  0\nLINE\n  8\nA\r\r  0\nARC\n", {}},
        {"a value 0 before a code line", "  0\nLINE\n 70\n0\n 10\n1.0\n", {}},
        {"a value 0 before a lower-case value", "  0\nLINE\n  1\n0\n  0\nline\n", {}},
        {"blanks and a plus sign", "  0\nLINE\n  8\nA\n +0 \nARC\n", {" +0 \nARC"}},
    };
    for (const Case& c : cases) {
        std::vector<std::size_t> expected;
        for (const std::string& m : c.cuts) expected.push_back(c.bytes.find(m, 1));
        EXPECT_EQ(likely_object_starts(c.bytes, 0, c.bytes.size(), 1), expected) << c.label;
    }
    // At least `every` bytes apart, and only within the range.
    const std::string many = "  0\nA\n  0\nB\n  0\nC\n  0\nD\n  0\nE\n";
    EXPECT_EQ(likely_object_starts(many, 0, many.size(), 7), (std::vector<std::size_t>{12, 24}));
    EXPECT_EQ(likely_object_starts(many, 0, 20, 1), (std::vector<std::size_t>{6, 12, 18}));
}

TEST(LikelySectionEnd, FindsTheCodeLineOfEndsec) {
    const std::string text = "  0\nTEXT\n  1\nENDSEC\n  0\nENDSEC\n  0\nEOF\n";
    EXPECT_EQ(likely_section_end(text, 0), text.find("  0\nENDSEC"));
    const std::string none = "  0\nTEXT\n  1\nENDSECT\n";
    EXPECT_EQ(likely_section_end(none, 0), none.size());
    const std::string crlf = "  0\r\nLINE\r\n  0\r\nENDSEC\r\n";
    EXPECT_EQ(likely_section_end(crlf, 0), crlf.find("  0\r\nENDSEC"));
}

TEST(LikelySectionEnd, ALongSectionSearchedInPartsFindsTheFirstEnd) {
    // A long section is searched in parts side by side: the first end must
    // win wherever it stands, also one whose ENDSEC straddles two parts,
    // and a look-alike in a value line must not count in any part.
    std::string text;
    while (text.size() < (std::size_t{9} << 20)) text += "  0\nLINE\n  1\nENDSEC\n  8\nEND\n";
    const std::string tail = "  0\nENDSEC\n  0\nEOF\n";
    EXPECT_EQ(likely_section_end(text, 0), text.size());
    for (double at : {0.1, 0.25, 0.5, 0.75, 0.999}) {
        std::size_t cut = static_cast<std::size_t>(at * static_cast<double>(text.size()));
        cut = text.find("  0\nLINE", cut);
        std::string bytes = text.substr(0, cut) + tail + text.substr(cut) + tail;
        EXPECT_EQ(likely_section_end(bytes, 0), cut) << at;
        EXPECT_EQ(likely_section_end(bytes, cut + 1), cut + tail.size() + (text.size() - cut)) << at;
    }
    // An end whose ENDSEC straddles the middle, where two parts meet.
    const std::string end = "  0\nENDSEC\n";
    const std::string eof = "  0\nEOF\n";
    const std::size_t total = 2 * (text.size() + 4 + 2);
    const std::size_t filler = total - text.size() - end.size() - eof.size() - 5;
    const std::string straddling = text + end + "  1\n" + std::string(filler, 'X') + "\n" + eof;
    ASSERT_EQ(straddling.size(), total);
    EXPECT_EQ(likely_section_end(straddling, 0), text.size());
}

TEST(TagReaderStretch, ReadsAsTheWholeReadAndGoesOnWhereTold) {
    const std::string bytes = drawing(40, "\r\n");
    TagReader whole(bytes, "utf-8");
    const Tags all = whole.read_all();
    const std::size_t begin = bytes.find("  0\r\nLINE");
    const std::vector<std::size_t> cuts = likely_object_starts(bytes, begin, bytes.size(), 300);
    ASSERT_GE(cuts.size(), 2u);
    // The stretches from the first LINE on, one after another, give the
    // tags of the whole read from there.
    Tags pieced;
    std::size_t from = begin;
    std::size_t lines = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const std::size_t to = i < cuts.size() ? cuts[i] : bytes.size();
        TagReader part = whole.stretch(from, to);
        Tag t;
        while (part.next(t)) pieced.push_back(t);
        lines += part.lines_read();
        from = to;
    }
    const auto first = std::find_if(all.begin(), all.end(), [](const Tag& t) { return t.code == 0 && t.value == "LINE"; });
    EXPECT_EQ(Tags(first, all.end()), pieced);
    // The lines of the stretches and of the part before make up the file.
    const auto lines_before = static_cast<std::size_t>(std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(begin), '\n'));
    EXPECT_EQ(lines_before + lines, static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')));
    // Resumed at a cut, the reader reads the object there and counts lines on from it.
    TagReader again(bytes, "utf-8");
    const auto before_cut = static_cast<std::size_t>(std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cuts[1]), '\n'));
    again.resume_at(cuts[1], before_cut);
    Tag t;
    ASSERT_TRUE(again.next(t));
    EXPECT_EQ(t.code, 0);
    EXPECT_EQ(again.line_number(), before_cut + 1);
    EXPECT_EQ(again.tag_offset(), cuts[1]);
    // Binary bytes cannot be read in stretches.
    const std::string binary = std::string("AutoCAD Binary DXF\r\n\x1a", 22) + std::string("\0\0SECTION\0", 10);
    TagReader bin(binary, "utf-8");
    EXPECT_THROW(bin.stretch(22, binary.size()), DxfValueError);
    EXPECT_FALSE(bin.tag_offset());
}
