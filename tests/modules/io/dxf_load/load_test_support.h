#pragma once
// Shared pieces of the drawing-reader tests: fixture paths and a scratch
// folder with small files written by the tests themselves.
#include <gtest/gtest.h>

#include "dxf/document/document.h"
#include "tests/modules/io/dwg/dwg_test_support.h"

#include <QTemporaryDir>
#include <string>
#include "tests/test_paths.h"

namespace pelmio::testing_support {

inline std::string fixture(const std::string& name) { return std::string(PELMIO_TEST_DATA_DIR) + "/dxf/" + name; }

/// A scratch folder for one test.
class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    std::string path(const std::string& name) const { return dir_.filePath(QString::fromStdString(name)).toStdString(); }
    std::string put(const std::string& name, const std::string& bytes) const {
        const std::string file = path(name);
        write_file(file, bytes);
        return file;
    }

private:
    QTemporaryDir dir_;
};

/// The text of the first TEXT entity of the model space.
inline std::string first_text(dxf::Document& doc) {
    for (const dxf::EntityPtr& e : doc.modelspace()) {
        if (e->dxftype() == "TEXT") return std::get<std::string>(e->get("text").value());
    }
    return "<no TEXT>";
}

/// The texts of every TEXT entity of the model space, in order.
inline std::vector<std::string> all_texts(dxf::Document& doc) {
    std::vector<std::string> out;
    for (const dxf::EntityPtr& e : doc.modelspace()) {
        if (e->dxftype() == "TEXT") out.push_back(std::get<std::string>(e->get("text").value()));
    }
    return out;
}

} // namespace pelmio::testing_support
