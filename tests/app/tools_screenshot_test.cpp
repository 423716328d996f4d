// A look at the draw tools on a shown window: a line, a rectangle, a hexagon,
// an ellipse and a revision cloud drawn by mouse clicks on the canvas, the
// tool prompt in the status bar; and the polygon and arc previews. Each runs
// only when its variable names the picture to write (under a real display,
// e.g. Xvfb); the window stays up for PELMIO_TOOLS_SCREENSHOT_WAIT ms so that
// the screen can be captured too.
#include <QTest>
#include <gtest/gtest.h>

#include "app/guide/guide_controller.h"
#include "tools_support.h"
#include "tests/support/fake_dialog_host.h"

using namespace tools_test;

namespace {

/// A shown window at screenshot size with a new drawing, answering the
/// polygon dialog as a hexagon; null when it never got exposed.
std::unique_ptr<pelmio::MainWindow> shown_window(const QTemporaryDir& dir) {
    std::unique_ptr<pelmio::MainWindow> w = docs_test::window_in(dir);
    pelmio::fake_dialogs(*w).dialog = [](QDialog& dialog) {
        return answer_polygon_dialog(dialog, pelmio::PolygonParams{6, true});
    };
    w->guide().set_show_tool_guides(false);
    w->resize(1400, 900);
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get())) return nullptr;
    w->new_document();
    QTest::qWait(200);
    return w;
}

/// A left click on the canvas at a world point, the cursor moved there first.
void click_scene_point(pelmio::CadViewport& view, double x, double y) {
    const QPoint pixel = view.mapFromScene(QPointF(x, y));
    QTest::mouseMove(view.viewport(), pixel);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pixel);
    QTest::qWait(30);
}

} // namespace

TEST(ToolsScreenshot, ShapesDrawnByClicks) {
    const QString out = qEnvironmentVariable("PELMIO_TOOLS_SCREENSHOT");
    if (out.isEmpty()) GTEST_SKIP() << "PELMIO_TOOLS_SCREENSHOT not set";
    QTemporaryDir dir;
    std::unique_ptr<pelmio::MainWindow> w = shown_window(dir);
    ASSERT_TRUE(w);
    pelmio::CadViewport& view = *w->canvas();
    view.setTransform(QTransform::fromScale(3.5, -3.5));
    view.centerOn(155, 100);
    const auto click = [&view](double x, double y) { click_scene_point(view, x, y); };
    struct Shape { ToolMode mode; std::vector<QPointF> clicks; };
    for (const Shape& s : {Shape{ToolMode::LINE, {{20, 40}, {120, 80}}},
                           Shape{ToolMode::RECTANGLE, {{140, 30}, {220, 90}}},
                           Shape{ToolMode::POLYGON, {{60, 150}, {100, 150}}},
                           Shape{ToolMode::ELLIPSE, {{175, 150}, {225, 150}, {175, 175}}},
                           Shape{ToolMode::REVCLOUD, {{240, 40}, {295, 170}}}}) {
        w->set_tool(s.mode);
        for (const QPointF& p : s.clicks) click(p.x(), p.y());
    }
    w->set_tool(ToolMode::LINE);
    click(20, 180);
    EXPECT_EQ(w->document()->modelspace().size(), 5u);
    EXPECT_TRUE(w->status_line()->currentMessage().startsWith(QStringLiteral("[直線] 始点(")));
    QTest::qWait(300);
    w->grab().save(out);
    QTest::qWait(qEnvironmentVariableIntValue("PELMIO_TOOLS_SCREENSHOT_WAIT"));
}

// The previews of the polygon and of the centre arc as the cursor would
// leave them, written to PELMIO_DRAW_PREVIEW_SCREENSHOT with "_polygon.png"
// and "_arc.png" appended.
TEST(ToolsScreenshot, PolygonAndArcPreviews) {
    const QString out = qEnvironmentVariable("PELMIO_DRAW_PREVIEW_SCREENSHOT");
    if (out.isEmpty()) GTEST_SKIP() << "PELMIO_DRAW_PREVIEW_SCREENSHOT not set";
    QTemporaryDir dir;
    std::unique_ptr<pelmio::MainWindow> w = shown_window(dir);
    ASSERT_TRUE(w);
    pelmio::CadViewport& view = *w->canvas();
    view.setTransform(QTransform::fromScale(3.5, -3.5));
    view.centerOn(150, 100);
    const auto click = [&view](double x, double y) { click_scene_point(view, x, y); };
    w->set_tool(ToolMode::POLYGON);
    click(100, 100);
    ASSERT_TRUE(tools_test::preview_at(*w, ToolMode::POLYGON, {160, 130}));
    QTest::qWait(200);
    w->grab().save(out + QStringLiteral("_polygon.png"));

    w->set_tool(ToolMode::ARC);
    click(150, 100);
    click(210, 100);
    ASSERT_TRUE(tools_test::preview_at(*w, ToolMode::ARC, {100, 60}));
    QTest::qWait(200);
    w->grab().save(out + QStringLiteral("_arc.png"));
    QTest::qWait(qEnvironmentVariableIntValue("PELMIO_TOOLS_SCREENSHOT_WAIT"));
}
