#include "core/base/user_error.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/io/codec.h"
#include "dxf/errors.h"
#include "load_test_support.h"
#include "modules/io/dxf_load/load_dxf.h"
#include "modules/io/dxf_load/write_rules.h"
#include "core/base/user_error.h"
#include "dxf/document/doc_compare.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/errors.h"
#include "dxf/io/codec.h"
#include "load_test_support.h"
#include "dxf/entities/factories.h"
#include "dxf/io/tag_reader.h"
#include "tests/corpus_dir.h"
#include <algorithm>
#include <thread>
#include <variant>
#include "tests/test_paths.h"

using namespace pelmio;
using namespace pelmio::testing_support;

namespace {

class LoadDxf : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        install_dxf_write_rules();
    }
    /// Saves with the library writer into the scratch folder and reads back.
    std::unique_ptr<dxf::Document> saved_and_read(dxf::Document& doc, const std::string& name) {
        const std::string file = path(name);
        dxf::saveas(doc, path_from_utf8(file));
        return load_dxf(file);
    }
    std::string error_of(const std::string& file) {
        try {
            load_dxf(file);
        } catch (const UserError& e) {
            return e.what();
        }
        ADD_FAILURE() << "no UserError for " << file;
        return {};
    }
};

class Lines final : public dxf::LineSource {
public:
    explicit Lines(std::vector<std::string> lines) : lines_(std::move(lines)) {}
    bool next_line(std::string& line) override {
        if (i_ == lines_.size()) return false;
        line = lines_[i_++];
        return true;
    }

private:
    std::vector<std::string> lines_;
    std::size_t i_ = 0;
};

/// A minimal R12 drawing with one layer and one TEXT on it, CR LF ends.
std::string r12(const std::string& layer, const std::string& text, const std::string& header_extra = "") {
    return "  0\r\nSECTION\r\n  2\r\nHEADER\r\n  9\r\n$ACADVER\r\n  1\r\nAC1009\r\n" + header_extra +
           "  0\r\nENDSEC\r\n  0\r\nSECTION\r\n  2\r\nTABLES\r\n  0\r\nTABLE\r\n  2\r\nLAYER\r\n 70\r\n1\r\n  0\r\n"
           "LAYER\r\n  2\r\n" + layer + "\r\n 70\r\n0\r\n 62\r\n1\r\n  6\r\nCONTINUOUS\r\n  0\r\nENDTAB\r\n  0\r\n"
           "ENDSEC\r\n  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nTEXT\r\n  8\r\n" + layer +
           "\r\n 10\r\n0.0\r\n 20\r\n0.0\r\n 30\r\n0.0\r\n 40\r\n2.5\r\n  1\r\n" + text +
           "\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
}

} // namespace

TEST(UnescapingReader, TurnsCodeSequencesIntoCharacters) {
    struct Case { const char* line; const char* expected; std::size_t count; };
    const Case cases[] = {
        {"\\U+0041", "A", 1},
        {"\\U+00e9 and \\U+00E9", "\xC3\xA9 and \xC3\xA9", 2}, // hex digits in either case
        {"\\u+00e9", "\\u+00e9", 0},                    // the U is not
        {"\\U+001F", "\\U+001F", 0},                      // a control stays as written
        {"\\U+D800 alone", "\\U+D800 alone", 0},          // a lone surrogate stays
        {"\\U+D83D\\U+DE00", "\xF0\x9F\x98\x80", 1},      // pair
        {"\\U+0001F600", "\xF0\x9F\x98\x80", 1},          // eight digits
        {"\\M+182A0", "\xE3\x81\x82", 1},                 // hiragana a in cp932
        {"\\M+682A0", "\\M+682A0", 0},                    // no code page 6
        {"no sequence at all", "no sequence at all", 0},
    };
    for (const Case& c : cases) {
        Lines inner({c.line});
        UnescapingReader reader(inner);
        std::string line;
        ASSERT_TRUE(reader.next_line(line));
        EXPECT_EQ(line, c.expected) << c.line;
        EXPECT_EQ(reader.count(), c.count) << c.line;
        EXPECT_FALSE(reader.next_line(line));
    }
}

TEST(HasEscapeBytes, FindsBothFormsAnywhere) {
    EXPECT_TRUE(has_escape_bytes("abc\\U+0041"));
    EXPECT_TRUE(has_escape_bytes("\\M+182A0"));
    EXPECT_FALSE(has_escape_bytes("\\U"));
    EXPECT_FALSE(has_escape_bytes("C:\\Users\\x \\P \\u"));
    EXPECT_FALSE(has_escape_bytes(""));
    EXPECT_TRUE(has_escape_bytes("\x95\\U+"));
}

