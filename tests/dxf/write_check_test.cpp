/*
 * Writes small drawings, reads the result back as tags and passes them to check_written_tags:
 * untouched, where no finding is allowed, then with one tag damaged at a time, where a certain
 * finding must appear. Later tests go through write_string itself, whose reaction to a finding
 * follows a process-wide mode, so they set it through a guard that restores it. They also write a
 * drawing while an entity is out of it, and the corpus files in text and binary form. The helpers
 * look up a tag by the handle of its object, so damage hits a known place.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "corpus_files.h"
#include "dxf/document/document.h"
#include "dxf/document/write_check.h"
#include "dxf/document/writer.h"
#include "dxf/entities/factories.h"
#include "dxf/errors.h"
#include "dxf/io/tag_reader.h"
#include "dxf/named/sortents.h"
#include "report_lines.h"
#include "type_counts.h"
#include "tests/test_paths.h"

using namespace pelmio::dxf;
using pelmio::dxf::test::joined;

namespace {

/// Sets the process-wide mode for one test and puts the old one back.
class ModeGuard {
public:
    // The old mode is read in the initializer list, before the body sets the new one; read
    // afterwards, the guard would put back its own mode.
    explicit ModeGuard(WriteCheckMode mode) : _old(write_check_mode()) { set_write_check_mode(mode); }
    ~ModeGuard() { set_write_check_mode(_old); }
    // A copy would restore the old mode a second time when it ends, possibly over a mode set in
    // between.
    ModeGuard(const ModeGuard&) = delete;
    ModeGuard& operator=(const ModeGuard&) = delete;

private:
    WriteCheckMode _old;
};

/// Each entity of a layout as its type and handle, in drawing order.
std::vector<std::string> handles_in_order(const BlockLayout& space) {
    // Strings instead of pointers, because the lists of two separate documents are compared: an
    // entity read back is another object, to be matched by type and handle.
    std::vector<std::string> out;
    for (const EntityPtr& e : space) out.push_back(e->dxftype() + " " + e->handle());
    return out;
}

Tags written_tags(const Document& doc) {
    const std::string bytes = write_string(doc);
    TagReader reader(bytes, "utf-8");
    return reader.read_all();
}

/// A drawing with an entity in model space, a compound entity, a block and
/// extended data that points at a layer.
std::unique_ptr<Document> sample_drawing(DxfVersion v) {
    auto doc = new_document(v);
    EntityPtr line = add_line(doc->modelspace(), {0, 0, 0}, {10, 0, 0});
    // The 1005 tag is a pointer by handle inside extended data; the damage cases below aim it at
    // handles that do not exist.
    line->set_xdata("ACAD", {Tag(1000, "link"), Tag(1005, doc->layers().get("0")->handle())});
    // The order of these calls counts: tests take the line as modelspace()[0] and this polyline as
    // modelspace()[1], and need its first vertex as an entity that is written under another
    // entity.
    add_polyline3d(doc->modelspace(), {{0, 0, 0}, {5, 5, 5}});
    BlockLayoutPtr door = doc->blocks().new_block("DOOR");
    add_line(*door, {0, 0, 0}, {0, 900, 0});
    add_line(doc->layouts().get("Layout1")->space(), {1, 1, 0}, {2, 2, 0});
    return doc;
}

/// Index of the "0 TYPE" tag of the object written with `handle`.
std::size_t object_at(const Tags& tags, const std::string& handle) {
    // Only the two tags after a 0 tag are searched. The second place is needed where a name comes
    // first, as in 0 TABLE, 2 LAYER, 5 handle. The bound `i + 2` keeps both looks inside the list.
    for (std::size_t i = 0; i + 2 < tags.size(); ++i) {
        if (tags[i].code != 0) continue;
        for (std::size_t j = i + 1; j <= i + 2; ++j) {
            // DXF gives DIMSTYLE rows their handle under 105 instead of 5.
            if ((tags[j].code == 5 || tags[j].code == 105) && tags[j].value == handle) return i;
        }
    }
    ADD_FAILURE() << "no object " << handle;
    return 0;
}

/// The `nth` tag with `code` of the object written with `handle` (-1: the last).
Tag& tag_of(Tags& tags, const std::string& handle, int code, int nth = 0) {
    const std::size_t at = object_at(tags, handle);
    Tag* last = &tags[at];
    int seen = 0;
    // Starts behind the type tag and stops at the next 0 tag, so a missing code is not taken from
    // the following object.
    for (std::size_t i = at + 1; i < tags.size() && tags[i].code != 0; ++i) {
        if (tags[i].code != code) continue;
        last = &tags[i];
        // `seen` counts from 0, so nth 0 returns the first match. With -1 the comparison never
        // holds and the loop leaves the last match in `last`: for a LAYOUT with a reactor under
        // its first 330 and the block record under its last, 0 gives the former and -1 the latter.
        if (seen++ == nth) return tags[i];
    }
    // A negative nth reports no missing code; the type tag comes back then. Otherwise the failure
    // is recorded and the caller still gets a valid tag to go on with.
    if (nth >= 0) ADD_FAILURE() << "object " << handle << " has no tag " << code;
    return *last;
}

} // namespace

TEST(WriteCheck, FindsNothingInWhatTheWriterWritesInEveryVersion) {
    for (DxfVersion v : {R12, R2000, R2004, R2007, R2010, R2013, R2018}) {
        auto doc = sample_drawing(v);
        // Compared with an empty list instead of asked for emptiness, so a failure prints the
        // findings themselves.
        EXPECT_EQ(check_written_tags(written_tags(*doc), v), std::vector<std::string>{}) << version_code(v);
    }
}

TEST(WriteCheck, NamesTheObjectAndThePointerOfEachFault) {
    auto doc = sample_drawing(R2000);
    const EntityPtr line = doc->modelspace()[0];
    const EntityPtr polyline = doc->modelspace()[1];
    const std::string vertex = polyline->sub_entities().front()->handle();
    const std::string model = doc->modelspace().block_record()->handle();
    BlockLayout& paper = doc->layouts().get("Layout1")->space();
    const ObjectPtr layout = doc->layouts().get("Layout1")->dxf_layout();
    const DictionaryPtr layouts = std::dynamic_pointer_cast<Dictionary>(doc->rootdict()->get_object("ACAD_LAYOUT"));
    const std::string layer = doc->layers().get("0")->handle();
    // The cases below dereference both pointers.
    ASSERT_TRUE(layout && layouts);
    struct Case {
        const char* what;
        std::function<void(Tags&)> damage;
        std::string finding;
    };
    // The damage is done to the tags and not to the document, so the check is tried apart from
    // what the writer does with a bad pointer. A 330 changed without an index is the object's
    // first one: the owner for the LINE, but a reactor for the LAYOUT.
    const Case cases[] = {
        {"a handle twice", [&](Tags& t) { tag_of(t, line->handle(), 5).value = layer; }, "handle " + layer + " written twice"},
        {"an owner at nothing", [&](Tags& t) { tag_of(t, line->handle(), 330).value = "FFFF"; },
         "LINE " + line->handle() + " points with 330 at FFFF, which the file does not hold"},
        {"an entity owned by another block record", [&](Tags& t) { tag_of(t, line->handle(), 330).value = paper.block_record()->handle(); },
         "LINE " + line->handle() + " is owned by " + paper.block_record()->handle() + " but written under block record " + model},
        {"a vertex owned by the block record", [&](Tags& t) { tag_of(t, vertex, 330).value = model; },
         "VERTEX " + vertex + " is owned by " + model + " but written under POLYLINE " + polyline->handle()},
        {"a row owned by another table", [&](Tags& t) { tag_of(t, layer, 330).value = doc->linetypes().head()->handle(); },
         "LAYER " + layer + " is owned by " + doc->linetypes().head()->handle() + " but written under the table"},
        {"a BLOCK owned by the record of another name", [&](Tags& t) { tag_of(t, paper.block()->handle(), 330).value = model; },
         "BLOCK " + paper.block()->handle() + " (*Paper_Space) is owned by the block record " + model + " of *Model_Space"},
        {"a LAYOUT naming another block record", [&](Tags& t) { tag_of(t, layout->handle(), 330, -1).value = model; },
         "LAYOUT " + layout->handle() + " names the block record " + model + ", which names the layout"},
        {"a layout block record without its LAYOUT", [&](Tags& t) { tag_of(t, paper.block_record()->handle(), 340).value = "0"; },
         "BLOCK_RECORD " + paper.block_record()->handle() + " (*Paper_Space) has no layout"},
        {"a reactor at nothing", [&](Tags& t) { tag_of(t, layout->handle(), 330).value = "FFFF"; },
         "LAYOUT " + layout->handle() + " points with 330 at FFFF"},
        {"a dictionary entry at nothing", [&](Tags& t) { tag_of(t, layouts->handle(), 350).value = "FFFF"; },
         "DICTIONARY " + layouts->handle() + " points with 350 at FFFF"},
        {"extended data at nothing", [&](Tags& t) { tag_of(t, line->handle(), 1005).value = "FFFF"; },
         "LINE " + line->handle() + " points with 1005 at FFFF"},
        {"a pointer that is no handle", [&](Tags& t) { tag_of(t, line->handle(), 1005).value = "XYZ"; }, "at 'XYZ', which is not a handle"},
        {"an object without owner", [&](Tags& t) { tag_of(t, layouts->handle(), 330).value = "0"; },
         "DICTIONARY " + layouts->handle() + " has no owner"},
        {"an object without handle", [&](Tags& t) { t.erase(t.begin() + static_cast<std::ptrdiff_t>(object_at(t, line->handle())) + 1); },
         "LINE written without a handle"},
        {"a seed below a handle", [&](Tags& t) {
             // The seed is a header variable and no object, so tag_of cannot reach it: its value
             // sits in the tag after `9 $HANDSEED`. It has to lie above the handles in use, which
             // 1 does not.
             for (std::size_t i = 0; i + 1 < t.size(); ++i) {
                 if (t[i].code == 9 && t[i].value == "$HANDSEED") t[i + 1].value = "1";
             }
         }, "$HANDSEED 1 is not above"},
    };
    const Tags clean = written_tags(*doc);
    // If the undamaged tags had a finding, a case could pass on it without its own damage being
    // noticed.
    ASSERT_EQ(check_written_tags(clean, R2000), std::vector<std::string>{});
    for (const Case& c : cases) {
        // Each case starts from a fresh copy. After the first one the line carries the layer's
        // handle, and the next case would no longer find it.
        Tags tags = clean;
        c.damage(tags);
        const std::vector<std::string> found = check_written_tags(tags, R2000);
        // One damage may lead to several findings, so the expected text only has to be part of one
        // of them.
        const bool named = std::any_of(found.begin(), found.end(), [&](const std::string& f) { return f.find(c.finding) != std::string::npos; });
        EXPECT_TRUE(named) << c.what << ": expected \"" << c.finding << "\" among\n" << joined(found);
    }
}

TEST(WriteCheck, StrictModeRefusesTheWriteAndLogModeWritesAsItIs) {
    auto doc = sample_drawing(R2010);
    doc->modelspace()[0]->set_xdata("ACAD", {Tag(1005, "FFFF")}); // an edit the library does not check
    {
        ModeGuard strict(WriteCheckMode::Strict);
        // GoogleTest allows one stderr capture at a time, so each is ended by GetCapturedStderr
        // before the next block begins its own.
        testing::internal::CaptureStderr();
        EXPECT_THROW(write_string(*doc), DxfConsistencyError);
        // Strict mode logs the finding as well as throwing.
        EXPECT_NE(testing::internal::GetCapturedStderr().find("[dxf] written file: LINE"), std::string::npos);
    }
    {
        ModeGuard log(WriteCheckMode::Log);
        testing::internal::CaptureStderr();
        std::string bytes;
        EXPECT_NO_THROW(bytes = write_string(*doc));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("points with 1005 at FFFF"), std::string::npos);
        EXPECT_NE(bytes.find("1005\r\nFFFF"), std::string::npos); // reported, never mended while writing
    }
    {
        ModeGuard off(WriteCheckMode::Off);
        testing::internal::CaptureStderr();
        EXPECT_NO_THROW(write_string(*doc));
        // With the mode off, the same bad pointer causes neither an exception nor a line of log.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

// An entity taken out of the drawing (held for an undo) or destroyed stays
// named by others: reactors, sort-table rows, extended data, a leader's
// annotation. The file written meanwhile names it nowhere, leaves out the
// objects it owned, and is the original again once the entity is back.
TEST(WriteCheck, PointersAtAnEntityThatLeftTheDrawingAreNotWritten) {
    // Strict mode turns a leftover pointer at the missing entity into an exception, so each
    // no-throw expectation here checks the whole file.
    ModeGuard strict(WriteCheckMode::Strict);
    auto doc = new_document(R2018);
    BlockLayout& msp = doc->modelspace();
    EntityPtr kept = add_line(msp, {0, 0, 0}, {10, 0, 0});
    EntityPtr gone = add_line(msp, {0, 5, 0}, {10, 5, 0});
    // Gives the entity an object of its own, which has to stay out of the file while its owner is
    // away.
    gone->new_extension_dict();
    kept->set_reactors({gone->handle()});
    kept->set_xdata("ACAD", {Tag(1000, "link"), Tag(1005, gone->handle())});
    get_sortents_table(msp, true)->set_row(gone->handle(), "1");
    const std::string original = write_string(*doc);
    const std::string xdict = gone->extension_dict_handle();

    const TakenOut taken = msp.take_out({gone});
    std::string written;
    ASSERT_NO_THROW(written = write_string(*doc));
    const Tags tags = read_tags(written, "utf-8");
    for (const Tag& t : tags) {
        // Searches by pointer code, so a reference is caught in whichever object it stands, not
        // just in the three set up above.
        EXPECT_FALSE(is_pointer_code(t.code) && t.value == gone->handle()) << t.code;
        EXPECT_FALSE(t.code == 5 && t.value == xdict) << "the taken-out entity's dictionary is written";
    }
    msp.put_back(taken);
    // Byte equality shows more than a valid file: the entity is back at its old place in the
    // order, and the write in between changed nothing that gets written.
    EXPECT_EQ(write_string(*doc), original);

    // The reactor, extended data and sort row named the entity again after put_back, so the
    // deletion meets the same pointers as the removal did.
    msp.delete_entity(gone);
    EXPECT_NO_THROW(write_string(*doc));
}

TEST(WriteCheck, EveryCorpusFileWritesConsistentlyInItsOwnVersion) {
    const std::filesystem::path dir = std::filesystem::path(PELMIO_CORPUS_DIR) / "dxf";
    PELMIO_REQUIRE_CORPUS();
    ModeGuard strict(WriteCheckMode::Strict);
    for (const std::filesystem::path& file : test::corpus_dxf_files()) {
        SCOPED_TRACE(file.filename().string());
        auto doc = test::read_corpus_drawing(file);
        // A file that yields no document is passed over, not counted as a failure.
        if (!doc) continue;
        EXPECT_NO_THROW(write_string(*doc));
        WriteOptions binary;
        binary.binary = true;
        std::string bytes;
        EXPECT_NO_THROW(bytes = write_string(*doc, binary));
        // the binary form reads back with every object and every layout's entities in their order (its numbers
        // lose the text's padding, so the tags themselves are not compared)
        std::unique_ptr<Document> back;
        ASSERT_NO_THROW(back = read_bytes(bytes, std::nullopt, DecodeErrors::Preserve));
        // Counts by type show lost objects but not exchanged ones; the comparison per layout below
        // adds the identity and order of the entities.
        EXPECT_EQ(test::losses(test::count_by_type(*doc), test::count_by_type(*back)), std::vector<std::string>{});
        for (const LayoutPtr& layout : doc->layouts().in_tab_order()) {
            if (layout->space().size() == 0) continue; // R12 has no place for empty paper spaces but the first
            // The two documents have separate layout objects, so they are paired by name.
            const LayoutPtr again = back->layouts().find(layout->name());
            ASSERT_TRUE(again) << layout->name();
            EXPECT_EQ(handles_in_order(again->space()), handles_in_order(layout->space())) << layout->name();
        }
    }
}
