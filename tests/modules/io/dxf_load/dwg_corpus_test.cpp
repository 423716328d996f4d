#include "modules/io/dxf_load/dwg_document.h"
#include "core/base/user_error.h"
#include "load_test_support.h"
#include "modules/io/dwg/dwg_versions.h"
#include "platform/child_process.h"

#include "dxf/dimensions/mleader.h"
#include "dxf/draw/frontend.h"
#include "dxf/named/images.h"
#include "dxf/draw/recording_backend.h"
#include "tests/corpus_dir.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include "tests/test_paths.h"

using namespace pelmio;
using namespace pelmio::testing_support;

namespace {

// What the reader's database holds, read from the JSON the converter wrote,
// apart from the C++ step that builds the drawing from it.
struct DatabaseContents {
    std::map<std::string, size_t> modelspace; ///< DWG entity type -> count
    std::set<std::string> layers;
    size_t image_definitions = 0;

    static DatabaseContents of(const std::string& json_path) {
        std::ifstream in(json_path, std::ios::binary);
        const nlohmann::json db = nlohmann::json::parse(in);
        DatabaseContents c;
        for (const auto& record : db.at("tables").at("BLOCK_RECORD").at("entries")) {
            std::string name = record.value("name", "");
            for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            if (name != "*MODEL_SPACE") continue;
            for (const auto& e : record.at("entities")) ++c.modelspace[e.at("type").get<std::string>()];
        }
        for (const auto& layer : db.at("tables").at("LAYER").at("entries")) c.layers.insert(layer.at("name").get<std::string>());
        if (db.contains("objects") && db["objects"].contains("IMAGEDEF")) c.image_definitions = db["objects"]["IMAGEDEF"].size();
        return c;
    }
};

// The DXF names of the DWG types the drawing keeps as they are.
std::string dxf_type(const std::string& dwg_type) {
    return dwg_type == "POLYLINE2D" || dwg_type == "POLYLINE3D" ? "POLYLINE" : dwg_type;
}

class DwgCorpus : public NodeConverterTest {
protected:
    DwgReadRoute route() const {
        DwgReadRoute r;
        r.converters.dwg2dxf = converter;
        return r;
    }
    /// The route with the converter wrapped so that the database JSON it
    /// writes for the reader is also copied to `kept`: the reader's own
    /// conversion is what the drawing is compared with, so each file is
    /// converted once.
    DwgReadRoute route_keeping(const std::string& kept) const {
        DwgReadRoute r;
        r.converters.dwg2dxf = {"/bin/sh", "-c", "for last; do :; done; \"$@\" || exit $?; cp \"$last\" '" + kept + "'",
                                "dwg2dxf"};
        r.converters.dwg2dxf.insert(r.converters.dwg2dxf.end(), converter.begin(), converter.end());
        return r;
    }
};

} // namespace

