/*
 * Runs the commands that transform, rotate, copy and offset entities on small in-memory drawings
 * and checks what they leave behind, in the entities and among the drawing's blocks. Several tests
 * go through CommandHistory, which also shows that a failed command never reaches the undo stack;
 * others call execute and undo directly. The polar and offset commands hold the new entity in
 * `copied` while it is in the drawing and in `_removed` after an undo. Dimensions need extra
 * checks, because their picture lies in a separate block and redrawn_dim_blocks keeps the names of
 * blocks that a transform has drawn anew.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "core/base/user_error.h"
#include "core/history/batch_command.h"
#include "core/history/command_history.h"
#include "core/commands/entity_commands.h"
#include "core/commands/transform_commands.h"
#include "core/edit/dimension_service.h"
#include "core/edit/transforms.h"
#include "core_fixtures.h"
#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/errors.h"
#include "dxf/geometry/bbox.h"
#include "dxf/geometry/transform.h"
#include "dxf/model/registry.h"
#include "transform_fixtures.h"

namespace pelmio {
namespace {

using testing::make_drawing;
using testing::patterned_hatch;

using testing::DimensionTransformGuard;
using testing::point;
// Name of the block that draws a dimension. The value is unwrapped without checking that it is
// there, so the dimension must already have been rendered.
std::string geometry(const EntityPtr& e) { return std::get<std::string>(*e->get("geometry")); }

// Dimension line at y = 20, measuring from (0, 0) to (40, 0). Rendering comes before the return
// because it gives the dimension its block, which geometry() and the box checks depend on.
EntityPtr rendered_linear_dim(dxf::Document& doc) {
    dxf::DimStyleOverride dim = dxf::add_linear_dim(doc.modelspace(), {0, 20, 0}, {0, 0, 0}, {40, 0, 0});
    dxf::render(dim);
    return dim.dimension();
}

// The scale goes from 7.3 to 7.3 × 3 = 21.9. On the way back 1/3 has no exact double, so
// multiplying by the inverse could leave an error in the last digits; the exact comparisons after
// the undo ask for the stored pattern itself.
TEST(TransformEntityCommand, AScaleAndItsUndoPutTheHatchPatternBackBitForBit) {
    auto doc = make_drawing();
    auto h = patterned_hatch(*doc, 7.3, 17.0, "ANSI33");
    const std::vector<dxf::PatternLine> lines = h->pattern_lines;
    const auto scale = h->get("pattern_scale");
    const auto angle = h->get("pattern_angle");
    // Brings the point (333.3, 77.7) to the origin, scales there and moves back, so that point
    // stays fixed.
    const dxf::Matrix44 forward = dxf::Matrix44::chain(
        {dxf::Matrix44::translate(-333.3, -77.7), dxf::Matrix44::scale(3, 3, 3), dxf::Matrix44::translate(333.3, 77.7)});
    const dxf::Matrix44 inverse = dxf::Matrix44::chain({dxf::Matrix44::translate(-333.3, -77.7),
                                                        dxf::Matrix44::scale(1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0),
                                                        dxf::Matrix44::translate(333.3, 77.7)});
    CommandHistory history;
    history.execute(std::make_shared<TransformEntityCommand>(h, forward, inverse));
    EXPECT_NE(h->pattern_lines, lines);
    EXPECT_NEAR(std::get<double>(*h->get("pattern_scale")), 21.9, 1e-12);
    history.undo();
    EXPECT_EQ(h->pattern_lines, lines);
    EXPECT_EQ(h->get("pattern_scale"), scale);
    EXPECT_EQ(h->get("pattern_angle"), angle);
    history.redo();
    EXPECT_NEAR(std::get<double>(*h->get("pattern_scale")), 21.9, 1e-12);
}

// Doubling x alone would make the arc part of an ellipse, which an ARC with its single radius
// cannot store. The library's error must pass out through the history without leaving an entry to
// undo.
TEST(TransformEntityCommand, ATransformTheLibraryRefusesRaisesAndChangesNothing) {
    auto doc = make_drawing();
    EntityPtr arc = dxf::add_arc(doc->modelspace(), {5, 5, 0}, 2.0, 0, 90);
    const dxf::Snapshot before = dxf::snapshot(*arc);
    CommandHistory history;
    auto cmd = std::make_shared<TransformEntityCommand>(arc, dxf::Matrix44::scale(2, 1, 1),
                                                        dxf::Matrix44::scale(0.5, 1, 1));
    EXPECT_THROW(history.execute(cmd), dxf::NonUniformScalingError);
    EXPECT_FALSE(history.can_undo());
    EXPECT_EQ(arc->attribs(), before.attribs);
}

// Seen from the centre (1, 1) the start lies at (1, 0); a quarter turn takes that to (0, 1), which
// is (1, 2) in the drawing. The end goes from (2, 0) to (0, 2), which is (1, 3). The angle is in
// degrees here, while PolarArrayCopyCommand takes radians.
TEST(RotateEntityCommand, RotatesAndUndoesAboutTheCentre) {
    auto doc = make_drawing();
    EntityPtr line = testing::add_line(*doc, {2, 1, 0}, {3, 1, 0});
    CommandHistory history;
    history.execute(std::make_shared<RotateEntityCommand>(line, 1, 1, 90));
    EXPECT_TRUE(point(line, "start").is_close({1, 2, 0}, 1e-12));
    EXPECT_TRUE(point(line, "end").is_close({1, 3, 0}, 1e-12));
    history.undo();
    EXPECT_TRUE(point(line, "start").is_close({2, 1, 0}, 1e-12));
    EXPECT_TRUE(point(line, "end").is_close({3, 1, 0}, 1e-12));
}

TEST(RotateEntityCommand, UndoOfARedrawnDimensionPutsBackItsAttributesOverridesAndBlock) {
    auto doc = make_drawing();
    EntityPtr dim = rendered_linear_dim(*doc);
    const dxf::Snapshot before = dxf::snapshot(*dim);
    const std::string old_block = geometry(dim);
    // With no override stored at the start, the undo has to remove the "ACAD" data altogether and
    // not just put older values back.
    ASSERT_FALSE(dim->has_xdata("ACAD"));
    // A dimension transform as the dimensions feature will plug in: moves the
    // definition points, writes an override and draws the dimension anew.
    const DimensionTransformGuard guard([](const EntityPtr& e, const dxf::Matrix44& m) {
        if (e->dxftype() != "DIMENSION") return false;
        for (const char* name : {"defpoint", "defpoint2", "defpoint3", "text_midpoint"})
            if (auto p = e->get(name)) e->set(name, m.transform(std::get<dxf::Vec3>(*p)));
        dxf::DimStyleOverride ovr(e);
        ovr.set("dimtxt", 5.0);
        ovr.commit();
        // Entering the name marks the block as drawn by a transform, so the undo may delete it.
        // The restore test below has a block that is not entered by the test, and that one must
        // stay.
        redrawn_dim_blocks(*e->doc()).insert(render_dimension_keep_text_location(e));
        return true;
    });
    CommandHistory history;
    auto rotate = std::make_shared<RotateEntityCommand>(dim, 0, 0, 90);
    history.execute(rotate);
    const std::string redrawn = geometry(dim);
    // Without proof that the dimension was redrawn and a snapshot taken, the checks after the undo
    // would also pass for a command that did nothing.
    ASSERT_NE(redrawn, old_block);
    ASSERT_TRUE(dim->has_xdata("ACAD"));
    ASSERT_TRUE(rotate->_dim_snap);

    history.undo();
    EXPECT_EQ(dim->attribs(), before.attribs);
    EXPECT_FALSE(dim->has_xdata("ACAD"));
    EXPECT_EQ(geometry(dim), old_block);
    // The old block has to outlive the redraw, since the undo points the dimension back at it. The
    // redrawn block and its entry in the set both go.
    EXPECT_TRUE(doc->blocks().exists(old_block));
    EXPECT_FALSE(doc->blocks().exists(redrawn));
    EXPECT_FALSE(redrawn_dim_blocks(*doc).contains(redrawn));
}

// The block named in the snapshot is deleted before the restore, so putting its name back would
// leave the dimension without a picture. The restore has to draw a new block and enter it in
// redrawn_dim_blocks.
TEST(DimensionService, ARestoreRedrawsABlockThatIsGoneAndKeepsBlocksOfOthers) {
    auto doc = make_drawing();
    EntityPtr dim = rendered_linear_dim(*doc);
    const std::optional<DimSnapshot> snap = dim_snapshot(dim);
    ASSERT_TRUE(snap);
    const std::string first = geometry(dim);
    doc->blocks().delete_block(first);
    // Another program's block in use by the dimension just before the restore stays.
    dxf::DimStyleOverride ovr(dim);
    const std::string foreign = dxf::render(ovr);
    dim_restore(dim, *snap);
    const std::string now = geometry(dim);
    EXPECT_NE(now, first);
    EXPECT_TRUE(doc->blocks().exists(now));
    EXPECT_TRUE(redrawn_dim_blocks(*doc).contains(now));
    EXPECT_TRUE(doc->blocks().exists(foreign));
    // A line is no dimension, so the optional comes back empty.
    EXPECT_FALSE(dim_snapshot(testing::add_line(*doc, {0, 0, 0}, {1, 0, 0})));
}

// The angle is in radians. A quarter turn about the origin takes (1, 0) to (0, 1) and (2, 0) to
// (0, 2). The source is compared exactly because it must not be touched at all.
TEST(PolarArrayCopyCommand, AddsATurnedCopyAndLeavesTheSource) {
    auto doc = make_drawing();
    EntityPtr line = testing::add_line(*doc, {1, 0, 0}, {2, 0, 0});
    CommandHistory history;
    auto cmd = std::make_shared<PolarArrayCopyCommand>(doc.get(), line, 0, 0, std::numbers::pi / 2);
    history.execute(cmd);
    ASSERT_TRUE(cmd->copied);
    EXPECT_TRUE(point(cmd->copied, "start").is_close({0, 1, 0}, 1e-12));
    EXPECT_TRUE(point(cmd->copied, "end").is_close({0, 2, 0}, 1e-12));
    EXPECT_EQ(point(line, "start"), (dxf::Vec3{1, 0, 0}));
    EXPECT_EQ(doc->modelspace().size(), 2u);
    EXPECT_EQ(cmd->description(), "PolarArrayCopy");

    // Undo hands the pointer from `copied` to `_removed`, and redo makes a fresh copy. A pointer
    // taken before an undo therefore no longer stands for the entity in the drawing after a redo.
    const EntityPtr first = cmd->copied;
    history.undo();
    EXPECT_EQ(cmd->_removed, first);
    EXPECT_FALSE(cmd->copied);
    EXPECT_EQ(doc->modelspace().size(), 1u);
    history.redo();
    ASSERT_TRUE(cmd->copied);
    EXPECT_NE(cmd->copied, first);
    EXPECT_TRUE(point(cmd->copied, "end").is_close({0, 2, 0}, 1e-12));
}

TEST(PolarArrayCopyCommand, ACopyThatCannotTurnIsNotAddedAndTheBatchUndoes) {
    // A tolerance frame has no rule to turn by; an unturned copy would lie on its source.
    auto doc = make_drawing();
    EntityPtr line = testing::add_line(*doc, {1, 0, 0}, {2, 0, 0});
    EntityPtr frame = dxf::create_entity("TOLERANCE");
    doc->modelspace().add_entity(frame);
    CommandHistory history;
    // The line comes first, so its copy is already in the drawing when the frame's command throws.
    // The batch has to undo that copy to get from three entities back to the two sources.
    auto batch = std::make_shared<BatchCommand>(
        CommandList{std::make_shared<PolarArrayCopyCommand>(doc.get(), line, 0, 0, std::numbers::pi / 2),
                    std::make_shared<PolarArrayCopyCommand>(doc.get(), frame, 0, 0, std::numbers::pi / 2)},
        "ArrayPolar 2");
    EXPECT_THROW(history.execute(batch), UserError);
    EXPECT_EQ(doc->modelspace().size(), 2u) << "the line's copy is taken back too";
    EXPECT_FALSE(history.can_undo());
}

TEST(CopyEntityCommand, ACopyThatMustMoveButCannotIsTakenBack) {
    auto doc = make_drawing();
    EntityPtr frame = dxf::create_entity("TOLERANCE");
    doc->modelspace().add_entity(frame);
    // Without the demand the copy stays on its source, as the plain copy always did.
    auto lenient = std::make_shared<CopyEntityCommand>(doc.get(), frame, 10, 0);
    lenient->execute();
    EXPECT_EQ(doc->modelspace().size(), 2u);
    lenient->undo();

    // must_move has to be set before execute. The command then throws, takes the added copy out
    // again and leaves `copied` empty.
    auto strict = std::make_shared<CopyEntityCommand>(doc.get(), frame, 10, 0);
    strict->must_move = true;
    EXPECT_THROW(strict->execute(), UserError);
    EXPECT_EQ(doc->modelspace().size(), 1u);
    EXPECT_FALSE(strict->copied);
}

// The copy needs a block with turned contents, while the source goes on using its own. A turn
// takes (x, y) to (−y, x), so the dimension line at y = 20 lands at x = −20.
TEST(PolarArrayCopyCommand, ADimensionCopyDrawsWithATurnedBlockOfItsOwn) {
    auto doc = make_drawing();
    EntityPtr dim = rendered_linear_dim(*doc);
    const std::string source_block = geometry(dim);
    const dxf::BoundingBox source_box = dxf::bbox(*dim);
    auto cmd = std::make_shared<PolarArrayCopyCommand>(doc.get(), dim, 0, 0, std::numbers::pi / 2);
    cmd->execute();
    ASSERT_TRUE(cmd->copied);
    const std::string copy_block = geometry(cmd->copied);
    EXPECT_NE(copy_block, source_block);
    EXPECT_TRUE(doc->blocks().exists(copy_block));
    const dxf::BoundingBox copy_box = dxf::bbox(*cmd->copied);
    // A quarter turn about the origin: x of the copy is −y of the source.
    EXPECT_NEAR(copy_box.extmin().x, -source_box.extmax().y, 1e-9);
    EXPECT_NEAR(copy_box.extmax().y, source_box.extmax().x, 1e-9);
    EXPECT_EQ(geometry(dim), source_block);
}

TEST(OffsetEntityCommand, ChangesOnlyTheCopy) {
    auto doc = make_drawing();
    EntityPtr line = testing::add_line(*doc, {0, 0, 0}, {10, 0, 0});
    // The callback is handed the copy, which still lies on the source at that moment; moving it by
    // 5 gives the start (0, 5).
    auto cmd = std::make_shared<OffsetEntityCommand>(doc.get(), line, [](const EntityPtr& copy) {
        move_entity(copy, 0, 5);
    });
    CommandHistory history;
    history.execute(cmd);
    EXPECT_EQ(cmd->description(), "Offset");
    ASSERT_TRUE(cmd->copied);
    EXPECT_EQ(point(cmd->copied, "start"), (dxf::Vec3{0, 5, 0}));
    EXPECT_EQ(point(line, "start"), (dxf::Vec3{0, 0, 0}));
    EXPECT_EQ(entity_field(*cmd, "original"), line);
    // The touched fields lead to the copy alone. The source can be reached as "original" but is
    // not among them, as the command does not change it.
    EXPECT_EQ(entities_of_fields(*cmd, *cmd->touched_fields()), std::vector<EntityPtr>{cmd->copied});
    history.undo();
    EXPECT_EQ(doc->modelspace().size(), 1u);
    EXPECT_TRUE(cmd->_removed);
}

TEST(OffsetEntityCommand, AMirroredDimensionCopyKeepsOneNewBlockOfItsOwn) {
    auto doc = make_drawing();
    EntityPtr dim = rendered_linear_dim(*doc);
    const std::string source_block = geometry(dim);
    const std::size_t blocks_before = doc->blocks().size();
    // Mirroring about y = −10 sends y to −20 − y: the measured points at 0 land at −20 and the
    // dimension line at 20 lands at −40, all below the mirror line.
    const dxf::Matrix44 mirror = dxf::Matrix44::reflection({0, -10}, {40, -10});
    auto cmd = std::make_shared<OffsetEntityCommand>(
        doc.get(), dim, [&](const EntityPtr& copy) { apply_matrix(copy, mirror); }, "MirrorCopy");
    cmd->execute();
    ASSERT_TRUE(cmd->copied);
    const std::string copy_block = geometry(cmd->copied);
    EXPECT_NE(copy_block, source_block);
    EXPECT_TRUE(doc->blocks().exists(source_block));
    EXPECT_TRUE(redrawn_dim_blocks(*doc).contains(copy_block));
    // One block more and no others: a block made while copying and left unused after the mirror
    // would raise the count by two.
    EXPECT_EQ(doc->blocks().size(), blocks_before + 1);
    EXPECT_LT(dxf::bbox(*cmd->copied).extmax().y, -10.0 + 1e-9);
}

} // namespace
} // namespace pelmio
