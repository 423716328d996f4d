// A look at the quick-select dialog over a real drawing, with a type ticked
// and the live count. Runs only when PELMIO_SELECTION_SCREENSHOTS names a
// folder (under a real display, e.g. Xvfb).
#include <QDir>
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "app/documents/open_controller.h"
#include "app/selection/quick_select_controller.h"
#include "app/window/main_window.h"
#include "app/selection/quick_select_dialog.h"
#include "documents_support.h"
#include "tests/corpus_dir.h"

TEST(SelectionScreenshot, TheQuickSelectDialogOverADrawing) {
    const QString out = qEnvironmentVariable("PELMIO_SELECTION_SCREENSHOTS");
    if (out.isEmpty()) GTEST_SKIP() << "PELMIO_SELECTION_SCREENSHOTS not set";
    PELMIO_REQUIRE_CORPUS();
    QDir().mkpath(out);
    QTemporaryDir dir;
    std::unique_ptr<pelmio::MainWindow> w = docs_test::screenshot_window_in(dir);
    ASSERT_TRUE(w);
    w->move(0, 0);
    w->opening().open_path_sync(
        QString::fromStdString(pelmio::test::corpus_file("dxf/examples__edgeminer__4_world.dxf").string()));
    ASSERT_TRUE(w->document());
    w->quick_select().select_all();
    QTest::qWait(300);
    pelmio::QuickSelectDialog dialog(
        w.get(), [&](const std::string& scope) { return w->quick_select().quick_select_signatures(scope); }, true);
    dialog.type_list->item(0)->setCheckState(Qt::Checked);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::qWait(400);
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    EXPECT_TRUE(shot.save(QDir(out).filePath(QStringLiteral("quick_select_dialog.png"))));
}
