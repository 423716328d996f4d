// A look at a leader and an angular dimension made by mouse clicks on a
// shown window. Runs only when PELMIO_ANNOTATE_SCREENSHOT names the picture
// to write, under a real display such as Xvfb.
#include <QTest>
#include <gtest/gtest.h>

#include "app/annotate/leader_tool.h"
#include "app/dimensions/dimension_settings_controller.h"
#include "app/window/scene_controller.h"
#include "dxf/entities/factories.h"
#include "tools_support.h"

using namespace tools_test;

// Drives a full main window with synthetic mouse events until its modelspace holds one angular
// dimension and one leader, then saves a grab of the window. Points are written in drawing
// coordinates and pass through the click lambda, which maps them to viewport pixels, so the view's
// scale and centre must be set before the first click. The two tools run one after the other on
// the same drawing.
TEST(AnnotateScreenshot, LeaderAndAngularDimensionByClicks) {
    const QString out = qEnvironmentVariable("PELMIO_ANNOTATE_SCREENSHOT");
    if (out.isEmpty()) GTEST_SKIP() << "PELMIO_ANNOTATE_SCREENSHOT not set";
    QTemporaryDir dir;
    std::unique_ptr<pelmio::MainWindow> w = docs_test::screenshot_window_in(dir);
    ASSERT_TRUE(w);
    w->dimension_settings().dim_style_settings().auto_size = false;
    w->dimension_settings().dim_style_settings().text_height = 100;
    w->dimension_settings().dim_style_settings().arrow_size = 100;
    // Answers the leader's text at once, so the second leader click needs nobody at the keyboard.
    dynamic_cast<pelmio::LeaderTool&>(*w->tools().find(ToolMode::LEADER)).text_hook = [] { return std::optional<QString>(QStringLiteral("注記 EXP-1")); };
    pelmio::dxf::BlockLayout& ms = w->document()->modelspace();
    pelmio::dxf::add_line(ms, {0, 0, 0}, {4000, 0, 0});
    pelmio::dxf::add_line(ms, {0, 0, 0}, {3000, 2500, 0});
    pelmio::dxf::add_circle(ms, {-1500, 1200, 0}, 400);
    w->scene().refresh();
    QTest::qWait(200);
    pelmio::CadViewport& view = *w->canvas();
    // The negative y scale turns Qt's downward axis into the drawing's upward one; at 0.12 the
    // 4000-unit line spans 480 pixels.
    view.setTransform(QTransform::fromScale(0.12, -0.12));
    view.centerOn(1000, 1000);
    auto click = [&](double x, double y) {
        const QPoint pixel = view.mapFromScene(QPointF(x, y));
        QTest::mouseMove(view.viewport(), pixel);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pixel);
        QTest::qWait(30);
    };
    w->set_tool(ToolMode::DIM_ANGULAR);
    click(3000, 0);
    // On the slanted line: 2400 * 2500 / 3000 = 2000.
    click(2400, 2000);
    click(2200, 900);
    w->set_tool(ToolMode::LEADER);
    // 283 is about 400 * cos 45°, which puts the arrow tip on the circle's edge.
    click(-1500 + 283, 1200 + 283);
    click(200, 2600);
    EXPECT_EQ(w->document()->modelspace().query_type("DIMENSION").size(), 1u);
    EXPECT_EQ(w->document()->modelspace().query_type("LEADER").size(), 1u);
    QTest::qWait(300);
    w->grab().save(out);
    // An unset variable reads as 0 and adds no wait.
    QTest::qWait(qEnvironmentVariableIntValue("PELMIO_ANNOTATE_SCREENSHOT_WAIT"));
}
