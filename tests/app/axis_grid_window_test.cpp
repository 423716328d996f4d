// The automatic axis grid from the window: the boxes, the status line, undo
// and a locked axis layer.
#include <gtest/gtest.h>

#include "app/command_table/command_table.h"
#include "app/dimensions/dimension_edit_controller.h"
#include "app/window/scene_controller.h"
#include "dxf/entities/factories.h"
#include "tools_support.h"

using namespace tools_test;
namespace dxf = pelmio::dxf;

namespace {

/// Two 150 mm walls at 3000 and 9000 and a bubble Y1 left of the plan at y = 4000.
void walls_and_bubble(dxf::Document& doc) {
    // The plan outline runs from -1000 to 13000 in x, so the bubble centred at x = -1500 stands
    // left of its edge.
    dxf::add_lwpolyline(doc.modelspace(), {{-1000, -1000}, {13000, -1000}, {13000, 9000}, {-1000, 9000}}, "xy", true);
    for (double centre : {3000.0, 9000.0})
        for (double x : {centre - 75, centre + 75}) dxf::add_line(doc.modelspace(), {x, 1000, 0}, {x, 7000, 0});
    dxf::add_circle(doc.modelspace(), {-1500, 4000, 0}, 350.0);
    dxf::add_text(doc.modelspace(), "Y1", {{"insert", dxf::Vec3{-1650, 3875, 0}}, {"height", 250.0}});
}

void run(ToolWindow& t) { t->commands().call(pelmio::CommandId::generate_axis_grid)(); }

} // namespace

TEST(AxisGridWindow, DrawsTheAxesSaysWhatAndUndoes) {
    ToolWindow t;
    walls_and_bubble(t.doc());
    const std::size_t before = t.count();
    run(t);
    // X1 and X2 come from the two wall centres, Y1 from the bubble, whose text also names the
    // axis.
    EXPECT_EQ(t.message(),
              QStringLiteral("通り芯を生成: X通り 2本 [X1,X2] / Y通り 1本 [Y1] (レイヤ PELMIO_AXIS・Ctrl+Z で取消)"));
    EXPECT_EQ(t.count(), before + 9);
    EXPECT_EQ(t->context()->cmd_history.top()->description(), "通り芯の自動生成");
    t->context()->cmd_history.undo();
    EXPECT_EQ(t.count(), before);
    // Undo takes back the nine entities but leaves the layer the run created.
    EXPECT_TRUE(t.doc().layers().has("PELMIO_AXIS"));
}

TEST(AxisGridWindow, WithoutCandidatesOrADrawingABoxSaysSo) {
    ToolWindow t;
    // A single line has no parallel partner, so it cannot pass for a wall.
    dxf::add_line(t.doc().modelspace(), {0, 0, 0}, {100, 0, 0});
    run(t);
    ASSERT_EQ(t.boxes.seen.size(), 1u);
    EXPECT_EQ(t.boxes.seen[0].title, QStringLiteral("通り芯の自動生成"));
    EXPECT_EQ(t.boxes.seen[0].text,
              QStringLiteral("通り芯の候補が見つかりませんでした。\n根拠にするもの: 通り記号バブル (円+X1等の文字) / "
                             "構造壁 (厚み100mm以上の二重線) の芯 / 最外周の寸法チェーンの区切り。"));
    // A run that finds nothing must not leave an empty step for Ctrl+Z.
    EXPECT_TRUE(t->context()->cmd_history.undo_stack().empty());
    ToolWindow empty(false);
    run(empty);
    ASSERT_EQ(empty.boxes.seen.size(), 1u);
    EXPECT_EQ(empty.boxes.seen[0].title, QStringLiteral("通り芯"));
    EXPECT_EQ(empty.boxes.seen[0].text, QStringLiteral("図面を開いてから実行してください。"));
}

TEST(AxisGridWindow, ALockedAxisLayerGivesNoSuccess) {
    ToolWindow t;
    walls_and_bubble(t.doc());
    // The layer has to exist and be locked before the run, so that the command meets it instead of
    // creating its own.
    add_layer(t.doc(), "PELMIO_AXIS", true);
    const std::size_t before = t.count();
    run(t);
    EXPECT_EQ(t.count(), before);
    // The wording of the refusal is left open; the test rules out the success text alone.
    EXPECT_FALSE(t.message().startsWith(QStringLiteral("通り芯を生成")));
    EXPECT_TRUE(t->context()->cmd_history.undo_stack().empty());
}
