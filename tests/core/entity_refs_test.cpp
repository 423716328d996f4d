/*
 * Checks that commands in the history keep pointing at the right entities when undo or redo puts a
 * new object in place of an old one. Commands offer their entity pointers to an EntityRefVisitor
 * in visit_entity_refs, and rebinding swaps old for new there, on the undo stack as well as the
 * redo stack. Small helper commands hold references in various places or rebuild an entity, which
 * shows what is reached and how deep. The last tests cover group membership, which is brought up
 * to date after a command has run.
 */
#include <gtest/gtest.h>

#include "core/history/batch_command.h"
#include "core/history/command_history.h"
#include "core/commands/add_commands.h"
#include "core/commands/entity_commands.h"
#include "core/commands/property_commands.h"
#include "core/commands/transform_commands.h"
#include "core/edit/transforms.h"
#include "core/history/entity_refs.h"
#include "core_fixtures.h"

namespace pelmio {
namespace {

using testing::add_line;
using testing::line_start;
using testing::make_drawing;

// The line sits between two others, so index 1 after the undos proves a return to its old place;
// an append would give 2.
TEST(EntityRefs, MoveDeleteUndoUndoReturnsTheLineToItsPlace) {
    auto doc = make_drawing();
    add_line(*doc, {9, 9}, {9, 8});
    EntityPtr x = add_line(*doc, {0, 0}, {1, 0});
    add_line(*doc, {7, 7}, {7, 8});
    const std::string handle = x->handle();
    CommandHistory h;
    auto move = std::make_shared<MoveEntityCommand>(doc.get(), x, 10, 5);
    auto del = std::make_shared<DeleteEntityCommand>(doc.get(), x);
    h.execute(move);
    h.execute(del);
    EXPECT_FALSE(still_in_drawing(x));
    EXPECT_EQ(doc->modelspace().size(), 2u);
    h.undo();
    h.undo();
    // The very line comes back: both commands still hold it.
    EXPECT_EQ(move->entity, x);
    EXPECT_EQ(del->entity, x);
    EXPECT_TRUE(still_in_drawing(x));
    EXPECT_EQ(doc->modelspace().index_of(x), 1);
    EXPECT_EQ(x->handle(), handle);
    EXPECT_DOUBLE_EQ(line_start(x).x, 0.0);
    EXPECT_DOUBLE_EQ(line_start(x).y, 0.0);
    h.redo();
    h.redo();
    EXPECT_FALSE(still_in_drawing(x));
    // The line can still be read although it has left the drawing, and the redone move shifted it
    // by 10 before the delete.
    EXPECT_DOUBLE_EQ(line_start(x).x, 10.0);
}

// Undoing the add drops its entity, and redo creates a new line that the move was not recorded
// against. Without rebinding, the move would shift the old object and the new line would stay at x
// 0 instead of 3.
TEST(EntityRefs, ARedoOfAnAddRebindsTheLaterMove) {
    auto doc = make_drawing();
    CommandHistory h;
    auto add = std::make_shared<AddEntityDirectCommand>(
        doc.get(), "add_line", RecipeArgs{dxf::Vec3{0, 0, 0}, dxf::Vec3{1, 0, 0}}, RecipeKeywords{});
    h.execute(add);
    auto move = std::make_shared<MoveEntityCommand>(doc.get(), add->entity, 3, 0);
    h.execute(move);
    h.undo();
    h.undo();
    EXPECT_EQ(add->entity, nullptr);
    EXPECT_EQ(doc->modelspace().size(), 0u);
    h.redo();
    h.redo();
    ASSERT_EQ(doc->modelspace().size(), 1u);
    const EntityPtr line = doc->modelspace().space()[0];
    EXPECT_EQ(move->entity, line);
    EXPECT_DOUBLE_EQ(line_start(line).x, 3.0);
}

/// A command holding references in every kind of place the rebinding reaches.
class HoldingCommand : public Command {
public:
    struct Snapshot {
        std::string name;
        std::vector<EntityPtr> members;
    };
    void execute() override {}
    void undo() override {}
    void visit_entity_refs(EntityRefVisitor& v) override {
        v.ref("entity", entity);
        v.refs("items", items);
        // The members are offered from inside the lambda, which puts them one level below the
        // command's own fields.
        v.record("snapshot", &snapshot, [&] { v.refs("members", snapshot.members); });
        // Set elements and map keys are const in place, so replacing one means erasing and
        // inserting. That is why the whole container is handed over, and not its entries one at a
        // time.
        v.ref_set("chosen", chosen);
        // The lambda covers the values only; the keys are left to the visitor, and the test below
        // expects both to be replaced.
        v.ref_map("by_entity", by_entity, [&](EntityPtr& value) { v.ref("", value); });
    }
    EntityPtr entity;
    std::vector<EntityPtr> items;
    Snapshot snapshot;
    std::set<EntityPtr> chosen;
    std::map<EntityPtr, EntityPtr> by_entity;
};

/// Undo rebuilds its entity as a new object in the same place, as a command
/// that restores a copy does.
class RebuildOnUndoCommand : public Command {
public:
    RebuildOnUndoCommand(dxf::Document* doc_, EntityPtr e) : doc(doc_), entity(std::move(e)) {}
    void execute() override {}
    // The order matters: the index is read while the entity still has a place, and the copy is
    // made before the original is deleted. The copy then goes in at the same index and becomes the
    // entity this command offers to visitors.
    void undo() override {
        dxf::BlockLayout& space = modelspace_of(doc);
        const std::size_t at = static_cast<std::size_t>(space.index_of(entity));
        EntityPtr copy = entity->copy_entity();
        space.delete_entity(entity);
        space.insert_entity(at, copy);
        entity = copy;
    }
    void visit_entity_refs(EntityRefVisitor& v) override { v.ref("entity", entity); }
    dxf::Document* doc;
    EntityPtr entity;
};

TEST(EntityRefs, AReplacedEntityIsReboundInEveryCommandOfBothStacks) {
    auto doc = make_drawing();
    EntityPtr x = add_line(*doc, {0, 0}, {1, 0});
    EntityPtr other = add_line(*doc, {0, 2}, {1, 2});
    CommandHistory h;
    std::vector<std::shared_ptr<HoldingCommand>> holders;
    for (int i = 0; i < 4; ++i) {
        auto c = std::make_shared<HoldingCommand>();
        c->entity = x;
        // With x twice in the list and another entity beside it, the test sees that each
        // occurrence is swapped and that an unrelated entity stays.
        c->items = {other, x, x};
        c->snapshot = {"G", {x}};
        c->chosen = {x, other};
        c->by_entity = {{x, x}, {other, other}};
        holders.push_back(c);
    }
    // Below the rebuild on the undo stack (one inside a batch), above it on the redo stack.
    auto del = std::make_shared<RebuildOnUndoCommand>(doc.get(), x);
    h.execute(holders[0]);
    h.execute(std::make_shared<BatchCommand>(CommandList{holders[1]}));
    h.execute(del);
    h.execute(holders[2]);
    h.execute(std::make_shared<BatchCommand>(CommandList{std::make_shared<BatchCommand>(CommandList{holders[3]})}));
    // The three undos take back the nested batch with holder 3, then holder 2, then the rebuild.
    // Those three entries land on the redo stack, while holders 0 and 1 remain on the undo stack.
    h.undo();
    h.undo();
    h.undo();  // the rebuild puts a copy of x in its place
    ASSERT_EQ(h.redo_stack().size(), 3u);
    const EntityPtr copy = del->entity;
    ASSERT_NE(copy, x);
    // The rebuild deleted the original, so a command still pointing at it would act on a dead
    // entity.
    EXPECT_FALSE(x->is_alive());
    for (const auto& c : holders) {
        EXPECT_EQ(c->entity, copy);
        EXPECT_EQ(c->items, (std::vector<EntityPtr>{other, copy, copy}));
        EXPECT_EQ(c->snapshot.members, std::vector<EntityPtr>{copy});
        EXPECT_EQ(c->chosen, (std::set<EntityPtr>{copy, other}));
        ASSERT_EQ(c->by_entity.count(copy), 1u);
        EXPECT_EQ(c->by_entity.at(copy), copy);
        EXPECT_EQ(c->by_entity.at(other), other);
        // The old key has to be gone, not merely joined by the new one.
        EXPECT_EQ(c->by_entity.count(x), 0u);
    }
}

/// Holds one entity list at the end of a chain of records `depth` levels deep.
class DeepCommand : public Command {
public:
    explicit DeepCommand(int list_level) : _list_level(list_level) {}
    void execute() override {}
    void undo() override {}
    void visit_entity_refs(EntityRefVisitor& v) override { visit_from(v, 1); }
    std::vector<EntityPtr> list;

private:
    // Opens one record per level and offers the list once the level equals _list_level. Counting
    // starts at 1, so a list level of 1 offers the list directly, while 7 places it inside six
    // nested records.
    void visit_from(EntityRefVisitor& v, int level) {
        if (level == _list_level) {
            v.refs("list", list);
            return;
        }
        // Each level passes the address of its own array slot, so nested records stay distinct.
        // The slot index is the level, so _list_level has to lie between 1 and 16.
        v.record("r", &_records[static_cast<std::size_t>(level)], [&] { visit_from(v, level + 1); });
    }
    int _list_level;
    int _records[16] = {};
};

// Pins the depth limit from both sides: a list at level 6 is still rebound, while one at level 7
// keeps the old entity.
TEST(EntityRefs, ListsAreEnteredDownToLevelSix) {
    struct Case { int list_level; bool replaced; };
    for (const Case& c : {Case{1, true}, Case{6, true}, Case{7, false}}) {
        auto doc = make_drawing();
        EntityPtr old_e = add_line(*doc, {0, 0}, {1, 0});
        EntityPtr new_e = add_line(*doc, {0, 0}, {1, 0});
        DeepCommand cmd(c.list_level);
        cmd.list = {old_e};
        // Deleted before the rebinding, which gives the pair a dead old entity and a live new one
        // of the same type.
        doc->modelspace().delete_entity(old_e);
        rebind_entities({&cmd}, {{old_e, new_e}});
        EXPECT_EQ(cmd.list.front() == new_e, c.replaced) << c.list_level;
    }
}

TEST(EntityRefs, NotesIgnoreNothingAndIdenticalPairs) {
    auto doc = make_drawing();
    EntityPtr a = add_line(*doc, {0, 0}, {1, 0});
    EntityPtr b = add_line(*doc, {0, 0}, {1, 0});
    // The notes are shared state. They are cleared first so that earlier ones do not upset the
    // counts, and again at the end so that this test's note does not reach a later one.
    REPLACED_NOTES().clear();
    note_entity_replaced(a, a);
    note_entity_replaced(nullptr, b);
    note_entity_replaced(a, nullptr);
    EXPECT_TRUE(REPLACED_NOTES().empty());
    note_entity_replaced(a, b);
    EXPECT_EQ(REPLACED_NOTES().size(), 1u);
    REPLACED_NOTES().clear();
}

// Each refusal breaks one condition: a new entity of another type, an old one that is still alive,
// and no old one at all.
TEST(EntityRefs, SameEntityKindNeedsADeadOldAndALiveNewOfOneType) {
    auto doc = make_drawing();
    EntityPtr dead = add_line(*doc, {0, 0}, {1, 0});
    doc->modelspace().delete_entity(dead);
    EntityPtr line = add_line(*doc, {0, 0}, {1, 0});
    EntityPtr point = dxf::create_entity("POINT");
    EXPECT_TRUE(same_entity_kind(dead, line));
    EXPECT_FALSE(same_entity_kind(dead, point));
    EXPECT_FALSE(same_entity_kind(line, line));
    EXPECT_FALSE(same_entity_kind(nullptr, line));
}

TEST(EntityRefs, IterCommandsWalksBatchesInPreOrderToLevelSeven) {
    // A chain of batches nine deep: levels 0..7 are listed, level 8 is not reached.
    std::vector<std::shared_ptr<BatchCommand>> chain;
    // Each batch becomes a member of the one before it, so an index in chain is also the nesting
    // level. The vector keeps the batches alive while the raw pointers in seen are compared.
    chain.push_back(std::make_shared<BatchCommand>());
    for (int i = 1; i < 9; ++i) {
        auto b = std::make_shared<BatchCommand>();
        chain.back()->members().push_back(b);
        chain.push_back(b);
    }
    const std::vector<Command*> seen = iter_commands(*chain.front());
    ASSERT_EQ(seen.size(), 8u);
    // Matching positions show that an outer batch is listed before the one inside it.
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], chain[i].get());
}

