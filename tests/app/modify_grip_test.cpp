// The end of a grip drag in the window: one grip-edit step with its status
// text, refusals that change nothing, and the live geometry the canvas
// previews while a grip is dragged.
#include <gtest/gtest.h>

#include "dxf/entities/factories.h"
#include "tools_support.h"
#include "app/documents/undo_label.h"

namespace {

using pelmio::GripGeometry;
using pelmio::GripType;
using pelmio::dxf::EntityPtr;
using pelmio::dxf::Vec3;
using tools_test::point;
using tools_test::ToolWindow;

// The window takes the grip type as text, so the cases keep the enum and convert it here by the
// program's own naming function.
QString grip_type_text(GripType type) { return QString::fromLatin1(pelmio::grip_type_name(type)); }

TEST(GripEdited, OneUndoStepAndItsStatusText) {
    struct Case {
        const char* what;
        // Builds the entity inside the window's own modelspace, since an edit is refused for an
        // entity that is not in the drawing.
        std::function<EntityPtr(pelmio::dxf::BlockLayout&)> make;
        // Index and type together name the grip: a line's index 1 is its end as a Vertex, while
        // index 0 is used with Edge to shift the whole line.
        int index;
        GripType type;
        double x, y;
        QString status;
    };
    const std::vector<Case> cases = {
        {"line end", [](auto& ms) { return pelmio::dxf::add_line(ms, {0, 0, 0}, {10, 0, 0}); }, 1, GripType::Vertex, 20,
         5, "グリップ編集"},
        {"line edge", [](auto& ms) { return pelmio::dxf::add_line(ms, {0, 0, 0}, {10, 0, 0}); }, 0, GripType::Edge, 5, 7,
         "辺を平行移動 (面での移動・緑グリップ)"},
        {"text", [](auto& ms) { return pelmio::dxf::add_text(ms, "A", {{"insert", Vec3{1, 1, 0}}}); }, 0,
         GripType::Vertex, 30, 40, "文字を移動しました (グリップ)"},
        {"arc centre", [](auto& ms) { return pelmio::dxf::add_arc(ms, {0, 0, 0}, 5, 0, 90); }, 0, GripType::Center, 3,
         3, "円弧を移動しました (グリップ)"},
        {"arc end", [](auto& ms) { return pelmio::dxf::add_arc(ms, {0, 0, 0}, 5, 0, 90); }, 2, GripType::Vertex, -1, 6,
         "円弧の端を動かしました (もう一方の端と弧の中ほどを通る弧)"},
    };
    for (const Case& c : cases) {
        // A new window for each case starts with an empty history, so the top command can only
        // come from this edit.
        ToolWindow t;
        EntityPtr e = c.make(t.doc().modelspace());
        t->on_grip_edited(e, c.index, grip_type_text(c.type), c.x, c.y);
        EXPECT_EQ(t.message(), c.status) << c.what;
        const pelmio::CommandPtr& top = t->context()->cmd_history.top();
        ASSERT_TRUE(top) << c.what;
        // The status text differs by entity and grip, but the undo label is the same for all five
        // cases.
        EXPECT_EQ(pelmio::undo_label(top), "グリップで編集") << c.what;
    }
}

TEST(GripEdited, TheSamePlaceChangesNothing) {
    ToolWindow t;
    EntityPtr line = pelmio::dxf::add_line(t.doc().modelspace(), {0, 0, 0}, {10, 0, 0});
    // The drop point is an absolute position, and (10, 0) is where the end already lies, so no
    // command is recorded.
    t->on_grip_edited(line, 1, "vertex", 10, 0);
    EXPECT_EQ(t.message(), "形は変わりません (同じ位置)");
    EXPECT_FALSE(t->context()->cmd_history.can_undo());
}

TEST(GripEdited, AnEntityNoLongerInTheDrawingIsDroppedFromTheSelection) {
    ToolWindow t;
    EntityPtr line = pelmio::dxf::add_line(t.doc().modelspace(), {0, 0, 0}, {10, 0, 0});
    t->context()->selected_entities = {line};
    // The entity is deleted directly on the layout, not through a command. The history is still
    // empty afterwards, so the can_undo() check below speaks for the grip edit alone.
    t.doc().modelspace().delete_entity(line);
    t->on_grip_edited(line, 1, "vertex", 20, 0);
    EXPECT_TRUE(t->context()->selected_entities.empty());
    EXPECT_FALSE(t->context()->cmd_history.can_undo());
}

TEST(GripEdited, ALockedLayerKeepsTheEntity) {
    ToolWindow t;
    tools_test::add_layer(t.doc(), "LOCKED", true);
    EntityPtr line =
        pelmio::dxf::add_line(t.doc().modelspace(), {0, 0, 0}, {10, 0, 0}, {{"layer", std::string("LOCKED")}});
    t->on_grip_edited(line, 1, "vertex", 20, 5);
    EXPECT_NEAR(point(line, "end").x, 10, 1e-12);
    // The wording of the refusal is left open; it just must not be the success text.
    EXPECT_NE(t.message(), "グリップ編集");
    EXPECT_FALSE(t->context()->cmd_history.can_undo());
}

TEST(GripPreview, TheCanvasHookShowsTheEditsGeometry) {
    ToolWindow t;
    auto& ms = t.doc().modelspace();
    // The hook has to be set before it is called below, so a missing one ends the test here.
    ASSERT_TRUE(t->canvas()->grip_geometry_hook);
    EntityPtr line = pelmio::dxf::add_line(ms, {0, 0, 0}, {10, 0, 0});
    // The hook returns the geometry as it would be and leaves the line untouched: the last check
    // drags to (10, 0) and still finds no change.
    const std::optional<GripGeometry> moved = t->canvas()->grip_geometry_hook(line, 1, GripType::Vertex, {20, 5});
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->kind, GripGeometry::Kind::Line);
    // The size is asserted because points[1] is read next.
    ASSERT_EQ(moved->points.size(), 2u);
    EXPECT_NEAR(moved->points[1].x, 20, 1e-12);
    EXPECT_NEAR(moved->points[1].y, 5, 1e-12);

    EntityPtr circle = pelmio::dxf::add_circle(ms, {0, 0, 0}, 5);
    // The grip is dropped 8 from the centre at the origin, so the radius grows from 5 to 8.
    const std::optional<GripGeometry> grown = t->canvas()->grip_geometry_hook(circle, 1, GripType::Vertex, {8, 0});
    ASSERT_TRUE(grown);
    EXPECT_EQ(grown->kind, GripGeometry::Kind::Circle);
    EXPECT_NEAR(grown->radius, 8, 1e-12);

    // No change, no preview.
    EXPECT_FALSE(t->canvas()->grip_geometry_hook(line, 1, GripType::Vertex, {10, 0}));
}

} // namespace
