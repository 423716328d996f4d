// The paste plan run as the window runs it: one batch through the history,
// into another drawing and into an R12 drawing, with undo and redo.
#include <gtest/gtest.h>

#include "core/batch_command.h"
#include "core/command_history.h"
#include "dxf/document/document.h"
#include "dxf/document/tables.h"
#include "dxf/entities/factories.h"
#include "modules/clipboard/paste_plan.h"

namespace pelmio::clipboard {
namespace {

// Pastes clipboard specs through the command history and checks what reaches the target drawing,
// what undo leaves behind and what redo brings back. Entities are first serialised to specs and
// hold_blocks ties the clipboard state to its source drawing; run then plans the paste, wraps the
// plan's members in one batch and executes it. Because everything travels in that batch, a single
// undo takes back all the pasted entities. The tests own the state, plan and history, so they can
// change or drop the source between steps and look at the effect.
std::shared_ptr<dxf::Document> drawing(dxf::DxfVersion v = dxf::R2010) { return dxf::new_document(v); }

std::shared_ptr<PasteMetadataBatchCommand> run(ClipboardState& state, const std::shared_ptr<dxf::Document>& target,
                                               const std::vector<EntitySpec>& specs, CommandHistory& history,
                                               PastePlan& plan) {
    // The plan is assigned to the caller's object so that a test can read its counts and notes
    // after the paste. It has to come before the batch, which is built from its members.
    plan = plan_paste(state, target, specs);
    auto batch = std::make_shared<PasteMetadataBatchCommand>(plan.batch_members(), "Paste", state.source.get());
    history.execute(batch);
    return batch;
}

TEST(PastePlan, AnotherDrawingGetsEntitiesLayersAndBlocksThatOutliveUndo) {
    auto source = drawing();
    auto block = source->blocks().new_block("柱");
    dxf::add_circle(*block, {0, 0}, 100);
    dxf::add_line(source->modelspace(), {0, 0}, {10, 0}, {{"layer", std::string("壁")}});
    dxf::add_blockref(source->modelspace(), "柱", {50, 50});
    dxf::add_ellipse(source->modelspace(), {0, 0}, {10, 0}, 0.5, 0.0, 6.283185307179586,
                     {{"layer", std::string("楕円")}});
    ClipboardState state;
    std::vector<std::string> names;
    for (const dxf::EntityPtr& e : source->modelspace()) {
        // The result is dereferenced without a check, so an entity added to this source must be
        // one that can be serialised.
        state.specs.push_back(*serialize_clipboard_geometry(*e));
        if (state.specs.back().method == "add_blockref") names.push_back("柱");
    }
    // Must run while source is still set: the reset below gives up the test's own pointer to the
    // drawing.
    hold_blocks(state, source, names);
    const std::weak_ptr<dxf::Document> watch = source;
    source.reset();  // the source tab closes; the clipboard keeps its drawing

    auto target = drawing();
    CommandHistory history;
    PastePlan plan;
    auto batch = run(state, target, state.specs, history, plan);
    EXPECT_EQ(history.top(), batch);
    EXPECT_EQ(plan.no_block, 0);
    ASSERT_EQ(target->modelspace().size(), 3u);
    std::vector<std::string> types;
    // Members for which pasted_entity gives nothing are passed over, leaving the entities in their
    // pasted order.
    for (const CommandPtr& c : batch->members())
        if (dxf::EntityPtr e = pasted_entity(c)) types.push_back(e->dxftype());
    EXPECT_EQ(types, (std::vector<std::string>{"LINE", "INSERT", "ELLIPSE"}));
    EXPECT_EQ(target->modelspace()[2]->layer(), "楕円");

    history.undo();
    // Undo removes the three entities only. The layers and the block definition they needed stay
    // in the target.
    EXPECT_EQ(target->modelspace().size(), 0u);
    EXPECT_TRUE(target->layers().has("壁"));
    EXPECT_TRUE(target->layers().has("楕円"));
    EXPECT_TRUE(target->blocks().exists("柱"));
    state = ClipboardState();  // a new copy replaces the clipboard: redo still has what it needs
    EXPECT_FALSE(watch.expired()) << "the batch keeps the drawing its extended data is mapped from";
    history.redo();
    EXPECT_EQ(target->modelspace().size(), 3u);
    EXPECT_EQ(target->modelspace()[2]->dxftype(), "ELLIPSE");
}

TEST(PastePlan, MissingBlockIsCountedAndR12NoteGiven) {
    auto source = drawing();
    source->blocks().new_block("B");
    ClipboardState state;
    hold_blocks(state, source, {});  // nothing held: the block cannot be provided elsewhere
    EntitySpec ref = *serialize_clipboard_geometry(*dxf::add_blockref(source->modelspace(), "B", {0, 0}));
    EntitySpec leader = *serialize_clipboard_geometry(*dxf::add_leader(source->modelspace(), {{0, 0, 0}, {5, 5, 0}}));
    EntitySpec pline =
        *serialize_clipboard_geometry(*dxf::add_lwpolyline(source->modelspace(), {{0, 0, 0, 0, 0}, {5, 5, 0, 0, 0}}));
    auto r12 = drawing(dxf::R12);
    CommandHistory history;
    PastePlan plan;
    // Of the three specs one arrives. The block reference is counted in no_block, the leader goes
    // into the R12 note, and the lightweight polyline becomes a POLYLINE, since R12 has no
    // LWPOLYLINE.
    run(state, r12, {ref, leader, pline}, history, plan);
    EXPECT_EQ(plan.no_block, 1);
    EXPECT_EQ(plan.r12_note, "R12 形式の図面には置けないため、引出線 1 件は貼り付けていません");
    ASSERT_EQ(r12->modelspace().size(), 1u);
    EXPECT_EQ(r12->modelspace()[0]->dxftype(), "POLYLINE");
}

} // namespace
} // namespace pelmio::clipboard
