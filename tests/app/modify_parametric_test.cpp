// The parametric stretch tool: entered by its alias and menu entry, a window
// by two corners with locked entities left out, a base point and a typed
// displacement, one undo step, the refusals that record nothing, a tab switch
// that starts over, the ghost's limit and −Z entities moved where seen.
#include <QMenuBar>
#include <gtest/gtest.h>

#include "app/modify/parametric_tool.h"
#include "app/toolbars/toolbars_controller.h"
#include "dxf/entities/factories.h"
#include "input_support.h"
#include "tools_fake_host.h"

namespace {

using input_test::InputWindow;
using pelmio::ToolMode;
using pelmio::dxf::EntityPtr;
using pelmio::dxf::Vec3;
using tools_test::point;

// Looks one level deep, through the entries directly inside each top-level menu, and returns the
// first whose text matches exactly. An entry in a nested submenu is not found and gives null, so
// callers assert on the result before using it.
QAction* menu_entry(QMenuBar* bar, const QString& text) {
    for (QAction* menu : bar->actions())
        if (menu->menu())
            for (QAction* a : menu->menu()->actions())
                if (a->text() == text) return a;
    return nullptr;
}

// Comparing the depth before and after tells whether a step was recorded, which `can_undo` could
// not show once the stack holds something.
std::size_t undo_depth(const InputWindow& win) { return win->context()->cmd_history.undo_stack().size(); }

// The tool is left between the two ways in, so that the second check of the mode proves the menu
// entry works. The toolbar button must then be checked although it was not the one pressed.
TEST(ParametricTool, TheAliasAndTheMenuEnterIt) {
    InputWindow win;
    win.bar(QStringLiteral("S"));
    EXPECT_EQ(win.result(), QStringLiteral("✓ S"));
    EXPECT_EQ(win->tool_mode(), ToolMode::PARAMETRIC);
    EXPECT_TRUE(win.message().startsWith(QStringLiteral("[パラメ 1/4] 範囲の角をクリック")));
    win->set_tool(ToolMode::SELECT);
    QAction* entry = menu_entry(win->menuBar(), QStringLiteral("パラメトリック変形 (範囲内の端点だけ動かす・寸法追従)"));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isEnabled());
    entry->trigger();
    EXPECT_EQ(win->tool_mode(), ToolMode::PARAMETRIC);
    QAction* button = win->toolbars().tool_buttons().at(ToolMode::PARAMETRIC);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(button->isCheckable());
    EXPECT_TRUE(button->isChecked());
}

// The window spans x 85 to 110 and y −5 to 50. It holds one end of `crossing`, both ends of
// `inside` and the circle's centre, which gives two moves and one stretch. An end of the locked
// line at (100, 10) lies in it too, but that line is left out and merely counted in the message.
TEST(ParametricTool, ATypedDisplacementStretchesTheWindowAsOneUndoStep) {
    InputWindow win;
    tools_test::add_layer(win.doc(), "LOCKED", true);
    auto& ms = win.doc().modelspace();
    const EntityPtr crossing = pelmio::dxf::add_line(ms, {0, 0, 0}, {100, 0, 0});
    const EntityPtr inside = pelmio::dxf::add_line(ms, {90, 20, 0}, {95, 20, 0});
    const EntityPtr circle = pelmio::dxf::add_circle(ms, {92, 40, 0}, 2);
    const EntityPtr locked = pelmio::dxf::add_line(ms, {80, 10, 0}, {100, 10, 0}, {{"layer", std::string("LOCKED")}});
    // The entities were added straight to the model space, so the scene is brought up to date
    // before the tool searches it.
    win->scene().refresh();
    win.bar(QStringLiteral("PARA"));
    win.click(85, -5);
    EXPECT_EQ(win.message(), QStringLiteral("[パラメ 2/4] 範囲の対角をクリック (角: 85.0,-5.0) | Esc: 中止"));
    win.click(110, 50);
    EXPECT_EQ(win.message(),
              QStringLiteral("[パラメ 3/4] 対象 3 図形 (ロックしたレイヤの図形 1 個は動かしません) → 基点をクリック | Esc: 中止"));
    win.click(0, 0);
    EXPECT_TRUE(win.message().startsWith(QStringLiteral("[パラメ 4/4] 基点(0.0,0.0)")));
    const std::size_t before = undo_depth(win);
    // The typed pair is the displacement from the base point. Points inside the window gain 1000
    // in x, so 100 becomes 1100 and 92 becomes 1092, while the start of `crossing` at 0 stays.
    win.dyn(QStringLiteral("1000,0"));
    EXPECT_EQ(point(crossing, "end"), (Vec3{1100, 0, 0}));
    EXPECT_EQ(point(crossing, "start"), (Vec3{0, 0, 0}));
    EXPECT_EQ(point(inside, "start"), (Vec3{1090, 20, 0}));
    EXPECT_EQ(point(circle, "center"), (Vec3{1092, 40, 0}));
    EXPECT_EQ(point(locked, "end"), (Vec3{100, 10, 0}));
    // Three entities changed, but they must form one step. The assertion also guards the `back()`
    // on the next line, which needs a stack that is not empty.
    ASSERT_EQ(undo_depth(win), before + 1);
    EXPECT_EQ(win->context()->cmd_history.undo_stack().back()->description(), "パラメトリック変形");
    EXPECT_TRUE(win.message().startsWith(QStringLiteral("パラメトリック変形 完了: 移動 2・伸縮 1 (Δ 1000.0, 0.0)")))
        << win.message().toStdString();
    win->undo();
    EXPECT_EQ(point(crossing, "end"), (Vec3{100, 0, 0}));
    EXPECT_EQ(point(circle, "center"), (Vec3{92, 40, 0}));
    // The tool waits for a new window.
    EXPECT_EQ(win->tool_mode(), ToolMode::PARAMETRIC);
    EXPECT_EQ(win.points(), 0u);
}

