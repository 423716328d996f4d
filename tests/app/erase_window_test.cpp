// Erasing: the erase tool's click removes the one entity under it (held
// keys and groups play no part) as its own undo step, the delete button
// removes the selection in one step and enters the tool, locked layers keep
// their entities, and the vertex tools that share the canvas's erase-pick
// mode never delete.
#include <QTest>
#include <gtest/gtest.h>

#include "app/erase/erase_controller.h"
#include "app/erase/erase_tool.h"
#include "app/groups/groups_controller.h"
#include "core/history/groups_sync.h"
#include "core/services/groups.h"
#include "app/pline/pline_tools.h"
#include "modules/state/groups/groups.h"
#include "tools_support.h"
#include "app/documents/undo_label.h"

using namespace tools_test;
using pelmio::dxf::EntityPtr;

namespace {

/// A shown window at one pixel per unit with three horizontal lines at y = 0, 20 and 40.
struct EraseWindow : ToolWindow {
    std::vector<EntityPtr> lines;
    EraseWindow() {
        w->set_tool(ToolMode::LINE);
        for (double y : {0.0, 20.0, 40.0}) {
            click(0, y);
            click(100, y);
        }
        lines = all("LINE");
        w->set_tool(ToolMode::SELECT);
        show_for_picks();
    }
    std::size_t steps() const { return w->context()->cmd_history.undo_stack().size(); }
    /// The count of the erase tool's entry.
    int erased() const { return static_cast<pelmio::EraseTool*>(w->tools().find(ToolMode::ERASE))->erased(); }
    /// A right press on the canvas at a world point, as the toolkit delivers it.
    void right_press(double x, double y, Qt::KeyboardModifiers mods = {}) const {
        const QPoint at = w->canvas()->mapFromScene(QPointF(x, y));
        QTest::mousePress(w->canvas()->viewport(), Qt::RightButton, mods, at);
        QTest::mouseRelease(w->canvas()->viewport(), Qt::RightButton, mods, at);
    }
};

} // namespace

TEST(Erase, EachClickRemovesTheEntityUnderItAsItsOwnStep) {
    EraseWindow win;
    win->set_tool(ToolMode::ERASE);
    EXPECT_TRUE(win->canvas()->erase_pick_mode);
    const std::size_t before = win.steps();
    win->on_erase_pick(50, 300);
    EXPECT_EQ(win.count(), 3u);
    EXPECT_EQ(win.message(), QStringLiteral("[削除モード] 図形の上でクリック / 右クリック → その場で削除 | Esc: 終了"));

    win->on_erase_pick(50, 1);
    EXPECT_EQ(win.all("LINE"), (std::vector<EntityPtr>{win.lines[1], win.lines[2]}));
    EXPECT_EQ(win.message(), QStringLiteral("[削除モード] 線を削除 (計 1) — 続けてクリック / 右クリック | Ctrl+Z: 戻す | "
                                            "Esc: 終了"));
    EXPECT_EQ(win->context()->cmd_history.top()->description(), "Delete LINE");
    EXPECT_EQ(pelmio::undo_label(win->context()->cmd_history.top()), QStringLiteral("削除 (線)"));
    win.right_press(50, 41); // through the canvas's erase-pick request
    EXPECT_EQ(win.all("LINE"), (std::vector<EntityPtr>{win.lines[1]}));
    EXPECT_TRUE(win.message().contains(QStringLiteral("(計 2)"))) << win.message().toStdString();
    EXPECT_EQ(win.steps(), before + 2);
    EXPECT_TRUE(win->context()->selected_entities.empty());
    EXPECT_EQ(win->tool_mode(), ToolMode::ERASE);
    win->undo();
    EXPECT_EQ(win.count(), 2u);
    win->undo();
    EXPECT_EQ(win.count(), 3u);
    // entering the tool again starts the count afresh
    win->set_tool(ToolMode::ERASE);
    win->on_erase_pick(50, 21);
    EXPECT_TRUE(win.message().contains(QStringLiteral("(計 1)")));
}

