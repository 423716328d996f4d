/*
 * Reads DWG files through read_dwg_document with a small shell script in the converter's place, so
 * what happens after conversion is checked against a DXF the test chose. A test prepares a source
 * with dwg(), wraps a script's path in route() and reads; it then looks at the drawing, at the
 * counts in its DwgInfo, or at the type and text of the exception. Several tests also require
 * conversion_folders() to be 0 afterwards, on success as well as on failure.
 */
#include "modules/io/dxf_load/dwg_document.h"
#include "modules/io/dxf_load/load_dxf.h"
#include "core/base/user_error.h"
#include "load_test_support.h"

using namespace pelmio;
using namespace pelmio::testing_support;

namespace {

class DwgDocument : public FakeConverterTest {
protected:
    /// A dwg2dxf that copies a prepared DXF into place and reports OK.
    std::string converter(const std::string& dxf, const std::string& ok = "OK src=AC1018 out=AC1032 entities=2") const {
        // The script takes its output path from the second argument. Both values sit inside single
        // quotes, so neither may contain one.
        return script("dwg2dxf", "cp '" + dxf + "' \"$2\"\necho '" + ok + "'\n");
    }
    DwgReadRoute route(const std::string& dwg2dxf) const {
        DwgReadRoute r;
        r.converters.dwg2dxf = {dwg2dxf};
        r.preference = "acadsharp";
        return r;
    }
};

// A missing key or a value of another type throws here, so it cannot pass for a count of 0.
long long number(const DwgInfo& info, const char* key) { return std::get<long long>(info.at(key)); }

} // namespace

TEST_F(DwgDocument, TheBundledRouteReadsDecodesCleansAndNamesTheDrawing) {
    const std::string source = dwg("平面図.dwg", "AC1018");
    auto doc = read_dwg_document(source, {}, route(converter(fixture("dwg_converter_output.dxf"))));
    EXPECT_EQ(conversion_folders(), 0) << "the conversion folder goes after the read";
    // The name follows the source DWG with its extension changed, not the file the converter
    // wrote.
    EXPECT_EQ(doc->filename(), path_from_utf8(path("平面図.dxf")));
    // \M+182A0 carries the bytes 82 A0, which are あ in code page 932, and \U+0041 is A.
    EXPECT_EQ(first_text(*doc), "あA");
    EXPECT_EQ(doc->modelspace()[0]->layer(), "壁");
    EXPECT_FALSE(doc->modelspace()[0]->has("thickness"));
    const DwgInfo* info = dwg_info(*doc);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::get<std::string>(info->at("reader")), "acadsharp");
    EXPECT_EQ(std::get<std::string>(info->at("src_version")), "AC1018");
    EXPECT_EQ(std::get<std::string>(info->at("out_version")), "AC1032");
    EXPECT_EQ(number(*info, "entities"), 2);
    EXPECT_EQ(number(*info, "unescaped"), 4); // \U+58C1 twice, \M+182A0, \U+0041
    EXPECT_EQ(number(*info, "thickness0"), 1);
    EXPECT_EQ(number(*info, "decoded"), 0);   // nothing left for the clean-up
    // A drawing that did not come from a DWG has no information, so callers must test the pointer.
    EXPECT_EQ(dwg_info(*dxf::new_document()), nullptr);
}

TEST_F(DwgDocument, ConverterOutputThatIsNoDxfIsAJapaneseError) {
    const std::string source = dwg("壊れ.dwg");
    const std::string junk = path("junk.txt");
    write_file(junk, "nothing like a drawing");
    try {
        read_dwg_document(source, {}, route(converter(junk)));
        FAIL() << "no error";
    } catch (const DwgConvertError& e) {
        // rfind(prefix, 0) == 0 means "starts with": what() may continue after these two lines,
        // while dwg_error_text must match them exactly.
        EXPECT_EQ(std::string(e.what()).rfind("DWG を読めませんでした (壊れ.dwg)。\nDWG を変換した DXF を読み込めませんでした。", 0), 0u)
            << e.what();
        // The reader's own words go to the details, not into the text shown.
        EXPECT_FALSE(e.detail.empty());
        EXPECT_EQ(dwg_error_text(e).text, "DWG を読めませんでした (壊れ.dwg)。\nDWG を変換した DXF を読み込めませんでした。");
    }
    EXPECT_EQ(conversion_folders(), 0);
}