// Each refusal also has to return the tool to its first step, since the test goes on clicking a
// new first corner without choosing the tool again. The depth and the line are checked once at the
// end for all four.
TEST(ParametricTool, RefusalsLeaveTheDrawingAndTheHistoryAlone) {
    InputWindow win;
    tools_test::add_layer(win.doc(), "LOCKED", true);
    auto& ms = win.doc().modelspace();
    const EntityPtr line = pelmio::dxf::add_line(ms, {0, 0, 0}, {100, 0, 0});
    pelmio::dxf::add_line(ms, {500, 500, 0}, {600, 500, 0}, {{"layer", std::string("LOCKED")}});
    pelmio::dxf::add_circle(ms, {-50, 0, 0}, 60);
    win->scene().refresh();
    win->set_tool(ToolMode::PARAMETRIC);
    const std::size_t before = undo_depth(win);
    // A window of no width.
    win.click(10, 10);
    win.click(10, 50);
    EXPECT_EQ(win.message(), QStringLiteral("[パラメ] 範囲が空です。角 → 対角の順にクリックしてください"));
    // A window with nothing in it.
    win.click(2000, 2000);
    win.click(2100, 2100);
    EXPECT_EQ(win.message(), QStringLiteral("[パラメ] 範囲に図形がありません。範囲を取り直してください (角をクリック)"));
    // Base and target at one place.
    win.click(90, -10);
    win.click(110, 10);
    win.click(5, 5);
    win.click(5, 5);
    EXPECT_EQ(win.message(), QStringLiteral("[パラメ] 移動量 0 のため何もしていません — 続けて範囲の角をクリック"));
    // Only a circle whose centre lies outside.
    win.click(0, 50);
    win.click(5, 70);
    win.click(0, 0);
    win.click(10, 0);
    EXPECT_EQ(win.message(), QStringLiteral("[パラメ] 範囲の内側に動かせる点がありません (対象なし)"));
    EXPECT_EQ(undo_depth(win), before);
    EXPECT_EQ(point(line, "end"), (Vec3{100, 0, 0}));
}

// The candidates belong to the drawing in which the window was drawn. The tool object outlives the
// switch, so it has to drop the window, candidates and base point, or the next click would act on
// the previous drawing.
TEST(ParametricTool, ATabSwitchStartsOver) {
    InputWindow win;
    pelmio::dxf::add_line(win.doc().modelspace(), {0, 0, 0}, {100, 0, 0});
    win->scene().refresh();
    win->set_tool(ToolMode::PARAMETRIC);
    win.click(90, -10);
    win.click(110, 10);
    win.click(0, 0);
    auto* tool = dynamic_cast<pelmio::ParametricTool*>(win->tools().find(ToolMode::PARAMETRIC));
    ASSERT_NE(tool, nullptr);
    EXPECT_TRUE(tool->window().has_value());
    win->new_document();
    EXPECT_FALSE(tool->window().has_value());
    EXPECT_TRUE(tool->candidates().empty());
    EXPECT_EQ(win.points(), 0u);
}

