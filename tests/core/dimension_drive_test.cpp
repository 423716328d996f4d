/*
 * Checks how an edit plan, wrapped in a command, changes a drawing and how undo takes the change
 * back. The tests fill an EditPlan with entries that hold new values beside old ones, or just an
 * offset, pass it to a DimensionDriveCommand or ParametricCommand, and mostly run that through a
 * CommandHistory before reading the entities back. A dimension also has a picture, a block in the
 * document named by its geometry attribute, so the dimension tests follow blocks as well as
 * attributes.
 */
#include <gtest/gtest.h>

#include "core/history/command_history.h"
#include "core/dims/dimension_drive.h"
#include "core/edit/dim_transform.h"
#include "core_fixtures.h"
#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/document/blocks.h"
#include "dxf/entities/factories.h"
#include "dxf/geometry/copies.h"

namespace pelmio {
namespace {

using dxf::Vec3;
using testing::make_drawing;

using testing::point;
using testing::text;
using testing::vertices;

// The dimension measures 1000 along x, between (0, 0) and (1000, 0), with its line at y 20.
// Rendering has to come before the return, because the tests read the name of the drawn picture
// block from geometry.
EntityPtr drawn_dim(dxf::Document& doc, const std::string& written) {
    dxf::DimOptions options;
    options.text = written;
    dxf::DimStyleOverride dim = dxf::add_linear_dim(doc.modelspace(), {0, 20, 0}, {0, 0, 0}, {1000, 0, 0}, 0, options);
    dxf::render(dim);
    return dim.dimension();
}

/// A plan that sets the dimension to measure 1200 with that text.
DimUpdate widen(const EntityPtr& dim) {
    // The second map is the undo side and is read from the dimension at this moment, so the plan
    // must be built before any edit runs. Built afterwards, it would record 1200 as the old value.
    return {dim, {{"defpoint3", Vec3{1200, 0, 0}}, {"text", std::string("1,200")}},
            {{"defpoint3", point(dim, "defpoint3")}, {"text", text(dim, "text")}}};
}

// Five entities, one for each kind of move used here, share a plan, so one execute and one undo
// must handle them all. Dimension updates are covered by the two tests that follow.
TEST(DimensionDrive, AppliesEveryKindOfMoveAndUndoesIt) {
    auto doc = make_drawing();
    // The ends lie at different heights, 5 and 6, because the move below gives only x and y: each
    // end has to keep its own z.
    EntityPtr line = testing::add_line(*doc, {0, 0, 5}, {10, 0, 6});
    // The string orders the numbers as x, y, start width, end width and bulge, so the first vertex
    // has both widths 1 and bulge 0.5.
    EntityPtr pl = dxf::add_lwpolyline(doc->modelspace(), {{0, 0, 1, 1, 0.5}, {10, 0, 0, 0, 0}}, "xyseb");
    EntityPtr circle = dxf::add_circle(doc->modelspace(), {3, 3, 12}, 2);
    EntityPtr txt = dxf::add_text(doc->modelspace(), "A", {{"insert", Vec3{1, 1, 0}}});
    EntityPtr other = dxf::add_circle(doc->modelspace(), {0, 0, 0}, 1);
    // Taken before the run, since it serves both as the undo side of the polyline move and as the
    // expected result after undo.
    const std::vector<dxf::LwVertex> old_vertices = vertices(pl);
    EditPlan plan;
    // The new start and end come first, then the old ones.
    plan.line_moves.push_back({line, {1, 1}, {11, 1}, {0, 0}, {10, 0}});
    plan.poly_moves.push_back({pl, {dxf::LwVertex{.x = 0, .y = 5, .start_width = 1, .end_width = 1, .bulge = 0.5}, dxf::LwVertex{.x = 10, .y = 5}}, old_vertices});
    plan.point_moves.push_back({circle, "center", {7, 8}, {3, 3}});
    // Holds an offset instead of points: (1, 1) plus (4, -1) gives (5, 0), and undo has to arrive
    // at (1, 1) again.
    plan.translate_moves.push_back({txt, 4, -1});
    plan.attr_moves.push_back({other, {{"radius", 9.0}}, {{"radius", 1.0}}});
    plan.touched = {line, pl, circle, txt, other};
    CommandHistory history;
    auto cmd = std::make_shared<DimensionDriveCommand>(doc.get(), plan);
    history.execute(cmd);
    EXPECT_EQ(point(line, "start"), Vec3(1, 1, 5));
    EXPECT_EQ(point(line, "end"), Vec3(11, 1, 6));
    EXPECT_EQ(vertices(pl)[0].y, 5);
    EXPECT_EQ(vertices(pl)[0].bulge, 0.5);
    EXPECT_EQ(point(circle, "center"), Vec3(7, 8, 12));  // the point keeps its z
    EXPECT_TRUE(point(txt, "insert").is_close({5, 0, 0}));
    EXPECT_EQ(std::get<double>(*other->get("radius")), 9.0);
    EXPECT_EQ(cmd->description(), "寸法駆動の変更");
    history.undo();
    EXPECT_EQ(point(line, "start"), Vec3(0, 0, 5));
    EXPECT_EQ(vertices(pl), old_vertices);
    EXPECT_EQ(point(circle, "center"), Vec3(3, 3, 12));
    EXPECT_TRUE(point(txt, "insert").is_close({1, 1, 0}));
    EXPECT_EQ(std::get<double>(*other->get("radius")), 1.0);
    // An empty plan is enough, as this command is asked for its description and not run.
    EXPECT_EQ(ParametricCommand(doc.get(), {}).description(), "パラメトリック変形");
}

// The picture counts as foreign because its name is not entered in redrawn_dim_blocks. Its block
// stays in the document while the edit shows another one, and undo points geometry back to it.
TEST(DimensionDrive, AForeignPictureIsKeptAndShownAgainOnUndo) {
    auto doc = make_drawing();
    EntityPtr dim = drawn_dim(*doc, "1,000");
    const std::string first = text(dim, "geometry");
    const dxf::Snapshot before = dxf::snapshot(*dim);
    // Counted after the first drawing, so the first picture is already included.
    const std::size_t blocks = doc->blocks().size();
    EditPlan plan;
    plan.dim_updates.push_back(widen(dim));
    CommandHistory history;
    history.execute(std::make_shared<DimensionDriveCommand>(doc.get(), plan));
    EXPECT_EQ(text(dim, "text"), "1,200");
    EXPECT_NE(text(dim, "geometry"), first);
    EXPECT_TRUE(doc->blocks().exists(first));
    // Each round could leave a picture block behind. After ten rounds the count may exceed the
    // start by one, the edit's own picture, but not by ten.
    for (int k = 0; k < 10; ++k) {
        history.undo();
        EXPECT_EQ(text(dim, "geometry"), first);
        history.redo();
    }
    EXPECT_LE(doc->blocks().size(), blocks + 1);
    // The loop ends on a redo, so one more undo is needed to get back to the starting state.
    history.undo();
    EXPECT_EQ(dim->attribs(), before.attribs);
    EXPECT_EQ(doc->blocks().size(), blocks);
}

TEST(DimensionDrive, AnOwnPictureIsRedrawnOnUndoAndTheEditsPictureGoes) {
    auto doc = make_drawing();
    EntityPtr dim = drawn_dim(*doc, "1,000");
    const std::string first = text(dim, "geometry");
    // Entering the name in this set marks the picture as the program's own, which is why its block
    // may be discarded by the edit below instead of being kept.
    redrawn_dim_blocks(*doc).insert(first);
    const std::size_t blocks = doc->blocks().size();
    EditPlan plan;
    plan.dim_updates.push_back(widen(dim));
    CommandHistory history;
    history.execute(std::make_shared<DimensionDriveCommand>(doc.get(), plan));
    // Read while the edit is in force, because undo gives the dimension another picture.
    const std::string edited = text(dim, "geometry");
    EXPECT_FALSE(doc->blocks().exists(first));
    history.undo();
    EXPECT_EQ(text(dim, "text"), "1,000");
    EXPECT_EQ(point(dim, "defpoint3"), Vec3(1000, 0, 0));
    EXPECT_FALSE(doc->blocks().exists(edited));
    // The name is not compared with the first one, whose block the edit removed. What counts is
    // that geometry names an existing block and that this block is again registered as own, so
    // that a later edit can replace it too.
    EXPECT_TRUE(doc->blocks().exists(text(dim, "geometry")));
    EXPECT_TRUE(redrawn_dim_blocks(*doc).contains(text(dim, "geometry")));
    EXPECT_EQ(doc->blocks().size(), blocks);
}

// The first move alone would be allowed. Both lines staying in place shows that one locked entity
// refuses the plan as a whole, and the refused command leaves nothing to undo.
TEST(DimensionDrive, ALockedLayerRefusesTheWholePlan) {
    auto doc = make_drawing();
    testing::add_layer(*doc, "L", true);
    EntityPtr free_line = testing::add_line(*doc, {0, 0, 0}, {1, 0, 0});
    EntityPtr locked = testing::add_line(*doc, {0, 5, 0}, {1, 5, 0}, "L");
    EditPlan plan;
    plan.line_moves.push_back({free_line, {0, 1}, {1, 1}, {0, 0}, {1, 0}});
    plan.line_moves.push_back({locked, {0, 6}, {1, 6}, {0, 5}, {1, 5}});
    CommandHistory history;
    history.execute(std::make_shared<DimensionDriveCommand>(doc.get(), plan));
    EXPECT_FALSE(history.can_undo());
    EXPECT_EQ(point(free_line, "start"), Vec3(0, 0, 0));
    EXPECT_EQ(point(locked, "start"), Vec3(0, 5, 0));
}

TEST(DimensionDrive, TouchedEntitiesAreWhatTheRedrawReads) {
    auto doc = make_drawing();
    EntityPtr line = testing::add_line(*doc, {0, 0, 0}, {1, 0, 0});
    EditPlan plan;
    plan.line_moves.push_back({line, {0, 1}, {1, 1}, {0, 0}, {1, 0}});
    auto without = std::make_shared<DimensionDriveCommand>(doc.get(), plan);
    // The plan already moves the line, yet nothing is reported: the answer comes from plan.touched
    // and is not worked out from the moves.
    EXPECT_FALSE(command_touched_entities(without));
    plan.touched = {line};
    auto with = std::make_shared<DimensionDriveCommand>(doc.get(), plan);
    const auto touched = command_touched_entities(with);
    ASSERT_TRUE(touched);
    EXPECT_EQ(*touched, std::vector<EntityPtr>{line});
}

TEST(DimensionDrive, EntriesThatFailArePassedOverAndCounted) {
    auto doc = make_drawing();
    EntityPtr line = testing::add_line(*doc, {0, 0, 0}, {10, 0, 0});
    EntityPtr circle = dxf::add_circle(doc->modelspace(), {3, 3, 0}, 2);
    EditPlan plan;
    // A vertex list for a LINE and an attribute a circle lacks cannot be set.
    plan.poly_moves.push_back({line, {dxf::LwVertex{.x = 1}}, {dxf::LwVertex{.x = 0}}});
    plan.attr_moves.push_back({circle, {{"no_such_attribute", 1.0}}, {{"no_such_attribute", 2.0}}});
    // This valid entry shares the plan with the two bad ones, so n_failed must be 2 while the
    // circle still moves.
    plan.point_moves.push_back({circle, "center", {7, 8}, {3, 3}});
    plan.touched = {line, circle};
    CommandHistory history;
    auto cmd = std::make_shared<ParametricCommand>(doc.get(), plan);
    history.execute(cmd);
    EXPECT_EQ(cmd->n_failed, 2);
    EXPECT_EQ(point(circle, "center"), Vec3(7, 8, 0));
    EXPECT_EQ(point(line, "end"), Vec3(10, 0, 0));
    // The plan still contains the two bad entries, and undo must bring the circle back regardless.
    history.undo();
    EXPECT_EQ(point(circle, "center"), Vec3(3, 3, 0));
}

} // namespace
} // namespace pelmio
