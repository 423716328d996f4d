// The click dispatch: the gates, the tool objects and the clicks of the
// selection, view, measuring and pick tools.
#include <QTabBar>
#include <QTest>
#include <gtest/gtest.h>

#include <set>

#include "app/documents/open_controller.h"
#include "tests/corpus_dir.h"
#include "input_support.h"

using namespace tools_test;

TEST(ClickDispatch, EveryToolIsAnObjectThatTakesItsClicks) {
    ToolWindow win;
    // Goes through the whole tool table, so a mode added there without a tool object fails here
    // with its name, before a user meets a tool that ignores clicks.
    for (const auto& info : pelmio::TOOL_TABLE) EXPECT_NE(win->tools().find(info.mode), nullptr) << info.name;
}

TEST(ClickGates, NoDrawingTakesNoClick) {
    // The argument false starts the window without a drawing. The click must neither create one
    // nor leave a point behind.
    ToolWindow win(false);
    win.click(1, 2);
    EXPECT_FALSE(win->document());
    EXPECT_EQ(win.points(), 0u);
}

TEST(ClickGates, AnOpenInputBoxIsClosedAndTheClickUsed) {
    input_test::InputWindow win;
    win->set_tool(ToolMode::LINE);
    win.click(0, 0);
    ASSERT_TRUE(win.box_shown()) << "the box opens by itself after the first point";
    // One click does two things: it closes the input box and still counts as the end point. That
    // is why exactly one line exists afterwards and no third click is needed.
    win.click(10, 0);
    EXPECT_FALSE(win.box_shown());
    EXPECT_EQ(win.all("LINE").size(), 1u);
}

TEST(ClickGates, LockedDrawTargetRefusesDrawClicksOnly) {
    ToolWindow win;
    win->set_tool(ToolMode::LINE);
    win.click(0, 0);
    // The first point is set while the target layer is still open, and the lock comes in between.
    // The refused click must not discard that point, so the user can unlock the layer and go on.
    add_layer(win.doc(), "LOCKED", true);
    win->context()->current_layer = "LOCKED";
    win.click(10, 0);
    EXPECT_EQ(win.points(), 1u) << "the tool and its points stay as they were";
    EXPECT_TRUE(win.all("LINE").empty());
    EXPECT_TRUE(win.message().startsWith(QStringLiteral("レイヤ「LOCKED」はロックされています。")));

    // The locked layer is still current here. Measuring adds nothing to the drawing, so the gate
    // lets the click through; the message shows the coordinates with a thousands separator and two
    // decimals.
    win->set_tool(ToolMode::MEASURE_ID);
    win.click(1234.5, -6);
    EXPECT_EQ(win.message(), QStringLiteral("📍 座標 X = 1,234.50 / Y = -6.00 (スナップ適用済) — 続けて点をクリック"));
}

TEST(ClickGates, PaperSpaceTakesOnlySelect) {
    PELMIO_REQUIRE_CORPUS();
    ToolWindow win(false);
    win->opening().open_path_sync(QString::fromStdString(pelmio::test::corpus_file("dxf/VP4.dxf").string()));
    ASSERT_TRUE(win->document());
    ASSERT_GE(win->layout_names().size(), 2u);
    // Tab 0 is the model, so index 1 is the first paper layout. The ASSERT on in_paperspace()
    // makes sure that the gate under test is really in force.
    win->layout_tab_bar()->setCurrentIndex(1);
    ASSERT_TRUE(win->in_paperspace());
    const std::size_t entities = win.count();

    // The tool itself may be chosen in paper space; only its clicks are refused. The entity count
    // is compared with the one taken before, because the layout has contents of its own.
    win->set_tool(ToolMode::LINE);
    win.click(0, 0);
    win.click(10, 10);
    EXPECT_EQ(win.points(), 0u);
    EXPECT_EQ(win.count(), entities);
    EXPECT_EQ(win.message(), QStringLiteral("紙空間は閲覧・プロット用です。作図/編集はモデルタブで行ってください。"));

    win->set_tool(ToolMode::SELECT);
    win.click(5, 5);
    // It is enough that the refusal is not shown again. What SELECT reports depends on whether the
    // click hits something.
    EXPECT_NE(win.message(), QStringLiteral("紙空間は閲覧・プロット用です。作図/編集はモデルタブで行ってください。"));
}

TEST(ViewClicks, ZoomWindowWithASharedXLeavesTheViewAndReturnsToSelect) {
    ToolWindow win;
    win->resize(800, 600);
    const QTransform before = win->canvas()->transform();
    win->set_tool(ToolMode::ZOOM_WINDOW);
    win.click(100, 0);
    EXPECT_EQ(win.message(), QStringLiteral("[ズーム窓] (2/2) 対角点をクリック"));
    // Both corners have x = 100, so the window is 0 wide and 500 high and no scale can be derived
    // from it. The view stays exactly as it was, but the tool still ends.
    win.click(100, 500);
    EXPECT_EQ(win->canvas()->transform(), before);
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT);

    win->set_tool(ToolMode::ZOOM_WINDOW);
    win.click(0, 0);
    win.click(100, 50);
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT);
    // Scene coordinates grow downwards and drawing coordinates upwards, so the view carries a
    // negative vertical scale. A zoom that rebuilt the transform without the sign would turn the
    // drawing upside down.
    EXPECT_LT(win->canvas()->transform().m22(), 0.0) << "Y stays up";
    EXPECT_NE(win->canvas()->transform(), before);
    EXPECT_EQ(win.message(), QStringLiteral("🔍 範囲を拡大しました — 戻るには[直前ズーム] (Shift+Home / ZP)"));
}

