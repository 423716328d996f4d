/*
 * Saves drawings in several DXF versions and checks both the raw tags and what a fresh read makes
 * of the bytes. The tests build a document or read one, pass it to write_string, search the result
 * with small tag helpers and mostly reopen it with read_bytes. The raw tags show which codes,
 * names and types a version may hold; the reopened drawing shows that the R12 forms turn back into
 * the usual names and attributes. The encoding given to read_tags has to fit the save, or names
 * outside ASCII compare unequal: a code page before R2007, utf-8 from there on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_override.h"
#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/entities/factories.h"
#include "dxf/importer/importer.h"
#include "dxf/io/tag_reader.h"
#include "dxf/named/resources.h"
#include "entity_reads.h"
#include "test_files.h"
#include "tests/corpus_dir.h"
#include "tests/test_paths.h"

using namespace pelmio::dxf;

namespace {

/// The value of a header variable in written tags ("" when absent).
std::string header_value(const Tags& tags, const std::string& name) {
    // A header variable is two tags, code 9 with the name and then the value, so 9/$ACADVER
    // followed by 1/AC1009 gives "AC1009". Stopping one tag early keeps tags[i + 1] in range, for
    // an empty list too.
    for (std::size_t i = 0; i + 1 < tags.size(); ++i) {
        if (tags[i].code == 9 && tags[i].value == name) return tags[i + 1].value;
    }
    return {};
}

// Searches the whole list, not one section or object, so a hit says only that the pair occurs
// somewhere. Values are compared as text: 1070 "6" has to be written exactly so.
bool has_value(const Tags& tags, int code, const std::string& value) {
    return std::any_of(tags.begin(), tags.end(), [&](const Tag& t) { return t.code == code && t.value == value; });
}

// Owns the document and keeps the handle of MYARROW's block record as a number, which a test
// formats with handle_hex to find the same record in written tags.
struct Drawing {
    std::unique_ptr<Document> doc;
    Handle arrow_record = 0;
};

/// A drawing with a Japanese layer, an extra paper-space viewport and a
/// dimension whose first arrow is overridden by a block of the drawing.
Drawing make_drawing(DxfVersion v) {
    Drawing d;
    d.doc = new_document(v);
    // Before R2007 text is stored in the drawing's code page, so one that has 壁 must be chosen
    // here. Later versions write utf-8 and keep the default encoding, which is why the R2010 test
    // still expects ANSI_1252 in the header.
    if (v < R2007) d.doc->set_encoding("cp932");
    d.doc->layers().add("壁");
    BlockLayoutPtr arrow = d.doc->blocks().new_block("MYARROW");
    d.arrow_record = arrow->record_handle();
    // The paper space of a new drawing already has one viewport. The one added below becomes the
    // second, and the R12 test relies on that when it takes index 1.
    BlockLayout& paper = d.doc->layouts().active_layout()->space();
    auto vp = d.doc->new_entity("VIEWPORT");
    vp->set("center", Vec3{100, 100, 0});
    vp->set("width", 80.0);
    vp->set("height", 60.0);
    vp->set("status", std::int64_t{2});
    vp->set("id", std::int64_t{2});
    vp->set("view_center_point", Vec3{5, 6, 0});
    vp->set("view_height", 60.0);
    // Set so that the R12 test has an attribute to see dropped; the view centre and height above
    // are the ones that must survive.
    vp->set("ucs_origin", Vec3{1, 2, 3});
    vp->set_layer("壁");
    paper.add_entity(vp);
    DimOptions options;
    options.dxfattribs["layer"] = std::string("壁");
    DimStyleOverride dim = add_linear_dim(d.doc->modelspace(), Vec3{0, 10, 0}, Vec3{0, 0, 0}, Vec3{100, 0, 0}, 0.0, options);
    // The override has to be committed before the drawing is returned: the tests look for it in
    // the DSTYLE list of the dimension's ACAD xdata.
    dim.set("dimblk1", std::string("MYARROW"));
    dim.commit();
    return d;
}

using test::first_of;

} // namespace

// Looks at one R12 save from both sides: first the tags, for codes and sections that must not be
// there and R12 names that must, then the drawing read from the same bytes, where those R12 forms
// must be gone again.
TEST(LegacyWriter, R12SaveHasNoLaterCodesAndReopens) {
    Drawing d = make_drawing(R12);
    const std::string bytes = write_string(*d.doc);
    const Tags tags = read_tags(bytes, "cp932");

    // Group codes that an R12 file must not contain. The loop goes over every written tag, header
    // and tables included, so a single subclass marker (100) or owner pointer (330) anywhere
    // fails.
    const std::set<int> later = {100, 102, 330, 360, 370, 390, 420, 430, 440};
    for (const Tag& t : tags) {
        EXPECT_FALSE(later.count(t.code)) << "code " << t.code << " value " << t.value;
    }
    EXPECT_FALSE(has_value(tags, 2, "CLASSES"));
    EXPECT_FALSE(has_value(tags, 2, "OBJECTS"));
    EXPECT_FALSE(has_value(tags, 2, "BLOCK_RECORD"));
    EXPECT_TRUE(has_value(tags, 0, "POLYLINE") || !has_value(tags, 0, "LWPOLYLINE"));
    EXPECT_EQ(header_value(tags, "$ACADVER"), "AC1009");
    EXPECT_EQ(header_value(tags, "$HANDLING"), "1");
    EXPECT_EQ(header_value(tags, "$DWGCODEPAGE"), "ANSI_932");
    // the spaces have their R12 names
    EXPECT_TRUE(has_value(tags, 2, "$MODEL_SPACE"));
    EXPECT_TRUE(has_value(tags, 2, "$PAPER_SPACE"));
    EXPECT_FALSE(has_value(tags, 2, "*Model_Space"));
    EXPECT_FALSE(has_value(tags, 2, "*Paper_Space"));
    // R12 has no group codes for the view settings of a viewport; they travel as extended data
    // under the string "MVIEW".
    EXPECT_TRUE(has_value(tags, 1000, "MVIEW"));
    EXPECT_TRUE(has_value(tags, 8, "壁"));

    auto again = read_bytes(bytes);
    EXPECT_EQ(again->dxfversion(), R12);
    EXPECT_TRUE(again->layers().has("壁"));
    EXPECT_FALSE(again->blocks().find("$MODEL_SPACE"));
    // ASSERT, since the next line dereferences the result; a missing block would otherwise crash
    // the test instead of failing it.
    ASSERT_TRUE(again->blocks().find("*Model_Space"));
    EXPECT_TRUE(again->blocks().find("*Model_Space")->is_modelspace());
    EntityPtr dim = first_of(again->modelspace(), "DIMENSION");
    ASSERT_TRUE(dim);
    EXPECT_EQ(dim->layer(), "壁");
    auto list = dim->get_xdata_list("ACAD", "DSTYLE");
    ASSERT_TRUE(list);
    // A DSTYLE list holds pairs: a 1070 with the group code of the dimension variable, then its
    // value. In R12 the first arrow is 6 with the block name as a 1000 string; from R2000 on it is
    // 343 with a 1005 handle, as the R2010 test checks.
    EXPECT_TRUE(has_value(*list, 1070, "6"));
    EXPECT_TRUE(has_value(*list, 1000, "MYARROW"));
    EXPECT_FALSE(std::any_of(list->begin(), list->end(), [](const Tag& t) { return t.code == 1005; }));
    // Reading through dim_override gives the block name, whatever form the list has in the file.
    EXPECT_EQ(std::get<std::string>(dim_override(dim).get("dimblk1")), "MYARROW");
    // the paper space keeps both viewports; their "MVIEW" data become attributes again
    BlockLayoutPtr paper = again->blocks().find("*Paper_Space");
    ASSERT_TRUE(paper);
    std::vector<EntityPtr> viewports = paper->query_type("VIEWPORT");
    ASSERT_EQ(viewports.size(), 2u);
    const EntityPtr& vp = viewports[1];
    EXPECT_TRUE(vp->in_paperspace());
    // The list must be gone from the xdata once its values are attributes; otherwise the viewport
    // would hold the same settings twice.
    EXPECT_FALSE(vp->get_xdata_list("ACAD", "MVIEW"));
    EXPECT_EQ(std::get<Vec3>(*vp->get("view_center_point")).x, 5.0);
    EXPECT_EQ(std::get<Vec3>(*vp->get("view_center_point")).y, 6.0);
    EXPECT_DOUBLE_EQ(std::get<double>(*vp->get("view_height")), 60.0);
    EXPECT_FALSE(vp->has("ucs_origin")); // no R12 place
}

// Counterpart of the R12 test with the same drawing: here the override must refer to the block by
// the handle of its record, and the name must not appear in the list.
TEST(LegacyWriter, R2010KeepsTheArrowAsHandle) {
    Drawing d = make_drawing(R2010);
    const Tags tags = read_tags(write_string(*d.doc), "utf-8");
    EXPECT_EQ(header_value(tags, "$DWGCODEPAGE"), "ANSI_1252");
    auto again = read_bytes(write_string(*d.doc));
    EntityPtr dim = first_of(again->modelspace(), "DIMENSION");
    ASSERT_TRUE(dim);
    auto list = dim->get_xdata_list("ACAD", "DSTYLE");
    ASSERT_TRUE(list);
    EXPECT_TRUE(has_value(*list, 1070, "343"));
    // The handle was noted before the save, so this also shows that the block record keeps its
    // handle through writing and reading.
    EXPECT_TRUE(has_value(*list, 1005, handle_hex(d.arrow_record)));
    EXPECT_FALSE(has_value(*list, 1000, "MYARROW"));
}

TEST(LegacyWriter, R12WritesHandleFormOverridesByName) {
    // overrides copied raw from a newer drawing still hold handles
    auto doc = new_document(R12);
    BlockLayoutPtr arrow = doc->blocks().new_block("TICK");
    auto line = doc->new_entity("LINE");
    doc->modelspace().add_entity(line);
    line->set_xdata_list("ACAD", "DSTYLE",
                         {Tag(1070, "342"), Tag(1005, handle_hex(arrow->record_handle())), Tag(1070, "340"), Tag(1005, "1F"),
                          Tag(1070, "41"), Tag(1040, "3.5")});
    const Tags tags = read_tags(write_string(*doc), "cp1252");
    EXPECT_TRUE(has_value(tags, 1070, "5"));
    EXPECT_TRUE(has_value(tags, 1000, "TICK"));
    EXPECT_FALSE(has_value(tags, 1070, "340"));
    EXPECT_TRUE(has_value(tags, 1040, "3.5"));
    // Checked over the whole file, not just the list, so no 1005 handle may remain in any extended
    // data of the save.
    EXPECT_FALSE(std::any_of(tags.begin(), tags.end(), [](const Tag& t) { return t.code == 1005; }));
}

// Adds one entity of a type to a drawing of a given version and checks whether the save contains
// it. From R2000 on the entity also owns an extension dictionary with an XRECORD inside, and both
// must share its fate.
TEST(LegacyWriter, TypesNewerThanTheVersionAreLeftOut) {
    struct Case {
        DxfVersion version;
        const char* type;
        bool written;
    };
    // Three types are tried on both sides of the version that first takes them: ELLIPSE at R12 and
    // R2000, ARC_DIMENSION at R2000 and R2004, MULTILEADER at R2004 and R2007. A type first
    // written one version too early or too late therefore fails one of its two cases.
    const Case cases[] = {{R12, "LWPOLYLINE", false}, {R12, "ELLIPSE", false},       {R12, "LINE", true},
                          {R2000, "ARC_DIMENSION", false}, {R2004, "ARC_DIMENSION", true}, {R2004, "MULTILEADER", false},
                          {R2007, "MULTILEADER", true},  {R2000, "ELLIPSE", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + version_code(c.version));
        auto doc = new_document(c.version);
        EntityPtr e = doc->new_entity(c.type);
        doc->modelspace().add_entity(e);
        // Both stay empty in the R12 cases, which get no dictionary; the empty xdict then skips
        // the ownership checks below.
        std::string xdict, record;
        if (c.version >= R2000) {
            // what the entity owns goes with it: left behind it would name a missing owner
            auto dict = std::static_pointer_cast<Dictionary>(e->new_extension_dict());
            auto x = doc->objects().add_xrecord(dict->handle_value());
            dict->set_entry("DATA", x->handle());
            xdict = dict->handle();
            record = x->handle();
        }
        const Tags tags = read_tags(write_string(*doc), c.version >= R2007 ? "utf-8" : "cp1252");
        EXPECT_EQ(has_value(tags, 0, c.type), c.written);
        if (!xdict.empty()) {
            // Code 5 is an object's own handle and 330 its owner. For a type left out, neither the
            // dictionary, nor the record, nor a pointer back to the entity may remain; for a
            // written type all three must be found.
            EXPECT_EQ(has_value(tags, 5, xdict), c.written);
            EXPECT_EQ(has_value(tags, 5, record), c.written);
            EXPECT_EQ(has_value(tags, 330, e->handle()), c.written);
        }
    }
}

namespace {

using test::fixture_path;

// For places where has_value is too weak: a name written twice would satisfy it, but must fail
// here.
int count_value(const Tags& tags, int code, const std::string& value) {
    return static_cast<int>(std::count_if(tags.begin(), tags.end(), [&](const Tag& t) { return t.code == code && t.value == value; }));
}

// Finds a viewport by its id attribute, taking a missing id as 0, and throws rather than returning
// null, so a test stops with the id in the message. The static_cast rests on query_type having
// filtered by type. The reference points into an entity the block holds, so it must not outlive
// the document.
const Viewport& viewport_with_id(const BlockLayout& space, std::int64_t id) {
    for (const EntityPtr& e : space.query_type("VIEWPORT")) {
        if (std::get<std::int64_t>(e->get_or("id", std::int64_t{0})) == id) return static_cast<const Viewport&>(*e);
    }
    throw std::runtime_error("no viewport " + std::to_string(id));
}

} // namespace

// Follows the $MODEL_SPACE and $PAPER_SPACE names from a file into memory and back out, then does
// the same for a viewport's frozen layers, which R12 stores by name and R2010 by handle.
TEST(LegacyWriter, DollarSpaceNamesReadAsTheDrawingsSpacesAndAreWrittenBack) {
    auto doc = read_file(fixture_path("r12_dollar_space_names.dxf"));
    ASSERT_EQ(doc->dxfversion(), R12);
    EXPECT_FALSE(doc->blocks().find("$MODEL_SPACE"));
    EXPECT_FALSE(doc->blocks().find("$PAPER_SPACE"));
    BlockLayoutPtr model = doc->blocks().find("*Model_Space");
    BlockLayoutPtr paper = doc->blocks().find("*Paper_Space");
    ASSERT_TRUE(model && paper);
    EXPECT_TRUE(model->is_modelspace());
    EXPECT_TRUE(paper->is_layout());
    EXPECT_EQ(std::get<std::string>(*model->block()->get("name")), "*Model_Space");
    EXPECT_EQ(std::get<std::string>(*paper->block()->get("name2")), "*Paper_Space");
    EXPECT_EQ(doc->modelspace().size(), 2u); // the line and the door
    EXPECT_EQ(paper->size(), 3u);           // a line and two viewports (67 = 1)
    EXPECT_EQ(doc->blocks().get("DOOR")->size(), 1u);
    // the viewport's "MVIEW" data: 1010 target and direction, view settings, frozen layers
    const Viewport& vp = viewport_with_id(*paper, 2);
    EXPECT_EQ(std::get<Vec3>(*vp.get("view_center_point")).x, 1800.0);
    EXPECT_DOUBLE_EQ(std::get<double>(*vp.get("view_height")), 1200.0);
    EXPECT_EQ(vp.frozen_layer_names(), (std::vector<std::string>{"NOTES", "WALLS"}));
    // The handles come in the order of the names, each that of the layer table row with the same
    // name.
    EXPECT_EQ(vp.frozen_layer_handles(),
              (std::vector<std::string>{doc->layers().get("NOTES")->handle(), doc->layers().get("WALLS")->handle()}));
    EXPECT_TRUE(viewport_with_id(*paper, 1).frozen_layer_names().empty());
    // A frozen layer counts as used by the viewport, next to the layer "0" it lies on.
    EXPECT_EQ(used_resources(vp), (std::vector<ResourceUse>{{"LAYER", "0"}, {"LAYER", "NOTES"}, {"LAYER", "WALLS"}}));

    // R12 again: the R12 names, one of each, the frozen layers by name
    const std::string bytes = write_string(*doc);
    const Tags tags = read_tags(bytes, "cp1252");
    EXPECT_EQ(count_value(tags, 2, "$MODEL_SPACE"), 1);
    EXPECT_EQ(count_value(tags, 2, "$PAPER_SPACE"), 1);
    // A BLOCK carries its name twice, under 2 and under 3, so both codes must have the R12 form,
    // once each.
    EXPECT_EQ(count_value(tags, 3, "$PAPER_SPACE"), 1);
    // Counts cannot be negative, so a sum of 0 means neither name is left.
    EXPECT_EQ(count_value(tags, 2, "*Model_Space") + count_value(tags, 2, "*Paper_Space"), 0);
    EXPECT_EQ(count_value(tags, 1003, "NOTES"), 1);
    EXPECT_EQ(count_value(tags, 1003, "WALLS"), 1);
    auto again = read_bytes(bytes);
    EXPECT_EQ(viewport_with_id(*again->blocks().get("*Paper_Space"), 2).frozen_layer_names(),
              (std::vector<std::string>{"NOTES", "WALLS"}));
    EXPECT_EQ(again->blocks().get("*Paper_Space")->size(), 3u);

    // R2010: the frozen layers by handle (331)
    auto modern = new_document(R2010);
    for (const char* name : {"NOTES", "WALLS"}) modern->layers().add(name);
    auto mvp = std::static_pointer_cast<Viewport>(modern->new_entity("VIEWPORT"));
    // "MISSING" has no row in this drawing. Only "WALLS" has a handle to give, so one 331 tag is
    // expected, not two.
    mvp->set_frozen_layer_names({"WALLS", "MISSING"});
    modern->layouts().active_layout()->space().add_entity(mvp);
    const std::string walls = modern->layers().get("WALLS")->handle();
    EXPECT_EQ(mvp->frozen_layer_handles(), std::vector<std::string>{walls}) << "a name the drawing lacks is left out";
    const Tags modern_tags = read_tags(write_string(*modern), "utf-8");
    EXPECT_EQ(count_value(modern_tags, 331, walls), 1);
    auto modern_again = read_bytes(write_string(*modern));
    // No id was set on this viewport, so it is looked up as 0, which sets it apart from the
    // viewport a new layout already has.
    const Viewport& back = viewport_with_id(*modern_again->layouts().active_layout()->block(), 0);
    EXPECT_EQ(back.frozen_layer_handles(), std::vector<std::string>{walls});
    // R2010 stores only handles, so the name here was found again through the layer table.
    EXPECT_EQ(back.frozen_layer_names(), std::vector<std::string>{"WALLS"});
}

// Takes the frozen layers of a corpus drawing over two roads, a save in its own version and an
// import into R12, and expects the same names in the same order at the end of both.
TEST(LegacyWriter, FrozenLayersOfARealFileSurviveR2010AndR12) {
    const auto path = std::filesystem::path(PELMIO_CORPUS_DIR) / "dxf" / "viewport_frozen_layers.dxf";
    PELMIO_REQUIRE_CORPUS();
    auto doc = read_file(path);
    std::vector<std::string> frozen;
    for (const BlockLayoutPtr& b : doc->blocks()) {
        for (const EntityPtr& e : b->query_type("VIEWPORT")) {
            for (const std::string& n : static_cast<const Viewport&>(*e).frozen_layer_names()) frozen.push_back(n);
        }
    }
    // Fixing the number first gives the comparisons below their worth: without it, three empty
    // lists would also be equal.
    ASSERT_EQ(frozen.size(), 2u);
    for (const EntityPtr& e : doc->blocks().get("*Paper_Space")->query_type("VIEWPORT")) {
        for (const auto& [sub, t] : e->unknown_tags()) EXPECT_NE(t.code, 331) << "frozen layers are type data";
    }
    // written in its own version (331) and read back: the same names
    auto back = read_bytes(write_string(*doc));
    std::vector<std::string> after;
    for (const BlockLayoutPtr& b : back->blocks()) {
        for (const EntityPtr& e : b->query_type("VIEWPORT")) {
            for (const std::string& n : static_cast<const Viewport&>(*e).frozen_layer_names()) after.push_back(n);
        }
    }
    EXPECT_EQ(after, frozen);
    // copied into an R12 drawing: the names in "MVIEW", read back as the same names
    auto r12 = new_document(R12);
    Importer imp(*doc, *r12);
    // Only viewports of the paper space are copied, into the paper space of the R12 drawing, so
    // the result is gathered from that one block.
    for (const EntityPtr& e : doc->blocks().get("*Paper_Space")->query_type("VIEWPORT")) {
        imp.import_entity(*e, r12->layouts().active_layout()->block().get());
    }
    auto r12_back = read_bytes(write_string(*r12));
    std::vector<std::string> in_r12;
    for (const EntityPtr& e : r12_back->blocks().get("*Paper_Space")->query_type("VIEWPORT")) {
        for (const std::string& n : static_cast<const Viewport&>(*e).frozen_layer_names()) in_r12.push_back(n);
    }
    EXPECT_EQ(in_r12, frozen);
}

TEST(LegacyWriter, R12PaperSpaceEntitiesAlwaysCarry67) {
    auto doc = new_document(R12);
    BlockLayout& paper = doc->layouts().active_layout()->space();
    auto line = doc->new_entity("LINE");
    line->set("end", Vec3{5, 5, 0});
    paper.add_entity(line);
    // The line now lies in paper space only by being in that block. R12 writes the entities of
    // both spaces into one ENTITIES section, where code 67 alone tells them apart, so the writer
    // has to add it; without it the line would come back in model space and both counts below
    // would be wrong.
    line->attribs().discard(ATTR_PAPERSPACE); // held by its layout alone
    auto back = read_bytes(write_string(*doc));
    EXPECT_EQ(back->modelspace().query_type("LINE").size(), 0u);
    EXPECT_EQ(back->blocks().get("*Paper_Space")->query_type("LINE").size(), 1u);
}

// Turns a normal R2010 save into one with R12 space names by replacing text in its bytes, then
// expects the reader to give the spaces their usual names without losing entities, handles or the
// link from layout to block.
TEST(LegacyWriter, LaterFilesWithDollarSpaceNamesReadAsTheSpaces) {
    // some writers use the R12 names in R2000+ files, for the record and the BLOCK alike
    auto doc = new_document(R2010);
    auto line = doc->new_entity("LINE");
    line->set("end", Vec3{1, 2, 0});
    doc->modelspace().add_entity(line);
    std::string bytes = write_string(*doc);
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"*Model_Space", "$MODEL_SPACE"},
                                   std::pair<std::string, std::string>{"*Paper_Space", "$PAPER_SPACE"}}) {
        // Old and new names are both 12 characters long, so nothing else in the file shifts. The
        // search resumes at the same place and still ends, because the new name does not contain
        // the old one.
        for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at)) bytes.replace(at, from.size(), to);
    }
    // Makes sure the replacement took effect; otherwise the checks below would test an ordinary
    // file.
    ASSERT_EQ(bytes.find("*Model_Space"), std::string::npos);
    auto back = read_bytes(bytes);
    EXPECT_FALSE(back->blocks().find("$MODEL_SPACE"));
    ASSERT_TRUE(back->blocks().find("*Model_Space"));
    EXPECT_EQ(back->modelspace().size(), 1u);
    EXPECT_EQ(back->modelspace()[0]->handle(), line->handle());
    EXPECT_TRUE(back->block_records().has("*Paper_Space"));
    EXPECT_EQ(std::get<std::string>(*back->blocks().get("*Paper_Space")->block()->get("name")), "*Paper_Space");
    // The viewport of the new drawing is still found through the active layout, so the LAYOUT
    // leads to the renamed block.
    EXPECT_EQ(back->layouts().active_layout()->space().query_type("VIEWPORT").size(), 1u);
}

TEST(LegacyWriter, R12LinetypesKeepOnlyTheirDashes) {
    // Complex linetypes (a text and a shape in the pattern) copied into an R12
    // drawing: R12 knows neither element types nor pointers to styles.
    auto src = read_file(fixture_path("complex_linetypes_r2010.dxf"));
    auto dst = new_document(R12);
    Importer imp(*src, *dst);
    imp.import_table_rows("LTYPE", {"GAS_LINE", "FENCELINE1"});
    // Has to run before the save, so that the import is complete when the table is written.
    imp.finalize();
    const Tags tags = read_tags(write_string(*dst), "cp932");
    int dashes = 0;
    bool in_ltype = false;
    std::string row;
    for (const Tag& t : tags) {
        // A code 0 tag starts a new record, so the flag holds from one LTYPE row to the next
        // record. The table's own head, 0/TABLE with 2/LTYPE, does not set it.
        if (t.code == 0) in_ltype = t.value == "LTYPE";
        if (!in_ltype) continue;
        if (t.code == 2) row = t.value;
        // 340 to 369 are pointers to other objects; 74, 75, 46 and 9 describe the shape or text
        // within a pattern. A simple R12 pattern has none of them.
        EXPECT_FALSE((t.code >= 340 && t.code <= 369) || t.code == 74 || t.code == 75 || t.code == 9 || t.code == 46)
            << "code " << t.code << " value " << t.value;
        // The name (2) comes before the elements of a row, so row already names the linetype a 49
        // belongs to. Other linetypes are not counted.
        if (t.code == 49 && (row == "GAS_LINE" || row == "FENCELINE1")) ++dashes;
    }
    // Only the sum of both rows, 7, is checked: dropping an element along with its text or shape
    // would make it smaller.
    EXPECT_EQ(dashes, 3 + 4) << "every element keeps its length";
    auto again = read_bytes(write_string(*dst));
    EXPECT_TRUE(again->linetypes().has("GAS_LINE"));
}

TEST(LegacyWriter, R12LayerNamesTakeUnderscoresForWhatTheCodePageAndTheNameRulesLack) {
    // A file may hold names the table would refuse to make ("/", ":", "|").
    const std::string file = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n9\n$CLAYER\n8\nA/B\n0\nENDSEC\n"
                             "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n70\n3\n"
                             "0\nLAYER\n2\nA/B\n70\n0\n62\n7\n6\nCONTINUOUS\n"
                             "0\nLAYER\n2\nA_B\n70\n0\n62\n7\n6\nCONTINUOUS\n"
                             "0\nLAYER\n2\nA:B\n70\n0\n62\n7\n6\nCONTINUOUS\n0\nENDTAB\n0\nENDSEC\n"
                             "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\nA:B\n10\n0\n20\n0\n11\n1\n21\n0\n"
                             "0\nLINE\n8\nx|y\n10\n0\n20\n0\n11\n1\n21\n0\n0\nENDSEC\n0\nEOF\n";
    auto doc = read_bytes(file);
    // Must come before the renames are asked for, since the code page decides which letters have
    // to give way.
    doc->set_encoding("cp932");
    // Greek and 壁 are in the Japanese code page, the umlauts are not.
    for (const char* name : {"ΛΑΓΕΡÄÜÖ", "壁", "Tschüss"}) doc->layers().add(name);
    // Spelled with a small t on purpose: layer names match regardless of case, so the line belongs
    // to "Tschüss" and must be written on "Tsch_ss", not get a rename of its own.
    add_line(doc->modelspace(), {0, 0, 0}, {1, 0, 0}, {{"layer", std::string("tschüss")}});

    const std::vector<LayerRename> renamed = r12_layer_renames(*doc);
    std::vector<std::pair<std::string, std::string>> got;
    for (const LayerRename& r : renamed) got.emplace_back(r.from, r.to);
    // "A_B" is taken already; a layer that entities name without a row comes last.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"A/B", "A_B_2"}, {"A:B", "A_B_3"}, {"ΛΑΓΕΡÄÜÖ", "ΛΑΓΕΡ___"}, {"Tschüss", "Tsch_ss"}, {"x|y", "x_y"}};
    // "A/B" finds "A_B" taken and gets "A_B_2"; "A:B" finds both taken and gets "A_B_3". Each
    // letter the code page lacks gives one underscore, so ÄÜÖ becomes three. "壁" and "A_B" fit as
    // they are and are not listed.
    EXPECT_EQ(got, expected);

    WriteOptions copy;
    copy.fit_r12_layer_names = true;
    const std::string bytes = write_string(*doc, copy);
    // \U+ starts the escape for a character outside the code page. With fitted names no such
    // character is left to escape.
    EXPECT_EQ(bytes.find("\\U+"), std::string::npos);
    const Tags tags = read_tags(bytes, "cp932");
    for (const char* name : {"ΛΑΓΕΡ___", "A_B_2", "A_B_3", "Tsch_ss", "壁", "A_B"}) EXPECT_TRUE(has_value(tags, 2, name)) << name;
    for (const char* name : {"Tsch_ss", "A_B_3", "x_y"}) EXPECT_TRUE(has_value(tags, 8, name)) << name;
    EXPECT_EQ(header_value(tags, "$CLAYER"), "A_B_2");
    // Written as its own file, the drawing keeps its names; in memory too.
    EXPECT_NE(write_string(*doc).find("\\U+00FC"), std::string::npos);
    EXPECT_TRUE(doc->find_layer("Tschüss"));
}

// Same code page and layer name as in the R12 case above, so the empty list comes from the version
// alone.
TEST(LegacyWriter, LaterVersionsRenameNoLayer) {
    auto doc = new_document(R2000);
    doc->set_encoding("cp932");
    doc->layers().add("Tschüss");
    EXPECT_TRUE(r12_layer_renames(*doc).empty());
}