// An entity in DETACHED is still alive, so is_alive alone cannot tell whether it is in the
// drawing. Removing the entry brings it back, and a real deletion takes it out without any entry.
TEST(EntityRefs, ADetachedEntityIsNotInTheDrawingUntilItComesBack) {
    auto doc = make_drawing();
    EntityPtr e = add_line(*doc, {0, 0}, {1, 0});
    EXPECT_TRUE(still_in_drawing(e));
    DETACHED().add(e);
    EXPECT_TRUE(e->is_alive());
    EXPECT_FALSE(still_in_drawing(e));
    DETACHED().remove(e.get());
    EXPECT_TRUE(still_in_drawing(e));
    doc->modelspace().delete_entity(e);
    EXPECT_FALSE(still_in_drawing(e));
}

TEST(GroupSync, ADeletedMemberReturnsToItsPlaceOnUndo) {
    auto doc = make_drawing();
    EntityPtr a = add_line(*doc, {0, 0}, {1, 0});
    EntityPtr b = add_line(*doc, {0, 1}, {1, 1});
    EntityPtr c = add_line(*doc, {0, 2}, {1, 2});
    // the history keeps the members through the groups module, as in the program
    testing::GroupsInstalled installed;
    // The entity to be deleted is the middle member, so undo has to restore the order and not just
    // append it.
    dxf::GroupPtr g = groups::create(*doc, "G", {a, b, c});
    CommandHistory h;
    // Bound by hand, so that the history can reach the drawing without a DocumentContext.
    h.doc_getter = [&] { return doc.get(); };
    auto del = std::make_shared<DeleteEntityCommand>(doc.get(), b);
    h.execute(del);
    EXPECT_EQ(g->members(), (std::vector<EntityPtr>{a, c}));
    h.undo();
    // Compared through del->entity instead of b, so the check holds whether undo returns the same
    // object or a replacement.
    EXPECT_EQ(g->members(), (std::vector<EntityPtr>{a, del->entity, c}));
}

// Throws after each command it is told about, so that the handling of a broken sync can be tested.
class FailingSync : public GroupSync {
public:
    std::pair<int, int> after_command(dxf::Document&, const ReplacementPairs&) override {
        throw std::runtime_error("boom");
    }
};

TEST(GroupSync, AFailureIsKeptForTheWindowAndTheRunStands) {
    auto doc = make_drawing();
    EntityPtr a = add_line(*doc, {0, 0}, {1, 0});
    set_group_sync(std::make_shared<FailingSync>());
    CommandHistory h;
    auto move = std::make_shared<MoveEntityCommand>(doc.get(), a, 1, 0);
    EXPECT_NO_THROW(h.execute(move));
    // The sync is set globally, so it is removed before the checks; left in place it would also
    // fail for commands run by other tests.
    set_group_sync(nullptr);
    EXPECT_EQ(h.top(), move);
    // The move stays on the stack although the sync threw, and the error is kept as text made of
    // the exception's type and message.
    EXPECT_EQ(h.group_sync_error, "runtime_error: boom");
}

} // namespace
} // namespace pelmio
