#pragma once
// Test-made PDFs and a folder of its own for each test that writes them.
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/modules/pdf/pdf_backend/pdf_builder.h"

namespace pelmio::test {

/// A folder of its own for the running test, removed afterwards.
struct TempDir {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("pdf_backend_test_" + std::to_string(::getpid()) + "_" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    TempDir() { std::filesystem::create_directories(dir); }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::filesystem::path p = dir / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    std::string write(const std::string& name, const PdfBuilder& pdf) const { return write(name, pdf.bytes()); }
};

} // namespace pelmio::test
