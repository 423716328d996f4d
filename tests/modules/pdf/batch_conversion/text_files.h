#pragma once
// Small whole-file reads and writes for the batch tests.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace pelmio::batch_conversion::test_files {

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

} // namespace pelmio::batch_conversion::test_files