TEST(ViewClicks, MeasureDistanceReportsDistanceDeltasAndAngle) {
    ToolWindow win;
    win->set_tool(ToolMode::MEASURE_DIST);
    struct Case { double x1, y1, x2, y2; const char* text; };
    // All cases run in one window, so each also shows that the one before left no point. Angles
    // run from 0 to below 360 degrees: (3000, -4000) lies 53.13 below the X axis and is reported
    // as 306.87. Two equal points give 0.00 and no error.
    for (const Case& c :
         {Case{7, 7, 7, 7, "📏 距離 0.0 mm | ΔX 0.0 / ΔY 0.0 | 角度 0.00° — 続けて計測するには1点目をクリック"},
          Case{0, 0, 3000, -4000,
               "📏 距離 5,000.0 mm | ΔX 3,000.0 / ΔY -4,000.0 | 角度 306.87° — 続けて計測するには1点目をクリック"},
          Case{10, 10, 0, 10, "📏 距離 10.0 mm | ΔX -10.0 / ΔY 0.0 | 角度 180.00° — 続けて計測するには1点目をクリック"},
          // Up and to the left: the second quadrant, with an ASCII minus sign.
          Case{0, 0, -3000, 4000,
               "📏 距離 5,000.0 mm | ΔX -3,000.0 / ΔY 4,000.0 | 角度 126.87° — 続けて計測するには1点目をクリック"}}) {
        win.click(c.x1, c.y1);
        // The anchor for the ortho constraint lives only between the two clicks; left set, it
        // would bend the first point of the next measurement.
        EXPECT_TRUE(win->canvas()->ortho_anchor());
        win.click(c.x2, c.y2);
        EXPECT_EQ(win.message(), QString::fromUtf8(c.text));
        EXPECT_FALSE(win->canvas()->ortho_anchor());
        EXPECT_EQ(win.points(), 0u);
        EXPECT_EQ(win->tool_mode(), ToolMode::MEASURE_DIST);
    }
    EXPECT_EQ(win.count(), 0u);
}

TEST(ViewClicks, ReviewPickHandsItsPointsToTheCallback) {
    ToolWindow win;
    std::vector<pelmio::dxf::Vec2> got;
    // begin() takes the number of points and the callback that gets them together after the last
    // click. The lambda holds got by reference, so got has to live until then.
    ASSERT_TRUE(review_pick_tool(*win.w).begin(2, [&](const std::vector<pelmio::dxf::Vec2>& p) { got = p; }));
    EXPECT_EQ(win.message(), QStringLiteral("[点指定] 図面上をクリック"));
    win.click(1, 2);
    EXPECT_EQ(win.message(), QStringLiteral("[点指定] 2/2 点目をクリック"));
    win.click(3, 4);
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], (pelmio::dxf::Vec2{3, 4}));

    // A callback that throws must not take the window down. The text of the exception lands in the
    // status line and the tool still returns to SELECT, as after a pick that worked.
    ASSERT_TRUE(review_pick_tool(*win.w).begin(1, [](const std::vector<pelmio::dxf::Vec2>&) {
        throw std::runtime_error("範囲外");
    }));
    win.click(0, 0);
    EXPECT_EQ(win.message(), QStringLiteral("点指定の処理に失敗: 範囲外"));
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT);
}

TEST(ViewClicks, ARightClickIsTheNextPointOfTheLine) {
    ToolWindow win;
    win->set_tool(ToolMode::LINE);
    win.click(0, 0);
    win->on_right_point_clicked(20, 0);
    ASSERT_EQ(win.all("LINE").size(), 1u);
    EXPECT_EQ(point(win.all("LINE")[0], "end"), (pelmio::dxf::Vec3{20, 0, 0}));
    // The mark for a click from the right button has to be cleared once the click is handled, or
    // the next left click would be taken for a right one.
    EXPECT_FALSE(win->clicks_from_right());

    win->set_tool(ToolMode::ERASE);
    win->on_right_point_clicked(10, 0);
    EXPECT_TRUE(win.all("LINE").empty()) << "in ERASE the right click erases what it hits";
}

TEST(ViewClicks, SelectAndStretchPickTheNearestEntity) {
    ToolWindow win;
    win->set_tool(ToolMode::LINE);
    win.click(0, 0);
    win.click(100, 0);
    win->set_tool(ToolMode::SELECT);
    // The pick distance is given in pixels of the current zoom. One pixel off the line still hits
    // it at any scale, while the click at a height of 1e6 further down misses everything and
    // clears the selection.
    const double near = win->canvas()->world_per_pixel();
    win.click(50, near);
    ASSERT_EQ(win->context()->selected_entities.size(), 1u);
    EXPECT_EQ(win.message(), QStringLiteral("選択: 線 (レイヤ: 0) — 右クリックで編集メニュー / Delete: 削除 / Ctrl+Z: 戻す"));
    win.click(50, 1e6);
    EXPECT_TRUE(win->context()->selected_entities.empty());

    win->set_tool(ToolMode::STRETCH);
    win.click(50, 0);
    ASSERT_EQ(win->context()->selected_entities.size(), 1u);
    EXPECT_TRUE(win.message().startsWith(QStringLiteral("[伸縮] 青=頂点 / 緑=辺(面)グリップをドラッグ")));
}
