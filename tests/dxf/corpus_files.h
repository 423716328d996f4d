#pragma once
// The public corpus of real drawings that the tests sweep.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/document/loader.h"
#include "dxf/errors.h"
#include "tests/corpus_dir.h"

namespace pelmio::dxf::test {

/// The .dxf files of the corpus, in name order so that failures repeat; none
/// without a corpus (a sweep first says PELMIO_REQUIRE_CORPUS()).
inline std::vector<std::filesystem::path> corpus_dxf_files() {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(::pelmio::test::corpus_file("dxf"), error))
        if (entry.path().extension() == ".dxf") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

/// The drawing read as the editor reads it (undecodable bytes kept); a file the
/// strict structure refuses is recovered when `recover_broken`, else skipped.
/// Null when it cannot be read at all.
inline std::unique_ptr<Document> read_corpus_drawing(const std::filesystem::path& file, bool recover_broken = true) {
    try {
        return read_file(file, std::nullopt, DecodeErrors::Preserve);
    } catch (const DxfError&) {
    }
    if (!recover_broken) return nullptr;
    try {
        return recover(file).doc;
    } catch (const DxfError&) {
        return nullptr;
    }
}

} // namespace pelmio::dxf::test
