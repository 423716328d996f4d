// A look at each menu of the menu bar opened on a shown window. Runs only
// when PELMIO_MENU_SCREENSHOTS names a folder (under a real display, e.g.
// Xvfb); one picture of the whole screen per menu is written there.
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "app/guide/guide_controller.h"
#include "app/window/main_window.h"
#include "app/menus/menus.h"
#include "documents_support.h"

TEST(MenusScreenshot, EachMenuOpened) {
    const QString out = qEnvironmentVariable("PELMIO_MENU_SCREENSHOTS");
    if (out.isEmpty()) GTEST_SKIP() << "PELMIO_MENU_SCREENSHOTS not set";
    QDir().mkpath(out);
    QTemporaryDir dir;
    std::unique_ptr<pelmio::MainWindow> w = docs_test::window_in(dir);
    w->guide().set_show_tool_guides(false);
    w->resize(1400, 900);
    w->move(0, 0);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    QTest::qWait(300);
    int index = 0;
    for (QAction* top : w->menuBar()->actions()) {
        QMenu* menu = top->menu();
        ASSERT_NE(menu, nullptr);
        w->menuBar()->setActiveAction(top);
        QTest::qWait(400);
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
        EXPECT_TRUE(shot.save(QDir(out).filePath(QStringLiteral("menu_%1.png").arg(++index))));
        menu->hide();
        QTest::qWait(150);
    }
    // The Convert menu of a build with every optional PDF feature.
    w->setMenuBar(new QMenuBar(w.get()));
    w->build_menus({true, true, true});
    QTest::qWait(200);
    QAction* convert = w->menuBar()->actions().value(3);
    ASSERT_NE(convert, nullptr);
    w->menuBar()->setActiveAction(convert);
    QTest::qWait(400);
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(out).filePath(QStringLiteral("menu_convert.png"))));
    convert->menu()->hide();
}
