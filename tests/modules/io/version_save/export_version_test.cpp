/*
 * Exercises saving a drawing as a chosen DXF version, from the list of choices to the texts shown
 * to the user. Most tests build a small source drawing in memory, then either export it and read
 * the file back, or make just the versioned copy and inspect that. What the target cannot hold
 * must turn up in the drop report with the right label, count and order, and the source must stay
 * as it was. The fixture gives each test its own temporary directory, which lasts until the test
 * ends.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/entities/factories.h"
#include "dxf/errors.h"
#include "dxf/named/groups.h"
#include "dxf/named/images.h"
#include "dxf/named/sortents.h"
#include "modules/state/layer_states/layer_states.h"
#include "modules/state/print_frame/print_frame.h"
#include "modules/io/version_save/export_version.h"

using namespace pelmio;
namespace fs = std::filesystem;

namespace {

class ExportVersion : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together make the directory unique, so tests running in
        // parallel processes do not remove each other's files.
        dir = fs::temp_directory_path() / ("pelmio_version_save_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    fs::path dir;
};

// Reads in binary mode so that the raw encoding can be searched. Going through the DXF reader
// would decode the text and hide which bytes were written.
std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Lists the types in storage order, which lets a test check both what was copied and in which
// sequence.
std::vector<std::string> types_of(const dxf::BlockLayout& layout) {
    std::vector<std::string> out;
    for (const auto& e : layout) out.push_back(e->dxftype());
    return out;
}

} // namespace

TEST(VersionChoices, ListOrderNamesAndDefault) {
    ASSERT_EQ(VERSION_CHOICES.size(), 7u);
    EXPECT_STREQ(VERSION_CHOICES[VERSION_DEFAULT].entry, "R2010 (推奨・既定)");
    // The entry is the text shown in the list and the name is the short form inside it. Each entry
    // must lead back to its own name, including the default one with its Japanese suffix.
    for (const VersionChoice& c : VERSION_CHOICES) EXPECT_EQ(version_name_of(c.entry), c.name);
    EXPECT_EQ(version_of_name("R12"), dxf::R12);
    EXPECT_EQ(dxf::version_code(*version_of_name("R12")), "AC1009");
    // A name that is not in the list gives an empty optional instead of a nearby version.
    EXPECT_FALSE(version_of_name("R14"));
    // The boundary lies between these two: R2004 is the last version written in a code page, and
    // R2007 the first written as UTF-8.
    EXPECT_TRUE(is_legacy_version(dxf::R2004));
    EXPECT_FALSE(is_legacy_version(dxf::R2007));
}

TEST_F(ExportVersion, ReportsUncopiedTypesInModelSpaceOrderWithThePlainSaveLines) {
    // Source and target are both R2018, so the two losses below come from the copying itself and
    // not from a limit of the target version.
    auto src = dxf::new_document(dxf::R2018);
    dxf::add_line(src->modelspace(), {0, 0, 0}, {1, 0, 0});
    src->modelspace().add_entity(src->new_entity("MULTILEADER"));
    src->modelspace().add_entity(src->new_entity("ACAD_TABLE"));

    const VersionExport result = export_document_as_version(*src, path("a.dxf"), "R2018");
    EXPECT_EQ(result.code, "AC1032");
    // The items follow the order in which the types are met in the model space. Sorting by name
    // would put ACAD_TABLE first.
    EXPECT_EQ(result.dropped.items,
              (std::vector<std::pair<std::string, int>>{{"MULTILEADER", 1}, {"ACAD_TABLE", 1}}));
    // The whole text is compared, so a change to the wording, the separators or the line breaks of
    // the message has to be made here too.
    EXPECT_EQ(dropped_message("R2018", result.dropped),
              "DXF R2018 では、次のものを保存していません: MULTILEADER×1、ACAD_TABLE×1\n"
              "（ブロックの中や紙空間の図形も数えています）\n\n"
              "元の図面は変わっていません。\nすべて残すには、ふつうの保存（上書き保存・名前を付けて保存）を使ってください。");
    auto back = dxf::read_file(path("a.dxf"));
    EXPECT_EQ(types_of(back->modelspace()), (std::vector<std::string>{"LINE"}));
}

TEST_F(ExportVersion, R12CountsLayerStatesBeforeGroups) {
    auto src = dxf::new_document(dxf::R2010);
    auto a = dxf::add_line(src->modelspace(), {0, 0, 0}, {1, 0, 0});
    auto b = dxf::add_line(src->modelspace(), {0, 0, 0}, {2, 0, 0});
    dxf::GroupCollection groups(*src);
    // One group is put on each line, so that a group in the copy can be matched to one particular
    // entity.
    groups.new_group("G1")->set_data({a});
    groups.new_group("G2")->set_data({b});
    for (const char* name : {"S1", "S2", "S3"}) layer_states::save_state(*src, name, {layer_states::read_layer(*src->layers().get("0"))});

    const VersionExport r12 = export_document_as_version(*src, path("r12.dxf"), "R12");
    EXPECT_EQ(r12.code, "AC1009");
    // Each label carries the number of things lost: three states and two groups. The states come
    // first although the groups were created first.
    EXPECT_EQ(r12.dropped.items,
              (std::vector<std::pair<std::string, int>>{{DROP_STATES_R12, 3}, {DROP_GROUPS_R12, 2}}));
    EXPECT_NE(dropped_message("R12", r12.dropped).find("R12 の図形に置き換えて保存しました。"), std::string::npos);

    // the same drawing in R2010 keeps both, with the groups on the copies
    const VersionCopy copy = copy_doc_as_version(*src, dxf::R2010, path("x.dxf"));
    EXPECT_TRUE(copy.dropped.empty());
    dxf::GroupCollection copied(*copy.doc);
    ASSERT_EQ(copied.size(), 2u);
    // G2 was set on the second line, so its member must be the very object at index 1 of the copy.
    // A pointer left on the source's entity would fail here.
    EXPECT_EQ(copied.get("G2")->members().front(), copy.doc->modelspace()[1]);
    EXPECT_EQ(layer_states::list_states(*copy.doc), (std::vector<std::string>{"S1", "S2", "S3"}));
}

TEST_F(ExportVersion, AnImageInABlockCountsUnderTheImageLabel) {
    auto src = dxf::new_document(dxf::R2010);
    auto def = dxf::add_image_def(*src, "photo.png", {100, 100});
    auto block = src->blocks().new_block("PIC");
    // The image sits only inside the block, so it is found only if the report looks beyond the
    // model space.
    dxf::add_image(*block, def->handle(), {0, 0, 0}, {10, 10}, {100, 100});
    dxf::add_line(*block, {0, 0, 0}, {1, 0, 0});
    dxf::add_blockref(src->modelspace(), "PIC", {0, 0, 0});

    const VersionCopy copy = copy_doc_as_version(*src, dxf::R2010, path("i.dxf"));
    EXPECT_EQ(copy.dropped.items, (std::vector<std::pair<std::string, int>>{{DROP_IMAGES, 1}}));
    // The block survives with its line. Losing one entity does not take the rest of the definition
    // with it.
    EXPECT_EQ(types_of(*copy.doc->blocks().get("PIC")), (std::vector<std::string>{"LINE"}));
}

TEST_F(ExportVersion, ForcedTableAndExtendedDataFailuresAreReported) {
    // The minimal setup keeps the tables small, so that 壁 is the one row the failed table copy can
    // be blamed for.
    auto src = dxf::new_document(dxf::R2010, dxf::DocumentSetup::Minimal);
    src->layers().add("壁");
    src->appids().add("MYAPP");
    dxf::add_line(src->modelspace(), {0, 0, 0}, {1, 0, 0})->set_xdata("MYAPP", {{1000, "x"}});
    // Only these two steps are replaced by ones that throw. The export must carry on past both,
    // log each reason and count what is missing, instead of giving up the save.
    VersionSaveSteps broken;
    broken.copy_tables = [](dxf::Importer&, const dxf::Document&, dxf::Document&) {
        throw dxf::DxfValueError("table copy broke");
    };
    broken.copy_xdata = [](TrackingImporter&, const dxf::Document&, dxf::Document&,
                           const std::vector<LayoutPair>&) -> XDataCopy { throw dxf::DxfValueError("xdata broke"); };

    // The reasons go to stderr and the counts to the report, so the output has to be captured
    // around the export to check both.
    testing::internal::CaptureStderr();
    const VersionExport result = export_document_as_version(*src, path("f.dxf"), "R2010", broken);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[版を指定して保存] 表を写せませんでした: table copy broke"), std::string::npos);
    EXPECT_NE(log.find("[版を指定して保存] 拡張データを写せませんでした: xdata broke"), std::string::npos);
    EXPECT_EQ(result.dropped.of(DROP_TABLE_ROWS), 1) << "the layer 壁 is missing";
    EXPECT_EQ(result.dropped.of(DROP_XDATA), 1);
    EXPECT_NE(dropped_message("R2010", result.dropped).find(std::string(DROP_XDATA) + "×1"), std::string::npos);
}

TEST(CopyHeaderForVersion, AValueOfTheWrongKindLeavesTheTargetsOwnAndIsLogged) {
    struct Case { const char* name; dxf::Tag stored; dxf::DxfValue own; };
    // Each case plants a value that does not fit its variable: text where $DIMSCALE needs a
    // number, and a single number where $INSBASE needs a point.
    for (const Case& c : {Case{"$DIMSCALE", dxf::Tag(40, "abc"), dxf::DxfValue{2.5}},
                          Case{"$INSBASE", dxf::Tag(40, "1.5"), dxf::DxfValue{dxf::Vec3{1.0, 2.0, 0.0}}}}) {
        auto source = dxf::new_document(dxf::R2010);
        auto target = dxf::new_document(dxf::R2000);
        source->header().set_raw(c.name, {c.stored});
        target->header().set(c.name, c.own);

        testing::internal::CaptureStderr();
        copy_header_for_version(*source, *target);
        const std::string log = testing::internal::GetCapturedStderr();
        // The target still holds what it was given before the copy, 2.5 in the first case. It is
        // neither cleared nor set to a partly converted value.
        EXPECT_EQ(target->header().get(c.name), std::optional<dxf::DxfValue>(c.own)) << c.name;
        EXPECT_NE(log.find(std::string("[版を指定して保存] the header variable ") + c.name + " was refused"),
                  std::string::npos)
            << log;
    }
}

TEST_F(ExportVersion, LegacyTextIsCp932WithEscapesForWhatTheCodePageLacks) {
    auto src = dxf::new_document(dxf::R2010);
    src->layers().add("壁");
    // The text mixes both situations: 平面図 exists in cp932, while the Hangul syllable 한 (U+D55C)
    // does not and must be written as an escape.
    dxf::add_text(src->modelspace(), "平面図 한", {{"layer", std::string("壁")}});
    for (const char* version : {"R2004", "R2000", "R12"}) {
        const std::string out = path(std::string("legacy_") + version + ".dxf");
        export_document_as_version(*src, out, version);
        const std::string bytes = read_bytes(out);
        EXPECT_NE(bytes.find("\\U+D55C"), std::string::npos) << version;
        // Two bytes for each of the three characters. Finding them shows that the text was really
        // encoded as cp932 and not escaped throughout.
        EXPECT_NE(bytes.find("\x95\xbd\x96\xca\x90\x7d"), std::string::npos) << version << ": 平面図 in cp932";
        auto back = dxf::read_file(out);
        EXPECT_EQ(std::get<std::string>(*back->header().get("$DWGCODEPAGE")), "ANSI_932") << version;
        // The layer name has to survive the round trip as well, which works only if the reader
        // decodes with the code page named in the header.
        EXPECT_TRUE(back->layers().has("壁")) << version;
    }
    const std::string utf8 = path("modern.dxf");
    export_document_as_version(*src, utf8, "R2007");
    // From R2007 on the file is UTF-8, so the same text appears unchanged, 한 included.
    EXPECT_NE(read_bytes(utf8).find("平面図 한"), std::string::npos);
}

TEST_F(ExportVersion, TheDrawOrderBecomesTheStorageOrderWithoutASortTable) {
    auto src = dxf::new_document(dxf::R2010);
    auto first = dxf::add_line(src->modelspace(), {0, 0, 0}, {1, 0, 0});
    auto back = dxf::add_circle(src->modelspace(), {0, 0, 0}, 1);
    auto table = dxf::get_sortents_table(src->modelspace(), true);
    // The circle was added after the line, but the sort handle 1 puts it ahead of the line, so it
    // is drawn first and lies at the back.
    table->set_row(back->handle(), "1");

    const VersionCopy copy = copy_doc_as_version(*src, dxf::R2010, path("o.dxf"));
    // The copy stores the circle first, so the order no longer needs a table. Keeping one as well
    // would state the same order twice.
    EXPECT_EQ(types_of(copy.doc->modelspace()), (std::vector<std::string>{"CIRCLE", "LINE"}));
    EXPECT_FALSE(dxf::find_sortents_table(copy.doc->modelspace()));
}

TEST_F(ExportVersion, Layer0AndStandardTakeTheSourcesValuesAndKeepTheirHandles) {
    auto src = dxf::new_document(dxf::R2010);
    src->layers().get("0")->set("color", std::int64_t{3});
    src->styles().get("Standard")->set("font", std::string("msgothic.ttc"));
    dxf::add_line(src->modelspace(), {0, 0, 0}, {1, 0, 0});
    // A fresh minimal drawing shows which handles such a document gives its own layer 0 and
    // Standard style.
    auto probe = dxf::new_document(dxf::R2010, dxf::DocumentSetup::Minimal);

    const VersionCopy copy = copy_doc_as_version(*src, dxf::R2010, path("t.dxf"));
    EXPECT_EQ(std::get<std::int64_t>(*copy.doc->layers().get("0")->get("color")), 3);
    EXPECT_EQ(std::get<std::string>(*copy.doc->styles().get("Standard")->get("font")), "msgothic.ttc");
    // Equal handles mean that the existing rows were updated in place. Replacing them would leave
    // anything that refers to the old handles pointing nowhere.
    EXPECT_EQ(copy.doc->layers().get("0")->handle(), probe->layers().get("0")->handle());
    EXPECT_EQ(copy.doc->styles().get("Standard")->handle(), probe->styles().get("Standard")->handle());
}

TEST_F(ExportVersion, LayerTransparencyAndForeignDataReachTheWrittenFile) {
    auto src = dxf::new_document(dxf::R2010);
    src->appids().add("AcCmTransparency");
    // The transparency is stored as extended data on the layer, so it travels only if the
    // application id and the data of table rows are copied, not just those of entities.
    src->layers().add("透明")->set_xdata("AcCmTransparency", {{1071, "33554534"}});
    dxf::add_line(src->modelspace(), {0, 0, 0}, {1, 0, 0}, {{"layer", std::string("透明")}});
    for (const char* version : {"R2010", "R2000"}) {
        const std::string out = path(std::string("tr_") + version + ".dxf");
        // An empty report alone proves little, so the value is also read back from the file below.
        EXPECT_TRUE(export_document_as_version(*src, out, version).dropped.empty()) << version;
        auto back = dxf::read_file(out);
        ASSERT_TRUE(back->layers().get("透明")->has_xdata("AcCmTransparency")) << version;
        EXPECT_EQ(back->layers().get("透明")->get_xdata("AcCmTransparency")[0].value, "33554534");
    }
}

TEST_F(ExportVersion, ACopiedDimensionReopensWithItsGeometryInEveryVersion) {
    auto src = dxf::new_document(dxf::R2010);
    auto dim = dxf::add_linear_dim(src->modelspace(), {0, 5, 0}, {0, 0, 0}, {10, 0, 0});
    // Rendering creates the block that holds the dimension's picture. It must happen before the
    // export, since the test is about carrying that block over.
    dxf::render(dim);
    for (const VersionChoice& c : VERSION_CHOICES) {
        const std::string out = path(std::string("dim_") + c.name + ".dxf");
        export_document_as_version(*src, out, c.name);
        auto back = dxf::read_file(out);
        const auto dims = back->modelspace().query_type("DIMENSION");
        ASSERT_EQ(dims.size(), 1u) << c.name;
        const auto geometry = dims[0]->get("geometry");
        ASSERT_TRUE(geometry) << c.name;
        // The copy may give the block another name, so it is looked up through the dimension's own
        // attribute and not by the name used in the source.
        auto block = back->blocks().find(std::get<std::string>(*geometry));
        ASSERT_TRUE(block) << c.name;
        EXPECT_GT(block->size(), 0u) << c.name;
    }
}

TEST_F(ExportVersion, TheSourceIsNotChanged) {
    auto src = dxf::new_document(dxf::R2010);
    src->layouts().new_layout("B");
    dxf::add_line(src->modelspace(), {0, 0, 0}, {1, 0, 0});
    src->set_filename("/somewhere/平面図.dxf");
    // The handle count is taken before the export. Any helper object left behind in the source
    // would raise it.
    const std::size_t objects = src->handle_count();
    // R12 is the hardest case, since entities are replaced and layers renamed on the way. All of
    // that must happen on the copy.
    export_document_as_version(*src, path("s.dxf"), "R12");
    EXPECT_EQ(src->handle_count(), objects);
    EXPECT_EQ(src->filename(), fs::path("/somewhere/平面図.dxf"));
    EXPECT_EQ(src->layouts().names(), (std::vector<std::string>{"Model", "Layout1", "B"}));
}

TEST(VersionMessages, StatusText) {
    EXPECT_EQ(version_saved_message("平面図.dxf", "R2000", "AC1015"), "💾 平面図.dxf を DXF R2000 (AC1015) で保存しました");
}


TEST_F(ExportVersion, R12CopiesRenameLayersTheCodePageCannotHoldAndSaySo) {
    auto src = dxf::new_document(dxf::R2018);
    // The ü is not in cp932 and the 壁 is, so exactly one of the two layers needs a new name.
    src->layers().add("Tschüss");
    src->layers().add("壁");
    dxf::add_line(src->modelspace(), {0, 0, 0}, {1, 0, 0}, {{"layer", std::string("Tschüss")}});

    const VersionExport r12 = export_document_as_version(*src, path("r12.dxf"), "R12");
    ASSERT_EQ(r12.renamed_layers.size(), 1u);
    EXPECT_EQ(r12.renamed_layers[0].from, "Tschüss");
    EXPECT_EQ(r12.renamed_layers[0].to, "Tsch_ss");
    EXPECT_EQ(renamed_layers_message(r12.renamed_layers),
              "R12 のレイヤ名に使えない文字を「_」に変えて保存しました (1 個): Tschüss → Tsch_ss");
    // In R12 a layer name must not contain an escape, so the character is replaced by an
    // underscore and no escape may appear anywhere in the file.
    EXPECT_EQ(read_bytes(path("r12.dxf")).find("\\U+"), std::string::npos);
    auto back = dxf::read_file(path("r12.dxf"));
    EXPECT_TRUE(back->find_layer("Tsch_ss"));
    EXPECT_TRUE(back->find_layer("壁"));
    // The line has to follow the rename. With only the table row changed, it would point at a
    // layer that does not exist.
    EXPECT_EQ((*back->modelspace().begin())->layer(), "Tsch_ss");
    // The source keeps its names; later versions escape what they lack and rename nothing.
    EXPECT_TRUE(src->find_layer("Tschüss"));
    const VersionExport r2000 = export_document_as_version(*src, path("r2000.dxf"), "R2000");
    EXPECT_TRUE(r2000.renamed_layers.empty());
    // An empty list gives an empty message, so there is nothing to tell the user.
    EXPECT_EQ(renamed_layers_message(r2000.renamed_layers), "");
}

TEST_F(ExportVersion, TheModelSpaceFrameGoesWithTheCopy) {
    auto src = dxf::new_document(dxf::R2018);
    auto frame = std::make_shared<print_frame::PrintFrame>();
    frame->denom = 100;
    frame->x0 = 250;
    print_frame::attach_frame(src.get(), "Model", frame);
    for (dxf::DxfVersion version : {dxf::R2000, dxf::R2004, dxf::R12}) {
        const VersionCopy copy = copy_doc_as_version(*src, version, path("frame.dxf"));
        // The copy is written to memory with the options made for it and read again, so the frame
        // is checked as stored data and not as an object still attached to the document.
        const auto back = dxf::read_bytes(dxf::write_string(*copy.doc, version_copy_options(*copy.doc)));
        const auto stored = print_frame::load(*back);
        if (version == dxf::R12) {
            // The frame does not survive in R12, and loading it gives an empty result instead of
            // an error.
            EXPECT_FALSE(stored);
        } else {
            ASSERT_TRUE(stored) << dxf::version_code(version);
            // Compares by value, so the changed denom and x0 have to come back along with the
            // defaults.
            EXPECT_EQ(*stored, *frame);
        }
    }
}
