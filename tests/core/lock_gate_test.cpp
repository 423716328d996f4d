/*
 * Checks how edits to entities on locked layers are held back. `lock_gate` looks at a command
 * before it runs, takes locked members out of a batch or refuses the whole command, and returns a
 * verdict with a count, layer names and a refused flag. The history passes these on through its
 * `lock_notice` callback to a collector, which merges them until they are taken and turned into
 * text. The tests follow this path through the history first and then check each stage alone.
 */
#include <gtest/gtest.h>

#include "core/history/batch_command.h"
#include "core/history/command_history.h"
#include "core/commands/add_commands.h"
#include "core/commands/entity_commands.h"
#include "core/commands/property_commands.h"
#include "core/commands/transform_commands.h"
#include "core/edit/transforms.h"
#include "core/history/lock_gate.h"
#include "core_fixtures.h"

namespace pelmio {
namespace {

using testing::add_layer;
using testing::add_line;
using testing::make_drawing;

// Counts the calls and passes each notice to a collector. The callback captures `this`, so the
// object must stay in place and alive for as long as the history may call it.
struct Notices {
    LockNoticeCollector collector;
    int calls = 0;
    CommandHistory::LockNotice callback() {
        return [this](int count, const std::vector<std::string>& layers, bool refused) {
            ++calls;
            collector.add(count, layers, refused);
        };
    }
};

TEST(LockGate, DeletingFiveWithTwoLockedDeletesThreeWithOneNotice) {
    auto doc = make_drawing();
    add_layer(*doc, "LOCKED", true);
    std::vector<EntityPtr> lines;
    for (int i = 0; i < 5; ++i) lines.push_back(add_line(*doc, {0, double(i)}, {1, double(i)}, i % 2 ? "LOCKED" : "0"));
    auto members = std::make_shared<CommandList>();
    for (const EntityPtr& e : lines) members->push_back(std::make_shared<DeleteEntityCommand>(doc.get(), e));
    auto batch = std::make_shared<BatchCommand>(members, "Delete");

    CommandHistory h;
    Notices notices;
    h.lock_notice = notices.callback();
    h.execute(batch);
    EXPECT_EQ(h.top(), batch);
    // The batch shares this list, and the gate takes the two locked deletes out of it in place.
    // Undo and redo therefore cover only the three that ran.
    EXPECT_EQ(members->size(), 3u);
    EXPECT_EQ(doc->modelspace().size(), 2u);
    EXPECT_TRUE(lines[1]->is_alive());
    EXPECT_TRUE(lines[3]->is_alive());
    // Two members were held back, but the user gets one notice with a count of 2.
    EXPECT_EQ(notices.calls, 1);
    const auto notice = notices.collector.take();
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->count, 2);
    EXPECT_EQ(notice->layers, std::vector<std::string>{"LOCKED"});
    EXPECT_FALSE(notice->refused);
    EXPECT_EQ(lock_notice_text(notice->count, notice->layers, notice->refused, "3 個の図形を削除しました"),
              "3 個の図形を削除しました — ロックしたレイヤの図形 2 個は変えませんでした");
}

TEST(LockGate, ARefusedCommandLeavesBothStacksAndHandsOutTheEmptyBatch) {
    auto doc = make_drawing();
    add_layer(*doc, "L", true);
    EntityPtr locked = add_line(*doc, {0, 0}, {1, 0}, "L");
    EntityPtr free_line = add_line(*doc, {0, 1}, {1, 1});
    CommandHistory h;
    Notices notices;
    h.lock_notice = notices.callback();
    auto first = std::make_shared<MoveEntityCommand>(doc.get(), free_line, 1, 0);
    auto second = std::make_shared<MoveEntityCommand>(doc.get(), free_line, 1, 0);
    h.execute(first);
    h.execute(second);
    h.undo();
    // Clears what the free moves left pending, so that the value taken later can only come from
    // the refused move.
    h.take_pending();

    auto move = std::make_shared<MoveEntityCommand>(doc.get(), locked, 5, 0);
    h.execute(move);
    EXPECT_EQ(h.top(), first);
    EXPECT_EQ(h.undo_stack().size(), 1u);
    // Two moves and one undo left one entry on each stack. A normal execute would clear the redo
    // stack; a refused one must not cost the user that step.
    EXPECT_EQ(h.redo_stack().size(), 1u);
    EXPECT_DOUBLE_EQ(testing::line_start(locked).x, 0.0);
    const CommandPtr pending = h.take_pending();
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->description(), "ロックしたレイヤ");
    const auto touched = command_touched_entities(pending);
    // A present but empty list says that nothing was touched. An absent one would mean something
    // else, so the two are checked apart.
    ASSERT_TRUE(touched.has_value());
    EXPECT_TRUE(touched->empty());
    const auto notice = notices.collector.take();
    ASSERT_TRUE(notice.has_value());
    EXPECT_TRUE(notice->refused);
    EXPECT_EQ(notice->count, 1);
}

