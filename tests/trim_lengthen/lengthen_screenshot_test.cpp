// A look at the lengthen panel over a real drawing: at the canvas's top-right
// corner with its red notice after a refused click. Runs only when
// PELMIO_TRIM_LENGTHEN_SCREENSHOTS names a folder (under a real display, e.g. Xvfb).
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "app/canvas/cad_viewport.h"
#include "app/documents/open_controller.h"
#include "app/window/main_window.h"
#include "app/modify/lengthen_panel.h"
#include "app/modify/lengthen_tool.h"
#include "documents_support.h"
#include "tests/corpus_dir.h"

// Opens a drawing in a real window, makes the lengthen tool refuse a change, and saves a picture
// of the primary screen while the panel shows the notice. The tool is driven through set_setting
// and apply instead of clicks, so nothing depends on where the line lies in the view. Without the
// environment variable the test is skipped before any window is made.
TEST(LengthenScreenshot, ThePanelWithItsNoticeAtTheCanvasCorner) {
    const QString out = qEnvironmentVariable("PELMIO_TRIM_LENGTHEN_SCREENSHOTS");
    if (out.isEmpty()) GTEST_SKIP() << "PELMIO_TRIM_LENGTHEN_SCREENSHOTS not set";
    PELMIO_REQUIRE_CORPUS();
    QDir().mkpath(out);
    QTemporaryDir dir;
    std::unique_ptr<pelmio::MainWindow> w = docs_test::screenshot_window_in(dir);
    ASSERT_TRUE(w);
    w->move(0, 0);
    w->opening().open_path_sync(QString::fromStdString(
        pelmio::test::corpus_file("dxf/examples__edgeminer__6_closed_loop_with_arcs.dxf").string()));
    ASSERT_TRUE(w->document());
    QTest::qWait(300);
    ASSERT_TRUE(w->set_tool(pelmio::ToolMode::LENGTHEN));
    auto& lengthen = dynamic_cast<pelmio::LengthenTool&>(*w->tools().find(pelmio::ToolMode::LENGTHEN));
    // Far more is taken off than the line is expected to hold, so that apply refuses and fills the
    // notice.
    lengthen.set_setting(QStringLiteral("delta"), -100000.0);
    pelmio::dxf::EntityPtr line;
    // There is no break, so the last line of the drawing is the one used.
    for (const pelmio::dxf::EntityPtr& e : w->document()->modelspace())
        if (e->dxftype() == "LINE") line = e;
    ASSERT_TRUE(line);
    const auto end = std::get<pelmio::dxf::Vec3>(line->get_or_default("end"));
    EXPECT_FALSE(lengthen.apply(line, end.xy()));
    pelmio::LengthenPanel* panel = lengthen.panel();
    ASSERT_TRUE(panel && panel->isVisible());
    EXPECT_FALSE(panel->notice().isEmpty());
    // Gives the panel time to be painted before the screen is grabbed.
    QTest::qWait(400);
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    EXPECT_TRUE(shot.save(QDir(out).filePath(QStringLiteral("lengthen_panel.png"))));
}
