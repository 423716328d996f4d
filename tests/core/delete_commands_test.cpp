/*
 * Tests deleting entities and replacing them in bulk, mostly through the undo history. The usual
 * pattern is to record the storage order of model space, run a command and require that undo
 * brings back the same entity objects at the same indexes; handles, sort keys, group membership or
 * the written file are compared where they matter. Other tests cover what holds a delete back:
 * locked layers, entities that have already left the drawing and entities named twice. The bulk
 * tests also check that a later command follows a replacement entity when a redo makes it anew.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/base/user_error.h"
#include "core/history/command_history.h"
#include "core/commands/delete_commands.h"
#include "core/commands/entity_commands.h"
#include "core/commands/property_commands.h"
#include "core/commands/transform_commands.h"
#include "core/history/entity_refs.h"
#include "core/history/groups_sync.h"
#include "core_fixtures.h"
#include "tests/corpus_dir.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/named/sortents.h"

namespace pelmio {
namespace {

using testing::add_layer;
using testing::add_line;
using testing::make_drawing;

using testing::corpus_drawing;

// Gives the order in which the entities are stored, which can differ from the draw order set by a
// sort table. The list is returned by value, so one taken before a command still shows the old
// state afterwards.
std::vector<EntityPtr> model_storage(const dxf::Document& doc) { return doc.modelspace().space().entities(); }

using testing::handles;

TEST(DeleteEntities, DeletingAllAndUndoingRestoresTheStorageOrder) {
    PELMIO_REQUIRE_CORPUS();
    auto doc = corpus_drawing("hatches_1.dxf");
    const std::vector<EntityPtr> before = model_storage(*doc);
    ASSERT_GT(before.size(), 2u);
    const std::vector<std::string> before_handles = handles(before);
    CommandHistory h;
    auto del = std::make_shared<DeleteEntitiesCommand>(doc.get(), before);
    h.execute(del);
    EXPECT_EQ(h.top(), del);
    EXPECT_EQ(doc->modelspace().size(), 0u);
    for (const EntityPtr& e : before) EXPECT_FALSE(still_in_drawing(e));
    h.undo();
    // This compares pointers, so undo must bring back the very same objects; their handles are
    // compared separately below.
    EXPECT_EQ(model_storage(*doc), before);
    EXPECT_EQ(handles(model_storage(*doc)), before_handles);
    // The second round shows that a redo leaves the command able to restore the order once more.
    h.redo();
    EXPECT_EQ(doc->modelspace().size(), 0u);
    h.undo();
    EXPECT_EQ(model_storage(*doc), before);
}

TEST(DeleteEntities, AMiddleDeleteReturnsToItsIndexAndSortKey) {
    PELMIO_REQUIRE_CORPUS();
    struct Case {
        const char* what;
        bool batch;
    };
    // Both command classes delete the same single entity and must agree in everything checked
    // here, the description included.
    for (const Case& c : {Case{"single delete", false}, Case{"selection of one", true}}) {
        auto doc = corpus_drawing("hatches_1.dxf");
        dxf::BlockLayout& ms = doc->modelspace();
        const dxf::SortEntsTablePtr table = dxf::find_sortents_table(ms);
        ASSERT_TRUE(table && !table->empty()) << "the drawing orders its model space by a table";
        const std::vector<EntityPtr> before = model_storage(*doc);
        // An entity in the middle shows a wrong return to either end of the storage.
        const std::size_t middle = before.size() / 2;
        const EntityPtr victim = before[middle];
        const std::uint64_t key = dxf::sort_key(victim->handle(), table.get());
        const std::vector<EntityPtr> drawn = dxf::entities_in_draw_order(ms);

        CommandPtr cmd = c.batch ? CommandPtr(std::make_shared<DeleteEntitiesCommand>(doc.get(), std::vector<EntityPtr>{victim}))
                                 : CommandPtr(std::make_shared<DeleteEntityCommand>(doc.get(), victim));
        EXPECT_EQ(cmd->description(), "Delete " + victim->dxftype()) << c.what;
        CommandHistory h;
        h.execute(cmd);
        // index_of gives -1 for an entity the layout does not hold.
        EXPECT_EQ(ms.index_of(victim), -1) << c.what;
        h.undo();
        EXPECT_EQ(ms.index_of(victim), static_cast<std::ptrdiff_t>(middle)) << c.what;
        // The table is looked up again instead of reusing the pointer from before the delete, so
        // the check reads whichever table the layout has after the undo.
        EXPECT_EQ(dxf::sort_key(victim->handle(), dxf::find_sortents_table(ms).get()), key) << c.what;
        EXPECT_EQ(dxf::entities_in_draw_order(ms), drawn) << c.what;
    }
}

TEST(DeleteEntity, AnAcadTableComesBackAsTheSameObjectInItsPlaceAndGroup) {
    PELMIO_REQUIRE_CORPUS();
    auto doc = corpus_drawing("acad_table_simple.dxf");
    dxf::BlockLayout& ms = doc->modelspace();
    const std::vector<EntityPtr> tables = ms.query_type("ACAD_TABLE");
    ASSERT_FALSE(tables.empty());
    const EntityPtr table = tables.front();
    const std::ptrdiff_t index = ms.index_of(table);
    const dxf::Handle owner = table->owner_value();
    const std::string handle = table->handle();
    // This second member keeps the group from becoming empty during the delete. Standing before
    // the table in the group, it also shows that the table returns to its place behind it.
    EntityPtr other = add_line(*doc, {0, 0}, {1, 0});
    // Declared before the history, so it outlives it; its destructor then clears the global hooks,
    // and later tests start without them.
    testing::GroupsInstalled installed;
    dxf::GroupPtr g = groups::create(*doc, "G", {other, table});

    CommandHistory h;
    h.doc_getter = [&] { return doc.get(); };
    auto del = std::make_shared<DeleteEntityCommand>(doc.get(), table);
    h.execute(del);
    EXPECT_FALSE(still_in_drawing(table));
    EXPECT_EQ(ms.index_of(table), -1);
    // The delete takes the table out of its group at once; the undo below has to put it back there
    // as well as in the layout.
    EXPECT_EQ(g->members(), std::vector<EntityPtr>{other});
    h.undo();
    EXPECT_EQ(del->entity, table);
    EXPECT_TRUE(still_in_drawing(table));
    EXPECT_EQ(ms.index_of(table), index);
    EXPECT_EQ(table->owner_value(), owner);
    EXPECT_EQ(table->handle(), handle);
    // The old handle must lead to the same object again, not to a new entity with an equal handle.
    EXPECT_EQ(doc->entitydb().get(handle), table);
    EXPECT_EQ(g->members(), (std::vector<EntityPtr>{other, table}));
}

TEST(DeleteEntities, MembersOnLockedLayersLeaveAndTheRestReturnToTheirPlaces) {
    auto doc = make_drawing();
    add_layer(*doc, "LOCKED", true);
    std::vector<EntityPtr> victims;
    for (int i = 0; i < 10; ++i) {
        // Rows 3 and 7 are locked. Row 0 and the odd rows are picked, giving 0, 1, 3, 5, 7 and 9
        // before the last is dropped.
        EntityPtr e = add_line(*doc, {0, double(i)}, {1, double(i)}, i == 3 || i == 7 ? "LOCKED" : "0");
        if (i % 2 == 1 || i == 0) victims.push_back(e);
    }
    ASSERT_EQ(victims.size(), 6u);
    victims.pop_back();  // five: rows 0, 1, 3, 5, 7; 3 and 7 locked
    const std::vector<EntityPtr> before = model_storage(*doc);
    auto del = std::make_shared<DeleteEntitiesCommand>(doc.get(), victims);
    CommandHistory h;
    h.execute(del);
    EXPECT_EQ(h.top(), del);
    // The locked rows 3 and 7 drop out without stopping the others, so rows 0, 1 and 5 are deleted
    // and 10 - 3 = 7 lines stay.
    EXPECT_EQ(del->members().size(), 3u);
    EXPECT_EQ(doc->modelspace().size(), 7u);
    EXPECT_TRUE(still_in_drawing(before[3]));
    EXPECT_TRUE(still_in_drawing(before[7]));
    h.undo();
    EXPECT_EQ(model_storage(*doc), before);
}

// A batch whose members all keep their references is not noted before it
// runs (a delete, property changes over 100,000 entities); one member that
// does not, a copy, still has its replacement followed.
TEST(DeleteEntities, ABatchWithAnotherKindOfMemberStillHasItsReplacementsFollowed) {
    // Neither command is executed, so a null entity and an empty argument are enough to ask this
    // question.
    EXPECT_TRUE(ChangeColorCommand(nullptr, 1).keeps_entity_refs());
    EXPECT_TRUE(MatchPropCommand(nullptr, {}).keeps_entity_refs());
    // The copy joins a delete in one round and a batch of property changes in the other, as both
    // have to notice it.
    for (const bool deleting : {true, false}) {
        auto doc = make_drawing();
        const EntityPtr gone = add_line(*doc, {0, 0}, {1, 0});
        const EntityPtr source = add_line(*doc, {0, 1}, {1, 1});
        std::shared_ptr<BatchCommand> batch;
        if (deleting) {
            EXPECT_TRUE(DeleteEntitiesCommand(doc.get(), {gone, source}).keeps_entity_refs());
            batch = std::make_shared<DeleteEntitiesCommand>(doc.get(), std::vector<EntityPtr>{gone});
        } else {
            batch = std::make_shared<BatchCommand>(CommandList{std::make_shared<ChangeColorCommand>(gone, 1),
                                                               std::make_shared<ChangeEntityLayerCommand>(source, "WALL")});
        }
        auto copy = std::make_shared<CopyEntityCommand>(doc.get(), source, 5, 0);
        // The copy is pushed after the batch was built, so the answer below has to come from the
        // members as they are now.
        batch->members().push_back(copy);
        EXPECT_FALSE(batch->keeps_entity_refs());
        CommandHistory h;
        h.execute(batch);
        ASSERT_TRUE(copy->copied);
        // This command refers to the entity the copy made, which the undo of the batch removes and
        // its redo replaces.
        auto move = std::make_shared<MoveEntityCommand>(doc.get(), copy->copied, 0, 3);
        h.execute(move);
        // The move is undone first and the batch second. The single redo then runs only the batch,
        // so the move is still waiting on the redo stack when its reference is checked.
        h.undo();
        h.undo();
        h.redo();
        // the redo made a new copy: the move that followed the old one follows it
        ASSERT_TRUE(copy->copied) << deleting;
        EXPECT_EQ(move->entity, copy->copied) << deleting;
        if (deleting) {
            EXPECT_FALSE(still_in_drawing(gone));
        } else {
            // In this round the entity stays in the drawing, and its colour shows that the
            // property change ran again in the redo.
            EXPECT_EQ(gone->get("color"), dxf::DxfValue(std::int64_t{1}));
        }
    }
}

TEST(DeleteEntities, ADeleteThatCannotHappenRaisesAndChangesNothing) {
    struct Case {
        const char* what;
        bool destroy_second;
        bool name_first_twice;
    };
    for (const Case& c : {Case{"destroyed member", true, false}, Case{"entity named twice", false, true}}) {
        auto doc = make_drawing();
        std::vector<EntityPtr> lines;
        for (int i = 0; i < 4; ++i) lines.push_back(add_line(*doc, {0, double(i)}, {1, double(i)}));
        std::vector<EntityPtr> victims{lines[0], lines[1], lines[2]};
        // The line is destroyed before the command is built, while the victims list still holds a
        // pointer to it.
        if (c.destroy_second) doc->modelspace().delete_entity(lines[1]);
        if (c.name_first_twice) victims.push_back(lines[0]);
        // Taken after the line was destroyed, so three lines are expected in the first case and
        // four in the second.
        const std::vector<EntityPtr> before = model_storage(*doc);
        CommandHistory h;
        // Caught by hand because the message is compared too; ADD_FAILURE reports the case where
        // nothing is thrown.
        try {
            h.execute(std::make_shared<DeleteEntitiesCommand>(doc.get(), victims));
            ADD_FAILURE() << c.what << ": no error";
        } catch (const UserError& e) {
            EXPECT_EQ(std::string(e.what()), "線は、もう図面にありません") << c.what;
        }
        EXPECT_FALSE(h.can_undo()) << c.what;
        EXPECT_EQ(model_storage(*doc), before) << c.what;
    }
}

// The members of a selection line up with the places their entities leave,
// whatever order the selection names them in and however many layouts it
// spans: each member holds its own entity's place, and undo and redo bring
// every layout back to its order under the same handles. An entity named
// twice far apart still stops the delete before anything leaves.
TEST(DeleteEntities, EachMemberHoldsItsOwnPlaceInAnyOrderAndLayout) {
    struct Case {
        const char* what;
        bool reversed;
        bool shuffled;
        bool in_block;
        bool repeat_far_apart;
    };
    for (const Case& c : {Case{"storage order", false, false, false, false}, Case{"reversed", true, false, false, false},
                          Case{"shuffled", false, true, false, false},
                          Case{"shuffled over model space and a block", false, true, true, false},
                          Case{"repeat far apart", false, true, true, true}}) {
        SCOPED_TRACE(c.what);
        auto doc = make_drawing();
        std::vector<EntityPtr> model;
        for (int i = 0; i < 40; ++i) model.push_back(add_line(*doc, {0, double(i)}, {1, double(i)}));
        dxf::BlockLayoutPtr block = doc->blocks().new_block("B");
        std::vector<EntityPtr> in_block;
        for (int i = 0; i < 10; ++i) {
            EntityPtr e = dxf::create_entity("LINE");
            e->set_doc(doc.get());
            block->add_entity(e);
            in_block.push_back(e);
        }
        std::vector<EntityPtr> victims;
        // Picks indexes 1, 4, 7 and so on up to 37, which makes 13 lines.
        for (std::size_t i = 1; i < model.size(); i += 3) victims.push_back(model[i]);
        if (c.in_block) {
            // Adds indexes 0, 2, 4, 6 and 8 of the block, for 18 victims in all.
            for (std::size_t i = 0; i < in_block.size(); i += 2) victims.push_back(in_block[i]);
        }
        if (c.reversed) std::reverse(victims.begin(), victims.end());
        // The fixed seed starts the generator in the same state on each run, so a failure can be
        // repeated.
        if (c.shuffled) std::shuffle(victims.begin(), victims.end(), std::mt19937(5));
        // Repeats the second victim at the end, 17 entries after its first mention, where
        // comparing neighbours in the given order would miss it.
        if (c.repeat_far_apart) victims.push_back(victims[1]);
        const std::vector<std::string> model_handles = handles(model_storage(*doc));
        const std::vector<EntityPtr> block_before(block->begin(), block->end());

        auto del = std::make_shared<DeleteEntitiesCommand>(doc.get(), victims);
        CommandHistory h;
        // The error must come before either layout has changed, so both are compared. The member
        // checks below need a delete that ran and are skipped.
        if (c.repeat_far_apart) {
            EXPECT_THROW(h.execute(del), UserError);
            EXPECT_EQ(model_storage(*doc), model);
            EXPECT_EQ(std::vector<EntityPtr>(block->begin(), block->end()), block_before);
            continue;
        }
        h.execute(del);
        ASSERT_EQ(del->members().size(), victims.size());
        for (const CommandPtr& m : del->members()) {
            // The cast to a reference throws if a member is of another kind, which fails the test.
            const auto& member = dynamic_cast<const DeleteEntityCommand&>(*m);
            ASSERT_TRUE(member.is_taken_out());
            EXPECT_EQ(member.taken_slot().entity, member.entity);
            const std::vector<EntityPtr>& from = member.taken_from() == block ? in_block : model;
            EXPECT_EQ(from[member.taken_slot().index], member.entity);
        }
        // With the block included this is 50 - 18 = 32 entities, and without it 50 - 13 = 37.
        EXPECT_EQ(doc->modelspace().size() + block->size(), model.size() + in_block.size() - victims.size());
        // Runs undo, redo and undo, so the places are checked after the first execute and again
        // after a redo.
        for (int round = 0; round < 2; ++round) {
            h.undo();
            EXPECT_EQ(model_storage(*doc), model);
            EXPECT_EQ(handles(model_storage(*doc)), model_handles);
            EXPECT_EQ(std::vector<EntityPtr>(block->begin(), block->end()), block_before);
            if (round == 0) h.redo();
        }
    }
}

TEST(DeleteEntity, ALineThatLeftTheDrawingCannotBeDeletedAgain) {
    auto doc = make_drawing();
    EntityPtr line = add_line(*doc, {0, 0}, {1, 0});
    CommandHistory h;
    h.execute(std::make_shared<DeleteEntityCommand>(doc.get(), line));
    // A new command for the same entity is refused, because the first delete has already taken it
    // out.
    EXPECT_THROW(h.execute(std::make_shared<DeleteEntityCommand>(doc.get(), line)), UserError);
    // Only the first delete was pushed, so the one undo below is enough to bring the line back.
    EXPECT_EQ(h.undo_stack().size(), 1u);
    h.undo();
    EXPECT_EQ(model_storage(*doc), std::vector<EntityPtr>{line});
}

TEST(DeleteEntities, ASavedDrawingAfterDeleteAndUndoIsTheOriginal) {
    PELMIO_REQUIRE_CORPUS();
    auto doc = corpus_drawing("uncommon.dxf");
    // The whole written text serves as the reference, so a changed order, handle or table entry
    // that reaches the file would show after the undo.
    const std::string original = dxf::write_string(*doc);
    std::vector<EntityPtr> victims;
    const std::vector<EntityPtr> all = model_storage(*doc);
    // Takes every other entity, so the gaps are spread over the whole storage and each needs its
    // own place on the way back.
    for (std::size_t i = 0; i < all.size(); i += 2) victims.push_back(all[i]);
    ASSERT_FALSE(victims.empty());
    CommandHistory h;
    h.execute(std::make_shared<DeleteEntitiesCommand>(doc.get(), victims));
    EXPECT_EQ(doc->modelspace().size(), all.size() - victims.size());
    h.undo();
    EXPECT_EQ(dxf::write_string(*doc), original);
}

// A drawing saved while entities are deleted must hold no reference to them:
// the strict write check linked into this binary fails the save otherwise, and
// the file read back has exactly the entities that were left.
TEST(DeleteEntities, ADrawingSavedWhileEntitiesAreDeletedHoldsNoReferenceToThem) {
    PELMIO_REQUIRE_CORPUS();
    for (const char* name : {"uncommon.dxf", "acad_table_simple.dxf", "groups.dxf", "transform_hatch_pattern.dxf"}) {
        SCOPED_TRACE(name);
        auto doc = corpus_drawing(name);
        std::vector<EntityPtr> victims;
        const std::vector<EntityPtr> all = model_storage(*doc);
        for (std::size_t i = 0; i < all.size(); i += 2) victims.push_back(all[i]);
        CommandHistory h;
        // There is no undo here: the drawing is written while the history still holds the deleted
        // entities.
        h.execute(std::make_shared<DeleteEntitiesCommand>(doc.get(), victims));
        std::string text;
        ASSERT_NO_THROW(text = dxf::write_string(*doc));
        // Counting in a drawing read from the text shows what really reached the file, apart from
        // the state of the drawing in memory.
        const auto back = dxf::read_bytes(text);
        EXPECT_EQ(back->modelspace().size(), all.size() - victims.size());
    }
}

/// Model space of `count` lines on layer "0".
std::vector<EntityPtr> fill_lines(dxf::Document& doc, int count) {
    for (int i = 0; i < count; ++i) add_line(doc, {double(i), 0}, {double(i), 1});
    // This is all of model space, so it equals the new lines only when the drawing was empty
    // before.
    return model_storage(doc);
}

// Recipes for `count` horizontal lines, each 5 long, at y = 0, 1, 2 and so on. A recipe names the
// method to call, its arguments and the attributes; the layer goes into the attributes, which lets
// the gate test aim at a locked one.
std::vector<ReplacementSpec> line_specs(int count, const std::string& layer = "0") {
    std::vector<ReplacementSpec> specs;
    for (int i = 0; i < count; ++i) {
        ReplacementSpec spec{"add_line", {dxf::Vec3{0, double(i), 0}, dxf::Vec3{5, double(i), 0}}, {}};
        spec.keywords.dxfattribs["layer"] = layer;
        specs.push_back(std::move(spec));
    }
    return specs;
}

TEST(BulkEntities, UndoPutsTheRemovedBackAtTheirPlacesAndRedoRebindsTheReplacements) {
    auto doc = make_drawing();
    const std::vector<EntityPtr> before = fill_lines(*doc, 50000);
    std::vector<EntityPtr> remove;
    // Picks indexes 7, 57, 107 and so on up to 49,957: one in each run of 50, so 1,000 in all.
    for (std::size_t i = 7; i < before.size(); i += 50) remove.push_back(before[i]);
    ASSERT_EQ(remove.size(), 1000u);
    CommandHistory h;
    auto bulk = std::make_shared<BulkEntitiesCommand>(doc.get(), remove, line_specs(10));
    EXPECT_EQ(bulk->description(), "データ整理");
    h.execute(bulk);
    // 50,000 lines less 1,000 removed, plus 10 replacements, leave 49,010.
    EXPECT_EQ(doc->modelspace().size(), 49010u);
    ASSERT_EQ(bulk->added.size(), 10u);
    for (const EntityPtr& e : remove) EXPECT_FALSE(still_in_drawing(e));
    // Refers to one of the replacements, so the undo and redo below show whether the reference is
    // carried over to its successor.
    auto move = std::make_shared<MoveEntityCommand>(doc.get(), bulk->added[3], 1, 0);
    h.execute(move);

    h.undo();
    h.undo();
    EXPECT_EQ(model_storage(*doc), before);
    h.redo();
    // The move follows the replacement made anew at the same position.
    EXPECT_EQ(move->entity, bulk->added[3]);
    // Redoes the move on the new replacement: recipe 3 starts at x = 0, and the move by 1 brings
    // it to x = 1.
    h.redo();
    EXPECT_DOUBLE_EQ(testing::line_start(bulk->added[3]).x, 1.0);
    h.undo();
    h.undo();
    EXPECT_EQ(model_storage(*doc), before);
}

TEST(BulkEntities, AnEntityAddedBehindItsBackSendsTheRemovedToTheEnd) {
    auto doc = make_drawing();
    const std::vector<EntityPtr> before = fill_lines(*doc, 20);
    const std::vector<EntityPtr> remove{before[2], before[5], before[11]};
    auto bulk = std::make_shared<BulkEntitiesCommand>(doc.get(), remove, line_specs(1));
    // Run without a history, so the line added next is a change that no command has recorded.
    bulk->execute();
    EntityPtr stranger = add_line(*doc, {9, 9}, {9, 8});
    bulk->undo();
    const std::vector<EntityPtr> after = model_storage(*doc);
    ASSERT_EQ(after.size(), 21u);
    // With the layout changed in between, the removed lines do not return to indexes 2, 5 and 11
    // but go behind the added line, keeping their order among themselves.
    EXPECT_EQ(std::vector<EntityPtr>(after.end() - 3, after.end()), remove);
    EXPECT_EQ(after[after.size() - 4], stranger);
}

TEST(BulkEntities, AFailingRecipeLeavesTheDrawingAsItWas) {
    auto doc = make_drawing();
    const std::vector<EntityPtr> before = fill_lines(*doc, 10);
    std::vector<ReplacementSpec> specs = line_specs(2);
    // The bad recipe stands last, behind two that can be carried out. Nothing of those two, nor of
    // the removal, may remain after the error.
    specs.push_back({"add_nothing", {}, {}});
    auto bulk = std::make_shared<BulkEntitiesCommand>(doc.get(), std::vector<EntityPtr>{before[1], before[4]}, specs);
    CommandHistory h;
    EXPECT_ANY_THROW(h.execute(bulk));
    EXPECT_FALSE(h.can_undo());
    EXPECT_EQ(model_storage(*doc), before);
}

TEST(BulkEntities, TheGateRefusesItForALockedEntityOrDestination) {
    auto doc = make_drawing();
    add_layer(*doc, "LOCKED", true);
    const std::vector<EntityPtr> before = fill_lines(*doc, 3);
    EntityPtr locked = add_line(*doc, {0, 5}, {1, 5}, "LOCKED");
    struct Case {
        const char* what;
        std::vector<EntityPtr> remove;
        std::string layer;
    };
    // A refusal by the gate does not throw: execute returns, nothing is pushed and the four lines
    // stay. Unlike DeleteEntitiesCommand, which drops its locked members, one locked entity stops
    // this whole command.
    for (const Case& c : {Case{"locked entity", {before[0], locked}, "0"}, Case{"locked destination", {before[0]}, "LOCKED"}}) {
        CommandHistory h;
        h.execute(std::make_shared<BulkEntitiesCommand>(doc.get(), c.remove, line_specs(1, c.layer)));
        EXPECT_FALSE(h.can_undo()) << c.what;
        EXPECT_EQ(doc->modelspace().size(), 4u) << c.what;
    }
}

} // namespace
} // namespace pelmio
