/*
 * Tests reading, auditing and recovering of damaged or unusual DXF documents. The RealWorld tests
 * mostly read a file, check what reading alone made of it, run audit, look for words in its report
 * and pass the document to expect_clean_after_audit, which writes it and reads it back. The order
 * matters, because reading mends some faults itself and audit then reports them along with its own
 * repairs. The remaining tests build documents in memory or from bytes and cover recovery, new
 * documents, polylines and object types placed among entities.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "dxf/document/audit.h"
#include "dxf/document/doc_compare.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/errors.h"
#include "dxf/model/registry.h"
#include "report_lines.h"
#include "test_files.h"

using namespace pelmio::dxf;
namespace fs = std::filesystem;

namespace {

using test::fixture_path;

using test::joined;
using test::mentions;

/// After audit the document writes, reads back equal, and a second audit finds nothing.
void expect_clean_after_audit(Document& doc) {
    // Works on what comes back from the written bytes, so a repair that changed the document in
    // memory but did not reach the output is found too.
    auto back = read_bytes(write_string(doc));
    EXPECT_EQ(compare_documents(doc, *back), std::vector<std::string>{});
    // Documents older than R2000 are held to the comparison alone.
    if (doc.dxfversion() >= R2000) {
        AuditReport again = audit(*back);
        EXPECT_FALSE(again.has_fixes()) << joined(again.fixes);
    }
}

} // namespace

TEST(RealWorld, R12WithoutHandlesGetsEverythingCreated) {
    auto doc = read_file(fixture_path("r12_without_handles.dxf"));
    EXPECT_EQ(doc->dxfversion(), R12);
    for (const char* block : {"DOOR", "*Model_Space", "*Paper_Space"}) {
        // The two layout blocks must exist as well as DOOR, each with a record handle and a row in
        // block_records, although the file gives no handles.
        BlockLayoutPtr b = doc->blocks().find(block);
        ASSERT_TRUE(b) << block;
        EXPECT_NE(b->record_handle(), 0u);
        EXPECT_TRUE(doc->block_records().has(block));
    }
    std::set<Handle> handles;
    for (const BlockLayoutPtr& b : doc->blocks()) {
        for (const EntityPtr& e : *b) {
            EXPECT_NE(e->handle_value(), 0u);
            handles.insert(e->handle_value());
        }
    }
    // A set drops repeats, so a handle given to two entities would leave fewer than four. Model
    // space has two of them and paper space one, which leaves one for another block.
    EXPECT_EQ(handles.size(), 4u);
    EXPECT_EQ(doc->modelspace().size(), 2u);
    LayoutPtr paper = doc->layouts().get("Layout1");
    ASSERT_EQ(paper->space().size(), 1u); // the code-67 circle
    EXPECT_EQ(paper->space()[0]->dxftype(), "CIRCLE");
    AuditReport report = audit(*doc);
    // The records and handles were already there before audit ran, as the checks above show. The
    // report still names them, because audit passes on what reading had to create.
    EXPECT_TRUE(mentions(report.fixes, "block records created")) << joined(report.fixes);
    EXPECT_TRUE(mentions(report.fixes, "handles created")) << joined(report.fixes);
    expect_clean_after_audit(*doc);
}

TEST(RealWorld, DuplicateAndEmptyHandlesKeepTheFirstAndRaiseTheSeed) {
    auto doc = read_file(fixture_path("duplicate_handles.dxf"));
    BlockLayout& ms = doc->modelspace();
    ASSERT_EQ(ms.size(), 5u);
    EXPECT_EQ(ms[0]->handle(), "30"); // the first keeps its handle
    // The x of the start point tells which of the entities with handle 30 this is: the one that
    // kept it must be the first in the file.
    EXPECT_EQ(std::get<Vec3>(*ms[0]->get("start")).x, 1.0);
    std::set<Handle> seen;
    for (const EntityPtr& e : ms) {
        // insert reports false for a handle already seen, so each entity must have one of its own,
        // and the database must lead from it back to that same entity.
        EXPECT_TRUE(seen.insert(e->handle_value()).second) << e->handle();
        EXPECT_EQ(doc->entitydb().get(e->handle_value()), e);
    }
    // The new handle must lie above 0x31 and not merely differ from 30, or it could meet another
    // handle of the file.
    EXPECT_GT(ms[1]->handle_value(), 0x31u);
    AuditReport report = audit(*doc);
    EXPECT_TRUE(mentions(report.fixes, "duplicate handle 30")) << joined(report.fixes);
    EXPECT_TRUE(mentions(report.fixes, "without handle")) << joined(report.fixes);
    EXPECT_TRUE(mentions(report.fixes, "$HANDSEED 10 was too low")) << joined(report.fixes);
    auto seed = parse_handle(std::get<std::string>(*doc->header().get("$HANDSEED")));
    ASSERT_TRUE(seed);
    // The seed is the next handle to be given out, so it must be greater than each one in use. The
    // file's value of hexadecimal 10 lay below 30 and would have led to clashes.
    for (const auto& [h, o] : doc->entitydb().objects()) EXPECT_LT(h, *seed);
    expect_clean_after_audit(*doc);
}

TEST(RealWorld, MissingRowsAreKeptByReadingAndAddedByAudit) {
    auto doc = read_file(fixture_path("missing_table_rows.dxf"));
    EntityPtr line = std::static_pointer_cast<Entity>(doc->entitydb().get("40"));
    // The static cast checks nothing and passes a null pointer on, so a missing object has to be
    // caught here.
    ASSERT_TRUE(line);
    EXPECT_EQ(line->layer(), "GHOST");
    EXPECT_EQ(line->linetype(), "DASHDOT");
    // Reading keeps the names an entity uses but adds no rows for them. Only audit fills the
    // tables, so a caller who skips it can meet a layer name without a row.
    EXPECT_FALSE(doc->layers().has("GHOST"));
    EXPECT_FALSE(doc->layers().has("0"));
    AuditReport report = audit(*doc);
    for (const char* layer : {"0", "GHOST", "EXISTING"}) EXPECT_TRUE(doc->layers().has(layer)) << layer;
    for (const char* lt : {"Continuous", "DASHDOT", "ByLayer"}) EXPECT_TRUE(doc->linetypes().has(lt)) << lt;
    for (const char* st : {"Standard", "MINCHO"}) EXPECT_TRUE(doc->styles().has(st)) << st;
    EXPECT_TRUE(mentions(report.fixes, "LAYER GHOST is used but undefined")) << joined(report.fixes);
    // Layer 0 has a message of its own, since it has to exist whether or not an entity uses it.
    EXPECT_TRUE(mentions(report.fixes, "LAYER 0 was missing")) << joined(report.fixes);
    EXPECT_TRUE(doc->rootdict());
    EXPECT_TRUE(doc->layouts().modelspace()->dxf_layout());
    EXPECT_EQ(line->layer(), "GHOST"); // the entity itself is not changed
    expect_clean_after_audit(*doc);
}

TEST(RealWorld, StructureDamage) {
    auto doc = read_file(fixture_path("damaged_section_structure.dxf"));
    BlockLayout& ms = doc->modelspace();
    std::vector<std::string> types;
    for (const EntityPtr& e : ms) types.push_back(e->dxftype());
    // sections out of order and doubled: both ENTITIES sections are read
    EXPECT_EQ(types, (std::vector<std::string>{"POLYLINE", "LINE", "VERTEX", "INSERT", "LINE", "ATTRIB", "CIRCLE"}));
    EntityPtr pline = ms[0];
    EXPECT_EQ(pline->sub_entities().size(), 2u);
    // The SEQEND is there before audit runs, so reading supplied it; the report mentions it
    // further down.
    ASSERT_TRUE(pline->seqend()); // the model needs its SEQEND
    // BLOCK without ENDBLK: the next BLOCK starts a new block
    ASSERT_TRUE(doc->blocks().exists("BOX"));
    EXPECT_EQ(doc->blocks().get("BOX")->size(), 1u);
    EXPECT_EQ(doc->blocks().get("BOX2")->size(), 1u);
    // Sections the model does not interpret are kept raw, in file order, and are written out again
    // at the end of this test.
    ASSERT_EQ(doc->raw_sections().size(), 2u);
    EXPECT_EQ(doc->raw_sections()[0].name, "THUMBNAILIMAGE");
    EXPECT_EQ(doc->raw_sections()[1].name, "ACDSDATA");
    AuditReport report = audit(*doc);
    EXPECT_TRUE(mentions(report.fixes, "without SEQEND")) << joined(report.fixes);
    EXPECT_TRUE(mentions(report.fixes, "without ENDBLK")) << joined(report.fixes);
    EXPECT_TRUE(mentions(report.fixes, "announces ATTRIBs")) << joined(report.fixes);
    EXPECT_TRUE(mentions(report.fixes, "outside its POLYLINE")) << joined(report.fixes);
    types.clear();
    // The report alone would not show that the strays are gone, so the list is taken again after
    // the audit.
    for (const EntityPtr& e : ms) types.push_back(e->dxftype());
    EXPECT_EQ(types, (std::vector<std::string>{"POLYLINE", "LINE", "INSERT", "LINE", "CIRCLE"}));
    std::string bytes = write_string(*doc);
    EXPECT_NE(bytes.find("THUMBNAILIMAGE"), std::string::npos);
    EXPECT_NE(bytes.find("ACDSDATA"), std::string::npos);
    expect_clean_after_audit(*doc);
}

TEST(RealWorld, FilesWithoutSubclassMarkersAreParsedByCode) {
    auto doc = read_file(fixture_path("entities_without_subclass_markers.dxf"));
    EXPECT_EQ(doc->dxfversion(), R2000);
    // The cast to Line is not checked; it relies on the file having a LINE under handle 40.
    auto line = std::static_pointer_cast<Line>(doc->entitydb().get("40"));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->start(), (Vec3{1, 2, 0}));
    EXPECT_EQ(line->end(), (Vec3{3, 4, 0}));
    EXPECT_EQ(line->layer(), "WALL");
    EXPECT_EQ(line->color(), 1);
    EntityPtr text = std::static_pointer_cast<Entity>(doc->entitydb().get("41"));
    EXPECT_EQ(std::get<std::int64_t>(*text->get("valign")), 2);
    EXPECT_EQ(std::get<Vec3>(*text->get("align_point")), (Vec3{5, 0, 0}));
    Tags written = export_tags(*text, R2000);
    // The file had no markers, yet writing for R2000 supplies them: AcDbEntity once and AcDbText
    // twice, as TEXT is laid out in two parts, make 3.
    EXPECT_EQ(std::count_if(written.begin(), written.end(), [](const Tag& t) { return t.code == 100; }), 3);
}

TEST(RealWorld, DanglingLinksAreRepairedOnReadingAndReportedByAudit) {
    auto doc = read_file(fixture_path("dangling_links.dxf"));
    EntityPtr line = std::static_pointer_cast<Entity>(doc->entitydb().get("40"));
    ASSERT_TRUE(line);
    // reading sets the links right, so that a save without audit writes no pointer at nothing
    EXPECT_TRUE(line->reactors().empty());
    EXPECT_FALSE(line->has_extension_dict());
    LayoutPtr paper = doc->layouts().get("Layout1");
    EXPECT_TRUE(paper->dxf_layout());
    // Each repair made while reading leaves a note in load_notes, so it is known even if audit is
    // not called.
    EXPECT_TRUE(mentions(doc->load_notes(), "dangling reactor 998")) << joined(doc->load_notes());
    AuditReport report = audit(*doc);
    // The reactor has already left the line, so audit cannot find it there any more. The message
    // comes through because the report takes over what reading had noted.
    EXPECT_TRUE(mentions(report.fixes, "dangling reactor 998")) << joined(report.fixes);
    EXPECT_TRUE(mentions(report.fixes, "dangling extension dictionary 997")) << joined(report.fixes);
    EXPECT_TRUE(mentions(report.fixes, "dangling owner 999")) << joined(report.fixes);
    EXPECT_TRUE(mentions(report.fixes, "ACAD_GROUP")) << joined(report.fixes);
    EXPECT_TRUE(mentions(report.fixes, "ACAD_LAYOUT")) << joined(report.fixes);
    EXPECT_TRUE(mentions(report.fixes, "without LAYOUT object")) << joined(report.fixes);
    EXPECT_TRUE(line->reactors().empty());
    EXPECT_FALSE(line->has_extension_dict());
    EXPECT_TRUE(paper->dxf_layout());
    EXPECT_TRUE(doc->rootdict()->has("ACAD_GROUP"));
    // Putting the missing dictionaries right must not cost the root dictionary its other entries,
    // such as MY_DATA.
    EXPECT_TRUE(doc->rootdict()->has("MY_DATA"));
    expect_clean_after_audit(*doc);
}

TEST(RealWorld, VersionsFromOldAndNewWriters) {
    struct Case { const char* file; DxfVersion version; const char* encoding; };
    // A version without a model of its own is taken up to the next one that has it: AC1012 is read
    // as R2000 and AC1006 as R12. A file that states no version counts as R12 with cp1252.
    for (const Case& c : {Case{"version_ac1012.dxf", R2000, "cp932"}, Case{"version_ac1006.dxf", R12, "cp1252"},
                          Case{"version_without_acadver.dxf", R12, "cp1252"}, Case{"version_ac1032_utf8.dxf", R2018, "utf-8"}}) {
        SCOPED_TRACE(c.file);
        auto doc = read_file(fixture_path(c.file));
        EXPECT_EQ(doc->dxfversion(), c.version);
        EXPECT_EQ(doc->encoding(), c.encoding);
        EXPECT_EQ(doc->modelspace().size(), 1u);
        auto texts = doc->modelspace().query_type("TEXT");
        if (!texts.empty()) {
            // substr counts bytes, not characters: 3 for the kanji, 1 for the blank and 9 for the
            // three katakana make 13 in UTF-8. Anything after that in the text is left out of the
            // comparison.
            EXPECT_EQ(std::get<std::string>(*texts[0]->get("text")).substr(0, 13), "版 テスト");
        }
        // The report is not looked at; the call is needed for its repairs, which the next check
        // expects to be done.
        audit(*doc);
        expect_clean_after_audit(*doc);
    }
}

TEST(RealWorld, JapaneseFullWidthCaseCollidingAndLongNames) {
    auto doc = read_file(fixture_path("japanese_colliding_and_long_names.dxf"));
    Table& layers = doc->layers();
    EXPECT_TRUE(layers.has("壁"));
    EXPECT_TRUE(layers.has("ｗａｌｌ"));
    std::string long_name;
    // The name has 255 characters but 765 bytes in UTF-8, so a limit counted in bytes would cut it
    // and the lookup would fail.
    for (int i = 0; i < 255; ++i) long_name += "壁";
    EXPECT_TRUE(layers.has(long_name));
    // Lookup ignores case, so two rows that differ only in case compete for one name. Until audit
    // renames the second, it cannot be reached by its own name.
    EXPECT_EQ(layers.get("wall")->name(), "Wall"); // the first of the colliding pair
    AuditReport report = audit(*doc);
    EXPECT_TRUE(mentions(report.fixes, "LAYER WALL collides")) << joined(report.fixes);
    EXPECT_TRUE(layers.has("WALL$1"));
    // After the repair "WALL" still finds the row spelt "Wall", and the renamed row is reached as
    // WALL$1.
    EXPECT_EQ(layers.get("WALL")->name(), "Wall");
    expect_clean_after_audit(*doc);
}

TEST(RealWorld, ExtendedDataEdgeCasesAreKept) {
    auto doc = read_file(fixture_path("extended_data_edge_cases.dxf"));
    EntityPtr line = std::static_pointer_cast<Entity>(doc->entitydb().get("40"));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->xdata_apps(), (std::vector<std::string>{"GHOSTAPP", "ACAD"}));
    const Tags& ghost = line->get_xdata("GHOSTAPP");
    EXPECT_EQ(ghost.size(), 6u); // unbalanced braces kept as read
    EXPECT_EQ(ghost[4].code, 1004);
    // Reading does not register an application that only extended data mentions. No audit runs in
    // this test, so the row found further down comes from writing.
    EXPECT_FALSE(doc->appids().has("GHOSTAPP"));
    auto xrec = std::dynamic_pointer_cast<XRecord>(doc->entitydb().get("50"));
    // The dynamic cast gives null for a missing object as well as for one of another type, and
    // this check catches both.
    ASSERT_TRUE(xrec);
    EXPECT_EQ(xrec->data().size(), 301u);
    auto back = read_bytes(write_string(*doc));
    EXPECT_TRUE(back->appids().has("GHOSTAPP")); // registered on write
    EXPECT_EQ(compare_documents(*doc, *back), std::vector<std::string>{});
    auto xrec2 = std::dynamic_pointer_cast<XRecord>(back->entitydb().get("50"));
    // The comparison of the documents is backed by one of the tags themselves, all 301 of them in
    // order.
    EXPECT_EQ(xrec2->data(), xrec->data());
}

TEST(RealWorld, HundredThousandEntitiesRoundTrip) {
    // The minimal setup leaves out what the entities do not need, so the lines make up nearly the
    // whole document.
    auto doc = new_document(R2010, DocumentSetup::Minimal);
    BlockLayout& ms = doc->modelspace();
    for (int i = 0; i < 100000; ++i) {
        auto l = std::static_pointer_cast<Line>(create_entity("LINE"));
        l->set_start({double(i), 0, 0});
        l->set_end({double(i), 1, 0});
        ms.add_entity(l);
    }
    auto back = read_bytes(write_string(*doc));
    EXPECT_EQ(back->modelspace().size(), 100000u);
    // Equal handle counts show that writing and reading neither lost objects nor made extra ones,
    // which the size of model space alone would not tell.
    EXPECT_EQ(back->handle_count(), doc->handle_count());
    EXPECT_EQ(compare_documents(*doc, *back), std::vector<std::string>{});
}

TEST(Recover, DamagedBytesAreReadAndAudited) {
    std::string bytes = write_string(*read_file(fixture_path("line_with_app_data_r2010.dxf")));
    // Two thirds of the bytes keep the tables but lose the end of the file. The strict reader must
    // refuse this, while recovery returns a document that still has the layer WALL.
    bytes.resize(bytes.size() * 2 / 3); // cut off in the middle
    EXPECT_THROW(read_bytes(bytes), DxfError);
    RecoverResult r = recover_bytes(bytes);
    ASSERT_TRUE(r.doc);
    // Recovery has to say what it mended; a cut file with an empty list of fixes would hide the
    // loss from the caller.
    EXPECT_FALSE(r.fixes.empty());
    EXPECT_TRUE(r.doc->layers().has("WALL"));
    expect_clean_after_audit(*r.doc);
}

TEST(Audit, DimensionWithoutPictureIsKeptAndNoted) {
    auto doc = new_document(R2010);
    EntityPtr dim = doc->new_entity("DIMENSION");
    dim->add_unknown_tag(1, Tag(100, "AcDbDimension"));
    // The dimension names the block *D9 for its picture, and nothing in this test creates such a
    // block.
    dim->add_unknown_tag(1, Tag(2, "*D9"));
    doc->modelspace().add_entity(dim);
    AuditReport report = audit(*doc);
    // The message is sought among the notes and not the fixes: audit points the dimension out by
    // its handle but changes nothing, as the entity holds data worth keeping.
    EXPECT_TRUE(mentions(report.notes, "DIMENSION " + dim->handle())) << joined(report.notes);
    EXPECT_TRUE(dim->is_alive());
    EXPECT_EQ(doc->modelspace().size(), 1u);
}

TEST(Audit, NewDocumentsNeedNoRepair) {
    for (DxfVersion v : {R12, R2000, R2010, R2018}) {
        auto doc = new_document(v);
        AuditReport report = audit(*doc);
        // A repair reported here would mean that new_document and audit disagree about what a
        // complete document contains. The version code in the message tells which round of the
        // loop failed.
        EXPECT_FALSE(report.has_fixes()) << version_code(v) << "\n" << joined(report.fixes);
    }
}

TEST(Storage, AddingAPolylineClosesItWithASeqend) {
    auto doc = new_document(R12);
    EntityPtr pline = doc->new_entity("POLYLINE");
    for (int i = 0; i < 3; ++i) {
        EntityPtr v = doc->new_entity("VERTEX");
        v->set("location", Vec3{double(i), 0, 0});
        // The vertices are added while the polyline is still outside any layout. Storing it below
        // is the step that closes it and sets the owner of the SEQEND.
        pline->add_sub_entity(v);
    }
    doc->modelspace().add_entity(pline);
    ASSERT_TRUE(pline->seqend());
    EXPECT_EQ(pline->seqend()->owner_value(), pline->handle_value());
    // The vertices and the SEQEND belong to the polyline and not to the block that holds it.
    for (const EntityPtr& v : pline->sub_entities()) EXPECT_EQ(v->owner_value(), pline->handle_value());
    auto back = read_bytes(write_string(*doc));
    ASSERT_EQ(back->modelspace().size(), 1u);
    EXPECT_EQ(back->modelspace()[0]->sub_entities().size(), 3u);
    // Reading supplies a missing SEQEND and leaves a note about it, as the damaged file above
    // shows. No note here means that the writer put it into the output.
    EXPECT_FALSE(mentions(back->load_notes(), "SEQEND")) << joined(back->load_notes());
}

TEST(Loader, AnObjectTypeAmongEntitiesLoadsAsAGenericEntity) {
    // A whole file with nothing but an ENTITIES section: no header, no tables and no handles. Each
    // tag takes two lines, the code and then its value.
    std::string bytes = "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nDICTIONARY\r\n  8\r\n0\r\n  3\r\nkey\r\n"
                        "  0\r\nLINE\r\n  8\r\n0\r\n 10\r\n0\r\n 20\r\n0\r\n 11\r\n1\r\n 21\r\n1\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
    auto doc = read_bytes(bytes);
    // Both entries count, so the misplaced DICTIONARY neither stops the reading nor takes the LINE
    // after it along.
    ASSERT_EQ(doc->modelspace().size(), 2u);
    EXPECT_EQ(doc->modelspace()[0]->dxftype(), "DICTIONARY");
    // It must be an entity although its type is normally an object, since model space holds
    // entities and code that walks it relies on that.
    EXPECT_TRUE(doc->modelspace()[0]->is_entity());
    auto back = read_bytes(write_string(*doc));
    EXPECT_EQ(compare_documents(*doc, *back), std::vector<std::string>{});
}
