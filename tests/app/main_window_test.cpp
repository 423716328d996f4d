/*
 * Builds real main windows and reads their controllers and widgets back through the window's
 * accessors, from size and stored settings to status bar, startup hint and canvas readout. Stored
 * values are put in place before a window is constructed, since the checks read them back straight
 * after construction. Tests that look at visibility or position show the window first, because a
 * child of an unshown window reports itself as not visible whatever its own state. The fitting
 * function and the tracking status bar are also tried alone, without a window.
 */
#include <QTest>
#include <gtest/gtest.h>

#include "app/support/app_info.h"
#include "app/hiding/temp_hide_controller.h"
#include "app/dimensions/dimension_settings_controller.h"
#include "app/docks/docks_controller.h"
#include "app/window/main_window.h"
#include "app/toolbars/toolbars_controller.h"
#include "app/modify/offset_tool.h"
#include "app/status/status_bar_controller.h"
#include "app/theme/theme_controller.h"
#include "app/modify/transform_controller.h"

TEST(MainWindow, ShowsOffscreenWithItsTitle) {
    pelmio::MainWindow window;
    window.show();
    // show() merely asks for the window; exposure arrives through the event loop, which this call
    // runs. The ASSERT ends the test here, so later checks do not fail for a window that never
    // appeared.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), pelmio::APP_TITLE);
}

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStackedWidget>
#include <QTabBar>

#include "app/support/status_bar.h"
#include "core/base/settings.h"
#include "settings_support.h"
#include "app/welcome/welcome_page.h"
#include "app/command_table/command_table.h"

using pelmio::MainWindow;

namespace {

using settings_test::StoredSettings;

} // namespace

// The result is the wished size, cut to the work area less a margin of 40 and then raised to at
// least 640x400. For 1366x728 that gives 1326x688, while 1920x1040 leaves 1880x1000, so the wished
// 1400x900 stands. The minimum wins over the work area: 600x380 would give 560x340 but yields
// 640x400.
TEST(FitWindowSize, KeepsTheWindowInsideTheWorkArea) {
    struct Case { int avail_w, avail_h, w, h; };
    for (const Case& c : {Case{1024, 768, 984, 728}, Case{1366, 728, 1326, 688}, Case{1920, 1040, 1400, 900},
                          Case{600, 380, 640, 400}, Case{10, 10, 640, 400}}) {
        EXPECT_EQ(pelmio::fit_window_size(1400, 900, c.avail_w, c.avail_h), QSize(c.w, c.h))
            << c.avail_w << "x" << c.avail_h;
    }
    // The last argument replaces the margin. With 0 the work area is used to its edge, so 1400x900
    // is cut to exactly 1024x768.
    EXPECT_EQ(pelmio::fit_window_size(1400, 900, 1024, 768, 0), QSize(1024, 768));
}

TEST(MainWindowSettings, DefaultsWhenNothingIsStored) {
    MainWindow window;
    EXPECT_TRUE(window.toolbars().show_text());
    EXPECT_TRUE(window.toolbars().is_grouped());
    EXPECT_EQ(window.toolbars().size_mode(), QStringLiteral("auto"));
    // The override is optional, so "nothing chosen" stays distinct from any colour that a user
    // could store.
    EXPECT_FALSE(window.theme().canvas_bg_override().has_value());
    // The tool is looked up by its mode and cast to a reference, so a different class registered
    // under OFFSET throws std::bad_cast instead of reading a wrong object.
    EXPECT_FALSE(dynamic_cast<pelmio::OffsetTool&>(*window.tools().find(pelmio::ToolMode::OFFSET)).both_sides());
    EXPECT_FALSE(window.transform().mirror_keep_source());
    EXPECT_EQ(window.dimension_settings().dim_style_settings().layer, QStringLiteral("寸法"));
    EXPECT_EQ(window.dimension_settings().dim_style_settings().precision, 1);
}

