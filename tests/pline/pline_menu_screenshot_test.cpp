// A look at the canvas context menu with its polyline edit submenu opened
// over a selection of lines and an arc. Runs only when PELMIO_PLINE_SCREENSHOTS
// names a folder (under a real display, e.g. Xvfb).
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "dxf/entities/factories.h"
#include "tools_support.h"
#include "tests/support/fake_dialog_host.h"

// Draws an outline, selects it, opens the context menu through the window's own code and saves a
// picture of the screen. The check is only that a picture was saved; its look is for a person to
// judge.
TEST(PlineMenuScreenshot, CanvasSubmenuOverASelection) {
    const QString out = qEnvironmentVariable("PELMIO_PLINE_SCREENSHOTS");
    if (out.isEmpty()) GTEST_SKIP() << "PELMIO_PLINE_SCREENSHOTS not set";
    QDir().mkpath(out);
    tools_test::ToolWindow t;
    auto& ms = t.doc().modelspace();
    const std::vector<pelmio::dxf::EntityPtr> picked = {
        pelmio::dxf::add_line(ms, {-200, -100, 0}, {200, -100, 0}),
        pelmio::dxf::add_line(ms, {200, -100, 0}, {200, 100, 0}),
        pelmio::dxf::add_arc(ms, {0, 100, 0}, 200, 0, 180),
        pelmio::dxf::add_line(ms, {-200, 100, 0}, {-200, -100, 0})};
    t.w->resize(1200, 800);
    t.w->move(0, 0);
    t.show_for_picks();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(t.w.get()));
    t->set_selection(picked, QString());
    QTest::qWait(300);
    bool shown = false;
    // Stands in for the modal menu: popup() returns at once, so the waits below can let the menus
    // paint while this function goes on.
    pelmio::fake_dialogs(*t.w).menu = [&](QMenu& menu, const QPoint& at) {
        menu.popup(at);
        QTest::qWait(300);
        for (QAction* a : menu.actions()) {
            if (a->text() != QStringLiteral("ポリライン編集") || !a->menu()) continue;
            menu.setActiveAction(a);
            // Opened by hand at the menu's right edge, level with its entry, where a user would
            // see it.
            a->menu()->popup(menu.geometry().topRight() + QPoint(0, menu.actionGeometry(a).top()));
            QTest::qWait(400);
            // Window 0 is the whole screen, so both popups get into the picture. The flag stays
            // false if the entry is not found or the file cannot be written.
            shown = QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(out).filePath("pline_context_menu.png"));
            a->menu()->hide();
        }
        menu.hide();
    };
    t->show_canvas_context_menu(t->canvas()->mapToGlobal(QPoint(600, 300)));
    EXPECT_TRUE(shown);
}
