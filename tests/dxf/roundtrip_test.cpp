/*
 * Sends whole documents through the loader and the writer and checks that nothing is lost on the
 * way. The usual path is read_file() or new_document(), then write_string(), then read_bytes(),
 * with compare_documents() returning a list of differences that has to be empty. Some tests also
 * compare the written bytes or search them for encoded text. Others cover binary output, the
 * mapping of version codes, objects without owners, and an audit of the sample drawings in the
 * corpus.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "dxf/document/audit.h"
#include "dxf/document/doc_compare.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/entities/factories.h"
#include "dxf/io/codec.h"
#include "dxf/io/encode_rules.h"
#include "dxf/errors.h"
#include "dxf/io/tag_reader.h"
#include "dxf/model/registry.h"
#include "test_files.h"
#include "tests/corpus_dir.h"
#include "tests/test_paths.h"

using namespace pelmio::dxf;
namespace fs = std::filesystem;

namespace {

using test::fixture_path;

// Returns the text from the section's name up to its ENDSEC, or an empty string if the name is not
// found. The search needs CRLF line ends and the group code padded to three columns. Without an
// ENDSEC the rest of the text is returned, as b is then npos.
std::string section(const std::string& text, const std::string& name) {
    std::size_t a = text.find("\r\n  2\r\n" + name + "\r\n");
    if (a == std::string::npos) return {};
    std::size_t b = text.find("\r\nENDSEC\r\n", a);
    return text.substr(a, b - a);
}

} // namespace

TEST(RoundTrip, FixturesKeepEveryObjectsTags) {
    for (const char* name : {"line_with_app_data_r2000.dxf", "line_with_app_data_r2010.dxf", "line_with_app_data_r2018.dxf"}) {
        SCOPED_TRACE(name);
        auto doc = read_file(fixture_path(name));
        // what the fixture holds
        EntityPtr line = std::static_pointer_cast<Entity>(doc->entitydb().get("40"));
        // These facts are checked before the round trip because the comparison alone cannot see
        // them: data dropped on the first read would be missing from both documents, and they
        // would compare equal.
        ASSERT_TRUE(line);
        EXPECT_EQ(line->xdata_apps(), (std::vector<std::string>{"ACAD", "PELMIO"}));
        EXPECT_TRUE(line->get_xdata_list("ACAD", "DSTYLE"));
        EXPECT_TRUE(line->has_app_data("ACME_APP"));
        EXPECT_EQ(line->extension_dict_handle(), "41");
        auto xrec = std::dynamic_pointer_cast<XRecord>(doc->entitydb().get("42"));
        ASSERT_TRUE(xrec);
        EXPECT_EQ(xrec->data().size(), 5u);
        // Types the program does not know have to be kept under their own names, both as an entity
        // and as an object.
        EXPECT_EQ(doc->entitydb().get("43")->dxftype(), "ACME_WIDGET");
        EXPECT_EQ(doc->entitydb().get("51")->dxftype(), "ACME_DATA");
        // Custom properties are expected from R2004 on, so the R2000 fixture is left out here.
        if (doc->dxfversion() >= R2004) {
            ASSERT_EQ(doc->header().custom_properties().size(), 2u);
            EXPECT_EQ(doc->header().custom_properties()[1].first, "図番");
        }
        // read -> write -> read keeps every object
        std::string first = write_string(*doc);
        auto again = read_bytes(first);
        EXPECT_EQ(compare_documents(*doc, *again), std::vector<std::string>{});
        EXPECT_EQ(again->header().custom_properties(), doc->header().custom_properties());
        // a save without edits writes the same bytes again
        EXPECT_EQ(write_string(*again), first);
    }
}

TEST(RoundTrip, OriginalEntityTagsComeBackInTheirOrder) {
    auto doc = read_file(fixture_path("line_with_app_data_r2010.dxf"));
    std::string original = section(read_file_bytes(fixture_path("line_with_app_data_r2010.dxf")), "ENTITIES");
    std::string written = section(write_string(*doc), "ENTITIES");
    // section() returns an empty string when it finds nothing, and two empty strings would compare
    // equal.
    ASSERT_FALSE(original.empty());
    EXPECT_EQ(written, original);
}

TEST(RoundTrip, EveryVersionSavesAndReopens) {
    for (DxfVersion v : {R12, R2000, R2004, R2007, R2010, R2013, R2018}) {
        SCOPED_TRACE(version_code(v));
        auto doc = new_document(v);
        doc->layers().add("壁");
        BlockLayoutPtr door = doc->blocks().new_block("DOOR");
        EntityPtr arc = create_entity("ARC");
        arc->set("radius", 900.0);
        arc->set("end_angle", 90.0);
        door->add_entity(arc);
        EntityPtr insert = create_entity("INSERT");
        // Attribute values are held in a variant, so the string type is spelled out to select the
        // text alternative.
        insert->set("name", std::string("DOOR"));
        insert->set("insert", Vec3{100, 200, 0});
        doc->modelspace().add_entity(insert);
        EntityPtr text = create_entity("TEXT");
        text->set("text", std::string("abc"));
        text->set_layer("壁");
        doc->modelspace().add_entity(text);
        EntityPtr paper_line = create_entity("LINE");
        paper_line->set("end", Vec3{10, 10, 0});
        doc->layouts().get("Layout1")->space().add_entity(paper_line);
        // The version code in the name gives each pass of the loop a file of its own, which is
        // removed at its end.
        fs::path path = fs::temp_directory_path() / ("roundtrip_versions_" + version_code(v) + ".dxf");
        saveas(*doc, path);
        // Saving also makes the path the document's file name.
        EXPECT_EQ(doc->filename(), path);
        auto back = read_file(path);
        EXPECT_EQ(back->dxfversion(), v);
        EXPECT_EQ(compare_documents(*doc, *back), std::vector<std::string>{});
        EXPECT_EQ(back->modelspace().size(), 2u);
        EXPECT_EQ(back->layouts().get("Layout1")->space().size(), 2u); // viewport and line
        EXPECT_TRUE(back->blocks().exists("door"));
        fs::remove(path);
    }
}

TEST(RoundTrip, R2004IsWrittenInCp932WithEscapesForOtherCharacters) {
    auto doc = new_document(R2004);
    doc->set_encoding("cp932");
    EntityPtr text = create_entity("TEXT");
    text->set("text", std::string("日本語 한"));
    doc->modelspace().add_entity(text);
    WriteOptions opt;
    // This rule writes a character that the code page lacks as \U+ and its hexadecimal code in
    // capitals. 한 is U+D55C and not in cp932, while the Japanese characters are written as cp932
    // bytes.
    opt.rule = dxf_uesc_upper;
    std::string bytes = write_string(*doc, opt);
    // The file has to name its code page, since the reader below is not told the encoding.
    EXPECT_NE(bytes.find("ANSI_932"), std::string::npos);
    EXPECT_NE(bytes.find(encode("日本語", "cp932") + " \\U+D55C"), std::string::npos);
    EXPECT_EQ(bytes.find("日本語"), std::string::npos); // no UTF-8 in the file
    auto back = read_bytes(bytes);
    EXPECT_EQ(back->encoding(), "cp932");
    // The handle survives the save, so the original's handle finds the text in the new document.
    EntityPtr t2 = std::static_pointer_cast<Entity>(back->entitydb().get(text->handle()));
    EXPECT_EQ(std::get<std::string>(*t2->get("text")), "日本語 한");
}

TEST(RoundTrip, R2007AndLaterAreUtf8) {
    auto doc = new_document(R2010);
    // From R2007 on DXF is UTF-8, so the code page set here must not affect the bytes: 한 appears
    // as it is, with no escape.
    doc->set_encoding("cp932");
    EntityPtr text = create_entity("TEXT");
    text->set("text", std::string("日本語 한"));
    doc->modelspace().add_entity(text);
    std::string bytes = write_string(*doc);
    EXPECT_NE(bytes.find("日本語 한"), std::string::npos);
}

TEST(RoundTrip, PreservedBytesWriteBackTheSameBytes) {
    std::string bytes = write_string(*new_document(R2000));
    // a layer name with a byte that does not decode in cp1252 (0x81)
    std::size_t at = bytes.find("\r\n  2\r\n0\r\n");
    ASSERT_NE(at, std::string::npos);
    std::string broken = bytes;
    // 10 is the length of the searched text, so exactly that pair is replaced. Z is not a
    // hexadecimal digit and therefore ends the \x81 escape.
    broken.replace(at, 10, std::string("\r\n  2\r\nA\x81Z\r\n"));
    // Preserve carries the undecodable byte along inside the string, so the writer can put the
    // same byte back.
    auto doc = read_bytes(broken, std::nullopt, DecodeErrors::Preserve);
    std::string again = write_string(*doc);
    EXPECT_NE(again.find(std::string("A\x81Z")), std::string::npos);
}

TEST(RoundTrip, BinaryOutputReadsBack) {
    auto doc = read_file(fixture_path("line_with_app_data_r2010.dxf"));
    WriteOptions opt;
    opt.binary = true;
    std::string bytes = write_string(*doc, opt);
    // The reader is not told the format and has to recognise binary DXF from the bytes.
    auto back = read_bytes(bytes);
    EXPECT_EQ(compare_documents(*doc, *back), std::vector<std::string>{});
}

TEST(Loader, VersionsAndEncodings) {
    struct Case { const char* acadver; DxfVersion expected; };
    // Codes without a version of their own move to a supported one: AC1012 and AC1014 (R13 and
    // R14) are treated as R2000, while the older AC1006 and a missing code are treated as R12.
    for (const Case& c : {Case{"AC1012", R2000}, Case{"AC1014", R2000}, Case{"AC1006", R12}, Case{"", R12},
                          Case{"AC1032", R2018}, Case{"AC1024", R2010}}) {
        EXPECT_EQ(load_version(c.acadver), c.expected) << c.acadver;
    }
    auto doc = read_file(fixture_path("line_with_app_data_r2000.dxf"), std::string("cp932"));
    EXPECT_EQ(doc->encoding(), "cp932"); // an explicit encoding wins
    // This fixture is UTF-8. Forcing the wrong code page has to end in a decode error and not in
    // garbled text.
    EXPECT_THROW(read_file(fixture_path("line_with_app_data_r2010.dxf"), std::string("cp1252")), DxfDecodeError);
    EXPECT_THROW(read_bytes("not a drawing at all"), DxfError);
}

TEST(Corpus, EveryFileReadsWritesAndReadsBack) {
    fs::path dir = fs::path(PELMIO_CORPUS_DIR) / "dxf";
    // directory_iterator throws when the directory does not exist, so the corpus check has to come
    // before the loop.
    PELMIO_REQUIRE_CORPUS();
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".dxf") continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++files;
        std::unique_ptr<Document> doc;
        try {
            doc = read_file(entry.path());
        } catch (const DxfError&) {
            // A file that the normal loader refuses goes through recover(), which has to name at
            // least one fix, as something made the first attempt fail.
            RecoverResult r = recover(entry.path());
            EXPECT_FALSE(r.fixes.empty());
            doc = std::move(r.doc);
        }
        ASSERT_TRUE(doc);
        std::string bytes = write_string(*doc);
        auto back = read_bytes(bytes);
        EXPECT_EQ(compare_documents(*doc, *back), std::vector<std::string>{});
        // audit leaves a document that still writes and reads back
        auto audited = read_file(entry.path(), std::nullopt, DecodeErrors::Preserve);
        audit(*audited);
        auto back2 = read_bytes(write_string(*audited));
        EXPECT_EQ(compare_documents(*audited, *back2), std::vector<std::string>{});
        if (audited->dxfversion() >= R2000) {
            // R12 files have no block records, so those are made anew on every read
            AuditReport second = audit(*back2);
            // One audit has to be enough: after a save and a reload a second one finds nothing
            // left to fix. The message is evaluated when the check fails, so front() is not called
            // on an empty list.
            EXPECT_FALSE(second.has_fixes()) << second.fixes.front();
        }
    }
    // Without this an empty directory would count as a pass.
    EXPECT_GT(files, 0u);
}

TEST(Loader, ReadsDecodedLines) {
    std::string bytes = read_file_bytes(fixture_path("line_with_app_data_r2010.dxf"));
    DecodedLineSource lines(bytes, "utf-8");
    // The lines arrive already decoded, a second way into the loader that has to build the same
    // document as reading the file does.
    auto doc = read_lines(lines);
    auto direct = read_file(fixture_path("line_with_app_data_r2010.dxf"));
    EXPECT_EQ(doc->dxfversion(), R2010);
    EXPECT_EQ(compare_documents(*direct, *doc), std::vector<std::string>{});
}

TEST(Loader, ObjectsWithoutOwnersBelongToWhatHoldsThem) {
    // R13 files and some writers leave out the owners: the loader files each object under what holds it.
    auto doc = new_document(R2000);
    doc->blocks().new_block("DOOR");
    EntityPtr insert = add_blockref(doc->modelspace(), "DOOR", {1, 2, 0});
    add_attrib(*insert, "NO", "12", {1, 2, 0});
    add_polyline2d(doc->layouts().get("Layout1")->space(), {{0, 0, 0}, {5, 0, 0}});
    Tags tags = read_tags(write_string(*doc), "cp1252");
    // every object's own owner goes (not the reactors)
    bool head = false, group = false;
    // head is true from an object's 0 tag to its first subclass marker (100), the part that holds
    // the owner. group is true inside a 102 bracket, where 330 tags are reactors. Both flags are
    // captured by reference because they carry over from tag to tag, which relies on the tags
    // being visited in order.
    std::erase_if(tags, [&](const Tag& t) {
        if (t.code == 0) head = true;
        if (t.code == 100) head = false;
        if (t.code == 102) group = t.value != "}";
        if (!head || group || t.code != 330) return false;
        // The owner is the first 330 left in the head. Clearing the flag keeps a later 330 of the
        // same object.
        head = false;
        return true;
    });
    auto ownerless = read_tags_document(tags, "cp1252");
    for (const BlockLayoutPtr& b : ownerless->blocks()) {
        SCOPED_TRACE(b->name());
        // BLOCK and ENDBLK belong to the block record, as do the entities between them.
        EXPECT_EQ(b->block()->owner_value(), b->record_handle());
        EXPECT_EQ(b->endblk()->owner_value(), b->record_handle());
        for (const EntityPtr& e : *b) {
            EXPECT_EQ(e->owner_value(), b->record_handle()) << e->dxftype();
            // Vertices and attributes belong to the entity that carries them and not to the block;
            // the same goes for the closing SEQEND.
            for (const EntityPtr& s : e->sub_entities()) EXPECT_EQ(s->owner_value(), e->handle_value()) << s->dxftype();
            if (e->seqend()) {
                EXPECT_EQ(e->seqend()->owner_value(), e->handle_value());
            }
        }
    }
    const auto root = ownerless->objects().rootdict();
    // Each entry of the root dictionary has to get the dictionary itself as its owner.
    for (const auto& [key, h] : root->entries()) EXPECT_EQ(ownerless->entitydb().get(h)->owner(), root->handle()) << key;
    EXPECT_EQ(compare_documents(*doc, *ownerless), std::vector<std::string>{});
}
