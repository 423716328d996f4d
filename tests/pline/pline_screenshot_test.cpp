// A look at the add-vertex tool: an edge of a polyline with an arc edge
// picked and the pointer away from it, so the preview shows the two arcs
// through the edge's ends and the new vertex with its marker. Runs only when
// PELMIO_PLINE_SCREENSHOT names the picture to write.
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "app/pline/pline_tools.h"
#include "app/pline/pline_vertex_tools.h"
#include "app/window/scene_controller.h"
#include "dxf/entities/factories.h"
#include "tools_support.h"

TEST(PlineScreenshot, AddVertexPreviewOnAnArcEdge) {
    const QString out = qEnvironmentVariable("PELMIO_PLINE_SCREENSHOT");
    if (out.isEmpty()) GTEST_SKIP() << "PELMIO_PLINE_SCREENSHOT not set";
    QTemporaryDir dir;
    std::unique_ptr<pelmio::MainWindow> w = docs_test::screenshot_window_in(dir);
    ASSERT_TRUE(w);
    auto& ms = w->document()->modelspace();
    // A room outline whose top edge is an arc.
    pelmio::dxf::add_lwpolyline(ms, {{0, 0, 0, 0, 0}, {200, 0, 0, 0, 0}, {200, 120, 0, 0, 0.4}, {0, 120, 0, 0, 0}},
                                "xyseb", true);
    pelmio::dxf::add_line(ms, {-40, -30, 0}, {240, -30, 0});
    w->scene().render_and_show(false);
    pelmio::CadViewport& view = *w->canvas();
    view.setTransform(QTransform::fromScale(3.0, -3.0));
    view.centerOn(100, 90);
    view._update_lod();
    w->set_tool(pelmio::ToolMode::PLINE_ADD_VERTEX);
    QTest::qWait(100);

    // The top arc's middle (bulge 0.4 bulges 40 units above the chord at y = 120).
    w->on_erase_pick(100, 160);
    auto* tool = static_cast<pelmio::PlineVertexTool*>(w->tools().find(pelmio::ToolMode::PLINE_ADD_VERTEX));
    ASSERT_TRUE(tool->pending());
    const QPoint pointer = view.mapFromScene(QPointF(140, 190));
    QTest::mouseMove(view.viewport(), pointer);
    tool->move({140, 190});
    QTest::qWait(30);
    ASSERT_TRUE(view.tool_preview() && view.tool_preview()->item());
    QTest::qWait(300);
    QScreen* screen = QGuiApplication::primaryScreen();
    QPixmap shot = screen ? screen->grabWindow(0) : QPixmap();
    if (shot.isNull()) shot = w->grab();
    shot.save(out);
}