// The drawing holds what the reader read: every entity type of model space
// in its number, the layers by name, the image definitions. A kind the
// drawing cannot hold is counted in the DWG information, which the window
// reports, and only the kinds known to have no place in a drawing may be.
TEST_F(DwgCorpus, OpensWithTheEntitiesAndLayersTheReaderRead) {
    PELMIO_REQUIRE_CORPUS();
    const std::vector<std::string> files = corpus_dwg_files();
    ASSERT_FALSE(files.empty());
    const std::set<std::string> never_carried = {"3DSOLID", "MLINE", "OLE2FRAME", "OLEFRAME", "PROXY_ENTITY",
                                                 "SECTIONOBJECT", "ACAD_TABLE", "TOLERANCE", "SHAPE",
                                                 "ARCALIGNEDTEXT"};
    for (const std::string& file : files) {
        const std::string kept = path("raw.json");
        std::filesystem::remove(path_from_utf8(kept));  // no earlier file's database stands in
        const auto doc = read_dwg_document(file, {}, route_keeping(kept));
        ASSERT_NE(doc, nullptr) << file;
        const DatabaseContents expected = DatabaseContents::of(kept);
        std::map<std::string, size_t> opened;
        for (const dxf::EntityPtr& e : doc->modelspace()) ++opened[e->dxftype()];
        std::set<std::string> layers;
        for (const auto& row : doc->layers()) layers.insert(row->name());
        EXPECT_EQ(layers, expected.layers) << file;
        EXPECT_TRUE(layers.count("0")) << file;
        EXPECT_FALSE(expected.modelspace.empty()) << file;
        const DwgInfo* info = dwg_info(*doc);
        ASSERT_NE(info, nullptr) << file;
        const DwgLosses losses = dwg_losses(*info);
        // By the drawing's type names: both DWG polyline kinds are POLYLINEs.
        std::map<std::string, size_t> expected_by_type, left_by_type;
        for (const auto& [type, count] : expected.modelspace) {
            expected_by_type[dxf_type(type)] += count;
            const auto lost = losses.left_out.find(type);
            if (lost == losses.left_out.end()) continue;
            left_by_type[dxf_type(type)] += static_cast<size_t>(lost->second);
            EXPECT_TRUE(never_carried.count(type)) << file << " " << type << " left out " << lost->second;
        }
        for (const auto& [type, count] : expected_by_type) {
            EXPECT_EQ(opened[type] + left_by_type[type], count) << file << " " << type;
        }
        EXPECT_TRUE(losses.simplified.empty()) << file << ": " << dwg_loss_details(losses);
        // Each image shows a definition of the DWG's, made once however many images show it.
        EXPECT_LE(dxf::image_defs(*doc).size(), expected.image_definitions) << file;
        for (const dxf::EntityPtr& e : doc->modelspace()) {
            if (e->dxftype() != "IMAGE") continue;
            const dxf::ImageDefPtr def = dxf::image_def_of(*e);
            ASSERT_NE(def, nullptr) << file;
            EXPECT_FALSE(def->filename().empty()) << file;
        }
        EXPECT_EQ(std::get<std::string>(info->at("src_version")), dwg_file_version(file)) << file;
        EXPECT_EQ(conversion_folders(), 0) << file;
    }
}

// The same leader drawing saved as R14 and as 2013 opens with the same
// MULTILEADER text: the older file's text, which the reader takes for UTF-16,
// comes back in its code page.
TEST_F(DwgCorpus, AMultileaderOfAnOlderDwgKeepsItsText) {
    PELMIO_REQUIRE_CORPUS();
    for (const char* name : {"libredwg_r14_Leader.dwg", "libredwg_2013_Leader.dwg"}) {
        const auto doc = read_dwg_document(corpus_dwg(name), {}, route());
        std::vector<std::string> texts;
        for (const dxf::EntityPtr& e : doc->modelspace()) {
            if (!dxf::is_mleader(*e)) continue;
            for (const dxf::EntityPtr& part : dxf::mleader_parts(*e)) {
                if (part->dxftype() == "MTEXT") texts.push_back(std::get<std::string>(part->get("text").value()));
            }
        }
        EXPECT_EQ(texts, std::vector<std::string>{"LEADER"}) << name;
    }
}

// The 2013 drawing's dimensions draw from their own blocks: each names a
// block that exists and holds lines, and the front end draws it.
TEST_F(DwgCorpus, DimensionsOfThe2013DrawingHaveTheirBlocksAndDraw) {
    PELMIO_REQUIRE_CORPUS();
    const std::string file = std::string(PELMIO_CORPUS_DIR) + "/dwg/ezdxf_dim_linear_tutorial.dwg";
    const auto doc = read_dwg_document(file, {}, route());
    size_t dimensions = 0;
    dxf::RenderContext ctx(doc.get());
    for (const dxf::EntityPtr& e : doc->modelspace()) {
        if (e->dxftype() != "DIMENSION") continue;
        ++dimensions;
        const std::string name = std::get<std::string>(e->get("geometry").value_or(std::string()));
        const dxf::BlockLayoutPtr block = doc->blocks().find(name);
        ASSERT_NE(block, nullptr) << name;
        size_t lines = 0;
        for (const dxf::EntityPtr& part : *block) lines += part->dxftype() == "LINE" ? 1 : 0;
        EXPECT_GT(lines, 0u) << name;
        dxf::RecordingBackend out;
        dxf::Frontend frontend(ctx, out);
        frontend.draw_entities({e});
        EXPECT_FALSE(out.of_kind(dxf::Record::Kind::LINE).empty()) << name;
    }
    EXPECT_EQ(dimensions, 16u);
}
