// A look at the polygon crossing on a shown window: its translucent preview
// while the corners are clicked, and the highlighted result. Runs only when
// PELMIO_SELECT_SCREENSHOT names the folder to write the two pictures into
// (under a real display, e.g. Xvfb).
#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app/guide/guide_controller.h"
#include "app/window/scene_controller.h"
#include "documents_support.h"
#include "dxf/entities/factories.h"

using namespace pelmio;

TEST(SelectionScreenshot, CrossingPolygonPreviewAndResult) {
    const QString out = qEnvironmentVariable("PELMIO_SELECT_SCREENSHOT");
    if (out.isEmpty()) GTEST_SKIP() << "PELMIO_SELECT_SCREENSHOT not set";
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> w = docs_test::window_in(dir);
    w->guide().set_show_tool_guides(false);
    w->resize(1400, 900);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->new_document();
    auto& ms = w->document()->modelspace();
    for (int i = 0; i < 8; ++i) dxf::add_line(ms, {i * 30.0, 0, 0}, {i * 30.0 + 20, 150, 0});
    dxf::add_circle(ms, {120, 75, 0}, 200);
    dxf::add_circle(ms, {250, 40, 0}, 15);
    dxf::add_text(ms, "PELMIO", {{"height", 12.0}, {"insert", dxf::Vec3{150, 160, 0}}});
    w->scene().refresh();
    QTest::qWait(200);
    CadViewport& view = *w->canvas();
    view.setTransform(QTransform::fromScale(2.0, -2.0));
    view.centerOn(120, 75);
    view._update_lod();

    auto click = [&](double x, double y) {
        const QPoint pixel = view.mapFromScene(QPointF(x, y));
        QTest::mouseMove(view.viewport(), pixel);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pixel);
        QTest::qWait(30);
    };
    ASSERT_TRUE(w->set_tool(ToolMode::SELECT_CPOLY));
    click(40, 20);
    click(170, 60);
    click(200, 175);
    EXPECT_TRUE(w->tools().find(ToolMode::SELECT_CPOLY)->move({60, 140}));
    QTest::qWait(300);
    w->grab().save(QDir(out).filePath(QStringLiteral("crossing_polygon_preview.png")));
    click(40, 20);
    EXPECT_EQ(w->tool_mode(), ToolMode::SELECT);
    EXPECT_FALSE(w->context()->selected_entities.empty());
    QTest::qWait(300);
    w->grab().save(QDir(out).filePath(QStringLiteral("crossing_polygon_result.png")));
}
