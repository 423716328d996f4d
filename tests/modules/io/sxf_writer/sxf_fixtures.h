#pragma once
// Small drawings and file helpers shared by the SXF writer tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "dxf/io/codec.h"
#include "modules/io/sxf_writer/sfc.h"

namespace pelmio::sxf_writer::test {

namespace fs = std::filesystem;

inline std::unique_ptr<dxf::Document> empty_drawing() { return dxf::new_document(); }

/// Options with a fixed scale, in paper or sub-figure mode.
inline SfcOptions at_scale(double denom, bool sfig_mode = false) {
    SfcOptions o;
    o.scale_denom = denom;
    o.sfig_mode = sfig_mode;
    return o;
}

/// A fresh empty folder under the system temporary folder, removed at the end of the test.
class TempFolder {
public:
    TempFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = fs::temp_directory_path() /
                (std::string("pelmio_sxf_") + info->test_suite_name() + "_" + info->name() + "_" +
                 std::to_string(::getpid()));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

/// The file decoded from code page 932.
inline std::string read_cp932(const std::string& path) {
    std::ifstream is(path, std::ios::binary);
    std::ostringstream ss;
    ss << is.rdbuf();
    return dxf::decode(ss.str(), "cp932", dxf::DecodeErrors::Preserve);
}

/// The features of a file by name, in file order.
inline std::vector<SfcFeature> features_named(const SfcParse& p, const std::string& name) {
    std::vector<SfcFeature> out;
    for (const SfcFeature& f : p.features)
        if (f.name == name) out.push_back(f);
    return out;
}

inline std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

} // namespace pelmio::sxf_writer::test
