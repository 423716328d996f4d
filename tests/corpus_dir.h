#pragma once
// Where the tests find the public corpus of real drawings, and the one way a
// test that needs it steps aside in a build that has none.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>
#include "tests/test_paths.h"

namespace pelmio::test {

/// The corpus folder this build was configured with (dxf/ and dwg/ below it).
inline std::filesystem::path corpus_dir() { return std::filesystem::path(PELMIO_CORPUS_DIR); }

/// A file of the corpus by its place below the corpus folder, e.g. "dxf/uncommon.dxf".
inline std::filesystem::path corpus_file(const std::string& relative) { return corpus_dir() / relative; }

/// The files of a corpus folder ("dxf") ending in `extension` (".dxf"), sorted.
inline std::vector<std::filesystem::path> corpus_files(const std::string& folder, const std::string& extension) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(corpus_dir() / folder))
        if (entry.path().extension() == extension) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

/// Whether the corpus folder is there at all.
inline bool corpus_present() {
    std::error_code error;
    return std::filesystem::is_directory(corpus_dir(), error);
}

} // namespace pelmio::test

/// Skips the running test when the build has no corpus, with the same message everywhere.
#define PELMIO_REQUIRE_CORPUS()                                                                          \
    do {                                                                                                 \
        if (!::pelmio::test::corpus_present())                                                           \
            GTEST_SKIP() << "no corpus at " << ::pelmio::test::corpus_dir().string();                    \
    } while (0)