TEST_F(LoadDxf, SequencesInNamesAndReferencesDecodeAlike) {
    const std::string file = put("names.dxf", r12("\\U+58C1", "\\U+5E73\\U+9762 \\M+182A0"));
    const DecodedRead read = read_dxf_decoded(file, "cp932");
    EXPECT_EQ(read.count, 5u);
    EXPECT_TRUE(read.doc->layers().has("\xE5\xA3\x81"));
    EXPECT_EQ(read.doc->modelspace()[0]->layer(), "\xE5\xA3\x81");
    EXPECT_EQ(first_text(*read.doc), "\xE5\xB9\xB3\xE9\x9D\xA2 \xE3\x81\x82");
    EXPECT_EQ(read.doc->encoding(), "cp932");
    EXPECT_EQ(read.doc->filename(), path_from_utf8(file));

    const DecodedRead plain = read_dxf_decoded(put("plain.dxf", r12("A", "B")), "utf-8");
    EXPECT_EQ(plain.count, 0u);
    // utf-8 is no DXF code page: the document keeps the header's choice.
    EXPECT_EQ(plain.doc->encoding(), "cp1252");
}

TEST_F(LoadDxf, AStrictDecodeFailureIsADecodeError) {
    const std::string file = fixture("cp932_r12.dxf");
    EXPECT_THROW(read_dxf_decoded(file, "utf-8"), dxf::DxfDecodeError);
    EXPECT_THROW(read_dxf_decoded(path("missing.dxf"), "utf-8"), dxf::DxfError);
}

TEST_F(LoadDxf, AModernFileWhoseTextIsNotAllUtf8KeepsItsUtf8Text) {
    // R2013 with values in cp1252, cut inside a character or holding
    // surrogates: a legacy encoding for the whole file would garble the rest.
    std::unique_ptr<dxf::Document> doc = load_dxf(fixture("text_not_utf8_r2013.dxf"));
    const std::vector<std::string> texts = all_texts(*doc);
    EXPECT_EQ(texts, (std::vector<std::string>{"Café", "日本è", "Aí§¦B", "😀 ok", "x\u0081y"}));
    EXPECT_EQ(doc->modelspace()[0]->layer(), "Straße");
    const std::string out = path("not_utf8_saved.dxf");
    dxf::saveas(*doc, path_from_utf8(out));
    EXPECT_NO_THROW(dxf::read_file(path_from_utf8(out)));
    EXPECT_EQ(all_texts(*load_dxf(out)), texts);
}

