/*
 * Checks how clicks become a selection, through the whole window: a mouse event on the canvas
 * leads to the picking code, which changes the context's selection and reports it in the status
 * line. Most tests build the drawing, open the window over it and then compare both results. Where
 * lines cross, the place in the row of candidates is carried from one click to the next, so the
 * order of the clicks in a test matters. The right click and the lookup used by tools are called
 * directly instead of being sent as events.
 */
#include <gtest/gtest.h>

#include "app/canvas/overlays.h"
#include "app/layers/layer_panel_controller.h"
#include "app/window/picking_controller.h"
#include "picking_support.h"

using namespace pelmio;
using picking_test::line_on;
using picking_test::PickWindow;

namespace {

// What the status line shows after a plain click that selects nothing, be it over empty space or
// over an entity that may not be picked.
const QString NOTHING = QStringLiteral("選択なし — 図形をクリックで選択 / 左ドラッグで移動 / 右ドラッグで複製 / 右クリックで詳細");

// Two diagonals crossing at the origin. From (4, 1) line a is about 2.1 away and line b about 3.5,
// so both are within reach and a is the nearest, which makes it the first candidate in these
// tests.
struct CrossingDrawing {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    EntityPtr a = line_on(doc->modelspace(), {-100, -100, 0}, {100, 100, 0});
    EntityPtr b = line_on(doc->modelspace(), {-100, 100, 0}, {100, -100, 0});
};

QString cycle_prefix(int k, int n) { return QStringLiteral("重なった候補 %1/%2: ").arg(k).arg(n); }

} // namespace

TEST(ClickPicking, RepeatedClicksOnACrossingStepThroughBothLines) {
    CrossingDrawing x;
    PickWindow win(x.doc);
    // The distances in these tests are worked out for a reach of 20 drawing units, so a changed
    // threshold or zoom should fail here first.
    ASSERT_DOUBLE_EQ(win.thr, 20.0);
    const std::vector<EntityPtr> a{x.a}, b{x.b};
    win.click(4, 1);
    EXPECT_EQ(win.selection(), a);
    EXPECT_TRUE(win.message().startsWith(cycle_prefix(1, 2))) << win.message().toStdString();
    EXPECT_TRUE(win.message().endsWith(
        QStringLiteral("(レイヤ: 0) — 少し間をあけて同じ所をもう一度クリックで次の候補 | Delete: 削除 / Esc: 選択解除")));
    win.click(4, 1);
    EXPECT_EQ(win.selection(), b);
    EXPECT_TRUE(win.message().startsWith(cycle_prefix(2, 2)));
    // Within half the threshold of the first click counts as the same spot.
    win.click(9, 1);
    // (9, 1) is 5 units from (4, 1), under the limit of 10, so the cycle goes on and wraps from
    // the second line back to the first.
    EXPECT_EQ(win.selection(), a);
    EXPECT_TRUE(win.message().startsWith(cycle_prefix(1, 2)));
}

TEST(ClickPicking, AFarClickACtrlClickOrAToolChangeStartsOver) {
    CrossingDrawing x;
    PickWindow win(x.doc);
    const std::vector<EntityPtr> a{x.a};

    win.click(4, 1);
    win.click(15, 1);  // both lines still within reach, but 11 units from the first click
    // Had the cycle gone on, this click would have given b. Past the limit of 10 it starts again
    // at the nearest line, which is still a: about 9.9 away against 11.3 for b.
    EXPECT_EQ(win.selection(), a);
    EXPECT_TRUE(win.message().startsWith(cycle_prefix(1, 2)));

    win.click(4, 1);
    win.click(4, 1, Qt::ControlModifier);  // takes the nearest out again
    EXPECT_TRUE(win.selection().empty());
    EXPECT_EQ(win.message(), QStringLiteral("選択なし"));
    // The same spot as before, yet a comes first again: the Ctrl click ended the cycle, which
    // would otherwise have moved on to b.
    win.click(4, 1);
    EXPECT_EQ(win.selection(), a);

    // Leaving SELECT and coming back must forget the cycle, even though the next click is on the
    // spot of the last one.
    win->set_tool(ToolMode::LINE);
    win->set_tool(ToolMode::SELECT);
    win.click(4, 1);
    EXPECT_EQ(win.selection(), a);
    EXPECT_TRUE(win.message().startsWith(cycle_prefix(1, 2)));
}

