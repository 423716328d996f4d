// A look at the copy tool on a shown window: shapes selected, two copies made
// from the base point and the pointer on its way to the third, so the moved
// box, the rubber line and the read-out with the count show. Runs only when
// PELMIO_PREVIEW_SCREENSHOT names the picture to write (under a real display,
// e.g. Xvfb).
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "app/window/scene_controller.h"
#include "dxf/entities/factories.h"
#include "tools_support.h"

TEST(PreviewScreenshot, CopyWithItsPreviewAndReadOut) {
    const QString out = qEnvironmentVariable("PELMIO_PREVIEW_SCREENSHOT");
    if (out.isEmpty()) GTEST_SKIP() << "PELMIO_PREVIEW_SCREENSHOT not set";
    QTemporaryDir dir;
    std::unique_ptr<pelmio::MainWindow> w = docs_test::screenshot_window_in(dir);
    ASSERT_TRUE(w);
    auto& ms = w->document()->modelspace();
    std::vector<pelmio::dxf::EntityPtr> shapes = {
        pelmio::dxf::add_lwpolyline(ms, {{20, 20}, {90, 20}, {90, 60}, {20, 60}}, "xy", true),
        pelmio::dxf::add_circle(ms, {55, 40, 0}, 12),
    };
    w->scene().render_and_show(false);
    pelmio::CadViewport& view = *w->canvas();
    view.setTransform(QTransform::fromScale(2.5, -2.5));
    view.centerOn(150, 60);
    w->set_selection(shapes, QString());
    w->set_tool(pelmio::ToolMode::COPY);
    w->tool_points().push_back({20, 20, 0});
    for (double dx : {90.0, 180.0}) w->on_point_clicked(20.0 + dx, 20.0);
    QTest::qWait(200);
    QTest::mouseMove(view.viewport(), view.mapFromScene(QPointF(125, 95)));
    QTest::qWait(30);
    ASSERT_TRUE(view.tool_preview() && view.tool_preview()->item());
    EXPECT_TRUE(w->status_line()->currentMessage().startsWith(QStringLiteral("[複写 2/2] 2 個済み ・ 距離")))
        << w->status_line()->currentMessage().toStdString();
    QTest::qWait(300);
    QScreen* screen = QGuiApplication::primaryScreen();
    QPixmap shot = screen ? screen->grabWindow(0) : QPixmap();
    if (shot.isNull()) shot = w->grab();
    shot.save(out);
}
