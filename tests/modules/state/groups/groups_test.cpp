/*
 * Checks that a drawing's groups stay consistent while commands delete, restore, copy, rename and
 * dissolve things. Two records must agree: the ordered handle list a group stores, and the
 * reactors by which each member names its group. Tests mostly drive commands through a
 * CommandHistory and then read both records back; where an entity leaves or returns outside the
 * history, they call groups::after_command themselves and check its pair of counts, returned
 * members first and departed ones second. The hooks set by install_groups and the DETACHED()
 * registry outlive a single test, so tests that use them put them back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/base/user_error.h"
#include "core/history/command_history.h"
#include "core/commands/delete_commands.h"
#include "core/commands/entity_commands.h"
#include "core/commands/named_object_commands.h"
#include "core/history/entity_refs.h"
#include "dxf/document/entity_types.h"
#include "dxf/model/registry.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/errors.h"
#include "dxf/geometry/copies.h"
#include "modules/state/groups/groups.h"
#include "tests/corpus_dir.h"

namespace pelmio {
namespace {

std::shared_ptr<dxf::Document> make_drawing(dxf::DxfVersion version = dxf::R2010) {
    return std::shared_ptr<dxf::Document>(dxf::new_document(version, dxf::DocumentSetup::Minimal).release());
}

std::shared_ptr<dxf::Document> load(const std::string& name) {
    return std::shared_ptr<dxf::Document>(dxf::read_file(test::corpus_file("dxf/" + name)).release());
}

EntityPtr add_line(dxf::Document& doc, double y, const std::string& layer = "0") {
    EntityPtr e = dxf::create_entity("LINE");
    e->set("start", dxf::Vec3{0, y, 0});
    e->set("end", dxf::Vec3{10, y, 0});
    e->set_layer(layer);
    e->set_doc(&doc);
    doc.modelspace().add_entity(e);
    return e;
}

// Keeps the order of its input, so comparing the result with listed() checks a member's place in
// the group as well as its presence.
std::vector<std::string> handles(const std::vector<EntityPtr>& entities) {
    std::vector<std::string> out;
    for (const EntityPtr& e : entities) out.push_back(e->handle());
    return out;
}

/// The group's handle list as stored (dead handles included).
std::vector<std::string> listed(dxf::Document& doc, std::string_view name) {
    auto [stored, g] = groups::find(doc, name);
    // The placeholder keeps a missing group apart from an empty one: a comparison with an empty
    // list fails if the group itself is gone.
    return g ? g->handles() : std::vector<std::string>{"<no group>"};
}

bool names_reactor(const EntityPtr& e, const std::string& handle) {
    const auto r = e->reactors();
    return std::find(r.begin(), r.end(), handle) != r.end();
}

/// The reactors of the drawing's entities that name no object of it.
std::vector<std::string> dangling_reactors(dxf::Document& doc) {
    std::vector<std::string> out;
    for (const auto& [handle, object] : doc.entitydb().objects()) {
        // The database also holds objects that are not graphical entities; the cast yields null
        // for those and they are passed over.
        auto e = std::dynamic_pointer_cast<dxf::Entity>(object);
        if (!e) continue;
        for (const std::string& r : e->reactors()) {
            auto target = doc.entitydb().get(r);
            // A target that is still stored but no longer alive counts as dangling, just like a
            // handle the database does not know.
            if (!target || !target->is_alive()) out.push_back(e->handle() + "->" + r);
        }
    }
    return out;
}

// Each test starts with three lines a, b, c at y = 0, 1, 2, joined in that order in the group 扉.
// The grouping is itself the first step of the history, so a test that undoes one step more than
// it made takes the group away too.
class Groups : public ::testing::Test {
protected:
    void SetUp() override {
        groups::install_groups();
        doc = make_drawing();
        a = add_line(*doc, 0);
        b = add_line(*doc, 1);
        c = add_line(*doc, 2);
        // The getter captures the shared pointer, so the drawing lives at least as long as the
        // history that works on it.
        history.doc_getter = [d = doc] { return d.get(); };
        history.execute(std::make_shared<GroupCommand>(doc.get(), "扉", std::vector<EntityPtr>{a, b, c}));
        group_handle = groups::find(*doc, "扉").second->handle();
    }
    void TearDown() override {
        // The fixture's members die with the test, but these two hooks do not; without the reset a
        // later test would run with them still installed.
        set_groups_service(nullptr);
        set_group_sync(nullptr);
    }

    std::shared_ptr<dxf::Document> doc;
    EntityPtr a, b, c;
    CommandHistory history;
    std::string group_handle;
};

// The middle member is the telling one: putting b back at the end would give a, c, b and fail. The
// second round of redo and undo shows that the place is remembered again each time, not used up by
// the first undo.
TEST_F(Groups, ADeletedMemberLeavesAndItsUndoPutsItBackInPlace) {
    history.execute(std::make_shared<DeleteEntityCommand>(doc.get(), b));
    EXPECT_EQ(listed(*doc, "扉"), handles({a, c}));
    history.undo();
    EXPECT_EQ(listed(*doc, "扉"), handles({a, b, c}));
    EXPECT_TRUE(names_reactor(b, group_handle));
    history.redo();
    EXPECT_EQ(listed(*doc, "扉"), handles({a, c}));
    history.undo();
    EXPECT_EQ(listed(*doc, "扉"), handles({a, b, c}));
}

TEST_F(Groups, TwoMembersDeletedTogetherComeBackInTheirOldOrder) {
    // The entities are passed as c, b, the reverse of their order in the group, so the restored
    // order has to come from the places they held and not from the order of deletion.
    history.execute(std::make_shared<DeleteEntitiesCommand>(doc.get(), std::vector<EntityPtr>{c, b}));
    EXPECT_EQ(listed(*doc, "扉"), handles({a}));
    history.undo();
    EXPECT_EQ(listed(*doc, "扉"), handles({a, b, c}));
}

TEST_F(Groups, ACopyReturningForAnOldMemberTakesItsPlace) {
    // An undo that brings a member back as a new object reports the pair.
    EntityPtr copy = dxf::copy(*b);
    doc->modelspace().add_entity(copy);
    doc->entitydb().destroy(b);
    // b was destroyed without a command, so the sync is called by hand with the pair of old and
    // new entity. The copy takes over b's place, which counts as one return and no departure.
    EXPECT_EQ(groups::after_command(*doc, {{b, copy}}), std::make_pair(1, 0));
    EXPECT_EQ(listed(*doc, "扉"), handles({a, copy, c}));
    EXPECT_TRUE(names_reactor(copy, group_handle));
}

TEST_F(Groups, MembersFollowEveryStepAlsoInGroupsChangedBehindTheSyncsBack) {
    // The sync looks only at the groups of what left since its last run: a
    // member shared by two groups, a group filed and one grown without the
    // groups module, a copy standing in, and more removals at once than the
    // drawing keeps an account of must all come out as a full look would.
    EntityPtr d = add_line(*doc, 3), e = add_line(*doc, 4), f = add_line(*doc, 5), g = add_line(*doc, 6);
    EntityPtr h = add_line(*doc, 7);
    // c now belongs to both 扉 and 窓, so deleting it must shorten two lists and undoing that must
    // restore its place in each.
    history.execute(std::make_shared<GroupCommand>(doc.get(), "窓", std::vector<EntityPtr>{c, d, e}));
    dxf::GroupPtr shelf = dxf::GroupCollection(*doc).new_group("棚");
    // Filled straight through the dxf layer, so the first time the sync has to deal with this
    // group is when f is deleted.
    shelf->set_data({f, g});
    history.execute(std::make_shared<DeleteEntityCommand>(doc.get(), f));
    EXPECT_EQ(listed(*doc, "棚"), handles({g}));
    groups::find(*doc, "窓").second->extend({h});
    history.execute(std::make_shared<DeleteEntitiesCommand>(doc.get(), std::vector<EntityPtr>{e, c, h}));
    EXPECT_EQ(listed(*doc, "扉"), handles({a, b}));
    EXPECT_EQ(listed(*doc, "窓"), handles({d}));
    history.undo();
    EXPECT_EQ(listed(*doc, "扉"), handles({a, b, c}));
    EXPECT_EQ(listed(*doc, "窓"), handles({c, d, e, h}));
    // The direct set_data and extend calls are not steps of the history, so this second undo
    // reaches the deletion of f.
    history.undo();
    EXPECT_EQ(listed(*doc, "棚"), handles({f, g}));

    EntityPtr copy = dxf::copy(*d);
    doc->modelspace().add_entity(copy);
    doc->entitydb().destroy(d);
    EXPECT_EQ(groups::after_command(*doc, {{d, copy}}), std::make_pair(1, 0));
    EXPECT_EQ(listed(*doc, "窓"), handles({c, copy, e, h}));
    history.execute(std::make_shared<DeleteEntityCommand>(doc.get(), copy));
    EXPECT_EQ(listed(*doc, "窓"), handles({c, e, h}));
    history.undo();
    EXPECT_EQ(listed(*doc, "窓"), handles({c, copy, e, h}));

    // b and g stand at the head of a list of 20002 entities, with 20000 ungrouped lines behind
    // them. Their departure must still be noticed when so many others leave in the same step.
    std::vector<EntityPtr> many{b, g};
    for (int i = 0; i < 20000; ++i) many.push_back(add_line(*doc, 10 + i));
    history.execute(std::make_shared<DeleteEntitiesCommand>(doc.get(), many));
    EXPECT_EQ(listed(*doc, "扉"), handles({a, c}));
    EXPECT_EQ(listed(*doc, "棚"), handles({f}));
    history.undo();
    EXPECT_EQ(listed(*doc, "扉"), handles({a, b, c}));
    EXPECT_EQ(listed(*doc, "棚"), handles({f, g}));
    EXPECT_TRUE(dangling_reactors(*doc).empty());
}

TEST_F(Groups, DissolvedAfterADeleteThenBothUndoneGivesTheGroupBackWithoutAStaleReactor) {
    history.execute(std::make_shared<DeleteEntityCommand>(doc.get(), b));
    history.execute(std::make_shared<UngroupCommand>(doc.get(), std::vector<std::string>{"扉"}));
    EXPECT_FALSE(groups::find(*doc, "扉").second);
    // When the group is dissolved b is already off its list, so clearing the reactors of the
    // listed members alone would miss b.
    EXPECT_FALSE(names_reactor(b, group_handle)) << "the dissolved group stays named by the deleted member";
    history.undo(); // the dissolve
    history.undo(); // the delete
    auto [stored, again] = groups::find(*doc, "扉");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->handles(), handles({a, b, c}));
    // The expected handle is read from the restored group and not from group_handle, so the test
    // does not depend on the group keeping its old handle. Comparing the whole list also rules out
    // a second, outdated reactor on b.
    EXPECT_EQ(b->reactors(), std::vector<std::string>{again->handle()});
    EXPECT_TRUE(dangling_reactors(*doc).empty());
}

TEST_F(Groups, AnUndoneGroupingLeavesNoReactorBehind) {
    history.execute(std::make_shared<DeleteEntityCommand>(doc.get(), b));
    history.execute(std::make_shared<UngroupCommand>(doc.get(), std::vector<std::string>{"扉"}));
    history.undo();
    history.undo();
    history.undo(); // the grouping
    for (const EntityPtr& e : {a, b, c}) EXPECT_TRUE(e->reactors().empty()) << e->handle();
    // One redo repeats the grouping but not the deletion that followed it, hence all three members
    // are expected.
    history.redo();
    EXPECT_EQ(listed(*doc, "扉"), handles({a, b, c}));
    EXPECT_TRUE(dangling_reactors(*doc).empty());
}

TEST_F(Groups, CopiesJoinNoGroup) {
    auto paste = std::make_shared<CopyEntityCommand>(doc.get(), b, 5, 5);
    history.execute(paste);
    ASSERT_TRUE(paste->copied);
    EXPECT_TRUE(paste->copied->reactors().empty());
    EXPECT_TRUE(groups::groups_of(*doc, {paste->copied}).empty());
    EXPECT_EQ(listed(*doc, "扉"), handles({a, b, c}));
}

TEST_F(Groups, UnnamedGroupRenamedAndBack) {
    EntityPtr d = add_line(*doc, 3);
    groups::create(*doc, "*A1", {d}, "", true);
    // The lookup ignores case, so "*a1" finds "*A1", and the blanks around the new name are
    // trimmed. Renaming also ends the unnamed state; the undo must restore both name and flag on
    // the same group object.
    auto rename = std::make_shared<RenameGroupCommand>(doc.get(), "*a1", " Doors ");
    history.execute(rename);
    auto [stored, g] = groups::find(*doc, "doors");
    ASSERT_TRUE(g);
    EXPECT_EQ(*stored, "Doors");
    EXPECT_FALSE(groups::is_unnamed(*g));
    history.undo();
    auto [back, same] = groups::find(*doc, "*A1");
    EXPECT_EQ(same, g);
    EXPECT_EQ(back, "*A1");
    EXPECT_TRUE(groups::is_unnamed(*g));
}

TEST_F(Groups, NamesFollowTheRulesOfNamedObjects) {
    groups::create(*doc, "Doors", {});
    // check_name returns the message to show, or an empty string when the name is acceptable. The
    // message quotes the stored spelling "Doors", not the "doors" that was asked for.
    EXPECT_EQ(groups::check_name(*doc, "doors"), "「Doors」という名前がすでにあります。別の名前にしてください");
    // The third argument is the name the group has now, which is left out of the search for
    // clashes.
    EXPECT_EQ(groups::check_name(*doc, "DOORS", "Doors"), "") << "a change of case is no clash";
    EXPECT_EQ(groups::check_name(*doc, "   "), "名前が空です。名前を入れてください");
    EXPECT_NE(groups::check_name(*doc, "a*b"), "");
    EXPECT_EQ(groups::next_name(*doc), "グループ1");
    groups::create(*doc, "グループ1", {});
    EXPECT_EQ(groups::next_name(*doc), "グループ2");
    // A clash the user can resolve is a UserError with a readable message, while naming a group
    // that does not exist is a DxfKeyError.
    EXPECT_THROW(groups::rename(*doc, "Doors", "扉"), UserError);
    EXPECT_THROW(groups::rename(*doc, "nothing", "X"), dxf::DxfKeyError);
    EXPECT_THROW(groups::remove(*doc, "nothing"), dxf::DxfKeyError);
}

TEST_F(Groups, RefusedMembersLeaveNothingBehind) {
    const std::size_t before = groups::iter_groups(*doc).size();
    try {
        groups::create(*doc, "扉", {a});
        FAIL() << "a taken name was accepted";
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "「扉」という名前のグループがすでにあります");
    }
    dxf::BlockLayoutPtr block = doc->blocks().new_block("BLK");
    EntityPtr inside = dxf::create_entity("LINE");
    block->add_entity(inside);
    try {
        // The acceptable member a comes first on purpose: if create attached reactors while still
        // checking, a would keep one from the refused group. The check that a has exactly one
        // reactor would catch that.
        groups::create(*doc, "X", {a, inside});
        FAIL() << "an entity of a block definition joined a group";
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "グループにできない図形があります (モデル空間の図形だけを選んでください)");
    }
    EXPECT_EQ(groups::iter_groups(*doc).size(), before);
    EXPECT_FALSE(names_reactor(a, "X"));
    EXPECT_EQ(a->reactors(), std::vector<std::string>{group_handle});

    auto r12 = make_drawing(dxf::R12);
    try {
        // The member list is empty, so the refusal can come only from the drawing's version and
        // not from an entity.
        groups::create(*r12, "A", {});
        FAIL() << "an R12 drawing took a group";
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "この図面にはグループを残せません");
    }
}

TEST_F(Groups, ExpandGoesOneLevelAndHonoursTheSelectableFlagLayoutAndFilter) {
    EntityPtr d = add_line(*doc, 3);
    EntityPtr e = add_line(*doc, 4, "hidden");
    groups::create(*doc, "G2", {c, d, e});
    EntityPtr f = add_line(*doc, 5);
    groups::create(*doc, "G3", {d, f});
    EntityPtr x = add_line(*doc, 6);
    groups::create(*doc, "off", {x, a})->set_selectable(false);

    // c is in 扉 and G2: both come; d's other group G3 does not.
    EXPECT_EQ(groups::expand(*doc, {c}), (std::vector<EntityPtr>{c, a, b, d, e}));
    const auto shown = [](const EntityPtr& m) { return m->layer() != "hidden"; };
    EXPECT_EQ(groups::expand(*doc, {c}, shown), (std::vector<EntityPtr>{c, a, b, d}));
    // A group that may not be selected as one never grows a selection.
    EXPECT_EQ(groups::expand(*doc, {x}), std::vector<EntityPtr>{x});
    // Members in another layout than the clicked entity stay out.
    dxf::LayoutPtr paper = doc->layouts().get("Layout1");
    ASSERT_TRUE(paper);
    EntityPtr p = dxf::create_entity("LINE");
    paper->block()->add_entity(p);
    auto g = groups::find(*doc, "扉").second;
    // Index 3 is the end of a, b, c. The group now spans two layouts: expand stays within the
    // layout of the entity it starts from, while members still returns all four.
    g->insert(3, p);
    EXPECT_EQ(groups::expand(*doc, {a}), (std::vector<EntityPtr>{a, b, c}));
    EXPECT_EQ(groups::expand(*doc, {p}), std::vector<EntityPtr>{p});
    EXPECT_EQ(handles(groups::members(*g)), handles({a, b, c, p}));
    // groups_of lists each group once, in dictionary order.
    std::vector<std::string> names;
    // d and c both lead to G2, yet it appears once. The group "off" is listed too, since the
    // selectable flag limits expand but not this query. 扉 comes first although its bytes sort
    // after "G2", so the order is not alphabetical.
    for (const auto& [name, each] : groups::groups_of(*doc, {d, c, x})) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"扉", "G2", "G3", "off"}));
}

TEST_F(Groups, DetachedMembersCountAsGoneUntilTheyReturn) {
    // b stays in the drawing's database here; being registered as detached is enough for the sync
    // to drop it from the list and for expand to leave it out.
    DETACHED().add(b);
    EXPECT_EQ(groups::after_command(*doc, {}), std::make_pair(0, 1));
    EXPECT_EQ(listed(*doc, "扉"), handles({a, c}));
    EXPECT_EQ(groups::expand(*doc, {a}), (std::vector<EntityPtr>{a, c}));
    DETACHED().remove(b.get());
    // The same object comes back, so it is paired with itself. It has to leave the registry first,
    // because a detached entity counts as gone.
    EXPECT_EQ(groups::after_command(*doc, {{b, b}}), std::make_pair(1, 0));
    EXPECT_EQ(listed(*doc, "扉"), handles({a, b, c}));
    EXPECT_TRUE(names_reactor(b, group_handle));
}

TEST_F(Groups, RememberedPlacesDoNotKeepEntitiesAlive) {
    EntityPtr d = add_line(*doc, 3);
    groups::create(*doc, "G2", {a, d});
    std::weak_ptr<dxf::Entity> watch = d;
    history.execute(std::make_shared<DeleteEntityCommand>(doc.get(), d));
    EXPECT_EQ(listed(*doc, "G2"), handles({a}));
    // Clearing the history releases the delete command and the entity it holds for undo, and the
    // reset drops the test's own pointer. The drawing lives on, so whatever it remembers about the
    // lost place must not own the entity.
    history.clear();
    d.reset();
    EXPECT_TRUE(watch.expired()) << "the place of a dropped member holds it";
}

TEST(GroupsCopy, CopiesGroupsWithCopiedMembersOnly) {
    auto src = make_drawing();
    auto dst = make_drawing();
    EntityPtr a = add_line(*src, 0), b = add_line(*src, 1);
    groups::create(*src, "G", {a, b});
    groups::create(*src, "Empty", {});
    dxf::LayoutPtr paper = src->layouts().get("Layout1");
    ASSERT_TRUE(paper);
    EntityPtr p = dxf::create_entity("LINE");
    paper->block()->add_entity(p);
    groups::create(*src, "Paper", {p});
    EntityPtr a2 = add_line(*dst, 0), b2 = add_line(*dst, 1);

    // The two lists match by position. Here b has no counterpart, so nothing is copied, not even
    // the empty group, and all three groups count as left out. With equal lists G and Empty go
    // across, and Paper stays behind because p has no copy.
    EXPECT_EQ(groups::copy_groups(*src, *dst, {a, b}, {a2}), std::make_pair(0, 3));
    EXPECT_EQ(groups::copy_groups(*src, *dst, {a, b}, {a2, b2}), std::make_pair(2, 1));
    EXPECT_EQ(listed(*dst, "G"), handles({a2, b2}));
    EXPECT_TRUE(groups::find(*dst, "Empty").second);
    EXPECT_FALSE(groups::find(*dst, "Paper").second);
}

TEST(GroupsCorpus, GroupsFileSavesWithoutDanglingReactorsAfterDissolveAndUndo) {
    PELMIO_REQUIRE_CORPUS();
    groups::install_groups();
    auto doc = load("groups.dxf");
    CommandHistory history;
    history.doc_getter = [doc] { return doc.get(); };
    const auto named = groups::iter_groups(*doc);
    ASSERT_EQ(named.size(), 2u);
    const std::string name = named[0].first;
    const std::vector<EntityPtr> before = groups::members(*named[0].second);
    ASSERT_GE(before.size(), 2u);
    // The second member is taken so that there is a neighbour before it, and a return to the wrong
    // place shows in the comparison with the old order.
    const EntityPtr gone = before[1];

    history.execute(std::make_shared<DeleteEntityCommand>(doc.get(), gone));
    history.execute(std::make_shared<UngroupCommand>(doc.get(), std::vector<std::string>{name}));
    history.undo();
    history.undo();
    auto [stored, again] = groups::find(*doc, name);
    ASSERT_TRUE(again);
    EXPECT_EQ(handles(groups::members(*again)), handles(before));
    EXPECT_TRUE(dangling_reactors(*doc).empty());

    const auto dir = std::filesystem::temp_directory_path() / "pelmio_groups_test";
    std::filesystem::create_directories(dir);
    const auto path = dir / "groups_after_undo.dxf";
    dxf::saveas(*doc, path);
    // Cleared here because GTEST_SKIP below returns from the test and would jump over a reset
    // placed at the end.
    set_groups_service(nullptr);
    set_group_sync(nullptr);

    // An independent reader: every reactor of an entity names an existing
    // object, and every group member names its group.
    const std::string script =
        "import sys, ezdxf\n"
        "d = ezdxf.readfile(sys.argv[1])\n"
        "db = d.entitydb\n"
        "for e in d.modelspace():\n"
        "    for h in e.get_reactors():\n"
        "        assert h in db, (e.dxf.handle, h)\n"
        "for name, g in d.groups:\n"
        "    for m in g:\n"
        "        assert g.dxf.handle in m.get_reactors(), (name, m.dxf.handle)\n"
        "assert len(d.groups) == 2\n";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // Python opens the script.
    std::ofstream(dir / "check.py") << script;
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no independent reader";
    const std::string command = "/usr/bin/python3 -c 'import ezdxf' 2>/dev/null && /usr/bin/python3 " +
                                (dir / "check.py").string() + " " + path.string();
    // A failed assert makes Python exit with a non-zero status, which system() passes on, so zero
    // means that the whole script ran through.
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(GroupsCorpus, AnUncopyableTableReturnsToItsGroupAtItsPlace) {
    PELMIO_REQUIRE_CORPUS();
    groups::install_groups();
    auto doc = load("acad_table_simple.dxf");
    CommandHistory history;
    history.doc_getter = [doc] { return doc.get(); };
    EntityPtr table;
    for (const EntityPtr& e : doc->modelspace().space().entities()) {
        if (e->dxftype() == "ACAD_TABLE") table = e;
    }
    ASSERT_TRUE(table);
    EntityPtr line = add_line(*doc, 0);
    history.execute(std::make_shared<GroupCommand>(doc.get(), "表", std::vector<EntityPtr>{table, line}));
    // A delete that cannot copy its entity holds it detached.
    DETACHED().add(table);
    // Deleting the line runs the sync, which finds the detached table gone as well. Both leave in
    // the same run, and the group stays in the drawing with an empty list.
    history.execute(std::make_shared<DeleteEntityCommand>(doc.get(), line));
    EXPECT_TRUE(groups::find(*doc, "表").second->handles().empty());
    DETACHED().remove(table.get());
    // The table returns while the line is still deleted, and the line follows with the undo. Each
    // must find its place independently for the list to read table, line again.
    EXPECT_EQ(groups::after_command(*doc, {{table, table}}), std::make_pair(1, 0));
    history.undo();
    EXPECT_EQ(listed(*doc, "表"), handles({table, line}));
    set_groups_service(nullptr);
    set_group_sync(nullptr);
}

} // namespace
} // namespace pelmio
