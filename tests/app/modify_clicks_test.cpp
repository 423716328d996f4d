// The clicks of the move, copy, line stretch, corner, chamfer, fillet
// and polar array tools, driven as a user drives them: picks and points on the
// canvas, numbers answered in the dialogs, one undo per click.
#include <QCheckBox>
#include <QDialog>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/documents/open_controller.h"
#include "app/documents/undo_label.h"
#include "app/modify/corner_tool.h"
#include "app/modify/move_tool.h"
#include "app/modify/trim_tool.h"
#include "app/support/number_fields.h"
#include "core/edit/transforms.h"
#include "modules/geom/pick_geom/extents.h"
#include "tests/corpus_dir.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/factories.h"
#include "dxf/model/registry.h"
#include "tools_support.h"
#include "tests/support/fake_dialog_host.h"

namespace {

using pelmio::ToolMode;
using pelmio::dxf::EntityPtr;
using pelmio::dxf::Vec2;
using pelmio::dxf::Vec3;
using tools_test::expect_at;
using tools_test::number;
using tools_test::point;
using tools_test::ToolWindow;

/// Answers the modify dialogs with the given numbers in turn (and the
/// both-sides check when there is one); an empty list cancels.
struct ModifyWindow : ToolWindow {
    // Used up from the front, one number for each accepted dialog. A list shorter than the number
    // of dialogs cancels at the first one without an answer, which is how the tests reach a cancel
    // halfway.
    std::vector<double> answers;
    bool both_sides = false;
    // Counts the dialogs opened, including those that end in a cancel.
    int asked = 0;
    QStringList titles;
    ModifyWindow() {
        // The handler captures this and reads answers anew each time, so a test can set them after
        // construction. The window must stay at its address as long as dialogs can open.
        pelmio::fake_dialogs(*w).dialog = [this](QDialog& dialog) {
            ++asked;
            titles << dialog.windowTitle();
            if (answers.empty()) return static_cast<int>(QDialog::Rejected);
            // A dialog that cannot take the number is cancelled, and the number stays at the front
            // of the list.
            if (!tools_test::fill_number_dialog(dialog, answers.front())) return static_cast<int>(QDialog::Rejected);
            answers.erase(answers.begin());
            if (auto* check = dialog.findChild<QCheckBox*>()) check->setChecked(both_sides);
            return static_cast<int>(QDialog::Accepted);
        };
    }
    // Adds to the model space directly and not through the history, so the setup leaves the undo
    // stack empty and undo_depth counts only what the tools do.
    EntityPtr line(Vec3 a, Vec3 b) const { return pelmio::dxf::add_line(doc().modelspace(), a, b); }
    void select(const std::vector<EntityPtr>& entities) { w->set_selection(entities, QString()); }
    std::vector<EntityPtr>& selection() const { return w->context()->selected_entities; }
    std::size_t undo_depth() const { return w->context()->cmd_history.undo_stack().size(); }
};

TEST(MoveTool, RefusesTheBasePointThenMovesTheSelectionAsOneStep) {
    ModifyWindow t;
    const std::vector<EntityPtr> lines = {t.line({0, 0, 0}, {10, 0, 0}), t.line({0, 5, 0}, {10, 5, 0}),
                                          t.line({0, 9, 0}, {3, 9, 0})};
    t.select(lines);
    t->set_tool(ToolMode::MOVE);
    // With a selection already made, the first click is the base point. The same click again would
    // be a shift of zero, so it is refused and the base is kept.
    t.click(2, 3);
    EXPECT_EQ(t.message(), "[移動 2/2] 基点(2.0,3.0) → 移動先クリック | カーソル横に距離・角度 | F8: 直交 (水平/垂直)・Shift: "
                           "押している間だけ | 数値入力可");
    t.click(2, 3);
    EXPECT_EQ(t.message(), "[移動] 基点と同じ位置です — 移動先をクリックしてください");
    EXPECT_EQ(t.points(), 1u);
    EXPECT_EQ(t.undo_depth(), 0u);

    // The shift is the target minus the base, (102 - 2, 53 - 3) = (100, 50). The end (3, 9) of the
    // third line therefore lands on (103, 59).
    t.click(102, 53);
    expect_at(point(lines[0], "start"), 100, 50, "first");
    expect_at(point(lines[2], "end"), 103, 59, "third");
    EXPECT_EQ(t.selection(), lines);
    // The base is used up but the selection stays, so a further move begins with a new base point
    // on the same lines.
    EXPECT_EQ(t.points(), 0u);
    EXPECT_TRUE(t->canvas()->drag_move_active);
    EXPECT_EQ(t.message(), "移動完了 — 続けて移動可 (ドラッグ / 再度クリック / 別の図形を押せば切り替え)");
    EXPECT_EQ(t.undo_depth(), 1u);
    t->undo();
    expect_at(point(lines[0], "start"), 0, 0, "first after undo");
    expect_at(point(lines[2], "end"), 3, 9, "third after undo");
}

TEST(MoveTool, PicksFirstAndIgnoresTheClickAfterARetarget) {
    ModifyWindow t;
    const EntityPtr line = t.line({0, 0, 0}, {100, 0, 0});
    // Called by the tests whose clicks have to hit an entity. Those that set the selection
    // themselves and click only points do without it.
    t.show_for_picks();
    t->set_tool(ToolMode::MOVE);
    t.click(300, 300);
    EXPECT_EQ(t.message(), "[移動] エンティティをクリックして選択してください");
    EXPECT_FALSE(t->canvas()->drag_move_active);
    t.click(50, 0);
    EXPECT_EQ(t.selection(), std::vector<EntityPtr>{line});
    EXPECT_TRUE(t->canvas()->drag_move_active);
    auto* move = dynamic_cast<pelmio::MoveTool*>(t->tools().find(ToolMode::MOVE));
    ASSERT_NE(move, nullptr);
    // Sets by hand the state in which the next click must not count as a point. That click only
    // clears the flag; without this, (20, 20) would become a base point.
    move->set_retargeted(true);
    t.click(20, 20);
    EXPECT_FALSE(move->retargeted());
    EXPECT_EQ(t.points(), 0u);
}

TEST(CopyTool, CountsOnlyTheCopiesStillStanding) {
    ModifyWindow t;
    const EntityPtr line = t.line({0, 0, 0}, {10, 0, 0});
    t.select({line});
    t->set_tool(ToolMode::COPY);
    // This click sets the base, and the second one at the same place is refused because the copy
    // would lie on its source.
    t.click(0, 0);
    t.click(0, 0);
    EXPECT_EQ(t.message(), "[複写] 基点と同じ位置です — 複写先をクリックしてください");
    t.click(100, 0);
    t.click(200, 0);
    t.click(300, 0);
    EXPECT_EQ(t.all("LINE").size(), 4u);
    // Takes back the copy at 300, so two copies stand. The next one is announced as number 3 and
    // not 4, which a plain count of clicks would give.
    t->undo();
    t.click(-1200, 1200);
    // The base is (0, 0), so the distance is 1200 × √2 = 1697.06, written with a thousands
    // separator as 1,697.1. The direction to the upper left is 135°.
    EXPECT_EQ(t.message(), "複写 3 個目 (Δx=-1200.0, Δy=1200.0・距離 1,697.1・角度 135.0°) — 続けて複写先をクリック | Esc: 終了");
    EXPECT_EQ(t.all("LINE").size(), 4u);
    EXPECT_EQ(t.points(), 1u) << "the base stays for the next copy";
    EXPECT_EQ(t.selection(), std::vector<EntityPtr>{line});
    // The newest copy is the last line in the model space. Its end is (10, 0) shifted by (-1200,
    // 1200).
    expect_at(point(t.all("LINE").back(), "end"), -1190, 1200, "copy");
}

TEST(TrimTool, MovesTheNearerEndToAnEmptyPointOrOntoALine) {
    ModifyWindow t;
    const EntityPtr a = t.line({0, 0, 0}, {100, 0, 0});
    const EntityPtr wall = t.line({200, -50, 0}, {200, 50, 0});
    t.show_for_picks();
    t->set_tool(ToolMode::TRIM);
    t.click(-300, 300);
    EXPECT_EQ(t.message(), "[線伸縮 1/2] 伸縮させたい線をクリックしてください");
    // At x = 90 the click is nearer to the end at 100 than to the start at 0, so moving_end is 1
    // and the start stays fixed.
    t.click(90, 0);
    ASSERT_TRUE(tools_test::tool_as<pelmio::TrimTool>(*t.w, ToolMode::TRIM).target());
    EXPECT_EQ(tools_test::tool_as<pelmio::TrimTool>(*t.w, ToolMode::TRIM).target()->moving_end, 1);
    // The click hits the wall 10 units above the line's own height. The end goes to where the
    // line's direction meets the wall, (200, 0), and not to the clicked point.
    t.click(200, 10);
    expect_at(point(a, "end"), 200, 0, "onto the wall");
    EXPECT_EQ(t.message(), "[線伸縮] 完了 → (200.0,0.0)。続けて伸縮対象をクリック");

    // Empty space: exactly the click, even when the direction changes.
    t.click(20, 0);
    // The line now runs from 0 to 200, so the click at 20 took hold of the start. This point is on
    // no entity, and the start goes there exactly, with no projection onto the old direction.
    t.click(-30.25, 77.5);
    expect_at(point(a, "start"), -30.25, 77.5, "into empty space");
    expect_at(point(a, "end"), 200, 0, "fixed end");
    EXPECT_FALSE(tools_test::tool_as<pelmio::TrimTool>(*t.w, ToolMode::TRIM).target());
    t->undo();
    expect_at(point(a, "start"), 0, 0, "after undo");
    (void)wall;
}

TEST(TrimTool, StretchesAPolylineVertexAndHandsClosedShapesToStretch) {
    ModifyWindow t;
    const EntityPtr open = pelmio::dxf::add_lwpolyline(t.doc().modelspace(), {{0, 0}, {100, 0}, {100, 100}}, "xy");
    const EntityPtr rect = pelmio::dxf::add_lwpolyline(t.doc().modelspace(), {{300, 0}, {400, 0}, {400, 50}, {300, 50}},
                                                       "xy", true);
    t.show_for_picks();
    t->set_tool(ToolMode::TRIM);
    // The click is on the last segment, 20 units from vertex 2 and 80 from vertex 1, so vertex 2
    // is the one that moves.
    t.click(100, 80);
    t.click(100, 150);
    const auto& vertices = dynamic_cast<pelmio::dxf::LWPolyline&>(*open).vertices();
    EXPECT_DOUBLE_EQ(vertices[2].y, 150);
    // Only the free end moves; the corner next to it must stay where it was.
    EXPECT_DOUBLE_EQ(vertices[1].y, 0);

    // The lower edge of the closed rectangle. A closed shape has no free end to move, so the tool
    // switches to STRETCH and hands over the shape as the selection.
    t.click(350, 0);
    EXPECT_EQ(t->tool_mode(), ToolMode::STRETCH);
    EXPECT_EQ(t.selection(), std::vector<EntityPtr>{rect});
    EXPECT_TRUE(t.message().startsWith("閉じた図形のリサイズは[⇱伸縮]で行います"));
}

TEST(ChamferTool, SameLineTwiceWaitsForANewFirstLine) {
    ModifyWindow t;
    t.line({0, 0, 0}, {100, 0, 0});
    pelmio::dxf::add_circle(t.doc().modelspace(), {0, 200, 0}, 20);
    t.show_for_picks();
    t->set_tool(ToolMode::CHAMFER);
    // The lowest point of the circle, with centre y 200 and radius 20. The click does hit an
    // entity, so the refusal is about its type and not about a miss.
    t.click(0, 180);
    EXPECT_EQ(t.message(), "[面取り] 直線をクリックしてください (直線どうしに使えます)");
    t.click(50, 0);
    EXPECT_EQ(t.message(), "[面取り 1/2] 1本目選択 → 2本目の残す側をクリック");
    t.click(60, 0);
    EXPECT_EQ(t.message(), "[面取り] 同じ線です");
    // The first line is forgotten as well, so the next click begins a new pair. The refusal comes
    // before any dialog, as asked stays at 0.
    EXPECT_FALSE(tools_test::tool_as<pelmio::TwoLineTool>(*t.w, ToolMode::CHAMFER).has_first_line());
    EXPECT_EQ(t.asked, 0);
    EXPECT_TRUE(t.selection().empty());
}

/// Two crossing lines clicked on their right and upper sides.
struct CrossingWindow : ModifyWindow {
    // Members are initialised after the base class and before the constructor body. The window is
    // therefore there for line to use, and both lines are in the drawing when show_for_picks runs.
    EntityPtr a = line({-50, 0, 0}, {100, 0, 0});
    EntityPtr b = line({0, -50, 0}, {0, 100, 0});
    CrossingWindow(ToolMode mode) {
        show_for_picks();
        w->set_tool(mode);
    }
    void pick_both() {
        // The clicks are to the right of the crossing and above it. They decide which part of each
        // line stays, so the ends at -50 are the ones cut back.
        click(80, 0);
        click(0, 80);
    }
};

TEST(TwoLineTools, CornerChamferAndFilletKeepTheClickedSides) {
    {
        CrossingWindow t(ToolMode::CORNER);
        t.pick_both();
        expect_at(point(t.a, "start"), 0, 0, "corner a");
        expect_at(point(t.b, "start"), 0, 0, "corner b");
        // Both lines now start at the crossing, so the same clicks find nothing left to do.
        t.pick_both();
        EXPECT_EQ(t.message(), "[コーナー] 既に交点で接続されています");
    }
    {
        CrossingWindow t(ToolMode::CHAMFER);
        t.answers = {10};
        t.pick_both();
        EXPECT_EQ(t.titles, QStringList{"面取り距離"});
        // Each line is cut back by the distance of 10 measured from the crossing, and the new line
        // joins the two points (10, 0) and (0, 10).
        expect_at(point(t.a, "start"), 10, 0, "chamfer a");
        expect_at(point(t.b, "start"), 0, 10, "chamfer b");
        const std::vector<EntityPtr> lines = t.all("LINE");
        ASSERT_EQ(lines.size(), 3u);
        // The new line is added after the two existing ones and so has index 2.
        expect_at(point(lines[2], "start"), 10, 0, "chamfer line");
        expect_at(point(lines[2], "end"), 0, 10, "chamfer line");
        // One undo must both remove the joining line and give the two others their full length
        // back.
        t->undo();
        EXPECT_EQ(t.all("LINE").size(), 2u);
        expect_at(point(t.a, "start"), -50, 0, "a after undo");
    }
    {
        CrossingWindow t(ToolMode::FILLET);
        t.answers = {10};
        t.pick_both();
        EXPECT_EQ(t.titles, QStringList{"角丸 半径"});
        expect_at(point(t.a, "start"), 10, 0, "fillet a");
        expect_at(point(t.b, "start"), 0, 10, "fillet b");
        const std::vector<EntityPtr> arcs = t.all("ARC");
        ASSERT_EQ(arcs.size(), 1u);
        // The lines meet at a right angle, so the arc touches each of them 10 units from the
        // crossing and its centre is at (10, 10).
        expect_at(point(arcs[0], "center"), 10, 10, "arc centre");
        // Counter-clockwise from 180° to 270°, however the end is written.
        EXPECT_NEAR(number(arcs[0], "start_angle"), 180, 1e-9);
        EXPECT_NEAR(std::fmod(number(arcs[0], "end_angle") + 360.0, 360.0), 270, 1e-9);
    }
    {
        CrossingWindow t(ToolMode::CHAMFER);
        t.pick_both();  // the dialog cancelled: nothing happens
        EXPECT_EQ(t.asked, 1);
        expect_at(point(t.a, "start"), -50, 0, "unchanged");
    }
}

TEST(PolarArrayTool, AsksFirstForASelectionThenCopiesAboutTheClick) {
    ModifyWindow t;
    const EntityPtr line = t.line({10, 0, 0}, {20, 0, 0});
    t->set_tool(ToolMode::ARRAY_POLAR);
    // Without a selection the click is not taken as the centre. The tool stays active, and the
    // same click works once something is selected.
    t.click(0, 0);
    EXPECT_EQ(t.message(), "[極座標配列] 先に複写するエンティティを選択してください");
    t.select({line});
    // The number of items includes the source, so 4 over 360° gives three copies, at 90°, 180° and
    // 270°.
    t.answers = {4, 360};
    t.click(0, 0);
    const std::vector<EntityPtr> lines = t.all("LINE");
    ASSERT_EQ(lines.size(), 4u);
    expect_at(point(lines[1], "start"), 0, 10, "a quarter turn");
    expect_at(point(lines[3], "start"), 0, -10, "three quarters");
    EXPECT_EQ(t->tool_mode(), ToolMode::ARRAY_POLAR);
    EXPECT_EQ(t.selection(), std::vector<EntityPtr>{line});
    t->undo();
    EXPECT_EQ(t.all("LINE").size(), 1u);
}

TEST(FilletTool, RoundsTheCornerAsOneStepOrRefusesWithTheReason) {
    // A runs (100, 0) → (0, 0), B (0, 0) → (0, 100) unless a case says otherwise.
    struct Case {
        const char* what;
        Vec3 a0, a1, b0, b1;
        bool b_first;
        double radius;
        QString message;
    };
    // Serves both as the expected text and as the sign of success: a case with any other message
    // is checked as a refusal further down.
    const QString done = QStringLiteral("角丸完了: 半径=10.0");
    // At a right angle a radius of 100 needs 100 units of each line, which is their whole length,
    // and already counts as too large. The lines at different heights look the same from above as
    // the first case, so only z can cause that refusal.
    const Case cases[] = {
        {"right angle", {100, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 100, 0}, false, 10, done},
        {"B picked first", {100, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 100, 0}, true, 10, done},
        {"both at height 50", {100, 0, 50}, {0, 0, 50}, {0, 0, 50}, {0, 100, 50}, false, 10, done},
        {"heights differ", {100, 0, 50}, {0, 0, 50}, {0, 0, 0}, {0, 100, 0}, false, 10,
         QStringLiteral("[角丸] 同じ高さの平面上にある直線を選んでください")},
        {"radius too large", {100, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 100, 0}, false, 100,
         QStringLiteral("[角丸] 半径が大きすぎます")},
        {"parallel", {100, 0, 0}, {0, 0, 0}, {0, 30, 0}, {100, 30, 0}, false, 10, QStringLiteral("[角丸] 線が平行です")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModifyWindow t;
        const EntityPtr a = t.line(c.a0, c.a1), b = t.line(c.b0, c.b1);
        t.show_for_picks();
        t->set_tool(ToolMode::FILLET);
        t.answers = {c.radius};
        // The middle of each line, such as (50, 0) and (0, 50), is far from the other line and
        // from the shared corner, so each click can only mean one of them.
        const Vec2 on_a{(c.a0.x + c.a1.x) / 2, (c.a0.y + c.a1.y) / 2}, on_b{(c.b0.x + c.b1.x) / 2, (c.b0.y + c.b1.y) / 2};
        if (c.b_first) {
            t.click(on_b.x, on_b.y);
            t.click(on_a.x, on_a.y);
        } else {
            t.click(on_a.x, on_a.y);
            t.click(on_b.x, on_b.y);
        }
        EXPECT_EQ(t.message(), c.message);
        EXPECT_EQ(t->tool_mode(), ToolMode::FILLET) << "the tool stays for the next pair";
        // A refused pair must leave no trace: no step, no arc and the corner end of a in place.
        if (c.message != done) {
            EXPECT_EQ(t.undo_depth(), 0u);
            EXPECT_TRUE(t.all("ARC").empty());
            expect_at(point(a, "end"), c.a1.x, c.a1.y, "a unchanged");
            continue;
        }
        const double z = c.a0.z;
        // Line a runs towards the corner and b away from it, so a's end and b's start are the ones
        // cut back. The opposite ends must not move.
        expect_at(point(a, "end"), 10, 0, "a's corner end");
        EXPECT_EQ(point(a, "end").z, z);
        expect_at(point(a, "start"), 100, 0, "a's far end stays");
        expect_at(point(b, "start"), 0, 10, "b's corner end");
        EXPECT_EQ(point(b, "start").z, z);
        const std::vector<EntityPtr> arcs = t.all("ARC");
        ASSERT_EQ(arcs.size(), 1u);
        expect_at(point(arcs[0], "center"), 10, 10, "arc centre");
        EXPECT_EQ(point(arcs[0], "center").z, z);
        EXPECT_NEAR(number(arcs[0], "radius"), 10, 1e-12);
        // Compared as stored, without bringing the angles into one range. The arc runs
        // anticlockwise from 180° to 270° whichever line was picked first.
        EXPECT_NEAR(number(arcs[0], "start_angle"), 180, 1e-9);
        EXPECT_NEAR(number(arcs[0], "end_angle"), 270, 1e-9);
        EXPECT_EQ(t.undo_depth(), 1u);
        EXPECT_EQ(pelmio::undo_label(t->context()->cmd_history.top()), QStringLiteral("角丸"));
        t->undo();
        EXPECT_TRUE(t.all("ARC").empty());
        expect_at(point(a, "end"), 0, 0, "a after undo");
        expect_at(point(b, "start"), 0, 0, "b after undo");
    }
}

/// Runs the rectangular array as its menu entry does.
void array_rect(ModifyWindow& t) { ASSERT_TRUE(t->tool_host().run(pelmio::CommandId::apply_array_rect)); }

TEST(RectArray, CopiesEachSelectedEntityOnTheGridAsOneStep) {
    ModifyWindow t;
    const EntityPtr a = t.line({0, 0, 0}, {10, 0, 0}), b = t.line({0, 5, 0}, {10, 5, 0});
    t.select({a, b});
    // The dialogs ask for rows, columns, the spacing between columns and the spacing between rows,
    // in that order. Here that is 2 rows and 3 columns, 100 apart in x and 50 apart in y.
    t.answers = {2, 3, 100, 50};
    array_rect(t);
    EXPECT_EQ(t.titles, QStringList(4, QStringLiteral("矩形配列複写")));
    const std::vector<EntityPtr> lines = t.all("LINE");
    // Two sources with 2 × 3 - 1 = 5 copies each give 2 + 10 = 12 lines.
    ASSERT_EQ(lines.size(), 12u);
    // a's copies come first, row by row, then b's.
    expect_at(point(lines[2], "start"), 100, 0, "a, row 0, column 1");
    // Indices 0 and 1 are the sources, and a's five copies take 2 to 6. Row 0 fills 2 and 3
    // because its first place is the source itself, so row 1 begins at 4.
    expect_at(point(lines[4], "start"), 0, 50, "a, row 1, column 0");
    expect_at(point(lines[6], "start"), 200, 50, "a, row 1, column 2");
    expect_at(point(lines[11], "start"), 200, 55, "b, row 1, column 2");
    // The 5 counts the copies for each selected entity, not the ten lines added in all.
    EXPECT_EQ(t.message(), QStringLiteral("矩形配列複写完了: 2行×3列 = 5 個複製"));
    EXPECT_EQ(t.selection(), (std::vector<EntityPtr>{a, b}));
    EXPECT_EQ(t.undo_depth(), 1u);
    EXPECT_EQ(pelmio::undo_label(t->context()->cmd_history.top()), QStringLiteral("矩形配列複写 (2 行 × 3 列)"));
    t->undo();
    EXPECT_EQ(t.all("LINE").size(), 2u);

    // Negative spacings go left and down.
    t.answers = {2, 2, -100, -50};
    array_rect(t);
    const std::vector<EntityPtr> left = t.all("LINE");
    ASSERT_EQ(left.size(), 8u);
    expect_at(point(left[2], "start"), -100, 0, "left");
    expect_at(point(left[3], "start"), 0, -50, "below");
    expect_at(point(left[4], "start"), -100, -50, "left and below");
}

TEST(RectArray, RefusalsAndCancelsChangeNothing) {
    struct Case {
        const char* what;
        bool selected;
        std::vector<double> answers;
        int asked;
        QString message;
        std::size_t lines;
    };
    // A spacing of 0 matters only in a direction with more than one item. That is why one row with
    // row spacing 0 works, while three columns with column spacing 0 are refused. With two answers
    // the third dialog is the one cancelled, so asked is 3.
    const Case cases[] = {
        {"nothing selected", false, {2, 2, 10, 10}, 0, QString(), 1},
        {"one row and one column", true, {1, 1, 10, 10}, 4, QStringLiteral("[配列] 何も複製しませんでした"), 1},
        {"columns stacked", true, {2, 3, 0, 50}, 4, QStringLiteral("[配列] 間隔 0 では複写が重なります"), 1},
        {"rows stacked", true, {2, 1, 50, 0}, 4, QStringLiteral("[配列] 間隔 0 では複写が重なります"), 1},
        {"one row needs no row spacing", true, {1, 3, 50, 0}, 4, QStringLiteral("矩形配列複写完了: 1行×3列 = 2 個複製"), 3},
        {"cancelled at the spacing", true, {2, 3}, 3, QString(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModifyWindow t;
        const EntityPtr line = t.line({0, 0, 0}, {10, 0, 0});
        if (c.selected) t.select({line});
        t.answers = c.answers;
        array_rect(t);
        EXPECT_EQ(t.asked, c.asked);
        EXPECT_EQ(t.all("LINE").size(), c.lines);
        // More than one line left means the array was made, and then as a single step. Every other
        // case must leave the history empty.
        EXPECT_EQ(t.undo_depth(), c.lines > 1 ? 1u : 0u);
        if (!c.message.isEmpty()) { EXPECT_EQ(t.message(), c.message); }
        // With nothing selected the user gets a message box and not a status text, and none of the
        // four number dialogs opens.
        if (!c.selected) {
            ASSERT_EQ(t.boxes.seen.size(), 1u);
            EXPECT_EQ(t.boxes.seen[0].title, QStringLiteral("矩形配列複写"));
            EXPECT_EQ(t.boxes.seen[0].text, QStringLiteral("複写するエンティティを先に選択してください。"));
        }
    }
}

TEST(Arrays, ACopyThatCannotBePlacedUndoesTheWholeArray) {
    // A tolerance frame can be neither shifted nor turned; its copy would stay on its source.
    for (const bool polar : {false, true}) {
        SCOPED_TRACE(polar ? "polar" : "rectangular");
        ModifyWindow t;
        const EntityPtr line = t.line({10, 0, 0}, {20, 0, 0});
        EntityPtr frame = pelmio::dxf::create_entity("TOLERANCE");
        t.doc().modelspace().add_entity(frame);
        // The line could be copied on its own. Selected together with the frame, it shows that
        // copies which did succeed are taken back when another one fails.
        t.select({line, frame});
        if (polar) {
            t->set_tool(ToolMode::ARRAY_POLAR);
            t.answers = {3, 360};
            t.click(0, 0);
        } else {
            t.answers = {1, 3, 100, 100};
            array_rect(t);
        }
        EXPECT_EQ(t.message(), polar ? QStringLiteral("[極座標配列] エラー: 幾何公差の複写を回転できませんでした。")
                                     : QStringLiteral("[配列] エラー: 幾何公差の複写を移動できませんでした。"));
        // Only the two sources are left, and the failed attempt adds no undo step either.
        EXPECT_EQ(t.count(), 2u);
        EXPECT_EQ(t.undo_depth(), 0u);
    }
}

TEST(Arrays, CopiesOfALockedLayerAreRefusedWholeAndKeepOthers) {
    for (const bool polar : {false, true}) {
        SCOPED_TRACE(polar ? "polar" : "rectangular");
        ModifyWindow t;
        tools_test::add_layer(t.doc(), "固定", true);
        const EntityPtr locked = t.line({10, 0, 0}, {20, 0, 0});
        // The layer is set after the line exists, straight on the entity, so the lock does not
        // hinder the setup.
        locked->set("layer", std::string("固定"));
        const QString done = polar ? QStringLiteral("極座標配列複写完了: 4 個を 360.0° 等分配置")
                                   : QStringLiteral("矩形配列複写完了: 2行×2列 = 3 個複製");
        // The answers are used up by each run, so they are filled in again here. Four items around
        // the circle and a grid of 2 × 2 both make three copies, which lets the two kinds share
        // the counts below.
        const auto run = [&] {
            if (polar) {
                t->set_tool(ToolMode::ARRAY_POLAR);
                t.answers = {4, 360};
                t.click(0, 0);
            } else {
                t.answers = {2, 2, 100, 100};
                array_rect(t);
            }
        };
        t.select({locked});
        run();
        EXPECT_EQ(t.count(), 1u);
        EXPECT_EQ(t.undo_depth(), 0u);
        EXPECT_NE(t.message(), done) << "the gate's notice, not the completion";

        // Beside an entity on an open layer only the locked one's copies are left out.
        const EntityPtr open = t.line({10, 5, 0}, {20, 5, 0});
        t.select({locked, open});
        run();
        // The two sources and three copies of the line on the open layer make 5. The locked line
        // adds none, and the rest is still made as one step.
        EXPECT_EQ(t.count(), 5u);
        EXPECT_EQ(t.undo_depth(), 1u);
    }
}

TEST(PolarArrayTool, SpreadsTheCopiesOverTheTotalAngleEitherWay) {
    struct Case {
        double total;
        std::vector<double> degrees;
        QString message;
    };
    // Over a full turn the step is 360 / 4 = 90°, since a copy at 360° would fall on the source.
    // Over 90° the step is 90 / 3 = 30°, so the last copy lies on the total angle itself. A
    // negative total turns clockwise.
    const Case cases[] = {
        {360, {90, 180, 270}, QStringLiteral("極座標配列複写完了: 4 個を 360.0° 等分配置")},
        {90, {30, 60, 90}, QStringLiteral("極座標配列複写完了: 4 個を 90.0° 等分配置")},
        {-90, {-30, -60, -90}, QStringLiteral("極座標配列複写完了: 4 個を -90.0° 等分配置")},
        {0, {}, QStringLiteral("[極座標配列] 角度 0 では複写が重なります")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        ModifyWindow t;
        const EntityPtr line = t.line({10, 0, 0}, {20, 0, 0});
        t.select({line});
        t->set_tool(ToolMode::ARRAY_POLAR);
        t.answers = {4, c.total};
        t.click(0, 0);
        // Both the number and the angle are asked for in each case, even for an angle of 0, which
        // is refused only after the second answer.
        EXPECT_EQ(t.titles, QStringList(2, QStringLiteral("極座標配列複写")));
        EXPECT_EQ(t.message(), c.message);
        const std::vector<EntityPtr> lines = t.all("LINE");
        ASSERT_EQ(lines.size(), c.degrees.size() + 1);
        for (std::size_t i = 0; i < c.degrees.size(); ++i) {
            // The source starts at distance 10 on the x axis, so a copy turned by r starts at (10
            // cos r, 10 sin r). Index 0 of lines is the source, hence the offset of one.
            const double r = c.degrees[i] * std::numbers::pi / 180.0;
            expect_at(point(lines[i + 1], "start"), 10 * std::cos(r), 10 * std::sin(r), "copy " + std::to_string(i));
        }
        if (c.degrees.empty()) {
            EXPECT_EQ(t.undo_depth(), 0u);
            continue;
        }
        EXPECT_EQ(pelmio::undo_label(t->context()->cmd_history.top()), QStringLiteral("極座標配列複写 (4 個)"));
    }
}

TEST(MoveTool, MovesMinusZTextsOfARealDrawingByTheWorldShift) {
    PELMIO_REQUIRE_CORPUS();
    ModifyWindow t;
    t->opening().open_path_sync(QString::fromStdString(pelmio::test::corpus_file("dxf/text_negative_extrusion.dxf").string()));
    ASSERT_TRUE(t->document());
    std::vector<EntityPtr> texts;
    for (const EntityPtr& e : t->document()->modelspace())
        if ((e->dxftype() == "TEXT" || e->dxftype() == "MTEXT") && e->is_supported("extrusion")) {
            const std::optional<pelmio::dxf::DxfValue> v = e->get("extrusion");
            const auto* z = v ? std::get_if<Vec3>(&*v) : nullptr;
            // Only texts whose extrusion points towards minus z are wanted. A missing value, or
            // one that is not a point, gives a null z and is passed over.
            if (z && z->z < 0) texts.push_back(e);
        }
    // Without a match the loop at the end would run zero times and the test would pass without
    // checking anything.
    ASSERT_FALSE(texts.empty());
    std::vector<Vec2> before;
    // Where they are seen: the centres of their world boxes.
    const auto seen = [](const EntityPtr& e) {
        const std::optional<pelmio::Box> box = pelmio::entity_box(*e);
        // With an extrusion of (0, 0, -1) the object coordinates of a DXF text are mirrored in x,
        // so a world shift of +100 is -100 in the stored value. Comparing boxes in world
        // coordinates avoids that. A text without a box gives NaN, which fails the comparison
        // below.
        return box ? Vec2{(box->xmin + box->xmax) / 2, (box->ymin + box->ymax) / 2} : Vec2{NAN, NAN};
    };
    // Measured before the move, in the order of texts, so that both lists can be read with the
    // same index afterwards.
    for (const EntityPtr& e : texts) before.push_back(seen(e));
    t.select(texts);
    t->set_tool(ToolMode::MOVE);
    t.click(0, 0);
    t.click(100, 50);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const Vec2 after = seen(texts[i]);
        EXPECT_NEAR(after.x - before[i].x, 100, 1e-6) << i;
        EXPECT_NEAR(after.y - before[i].y, 50, 1e-6) << i;
    }
}

} // namespace
