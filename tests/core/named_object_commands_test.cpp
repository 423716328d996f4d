/*
 * Runs the commands for groups, named views, layer states and transparency on small drawings and
 * on the corpus file groups.dxf. Where the feature modules are needed, a fixture puts them into
 * shared service slots before the test and empties the slots afterwards. Most tests send commands
 * through a CommandHistory bound to the drawing and compare names, member handles, table rows or
 * layer properties after execute, undo and redo. Others call a service or a command directly to
 * check refusals and their messages.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/base/user_error.h"
#include "core/history/command_history.h"
#include "core/commands/entity_commands.h"
#include "core/commands/named_object_commands.h"
#include "core/history/entity_refs.h"
#include "core/services/groups.h"
#include "core/services/layer_states.h"
#include "core/services/named_views.h"
#include "core/services/object_names.h"
#include "tests/core/core_fixtures.h"
#include "tests/corpus_dir.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/entities/colors.h"
#include "dxf/errors.h"
#include "dxf/named/table_rows.h"
#include "modules/state/groups/groups.h"
#include "modules/state/layer_states/layer_states.h"
#include "modules/state/named_views/named_views.h"

namespace pelmio {
namespace {

using testing::add_line;
using testing::make_drawing;

using testing::corpus_drawing;

using testing::handles;

/// The named-object commands run through the feature modules, as in the
/// program; each test installs them and leaves the slots empty again.
class InstalledNamedObjects : public ::testing::Test {
protected:
    void SetUp() override {
        groups::install_groups();
        named_views::install_named_views();
        layer_states::install_layer_states();
    }
    // The slots outlive a single test, so whatever stays in them would act on the next one. The
    // sync hook and the name trim are cleared together with the services.
    void TearDown() override {
        set_groups_service(nullptr);
        set_group_sync(nullptr);
        set_named_views_service(nullptr);
        set_layer_states_service(nullptr);
        set_name_trim(nullptr);
    }
};
class GroupCommands : public InstalledNamedObjects {};
class NamedViewCommands : public InstalledNamedObjects {};
class LayerStateCommands : public InstalledNamedObjects {};

LayerProps layer_props(const dxf::RowPtr& row) { return layer_states::read_layer(*row); }

// An unknown name gives an empty list, just like a group without members. Tests that need to tell
// the two apart look at the second value of find().
std::vector<std::string> group_handles(dxf::Document& doc, std::string_view name) {
    auto [stored, g] = groups_service().find(doc, name);
    return g ? handles(g->members()) : std::vector<std::string>{};
}

// Takes LINE entities in modelspace order and returns fewer than n when the drawing does not have
// that many.
std::vector<EntityPtr> first_lines(dxf::Document& doc, std::size_t n) {
    std::vector<EntityPtr> out;
    for (const EntityPtr& e : doc.modelspace().space().entities()) {
        if (out.size() < n && e->dxftype() == "LINE") out.push_back(e);
    }
    return out;
}

// The getter captures the shared_ptr, so the drawing lives as long as the history does, while the
// commands themselves hold only a raw pointer to it.
CommandHistory history_of(const std::shared_ptr<dxf::Document>& doc) {
    CommandHistory h;
    h.doc_getter = [doc] { return doc.get(); };
    return h;
}

/// Stands for an undo that brings an entity back as a new object: the old one
/// is destroyed and a copy takes its place.
class ReplaceByCopyCommand : public Command {
public:
    ReplaceByCopyCommand(dxf::Document* doc_, EntityPtr old_) : doc(doc_), old(std::move(old_)) {}
    // The copy has to be taken while the original still exists, and the notice goes out last, when
    // the copy already stands in modelspace. Commands and groups that are rebound by the notice
    // then refer to an entity that is really in the drawing.
    void execute() override {
        copy = old->copy_entity();
        doc->modelspace().delete_entity(old);
        doc->modelspace().add_entity(copy);
        note_entity_replaced(old, copy);
    }
    // Does nothing, so the history can step back past this command while the copy stays. Older
    // steps then have to work with the copy, which is what the tests want to see.
    void undo() override {}
    dxf::Document* command_doc() const override { return doc; }
    dxf::Document* doc;
    EntityPtr old;
    // Null until execute has run; the tests read its handle afterwards.
    EntityPtr copy;
};

TEST_F(GroupCommands, RedoneGroupTakesTheMemberThatAnUndoneDeleteBroughtBack) {
    PELMIO_REQUIRE_CORPUS();
    auto doc = corpus_drawing("groups.dxf");
    ASSERT_TRUE(doc);
    const auto lines = first_lines(*doc, 3);
    ASSERT_EQ(lines.size(), 3u);
    CommandHistory h = history_of(doc);

    // The blanks around the name are trimmed before it is stored, so the group is found as "扉" and
    // the description shows it without them.
    auto group = std::make_shared<GroupCommand>(doc.get(), "  扉 ", lines);
    h.execute(group);
    EXPECT_EQ(group->description(), "グループにする「扉」(3 個)");
    EXPECT_EQ(group_handles(*doc, "扉"), handles(lines));

    // deleting a member takes it out of the group; its undo puts it back in place
    h.execute(std::make_shared<DeleteEntityCommand>(doc.get(), lines[1]));
    EXPECT_EQ(groups_service().find(*doc, "扉").second->handles(),
              (std::vector<std::string>{lines[0]->handle(), lines[2]->handle()}));
    h.undo();
    EXPECT_EQ(groups_service().find(*doc, "扉").second->handles(), handles(lines));

    h.undo(); // the grouping
    EXPECT_FALSE(groups_service().find(*doc, "扉").second);
    // The deleted line has been brought back in the meantime, so the redone grouping has to take
    // the entity that now stands in the drawing.
    h.redo();
    EXPECT_EQ(group_handles(*doc, "扉"), handles(lines));
    EXPECT_NO_THROW(dxf::write_string(*doc));
}

TEST_F(GroupCommands, RebindingReachesTheMembersOfCommandsAndSnapshots) {
    PELMIO_REQUIRE_CORPUS();
    auto doc = corpus_drawing("groups.dxf");
    ASSERT_TRUE(doc);
    const auto lines = first_lines(*doc, 3);
    CommandHistory h = history_of(doc);

    auto group = std::make_shared<GroupCommand>(doc.get(), "G3", lines);
    h.execute(group);
    auto replace = std::make_shared<ReplaceByCopyCommand>(doc.get(), lines[1]);
    h.execute(replace);
    // The notice has changed the command's own member list, while the local `lines` still holds
    // the replaced original. The expected handles therefore take the middle one from the copy.
    ASSERT_EQ(group->members.at(1), replace->copy);
    // the group sync put the copy where the old entity stood
    EXPECT_EQ(group_handles(*doc, "G3"),
              (std::vector<std::string>{lines[0]->handle(), replace->copy->handle(), lines[2]->handle()}));
    h.undo(); // the replacement (a no-op)
    h.undo(); // the grouping
    // The redo builds the group from the rebound member list; with the old pointer it would group
    // an entity that is no longer in modelspace.
    h.redo();
    EXPECT_EQ(group_handles(*doc, "G3"),
              (std::vector<std::string>{lines[0]->handle(), replace->copy->handle(), lines[2]->handle()}));

    // the snapshots an ungrouping keeps are rebound too
    const auto g2 = group_handles(*doc, "G2");
    ASSERT_EQ(g2.size(), 8u);
    // The name is given in lower case on purpose: groups are found without regard to case, so this
    // removes G2.
    auto ungroup = std::make_shared<UngroupCommand>(doc.get(), std::vector<std::string>{"g2"});
    h.execute(ungroup);
    EXPECT_EQ(ungroup->description(), "グループを解く (1 個)");
    ASSERT_EQ(ungroup->_snaps.size(), 1u);
    // Once the group is gone, the snapshot held by the command is what remembers its members, so
    // the replacement below has to reach into it.
    const EntityPtr member = ungroup->_snaps[0].members.at(3);
    auto replace2 = std::make_shared<ReplaceByCopyCommand>(doc.get(), member);
    h.execute(replace2);
    EXPECT_EQ(ungroup->_snaps[0].members.at(3), replace2->copy);
    h.undo();
    h.undo(); // the ungrouping
    std::vector<std::string> expected = g2;
    // Position matters as well as membership: the copy must come back as the fourth of the eight
    // members.
    expected[3] = replace2->copy->handle();
    EXPECT_EQ(group_handles(*doc, "G2"), expected);
    EXPECT_NO_THROW(dxf::write_string(*doc));
}

TEST_F(GroupCommands, FailedUngroupRestoresTheGroupsItHadRemoved) {
    PELMIO_REQUIRE_CORPUS();
    auto doc = corpus_drawing("groups.dxf");
    ASSERT_TRUE(doc);
    const auto g1 = group_handles(*doc, "G1");
    const auto g2 = group_handles(*doc, "G2");
    ASSERT_EQ(g1.size(), 5u);
    CommandHistory h = history_of(doc);
    // G1 and G2 exist and G9 does not, so the failure comes after groups have already been
    // removed. The command must put these back itself, because a step that throws is not recorded
    // and no undo will follow. Its snapshots are emptied too, so nothing can be restored twice.
    auto ungroup = std::make_shared<UngroupCommand>(doc.get(), std::vector<std::string>{"G1", "G2", "G9"});
    EXPECT_THROW(h.execute(ungroup), dxf::DxfKeyError);
    EXPECT_FALSE(h.can_undo());
    EXPECT_EQ(group_handles(*doc, "G1"), g1);
    EXPECT_EQ(group_handles(*doc, "G2"), g2);
    EXPECT_TRUE(ungroup->_snaps.empty());
}

TEST_F(GroupCommands, RenameKeepsTheStoredSpellingForItsUndo) {
    PELMIO_REQUIRE_CORPUS();
    auto doc = corpus_drawing("groups.dxf");
    ASSERT_TRUE(doc);
    CommandHistory h = history_of(doc);
    // The lookup accepts "g1", but the command remembers the stored spelling "G1". An undo that
    // used the typed spelling would leave the group with a different name from the one it had.
    auto rename = std::make_shared<RenameGroupCommand>(doc.get(), "g1", " Doors ");
    h.execute(rename);
    EXPECT_EQ(rename->old, "G1");
    EXPECT_EQ(rename->description(), "グループの名前を変える「G1」→「Doors」");
    EXPECT_EQ(groups_service().find(*doc, "doors").first, "Doors");
    h.undo();
    EXPECT_EQ(groups_service().find(*doc, "g1").first, "G1");
    EXPECT_FALSE(groups_service().find(*doc, "Doors").second);

    // the name rules and taken names refuse, and nothing changes
    for (const char* bad : {"G2", "a|b", "  "}) {
        EXPECT_THROW(h.execute(std::make_shared<RenameGroupCommand>(doc.get(), "G1", bad)), UserError) << bad;
    }
    EXPECT_THROW(h.execute(std::make_shared<RenameGroupCommand>(doc.get(), "nope", "X")), dxf::DxfKeyError);
    EXPECT_EQ(groups_service().find(*doc, "G1").first, "G1");
}

TEST_F(GroupCommands, ServiceRefusesWithTheMessagesUsersSee) {
    auto doc = make_drawing();
    EntityPtr a = add_line(*doc, {0, 0, 0}, {1, 0, 0});
    groups_service().create(*doc, "A", {a});
    try {
        groups_service().create(*doc, "a", {a});
        FAIL() << "a taken name was accepted";
    } catch (const UserError& e) {
        // The request was for "a", but the message quotes the stored "A": the clash is found
        // without regard to case and the existing group is the one named.
        EXPECT_STREQ(e.what(), "「A」という名前のグループがすでにあります");
    }
    // This line lives in a block definition and not in a layout. One such member is enough to
    // refuse the whole group, and nothing is stored under the name.
    EntityPtr in_block = doc->new_entity("LINE");
    doc->blocks().new_block("B")->add_entity(in_block);
    EXPECT_THROW(groups_service().create(*doc, "C", {a, in_block}), UserError);
    EXPECT_FALSE(groups_service().find(*doc, "C").second);

    // DXF keeps groups in the OBJECTS section, which R12 does not have, so the service refuses
    // even an empty group there.
    auto r12 = dxf::new_document(dxf::R12);
    try {
        groups_service().create(*r12, "A", {});
        FAIL() << "an R12 drawing took a group";
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "この図面にはグループを残せません");
    }
    // an unnamed group of another program keeps its name
    GroupSnapshot snap = groups_service().remove(*doc, "A");
    // Editing the snapshot imitates a group written elsewhere. A restore takes the name and the
    // unnamed flag as they stand in the snapshot.
    snap.name = "*A7";
    snap.unnamed = true;
    groups_service().restore(*doc, snap);
    auto [stored, g] = groups_service().find(*doc, "*a7");
    ASSERT_TRUE(g);
    EXPECT_EQ(*stored, "*A7");
    EXPECT_TRUE(g->unnamed());
    EXPECT_TRUE(groups_service().rename(*doc, "*A7", "Named"));
    EXPECT_FALSE(g->unnamed());
    // The ordinary rename cleared the unnamed flag, so the way back has to be told to set it again
    // along with the name.
    groups_service().rename_back(*doc, "Named", "*A7", true);
    EXPECT_TRUE(g->unnamed());
    // Both renames keep the same group object, so a pointer obtained before them remains valid.
    EXPECT_EQ(groups_service().find(*doc, "*A7").second, g);
}

TEST_F(NamedViewCommands, RedoAndUndoBringTheSameViewEntryBack) {
    auto doc = make_drawing();
    CommandHistory h = history_of(doc);
    auto add = std::make_shared<AddNamedViewCommand>(doc.get(), " 正面 ", AddNamedViewCommand::Rect{10, 20, 300, 200});
    h.execute(add);
    EXPECT_EQ(add->description(), "名前付きビューを残す「正面」");
    const dxf::RowPtr view = doc->views().get("正面");
    const std::string handle = view->handle();
    EXPECT_EQ(std::get<dxf::Vec3>(*view->get("direction")), (dxf::Vec3{0, 0, 1}));
    // The third number of the rectangle is the width itself and not a right edge: with a left edge
    // of 10 the view is 300 wide, not 290.
    EXPECT_EQ(std::get<double>(*view->get("width")), 300.0);
    h.undo();
    EXPECT_FALSE(doc->views().has("正面"));
    h.redo();
    // This compares pointers: the redo must put the very same row back and not build an equal one.
    // The handle then stays the same, and later commands that hold the row still refer to the one
    // in the table.
    EXPECT_EQ(doc->views().get("正面"), view);
    EXPECT_EQ(view->handle(), handle);

    auto del = std::make_shared<DeleteNamedViewCommand>(doc.get(), "正面");
    h.execute(del);
    EXPECT_FALSE(doc->views().has("正面"));
    h.undo();
    EXPECT_EQ(doc->views().get("正面"), view);
    // After the undo the table has the row again and the command lets go of it.
    EXPECT_FALSE(del->_view);

    // a name another program wrote comes back unchecked
    view->set_name("A:B");
    // The name was set on the row directly, past the table, so the lookup keys have to be rebuilt
    // before the new name can be found.
    doc->views().reindex();
    auto rename = std::make_shared<RenameNamedViewCommand>(doc.get(), "a:b", "北面");
    h.execute(rename);
    EXPECT_EQ(rename->old, "A:B");
    h.undo();
    EXPECT_EQ(doc->views().get("A:B"), view);
    EXPECT_NO_THROW(dxf::write_string(*doc));
}

TEST_F(NamedViewCommands, AddRefusesBadRectanglesAndNames) {
    auto doc = make_drawing();
    const double nan = std::nan("");
    // A zero width, a negative height and a NaN coordinate are refused with the same message. NaN
    // needs its own check, because every ordering comparison with it is false and a plain range
    // test can let it through.
    for (const AddNamedViewCommand::Rect& rect : {AddNamedViewCommand::Rect{0, 0, 0, 1},
                                                  AddNamedViewCommand::Rect{0, 0, 1, -1},
                                                  AddNamedViewCommand::Rect{nan, 0, 1, 1}}) {
        try {
            AddNamedViewCommand(doc.get(), "V", rect).execute();
            FAIL() << "a bad rectangle was accepted";
        } catch (const UserError& e) {
            EXPECT_STREQ(e.what(), "表示範囲の大きさが正しくありません");
        }
    }
    AddNamedViewCommand(doc.get(), "V", {0, 0, 1, 1}).execute();
    // "v" collides with the stored "V" because case is ignored, and an empty name is refused. The
    // table size of 1 shows that neither attempt left a row behind.
    EXPECT_THROW(AddNamedViewCommand(doc.get(), "v", {0, 0, 1, 1}).execute(), UserError);
    EXPECT_THROW(AddNamedViewCommand(doc.get(), "", {0, 0, 1, 1}).execute(), UserError);
    EXPECT_EQ(doc->views().size(), 1u);
}

TEST_F(LayerStateCommands, DeletedStateComesBackAtTheEndWithItsContent) {
    auto doc = make_drawing();
    testing::add_layer(*doc, "壁", false);
    CommandHistory h = history_of(doc);
    const std::vector<LayerProps> props = {layer_props(doc->layers().get("0")), layer_props(doc->layers().get("壁"))};
    h.execute(std::make_shared<SaveLayerStateCommand>(doc.get(), " 平面 ", props, "note"));
    h.execute(std::make_shared<SaveLayerStateCommand>(doc.get(), "断面", props));
    EXPECT_EQ(layer_states_service().list_states(*doc), (std::vector<std::string>{"平面", "断面"}));

    auto del = std::make_shared<DeleteLayerStateCommand>(doc.get(), "平面");
    h.execute(del);
    ASSERT_TRUE(del->_tags);
    // A copy of the stored content, so that the comparison after the undo does not depend on what
    // the command still holds.
    const dxf::Tags tags = *del->_tags;
    EXPECT_EQ(del->description(), "レイヤ状態を削除「平面」");
    EXPECT_EQ(layer_states_service().list_states(*doc), std::vector<std::string>{"断面"});
    h.undo();
    EXPECT_EQ(layer_states_service().list_states(*doc), (std::vector<std::string>{"断面", "平面"}));
    // delete_state returns the removed content, so this check takes the state out of the drawing.
    // The next line has to put it back for the steps that follow.
    EXPECT_EQ(layer_states_service().delete_state(*doc, "平面").second, tags);
    layer_states_service().put_tags(*doc, "平面", tags);

    auto rename = std::make_shared<RenameLayerStateCommand>(doc.get(), "断面", "立面");
    h.execute(rename);
    // a renamed state is filed again at the end, and so is its undo
    EXPECT_EQ(layer_states_service().list_states(*doc), (std::vector<std::string>{"平面", "立面"}));
    // The refused rename is not recorded, so the next undo takes back the successful rename before
    // it.
    EXPECT_THROW(h.execute(std::make_shared<RenameLayerStateCommand>(doc.get(), "立面", "平面")), UserError);
    h.undo();
    EXPECT_EQ(layer_states_service().list_states(*doc), (std::vector<std::string>{"平面", "断面"}));
    h.undo(); // the delete was undone already: this takes back the second save
    EXPECT_EQ(layer_states_service().list_states(*doc), std::vector<std::string>{"平面"});
    EXPECT_NO_THROW(dxf::write_string(*doc));
}

TEST_F(LayerStateCommands, RestoreAndItsUndoSetEveryLayerAndThePanel) {
    auto doc = make_drawing();
    testing::add_layer(*doc, "壁", false);
    dxf::Layer(doc->layers().get("壁")).set_color(3);
    CommandHistory h = history_of(doc);
    const LayerProps before = layer_props(doc->layers().get("壁"));
    LayerProps after = before;
    after.on = false;
    after.frozen = true;
    after.locked = true;
    after.color = -5;
    after.true_color = 0x336699;
    after.linetype = "DASHED";
    after.lineweight = 50;
    // Names a layer that the drawing does not have. The restore must pass over it and must not
    // create it.
    LayerProps ghost = after;
    ghost.name = "無い";
    // Records each call of the panel callback. Execute passes the new set of hidden layers, {"壁"},
    // and undo passes the old one, which is empty, so two entries are expected in that order.
    std::vector<std::set<std::string>> panel;
    auto restore = std::make_shared<RestoreLayerStateCommand>(
        doc.get(), "平面", RestorePlan{{before}, {after, ghost}}, std::set<std::string>{},
        std::set<std::string>{"壁"}, [&](const std::set<std::string>& hidden) { panel.push_back(hidden); });
    h.execute(restore);
    LayerProps now = layer_props(doc->layers().get("壁"));
    // In DXF a negative layer colour means that the layer is off. Reading the layer back reports
    // this as on == false with a positive colour, so the planned -5 returns as 5.
    after.color = 5;
    EXPECT_EQ(now, after);
    EXPECT_FALSE(doc->layers().has("無い"));
    h.undo();
    EXPECT_EQ(layer_props(doc->layers().get("壁")), before);
    EXPECT_EQ(panel, (std::vector<std::set<std::string>>{{"壁"}, {}}));
    // No value means that the touched entities are not known, which is different from an empty
    // list: a layer change can alter the look of whatever lies on it.
    EXPECT_EQ(command_touched_entities(restore), std::nullopt);

    // a failing panel callback is logged and the command still counts as done
    restore->_on_change = [](const std::set<std::string>&) { throw std::runtime_error("panel gone"); };
    ::testing::internal::CaptureStderr();
    h.redo();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[layer_states] レイヤ一覧を合わせられませんでした: panel gone"), std::string::npos);
    EXPECT_TRUE(dxf::Layer(doc->layers().get("壁")).is_frozen());
}

TEST(TransparencyCommands, UndoLeavesAbsentTransparencyAbsent) {
    auto doc = make_drawing();
    EntityPtr plain = add_line(*doc, {0, 0, 0}, {1, 0, 0});
    EntityPtr faded = add_line(*doc, {0, 1, 0}, {1, 1, 0});
    // Keeps the stored integer and not the fraction, so the undo is held to the exact raw value.
    const std::int64_t raw = dxf::colors::float_to_transparency(0.5);
    faded->set("transparency", raw);
    CommandHistory h = history_of(doc);

    auto first = std::make_shared<ChangeTransparencyCommand>(plain, 0.295);
    EXPECT_EQ(first->description(), "Transparency 29%");
    // The percentage for 0.295 is shown as 29 and not 30, and a value above the range is limited
    // to 100%.
    EXPECT_EQ(ChangeTransparencyCommand(plain, 7.0).description(), "Transparency 100%");
    h.execute(first);
    EXPECT_EQ(std::get<std::int64_t>(*plain->get("transparency")), dxf::colors::float_to_transparency(0.295));
    EXPECT_EQ(command_touched_entities(first), std::vector<EntityPtr>{plain});
    h.undo();
    // The undo must remove the attribute and not write an opaque value, since an absent
    // transparency and an explicit one do not mean the same in DXF.
    EXPECT_FALSE(plain->has("transparency"));

    h.execute(std::make_shared<ChangeTransparencyCommand>(faded, 0.0));
    h.undo();
    EXPECT_EQ(std::get<std::int64_t>(*faded->get("transparency")), raw);
}

TEST(TransparencyCommands, LayerUndoGivesBackTheDataEachLayerHad) {
    auto doc = make_drawing();
    testing::add_layer(*doc, "clear", false);
    testing::add_layer(*doc, "half", false);
    dxf::Layer(doc->layers().get("half")).set_transparency(0.5);
    const dxf::Tags half_data = doc->layers().get("half")->get_xdata("AcCmTransparency");
    CommandHistory h = history_of(doc);
    // "CLEAR" finds the layer "clear" because case is ignored. "missing" matches no layer and is
    // passed over, although the description still counts it among the 3.
    auto batch = std::make_shared<BatchLayerTransparencyCommand>(
        doc.get(), std::map<std::string, double>{{"CLEAR", 0.3}, {"half", 0.0}, {"missing", 0.2}});
    EXPECT_EQ(batch->description(), "BatchLayerTransparency (3 layers)");
    h.execute(batch);
    // The value is stored as a single byte, in steps of 1/255 or about 0.004, so 0.3 does not come
    // back exactly.
    EXPECT_NEAR(dxf::Layer(doc->layers().get("clear")).transparency(), 0.3, 0.01);
    // A layer set to 0.0 carries no transparency data at all, so the undo has to bring back the
    // whole tag list it had.
    EXPECT_FALSE(doc->layers().get("half")->has_xdata("AcCmTransparency"));
    h.undo();
    EXPECT_FALSE(doc->layers().get("clear")->has_xdata("AcCmTransparency"));
    EXPECT_EQ(doc->layers().get("half")->get_xdata("AcCmTransparency"), half_data);
    h.redo();
    EXPECT_NEAR(dxf::Layer(doc->layers().get("clear")).transparency(), 0.3, 0.01);
}

TEST(NamedObjectCommands, OnlyCommandsOfNamedObjectsTouchNoEntities) {
    auto doc = make_drawing();
    EntityPtr a = add_line(*doc, {0, 0, 0}, {1, 0, 0});
    // Pairs each command with the answer it must give. The commands are only constructed and never
    // run, so the names they mention need not exist. Restoring a layer state counts as false
    // because layer properties show on the entities.
    const std::vector<std::pair<CommandPtr, bool>> cases = {
        {std::make_shared<GroupCommand>(doc.get(), "G", std::vector<EntityPtr>{a}), true},
        {std::make_shared<UngroupCommand>(doc.get(), std::vector<std::string>{"G"}), true},
        {std::make_shared<RenameGroupCommand>(doc.get(), "G", "H"), true},
        {std::make_shared<AddNamedViewCommand>(doc.get(), "V", AddNamedViewCommand::Rect{0, 0, 1, 1}), true},
        {std::make_shared<DeleteNamedViewCommand>(doc.get(), "V"), true},
        {std::make_shared<RenameNamedViewCommand>(doc.get(), "V", "W"), true},
        {std::make_shared<SaveLayerStateCommand>(doc.get(), "S", std::vector<LayerProps>{}), true},
        {std::make_shared<DeleteLayerStateCommand>(doc.get(), "S"), true},
        {std::make_shared<RenameLayerStateCommand>(doc.get(), "S", "T"), true},
        {std::make_shared<RestoreLayerStateCommand>(doc.get(), "S", RestorePlan{}, std::set<std::string>{},
                                                    std::set<std::string>{}),
         false},
        {std::make_shared<ChangeTransparencyCommand>(a, 0.5), false},
        {std::make_shared<BatchLayerTransparencyCommand>(doc.get(), std::map<std::string, double>{}), false},
    };
    for (const auto& [cmd, none] : cases) {
        EXPECT_EQ(cmd->touches_no_entities(), none) << cmd->class_name();
        if (none) {
            // An empty list says that the command surely touches nothing; no value at all would
            // say that the answer is unknown.
            EXPECT_EQ(command_touched_entities(cmd), std::vector<EntityPtr>{}) << cmd->class_name();
        }
    }
}

} // namespace
} // namespace pelmio
