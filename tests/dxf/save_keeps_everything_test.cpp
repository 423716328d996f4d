// Nothing that was read may vanish on save: for every corpus drawing and
// every fixture, each type has at least as many objects after the drawing is
// written and the copy read back as it had when read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "corpus_files.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/errors.h"
#include "type_counts.h"
#include "tests/test_paths.h"

using namespace pelmio::dxf;
namespace fs = std::filesystem;

namespace {

using test::count_by_type;
using test::losses;

/// The drawing as a user opens it: read keeping what does not decode, or
/// recovered when damaged.
std::unique_ptr<Document> open_drawing(const fs::path& file) {
    try {
        return read_file(file, std::nullopt, DecodeErrors::Fallback);
    } catch (const DxfError&) {
        // damaged: the recovery below reads it
    }
    return recover(file).doc;
}

/// The written copy read back. R2007 and later must be valid UTF-8, so they
/// are read strictly; older copies may carry preserved bytes of their code page.
std::unique_ptr<Document> reopen_copy(const Document& doc) {
    const std::string bytes = write_string(doc);
    return read_bytes(bytes, std::nullopt, doc.dxfversion() >= R2007 ? DecodeErrors::Strict : DecodeErrors::Preserve);
}

std::vector<fs::path> fixture_files() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(PELMIO_TEST_DATA_DIR) / "dxf")) {
        if (entry.path().extension() == ".dxf") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

void expect_nothing_lost(const std::vector<fs::path>& files) {
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        std::unique_ptr<Document> doc = open_drawing(file);
        ASSERT_TRUE(doc);
        std::unique_ptr<Document> again;
        ASSERT_NO_THROW(again = reopen_copy(*doc));
        EXPECT_EQ(losses(count_by_type(*doc), count_by_type(*again)), std::vector<std::string>{});
    }
}

} // namespace

TEST(SaveKeepsEverything, EveryCorpusDrawing) {
    const fs::path dir = fs::path(PELMIO_CORPUS_DIR) / "dxf";
    PELMIO_REQUIRE_CORPUS();
    expect_nothing_lost(test::corpus_dxf_files());
}

TEST(SaveKeepsEverything, EveryFixture) { expect_nothing_lost(fixture_files()); }

TEST(SaveKeepsEverything, TypesTheVersionLacksComeBackWhenTheFileHeldThem) {
    struct Case { const char* file; const char* encoding; const char* type; };
    for (const Case& c : {Case{"multileader_in_r2000.dxf", "cp1252", "MULTILEADER"},
                          Case{"tags_cp932_r12_no_codepage.dxf", "cp932", "MTEXT"}}) {
        SCOPED_TRACE(c.file);
        auto doc = read_file(fs::path(PELMIO_TEST_DATA_DIR) / "dxf" / c.file, std::string(c.encoding));
        const std::vector<EntityPtr> read = doc->modelspace().query_type(c.type);
        ASSERT_EQ(read.size(), 1u);
        auto again = read_bytes(write_string(*doc), std::string(c.encoding));
        const std::vector<EntityPtr> written = again->modelspace().query_type(c.type);
        ASSERT_EQ(written.size(), 1u);
        EXPECT_EQ(export_tags(*written[0], doc->dxfversion()), export_tags(*read[0], doc->dxfversion()));
    }
}

TEST(SaveKeepsEverything, AnR12SecondPaperSpaceKeepsWhatItHolds) {
    auto doc = read_file(fs::path(PELMIO_TEST_DATA_DIR) / "dxf" / "r12_second_paper_space.dxf");
    ASSERT_TRUE(doc->blocks().find("*Paper_Space0"));
    ASSERT_EQ(doc->blocks().find("*Paper_Space0")->size(), 1u);
    auto again = read_bytes(write_string(*doc));
    BlockLayoutPtr second = again->blocks().find("*Paper_Space0");
    ASSERT_TRUE(second);
    ASSERT_EQ(second->size(), 1u);
    EXPECT_EQ((*second->begin())->dxftype(), "LINE");
}
