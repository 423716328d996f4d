// A look at the status-bar switches of the drawing aids with the snap-kind
// menu opened from the "スナップ" button. Runs only when PELMIO_AIDS_SCREENSHOTS
// names a folder (under a real display, e.g. Xvfb).
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "app/aids/drawing_aids_controller.h"
#include "app/window/main_window.h"
#include "app/toolbars/toolbars_controller.h"
#include "app/status/status_bar_controller.h"
#include "documents_support.h"

TEST(AidsScreenshot, StatusBarSwitchesAndTheSnapKindMenu) {
    const QString out = qEnvironmentVariable("PELMIO_AIDS_SCREENSHOTS");
    if (out.isEmpty()) GTEST_SKIP() << "PELMIO_AIDS_SCREENSHOTS not set";
    QDir().mkpath(out);
    QTemporaryDir dir;
    std::unique_ptr<pelmio::MainWindow> w = docs_test::screenshot_window_in(dir);
    ASSERT_TRUE(w);
    w->move(0, 0);
    w->toolbars().toggle_ortho(true);
    w->drawing_aids().toggle_grid_snap(true);
    QTest::qWait(300);
    const QPoint at(w->status_bar().stat_snap()->width() / 2, 2);
    emit w->status_bar().stat_snap()->customContextMenuRequested(at);
    QTest::qWait(400);
    ASSERT_TRUE(w->drawing_aids().aid_popup());
    EXPECT_TRUE(w->drawing_aids().aid_popup()->isVisible());
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    EXPECT_TRUE(shot.save(QDir(out).filePath(QStringLiteral("aids_snap_menu.png"))));
    w->drawing_aids().aid_popup()->close();
}