TEST(MainWindowSettings, ReadsStoredValuesThroughTheTruthReading) {
    // Must stand before the window, which takes up the values while it is built. The flags are
    // spelled differently on purpose: "off" and "0" have to read as false, "true" and " Yes " as
    // true, so surrounding blanks and capitals do not matter for a flag.
    StoredSettings stored{{"ui/toolbar_labels", "off"}, {"ui/toolbar_grouped", "0"}, {"ui/toolbar_size", "xl"},
                          {"ui/canvas_bg", "#202124"}, {"edit/offset_both_sides", " Yes "},
                          {"edit/mirror_keep_source", "true"}};
    MainWindow window;
    EXPECT_FALSE(window.toolbars().show_text());
    EXPECT_FALSE(window.toolbars().is_grouped());
    EXPECT_EQ(window.toolbars().size_mode(), QStringLiteral("xl"));
    EXPECT_EQ(window.theme().canvas_bg_override(), std::optional<QString>(QStringLiteral("#202124")));
    EXPECT_TRUE(dynamic_cast<pelmio::OffsetTool&>(*window.tools().find(pelmio::ToolMode::OFFSET)).both_sides());
    EXPECT_TRUE(window.transform().mirror_keep_source());
}

TEST(MainWindowSettings, UnknownToolbarSizeAndEmptyBackgroundFallBack) {
    // The size is matched more strictly than the flags: "xl" is accepted in the test above, but
    // "XL " falls back to "auto", just as an unknown word or an empty text does.
    for (const char* size : {"huge", "", "XL "}) {
        // Declared inside the loop so that each size gets its own stored values and its own
        // window; the window, declared later, is destroyed before the values it was built from.
        StoredSettings stored{{"ui/toolbar_size", size}, {"ui/canvas_bg", ""}};
        MainWindow window;
        EXPECT_EQ(window.toolbars().size_mode(), QStringLiteral("auto")) << size;
        // An empty stored colour counts as no override, not as an override with an empty name.
        EXPECT_FALSE(window.theme().canvas_bg_override().has_value());
    }
}

TEST(MainWindowLayout, TabBarsStartHiddenAroundTheCentralStack) {
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The bar is hidden although it already holds the tab of the untitled document, so a hidden
    // bar must not be taken for an empty one. The layout bar below is hidden and has no tabs.
    EXPECT_FALSE(window.document_tabs()->isVisible());
    EXPECT_EQ(window.document_tabs()->count(), 1);
    EXPECT_EQ(window.document_tabs()->tabText(0), QStringLiteral("無題"));
    EXPECT_FALSE(window.layout_tab_bar()->isVisible());
    EXPECT_EQ(window.layout_tab_bar()->count(), 0);
    EXPECT_EQ(window.central_pages()->currentWidget(), window.welcome().widget());
}

TEST(StatusBarWidgets, StandInTheirOrderWithTheirStartTexts) {
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Both accessors must give the same object; otherwise messages sent through one would not
    // appear in the bar the window displays.
    EXPECT_EQ(window.statusBar(), window.status_line());
    const pelmio::StatusBarController& bar = window.status_bar();
    EXPECT_EQ(bar.tool_label()->text(), QStringLiteral("選択"));
    EXPECT_EQ(bar.coord_label()->text(), QStringLiteral("X: 0.00  Y: 0.00"));
    EXPECT_EQ(bar.stat_clayer()->text(), QStringLiteral("作図先: 0"));
    EXPECT_EQ(bar.scale_label()->text(), QStringLiteral("[1:1]"));
    EXPECT_FALSE(bar.stat_temp_hidden()->isVisible());
    // Pairs a switch with its checked state at start. Snap is the one that begins switched on.
    const std::vector<std::pair<QPushButton*, bool>> toggles = {{bar.stat_ortho(), false},
                                                               {bar.stat_polar(), false},
                                                               {bar.stat_otrack(), false},
                                                               {bar.stat_snap(), true},
                                                               {bar.stat_grid(), false}};
    for (const auto& [toggle, on] : toggles) {
        EXPECT_TRUE(toggle->isCheckable());
        EXPECT_EQ(toggle->isChecked(), on) << toggle->text().toStdString();
        EXPECT_EQ(toggle->cursor().shape(), Qt::PointingHandCursor);
    }
    // Left to right: coordinates, layer, 直交, 極, 追跡, スナップ, グリッド, scale, GPU.
    const std::vector<QWidget*> order = {bar.coord_label(), bar.stat_clayer(), bar.stat_ortho(),
                                         bar.stat_polar(),  bar.stat_otrack(),  bar.stat_snap(),
                                         bar.stat_grid(),   bar.scale_label(),  bar.gpu_label()};
    // Compares neighbours, so a failure prints the index of the right-hand widget of the pair that
    // is out of order. x() is relative to the parent widget, hence the comparison relies on the
    // widgets sharing one.
    for (size_t i = 1; i < order.size(); ++i)
        EXPECT_LT(order[i - 1]->geometry().x(), order[i]->geometry().x()) << i;
    EXPECT_LT(bar.tool_label()->geometry().x(), bar.coord_label()->geometry().x());
    // Measured in the label's own font with the widest expected text, six digits and a sign per
    // coordinate. The label must have that width while it still shows 0.00, so that longer
    // readouts do not push its neighbours along.
    const int wanted = bar.coord_label()->fontMetrics().horizontalAdvance(QStringLiteral("X: -000000.00  Y: -000000.00"));
    EXPECT_GE(bar.coord_label()->width(), wanted);
}

