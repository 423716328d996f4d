#include "modules/io/dxf_load/load_dxf.h"
#include "modules/io/dxf_load/write_rules.h"
#include "core/base/user_error.h"
#include "load_test_support.h"
#include "tests/corpus_dir.h"

#include <filesystem>
#include "tests/test_paths.h"

using namespace pelmio;

// Every public sample opens, or fails with the Japanese text meant for the
// box "読み込みエラー": never another exception, never a crash.
TEST(LoadDxfCorpus, EveryFileOpensOrFailsClearly) {
    PELMIO_REQUIRE_CORPUS();
    install_dxf_write_rules();
    const std::filesystem::path folder = std::filesystem::path(PELMIO_CORPUS_DIR) / "dxf";
    int opened = 0;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".dxf") continue;
        ++files;
        const std::string file = entry.path().string();
        try {
            std::unique_ptr<dxf::Document> doc = load_dxf(file);
            ASSERT_TRUE(doc) << file;
            EXPECT_EQ(doc->filename().filename(), entry.path().filename());
            ++opened;
        } catch (const UserError& e) {
            ADD_FAILURE() << file << " did not open: " << e.what();
        } catch (const std::exception& e) {
            ADD_FAILURE() << file << " raised something other than UserError: " << e.what();
        }
    }
    EXPECT_GT(files, 0);
    EXPECT_EQ(opened, files);
}

// A real R2013 file whose layer name holds a \U+ sequence: the name is
// decoded like any text.
TEST(LoadDxfCorpus, SequencesInARealFileBecomeCharacters) {
    PELMIO_REQUIRE_CORPUS();
    const std::string file = std::string(PELMIO_CORPUS_DIR) + "/dxf/dxf_unicode.dxf";
    const DecodedRead read = read_dxf_decoded(file, "utf-8");
    EXPECT_TRUE(read.doc->layers().has("Tschüss mit ü"));
    EXPECT_GE(read.count, 1u);
    EXPECT_TRUE(load_dxf(file)->layers().has("Tschüss mit ü"));
}
