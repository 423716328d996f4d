#include "modules/dxf_load/dwg_document.h"
#include "core/base/user_error.h"
#include "dxf/errors.h"
#include "dxf/loader.h"
#include "load_test_support.h"
#include "modules/dwg/dwg_versions.h"
#include "platform/child_process.h"

#include <iostream>
#include <map>
#include <set>

using namespace pelmio;
using namespace pelmio::testing_support;

namespace {

// What a drawing holds, compared between two readings of one DWG.
struct Contents {
    std::map<std::string, size_t> modelspace; ///< entity type → count
    size_t all_entities = 0;                  ///< in every block, layouts included
    std::set<std::string> layers;

    static Contents of(dxf::Document& doc) {
        Contents c;
        for (const dxf::EntityPtr& e : doc.modelspace()) ++c.modelspace[e->dxftype()];
        for (const auto& block : doc.blocks()) c.all_entities += block->size();
        for (const auto& row : doc.layers()) c.layers.insert(row->name());
        return c;
    }
};

class DwgCorpus : public NodeConverterTest {
protected:
    DwgReadRoute route() const {
        DwgReadRoute r;
        r.converters.dwg2dxf = converter;
        return r;
    }
    /// The converter run by hand and its DXF read by the library alone;
    /// null when the library cannot read what the converter wrote.
    std::unique_ptr<dxf::Document> raw_reading(const std::string& dwg) const {
        const std::string out = path("raw.dxf");
        std::vector<std::string> command = converter;
        command.push_back(dwg);
        command.push_back(out);
        const ProcessResult run = run_process(command);
        EXPECT_TRUE(run.succeeded()) << run.std_out << run.std_err;
        try {
            return dxf::read_file(path_from_utf8(out), std::nullopt, dxf::DecodeErrors::Preserve);
        } catch (const dxf::DxfError& e) {
            std::cerr << "[dwg] " << base_name(dwg) << ": the converter's DXF does not read: " << e.what() << "\n";
            return nullptr;
        }
    }
};

} // namespace

// The drawing holds exactly what the converter wrote. Some DWG versions come
// out of the converter as a DXF no reader takes (values such as -NAN); the
// user then gets the Japanese error and no drawing.
TEST_F(DwgCorpus, OpensWithTheEntitiesAndLayersTheConverterWrote) {
    const std::vector<std::string> files = corpus_dwg_files();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << PELMIO_CORPUS_DIR << "/dwg";
    size_t opened_files = 0;
    for (const std::string& file : files) {
        const std::unique_ptr<dxf::Document> raw = raw_reading(file);
        if (!raw) {
            try {
                read_dwg_document(file, {}, route());
                ADD_FAILURE() << file << " opened from a DXF the library cannot read";
            } catch (const UserError& e) {
                EXPECT_EQ(std::string(e.what()).rfind("DWG を変換した DXF を読み込めませんでした (" + base_name(file) + ")。", 0),
                          0u)
                    << e.what();
            }
            EXPECT_EQ(conversion_folders(), 0) << file;
            continue;
        }
        const auto doc = read_dwg_document(file, {}, route());
        ASSERT_NE(doc, nullptr) << file;
        ++opened_files;
        const Contents opened = Contents::of(*doc);
        const Contents expected = Contents::of(*raw);
        EXPECT_EQ(opened.modelspace, expected.modelspace) << file;
        EXPECT_EQ(opened.all_entities, expected.all_entities) << file;
        EXPECT_EQ(opened.layers, expected.layers) << file;
        EXPECT_FALSE(opened.modelspace.empty()) << file;
        EXPECT_TRUE(opened.layers.count("0")) << file;
        const DwgInfo* info = dwg_info(*doc);
        ASSERT_NE(info, nullptr) << file;
        EXPECT_EQ(std::get<std::string>(info->at("src_version")), dwg_file_version(file)) << file;
        EXPECT_EQ(conversion_folders(), 0) << file;
    }
    EXPECT_GT(opened_files, 0u) << "no corpus DWG opened";
}
