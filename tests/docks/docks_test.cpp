// The docks around the canvas: the left pair tabbed on short screens, the
// panel actions and menu, putting every dock back, focus when a dock hides,
// and the title bars and tab bars of tabbed docks.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QListWidget>
#include <QMenu>
#include <QTabBar>
#include <QTest>

#include <cmath>
#include <limits>

#include "app/docks/docks.h"
#include "app/docks/docks_controller.h"
#include "app/layers/layer_panel.h"
#include "app/layers/layer_panel_controller.h"
#include "app/support/status_bar.h"
#include "documents_support.h"

using namespace pelmio;

namespace {

/// A shown window whose work area reads `avail_h` pixels high.
struct DockWindow : docs_test::SquareWindow {
    // The hook reads this at each call, so a test can change the screen while the window is open.
    int avail_h = 900;
    DockWindow() {
        w->docks().screen_avail_h_hook = [this] { return avail_h; };
        w->resize(1400, 900);
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        settle();
    }
    /// Lets the queued title-bar syncs and layout changes run.
    static void settle() {
        // Work done in one round can queue more for the next, so a single pass might not be
        // enough.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    QDockWidget* dock(const char* name) const { return w->findChild<QDockWidget*>(QString::fromLatin1(name)); }
    // Asks Qt itself for the tab group rather than the controller that arranged it.
    bool left_tabbed() const { return w->tabifiedDockWidgets(w->layer_panel().dock()).contains(w->docks().symbol_dock()); }
    // Looks the dock up by object name in the controller's own list, since panel_action also needs
    // the label kept there; nullptr when no dock has the name.
    QAction* action(const char* name) const {
        for (const auto& [d, label] : w->docks().docks())
            if (d->objectName() == QLatin1String(name)) return w->docks().panel_action(d, label);
        return nullptr;
    }
};

/// The number of connections to a tab bar's click signal.
int click_receivers(QTabBar* bar) {
    // receivers is protected in QObject. The using-declaration makes it reachable through Peek,
    // and the pointer taken from it is still a member of QObject, so it can be called on a tab bar
    // that is not a Peek.
    struct Peek : QTabBar {
        using QObject::receivers;
    };
    int (QObject::*count)(const char*) const = &Peek::receivers;
    return (bar->*count)(SIGNAL(tabBarClicked(int)));
}

} // namespace

TEST(LeftDocksTabbed, OnlyAKnownHeightBelowTheLimitTabs) {
    struct Case {
        double height;
        bool tabbed;
    };
    // The limit is 808, and 807.9 still lies below it. Zero, negative numbers, NaN and infinity
    // count as an unknown height and keep the docks stacked; by the comparison alone 0 and −5
    // would be tabbed. 1e12 is a valid height, only far above the limit.
    for (const Case& c : {Case{807, true}, Case{807.9, true}, Case{808, false}, Case{0, false}, Case{1, true},
                          Case{-5, false}, Case{std::nan(""), false},
                          Case{std::numeric_limits<double>::infinity(), false}, Case{1e12, false}}) {
        EXPECT_EQ(left_docks_tabbed(c.height), c.tabbed) << c.height;
    }
}

TEST(Docks, EveryDockStartsInItsPlaceWithoutCloseButtons) {
    DockWindow win;
    const std::vector<std::pair<QDockWidget*, QString>> docks = win->docks().docks();
    QStringList labels;
    for (const auto& [d, label] : docks) {
        labels << label;
        EXPECT_FALSE(d->features() & QDockWidget::DockWidgetClosable) << label.toStdString();
        EXPECT_TRUE(d->features() & QDockWidget::DockWidgetMovable) << label.toStdString();
    }
    // The panel menu lists the docks in this same order.
    EXPECT_EQ(labels, (QStringList{"レイヤ", "図形ライブラリ", "ガイド", "プロパティ", "コマンド"}));
    EXPECT_EQ(win->dockWidgetArea(win.dock("LayerDock")), Qt::LeftDockWidgetArea);
    EXPECT_EQ(win->dockWidgetArea(win.dock("SymbolDock")), Qt::LeftDockWidgetArea);
    EXPECT_EQ(win->dockWidgetArea(win.dock("GuideDock")), Qt::RightDockWidgetArea);
    EXPECT_EQ(win->dockWidgetArea(win.dock("CommandDock")), Qt::BottomDockWidgetArea);
    // The properties panel waits behind the guide, both without title bars.
    QDockWidget* properties = win.dock("PropertiesDock");
    EXPECT_TRUE(win->tabifiedDockWidgets(win.dock("GuideDock")).contains(properties));
    // Both docks count as shown; being behind a tab is a state of its own, apart from being
    // hidden.
    EXPECT_TRUE(win->docks().panel_is_behind_tab(properties));
    EXPECT_FALSE(win->docks().panel_is_behind_tab(win.dock("GuideDock")));
    EXPECT_TRUE(win.dock("GuideDock")->titleBarWidget());
    EXPECT_TRUE(properties->titleBarWidget());
    EXPECT_FALSE(win.dock("CommandDock")->titleBarWidget());
}

TEST(Docks, TheWorkAreaHeightTabsOrStacksTheLeftPair) {
    DockWindow win;
    EXPECT_TRUE(win->docks().arrange_left_docks(807));
    DockWindow::settle();
    EXPECT_TRUE(win.left_tabbed());
    // Tabbed, the library carries a short title, which also serves as its tab's text; stacked, it
    // gets the full one back.
    EXPECT_EQ(win->docks().symbol_dock()->windowTitle(), QStringLiteral("図形"));
    // The layer panel is in front; the library waits behind its tab, still "shown".
    EXPECT_TRUE(win->docks().panel_is_behind_tab(win->docks().symbol_dock()));
    EXPECT_FALSE(win->docks().panel_is_behind_tab(win->layer_panel().dock()));
    EXPECT_TRUE(win->layer_panel().dock()->titleBarWidget());

    // 808 is just past the limit and 0 is an unknown height; both have to undo the tabbing
    // completely.
    for (double stacked : {808.0, 0.0}) {
        EXPECT_FALSE(win->docks().arrange_left_docks(stacked)) << stacked;
        DockWindow::settle();
        EXPECT_FALSE(win.left_tabbed()) << stacked;
        EXPECT_EQ(win->docks().symbol_dock()->windowTitle(), QStringLiteral("図形ライブラリ"));
        EXPECT_FALSE(win->layer_panel().dock()->titleBarWidget()) << "the standard title bar is back";
        EXPECT_EQ(win->dockWidgetArea(win->docks().symbol_dock()), Qt::LeftDockWidgetArea);
        // Stacked means the library lies below the layer panel, not beside it.
        EXPECT_GT(win->docks().symbol_dock()->geometry().top(), win->layer_panel().dock()->geometry().top());
        // Tabs the pair again, so the next height also starts from the tabbed state.
        win->docks().arrange_left_docks(807);
        DockWindow::settle();
    }
}

TEST(Docks, AFloatingDockCannotBeTabbedAndLeavesTheTitleAlone) {
    DockWindow win;
    win->docks().arrange_left_docks(900);
    win->docks().symbol_dock()->setFloating(true);
    // Tabbing is refused for a floating dock, for a dock with itself and for a missing one.
    EXPECT_FALSE(win->docks().tabify_docks(win->layer_panel().dock(), win->docks().symbol_dock()));
    EXPECT_FALSE(win->docks().tabify_docks(win->layer_panel().dock(), win->layer_panel().dock()));
    EXPECT_FALSE(win->docks().tabify_docks(win->layer_panel().dock(), nullptr));
    // 700 is low enough to tab, but the floating library prevents it. The answer is false and the
    // short title is not set, since there is no tab to carry it.
    EXPECT_FALSE(win->docks().arrange_left_docks(700));
    EXPECT_EQ(win->docks().symbol_dock()->windowTitle(), QStringLiteral("図形ライブラリ"));
}

TEST(Docks, RestoreJudgesByTheScreenAndTheWindowNow) {
    DockWindow win;
    win.avail_h = 800;
    // The height comes out at 810 although the screen reads 800, so the size of the open window
    // counts too. 810 is not below 808 and the pair is stacked. Once the window is minimized only
    // the screen's 800 is left, and the same restore tabs the pair.
    win->resize(1200, 770);
    DockWindow::settle();
    EXPECT_EQ(win->docks().left_docks_avail_h(), 810);
    win->docks().restore_panels();
    DockWindow::settle();
    EXPECT_FALSE(win.left_tabbed());
    EXPECT_EQ(win->status_line()->currentMessage(), QStringLiteral("パネルを初期配置に戻しました (表示→パネル で個別に切替)"));

    win->showMinimized();
    DockWindow::settle();
    ASSERT_TRUE(win->isMinimized());
    EXPECT_EQ(win->docks().left_docks_avail_h(), 800);
    win->docks().restore_panels();
    DockWindow::settle();
    EXPECT_TRUE(win.left_tabbed());
    EXPECT_EQ(win->docks().symbol_dock()->windowTitle(), QStringLiteral("図形"));
}

TEST(Docks, ANewScreenReadingReplacesTheRememberedOneButAnUnreadableOneDoesNot) {
    DockWindow win;
    win.avail_h = 700;
    EXPECT_EQ(win->docks().refresh_screen_avail_h(), 700);
    // Zero stands for a screen that could not be read, so the last good value of 700 stays in use.
    win.avail_h = 0;
    EXPECT_EQ(win->docks().refresh_screen_avail_h(), 700);
    EXPECT_EQ(win->docks().screen_avail_h(), 700);
}

TEST(Docks, RestoreDocksFloatingAndHiddenPanelsAgain) {
    DockWindow win;
    // One restore has to deal with three states at once: a floating dock, a hidden one, and a
    // hidden one that is the front of a tab pair.
    win->docks().symbol_dock()->setFloating(true);
    win->docks().set_panel_visible(win.dock("CommandDock"), false);
    win->docks().set_panel_visible(win.dock("GuideDock"), false);
    win->docks().restore_panels();
    DockWindow::settle();
    EXPECT_FALSE(win->docks().symbol_dock()->isFloating());
    EXPECT_EQ(win->dockWidgetArea(win->docks().symbol_dock()), Qt::LeftDockWidgetArea);
    for (const auto& [d, label] : win->docks().docks()) EXPECT_FALSE(d->isHidden()) << label.toStdString();
    QDockWidget* properties = win.dock("PropertiesDock");
    EXPECT_TRUE(win->tabifiedDockWidgets(win.dock("GuideDock")).contains(properties));
    // The guide is back in front, as at the start, although it was the one hidden.
    EXPECT_TRUE(win->docks().panel_is_behind_tab(properties));
    EXPECT_TRUE(win.action("CommandDock")->isChecked());
}

// Fails: the focus lands on a scroll area, not the canvas; to be mended.
TEST(Docks, HidingADockWithTheFocusGivesItToTheCanvas) {
    DockWindow win;
    // The canvas is only shown with a drawing open; the start page has none to take the focus.
    open_lines(win, 3);
    DockWindow::settle();
    ASSERT_TRUE(win->canvas()->isVisible());
    QApplication::setActiveWindow(win.w.get());
    QListWidget* list = win->layer_panel().panel()->_list;
    list->setFocus();
    ASSERT_EQ(win->focusWidget(), list);
    // Another dock going leaves the focus where it is.
    win->docks().set_panel_visible(win.dock("CommandDock"), false);
    EXPECT_EQ(win->focusWidget(), list);
    win->docks().set_panel_visible(win->layer_panel().dock(), false);
    // The canvas or the drawing surface inside it.
    QWidget* now = win->focusWidget();
    EXPECT_TRUE(now == win->canvas() || (now && win->canvas()->isAncestorOf(now)))
        << (now ? now->metaObject()->className() : "none") << " " << (now ? now->objectName().toStdString() : "");
    EXPECT_FALSE(win.action("LayerDock")->isChecked());
}

TEST(Docks, PanelActionsFollowHiddenDocksButNotDocksBehindATab) {
    DockWindow win;
    QAction* properties = win.action("PropertiesDock");
    EXPECT_EQ(properties->text(), QStringLiteral("プロパティ パネル"));
    EXPECT_TRUE(properties->isChecked()) << "behind the guide's tab, not hidden";
    EXPECT_EQ(win.action("PropertiesDock"), properties) << "one action per dock";

    // The action is checked while the dock waits behind the guide's tab, so the first trigger
    // hides it instead of raising it; only the second shows it and brings it forward.
    properties->trigger();
    DockWindow::settle();
    EXPECT_TRUE(win.dock("PropertiesDock")->isHidden());
    EXPECT_FALSE(properties->isChecked());
    properties->trigger();
    DockWindow::settle();
    EXPECT_FALSE(win.dock("PropertiesDock")->isHidden());
    EXPECT_FALSE(win->docks().panel_is_behind_tab(win.dock("PropertiesDock"))) << "showing brings it to the front";

    // A hide the panel action did not make is followed too, and so is the block menu's check.
    win->docks().symbol_dock()->hide();
    DockWindow::settle();
    EXPECT_FALSE(win.action("SymbolDock")->isChecked());
    // The block menu has its own check for the same dock. It is read after an explicit sync, so
    // the test does not count on it having followed by itself.
    win->docks().sync_panel_actions();
    ASSERT_TRUE(win->menu_bar_entries().act_symbol_panel);
    EXPECT_FALSE(win->menu_bar_entries().act_symbol_panel->isChecked());
}

TEST(Docks, ThePanelMenuListsEveryDockThenTheRestore) {
    DockWindow win;
    // Filling the menu a second time has to give the same entries, not add them again below the
    // old ones.
    for (int round = 0; round < 2; ++round) {
        win->docks().fill_panel_menu();
        QStringList texts;
        for (QAction* a : win->menu_bar_entries().panel_menu->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        EXPECT_EQ(texts, (QStringList{"レイヤ パネル", "図形ライブラリ パネル", "ガイド パネル", "プロパティ パネル",
                                      "コマンド パネル", "-", "すべて表示して初期配置に戻す"}));
    }
    // The last entry has to do the restore itself, so a hidden guide must come back when it is
    // triggered.
    win->docks().set_panel_visible(win.dock("GuideDock"), false);
    win->menu_bar_entries().panel_menu->actions().last()->trigger();
    EXPECT_FALSE(win.dock("GuideDock")->isHidden());
}

TEST(Docks, RepeatedTitleSyncsConnectEachTabBarOnce) {
    DockWindow win;
    // A height of 700 tabs the left pair, so that both sides have a tab bar to look at.
    win->docks().arrange_left_docks(700);
    DockWindow::settle();
    QList<QTabBar*> bars;
    // Qt makes the tab bars of tabbed docks direct children of the main window. The window's own
    // document and layout bars are left out by pointer, and bars not in use by visibility.
    for (QTabBar* bar : win->findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly))
        if (bar != win->document_tabs() && bar != win->layout_tab_bar() && bar->isVisible()) bars << bar;
    ASSERT_GE(bars.size(), 2) << "the left pair and the right pair each have a tab bar";
    std::vector<int> before;
    for (QTabBar* bar : bars) {
        // This property marks a tab bar that is already connected. Without such a mark each sync
        // would add another connection, and one click would be handled several times.
        EXPECT_TRUE(bar->property("pelmio_symbol_click").toBool());
        before.push_back(click_receivers(bar));
    }
    for (int i = 0; i < 5; ++i) win->docks().sync_dock_title_bars();
    // Five more syncs must leave each bar with the number of connections it had before.
    for (int i = 0; i < bars.size(); ++i) EXPECT_EQ(click_receivers(bars[i]), before[i]);
    // The document tabs are a QTabBar in the same window, but the dock sync must not take them for
    // a dock's tab bar.
    EXPECT_FALSE(win->document_tabs()->property("pelmio_symbol_click").toBool());
}