TEST(LockGate, Verdicts) {
    auto doc = make_drawing();
    add_layer(*doc, "Walls", true);
    add_layer(*doc, "Free", false);
    EntityPtr wall = add_line(*doc, {0, 0}, {1, 0}, "WALLS");  // differs only in case
    EntityPtr wall2 = add_line(*doc, {0, 0}, {1, 0}, "Walls");
    EntityPtr free_line = add_line(*doc, {0, 1}, {1, 1}, "Free");
    EntityPtr gone_wall = add_line(*doc, {0, 2}, {1, 2}, "Walls");
    // Deleted only after it was put on the locked layer, to show that a destroyed entity no longer
    // counts as locked.
    doc->modelspace().delete_entity(gone_wall);
    auto del = [&](const EntityPtr& e) { return std::make_shared<DeleteEntityCommand>(doc.get(), e); };
    auto move = [&](const EntityPtr& e) { return std::make_shared<MoveEntityCommand>(doc.get(), e, 1, 0); };
    auto add_on = [&](const std::string& layer) {
        RecipeKeywords kw;
        kw.dxfattribs["layer"] = layer;
        return std::make_shared<AddEntityDirectCommand>(doc.get(), "add_point", RecipeArgs{dxf::Vec3{}}, kw);
    };
    auto batch = [](CommandList l) { return std::make_shared<BatchCommand>(std::move(l)); };

    struct Case {
        const char* name;
        CommandPtr cmd;
        std::optional<LockVerdict> expected;
        // `members_left` is compared for batches only; the 0 of a single command has no meaning.
        std::size_t members_left;
    };
    // No case is executed, so they can share the entities. Layer names appear as the entity spells
    // them, hence "WALLS" beside "Walls". A batch with a creation or a locked shape edit is
    // refused whole and keeps both members; otherwise only locked members go. In the nested case
    // the inner batch loses its one move, is then empty and goes too, leaving 1. In the case of
    // two members for one wall both go, but the count is 1. Count 0 means that the target layer
    // was locked, not an entity.
    const std::vector<Case> cases = {
        {"free move passes", move(free_line), std::nullopt, 0},
        {"single locked move refused", move(wall), LockVerdict{1, {"WALLS"}, true}, 0},
        {"all locked deletes refused", batch({del(wall), del(wall2)}), LockVerdict{2, {"WALLS", "Walls"}, true}, 0},
        {"draw on locked layer", add_on("walls"), LockVerdict{0, {"walls"}, true}, 0},
        {"draw on free layer", add_on("Free"), std::nullopt, 0},
        {"move to a locked layer", std::make_shared<ChangeEntityLayerCommand>(free_line, "Walls"),
         LockVerdict{0, {"Walls"}, true}, 0},
        {"creation beside a locked delete refuses the batch", batch({add_on("Free"), del(wall)}),
         LockVerdict{1, {"WALLS"}, true}, 2},
        {"locked shape edit refuses the batch",
         batch({std::make_shared<testing::ShapeEditCommand>(wall), move(free_line)}), LockVerdict{1, {"WALLS"}, true},
         2},
        {"free shape edit runs without the locked move",
         batch({std::make_shared<testing::ShapeEditCommand>(free_line), move(wall)}),
         LockVerdict{1, {"WALLS"}, false}, 1},
        {"nested batch left empty is removed", batch({batch({move(wall)}), move(free_line)}),
         LockVerdict{1, {"WALLS"}, false}, 1},
        {"a locked entity named by two members counts once", batch({del(wall), move(free_line), move(wall)}),
         LockVerdict{1, {"WALLS"}, false}, 1},
        {"a destroyed entity of a locked layer passes", batch({move(gone_wall), move(free_line)}), std::nullopt, 2},
        {"applied batch passes", std::make_shared<AppliedBatchCommand>(CommandList{move(wall)}), std::nullopt, 1},
    };
    for (const Case& c : cases) {
        const std::optional<LockVerdict> v = lock_gate(*c.cmd);
        // Has to stop the test on a mismatch, as the lines below read `expected` whenever there is
        // a verdict.
        ASSERT_EQ(v.has_value(), c.expected.has_value()) << c.name;
        if (v) {
            EXPECT_EQ(v->count, c.expected->count) << c.name;
            EXPECT_EQ(v->layers, c.expected->layers) << c.name;
            EXPECT_EQ(v->refused, c.expected->refused) << c.name;
        }
        if (auto* b = dynamic_cast<BatchCommand*>(c.cmd.get())) {
            EXPECT_EQ(b->members().size(), c.members_left) << c.name;
        }
    }
}