TEST(StatusBarWidgets, HiddenCountShowsWithThousandsSeparators) {
    MainWindow window;
    window.show();
    // The controller is called directly with a count, so no entities need to be hidden. It sets
    // the text and the visibility of the button together, and a count of 0 hides the button again.
    window.temp_hide().update_temp_hidden_button(1234);
    EXPECT_TRUE(window.status_bar().stat_temp_hidden()->isVisible());
    EXPECT_EQ(window.status_bar().stat_temp_hidden()->text(), QStringLiteral("一時非表示 1,234"));
    window.temp_hide().update_temp_hidden_button(1234567);
    EXPECT_EQ(window.status_bar().stat_temp_hidden()->text(), QStringLiteral("一時非表示 1,234,567"));
    window.temp_hide().update_temp_hidden_button(0);
    EXPECT_FALSE(window.status_bar().stat_temp_hidden()->isVisible());
}

TEST(StatusBarWidgets, GpuButtonWithAndWithoutOpenGL) {
    {
        MainWindow window;
        EXPECT_EQ(window.status_bar().gpu_label()->text(), QStringLiteral("⚡GPU"));
        EXPECT_TRUE(window.status_bar().gpu_label()->isCheckable());
        // GPU drawing is still to come: the switch waits and says why.
        EXPECT_FALSE(window.status_bar().gpu_label()->isEnabled());
        EXPECT_EQ(window.status_bar().gpu_label()->toolTip(), pelmio::not_built_reason(pelmio::CommandId::toggle_opengl));
    }
    // The capability record is shared by the whole process. It is changed after the first window
    // is gone, holds while the second is constructed, and is set back at once so that later tests
    // do not see it. The label still reads as unavailable afterwards, so its text does not follow
    // the flag back.
    pelmio::capabilities().has_opengl = false;
    MainWindow window;
    pelmio::capabilities().has_opengl = true;
    EXPECT_EQ(window.status_bar().gpu_label()->text(), QStringLiteral("GPU不可"));
    EXPECT_FALSE(window.status_bar().gpu_label()->isEnabled());
}

// A message counts as persistent when it was shown without a timeout and is still on display. The
// same text shown with 4000 ms gives an empty result, so the timeout decides and not the wording.
TEST(TrackingStatusBar, PersistentMessageIsThePromptMeantToStay) {
    pelmio::TrackingStatusBar bar;
    bar.showMessage(QStringLiteral("始点を指定"));
    EXPECT_EQ(bar.persistent_message(), QStringLiteral("始点を指定"));
    bar.showMessage(QStringLiteral("始点を指定"), 4000);
    EXPECT_EQ(bar.persistent_message(), QString());
    EXPECT_EQ(bar.last_timeout, 4000);

    // A timed notice replaces the prompt for this query too: the earlier prompt is not returned
    // from behind it.
    bar.showMessage(QStringLiteral("始点を指定"), 0);
    bar.showMessage(QStringLiteral("保存しました"), 3000);
    EXPECT_EQ(bar.persistent_message(), QString());  // the notice is the last message

    bar.showMessage(QStringLiteral("終点を指定"), 0);
    bar.clearMessage();
    // Clearing leaves last_text as it was, so that field alone cannot tell whether a message is
    // still showing.
    EXPECT_EQ(bar.last_text, QStringLiteral("終点を指定"));
    EXPECT_EQ(bar.persistent_message(), QString());
}

