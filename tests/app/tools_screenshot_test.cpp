// A look at the draw tools on a shown window: a line, a rectangle, a hexagon,
// an ellipse and a revision cloud drawn by mouse clicks on the canvas, the
// tool prompt in the status bar. Runs only when PELMIO_TOOLS_SCREENSHOT names
// the picture to write (under a real display, e.g. Xvfb); the window stays up
// for PELMIO_TOOLS_SCREENSHOT_WAIT ms so that the screen can be captured too.
#include <QTest>
#include <gtest/gtest.h>

#include "tools_support.h"

using namespace tools_test;

namespace {

/// The real delegates, with the polygon dialog answered "hexagon, inscribed".
struct HexagonAnswer : pelmio::ToolDelegates {
    using ToolDelegates::ToolDelegates;
    std::optional<pelmio::PolygonParams> ask_polygon_params() override { return pelmio::PolygonParams{6, true}; }
};

} // namespace

TEST(ToolsScreenshot, ShapesDrawnByClicks) {
    const QString out = qEnvironmentVariable("PELMIO_TOOLS_SCREENSHOT");
    if (out.isEmpty()) GTEST_SKIP() << "PELMIO_TOOLS_SCREENSHOT not set";
    QTemporaryDir dir;
    std::unique_ptr<pelmio::MainWindow> w = docs_test::window_in(dir);
    w->tool_delegates = std::make_unique<HexagonAnswer>(*w);
    w->_show_tool_guides = false;
    w->resize(1400, 900);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->_new_document();
    QTest::qWait(200);
    pelmio::CadViewport& view = *w->viewport;
    view.setTransform(QTransform::fromScale(3.5, -3.5));
    view.centerOn(155, 100);

    auto click = [&](double x, double y) {
        const QPoint pixel = view.mapFromScene(QPointF(x, y));
        QTest::mouseMove(view.viewport(), pixel);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pixel);
        QTest::qWait(30);
    };
    struct Shape { ToolMode mode; std::vector<QPointF> clicks; };
    for (const Shape& s : {Shape{ToolMode::LINE, {{20, 40}, {120, 80}}},
                           Shape{ToolMode::RECTANGLE, {{140, 30}, {220, 90}}},
                           Shape{ToolMode::POLYGON, {{60, 150}, {100, 150}}},
                           Shape{ToolMode::ELLIPSE, {{175, 150}, {225, 150}, {175, 175}}},
                           Shape{ToolMode::REVCLOUD, {{240, 40}, {295, 170}}}}) {
        w->_set_tool(s.mode);
        for (const QPointF& p : s.clicks) click(p.x(), p.y());
    }
    w->_set_tool(ToolMode::LINE);
    click(20, 180);
    EXPECT_EQ(w->_doc()->modelspace().size(), 5u);
    EXPECT_TRUE(w->status->currentMessage().startsWith(QStringLiteral("[直線] 始点(")));
    QTest::qWait(300);
    w->grab().save(out);
    QTest::qWait(qEnvironmentVariableIntValue("PELMIO_TOOLS_SCREENSHOT_WAIT"));
}