TEST(LockGate, NoticeTexts) {
    const std::vector<std::string> five = {"A", "B", "C", "D", "E"};
    struct Case {
        int count;
        std::vector<std::string> layers;
        bool refused;
        std::string current;
        std::string expected;
    };
    // Count 0 gives the text about the layer itself. Of five layers three are named and 5 - 3 = 2
    // are counted, and 1234 gets a thousands separator. A blank current text counts as none; a
    // current text is kept and the notice follows it, but is not added again if it is already
    // there.
    const std::vector<Case> cases = {
        {0, {"壁"}, true, "",
         "レイヤ「壁」はロックされています。新規作図・貼り付け・移動先には使えません。作図先を変更するか、表示 → "
         "レイヤプロパティでロックを解除してください。選択・計測・スナップは使えます。"},
        {1234, five, true, "",
         "レイヤ「A」「B」「C」 ほか 2 個のレイヤはロックされているので、図形を変えませんでした (ロックした図形 1,234 "
         "個) — ロックを外すには、レイヤプロパティ (表示 メニュー) の「ロック」をクリック"},
        {2, {"A", "B"}, false, "  ", "ロックしたレイヤの図形 2 個は変えませんでした (レイヤ「A」「B」)"},
        {2, {"A"}, false, "削除しました — ロックしたレイヤの図形 2 個は変えませんでした",
         "削除しました — ロックしたレイヤの図形 2 個は変えませんでした"},
        {2, {"A"}, false, "削除しました", "削除しました — ロックしたレイヤの図形 2 個は変えませんでした"},
    };
    for (const Case& c : cases) EXPECT_EQ(lock_notice_text(c.count, c.layers, c.refused, c.current), c.expected);
}

TEST(LockGate, NoticesOfOneEventMerge) {
    struct Case {
        bool first_refused, second_refused, merged_refused;
    };
    for (const Case& c : {Case{true, true, true}, Case{true, false, false}, Case{false, false, false}}) {
        LockNoticeCollector n;
        // `add` returns true for the first notice since the last `take` and false for those merged
        // into it, so a caller can act once per event.
        EXPECT_TRUE(n.add(2, {"b", "A"}, c.first_refused));
        EXPECT_FALSE(n.add(3, {"B", "a"}, c.second_refused));
        const auto merged = n.take();
        ASSERT_TRUE(merged.has_value());
        EXPECT_EQ(merged->count, 5);
        // Spellings that differ in case stay separate entries; they are sorted without regard to
        // case, with the capital first.
        EXPECT_EQ(merged->layers, (std::vector<std::string>{"A", "a", "B", "b"}));
        // The merged notice is refused only if both were: as soon as one command went through in
        // part, "nothing changed" would be untrue.
        EXPECT_EQ(merged->refused, c.merged_refused);
        EXPECT_FALSE(n.take().has_value());
    }
}

TEST(LockGate, SplittingASelectionKeepsOrderAndDestroyedEntities) {
    auto doc = make_drawing();
    add_layer(*doc, "L", true);
    EntityPtr a = add_line(*doc, {0, 0}, {1, 0}, "l");
    EntityPtr b = add_line(*doc, {0, 0}, {1, 0});
    EntityPtr gone = add_line(*doc, {0, 0}, {1, 0}, "L");
    doc->modelspace().delete_entity(gone);
    // The layer is matched without regard to case, so "l" is locked through L. The destroyed line
    // goes with the kept ones, and `a`, given twice, stays twice.
    const auto [kept, locked] = lock_split(doc.get(), {a, b, gone, a});
    EXPECT_EQ(kept, (std::vector<EntityPtr>{b, gone}));
    EXPECT_EQ(locked, (std::vector<EntityPtr>{a, a}));
    const auto notice = lock_exclusion_notice(locked, false);
    ASSERT_TRUE(notice.has_value());
    // The notice counts entities and not list entries, so the repeated line counts once.
    EXPECT_EQ(notice->count, 1);
    EXPECT_TRUE(layer_is_locked(doc.get(), "l"));
    EXPECT_FALSE(layer_is_locked(doc.get(), "nope"));
    // No document and an unknown layer both answer "not locked", so callers need no check of their
    // own.
    EXPECT_FALSE(layer_is_locked(nullptr, "L"));
}

TEST(LockGate, ARedoIsNotAskedAgain) {
    auto doc = make_drawing();
    add_layer(*doc, "L", false);
    EntityPtr e = add_line(*doc, {0, 0}, {1, 0}, "L");
    CommandHistory h;
    auto move = std::make_shared<MoveEntityCommand>(doc.get(), e, 2, 0);
    h.execute(move);
    h.undo();
    // Bit 4 of a layer's flags is the lock, set here directly and not through a command, so the
    // history is left as it was.
    doc->layers().get("L")->set("flags", std::int64_t{4});
    EXPECT_EQ(h.redo(), move);
    // The move was allowed when first executed. Redo runs it again without the gate, so the start
    // goes from 0 to 2 although the layer is locked by now.
    EXPECT_DOUBLE_EQ(testing::line_start(e).x, 2.0);
}

} // namespace
} // namespace pelmio