TEST_F(DwgDocument, DamagedConverterOutputIsRecovered) {
    // A damaged DWG comes out with a coordinate that is no number and a
    // name that is not UTF-8, as the WebAssembly dwg2dxf writes them.
    const std::string damaged = path("damaged.dxf");
    // The literal is split after \xDF because the e would otherwise be read as a further hex
    // digit.
    write_file(damaged, "  0\r\nSECTION\r\n  2\r\nHEADER\r\n  9\r\n$ACADVER\r\n  1\r\nAC1027\r\n  0\r\nENDSEC\r\n"
                        "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nTEXT\r\n  8\r\nStra\xDF" "e\r\n"
                        " 10\r\n-NAN\r\n 20\r\n1.0\r\n 30\r\n0.0\r\n 40\r\n2.5\r\n  1\r\nok\r\n"
                        "  0\r\nENDSEC\r\n  0\r\nEOF\r\n");
    auto doc = read_dwg_document(dwg("壊れ.dwg"), {}, route(converter(damaged)));
    EXPECT_EQ(first_text(*doc), "ok");
    // DF followed by e is not valid UTF-8; the byte comes back as ß, its Latin-1 meaning.
    EXPECT_EQ(doc->modelspace()[0]->layer(), "Straße");
    EXPECT_EQ(conversion_folders(), 0);
}

TEST_F(DwgDocument, ConverterFailuresPassThroughUnchanged) {
    const std::string source = dwg("x.dwg");
    EXPECT_THROW(read_dwg_document(source, {}, route(script("dwg2dxf", "echo 'READ_FAILED IOException: locked'\nexit 3\n"))),
                 DwgConvertError);
    // The converter would succeed here, so the missing source alone decides the exception type.
    EXPECT_THROW(read_dwg_document(path("none.dwg"), {}, route(converter(fixture("dwg_converter_output.dxf")))),
                 DwgFileError);
}

TEST_F(DwgDocument, TheOutputIsReadInTheVersionTheConverterNamesKeepingStrayBytes) {
    // A version before R2007 is written in the code page it names.
    const std::optional<std::string> sjis = with_codepage(read_file(fixture("cp932_r12.dxf")), "ANSI_932");
    ASSERT_TRUE(sjis);
    // A byte of a damaged string that no encoding reads, in a UTF-8 version.
    std::string stray = read_file(fixture("utf8_japanese_r2018.dxf"));
    // One byte replaces the three of 分. ED needs continuation bytes, but 電 starts with E9, so the
    // sequence is broken while 電盤 stays whole.
    stray.replace(stray.find("分電盤"), std::string("分").size(), "\xED");
    struct Case { const char* ok; std::string dxf; std::string text_end; };
    const Case cases[] = {
        {"OK src=AC1009 out=AC1009", *sjis, "平面図　１階"},
        {"OK src=AC1032 out=AC1032", stray, "電盤 ①　😀"},
        {"OK src=AC1032", stray, "電盤 ①　😀"},
    };
    for (const Case& c : cases) {
        const std::string prepared = path("prepared.dxf");
        write_file(prepared, c.dxf);
        const auto doc = read_dwg_document(dwg("図面.dwg"), {}, route(converter(prepared, c.ok)));
        const std::string text = first_text(*doc);
        EXPECT_GE(text.size(), c.text_end.size()) << c.ok;
        // Only the ending is compared, leaving open how the stray byte appears. The min keeps a
        // text shorter than text_end from wrapping the subtraction, so it fails as a mismatch
        // instead of throwing.
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), c.text_end.size())), c.text_end) << c.ok;
    }
}
