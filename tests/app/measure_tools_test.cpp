// The area and angle measuring tools in the window: shapes and hatches measured by one
// click, corners closed by Enter or the first corner, its refusals, the
// result panel and the cursor note; angles of two lines or at a vertex.
// Nothing measured ever changes the drawing.
#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <gtest/gtest.h>

#include "app/canvas/overlays.h"
#include "app/tools/measure_result_panel.h"
#include "app/tools/measure_tools.h"
#include "app/window/window_tool_host.h"
#include "input_support.h"

using namespace tools_test;
using pelmio::dxf::Vec2;
namespace mg = pelmio::measure_geom;

namespace {

// Drives the area and angle tools with simulated clicks and key presses on a ToolWindow, then
// reads back the status message, the result panel and the tool's own state. The panel is asked for
// with false, so looking for it does not create it, and a null answer means that no result has
// been shown. Expected result texts come from the measure_geom formatters, and a few literal
// checks pin the units and decimals. Nearly all state lives in the window, so a test that needs a
// clean start makes a new one.
pelmio::MeasureResultPanel* panel_of(ToolWindow& win) {
    return dynamic_cast<pelmio::WindowToolHost&>(win->tool_host()).measure_panel(false);
}

// The mode must be registered, since the result of find is dereferenced. The cast is to a
// reference, so a tool of another type throws std::bad_cast and fails the test at once.
pelmio::MeasureAreaTool& area_tool(ToolWindow& win) {
    return dynamic_cast<pelmio::MeasureAreaTool&>(*win->tools().find(ToolMode::MEASURE_AREA));
}

pelmio::MeasureAngleTool& angle_tool(ToolWindow& win) {
    return dynamic_cast<pelmio::MeasureAngleTool&>(*win->tools().find(ToolMode::MEASURE_ANGLE));
}

// Clicks in the order given, because the order decides the outline: the same four points can make
// a square or a crossing figure. Closing is left to the caller.
void click_all(ToolWindow& win, const std::vector<Vec2>& corners) {
    for (const Vec2& p : corners) win.click(p.x, p.y);
}

} // namespace

TEST(MeasureArea, CornersClosedByEnterAreMeasuredFilledAndLeaveTheDrawingAlone) {
    ToolWindow win;
    win->set_tool(ToolMode::MEASURE_AREA);
    EXPECT_EQ(panel_of(win), nullptr) << "no panel before the first result";
    // The running area already treats the outline as closed: a right triangle with legs of 1000 mm
    // is 500,000 mm², shown as 0.50 m².
    click_all(win, {{0, 0}, {1000, 0}, {1000, 1000}});
    EXPECT_EQ(win.message(), QStringLiteral("[面積の計測] 3 点 — いま 0.50 m² | 次の角をクリック / 閉じる: Enter・何も無"
                                            "い所で右クリック・1 点目をクリック | Esc: 終了"));
    win.click(0, 1000);
    // The square of 1.00 m² plus the triangle out to the cursor at (-1000, 1000), which adds 0.50
    // m². The note counts the cursor without placing a corner there.
    EXPECT_EQ(area_tool(win).hud_note({-1000, 1000}), "面積 1.50 m²") << "the cursor is a corner of the running area";
    QTest::keyClick(win.w.get(), Qt::Key_Return);

    // A square of side 1000 has an area of 1e6 and a perimeter of 4000. The two literal checks
    // below keep the formatter honest, since the panel and message are compared only with its
    // output.
    const QString text = QString::fromStdString(mg::format_area_result(1e6, 4000));
    EXPECT_TRUE(text.contains(QStringLiteral("1.00 m²"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("1,000,000 mm²"))) << text.toStdString();
    EXPECT_EQ(win.message(), text + QStringLiteral(" (点で囲んだ範囲) — 続けて測るには 閉じた図形か 1 点目をクリック | "
                                                   "Esc: 終了"));
    pelmio::MeasureResultPanel* panel = panel_of(win);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->result_text(), text);
    // Closing drops the corners and the ortho anchor but stays in the tool, so the next click
    // begins a new outline instead of extending the old one.
    EXPECT_EQ(win.points(), 0u);
    EXPECT_FALSE(win->canvas()->ortho_anchor());
    EXPECT_EQ(win.count(), 0u) << "measuring makes nothing";
    EXPECT_EQ(win->tool_mode(), ToolMode::MEASURE_AREA);

    // The outline stays filled while the pointer moves, until the next measurement starts.
    ASSERT_EQ(area_tool(win).done_shape().size(), 1u);
    // One ring of four points: the first corner is not repeated at the end.
    EXPECT_EQ(area_tool(win).done_shape()[0].size(), 4u);
    ASSERT_TRUE(preview_at(*win.w, ToolMode::MEASURE_AREA, {5000, 5000}));
    EXPECT_EQ(win->canvas()->tool_preview()->tag(), QStringLiteral("area_done"));
    // This click ends the display of the old result and is itself the first corner of the next
    // outline, hence one point and no finished shape.
    win.click(5000, 5000);
    EXPECT_TRUE(area_tool(win).done_shape().empty());
    EXPECT_EQ(win.points(), 1u);

    // Copy puts the result line alone on the clipboard.
    panel->copy_result();
    // The new outline has begun, yet the panel still holds the previous result, and that is what
    // gets copied.
    EXPECT_EQ(panel->copy_status(), QStringLiteral("コピーしました"));
    EXPECT_EQ(QApplication::clipboard()->text(), text);
}