TEST_F(LoadDxf, JapaneseFixturesDecodeAndRoundTrip) {
    struct Case { const char* file; const char* layer; std::vector<std::string> texts; const char* encoding; bool table; };
    const Case cases[] = {
        {"cp932_r12.dxf", "壁", {"平面図　１階", "寸法 1,820"}, "cp932", true},
        {"cp932_declared_1252.dxf", "通り芯", {"階段室"}, "cp932", false},
        {"utf8_japanese_r2018.dxf", "電気設備", {"分電盤 ①　😀"}, "utf-8", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::unique_ptr<dxf::Document> doc = load_dxf(fixture(c.file));
        EXPECT_EQ(all_texts(*doc), c.texts);
        EXPECT_EQ(doc->modelspace()[0]->layer(), c.layer);
        if (c.table) {
            EXPECT_TRUE(doc->layers().has(c.layer));
        }
        EXPECT_EQ(doc->encoding(), c.encoding);
        std::unique_ptr<dxf::Document> again = saved_and_read(*doc, std::string("rt_") + c.file);
        EXPECT_EQ(all_texts(*again), c.texts);
        EXPECT_EQ(again->modelspace()[0]->layer(), c.layer);
    }
}

TEST_F(LoadDxf, PreservedBytesGoBackAsTheSameBytes) {
    // cp932 with a \U+ sequence (read through the line source) and a byte
    // that cp932 does not decode.
    const std::string file = fixture("cp932_undecodable_byte_r12.dxf");
    std::unique_ptr<dxf::Document> doc = load_dxf(file);
    ASSERT_EQ(all_texts(*doc).size(), 2u);
    EXPECT_EQ(all_texts(*doc)[0], "カフェ é");
    std::string expected = "あ bad ";
    dxf::append_utf8(expected, 0xDC81);
    expected += " byte";
    EXPECT_EQ(all_texts(*doc)[1], expected);
    EXPECT_EQ(doc->modelspace()[0]->layer(), "設備");

    const std::string out = path("preserved_out.dxf");
    dxf::saveas(*doc, path_from_utf8(out));
    const std::string written = read_file(out);
    EXPECT_NE(written.find("\x82\xA0 bad \x81 byte"), std::string::npos) << "the raw byte 81 must come back";
    std::unique_ptr<dxf::Document> again = load_dxf(out);
    EXPECT_EQ(all_texts(*again)[1], expected);
    EXPECT_EQ(all_texts(*again)[0], "カフェ é");
}

/// The unescaped lines of a file built into a document from the list of all
/// their tags, the slow way the streamed read must agree with; or the text of
/// what that threw.
std::variant<DecodedRead, std::string> read_through_tag_list(const std::string& file, const std::string& enc) {
    try {
        const std::string bytes = dxf::read_file_bytes(path_from_utf8(file));
        dxf::DecodedLineSource lines(bytes, enc, dxf::DecodeErrors::Preserve);
        UnescapingReader unescaped(lines);
        dxf::TagReader reader(unescaped);
        const dxf::Tags tags = reader.read_all();
        DecodedRead read;
        read.doc = dxf::read_tags_document(tags, dxf::default_encoding(dxf::sniff_header(bytes)), true);
        read.count = unescaped.count();
        return read;
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

TEST_F(LoadDxf, TheStreamedUnescapingReadGivesWhatTheListOfAllTagsGives) {
    std::string eof_with_blanks = r12("0", "\\U+0041");
    // An R2000 header behind another section: the tags name no version.
    std::string version_late = "  0\r\nSECTION\r\n  2\r\nNOTES\r\n  0\r\nENDSEC\r\n" + r12("0", "\\U+0041");
    version_late.replace(version_late.find("AC1009"), 6, "AC1015");
    // Stray tags before the header: the tags name R2000, the first look at the header gives up.
    std::string stray_first = "  0\r\nJUNK\r\n  0\r\nJUNK\r\n  0\r\nJUNK\r\n" + r12("0", "\\U+0041");
    stray_first.replace(stray_first.find("AC1009"), 6, "AC1015");
    eof_with_blanks.replace(eof_with_blanks.rfind("EOF"), 3, "EOF \r\nno code\r\n");
    const std::string twice = put("twice.dxf", r12("0", "\\U+005CU+0041"));
    struct Case { std::string file; const char* encoding; };
    std::vector<Case> cases = {
        {put("plain.dxf", r12("\\U+58C1", "\\U+5E73\\U+9762 \\M+182A0")), "cp932"},
        // cp932 reads 1A, 1C and 7F as other controls: ASCII is not always itself.
        {put("controls.dxf", r12("0", "\\U+0041 \x1A\x1C\x7F")), "cp932"},
        {put("controls_1252.dxf", r12("0", "\\U+0041 \x1A\x1C\x7F")), "cp1252"},
        // What decodes into a new sequence is not decoded twice.
        {twice, "cp932"},
        // A control stays a sequence.
        {put("control.dxf", r12("0", "a\\U+000Ab")), "cp932"},
        // Past an EOF with blanks the tags are still read, and fail here.
        {put("eof_blanks.dxf", eof_with_blanks), "cp932"},
        {put("version_late.dxf", version_late), "cp932"},
        {put("stray_first.dxf", stray_first), "cp932"},
        {fixture("cp932_undecodable_byte_r12.dxf"), "cp932"},
        {fixture("tags_escapes.dxf"), "cp932"},
        {fixture("dwg_converter_output.dxf"), "utf-8"},
    };
    if (pelmio::test::corpus_present()) {
        for (const char* name : {"ASCII_R12.dxf", "dxf_unicode.dxf"}) {
            cases.push_back({(pelmio::test::corpus_dir() / "dxf" / name).string(), "cp932"});
            cases.push_back({(pelmio::test::corpus_dir() / "dxf" / name).string(), "utf-8"});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " as " + c.encoding);
        std::variant<DecodedRead, std::string> expected = read_through_tag_list(c.file, c.encoding);
        try {
            const DecodedRead read = read_dxf_decoded(c.file, c.encoding);
            ASSERT_TRUE(std::holds_alternative<DecodedRead>(expected)) << std::get<std::string>(expected);
            const DecodedRead& slow = std::get<DecodedRead>(expected);
            EXPECT_EQ(read.count, slow.count);
            EXPECT_EQ(read.doc->dxfversion(), slow.doc->dxfversion());
            EXPECT_EQ(read.doc->load_notes(), slow.doc->load_notes());
            EXPECT_EQ(dxf::compare_documents(*read.doc, *slow.doc), std::vector<std::string>{});
            EXPECT_EQ(all_texts(*read.doc), all_texts(*slow.doc));
        } catch (const dxf::DxfError& e) {
            ASSERT_TRUE(std::holds_alternative<std::string>(expected)) << e.what();
            EXPECT_EQ(e.what(), std::get<std::string>(expected));
        }
    }
    EXPECT_EQ(first_text(*read_dxf_decoded(twice, "cp932").doc), "\\U+0041");
}

TEST(WithCodepage, InsertsAfterAcadverWithTheSameLineEnds) {
    const std::string crlf = "  0\r\nSECTION\r\n  2\r\nHEADER\r\n  9\r\n$ACADVER\r\n  1\r\nAC1009\r\n  0\r\nENDSEC\r\n";
    EXPECT_EQ(with_codepage(crlf, "ANSI_932").value(),
              "  0\r\nSECTION\r\n  2\r\nHEADER\r\n  9\r\n$ACADVER\r\n  1\r\nAC1009\r\n"
              "  9\r\n$DWGCODEPAGE\r\n  3\r\nANSI_932\r\n  0\r\nENDSEC\r\n");
    const std::string lf = "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1015\n  0\nENDSEC\n";
    EXPECT_EQ(with_codepage(lf, "ANSI_932").value(),
              "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1015\n  9\n$DWGCODEPAGE\n  3\nANSI_932\n  0\nENDSEC\n");
    // A code page named anywhere, group codes without their blanks, or an
    // odd version line: no insertion.
    EXPECT_FALSE(with_codepage(lf + "999\n$DWGCODEPAGE\n", "ANSI_932"));
    EXPECT_FALSE(with_codepage("0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n", "ANSI_932"));
    EXPECT_FALSE(with_codepage("  0\nSECTION\n  9\n$ACADVER\n  1\nAC10X9\n", "ANSI_932"));
}

TEST_F(LoadDxf, RecoveryGivesJapaneseR12ItsCodePageInMemoryOnly) {
    const std::string source = fixture("cp932_r12_damaged.dxf");
    const std::string before = read_file(source);
    // The plain read fails on the broken group code in every encoding.
    EXPECT_THROW(read_dxf_decoded(source, "cp932"), dxf::DxfStructureError);
    std::unique_ptr<dxf::Document> doc = load_dxf(source);
    EXPECT_EQ(first_text(*doc), "平面図　１階");
    EXPECT_TRUE(doc->layers().has("壁"));
    EXPECT_EQ(read_file(source), before) << "the file on disk is never changed";

    // Without the in-memory code page the recovery reader falls back to cp1252.
    std::unique_ptr<dxf::Document> western = recover_dxf(source, "utf-8");
    ASSERT_TRUE(western);
    EXPECT_NE(first_text(*western), "平面図　１階");
}

TEST_F(LoadDxf, RecoveryReturnsNothingForWhatIsNoDrawing) {
    EXPECT_FALSE(recover_dxf(path("missing.dxf"), "cp932"));
    EXPECT_FALSE(recover_dxf(put("photo.dxf", "\x89PNG\r\n\x1a\n not a drawing"), "cp932"));
    EXPECT_FALSE(recover_dxf(put("empty.dxf", ""), "utf-8"));
}

TEST_F(LoadDxf, UnreadableFilesFailWithAJapaneseText) {
    EXPECT_EQ(error_of(path("無い図面.dxf")), "ファイルが見つかりません (無い図面.dxf)。");
    const std::string text = error_of(put("写真.dxf", "\x89PNG\r\n\x1a\n not a drawing at all"));
    EXPECT_EQ(text.rfind("DXF ファイルとして読み込めませんでした (写真.dxf)。\n(", 0), 0u) << text;
    EXPECT_EQ(error_of(put("empty.dxf", "")).rfind("DXF ファイルとして読み込めませんでした (empty.dxf)。", 0), 0u);
    // A note with a code sequence takes the unescaping path and still is no drawing.
    EXPECT_EQ(error_of(put("note.dxf", "just a note \\U+0041\n")).rfind("DXF ファイルとして", 0), 0u);
}

TEST_F(LoadDxf, JwwDrawingsOpenThroughTheJwwReader) {
    const std::string jww = std::string(PELMIO_TEST_DATA_DIR) + "/jww/every_class_420.jww";
    const std::unique_ptr<dxf::Document> doc = load_dxf(jww);
    EXPECT_EQ(doc->header().custom_get("PELMIO_JWW_VERSION"), "420");
    EXPECT_FALSE(doc->modelspace().query_type("LINE").empty());
    EXPECT_EQ(error_of(path("無い図面.jww")), "ファイルが見つかりません (無い図面.jww)。");
}

TEST_F(LoadDxf, DispatchFollowsTheExtensionThenTheSignature) {
    // A JWW header of a version the reader refuses: its message shows which reader read it.
    const std::string jww_body = std::string("JwwData.\xFA\x00\x00\x00", 12);
    // .jww and a JWW signature under another extension (or none) go to the JWW reader.
    for (const char* name : {"plan.jww", "plan.JWW", "plan.dat", "plan"}) {
        EXPECT_EQ(error_of(put(name, jww_body)), "未対応の JWW 内部版数 250") << name;
    }
    // A .dxf never does: it is read as DXF and fails as DXF.
    EXPECT_EQ(error_of(put("plan.dxf", jww_body)).rfind("DXF ファイルとして", 0), 0u);
    // A file without the signature under another extension is DXF.
    EXPECT_EQ(first_text(*load_dxf(put("drawing.txt", r12("0", "abc")))), "abc");
    // DWG is known by its extension alone, in any case: a DXF named .DWG
    // goes to the converter, not to the DXF reader.
    EXPECT_THROW(load_dxf(put("drawing.DWG", r12("0", "abc"))), UserError);
}

TEST_F(LoadDxf, ThePlainPathAndTheFallbackOrder) {
    // Pure ASCII is read as utf-8 first.
    std::unique_ptr<dxf::Document> ascii = load_dxf(put("ascii.dxf", r12("0", "plain")));
    EXPECT_EQ(first_text(*ascii), "plain");
    // A UTF-8 R12 file whose header names ANSI_932 keeps its characters
    // (utf-8 first) and will be saved in the code page it names.
    std::unique_ptr<dxf::Document> utf8 =
        load_dxf(put("utf8_r12.dxf", r12("壁", "平面図", "  9\r\n$DWGCODEPAGE\r\n  3\r\nANSI_932\r\n")));
    EXPECT_EQ(first_text(*utf8), "平面図");
    EXPECT_EQ(utf8->encoding(), "cp932");
}

TEST_F(LoadDxf, TheImageBaseIsToldAfterEveryRead) {
    std::string told;
    set_image_base_hook([&](dxf::Document&, const std::string& p) { told = p; });
    const std::string file = put("img.dxf", r12("0", "x"));
    load_dxf(file);
    EXPECT_EQ(told, file);
    // A failing hook is ignored.
    set_image_base_hook([](dxf::Document&, const std::string&) { throw std::runtime_error("no"); });
    EXPECT_NO_THROW(load_dxf(file));
    set_image_base_hook({});
}

// A drawing of some megabytes is read on a worker thread as the editor opens
// it, opening its heap for large pages as it grows: the document is the one
// the library reads from the same bytes, and the progress set before still
// hears rising byte counts up to the file's size.
TEST_F(LoadDxf, ALargeFileReadOnAWorkerIsTheDocumentOfItsBytes) {
    auto doc = dxf::new_document(dxf::R2010);
    doc->layers().add("壁");
    for (int i = 0; i < 40000; ++i) {
        const double x = i * 0.731, y = i * 1.377;
        if (i % 4 == 3) {
            dxf::add_text(doc->modelspace(), "通り芯 X" + std::to_string(i), {{"insert", dxf::Vec3{x, y, 0}}, {"layer", std::string("壁")}});
        } else {
            dxf::add_line(doc->modelspace(), {x, y, 0}, {x + 100.5, y + 33.25, 0}, {{"layer", std::string("壁")}});
        }
    }
    const std::string bytes = dxf::write_string(*doc);
    ASSERT_GT(bytes.size(), std::size_t{4} << 20);
    const std::string file = put("large.dxf", bytes);

    std::vector<std::pair<std::size_t, std::size_t>> reports;
    std::unique_ptr<dxf::Document> loaded;
    std::thread worker([&] {
        const dxf::ReadProgressScope progress([&](std::size_t done, std::size_t total) { reports.emplace_back(done, total); });
        loaded = load_dxf(file);
    });
    worker.join();
    ASSERT_TRUE(loaded);
    const std::unique_ptr<dxf::Document> expected = dxf::read_bytes(bytes);
    EXPECT_EQ(loaded->handle_count(), expected->handle_count());
    EXPECT_EQ(loaded->entitydb().next_handle(), expected->entitydb().next_handle());
    EXPECT_EQ(dxf::write_string(*loaded), dxf::write_string(*expected));

    ASSERT_GE(reports.size(), 5u);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_GT(reports.back().first, bytes.size() / 2);
    for (const auto& [done, total] : reports) {
        EXPECT_EQ(total, bytes.size());
        EXPECT_LE(done, total);
    }
}
