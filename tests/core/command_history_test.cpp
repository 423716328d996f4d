/*
 * Exercises the undo history with commands that only count their runs, then checks which entities
 * a command reports as touched. The history tests drive execute, undo and redo in sequence and
 * compare the two stacks, the pending command and the counters on the CountingCommand objects,
 * whose fail flags make a chosen step throw. The batch tests read the same counters on the members
 * of a batch. The last tests use real entities in a small drawing, since the answer there depends
 * on whether a copy or delete has run, been undone or been redone.
 */
#include <gtest/gtest.h>

#include "core/history/batch_command.h"
#include "core/history/command_history.h"
#include "core/commands/add_commands.h"
#include "core/commands/entity_commands.h"
#include "core/commands/property_commands.h"
#include "core/commands/transform_commands.h"
#include "core/edit/transforms.h"
#include "core_fixtures.h"

namespace pelmio {
namespace {

using testing::CountingCommand;

// Shared ownership lets a test read the counters even after the history has dropped the command.
std::shared_ptr<CountingCommand> counting() { return std::make_shared<CountingCommand>(); }

TEST(CommandHistory, TheHundredAndFirstExecuteDropsTheOldest) {
    CommandHistory h;
    std::vector<std::shared_ptr<CountingCommand>> cmds;
    for (int i = 0; i < 101; ++i) {
        cmds.push_back(counting());
        h.execute(cmds.back());
    }
    ASSERT_EQ(h.undo_stack().size(), 100u);
    // With 101 commands run and room for 100, cmds[0] has left at the front, so the oldest entry
    // is cmds[1].
    EXPECT_EQ(h.undo_stack().front(), cmds[1]);
    EXPECT_EQ(h.top(), cmds[100]);
    for (int i = 0; i < 100; ++i) EXPECT_NE(h.undo(), nullptr);
    EXPECT_FALSE(h.can_undo());
    EXPECT_EQ(h.undo(), nullptr);
    // The 100 undos ran from cmds[100] down to cmds[1]; the dropped command was out of their
    // reach.
    EXPECT_EQ(cmds[0]->undone, 0);
    EXPECT_EQ(h.redo_stack().size(), 100u);
}

TEST(CommandHistory, UndoRedoMoveCommandsBetweenStacks) {
    CommandHistory h;
    auto a = counting(), b = counting();
    h.execute(a);
    h.execute(b);
    EXPECT_EQ(h.undo(), b);
    EXPECT_EQ(h.top(), a);
    EXPECT_TRUE(h.can_redo());
    EXPECT_EQ(h.redo(), b);
    // The first execute and the redo each ran the same object once.
    EXPECT_EQ(b->executed, 2);
    EXPECT_EQ(b->undone, 1);
    EXPECT_EQ(h.redo(), nullptr);
    // An execute after an undo clears the redo stack.
    h.undo();
    h.execute(counting());
    EXPECT_FALSE(h.can_redo());
}

TEST(CommandHistory, TakePendingHandsEachCommandOutOnce) {
    CommandHistory h;
    auto a = counting();
    EXPECT_EQ(h.take_pending(), nullptr);
    h.execute(a);
    EXPECT_EQ(h.take_pending(), a);
    EXPECT_EQ(h.take_pending(), nullptr);
    h.undo();
    // Undo and redo each make their command pending again, although it was already handed out
    // once.
    EXPECT_EQ(h.take_pending(), a);
    h.redo();
    EXPECT_EQ(h.take_pending(), a);
}

TEST(CommandHistory, ACommandThatFailsIsNotPushed) {
    CommandHistory h;
    auto a = counting(), b = counting(), bad = counting();
    bad->fail_execute = true;
    h.execute(a);
    h.execute(b);
    h.undo();
    // Empties the pending slot that the undo filled, so the null check at the end shows that the
    // failed execute put nothing there.
    h.take_pending();
    EXPECT_THROW(h.execute(bad), std::runtime_error);
    EXPECT_EQ(h.top(), a);
    // b can still be redone: a failing execute does not clear the redo stack as a successful one
    // does.
    ASSERT_EQ(h.redo_stack().size(), 1u);
    EXPECT_EQ(h.redo_stack().back(), b);
    EXPECT_EQ(h.take_pending(), nullptr);
}

TEST(CommandHistory, AFailedUndoTakesTheCommandOutAndReportsDivergence) {
    CommandHistory h;
    int diverged = 0;
    h.on_diverged = [&] { ++diverged; };
    auto a = counting(), b = counting(), c = counting();
    h.execute(a);
    h.execute(b);
    h.execute(c);
    h.execute(counting());
    h.undo();  // one command waits on the redo stack
    // c is on top now, since the fourth command has just been undone.
    c->fail_undo = true;
    EXPECT_THROW(h.undo(), std::runtime_error);
    EXPECT_EQ(diverged, 1);
    EXPECT_EQ(h.top(), b);
    EXPECT_EQ(h.redo_stack().size(), 1u);
    for (const auto& s : {h.undo_stack(), h.redo_stack()}) {
        EXPECT_EQ(std::find(s.begin(), s.end(), c), s.end());
    }
    // Earlier commands can still be undone.
    EXPECT_EQ(h.undo(), b);
}

TEST(CommandHistory, AFailingOnDivergedDoesNotHideTheUndoError) {
    CommandHistory h;
    // A logic_error is not a runtime_error, so the expectation below holds only if the undo's own
    // exception comes out.
    h.on_diverged = [] { throw std::logic_error("callback"); };
    auto a = counting();
    h.execute(a);
    a->fail_undo = true;
    EXPECT_THROW(h.undo(), std::runtime_error);
}

TEST(CommandHistory, AFailedRedoClearsTheRedoStack) {
    CommandHistory h;
    std::vector<std::shared_ptr<CountingCommand>> cmds;
    for (int i = 0; i < 3; ++i) {
        cmds.push_back(counting());
        h.execute(cmds.back());
    }
    for (int i = 0; i < 3; ++i) h.undo();
    // After three undos the next redo is cmds[0]. Its failure must empty the whole redo stack,
    // cmds[1] and cmds[2] included, and push nothing for undo.
    cmds[0]->fail_execute = true;
    EXPECT_THROW(h.redo(), std::runtime_error);
    EXPECT_FALSE(h.can_redo());
    EXPECT_FALSE(h.can_undo());
}

TEST(CommandHistory, BatchExecuteTakesBackFinishedMembersWhenOneFails) {
    auto a = counting(), b = counting(), c = counting();
    b->fail_execute = true;
    BatchCommand batch(CommandList{a, b, c});
    EXPECT_THROW(batch.execute(), std::runtime_error);
    EXPECT_EQ(a->executed, 1);
    EXPECT_EQ(a->undone, 1);
    EXPECT_EQ(c->executed, 0);

    auto x = counting(), y = counting(), z = counting();
    BatchCommand batch2(CommandList{x, y, z});
    batch2.execute();
    // Undo runs from the last member to the first, so x fails only after z and y have been undone.
    x->fail_undo = true;
    EXPECT_THROW(batch2.undo(), std::runtime_error);
    // z and y were undone, then executed again: the drawing is as before the undo.
    EXPECT_EQ(z->executed, 2);
    EXPECT_EQ(y->executed, 2);
    EXPECT_EQ(x->executed, 1);
}

TEST(CommandHistory, AppliedBatchRunsItsMembersOnlyOnRedo) {
    CommandHistory h;
    auto a = counting();
    // The work is done before the history sees the command, so its first execute must leave the
    // counter at 1.
    a->execute();
    auto applied = std::make_shared<AppliedBatchCommand>(CommandList{a}, "1次確認の反映");
    h.execute(applied);
    EXPECT_EQ(a->executed, 1);
    h.undo();
    EXPECT_EQ(a->undone, 1);
    h.redo();
    EXPECT_EQ(a->executed, 2);
}

TEST(CommandTouchedEntities, FollowsTheCommandKinds) {
    auto doc = testing::make_drawing();
    EntityPtr l1 = testing::add_line(*doc, {0, 0}, {1, 0});
    EntityPtr l2 = testing::add_line(*doc, {0, 1}, {1, 1});
    auto m1 = std::make_shared<MoveEntityCommand>(doc.get(), l1, 1, 0);
    auto m2 = std::make_shared<MoveEntityCommand>(doc.get(), l2, 1, 0);

    // No command gives no answer at all, unlike the empty batch below, which gives an empty list.
    EXPECT_FALSE(command_touched_entities(nullptr).has_value());
    auto moves = command_touched_entities(std::make_shared<BatchCommand>(CommandList{m1, m2}));
    ASSERT_TRUE(moves.has_value());
    EXPECT_EQ(*moves, (std::vector<EntityPtr>{l1, l2}));
    // A member that cannot tell makes the whole batch unknown.
    EXPECT_FALSE(command_touched_entities(std::make_shared<BatchCommand>(CommandList{m1, counting()})).has_value());
    auto empty = command_touched_entities(std::make_shared<BatchCommand>());
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

TEST(CommandTouchedEntities, ACopyGivesItsRemovedCopyAfterUndoAndBothAfterRedo) {
    auto doc = testing::make_drawing();
    EntityPtr line = testing::add_line(*doc, {0, 0}, {1, 0});
    CommandHistory h;
    auto copy = std::make_shared<CopyEntityCommand>(doc.get(), line, 5, 0);
    h.execute(copy);
    const EntityPtr first = copy->copied;
    EXPECT_EQ(*command_touched_entities(copy), std::vector<EntityPtr>{first});
    h.undo();
    EXPECT_EQ(*command_touched_entities(copy), std::vector<EntityPtr>{first});
    EXPECT_FALSE(first->is_alive());
    h.redo();
    // The redo makes a new entity instead of reviving the first, so both are reported, the new one
    // in front.
    EXPECT_EQ(*command_touched_entities(copy), (std::vector<EntityPtr>{copy->copied, first}));
    EXPECT_NE(copy->copied, first);
    EXPECT_DOUBLE_EQ(testing::line_start(copy->copied).x, 5.0);
}

TEST(CommandTouchedEntities, DeleteGivesItsEntityAndKeepsNoCopy) {
    auto doc = testing::make_drawing();
    EntityPtr line = testing::add_line(*doc, {0, 0}, {1, 0});
    auto del = std::make_shared<DeleteEntityCommand>(doc.get(), line);
    del->execute();
    // The command holds the removed entity itself, and that same object is what it reports.
    EXPECT_EQ(del->_dxf_copy, nullptr);
    EXPECT_EQ(*command_touched_entities(del), std::vector<EntityPtr>{line});
}

} // namespace
} // namespace pelmio
