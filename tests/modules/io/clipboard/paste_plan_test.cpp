// The paste plan run as the window runs it: one batch through the history,
// into another drawing and into an R12 drawing, with undo and redo.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/history/batch_command.h"
#include "core/history/command_history.h"
#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/document/document.h"
#include "dxf/document/tables.h"
#include "dxf/document/writer.h"
#include "dxf/entities/factories.h"
#include "dxf/model/registry.h"
#include "modules/io/clipboard/paste_plan.h"
#include "modules/io/version_save/clipboard_packets.h"
#include "tests/dxf/corpus_files.h"

namespace pelmio::clipboard {
namespace {

// Pastes clipboard specs into other drawings through a plan and an undoable batch, and checks the
// target, the plan's notes and the history. Each test serializes source entities into specs, calls
// hold_blocks to give the clipboard state its source drawing and block names, and then uses run,
// which plans first and executes the plan's members as one command. The targets are new R2010 and
// R12 drawings and an R12 file from the corpus. hold_blocks has to come before run, because
// planning reads what the state holds.
std::shared_ptr<dxf::Document> plan_drawing(dxf::DxfVersion v = dxf::R2010) { return dxf::new_document(v); }

// The plan is handed back through the reference so that a test can read its counts and notes after
// the paste; the batch is returned for comparing it with the history and walking its members.
std::shared_ptr<PasteMetadataBatchCommand> run(ClipboardState& state, const std::shared_ptr<dxf::Document>& target,
                                               const std::vector<EntitySpec>& specs, CommandHistory& history,
                                               PastePlan& plan) {
    plan = plan_paste(state, target, specs);
    auto batch = std::make_shared<PasteMetadataBatchCommand>(plan.batch_members(), "Paste", state.source.get());
    history.execute(batch);
    return batch;
}

TEST(PastePlan, AnotherDrawingGetsEntitiesLayersAndBlocksThatOutliveUndo) {
    auto source = plan_drawing();
    auto block = source->blocks().new_block("柱");
    dxf::add_circle(*block, {0, 0}, 100);
    dxf::add_line(source->modelspace(), {0, 0}, {10, 0}, {{"layer", std::string("壁")}});
    dxf::add_blockref(source->modelspace(), "柱", {50, 50});
    // The ellipse travels as a whole copy while the line and the insert travel as recipes, so one
    // paste covers both ways.
    dxf::add_ellipse(source->modelspace(), {0, 0}, {10, 0}, 0.5, 0.0, 6.283185307179586,
                     {{"layer", std::string("楕円")}});
    ClipboardState state;
    std::vector<std::string> names;
    for (const dxf::EntityPtr& e : source->modelspace()) {
        state.specs.push_back(*serialize_clipboard_geometry(*e));
        // For the block reference, the name of its block is collected too, as the spec itself
        // holds just a reference to it.
        if (state.specs.back().method == "add_blockref") names.push_back("柱");
    }
    hold_blocks(state, source, names);
    // A weak pointer watches the drawing without keeping it alive, so the check after the
    // clipboard is emptied is meaningful.
    const std::weak_ptr<dxf::Document> watch = source;
    source.reset();  // the source tab closes; the clipboard keeps its drawing

    auto target = plan_drawing();
    CommandHistory history;
    PastePlan plan;
    auto batch = run(state, target, state.specs, history, plan);
    EXPECT_EQ(history.top(), batch);
    EXPECT_EQ(plan.no_block, 0);
    // Stops the test here if entities are missing, since index 2 is read below.
    ASSERT_EQ(target->modelspace().size(), 3u);
    std::vector<std::string> types;
    // Members for which pasted_entity gives null are passed over; the rest must come in the order
    // of the copied entities.
    for (const CommandPtr& c : batch->members())
        if (dxf::EntityPtr e = pasted_entity(c)) types.push_back(e->dxftype());
    EXPECT_EQ(types, (std::vector<std::string>{"LINE", "INSERT", "ELLIPSE"}));
    EXPECT_EQ(target->modelspace()[2]->layer(), "楕円");

    // Undo takes back the three entities but leaves the layers and the block definition in the
    // target.
    history.undo();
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

TEST(PastePlan, AnOverrideTheTargetCannotHoldIsLeftOutAndThePasteStands) {
    auto source = plan_drawing();
    source->linetypes().add("DIMLT");
    source->styles().add("明朝");
    dxf::DimStyleOverride ovr = dxf::add_linear_dim(source->modelspace(), {0, 500, 0}, {0, 0, 0}, {1000, 0, 0});
    ovr.set("dimltype", std::string("DIMLT"));
    ovr.set("dimtxsty", std::string("明朝"));
    ovr.set("dimscale", 2.0);
    dxf::render(ovr);
    ClipboardState state;
    // The spec is taken while the linetype and the text style still exist in the source; they are
    // removed only after hold_blocks, so the overrides were readable at copy time but have nothing
    // to bring along at paste time.
    state.specs.push_back(*serialize_clipboard_geometry(*ovr.dimension()));
    hold_blocks(state, source, {});
    // The paste cannot bring them along, nor fall back on the target's own.
    source->linetypes().remove("DIMLT");
    source->styles().remove("明朝");
    auto target = plan_drawing();
    target->linetypes().remove("Continuous");
    target->styles().remove("Standard");
    CommandHistory history;
    PastePlan plan;
    run(state, target, state.specs, history, plan);
    ASSERT_EQ(target->modelspace().size(), 1u) << "an override the target cannot hold fails no paste";
    const dxf::DimOverrideMap written = dxf::read_dstyle(*target->modelspace()[0]);
    EXPECT_FALSE(written.count("dimltype"));
    EXPECT_FALSE(written.count("dimtxsty"));
    // The plain number refers to no table row, so it must survive the loss of the other two keys;
    // the assertion also guards the lookup below.
    ASSERT_TRUE(written.count("dimscale"));
    EXPECT_EQ(std::get<double>(written.at("dimscale")), 2.0);
}

TEST(PastePlan, MissingBlockIsCountedAndR12NoteGiven) {
    auto source = plan_drawing();
    source->blocks().new_block("B");
    ClipboardState state;
    hold_blocks(state, source, {});  // nothing held: the block cannot be provided elsewhere
    EntitySpec ref = *serialize_clipboard_geometry(*dxf::add_blockref(source->modelspace(), "B", {0, 0}));
    EntitySpec leader = *serialize_clipboard_geometry(*dxf::add_leader(source->modelspace(), {{0, 0, 0}, {5, 5, 0}}));
    EntitySpec pline =
        *serialize_clipboard_geometry(*dxf::add_lwpolyline(source->modelspace(), {{0, 0, 0, 0, 0}, {5, 5, 0, 0, 0}}));
    // Of the three specs one reaches the target: the insert lacks its block and is counted in
    // no_block, the leader goes into the note, and the polyline is placed.
    auto r12 = plan_drawing(dxf::R12);
    CommandHistory history;
    PastePlan plan;
    run(state, r12, {ref, leader, pline}, history, plan);
    EXPECT_EQ(plan.no_block, 1);
    EXPECT_EQ(plan.r12_note, "R12 形式の図面には置けないため、引出線 1 件は貼り付けていません");
    ASSERT_EQ(r12->modelspace().size(), 1u);
    // R12 has no LWPOLYLINE, so the light polyline has to arrive as the older POLYLINE.
    EXPECT_EQ(r12->modelspace()[0]->dxftype(), "POLYLINE");
}

TEST(PastePlan, UncommonIntoAsciiR12WritesAFileThatReadsBack) {
    PELMIO_REQUIRE_CORPUS();
    std::shared_ptr<dxf::Document> source = dxf::test::read_corpus_drawing(test::corpus_file("dxf/uncommon.dxf"));
    std::shared_ptr<dxf::Document> target = dxf::test::read_corpus_drawing(test::corpus_file("dxf/ASCII_R12.dxf"));
    ASSERT_TRUE(source && target);
    ClipboardState state;
    std::vector<std::string> names;
    int leaders = 0;
    for (const dxf::EntityPtr& e : source->modelspace()) {
        // Counts the leaders of the modelspace, because the note is expected to report this same
        // number.
        leaders += e->dxftype() == "LEADER" ? 1 : 0;
        std::optional<EntitySpec> spec = serialize_clipboard_geometry(*e);
        // Entities that can travel neither as a recipe nor as a copy stay out of the clipboard.
        if (!spec) continue;
        // Metadata is read from the entity separately and stored on the spec before it goes into
        // the state.
        spec->metadata = clipboard_metadata(*e);
        // The first argument of an add_blockref recipe is the block name.
        if (spec->method == "add_blockref") names.push_back(std::get<std::string>(spec->args.at(0)));
        // A copy can refer to blocks of its own, and these must be held as well. The names are
        // read here because the spec is moved away on the next line.
        for (const std::string& n : clip_copy_block_names(*spec)) names.push_back(n);
        state.specs.push_back(std::move(*spec));
    }
    hold_blocks(state, source, names);
    // The target file may already contain entities, so growth is measured against its starting
    // size.
    const std::size_t before = target->modelspace().size();
    CommandHistory history;
    PastePlan plan;
    run(state, target, state.specs, history, plan);
    EXPECT_GT(target->modelspace().size(), before);
    // Checks every entity now in the modelspace, the target's own included: none may need a format
    // newer than R12.
    for (const dxf::EntityPtr& e : target->modelspace()) EXPECT_LE(dxf::min_version(e->dxftype()), dxf::R12) << e->dxftype();
    // The note is examined only if the source had leaders; otherwise there is no count to look
    // for.
    if (leaders > 0) {
        EXPECT_NE(plan.r12_note.find("引出線 " + std::to_string(leaders) + " 件"), std::string::npos) << plan.r12_note;
    }

    const std::filesystem::path path = std::filesystem::temp_directory_path() / "pelmio_clipboard_r12_paste.dxf";
    dxf::saveas(*target, path);
    // Reading the file back shows that the saved drawing loads and that no modelspace entity was
    // lost on the way.
    auto back = dxf::read_file(path);
    EXPECT_EQ(back->modelspace().size(), target->modelspace().size());
    std::filesystem::remove(path);
}

} // namespace
} // namespace pelmio::clipboard
