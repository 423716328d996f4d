// The real DWG files of the corpus through the dwg2dxf converter that
// discovery finds, opened as the editor opens a DWG, saved, and the copy read
// back strictly: nothing read is lost and a UTF-8 copy is valid UTF-8.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/io/codec.h"
#include "modules/io/dwg/dwg_discovery.h"
#include "modules/io/dxf_load/dwg_document.h"
#include "modules/io/files/file_steps.h"
#include "tests/corpus_dir.h"
#include "tests/dxf/type_counts.h"
#include "tests/test_paths.h"

using namespace pelmio;
namespace fs = std::filesystem;

TEST(DwgCorpusSave, EachDrawingConvertsAndSavesWithNothingDropped) {
    PELMIO_REQUIRE_CORPUS();
    const fs::path dir = fs::path(PELMIO_CORPUS_DIR) / "dwg";
    const ConverterCommand converter = find_dwg2dxf();
    if (converter.empty()) {
        GTEST_SKIP() << "no dwg2dxf converter found: make test installs one (needs Node.js)";
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".dwg") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());

    DwgReadRoute route;
    route.converters.dwg2dxf = converter;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        std::unique_ptr<dxf::Document> doc;
        ASSERT_NO_THROW(doc = read_dwg_document(utf8_from_path(file), {}, route));
        const std::string bytes = dxf::write_string(*doc);
        if (doc->dxfversion() >= dxf::R2007) {
            EXPECT_NO_THROW(dxf::decode(bytes, "utf-8", dxf::DecodeErrors::Strict));
        }
        std::unique_ptr<dxf::Document> again;
        ASSERT_NO_THROW(again = dxf::read_bytes(bytes));
        EXPECT_EQ(dxf::test::losses(dxf::test::count_by_type(*doc), dxf::test::count_by_type(*again)),
                  std::vector<std::string>{});
    }
}
