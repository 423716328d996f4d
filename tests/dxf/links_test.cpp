/*
 * Checks that the handles by which objects point at each other lead to the right object after
 * reading, auditing and saving. Broken links come from files that hold them, from edits in memory,
 * or from written bytes patched before they are read. The tests then compare the mended pointers
 * and look for the matching text in load_notes after a read or in the fixes of an audit. Two
 * shared helpers check the links between layouts and block records, and that a mended drawing
 * saves and reads again without further change.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "dxf/document/audit.h"
#include "dxf/document/doc_compare.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/factories.h"
#include "dxf/entities/hatch.h"
#include "dxf/named/groups.h"
#include "dxf/named/sortents.h"
#include "dxf/util/parallel.h"
#include "report_lines.h"
#include "test_files.h"
#include "tests/corpus_dir.h"
#include "tests/test_paths.h"

using namespace pelmio::dxf;
namespace fs = std::filesystem;

namespace {

using test::fixture_path;

fs::path corpus(const std::string& name) { return fs::path(PELMIO_CORPUS_DIR) / "dxf" / name; }

using test::joined;
using test::mentions;

// A missing attribute gives an empty string, so a lost link shows up as a failed comparison with a
// real handle instead of a null access. An attribute that is not a string makes std::get throw.
std::string text(const DxfObject& o, const char* attr) {
    auto v = o.get(attr);
    return v ? std::get<std::string>(*v) : std::string();
}

/// What we write reads back as what we had, and (from R2000 on, where the
/// file holds every object) reading it needs no repair and it saves the same.
void expect_stable_round_trip(const Document& doc) {
    const std::string bytes = write_string(doc);
    auto back = read_bytes(bytes, std::nullopt, DecodeErrors::Preserve);
    // Compared with an empty list rather than tested for emptiness, so a failure prints the
    // differences.
    EXPECT_EQ(compare_documents(doc, *back), std::vector<std::string>{});
    // Catches an object silently dropped or added by the read.
    EXPECT_EQ(back->handle_count(), doc.handle_count());
    if (doc.dxfversion() < R2000) return; // R12 has no block records: they are made anew on every read
    EXPECT_TRUE(back->load_notes().empty()) << joined(back->load_notes());
    // Comparing inside EXPECT_TRUE keeps a failure from printing both files in full.
    EXPECT_TRUE(write_string(*back) == bytes) << "a second save writes other bytes";
}

/// Every layout and its block record point at each other, and ACAD_LAYOUT lists the LAYOUT.
void expect_layouts_linked(const Document& doc) {
    // The cast gives null both for a missing entry and for an object of another type. ASSERT
    // leaves only this helper; the calling test goes on.
    auto dict = std::dynamic_pointer_cast<Dictionary>(doc.rootdict()->get_object("ACAD_LAYOUT"));
    ASSERT_TRUE(dict);
    for (const LayoutPtr& l : doc.layouts().all()) {
        SCOPED_TRACE(l->name());
        ASSERT_TRUE(l->dxf_layout());
        // The three checks close a circle: LAYOUT to block record, block record back to LAYOUT,
        // and the dictionary entry under the layout's name to the same LAYOUT. A repair that mends
        // one direction only fails here.
        EXPECT_EQ(text(*l->dxf_layout(), "block_record_handle"), l->block()->block_record()->handle());
        EXPECT_EQ(text(*l->block()->block_record(), "layout_handle"), l->dxf_layout()->handle());
        EXPECT_EQ(dict->get_handle(l->name()), l->dxf_layout()->handle());
    }
}

} // namespace

// When two objects claim one handle, the first keeps it and the later one gets a new handle.
// Pointers at the old number are then ambiguous, and each must end at the object its kind of link
// calls for, not simply at whoever kept the number.
TEST(Links, PointersAtADuplicateHandleFollowTheObjectThatMeantIt) {
    // Two block records, the ACAD_LAYOUT dictionary and a LAYOUT repeat handles
    // of objects written before them and get new ones while reading.
    auto doc = read_file(fixture_path("rehandled_block_records.dxf"));
    BlockLayoutPtr paper = doc->blocks().get("*Paper_Space");
    BlockLayoutPtr arrow = doc->blocks().get("ARROW");
    ObjectPtr layout = doc->layouts().get("Layout1")->dxf_layout();
    auto layouts = std::dynamic_pointer_cast<Dictionary>(doc->rootdict()->get_object("ACAD_LAYOUT"));
    EntityPtr leader = doc->modelspace().query_type("LEADER").at(0);
    ASSERT_TRUE(layout && layouts);
    // Taken from the drawing after reading: the new handles are given out by the reader, so the
    // expected values cannot be written down as constants.
    const std::string paper_record = paper->block_record()->handle();
    const std::string arrow_record = arrow->block_record()->handle();
    // One row per link, both sides as text, so a single loop can check them all and name the one
    // that failed.
    struct Link {
        const char* what;
        std::string got;
        std::string expected;
    };
    const Link links[] = {
        {"the first holders keep their handles", doc->layers().get("0")->handle() + " " + doc->styles().get("Standard")->handle() + " " +
                                                       doc->modelspace().query_type("LINE").at(0)->handle() + " " + (*arrow)[0]->handle(),
         "10 11 30 25"},
        {"the paper block record is new", paper_record == "10" ? "old" : "new", "new"},
        {"BLOCK owner", paper->block()->owner(), paper_record},
        {"ENDBLK owner", paper->endblk()->owner(), paper_record},
        {"paper entity owner", (*paper)[0]->owner(), paper_record},
        {"LAYOUT -> block record", text(*layout, "block_record_handle"), paper_record},
        {"block record -> LAYOUT", text(*paper->block_record(), "layout_handle"), layout->handle()},
        {"root entry ACAD_LAYOUT", doc->rootdict()->get_handle("ACAD_LAYOUT"), layouts->handle()},
        {"ACAD_LAYOUT entry Layout1", layouts->get_handle("Layout1"), layout->handle()},
        {"LAYOUT owner", layout->owner(), layouts->handle()},
        {"LAYOUT reactor", layout->reactors().at(0), layouts->handle()},
        {"Model LAYOUT owner", doc->layouts().get("Model")->dxf_layout()->owner(), layouts->handle()},
        {"block entity owner", (*arrow)[0]->owner(), arrow_record},
        {"dimension override arrow (1005)", leader->get_xdata("ACAD").at(3).value, arrow_record},
    };
    // EXPECT lets the loop run on, so one run shows every link that went wrong.
    for (const Link& l : links) EXPECT_EQ(l.got, l.expected) << l.what;
    // The first row above shows that 30 stayed with the line and 25 with the entity in ARROW, so
    // the LAYOUT and the dictionary must have moved to other handles.
    EXPECT_NE(layout->handle(), "30");
    EXPECT_NE(layouts->handle(), "25");
    EXPECT_TRUE(mentions(doc->load_notes(), "links at the duplicate handle 10 follow BLOCK_RECORD")) << joined(doc->load_notes());
    expect_layouts_linked(*doc);
    // The first read needed repairs; the saved result must need none, so the new handles have to
    // be written consistently everywhere.
    expect_stable_round_trip(*doc);
}

// Covers both directions of the link. In one file a LAYOUT names the block record FFFB and is set
// to 1B; in the other a block record has the layout pointer 0 and is set to 32.
TEST(Links, LayoutsAndTheirBlockRecordsAreLinkedAgainOnReading) {
    PELMIO_REQUIRE_CORPUS();
    struct Case {
        const char* file;
        const char* note;
    };
    for (const Case& c : {Case{"layout_broken_links.dxf", "LAYOUT 1E pointed at the block record FFFB: set to 1B"},
                          Case{"layout_missing_block_record.dxf", "(*Paper_Space0) pointed at the layout 0: set to 32"}}) {
        SCOPED_TRACE(c.file);
        auto doc = read_file(corpus(c.file));
        // The mending must neither drop a layout nor invent one, and must keep their order.
        EXPECT_EQ(doc->layouts().names(), (std::vector<std::string>{"Model", "Layout1", "Layout2"}));
        EXPECT_TRUE(mentions(doc->load_notes(), c.note)) << joined(doc->load_notes());
        expect_layouts_linked(*doc);
        expect_stable_round_trip(*doc);
    }
    // The missing record is made under the handle its BLOCK and LAYOUT name.
    auto doc = read_file(corpus("layout_missing_block_record.dxf"));
    EXPECT_EQ(doc->blocks().get("*Paper_Space0")->block_record()->handle(), "2F");
}

// A block without a name gets one while reading, and the name must hold: the next save and read
// may not name it anew.
TEST(Links, NamelessBlocksAreNamedOnReadingAndComeBackTheSame) {
    PELMIO_REQUIRE_CORPUS();
    // Names are kept in a set, so the order of the blocks in the file plays no part in the
    // comparison.
    struct Case {
        const char* file;
        std::set<std::string> names;
    };
    for (const Case& c : {Case{"r12_blocks_with_no_names.dxf", {"UNNAMED1", "UNNAMED2"}}, Case{"r2000_blocks_with_no_names.dxf", {"Test", "Test2"}}}) {
        SCOPED_TRACE(c.file);
        auto doc = read_file(corpus(c.file));
        std::set<std::string> named;
        for (const BlockLayoutPtr& b : doc->blocks()) {
            // The name in the BLOCK entity must agree with the one the collection uses; if the
            // entity stayed nameless, the next save would write a nameless block again.
            EXPECT_EQ(text(*b->block(), "name"), b->name());
            // The layout blocks are checked above as well, but their names are not among those
            // expected for the file.
            if (!b->is_layout()) named.insert(b->name());
        }
        EXPECT_EQ(named, c.names);
        EXPECT_TRUE(mentions(doc->load_notes(), "without name: named")) << joined(doc->load_notes());
        expect_stable_round_trip(*doc);
    }
}

// Two kinds of dead pointer: a dictionary entry whose object does not exist, which is removed, and
// an owner of 0, which is replaced by the object that holds the reactor.
TEST(Links, PointersAtNothingAreRemovedOnReading) {
    PELMIO_REQUIRE_CORPUS();
    // a dictionary entry "Standard" whose object the file does not hold
    auto styles = read_file(corpus("bin_dxf_r2000.dxf"));
    auto dict = std::dynamic_pointer_cast<Dictionary>(styles->entitydb().get("F"));
    ASSERT_TRUE(dict);
    EXPECT_FALSE(dict->has("Standard"));
    EXPECT_TRUE(mentions(styles->load_notes(), "DICTIONARY F has a dangling entry 2C: removed")) << joined(styles->load_notes());
    expect_stable_round_trip(*styles);
    // image reactors written with owner 0 belong to the image that holds them
    auto images = read_file(corpus("image__images.dxf"));
    // Each pair is checked in both directions: reactor 131 is owned by image 130, and image 130
    // names 131 as its reactor; the same for 139 and 138.
    for (const auto& [reactor, image] : {std::pair{"131", "130"}, std::pair{"139", "138"}}) {
        EXPECT_EQ(images->entitydb().get(reactor)->owner(), image);
        EXPECT_EQ(text(*images->entitydb().get(image), "image_def_reactor_handle"), reactor);
    }
    expect_stable_round_trip(*images);
}

// Gives one line four dead links, each needing its own remedy: the pointer in the xdata becomes 0,
// the reactor is dropped, the material attribute is removed, and the owner is set to the block the
// line lies in.
TEST(Links, AuditMendsWhatAnEditLeftPointingAtNothing) {
    auto doc = new_document(R2018);
    EntityPtr line = add_line(doc->modelspace(), {0, 0, 0}, {1, 0, 0});
    line->set_xdata("ACAD", {Tag(1000, "x"), Tag(1005, "FFF0")});
    line->set_reactors({"FFF1"});
    line->set("material_handle", std::string("FFF2"));
    // Only the owner field changes; the line is still an entity of model space, which is how the
    // audit can find the right owner.
    line->set_owner(0xFFF3);
    AuditReport report = audit(*doc);
    for (const char* fix : {"dangling pointer FFF0 (1005): set to 0", "dangling reactor FFF1", "dangling pointer FFF2 (347): removed",
                            "had owner FFF3: set to " }) {
        EXPECT_TRUE(mentions(report.fixes, fix)) << fix << "\n" << joined(report.fixes);
    }
    // Index 1 still exists because the tag is kept with the value 0; taking it out would shift the
    // values after it.
    EXPECT_EQ(line->get_xdata("ACAD").at(1).value, "0");
    EXPECT_TRUE(line->reactors().empty());
    EXPECT_FALSE(line->has("material_handle"));
    EXPECT_EQ(line->owner_value(), doc->modelspace().record_handle());
    EXPECT_NO_THROW(write_string(*doc));
}

TEST(Links, FixesOfALargeBlockComeOutInTheOrderOfItsEntities) {
    // More entities in model space than one thread checks alone: the checks
    // go over them in ranges side by side, and the fixes must read as one
    // walk over the entities notes them, also for entities either side of
    // where the ranges meet.
    auto doc = new_document(R2018);
    BlockLayout& msp = doc->modelspace();
    const std::string layer = doc->layers().add("L1")->handle();
    // Enough entities to pass the limit up to which one thread does the work alone, whatever that
    // limit is set to.
    const std::size_t count = PASS_ALONE_UP_TO + 5000;
    // Flawed entities go at both ends, in the middle, and on either side of each place where two
    // ranges meet. With 100 entities and 4 threads, r = 1 would mark 24 and 25. The set absorbs
    // positions that coincide, such as the middle and a boundary.
    std::set<std::size_t> marked{0, 1, count / 2, count - 2, count - 1};
    for (std::size_t r = 1; r < PASS_THREADS; ++r) {
        marked.insert(count * r / PASS_THREADS - 1);
        marked.insert(count * r / PASS_THREADS);
    }
    // One list for each kind of fix, since order is compared within a kind and not between kinds.
    std::vector<std::string> owner_fixes, dangling_fixes, typed_fixes;
    for (std::size_t i = 0; i < count; ++i) {
        const Vec3 p{static_cast<double>(i), 0, 0};
        if (!marked.count(i)) {
            add_line(msp, p, p + Vec3{1, 0, 0});
        } else if (i % 2 == 0) {
            // Even positions get a hatch, odd ones a line. The two positions at a boundary are
            // neighbours, so each boundary has one of both.
            const auto hatch = add_hatch(msp);
            hatch->add_polyline_path({p, p + Vec3{1, 0, 0}, p + Vec3{1, 1, 0}}).source_handles = {layer};
            typed_fixes.push_back("HATCH " + hatch->handle() + " points at LAYER " + layer + " (330) where an entity belongs: removed");
        } else {
            EntityPtr line = add_line(msp, p, p + Vec3{1, 0, 0});
            line->set("material_handle", std::string("FFFF0"));
            line->set_owner(0xFFFF1);
            // The expected texts are gathered while the entities are added, so the lists stand in
            // entity order, which is the order the notes must have.
            owner_fixes.push_back("LINE " + line->handle() + " had owner FFFF1: set to " + msp.block_record()->handle());
            dangling_fixes.push_back("LINE " + line->handle() + " has a dangling pointer FFFF0 (347): removed");
        }
    }
    // Picks the notes containing a text and keeps their order. Comparing the result with a whole
    // list thus checks order, number and wording at once.
    auto noted = [](const std::vector<std::string>& notes, const std::string& part) {
        std::vector<std::string> out;
        for (const std::string& n : notes) {
            if (n.find(part) != std::string::npos) out.push_back(n);
        }
        return out;
    };
    const AuditReport report = audit(*doc);
    EXPECT_EQ(noted(report.fixes, " had owner FFFF1"), owner_fixes);
    EXPECT_EQ(noted(report.fixes, " dangling pointer FFFF0"), dangling_fixes);
    // Pointers in type data are checked as a drawing is read.
    auto back = read_bytes(write_string(*doc));
    EXPECT_EQ(noted(back->load_notes(), " where an entity belongs"), typed_fixes);
    for (const EntityPtr& e : back->modelspace()) {
        if (auto hatch = std::dynamic_pointer_cast<Hatch>(e)) {
            EXPECT_TRUE(hatch->paths.at(0).source_handles.empty());
        }
        EXPECT_FALSE(e->has("material_handle"));
        // After the audit, the save and the read, no entity is left with the false owner or the
        // dead material pointer.
        EXPECT_EQ(e->owner_value(), back->modelspace().record_handle());
    }
}

namespace {

/// `bytes` (lines ending in CR LF, as the writer writes them) with the tag
/// `code`/`from` replaced by `code`/`to` inside the object of handle `handle`.
std::string in_object(std::string bytes, const std::string& handle, const std::string& code, const std::string& from,
                      const std::string& to) {
    const std::string nl = "\r\n";
    // The handle tag marks the object and the next code 0 tag its end. Searching from the handle
    // onwards keeps the replacement out of objects written before it.
    const std::size_t at = bytes.find(nl + "  5" + nl + handle + nl);
    const std::size_t end = bytes.find(nl + "  0" + nl, at + 1);
    // The code is used as given, without padding, which suits the three-digit codes passed here;
    // shorter ones are padded by the writer, as in "  5".
    const std::string tag = nl + code + nl + from + nl;
    const std::size_t hit = bytes.find(tag, at);
    // A tag that is not found gives npos, which is never below end, so it fails like one found
    // beyond the object. The handle is tested separately, because with at as npos the search for
    // the end would wrap round to the start.
    EXPECT_TRUE(at != std::string::npos && hit < end) << code << " " << from << " in " << handle;
    // Only the first match is replaced. After a failure the bytes go back unchanged, so the test
    // runs on with the failure recorded.
    if (at != std::string::npos && hit < end) bytes.replace(hit, tag.size(), nl + code + nl + to + nl);
    return bytes;
}

} // namespace

// Builds a drawing with sound links and saves it, then bends single pointers in the bytes, so that
// each flaw is met by the reader just as in a foreign file. Some pointers are aimed at a real
// object of the wrong kind, others at no object at all.
TEST(Links, TypeDataPointingAtNothingOrAtTheWrongKindIsTakenOutOnReading) {
    auto doc = new_document(R2018);
    BlockLayout& msp = doc->modelspace();
    const EntityPtr a = add_line(msp, {0, 0, 0}, {1, 0, 0});
    const EntityPtr b = add_line(msp, {0, 1, 0}, {1, 1, 0});
    const std::string layer = doc->layers().add("L1")->handle();
    const GroupPtr group = GroupCollection(*doc).new_group("G");
    group->set_data({a, b});
    const SortEntsTablePtr sort = get_sortents_table(msp, true);
    sort->set_row(a->handle(), "FF");
    const auto hatch = add_hatch(msp);
    hatch->add_polyline_path({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}).source_handles = {a->handle()};
    auto vp = std::dynamic_pointer_cast<Viewport>(doc->new_entity("VIEWPORT"));
    ASSERT_TRUE(vp);
    vp->set("center", Vec3{100, 100, 0});
    vp->set("width", 80.0);
    vp->set("height", 60.0);
    vp->set("id", std::int64_t{2});
    vp->set_frozen_layer_handles({layer});
    doc->layouts().active_layout()->space().add_entity(vp);
    const auto xrecord = doc->objects().add_xrecord(doc->rootdict()->handle_value());
    doc->rootdict()->set_entry("PELMIO_TEST", xrecord->handle());
    xrecord->set_data({Tag(1, "kept"), Tag(330, b->handle()), Tag(1, "after")});

    std::string bytes = write_string(*doc);
    // The two members cover both flaws: the first now names a layer, which exists but is no
    // entity, the second names FFFE, which does not exist.
    bytes = in_object(bytes, group->handle(), "340", a->handle(), layer);
    bytes = in_object(bytes, group->handle(), "340", b->handle(), "FFFE");
    bytes = in_object(bytes, sort->handle(), "331", a->handle(), layer);
    bytes = in_object(bytes, hatch->handle(), "330", a->handle(), layer);
    // The reverse case: a list of layers is given the handle of a line.
    bytes = in_object(bytes, vp->handle(), "331", layer, a->handle());
    bytes = in_object(bytes, xrecord->handle(), "330", b->handle(), "FFFD");
    auto back = read_bytes(bytes);

    const std::vector<std::string>& notes = back->load_notes();
    // The handles in the notes are those of the original drawing, so they show that the objects
    // kept them through the save. The XRECORD differs from the rest: its pointer is set to 0, not
    // removed.
    for (const std::string& fix :
         {"GROUP " + group->handle() + " points at LAYER " + layer + " (340) where an entity belongs: removed",
          "GROUP " + group->handle() + " has a dangling pointer FFFE (340) in its data: removed",
          "SORTENTSTABLE " + sort->handle() + " points at LAYER " + layer + " (331) where an entity belongs: removed",
          "HATCH " + hatch->handle() + " points at LAYER " + layer + " (330) where an entity belongs: removed",
          "VIEWPORT " + vp->handle() + " points at LINE " + a->handle() + " (331) where a layer belongs: removed",
          "XRECORD " + xrecord->handle() + " has a dangling pointer FFFD (330) in its data: set to 0"}) {
        EXPECT_TRUE(mentions(notes, fix)) << fix << "\n" << joined(notes);
    }
    // Both members are gone but the group itself stays, now empty; the same goes for the sort
    // table.
    EXPECT_TRUE(GroupCollection(*back).get("G")->handles().empty());
    EXPECT_TRUE(find_sortents_table(back->modelspace())->empty());
    auto back_hatch = std::dynamic_pointer_cast<Hatch>(back->entitydb().get(hatch->handle()));
    ASSERT_TRUE(back_hatch);
    EXPECT_TRUE(back_hatch->paths.at(0).source_handles.empty());
    auto back_vp = std::dynamic_pointer_cast<Viewport>(back->entitydb().get(vp->handle()));
    ASSERT_TRUE(back_vp);
    EXPECT_TRUE(back_vp->frozen_layer_handles().empty());
    auto back_xrecord = std::dynamic_pointer_cast<XRecord>(back->entitydb().get(xrecord->handle()));
    ASSERT_TRUE(back_xrecord);
    // The data keeps its places: the pointer stays as 0 between its neighbours.
    EXPECT_EQ(back_xrecord->data(), (Tags{Tag(1, "kept"), Tag(330, "0"), Tag(1, "after")}));
    // What was read now writes without a finding of the writer's check.
    EXPECT_NO_THROW(write_string(*back));

    // The same drawing untouched reads without such a repair.
    auto untouched = read_bytes(write_string(*doc));
    // "belongs" occurs in each wrong-kind note and "in its data" in each dangling one, so these
    // two searches cover both sorts. The patches went into a copy of the bytes, so doc is still
    // the sound drawing.
    EXPECT_FALSE(mentions(untouched->load_notes(), "belongs")) << joined(untouched->load_notes());
    EXPECT_FALSE(mentions(untouched->load_notes(), "in its data")) << joined(untouched->load_notes());
}