TEST(TrackingStatusBar, TimedMessageIsNotReportedAfterItEnds) {
    pelmio::TrackingStatusBar bar;
    bar.showMessage(QStringLiteral("一瞬"), 30);
    EXPECT_EQ(bar.persistent_message(), QString());
    // The wait runs the event loop, without which the 30 ms timer could not fire; 100 ms leaves
    // room for a late timer.
    QTest::qWait(100);
    EXPECT_EQ(bar.currentMessage(), QString());
    EXPECT_EQ(bar.persistent_message(), QString());
}

TEST(StartupHint, ShownOnceAfterTheFirstShow) {
    MainWindow window;
    // The flag is set from construction and dropped by the first show, which is what keeps a
    // second show from bringing the hint back.
    EXPECT_TRUE(window.startup_hint_waiting());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(window.startup_hint_waiting());
    // Gives the event loop time to deliver the hint, which need not be in the bar yet when the
    // window is exposed.
    QTest::qWait(20);
    EXPECT_EQ(window.status_line()->currentMessage(), pelmio::STARTUP_HINT);
    EXPECT_EQ(window.status_line()->persistent_message(), pelmio::STARTUP_HINT);

    // Minimising and restoring does not bring it back.
    window.status_line()->showMessage(QStringLiteral("別の案内"));
    window.hide();
    window.show();
    QTest::qWait(20);
    EXPECT_EQ(window.status_line()->currentMessage(), QStringLiteral("別の案内"));
}

TEST(StartupHint, WaitsForAMessageOnShowAndGivesUpWithoutRetries) {
    MainWindow window;
    window.status_line()->showMessage(QStringLiteral("読み込み中"));
    // The argument is the number of retries left. With 0 and a message on display the hint is
    // given up, so clearing the bar does not make it appear; it takes the second call.
    window.show_startup_hint(0);
    EXPECT_EQ(window.status_line()->currentMessage(), QStringLiteral("読み込み中"));
    window.status_line()->clearMessage();
    window.show_startup_hint(0);
    EXPECT_EQ(window.status_line()->currentMessage(), pelmio::STARTUP_HINT);
}

TEST(MainWindowLayout, SizedToThePrimaryScreensWorkArea) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect avail = screen->availableGeometry();
    MainWindow window;
    // Repeats the calculation with the real screen, leaving the margin at its default, so the
    // check holds on any screen size.
    EXPECT_EQ(window.size(), pelmio::fit_window_size(1400, 900, avail.width(), avail.height()));
    EXPECT_EQ(window.docks().screen_avail_h(), avail.height());
    EXPECT_EQ(window.docks().screen_avail_h_read(), avail.height());
}

TEST(MainWindowCanvas, ReadoutFollowsTheSnapPointElseThePointer) {
    MainWindow window;
    ASSERT_NE(window.canvas(), nullptr);
    EXPECT_EQ(window.central_pages()->indexOf(window.canvas()), 1);
    // Without a snap point the readout is the raw pointer position of the move.
    window.canvas()->setTransform(QTransform::fromScale(0.5, -0.5));
    QWidget* vp = window.canvas()->viewport();
    const QPoint pixel(37, 21);
    // Sent to the viewport, since that is the widget of a graphics view that receives mouse
    // events. sendEvent delivers it before returning, so the label can be read at once. The
    // expected text comes from mapping the same pixel through the same transform.
    QMouseEvent move(QEvent::MouseMove, QPointF(pixel), vp->mapToGlobal(QPointF(pixel)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    const QPointF raw = window.canvas()->mapToScene(pixel);
    EXPECT_EQ(window.status_bar().coord_label()->text(),
              QStringLiteral("X: %1  Y: %2").arg(raw.x(), 0, 'f', 2).arg(raw.y(), 0, 'f', 2));
    EXPECT_TRUE(window.status_bar().snap_label()->text().isEmpty());

    pelmio::SnapPoint snap;
    snap.point = pelmio::dxf::Vec2{100.0, 0.0};
    snap.mode_name = "端点";
    // Emitting the signal by hand stands in for a real snap. The readout now shows the snap point,
    // although the pointer has not moved from its earlier pixel.
    emit window.canvas()->snap_changed(snap);
    EXPECT_EQ(window.status_bar().coord_label()->text(), QStringLiteral("X: 100.00  Y: 0.00"));
    EXPECT_EQ(window.status_bar().snap_label()->text(), QStringLiteral("[端点]"));

    emit window.canvas()->lod_changed(QStringLiteral("low"));
    EXPECT_EQ(window.status_bar().lod_label()->text(), QStringLiteral("[LOD: low]"));
}
