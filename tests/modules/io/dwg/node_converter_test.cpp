/*
 * Runs the real Node.js converter on drawings of the corpus, from the DWG file to the finished
 * DXF. The fixture finds the converter first and skips the tests if Node.js is missing. One test
 * converts every corpus drawing, and the other two damage either the drawing or the installation
 * and check the error. Each also checks that no conversion folder is left in the temporary folder.
 */
#include <gtest/gtest.h>

#include "dwg_test_support.h"
#include "dxf/io/tag_reader.h"
#include "modules/io/dwg/dwg2dxf.h"
#include "modules/io/dwg/dwg_versions.h"
#include "tests/corpus_dir.h"
#include "tests/test_paths.h"

using namespace pelmio;
using namespace pelmio::testing_support;

namespace {

const std::string CORPUS_DWG = std::string(PELMIO_CORPUS_DIR) + "/dwg";

std::string text_of(const DwgInfo& info, const char* key) {
    const auto found = info.find(key);
    return found != info.end() && std::holds_alternative<std::string>(found->second)
               ? std::get<std::string>(found->second)
               : std::string("<none>");
}

} // namespace

using NodeConverter = NodeConverterTest;

TEST_F(NodeConverter, CorpusDrawingsBecomeR2018DxfBuiltFromTheReadersDatabase) {
    PELMIO_REQUIRE_CORPUS();
    const std::vector<std::string> files = corpus_dwg_files();
    // An empty list would let the loop below pass without converting anything.
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) {
        {
            // The conversion owns its temporary folder, so the DXF must be read inside this block.
            // The folder is gone when the block ends, which is checked after it.
            const DwgConversion conversion = read_dwg(file, converter);
            const std::string dxf = read_file(conversion.dxf_path);
            ASSERT_GT(dxf.size(), 3u) << file;
            // Takes the last three characters before the closing line ends. For "0\nEOF\n" the
            // last one is at index 4, so the three start at index 2.
            EXPECT_EQ(dxf.substr(dxf.find_last_not_of("\r\n") - 2, 3), "EOF") << file;
            const dxf::DxfHeaderInfo header = dxf::sniff_header(dxf);
            EXPECT_EQ(header.acadver, "AC1032") << file;
            EXPECT_EQ(text_of(conversion.info, "out_version"), header.acadver) << file;
            EXPECT_EQ(text_of(conversion.info, "format"), "json") << file;
            // The version that the converter reports must agree with the one in the head of the
            // file.
            EXPECT_EQ(text_of(conversion.info, "src_version"), dwg_file_version(file)) << file;
            EXPECT_EQ(text_of(conversion.info, "converter"), converter_text(converter));
            // The size of the database the script wrote, not of the DXF built from it.
            EXPECT_GT(std::get<long long>(conversion.info.at("bytes")), 0) << file;
        }
        EXPECT_EQ(conversion_folders(), 0) << file;
    }
}

TEST_F(NodeConverter, ADamagedDwgGivesTheJapaneseErrorAndNoDxf) {
    PELMIO_REQUIRE_CORPUS();
    const std::string original = CORPUS_DWG + "/ezdxf_dim_linear_tutorial.dwg";
    const std::string bytes = read_file(original);
    std::string scrambled = bytes;
    // Changes bytes 200, 297, 394 and so on. XOR with a value other than zero always alters the
    // byte, and the start of the file stays intact.
    for (size_t i = 200; i < scrambled.size(); i += 97) scrambled[i] = static_cast<char>(scrambled[i] ^ 0x5a);
    struct Case { const char* name; std::string bytes; };
    // Each variant keeps the six-byte version code, so the file still looks like a DWG and the
    // failure has to come from the converter. The exit code checked below confirms that it ran.
    const Case cases[] = {
        {"途中まで.dwg", bytes.substr(0, bytes.size() / 2)},
        {"化けた.dwg", scrambled},
        {"見出しだけ.dwg", bytes.substr(0, 6) + std::string(100, '\0')},
    };
    for (const Case& c : cases) {
        const std::string file = path(c.name);
        write_file(file, c.bytes);
        try {
            read_dwg(file, converter);
            ADD_FAILURE() << c.name << " converted";
        } catch (const DwgConvertError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("DWG を読めませんでした (" + std::string(c.name) + ")。\n", 0), 0u)
                << e.what();
            EXPECT_EQ(e.summary, "DWG が壊れているか、対応していない版の可能性があります。") << c.name;
            EXPECT_NE(e.detail.find("[exit 1]"), std::string::npos) << e.detail;
        }
        EXPECT_EQ(conversion_folders(), 0) << c.name;
    }
}

TEST_F(NodeConverter, WithoutItsPackageTheScriptFailsSayingSo) {
    PELMIO_REQUIRE_CORPUS();
    const std::string original = CORPUS_DWG + "/ezdxf_dim_linear_tutorial.dwg";
    // The script alone, as a broken installation would leave it.
    const std::string lone = path("dwg2dxf.mjs");
    // The last word of the command is the script and the first is node. The copy lies in a folder
    // without node_modules.
    write_file(lone, read_file(converter.back()));
    try {
        read_dwg(original, {converter.front(), lone});
        ADD_FAILURE() << "converted without the package";
    } catch (const DwgConvertError& e) {
        EXPECT_NE(e.detail.find("the DWG reader package cannot be loaded"), std::string::npos) << e.detail;
        // Exit code 3 sets a broken installation apart from a drawing that cannot be read, which
        // ends with 1.
        EXPECT_NE(e.detail.find("[exit 3]"), std::string::npos) << e.detail;
    }
    EXPECT_EQ(conversion_folders(), 0);
}
