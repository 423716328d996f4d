// A look at the mirror tool on a shown window: shapes selected, the first
// axis point clicked and the pointer on its way to the second, so the ghost
// and the mirror panel at the canvas's top-right show. Runs only when
// PELMIO_MODIFY_SCREENSHOT names the picture to write (under a real display,
// e.g. Xvfb); the whole screen is written, since the panel is a window of its own.
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "app/modify/mirror_panel.h"
#include "app/modify/transform_controller.h"
#include "app/window/scene_controller.h"
#include "dxf/entities/factories.h"
#include "tools_support.h"

TEST(ModifyScreenshot, MirrorGhostAndPanel) {
    const QString out = qEnvironmentVariable("PELMIO_MODIFY_SCREENSHOT");
    if (out.isEmpty()) GTEST_SKIP() << "PELMIO_MODIFY_SCREENSHOT not set";
    QTemporaryDir dir;
    std::unique_ptr<pelmio::MainWindow> w = docs_test::screenshot_window_in(dir);
    ASSERT_TRUE(w);
    auto& ms = w->document()->modelspace();
    std::vector<pelmio::dxf::EntityPtr> shapes = {
        pelmio::dxf::add_lwpolyline(ms, {{20, 20}, {90, 20}, {90, 60}, {50, 90}, {20, 60}}, "xy", true),
        pelmio::dxf::add_circle(ms, {55, 45, 0}, 12),
        pelmio::dxf::add_line(ms, {20, 100, 0}, {90, 130, 0}),
        pelmio::dxf::add_text(ms, "ABC", {{"insert", pelmio::dxf::Vec3{25, 140, 0}}, {"height", 10.0}}),
    };
    w->scene().render_and_show(false);
    pelmio::CadViewport& view = *w->canvas();
    view.setTransform(QTransform::fromScale(3.0, -3.0));
    view.centerOn(120, 90);
    w->set_selection(shapes, QString());
    w->set_tool(pelmio::ToolMode::MIRROR);
    QTest::qWait(200);

    auto pixel = [&](double x, double y) { return view.mapFromScene(QPointF(x, y)); };
    w->on_point_clicked(120, 10);
    QTest::mouseMove(view.viewport(), pixel(135, 160));
    w->tools().find(pelmio::ToolMode::MIRROR)->move({135, 160});
    QTest::qWait(30);
    ASSERT_EQ(w->tool_points().size(), 1u);
    ASSERT_TRUE(w->transform().mirror_panel_widget() && w->transform().mirror_panel_widget()->isVisible());
    ASSERT_TRUE(view.tool_preview() && view.tool_preview()->item());
    EXPECT_TRUE(w->status_line()->currentMessage().startsWith(QStringLiteral("[鏡像 2/2] 軸の角度")));
    QTest::qWait(300);
    QScreen* screen = QGuiApplication::primaryScreen();
    QPixmap shot = screen ? screen->grabWindow(0) : QPixmap();
    if (shot.isNull()) shot = w->grab();
    shot.save(out);
    QTest::qWait(qEnvironmentVariableIntValue("PELMIO_MODIFY_SCREENSHOT_WAIT"));
}