TEST(MeasureArea, RefusalsKeepTheCornersAndSayWhy) {
    struct Case {
        const char* name;
        std::vector<Vec2> corners;
        const char* message;
    };
    // Each case has a different reason for refusal: too few corners, corners in one row, and a
    // figure of eight whose two equal lobes run in opposite directions. In the last, the cross
    // products are -1e8 and +1e8, so the signed area is zero although the corners are not in a
    // row.
    const Case cases[] = {
        {"two corners", {{0, 0}, {10000, 0}},
         "[面積の計測] 閉じるには 3 点以上が要ります (いま 2 点) — 次の角をクリック | Esc: 終了"},
        {"one row", {{0, 0}, {10000, 0}, {25000, 0}},
         "[面積の計測] 点が一直線に並んでいて、面積がありません — 角をもう 1 点クリック | Esc: 終了"},
        {"symmetric eight", {{0, 0}, {10000, 10000}, {10000, 0}, {0, 10000}},
         "[面積の計測] 囲んだ線が途中で交わっていて、面積がありません — 角をもう 1 点クリック | Esc: 終了"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case, so that the corner count and the missing panel belong to
        // this refusal alone.
        ToolWindow win;
        win->set_tool(ToolMode::MEASURE_AREA);
        click_all(win, c.corners);
        QTest::keyClick(win.w.get(), Qt::Key_Return);
        EXPECT_EQ(win.message(), QString::fromUtf8(c.message));
        // A refused Enter must not discard the corners; the user can go on from them.
        EXPECT_EQ(win.points(), c.corners.size());
        EXPECT_EQ(panel_of(win), nullptr);
        EXPECT_EQ(win->tool_mode(), ToolMode::MEASURE_AREA) << "Enter does not leave the tool";
    }
}

TEST(MeasureArea, ACrossingOutlineWithAreaIsMeasuredWithANoteAndTheFirstCornerCloses) {
    ToolWindow win;
    win->set_tool(ToolMode::MEASURE_AREA);
    // Far apart, so that no corner falls within the pick radius of the first.
    const std::vector<Vec2> corners = {{0, 0}, {10000, 10000}, {10000, 0}, {0, 20000}};
    // The lobes have opposite signs and differ in size: about 66.67e6 and 16.67e6 mm², which
    // leaves 50e6. That is not zero, so the outline is measured, but the figure is a difference
    // and not the enclosed area, hence the note.
    click_all(win, corners);
    win.click(0, 0);
    EXPECT_EQ(win.points(), 0u) << "a click on the first corner closes";
    ASSERT_NE(panel_of(win), nullptr);
    EXPECT_EQ(panel_of(win)->result_text(),
              QString::fromStdString(mg::format_area_result(50e6, mg::polygon_perimeter(corners))));
    EXPECT_TRUE(win.message().contains(QStringLiteral(
        "(点で囲んだ範囲) — 囲んだ線が途中で交わっています。面積は、囲んだ広さを表していません — ")));
    // A click on the last corner again is not a corner.
    win.click(3000, 3000);
    // The first click after a result starts a new outline; the repeat is refused and leaves that
    // single corner in place.
    win.click(3000, 3000);
    EXPECT_EQ(win.message(), QStringLiteral("[面積の計測] 直前の点と同じ位置です — 次の角をクリック | Esc: 終了"));
    EXPECT_EQ(win.points(), 1u);
}

TEST(MeasureArea, AClosedShapeIsMeasuredByOneClickAndNestedHatchesGiveTheSmaller) {
    ToolWindow win;
    win.show_for_picks();
    add_lwpolyline(win.doc(), {{0, 0}, {400, 0}, {400, 300}, {0, 300}}, true);
    add_lwpolyline(win.doc(), {{100, 100}, {200, 100}, {200, 200}, {100, 200}}, true);
    add_lwpolyline(win.doc(), {{-300, 0}, {-100, 0}}, false);
    // Fill both squares, then measure with the outlines' hatches alone.
    win->set_tool(ToolMode::HATCH);
    // Both clicks land on the right-hand edge of a square, the outer at x = 400 and the inner at x
    // = 200.
    win.click(400, 150);
    win.click(200, 150);
    ASSERT_EQ(win.all("HATCH").size(), 2u);

    win->set_tool(ToolMode::MEASURE_AREA);
    // The outline and the edge of its hatch both lie here. The message names the closed polyline
    // as the source, so the outline goes before the hatch. 400 × 300 gives 120000 with a perimeter
    // of 1400.
    win.click(400, 150);
    EXPECT_EQ(win.points(), 0u);
    EXPECT_EQ(panel_of(win)->result_text(), QString::fromStdString(mg::format_area_result(120000.0, 1400.0)));
    EXPECT_TRUE(win.message().contains(QStringLiteral("(閉じた連続線)")));

    // With the outlines gone, the clicks below can be answered by the hatches alone.
    for (const auto& e : win.all("LWPOLYLINE"))
        win.doc().modelspace().delete_entity(e);
    // This point is inside both hatches; the result is the 100 × 100 one, not the larger one
    // around it.
    win.click(150, 150);
    EXPECT_EQ(win.points(), 0u);
    EXPECT_EQ(panel_of(win)->result_text(), QString::fromStdString(mg::format_area_result(10000.0, 400.0)));
    EXPECT_TRUE(win.message().contains(QStringLiteral("(ハッチ (外側の境界))")));
    // Inside the outer hatch only, so its full 400 × 300 is reported.
    win.click(300, 250);
    EXPECT_EQ(panel_of(win)->result_text(), QString::fromStdString(mg::format_area_result(120000.0, 1400.0)))
        << "holes are not taken off";
    // Outside every hatch a click starts a polygon.
    win.click(-200, 500);
    EXPECT_EQ(win.points(), 1u);
}

TEST(MeasureArea, TheMenuEntryAndItsAliasesEnterTheTool) {
    ToolWindow win;
    const auto action = win->commands().call(pelmio::CommandId::measure_area);
    ASSERT_TRUE(action);
    action();
    EXPECT_EQ(win->tool_mode(), ToolMode::MEASURE_AREA);
    EXPECT_TRUE(win.message().startsWith(QStringLiteral("[面積の計測] 閉じた図形をクリック")));
    input_test::InputWindow typed;
    for (const QString& alias : {QStringLiteral("AA"), QStringLiteral("area")}) {
        // Going back to SELECT before each alias keeps the second from passing on the mode left by
        // the first.
        typed->set_tool(ToolMode::SELECT);
        typed.bar(alias);
        EXPECT_EQ(typed->tool_mode(), ToolMode::MEASURE_AREA) << alias.toStdString();
    }
}

TEST(MeasureAngle, TwoLinesGiveTheAngleOnTheSidesClickedAndParallelOnesANote) {
    ToolWindow win;
    win.show_for_picks();
    add_lwpolyline(win.doc(), {{-300, 0}, {300, 0}}, false);
    // 30° to the first line, through the same point.
    add_lwpolyline(win.doc(), {{-259.8076, -150}, {259.8076, 150}}, false);
    add_lwpolyline(win.doc(), {{-300, -250}, {300, -250}}, false);
    win->set_tool(ToolMode::MEASURE_ANGLE);
    struct Case {
        const char* name;
        Vec2 first, second;
        double angle;
        const char* note;
    };
    // The second line runs at 30°, since (173.2051, 100) is 200 × (cos 30°, sin 30°). Clicking its
    // opposite arm, at 210°, with the first arm at 0° gives 150°. The parallel pair gives 0° and a
    // note instead of a refusal.
    const Case cases[] = {
        {"acute arms", {200, 0}, {173.2051, 100}, 30.0, nullptr},
        {"obtuse arms", {200, 0}, {-173.2051, -100}, 150.0, nullptr},
        {"parallel", {-200, 0}, {-200, -250}, 0.0, "2 本の線は平行です"},
    };
    // All cases share one window: after each result the next click must be taken as a first line
    // again, without the tool being entered anew.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        win.click(c.first.x, c.first.y);
        EXPECT_EQ(win.message(), QStringLiteral("[角度の計測] (2/2) 2 本目の線をクリック (測りたい角をはさむ側を押します) | "
                                                "Esc: 終了"));
        win.click(c.second.x, c.second.y);
        // The result line carries the angle and its supplement, so 30 is formatted with 150, and 0
        // with 180.
        const QString text = QString::fromStdString(mg::format_angle_result(c.angle, 180.0 - c.angle));
        ASSERT_NE(panel_of(win), nullptr);
        EXPECT_EQ(panel_of(win)->result_text(), text);
        const QString noted = c.note ? QStringLiteral(" — ") + QString::fromUtf8(c.note) : QString();
        EXPECT_EQ(win.message(), text + noted + QStringLiteral(" — 続けて測るには 線か 頂点をクリック | Esc: 終了"));
    }
    EXPECT_TRUE(QString::fromStdString(mg::format_angle_result(150.0, 30.0)).contains(QStringLiteral("150.00°")));
    // The same line twice, and a second click off every line, keep the first line.
    win.click(200, 0);
    // A different point on the same horizontal line, so the refusal is about the line picked and
    // not about equal positions.
    win.click(100, 0);
    EXPECT_EQ(win.message(), QStringLiteral("[角度の計測] (2/2) 1 本目と同じ線です — 別の線をクリック | Esc: 終了"));
    // This is 50 below the lowest line, on empty space. The tool stays at step 2 instead of taking
    // the point as a vertex.
    win.click(0, -300);
    EXPECT_TRUE(win.message().startsWith(QStringLiteral("[角度の計測] (2/2) 2 本目は、線の上をクリックしてください")));
    EXPECT_EQ(win.count(), 3u) << "measuring makes nothing";
}

