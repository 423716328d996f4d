// A look at the guide dock beside the canvas with LINE in force, in the
// dark and the light palette. Runs only when PELMIO_GUIDE_SCREENSHOT names
// the folder to write guide_dark.png and guide_light.png into (under a real
// display, e.g. Xvfb).
#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app/guide/guide_controller.h"
#include "app/guide/guide_panel.h"
#include "tools_support.h"

using namespace tools_test;

TEST(GuideScreenshot, GuideDockWithLineInForce) {
    const QString out = qEnvironmentVariable("PELMIO_GUIDE_SCREENSHOT");
    if (out.isEmpty()) GTEST_SKIP() << "PELMIO_GUIDE_SCREENSHOT not set";
    QTemporaryDir dir;
    std::unique_ptr<pelmio::MainWindow> w = docs_test::screenshot_window_in(dir);
    ASSERT_TRUE(w);
    w->set_tool(ToolMode::LINE);
    QTest::qWait(300);
    ASSERT_TRUE(w->grab().save(QDir(out).filePath(QStringLiteral("guide_dark.png"))));
    w->guide().panel()->set_theme(QStringLiteral("light"));
    w->guide().panel()->setStyleSheet(QStringLiteral("background: #f4f5f7;"));
    QTest::qWait(300);
    ASSERT_TRUE(w->grab().save(QDir(out).filePath(QStringLiteral("guide_light.png"))));
}