TEST(ClickPicking, CtrlAddsAndRemovesAndAnEmptyClickClears) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    const EntityPtr p = line_on(doc->modelspace(), {0, 0, 0}, {100, 0, 0});
    const EntityPtr q = line_on(doc->modelspace(), {0, 200, 0}, {100, 200, 0}, "壁");
    PickWindow win(doc);

    win.click(50, 2);
    EXPECT_EQ(win.selection(), std::vector<EntityPtr>{p});
    EXPECT_EQ(win.message(),
              QStringLiteral("選択: 線 (レイヤ: 0) — 右クリックで編集メニュー / Delete: 削除 / Ctrl+Z: 戻す"));
    win.click(50, 198, Qt::ControlModifier);
    // The selection keeps the order in which the entities were picked, p before q.
    EXPECT_EQ(win.selection(), (std::vector<EntityPtr>{p, q}));
    EXPECT_EQ(win.message(), QStringLiteral("選択追加 — 2個選択中"));
    win.click(50, 2, Qt::ControlModifier);
    EXPECT_EQ(win.selection(), std::vector<EntityPtr>{q});
    EXPECT_EQ(win.message(), QStringLiteral("選択解除 — 残り1個選択中"));

    // A text of the test's own shows that a Ctrl click on empty space, 100 units from either line,
    // leaves the message alone as well as the selection.
    win->status_line()->showMessage(QStringLiteral("前の表示"), 0);
    win.click(50, 100, Qt::ControlModifier);
    EXPECT_EQ(win.selection(), std::vector<EntityPtr>{q});
    EXPECT_EQ(win.message(), QStringLiteral("前の表示"));

    win.click(50, 100);
    EXPECT_TRUE(win.selection().empty());
    EXPECT_EQ(win.message(), NOTHING);
    // The mark at the click appears on a miss too, so the user can see where the click landed.
    ASSERT_TRUE(win->canvas()->click_indicator());
    EXPECT_TRUE(win->canvas()->click_indicator()->is_shown());
}

TEST(ClickPicking, ARightClickInSelectPicksWithoutCycling) {
    CrossingDrawing x;
    PickWindow win(x.doc);
    // The handler takes world coordinates, so it gets the point the canvas reports for that pixel,
    // as a real click would give it.
    const dxf::Vec2 at = win.reported(4, 1);
    win->on_right_point_clicked(at.x, at.y);
    win->on_right_point_clicked(at.x, at.y);
    // Two left clicks here would have moved on to b; the right click stays with the nearest line,
    // and its message has no candidate count.
    EXPECT_EQ(win.selection(), std::vector<EntityPtr>{x.a});
    EXPECT_TRUE(win.message().startsWith(QStringLiteral("選択: 線 (レイヤ: 0)")));
}

TEST(ClickPicking, TheInsideOfAnImagePicksItUnlessItsLayerIsLocked) {
    for (const bool locked : {false, true}) {
        std::shared_ptr<dxf::Document> doc = dxf::new_document();
        // Bit 4 of a DXF layer's flags means locked.
        doc->layers().add("写真")->set("flags", std::int64_t{locked ? 4 : 0});
        const EntityPtr image =
            dxf::add_image(doc->modelspace(), "", {0, 0, 0}, {400, 300}, {800, 600}, 0.0, {{"layer", std::string("写真")}});
        PickWindow win(doc);
        // 150 units or more from every edge of the image, far beyond the reach of 20, so it is the
        // inside that gives the hit.
        win.click(200, 150);
        if (locked) {
            EXPECT_TRUE(win.selection().empty());
            EXPECT_EQ(win.message(), NOTHING);
        } else {
            EXPECT_EQ(win.selection(), std::vector<EntityPtr>{image});
            EXPECT_TRUE(win.message().startsWith(QStringLiteral("選択: 画像 (レイヤ: 写真)"))) << win.message().toStdString();
        }
    }
}

TEST(ClickPicking, EntitiesOfAnUncheckedLayerCannotBePicked) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    doc->layers().add("設備");
    const EntityPtr under = line_on(doc->modelspace(), {0, 0, 0}, {100, 0, 0});
    line_on(doc->modelspace(), {0, 1, 0}, {100, 1, 0}, "設備");
    PickWindow win(doc);
    win->layer_panel().set_layer_checked("設備", false);
    // Right on the line of the unchecked layer and 1 unit from the other. The hidden line is
    // passed over, and it is not counted as a candidate either, since the message shows no cycle.
    win.click(50, 1);
    EXPECT_EQ(win.selection(), std::vector<EntityPtr>{under});
    EXPECT_TRUE(win.message().startsWith(QStringLiteral("選択: 線 (レイヤ: 0)")));
}

TEST(ClickPicking, ToolsThatWantTheNearestEntityLeaveTheSelectionAlone) {
    CrossingDrawing x;
    PickWindow win(x.doc);
    // About 35 units from both lines, so this plain click leaves the selection empty before the
    // lookups below, which must not fill it.
    win.click(0, 50);  // nothing near
    EXPECT_EQ(win->picking().entity_at(4, 1), x.a);
    EXPECT_EQ(win->picking().entity_at(4, 500), nullptr);
    EXPECT_TRUE(win.selection().empty());
}