TEST(MeasureAngle, ThreePointsOnEmptySpaceMeasureAtTheVertex) {
    ToolWindow win;
    win->set_tool(ToolMode::MEASURE_ANGLE);
    win.click(0, 0);
    EXPECT_TRUE(win->canvas()->ortho_anchor());
    // An arm needs a direction, which a point on the vertex cannot give. The click is refused and
    // the vertex kept, so the next click is still the first arm.
    win.click(0, 0);
    EXPECT_EQ(win.message(),
              QStringLiteral("[角度の計測] 頂点と同じ位置の点は使えません — 別の位置をクリック | Esc: 終了"));
    win.click(1000, 0);
    // The cursor stands in for the second arm: from the vertex (0, 0), the directions to (1000, 0)
    // and (0, 1000) are 90° apart.
    EXPECT_EQ(angle_tool(win).hud_note({0, 1000}), "角度 90.0°");
    EXPECT_EQ(angle_tool(win).hud_note({0, 0}), "") << "no angle with the cursor on the vertex";
    win.click(0, 1000);
    ASSERT_NE(panel_of(win), nullptr);
    EXPECT_EQ(panel_of(win)->result_text(), QString::fromStdString(mg::format_angle_result(90.0, 90.0)));
    EXPECT_FALSE(win->canvas()->ortho_anchor());
    // The same cursor position gave 90.0° before the last click. An empty note shows that the
    // finished measurement left no vertex or arm behind.
    EXPECT_EQ(angle_tool(win).hud_note({0, 1000}), "");
}

TEST(MeasureAngle, TheMenuEntryEntersTheTool) {
    ToolWindow win;
    const auto action = win->commands().call(pelmio::CommandId::measure_angle);
    ASSERT_TRUE(action);
    action();
    EXPECT_EQ(win->tool_mode(), ToolMode::MEASURE_ANGLE);
}