TEST(Erase, ACtrlRightClickOnAGroupedEntityRemovesOnlyIt) {
    pelmio::groups::install_groups();
    EraseWindow win;
    pelmio::groups::create(win.doc(), "扉", {win.lines[0], win.lines[1]});
    win->groups().toggle_group_select(true);
    win->set_tool(ToolMode::ERASE);
    win.right_press(50, 0, Qt::ControlModifier);
    EXPECT_EQ(win.all("LINE"), (std::vector<EntityPtr>{win.lines[1], win.lines[2]}));
    win.right_press(50, 20, Qt::ShiftModifier);
    EXPECT_EQ(win.all("LINE"), (std::vector<EntityPtr>{win.lines[2]}));
    win->groups().toggle_group_select(false);
    pelmio::set_groups_service(nullptr);
    pelmio::set_group_sync(nullptr);
}

TEST(Erase, VertexToolsTakeTheirPicksAndDeleteNothing) {
    EraseWindow win;
    struct Case { ToolMode mode; QString tag; };
    for (const Case& c : {Case{ToolMode::PLINE_ADD_VERTEX, pelmio::PE_ADD_TAG},
                          Case{ToolMode::PLINE_DEL_VERTEX, pelmio::PE_DEL_TAG}}) {
        // Each pick answers in the tool's own words, which replace its prompt.
        win->set_tool(c.mode);
        const QString prompt = win.message();
        win.right_press(50, 0);
        EXPECT_NE(win.message(), prompt);
        EXPECT_TRUE(win.message().startsWith(c.tag)) << win.message().toStdString();
        win->set_tool(c.mode);
        win->on_erase_pick(50, 20);
        EXPECT_NE(win.message(), prompt);
        EXPECT_TRUE(win.message().startsWith(c.tag)) << win.message().toStdString();
        EXPECT_EQ(win.count(), 3u);
    }
    EXPECT_FALSE(win->context()->cmd_history.can_undo() && win->context()->cmd_history.top()->description().starts_with("Delete"));
}

TEST(Erase, TheButtonDeletesTheSelectionInOneStepThenErasesByClick) {
    EraseWindow win;
    win->context()->selected_entities = win.lines;
    const std::size_t before = win.steps();
    win->erase().delete_button();
    EXPECT_EQ(win.count(), 0u);
    EXPECT_EQ(win.steps(), before + 1);
    EXPECT_EQ(win->context()->cmd_history.top()->description(), "Delete");
    EXPECT_EQ(win->tool_mode(), ToolMode::ERASE);
    EXPECT_EQ(win.message(), QStringLiteral("3 個を削除 — [削除モード] 続けて図形を右クリック / クリックで削除 | "
                                            "Ctrl+Z: 戻す | Esc: 終了"));
    win->undo();
    EXPECT_EQ(win.count(), 3u);

    win->set_tool(ToolMode::SELECT);
    win->erase().delete_button(); // nothing selected: only the tool
    EXPECT_EQ(win.count(), 3u);
    EXPECT_EQ(win->tool_mode(), ToolMode::ERASE);
    EXPECT_EQ(win.message(),
              QStringLiteral("[削除モード] 続けて図形を右クリック / クリックで削除 | Ctrl+Z: 戻す | Esc: 終了"));
    ASSERT_TRUE(win->commands().call(pelmio::CommandId::delete_button)) << "the toolbar button is enabled";
}

TEST(Erase, LockedEntitiesStayAndAreReported) {
    EraseWindow win;
    add_layer(win.doc(), "既存", true);
    win.lines[2]->set_layer("既存");
    win->context()->selected_entities = win.lines;
    EXPECT_EQ(win->erase().delete_selected(), 2);
    EXPECT_EQ(win.all("LINE"), (std::vector<EntityPtr>{win.lines[2]}));
    QApplication::processEvents();
    EXPECT_TRUE(win.message().contains(QStringLiteral("ロックしたレイヤの図形 1 個"))) << win.message().toStdString();
    win->undo();

    win->set_tool(ToolMode::ERASE);
    const std::size_t steps = win.steps();
    win->on_erase_pick(50, 40);
    EXPECT_EQ(win.count(), 3u);
    EXPECT_EQ(win.steps(), steps);
    EXPECT_EQ(win.erased(), 0);
    win->on_erase_pick(50, 20);
    EXPECT_EQ(win.erased(), 1);
}
