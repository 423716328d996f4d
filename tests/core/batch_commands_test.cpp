/*
 * Exercises commands that combine or copy others: batches, pasting and copying of entities, and
 * changes of drawing order. The tests run execute and undo, directly and without a history, and
 * then compare logs or drawing contents with the state before. Much of the weight lies on failures
 * halfway through, where the steps already done have to be taken back. Some tests install a global
 * service first, and the paste test resets its own to null afterwards.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/history/batch_command.h"
#include "core/history/command_history.h"
#include "core/commands/draw_order_command.h"
#include "core/commands/entity_commands.h"
#include "core/history/entity_refs.h"
#include "core/history/clipboard_metadata.h"
#include "core/services/draw_order.h"
#include "modules/state/draw_order/draw_order.h"
#include "core_fixtures.h"
#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/entities/hatch.h"
#include "dxf/named/sortents.h"

namespace pelmio {
namespace {

using testing::add_line;
using testing::make_drawing;

/// Writes what it does into a shared log and fails where told.
class LoggingCommand : public Command {
public:
    // The log is held by reference and shared by the members of a batch, so the vector has to
    // outlive the commands.
    LoggingCommand(std::string name_, std::vector<std::string>& log_) : name(std::move(name_)), log(log_) {}
    void execute() override {
        // The failure comes before the log entry, so a step that failed leaves no trace in the log
        // and the expected lists contain completed steps only.
        if (fail_execute) throw std::runtime_error(name + " execute failed");
        log.push_back("do " + name);
    }
    void undo() override {
        if (fail_undo) throw std::runtime_error(name + " undo failed");
        log.push_back("undo " + name);
    }
    std::string name;
    std::vector<std::string>& log;
    bool fail_execute = false;
    bool fail_undo = false;
};

// When c fails to execute, b and then a are undone. When a fails to undo, c and b have already
// been undone, so they are run again in forward order, b before c. Either way the batch ends in
// the state it had before the call.
TEST(BatchCommand, AFailingMemberTakesBackWhatRanInReverseBothWays) {
    struct Case {
        const char* what;
        bool undo_fails;
        std::vector<std::string> expected;
    };
    for (const Case& c : {Case{"execute fails on the third", false, {"do a", "do b", "undo b", "undo a"}},
                          Case{"undo fails on the first", true,
                               {"do a", "do b", "do c", "undo c", "undo b", "do b", "do c"}}}) {
        std::vector<std::string> log;
        auto a = std::make_shared<LoggingCommand>("a", log);
        auto b = std::make_shared<LoggingCommand>("b", log);
        auto third = std::make_shared<LoggingCommand>("c", log);
        if (c.undo_fails) a->fail_undo = true;
        else third->fail_execute = true;
        BatchCommand batch(CommandList{a, b, third});
        if (c.undo_fails) {
            batch.execute();
            EXPECT_THROW(batch.undo(), std::runtime_error) << c.what;
        } else {
            EXPECT_THROW(batch.execute(), std::runtime_error) << c.what;
        }
        EXPECT_EQ(log, c.expected) << c.what;
    }
}

/// Records what the paste batch hands to the metadata service.
class RecordingMetadata : public ClipboardMetadata {
public:
    int paste_metadata(const std::vector<CommandPtr>& commands, const dxf::Document* source,
                       dxf::Document* target) override {
        // Throws before recording anything, so the seen values still describe the last successful
        // call.
        if (fail) throw std::runtime_error("metadata failed");
        seen_commands = commands.size();
        seen_source = source;
        seen_target = target;
        // A fixed number that the batch must pass on as missing_references; with no service set
        // that count is 0.
        return 2;
    }
    bool fail = false;
    std::size_t seen_commands = 0;
    const dxf::Document* seen_source = nullptr;
    dxf::Document* seen_target = nullptr;
};

// Mapping needs the pasted copies, so it runs after the batch members. If it throws, the paste has
// already happened and the batch must undo it before the exception goes on, which leaves the
// target empty.
TEST(PasteMetadataBatchCommand, MapsAfterEveryRunAndTakesThePasteBackWhenMappingFails) {
    auto source = make_drawing();
    auto target = make_drawing();
    EntityPtr line = add_line(*source, {0, 0}, {1, 0});
    auto paste = [&] {
        return std::make_shared<PasteMetadataBatchCommand>(
            CommandList{std::make_shared<PasteEntityCopyCommand>(target.get(), line, 5, 0)}, "Paste 1", source.get());
    };
    // The stand-in maps nothing.
    auto plain = paste();
    plain->execute();
    EXPECT_EQ(plain->missing_references, 0);
    plain->undo();

    auto service = std::make_shared<RecordingMetadata>();
    set_clipboard_metadata(service);
    auto batch = paste();
    batch->execute();
    EXPECT_EQ(batch->missing_references, 2);
    EXPECT_EQ(service->seen_commands, 1u);
    EXPECT_EQ(service->seen_source, source.get());
    EXPECT_EQ(service->seen_target, target.get());
    EXPECT_EQ(target->modelspace().size(), 1u);
    batch->undo();

    service->fail = true;
    EXPECT_THROW(batch->execute(), std::runtime_error);
    // The service is global and is reset before the final check, so that later tests start without
    // it.
    set_clipboard_metadata(nullptr);
    EXPECT_EQ(target->modelspace().size(), 0u);
}

/// A linear dimension rendered into its own "*D" block.
EntityPtr add_dimension(dxf::Document& doc) {
    dxf::DimStyleOverride ovr = dxf::add_linear_dim(doc.modelspace(), {0, 5, 0}, {0, 0, 0}, {10, 0, 0});
    dxf::render(ovr);
    return ovr.dimension();
}

std::string geometry_of(const EntityPtr& dim) { return std::get<std::string>(*dim->get("geometry")); }

// Two dimensions sharing one block would depend on each other: deleting or redrawing one would
// change the picture of the other. Each of the three copying commands therefore has to make a new
// block with content in it.
TEST(CopyCommands, ADimensionCopyGetsAGeometryBlockOfItsOwn) {
    auto doc = make_drawing();
    EntityPtr dim = add_dimension(*doc);
    const std::string source_block = geometry_of(dim);
    ASSERT_TRUE(doc->blocks().exists(source_block));
    for (CommandPtr cmd : {CommandPtr(std::make_shared<CopyEntityCommand>(doc.get(), dim, 0, 20)),
                           CommandPtr(std::make_shared<AddEntityCopyCommand>(doc.get(), dim)),
                           CommandPtr(std::make_shared<PasteEntityCopyCommand>(doc.get(), dim, 0, 40))}) {
        cmd->execute();
        // The static_cast is not checked at run time, so a command added to this list must derive
        // from CopyEntityCommand.
        const EntityPtr copy = static_cast<CopyEntityCommand&>(*cmd).copied;
        const std::string block = geometry_of(copy);
        EXPECT_NE(block, source_block) << cmd->description();
        ASSERT_TRUE(doc->blocks().exists(block)) << cmd->description();
        EXPECT_GT(doc->blocks().get(block)->size(), 0u) << cmd->description();
    }
}

// Undo removes the block the paste made only if no other entity refers to it. The first round has
// no other user and the block goes. In the second an INSERT names it, and deleting it would leave
// that insert pointing at nothing.
TEST(PasteEntityCopyCommand, UndoDeletesOnlyTheBlockItMadeThatNothingElseNames) {
    auto doc = make_drawing();
    EntityPtr dim = add_dimension(*doc);
    const std::string source_block = geometry_of(dim);

    auto paste = std::make_shared<PasteEntityCopyCommand>(doc.get(), dim);
    paste->execute();
    const std::string made = geometry_of(paste->copied);
    paste->undo();
    EXPECT_FALSE(doc->blocks().exists(made));
    EXPECT_TRUE(doc->blocks().exists(source_block));

    // Another entity comes to name the paste's block: undo leaves it.
    paste->execute();
    // The name is read anew because the first undo deleted the earlier block, and this run may
    // have made one with another name.
    const std::string named = geometry_of(paste->copied);
    EntityPtr insert = dxf::create_entity("INSERT");
    insert->set("name", named);
    doc->modelspace().add_entity(insert);
    paste->undo();
    // The copy itself is gone from the drawing even though its block stays, so undo treats the two
    // separately.
    EXPECT_FALSE(still_in_drawing(paste->_removed));
    EXPECT_TRUE(doc->blocks().exists(named));
    EXPECT_TRUE(doc->blocks().exists(source_block));
}

TEST(PasteEntityCopyCommand, APastedFillFollowsNoBoundaryAndTakesLayerAndOffset) {
    auto doc = make_drawing();
    auto hatch = std::static_pointer_cast<dxf::Hatch>(dxf::create_entity("HATCH"));
    hatch->set("associative", std::int64_t{1});
    // The path is given two boundary handles to make the source associative in its data as well as
    // its flag. The handles belong to the source's boundary, so a copy that kept them would follow
    // objects it was not pasted with.
    hatch->add_polyline_path({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}}).source_handles = {"2A", "2B"};
    doc->modelspace().add_entity(hatch);
    testing::add_layer(*doc, "PASTED", false);

    int fixed = 0;
    // The callback runs once per execute, after the copy has been added to the drawing, so it may
    // rely on the copy being in place.
    auto paste = std::make_shared<PasteEntityCopyCommand>(doc.get(), hatch, 10, 0, "PASTED",
                                                          [&](dxf::Document* d, const EntityPtr& copy) {
                                                              EXPECT_EQ(d, doc.get());
                                                              EXPECT_TRUE(still_in_drawing(copy));
                                                              ++fixed;
                                                          });
    paste->execute();
    auto copy = std::static_pointer_cast<dxf::Hatch>(paste->copied);
    EXPECT_EQ(fixed, 1);
    EXPECT_EQ(std::get<std::int64_t>(*copy->get("associative")), 0);
    ASSERT_EQ(copy->paths.size(), 1u);
    EXPECT_TRUE(copy->paths[0].source_handles.empty());
    EXPECT_EQ(copy->layer(), "PASTED");
    EXPECT_EQ(paste->creation_layers().names, std::vector<std::string>{"PASTED"});
    // The source keeps its ties.
    EXPECT_EQ(hatch->paths[0].source_handles.size(), 2u);
}

// The copy is already in the drawing when the callback throws. The command has to take it out and
// clear its pointer, which leaves just the source line.
TEST(PasteEntityCopyCommand, AFixThatFailsLeavesNothingPasted) {
    auto doc = make_drawing();
    EntityPtr line = add_line(*doc, {0, 0}, {1, 0});
    auto paste = std::make_shared<PasteEntityCopyCommand>(
        doc.get(), line, 0, 0, "", [](dxf::Document*, const EntityPtr&) { throw std::runtime_error("fix failed"); });
    EXPECT_THROW(paste->execute(), std::runtime_error);
    EXPECT_EQ(doc->modelspace().size(), 1u);
    EXPECT_EQ(paste->copied, nullptr);
}

// Gives the order in which entities are stored, which differs from the order they are drawn in
// once a sort-entities table exists.
std::vector<EntityPtr> layout_storage(const dxf::BlockLayout& layout) { return layout.space().entities(); }

TEST(DrawOrderCommand, UndoRestoresStorageOrderAndTheTableAsTheyWere) {
    draw_order::install_draw_order();
    struct Case {
        const char* what;
        bool with_table;
    };
    for (const Case& c : {Case{"storage order only", false}, Case{"sort-entities table", true}}) {
        auto doc = make_drawing();
        std::vector<EntityPtr> lines;
        for (int i = 0; i < 4; ++i) lines.push_back(add_line(*doc, {0, double(i)}, {1, double(i)}));
        dxf::BlockLayout& ms = doc->modelspace();
        std::vector<dxf::SortEntsRow> rows;
        if (c.with_table) {
            // The first line is drawn last.
            rows = {{lines[0]->handle(), "FFFF"}};
            dxf::get_sortents_table(ms, true)->replace_rows(rows);
        }
        // Taken before the plan is made, as the reference for the drawn order after undo.
        const std::vector<EntityPtr> drawn_before = dxf::entities_in_draw_order(ms);
        const DrawOrderPlan plan = plan_move(ms, {lines[2]}, "front");
        ASSERT_TRUE(plan.changed) << c.what;
        DrawOrderCommand cmd(doc.get(), plan);
        EXPECT_EQ(cmd.description(), "表示順序 (最前面へ・1 個)");
        cmd.execute();
        EXPECT_EQ(dxf::entities_in_draw_order(ms).back(), lines[2]) << c.what;
        cmd.undo();
        EXPECT_EQ(layout_storage(ms), lines) << c.what;
        EXPECT_EQ(dxf::entities_in_draw_order(ms), drawn_before) << c.what;
        const dxf::SortEntsTablePtr table = dxf::find_sortents_table(ms);
        // Undo must not leave a table where there was none, and where there was one its rows have
        // to come back unchanged.
        EXPECT_EQ(table != nullptr, c.with_table) << c.what;
        if (table) {
            EXPECT_EQ(table->rows(), rows) << c.what;
        }
    }
}

TEST(DrawOrderCommand, UndoRemovesATableThatWasNotThereBefore) {
    draw_order::install_draw_order();
    auto doc = make_drawing();
    EntityPtr a = add_line(*doc, {0, 0}, {1, 0});
    EntityPtr b = add_line(*doc, {0, 1}, {1, 1});
    dxf::BlockLayout& ms = doc->modelspace();
    // The plan already holds the state to return to, without a table. Only its target state is
    // changed below, so execute has to create a table that undo then has to remove.
    DrawOrderPlan plan = plan_move(ms, {a}, "front");
    // A plan of another service that orders through a table.
    plan.after.table = std::make_shared<const std::vector<dxf::SortEntsRow>>(std::vector<dxf::SortEntsRow>{{a->handle(), "FFFF"}});
    DrawOrderCommand cmd(doc.get(), plan);
    cmd.execute();
    ASSERT_NE(dxf::find_sortents_table(ms), nullptr);
    cmd.undo();
    EXPECT_EQ(dxf::find_sortents_table(ms), nullptr);
    // The extension dictionary came into being just to hold the table, so it has to go as well; an
    // empty one would still be a change to the block record.
    EXPECT_FALSE(ms.block_record()->has_extension_dict());
    EXPECT_EQ(layout_storage(ms), (std::vector<EntityPtr>{a, b}));
    // A direction that is not known raises an error instead of giving a plan that changes nothing.
    EXPECT_THROW(plan_move(ms, {a}, "middle"), std::runtime_error);
}

} // namespace
} // namespace pelmio
