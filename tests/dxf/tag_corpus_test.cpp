// Every public sample file goes through the tag reader with the library's own
// choice of encoding and through recover_tags, which never fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "dxf/errors.h"
#include "dxf/io/recover.h"
#include "dxf/io/tag_reader.h"
#include "tests/corpus_dir.h"
#include "tests/test_paths.h"

using namespace pelmio::dxf;
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> corpus_files() {
    std::vector<fs::path> files;
    fs::path dir = fs::path(PELMIO_CORPUS_DIR) / "dxf";
    // directory_iterator throws on a missing directory, so an empty list is returned instead; the
    // tests assert that the list is not empty, lest they pass without having read a file.
    if (!fs::is_directory(dir)) return files;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().extension() == ".dxf") files.push_back(e.path());
    }
    // The order of a directory iteration is unspecified; sorting makes runs comparable.
    std::sort(files.begin(), files.end());
    return files;
}

// Files that are damaged on purpose: the strict reader must refuse them.
const std::set<std::string> DAMAGED = {};

} // namespace

TEST(TagCorpus, StrictReaderReadsEveryIntactFile) {
    PELMIO_REQUIRE_CORPUS();
    auto files = corpus_files();
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        const std::string name = path.filename().string();
        std::string bytes = read_file_bytes(path);
        DxfHeaderInfo info = sniff_header(bytes);
        const std::string enc = default_encoding(info);
        try {
            // Preserve carries bytes that the chosen code page lacks, so such bytes alone do not
            // make a file count as refused.
            Tags tags = read_tags(bytes, enc, DecodeErrors::Preserve);
            EXPECT_FALSE(DAMAGED.count(name)) << name << " should have been refused";
            ASSERT_FALSE(tags.empty()) << name;
            EXPECT_NE(std::find(tags.begin(), tags.end(), Tag(0, "SECTION")), tags.end()) << name;
        } catch (const DxfError& e) {
            // The counterpart of the check inside the try: a refusal is right just for a listed
            // name, and while the list is empty every DxfError is a failure.
            EXPECT_TRUE(DAMAGED.count(name)) << name << ": " << e.what();
        }
    }
}

TEST(TagCorpus, RecoveryReadsEveryFileIntoWellFormedSections) {
    PELMIO_REQUIRE_CORPUS();
    auto files = corpus_files();
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        const std::string name = path.filename().string();
        std::string bytes = read_file_bytes(path);
        RecoveredTags r;
        ASSERT_NO_THROW(r = recover_tags(bytes)) << name;
        ASSERT_GE(r.tags.size(), 1u) << name;
        EXPECT_EQ(r.tags.back(), Tag(0, "EOF")) << name;
        int depth = 0;
        for (const Tag& t : r.tags) {
            if (t.code == 0 && t.value == "SECTION") ++depth;
            if (t.code == 0 && t.value == "ENDSEC") --depth;
            // Checked after each tag, not just at the end: a section opened within another would
            // give 2 and a stray ENDSEC -1, and a later tag could balance either. The final check
            // for 0 catches a section left open.
            ASSERT_TRUE(depth == 0 || depth == 1) << name;
        }
        EXPECT_EQ(depth, 0) << name;
    }
}