/// A fake host over a new document for the tool alone.
struct ToolDoc {
    // The order of the members matters: the tool is built from the host, and the host points to
    // the context, so each must be built before and destroyed after the one that uses it.
    pelmio::DocumentContext ctx{pelmio::dxf::new_document()};
    tools_test::FakeHost host;
    pelmio::ParametricTool tool{host};
    // The context is set after the tool has been constructed, so the tool's constructor must not
    // rely on the host having a document.
    ToolDoc() { host.context = &ctx; }
    pelmio::dxf::BlockLayout& ms() { return ctx.doc()->modelspace(); }
};

// The lines run from y = 0 to 10 and the window covers y 5 to 20, so each has just its upper end
// inside. The limit applies to the preview alone, and all 5000 lines must still be stretched.
TEST(ParametricTool, TheGhostStopsSoonAfterItsLimitButTheStretchTakesAll) {
    ToolDoc d;
    for (int i = 0; i < 5000; ++i) pelmio::dxf::add_line(d.ms(), {double(i), 0, 0}, {double(i), 10, 0});
    d.tool.press({-1, 5});
    d.tool.press({5001, 20});
    ASSERT_EQ(d.tool.candidates().size(), 5000u);
    int pieces = 0;
    d.tool._ghost({0, 100}, &pieces);
    // The count stops one past the limit, which shows that drawing is broken off there instead of
    // running through all the candidates.
    EXPECT_EQ(pieces, pelmio::PARAM_GHOST_LIMIT + 1);
    d.tool.press({0, 0});
    EXPECT_TRUE(d.tool.move({0, 100}));
    EXPECT_NE(d.host.shown_preview(), nullptr);
    d.tool.press({0, 100});
    std::size_t moved = 0;
    // The comparison adds 1 for each line whose upper end went from 10 to 10 + 100 = 110. Exact
    // equality works because these whole numbers are represented exactly.
    for (const EntityPtr& e : d.ms()) moved += point(e, "end").y == 110;
    EXPECT_EQ(moved, 5000u);
}

// The host is told both which entities were left out and that nothing else remained. The window
// and the points are then dropped, so the next press is a first corner again.
TEST(ParametricTool, AWindowOfLockedEntitiesOnlyIsRefusedWithTheLockNotice) {
    ToolDoc d;
    tools_test::add_layer(*d.ctx.doc(), "LOCKED", true);
    const EntityPtr locked = pelmio::dxf::add_line(d.ms(), {0, 0, 0}, {10, 0, 0}, {{"layer", std::string("LOCKED")}});
    d.tool.press({-1, -1});
    d.tool.press({11, 1});
    EXPECT_EQ(d.host.locked_left_out, std::vector<EntityPtr>{locked});
    EXPECT_TRUE(d.host.locked_refused);
    EXPECT_EQ(d.host.status, QStringLiteral("[パラメ] 範囲に図形がありません。範囲を取り直してください (角をクリック)"));
    EXPECT_FALSE(d.tool.window().has_value());
    EXPECT_TRUE(d.host.points.empty());
}

// An extrusion of −Z turns the stored x axis around, so the window has to be compared with the
// seen position and the displacement converted back. The circle seen at −50 moves by +100 to 50,
// which is stored as −50; adding 100 to the stored 50 would give 150.
TEST(ParametricTool, AMinusZCircleMovesWhereItIsSeen) {
    ToolDoc d;
    // Stored at x 50 with extrusion −Z: seen at x −50.
    const EntityPtr circle =
        pelmio::dxf::add_circle(d.ms(), {50, 0, 0}, 5, {{"extrusion", Vec3{0, 0, -1}}});
    d.tool.press({-60, -10});
    d.tool.press({-40, 10});
    ASSERT_EQ(d.tool.candidates().size(), 1u);
    d.tool.press({0, 0});
    d.tool.press({100, 0});
    EXPECT_EQ(point(circle, "center"), (Vec3{-50, 0, 0})) << "seen at x 50 after the move";
    EXPECT_TRUE(d.host.status.startsWith(QStringLiteral("パラメトリック変形 完了: 移動 1")));
}

} // namespace
