#pragma once
// The DXF files of the tests' own, in tests/data/dxf.
#include <filesystem>
#include <string>

#include "dxf/io/tag_reader.h"
#include "tests/test_paths.h"

namespace pelmio::dxf::test {

/// The path of a fixture by its file name.
inline std::filesystem::path fixture_path(const std::string& name) {
    return std::filesystem::path(PELMIO_TEST_DATA_DIR) / "dxf" / name;
}

/// The bytes of a fixture by its file name.
inline std::string fixture_bytes(const std::string& name) {
    return read_file_bytes(std::string(PELMIO_TEST_DATA_DIR) + "/dxf/" + name);
}

} // namespace pelmio::dxf::test
