// A look at the dimension tools on a shown window: a horizontal/vertical and
// an aligned dimension placed by three mouse clicks each on a small room, and
// the drawing-scale dialog with its proposal. Runs only when
// PELMIO_DIM_SCREENSHOT names the picture of the window to write (the
// dialog goes beside it with "_scale" before the suffix), under a real
// display such as Xvfb.
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

#include "app/dimensions/drawing_scale_dialog.h"
#include "app/window/scene_controller.h"
#include "dxf/entities/factories.h"
#include "modules/state/coord_basis/coord_basis.h"
#include "tools_support.h"

using namespace tools_test;

TEST(DimensionsScreenshot, ThreeClickDimensionAndScaleDialog) {
    const QString out = qEnvironmentVariable("PELMIO_DIM_SCREENSHOT");
    if (out.isEmpty()) GTEST_SKIP() << "PELMIO_DIM_SCREENSHOT not set";
    QTemporaryDir dir;
    std::unique_ptr<pelmio::MainWindow> w = docs_test::screenshot_window_in(dir);
    ASSERT_TRUE(w);
    pelmio::dxf::BlockLayout& ms = w->document()->modelspace();
    pelmio::dxf::add_lwpolyline(ms, {{0, 0}, {3640, 0}, {3640, 2730}, {0, 2730}}, "xy", true);
    pelmio::dxf::add_line(ms, {0, 0, 0}, {3640, 2730, 0});
    w->scene().refresh();
    QTest::qWait(200);
    pelmio::CadViewport& view = *w->canvas();
    view.setTransform(QTransform::fromScale(0.16, -0.16));
    view.centerOn(1820, 1100);
    auto click = [&](double x, double y) {
        const QPoint pixel = view.mapFromScene(QPointF(x, y));
        QTest::mouseMove(view.viewport(), pixel);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pixel);
        QTest::qWait(30);
    };
    w->set_tool(ToolMode::DIM_LINEAR);
    click(0, 0);
    click(3640, 0);
    click(1800, -700);
    w->set_tool(ToolMode::DIM_ALIGNED);
    click(0, 0);
    click(3640, 2730);
    click(1500, 1600);
    EXPECT_EQ(w->document()->modelspace().query_type("DIMENSION").size(), 2u);
    QTest::qWait(300);
    w->grab().save(out);

    pelmio::DrawingScaleDialog dialog(w.get(), QStringLiteral("1:1"), QStringLiteral("real"),
                                      QString::fromStdString(
                                          pelmio::coord_basis::detect_coord_basis(w->document()).reason));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::qWait(200);
    const QFileInfo info(out);
    dialog.grab().save(info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("_scale.") +
                       info.suffix());
    QTest::qWait(qEnvironmentVariableIntValue("PELMIO_DIM_SCREENSHOT_WAIT"));
}
