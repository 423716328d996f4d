// Purge: what counts as used (also through handles, extended data, arrow
// spellings, viewports and multiline styles), what is held back or never
// offered, nested definitions coming free one level at a time, and the very
// same objects coming back under their handles on undo.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "core/history/command_history.h"
#include "core/commands/layer_commands.h"
#include "dxf/dimensions/dimstyle_schema.h"
#include "dxf/document/blocks.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/entities/factories.h"
#include "dxf/named/object_types.h"
#include "modules/state/purge/purge.h"
#include "tests/corpus_dir.h"

namespace pelmio::purge {
namespace {

// Runs install_purge() while the program's globals are initialised, ahead of the tests. The comma
// expression gives the call a variable to initialise.
const bool installed = (install_purge(), true);

std::unique_ptr<dxf::Document> fresh() { return dxf::new_document(dxf::R2010); }

/// The names of the removable items of one kind, in plan order.
std::vector<std::string> offered(const PurgePlan& plan, std::string_view kind) {
    std::vector<std::string> out;
    for (const PurgeItem& item : plan.items())
        if (item.kind == kind) out.push_back(item.name);
    return out;
}

// Scans the document afresh on each call, so it reflects the current state and not an earlier
// plan. The name has to match in its exact spelling, unlike the names in keep.
bool is_offered(dxf::Document& doc, std::string_view kind, std::string_view name,
                const std::vector<std::string>& keep = {}) {
    const std::vector<std::string> names = offered(find_unused(doc, keep), kind);
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(FindUnused, ABlockUsedOnlyInsideAnUnusedBlockComesFreeOneLevelAtATime) {
    auto doc = fresh();
    dxf::BlockLayoutPtr a = doc->blocks().new_block("A");
    dxf::add_line(*a, {0, 0, 0}, {1, 0, 0});
    dxf::BlockLayoutPtr b = doc->blocks().new_block("B");
    // B inserts A and nothing inserts B. A therefore counts as used as long as B exists, even
    // though B itself is removable, and the first scan may offer only B.
    dxf::add_blockref(*b, "A", {0, 0, 0});
    dxf::add_line(*b, {0, 0, 0}, {0, 1, 0});
    const PurgePlan first = find_unused(*doc);
    EXPECT_EQ(offered(first, KIND_BLOCK), std::vector<std::string>{"B"});
    // The count covers what B holds directly, the insert and the line, without looking into A.
    EXPECT_EQ(first.unused.at("block").front().detail, "図形 2 個");
    const auto [taken, left] = detach(*doc, first.items());
    EXPECT_TRUE(left.empty());
    EXPECT_EQ(offered(find_unused(*doc), KIND_BLOCK), std::vector<std::string>{"A"});
    // attach returns the entries it could not put back, so an empty result means that everything
    // returned.
    EXPECT_TRUE(attach(*doc, taken).empty());
    // Compares pointers: undo has to return the block itself, since a rebuilt one with the same
    // name would not match.
    EXPECT_EQ(doc->blocks().find("B"), b);
    EXPECT_EQ(offered(find_unused(*doc), KIND_BLOCK), std::vector<std::string>{"B"});
}

TEST(FindUnused, NamesReachedOnlyIndirectlyCountAsUsed) {
    // Each case gives a drawing in which use() creates the named definition together with one
    // indirect reference to it.
    struct Case {
        const char* what;
        std::string_view kind;
        const char* name;
        std::function<void(dxf::Document&)> use;
    };
    const std::vector<Case> cases = {
        {"arrow field of a dimension style", KIND_BLOCK, "ArchTick",
         [](dxf::Document& d) {
             // The style says ArchTick, and a block may carry that arrow name with or without the
             // leading underscore. Both blocks exist here, and this case and the next check that
             // neither spelling is offered.
             d.blocks().new_block("ArchTick");
             d.blocks().new_block("_ArchTick");
             d.dimstyles().add("ARCH")->replace_kept_tags({5}, 0, {dxf::Tag(5, "ArchTick")});
         }},
        {"arrow field of a dimension style, underscore form", KIND_BLOCK, "_ArchTick",
         [](dxf::Document& d) {
             d.blocks().new_block("ArchTick");
             d.blocks().new_block("_ArchTick");
             d.dimstyles().add("ARCH")->replace_kept_tags({5}, 0, {dxf::Tag(5, "ArchTick")});
         }},
        {"$DIMBLK", KIND_BLOCK, "_ArchTick",
         [](dxf::Document& d) {
             d.blocks().new_block("_ArchTick");
             // Only the underscore block exists, so the header value has to be matched to the
             // other spelling.
             d.header().set("$DIMBLK", std::string("ArchTick"));
         }},
        {"extended data 1003", KIND_LAYER, "XD",
         [](dxf::Document& d) {
             d.layers().add("XD");
             // Group 1003 in extended data holds a layer name. It is written in lower case here,
             // so the match must ignore case.
             dxf::add_line(d.modelspace(), {0, 0, 0}, {1, 0, 0})->set_xdata("APP", {dxf::Tag(1003, "xd")});
         }},
        {"extended data 1005", KIND_LAYER, "BYHANDLE",
         [](dxf::Document& d) {
             const std::string h = d.layers().add("BYHANDLE")->handle();
             // Group 1005 holds a handle, so the layer is found through the object behind the
             // handle and its name appears nowhere in the line.
             dxf::add_line(d.modelspace(), {0, 0, 0}, {1, 0, 0})->set_xdata("APP", {dxf::Tag(1005, h)});
         }},
        {"frozen in a viewport", KIND_LAYER, "FROZEN",
         [](dxf::Document& d) {
             d.layers().add("FROZEN");
             auto vp = dxf::add_viewport(*d.blocks().get("*Paper_Space"), {0, 0, 0}, {10, 10}, {0, 0, 0}, 10);
             std::static_pointer_cast<dxf::Viewport>(vp)->set_frozen_layer_names({"FROZEN"});
         }},
        {"linetype of a layer only", KIND_LINETYPE, "PTN_A",
         [](dxf::Document& d) {
             dxf::add_linetype(d, "PTN_A", {2.0, 1.0, -1.0});
             // The line sets no linetype of its own; the pattern is reached only through its
             // layer, and again in another case.
             d.layers().add("L")->set("linetype", std::string("ptn_a"));
             dxf::add_line(d.modelspace(), {0, 0, 0}, {1, 0, 0}, {{"layer", std::string("L")}});
         }},
        {"linetype of a multiline style element", KIND_LINETYPE, "MLT",
         [](dxf::Document& d) {
             dxf::add_linetype(d, "MLT", {2.0, 1.0, -1.0});
             dxf::add_mline_style(d, "WALL", {{0.5, 256, "MLT"}, {-0.5, 256, "BYLAYER"}});
         }},
        {"text of a block nobody inserts", KIND_TEXTSTYLE, "NOTE",
         [](dxf::Document& d) {
             d.styles().add("NOTE");
             // The block may be removed itself, but until that happens its text still needs the
             // style. This is the same one level at a time rule as for nested blocks.
             dxf::add_text(*d.blocks().new_block("UNUSED"), "x", {{"style", std::string("note")}});
         }},
        {"$CLAYER", KIND_LAYER, "HEAD",
         [](dxf::Document& d) {
             d.layers().add("HEAD");
             d.header().set("$CLAYER", std::string("HEAD"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = fresh();
        c.use(*doc);
        EXPECT_FALSE(is_offered(*doc, c.kind, c.name));
        // Looking in the used set as well rules out a pass for another reason: a definition that
        // is merely held back would not be offered either.
        EXPECT_TRUE(collect_used(*doc)[std::string(c.kind)].contains(dxf::name_key(c.name)));
    }
}

TEST(FindUnused, AttachedDataHoldsADefinitionBackAndSpecialBlocksNeverShow) {
    auto doc = fresh();
    // Reactors and extension dictionaries mean that other data is tied to the object, so such a
    // definition is held back and listed in plan.held instead of being offered.
    doc->layers().add("REACT")->set_reactors({"1F"});
    doc->layers().add("XDICT")->new_extension_dict();
    dxf::BlockLayoutPtr held = doc->blocks().new_block("HELD");
    // Here the reactor sits on a line inside the block, which is enough to hold back the whole
    // block.
    dxf::add_line(*held, {0, 0, 0}, {1, 0, 0})->set_reactors({"1F"});
    doc->blocks().new_block("FREE");
    doc->blocks().new_anonymous_block(dxf::AnonymousKind::U);
    doc->blocks().new_anonymous_block(dxf::AnonymousKind::D);
    // Flag 4 marks a block as an external reference. Like the two anonymous blocks above, it is
    // neither offered nor counted as held.
    doc->blocks().new_block("XREF")->block()->set("flags", std::int64_t{4});
    const PurgePlan plan = find_unused(*doc);
    EXPECT_EQ(offered(plan, KIND_BLOCK), std::vector<std::string>{"FREE"});
    EXPECT_TRUE(offered(plan, KIND_LAYER).empty());
    // REACT, XDICT and HELD make the three.
    EXPECT_EQ(plan.held_count(), 3);
    ASSERT_EQ(plan.held.at("layer").size(), 2u);
    EXPECT_EQ(plan.held.at("layer")[0].name, "REACT");
}

TEST(FindUnused, ProtectedNamesAndTheKeptLayerAreNotOffered) {
    auto doc = fresh();
    doc->layers().add("Defpoints");
    doc->layers().add("EMPTY");
    // Adds whichever of the three linetypes a new drawing lacks, so that the check below really
    // has them to leave out.
    for (const char* lt : {"BYBLOCK", "BYLAYER", "Continuous"})
        if (!doc->linetypes().has(lt)) dxf::add_linetype(*doc, lt, {});
    // The kept name is given in lower case on purpose: it has to protect EMPTY all the same.
    const PurgePlan plan = find_unused(*doc, {"empty"});
    for (const PurgeItem& item : plan.items()) EXPECT_FALSE(is_protected(item.kind, item.name)) << item.name;
    // Shows that the Standard styles exist, so their absence from the plan comes from protection
    // and not from empty tables.
    for (const char* kind : {"textstyle", "dimstyle"}) EXPECT_TRUE(table_of(*doc, kind).has("Standard"));
    EXPECT_TRUE(offered(plan, KIND_LAYER).empty());
    EXPECT_EQ(offered(find_unused(*doc), KIND_LAYER), std::vector<std::string>{"EMPTY"});
    // A layer kept at the run stays even when the plan offered it.
    const auto [taken, left] = detach(*doc, {{"layer", "EMPTY", ""}}, {"EMPTY"});
    EXPECT_TRUE(taken.empty());
    // The refused item comes back in left, which tells the caller what was not purged.
    EXPECT_EQ(left.size(), 1u);
}

TEST(FindUnused, ADrawingOfOnlyProtectedAndUsedDefinitionsOffersNothing) {
    auto doc = fresh();
    // Whatever a new drawing brings along, once purged the next scan finds nothing.
    detach(*doc, find_unused(*doc).items());
    // One pass has to be enough for a new drawing, unlike nested blocks, where each pass frees the
    // next level.
    const PurgePlan plan = find_unused(*doc);
    EXPECT_EQ(plan.count(), 0);
    EXPECT_TRUE(plan.items().empty());
}

TEST(Detach, ALinetypeWithAPatternComesBackAsTheSameObjectAndRedoTakesItAgain) {
    auto doc = fresh();
    const dxf::RowPtr dashed = dxf::add_linetype(*doc, "PTN_B", {3.0, 2.0, -1.0});
    const std::string handle = dashed->handle();
    // Taken before the purge, this text is compared as a whole after undo, so it also catches a
    // row that returns at another place or with changed fields.
    const std::string before = dxf::write_string(*doc);
    CommandHistory history;
    auto cmd = std::make_shared<PurgeCommand>(doc.get(), std::vector<PurgeItem>{{"linetype", "PTN_B", ""}});
    history.execute(cmd);
    ASSERT_EQ(cmd->detached.size(), 1u);
    EXPECT_FALSE(doc->linetypes().has("PTN_B"));
    // Purging has to clear the handle from the entity database too, not just the name from the
    // table.
    EXPECT_FALSE(doc->entitydb().contains(handle));
    history.undo();
    // The row found by name and the object found by handle must both be the original one, since
    // other data may refer to either.
    EXPECT_EQ(doc->linetypes().find("PTN_B"), dashed);
    EXPECT_EQ(doc->entitydb().get(handle), dashed);
    EXPECT_EQ(dxf::write_string(*doc), before);
    history.redo();
    EXPECT_FALSE(doc->linetypes().has("PTN_B"));
}

/// Stands for drawing a dimension: it makes its style outside the history
/// when the drawing lacks it, and its entity is what it undoes.
class DrawWithStyle : public Command {
public:
    explicit DrawWithStyle(dxf::Document* doc) : _doc(doc) {}
    void execute() override {
        // The style is added straight to the table and undo() does not remove it, so it outlives
        // the command that made it.
        if (!_doc->dimstyles().has("D")) _doc->dimstyles().add("D");
        _line = dxf::add_line(_doc->modelspace(), {0, 0, 0}, {1, 0, 0});
        // The reference goes by handle, which ties the line to this particular style object and
        // not to whatever is called D later.
        _line->set_xdata("ACAD", {dxf::Tag(1005, _doc->dimstyles().get("D")->handle())});
    }
    void undo() override { _doc->modelspace().delete_entity(_line); }

private:
    // Not owned: the document has to outlive the command and the history that keeps it, so the
    // test declares the document first.
    dxf::Document* _doc;
    dxf::EntityPtr _line;
};

TEST(PurgeCommand, AStyleMadeAgainOutsideTheHistoryIsLeftAloneBothWays) {
    auto doc = fresh();
    const dxf::RowPtr first = doc->dimstyles().add("D");
    CommandHistory history;
    auto purge = std::make_shared<PurgeCommand>(doc.get(), std::vector<PurgeItem>{{"dimstyle", "D", ""}});
    history.execute(purge);
    history.execute(std::make_shared<DrawWithStyle>(doc.get()));
    const dxf::RowPtr second = doc->dimstyles().find("D");
    // Same name, different object. The rest of the test depends on telling the two apart.
    ASSERT_TRUE(second && second != first);
    // The first undo removes only the line, so the second D stays. The second undo then finds the
    // name taken and reports the first D in not_restored instead of overwriting the table.
    history.undo();
    history.undo();
    EXPECT_EQ(doc->dimstyles().find("D"), second);
    ASSERT_EQ(purge->not_restored.size(), 1u);
    EXPECT_EQ(purge->not_restored[0].entry, first);
    // When the purge is redone the line is gone and nothing refers to the second D, yet it is not
    // the object this command took, so it must be left in place and detached ends up empty.
    history.redo();
    history.redo();
    EXPECT_EQ(doc->dimstyles().find("D"), second);
    EXPECT_TRUE(purge->detached.empty());
}

TEST(Detach, AnItemThatBecameUsedOrComesTwiceStays) {
    auto doc = fresh();
    doc->layers().add("LATE");
    doc->layers().add("TWICE");
    dxf::add_line(doc->modelspace(), {0, 0, 0}, {1, 0, 0}, {{"layer", std::string("LATE")}});
    // Use is checked again at the time of the run, so LATE stays although it was asked for. TWICE
    // goes once, its lower case repeat finds nothing more to take, and an unknown kind is refused
    // without an error: three items are left.
    const auto [taken, left] = detach(
        *doc, {{"layer", "LATE", ""}, {"layer", "TWICE", ""}, {"layer", "twice", ""}, {"bogus", "X", ""}});
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].name, "TWICE");
    EXPECT_EQ(left.size(), 3u);
}

TEST(Attach, PutsEntriesBackAtTheirPlacesAndNeverForces) {
    auto doc = fresh();
    for (const char* name : {"L1", "L2", "L3"}) doc->layers().add(name);
    const std::vector<dxf::RowPtr> order = doc->layers().rows();
    // Taken in the opposite order to the table, so attach cannot get the places right by simply
    // appending.
    auto [taken, left] = detach(*doc, {{"layer", "L3", ""}, {"layer", "L1", ""}});
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_TRUE(attach(*doc, taken).empty());
    // Compares row pointers in sequence, which checks identity and position together.
    EXPECT_EQ(doc->layers().rows(), order);

    std::tie(taken, left) = detach(*doc, {{"layer", "L1", ""}, {"layer", "L2", ""}});
    // Differs from L1 only in case, so the name is now occupied. attach hands L1 back and still
    // restores L2: one conflict does not stop the others.
    doc->layers().add("l1");
    const std::vector<Detached> back = attach(*doc, taken);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].name, "L1");
    EXPECT_TRUE(doc->layers().has("L2"));
}

TEST(Texts, SummaryAndCountsFollowTheKindOrder) {
    // Layers come first although linetypes were given first, and kinds with a count of zero are
    // dropped, which leaves an empty text when nothing remains.
    EXPECT_EQ(summary_text({{"linetype", 1}, {"layer", 3}}), "レイヤ 3・線種 1");
    EXPECT_EQ(summary_text({{"layer", 0}}), "");
    const std::map<std::string, int> counts = count_by_kind({{"block", "A", ""}, {"block", "B", ""}});
    // Unlike the summary, the counts have an entry for every kind, so at() works for kinds with no
    // items too.
    EXPECT_EQ(counts.size(), KINDS.size());
    EXPECT_EQ(counts.at("block"), 2);
    EXPECT_EQ(counts.at("dimstyle"), 0);
    EXPECT_EQ(kind_label(KIND_DIMSTYLE), "寸法スタイル");
}

TEST(Corpus, LayersFrozenInViewportsAndBlocksOfDimensionsAreNotOffered) {
    PELMIO_REQUIRE_CORPUS();
    {
        auto doc = dxf::read_file(test::corpus_file("dxf/viewport_frozen_layers.dxf"));
        std::set<std::string> frozen;
        for (const dxf::BlockLayoutPtr& block : doc->blocks()) {
            for (const dxf::EntityPtr& e : *block) {
                if (const auto* vp = dynamic_cast<const dxf::Viewport*>(e.get())) {
                    // Stored through name_key, so that the comparison with the offered names does
                    // not depend on case.
                    for (const std::string& name : vp->frozen_layer_names()) frozen.insert(dxf::name_key(name));
                }
            }
        }
        // Without a frozen layer in the drawing the loop below would pass without testing
        // anything.
        ASSERT_FALSE(frozen.empty());
        for (const std::string& name : offered(find_unused(*doc), KIND_LAYER)) {
            EXPECT_FALSE(frozen.contains(dxf::name_key(name))) << name;
        }
    }
    {
        auto doc = dxf::read_file(test::corpus_file("dxf/dimension_in_block.dxf"));
        int anonymous = 0;
        // is_anonymous() adds 1 or 0, so this counts the blocks with generated names that the
        // purge has to judge.
        for (const dxf::BlockLayoutPtr& block : doc->blocks()) anonymous += block->is_anonymous();
        EXPECT_GT(anonymous, 0);
        detach(*doc, find_unused(*doc).items());
        // What a dimension inside a kept block draws with stays.
        for (const dxf::BlockLayoutPtr& block : doc->blocks()) {
            for (const dxf::EntityPtr& e : *block) {
                if (e->dxftype() != "DIMENSION") continue;
                // The field names the block holding the drawn dimension. It may be empty, and then
                // there is no block to look for.
                const std::string geometry(e->get_text(e->schema().index_of("geometry")));
                if (!geometry.empty()) {
                    EXPECT_TRUE(doc->blocks().exists(geometry)) << geometry;
                }
                // A dimension that names no style falls back to Standard, so that is the style
                // that must have survived.
                EXPECT_TRUE(doc->dimstyles().has(std::string(e->get_text(e->schema().index_of("dimstyle"), "Standard"))));
            }
        }
    }
}

/// The model space and layouts of a drawing as written: what the picture is drawn from.
std::string picture(const dxf::Document& doc) {
    std::string out;
    for (const dxf::BlockLayoutPtr& block : doc.blocks()) {
        // Blocks that are not layouts are skipped. An insert therefore counts by its own tags, and
        // the contents of the block it names are not compared.
        if (!block->is_layout()) continue;
        dxf::Tags tags;
        dxf::WriteContext context;
        context.version = doc.dxfversion();
        for (const dxf::EntityPtr& e : *block) e->export_tags(tags, context);
        for (const dxf::Tag& t : tags) out += std::to_string(t.code) + ' ' + t.value + '\n';
    }
    return out;
}

TEST(Corpus, PurgeAllSavesAPictureThatReopensTheSameAndUndoReturnsEveryHandle) {
    PELMIO_REQUIRE_CORPUS();
    int purged_files = 0;
    for (const auto& file : std::filesystem::directory_iterator(test::corpus_dir() / "dxf")) {
        if (file.path().extension() != ".dxf") continue;
        SCOPED_TRACE(file.path().filename().string());
        std::unique_ptr<dxf::Document> doc;
        try {
            doc = dxf::read_file(file.path());
        } catch (const std::exception&) {
            continue; // a file only the recovering reader opens
        }
        // Keeps the objects as well as their handles, so that the end of the loop can ask for the
        // very same objects and not just for equal handles.
        std::map<dxf::Handle, dxf::ObjectPtr> objects_before;
        for (const auto& [h, obj] : doc->entitydb().objects()) objects_before.emplace(h, obj);
        // Has to be written before detach, as it is the reference for the text after undo.
        const std::string before = dxf::write_string(*doc);
        const Usage used_before = collect_used(*doc);
        const PurgePlan plan = find_unused(*doc);
        // A drawing with nothing to purge proves nothing here and is left out of purged_files.
        if (plan.count() == 0) continue;
        ++purged_files;
        for (const PurgeItem& item : plan.items()) {
            if (item.kind == KIND_BLOCK) {
                // Names of anonymous blocks and layouts start with an asterisk; none of them may
                // be in the plan.
                EXPECT_NE(item.name.front(), '*') << item.name;
            }
        }
        std::string names;
        for (const PurgeItem& item : plan.items()) names += item.kind + ":" + item.name + " ";
        // Adds the purged names to the message of any failure further down.
        SCOPED_TRACE(names);
        const auto [taken, left] = detach(*doc, plan.items());
        EXPECT_TRUE(left.empty());
        EXPECT_EQ(static_cast<int>(taken.size()), plan.count());
        std::string saved;
        try {
            saved = dxf::write_string(*doc);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            attach(*doc, taken);
            continue;
        }
        const std::unique_ptr<dxf::Document> reopened = dxf::read_bytes(saved);
        // Both sides are the purged drawing, one in memory and one after saving and reading, so a
        // difference means that the file did not carry the layouts over unchanged.
        EXPECT_EQ(picture(*reopened), picture(*doc));
        // Whatever was used and had its definition still has it.
        for (std::string_view kind : KINDS) {
            const dxf::Table& table = table_of(*reopened, kind);
            for (const std::string& key : used_before.at(std::string(kind))) {
                if (!table_of(*doc, kind).has(key)) continue;
                EXPECT_TRUE(table.has(key)) << kind << " " << key;
            }
        }
        EXPECT_TRUE(attach(*doc, taken).empty());
        std::size_t same = 0;
        // The count() test comes first because operator[] would insert an empty entry for an
        // unknown handle and change the size compared on the next line.
        for (const auto& [h, obj] : doc->entitydb().objects()) same += objects_before.count(h) && objects_before[h] == obj;
        // Each old handle has to lead to its old object. Handles that were not there before are
        // not counted.
        EXPECT_EQ(same, objects_before.size());
        EXPECT_EQ(dxf::write_string(*doc), before);
    }
    // Guards against a loop that skips nearly every drawing and still passes.
    EXPECT_GT(purged_files, 5);
}

} // namespace
} // namespace pelmio::purge
