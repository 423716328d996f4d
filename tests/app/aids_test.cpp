// The drawing aids of the window: the switches and their exclusions, the
// snap kinds and their stored form, grid snap with its pitch and tool lists,
// the ortho lock of move vectors, the status readouts and the right-click
// corner read.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

#include "app/aids/drawing_aids_controller.h"
#include "app/aids/grid_pitch_dialog.h"
#include "app/support/number_fields.h"
#include "app/toolbars/toolbars_controller.h"
#include "app/status/status_bar_controller.h"
#include "canvas_test_support.h"
#include "modules/geom/canvas_aids/constraints.h"
#include "settings_support.h"
#include "tools_support.h"
#include "tests/support/fake_dialog_host.h"

using pelmio::CadViewport;
using pelmio::MainWindow;
using pelmio::SnapMode;
using pelmio::SnapModes;
using pelmio::SnapPoint;
using pelmio::ToolMode;
using pelmio::dxf::Vec2;
using settings_test::StoredSettings;
using tools_test::ToolWindow;

namespace {

// Drives a real main window and checks the drawing aids from several sides at once: canvas flags,
// status-bar buttons, menu ticks, the status message and the stored settings. Tests first clear
// the stored keys, then build a window, then act through a controller call, a button, a menu entry
// or a synthetic mouse event. Settings written before the window is built test the start-up read;
// those read afterwards test the save. The grid tests set the zoom first, because the automatic
// step and the pixel-to-drawing mapping both depend on it.
constexpr SnapModes bit(SnapMode m) { return pelmio::snap_bit(m); }

/// The keys the drawing aids write, removed before and after a test so that
/// no test sees another's choices.
struct ClearedAidSettings {
    // Tests declare this before their window. Locals are destroyed in reverse order, so the window
    // goes first and the destructor here also removes what the window stored while it lived.
    ClearedAidSettings() { clear(); }
    ~ClearedAidSettings() { clear(); }
    ClearedAidSettings(const ClearedAidSettings&) = delete;
    ClearedAidSettings& operator=(const ClearedAidSettings&) = delete;
    // Only the five keys listed here are removed. An aid that stores its choice under a new key
    // needs that key added, or its value leaks from one test into the next.
    static void clear() {
        QSettings s(pelmio::SETTINGS_ORGANISATION, pelmio::SETTINGS_APPLICATION);
        for (const char* key : {"snap/modes", "snap/modes_rev", "view/grid", "snap/grid_on", "snap/grid_pitch"})
            s.remove(QString::fromLatin1(key));
    }
};

// Opens its own QSettings on each call, so it sees what the window has written and not a copy held
// by the test. A key that is not there gives an invalid QVariant.
QVariant stored(const char* key) {
    const QSettings s(pelmio::SETTINGS_ORGANISATION, pelmio::SETTINGS_APPLICATION);
    return s.value(QString::fromLatin1(key));
}

/// Sets the zoom to `wpp` drawing units per pixel, Y up.
void zoom_to(MainWindow& w, double wpp) {
    // The scale is pixels per unit, the inverse of `wpp`: 0.5 gives a factor of 2, so 20 units
    // span 40 pixels. The matrix is replaced and not multiplied, so successive calls do not add
    // up. The minus sign turns Qt's downward Y axis up.
    w.canvas()->setTransform(QTransform::fromScale(1.0 / wpp, -1.0 / wpp));
    w.canvas()->_update_lod();
}

// Returns the first match in menu order, or nullptr when there is none. Because the match is
// anchored at the start, "15°" cannot hit the "5°" entry.
QAction* entry_starting(QMenu* menu, const QString& start) {
    for (QAction* a : menu->actions())
        if (a->text().startsWith(start)) return a;
    return nullptr;
}

// Sends a hover event, with no button held, straight to the viewport. sendEvent is synchronous, so
// the readouts can be checked as soon as this returns, and the real mouse pointer plays no part.
void move_to(MainWindow& w, QPoint p) {
    QWidget* vp = w.canvas()->viewport();
    QMouseEvent e(QEvent::MouseMove, QPointF(p), vp->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::NoButton,
                  Qt::NoModifier);
    QApplication::sendEvent(vp, &e);
}

/// A press and release of `button` at a pixel of the canvas.
void click_pixel(MainWindow& w, QPoint p, Qt::MouseButton button = Qt::LeftButton) {
    QWidget* vp = w.canvas()->viewport();
    const QPointF global = vp->mapToGlobal(QPointF(p));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(p), global, button, button, Qt::NoModifier);
    QApplication::sendEvent(vp, &press);
    // Qt reports in `buttons` the state after the event, so the press carries the button and the
    // release carries none.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(p), global, button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &release);
}

// Uses the view's current transform and size, so call it after resize and zoom_to. A value taken
// earlier would belong to another place in the drawing.
Vec2 scene_at(MainWindow& w, QPoint p) {
    const QPointF s = w.canvas()->mapToScene(p);
    return {s.x(), s.y()};
}

} // namespace

// Switches ---------------------------------------------------------------------------

TEST(AidSwitches, OrthoAndPolarExcludeEachOtherAndTheLastMessageIsThePressedSwitch) {
    ClearedAidSettings cleared;
    ToolWindow win;
    // Polar has to be on first, so that switching ortho on has something to switch off.
    win->drawing_aids().toggle_polar(true);
    ASSERT_TRUE(win->canvas()->polar_mode);
    EXPECT_TRUE(win->status_bar().stat_polar()->isChecked());

    // Called without an argument, the switch flips its state. Turning ortho on also turns polar
    // off, yet the message left standing must be the one for ortho, the switch that was pressed.
    win->toolbars().toggle_ortho();  // F8
    EXPECT_TRUE(win->canvas()->ortho_mode);
    EXPECT_FALSE(win->canvas()->polar_mode);
    EXPECT_FALSE(win->status_bar().stat_polar()->isChecked());
    EXPECT_TRUE(win->status_bar().stat_ortho()->isChecked());
    EXPECT_EQ(win.message(), QStringLiteral("直交モード ON — 水平/垂直に拘束"));

    // Here the key event goes through the window, so the F10 shortcut is tested as well as the
    // exclusion in the other direction. The second F10 finds polar on and switches it off.
    QTest::keyClick(win.w.get(), Qt::Key_F10);
    EXPECT_TRUE(win->canvas()->polar_mode);
    EXPECT_FALSE(win->canvas()->ortho_mode);
    EXPECT_FALSE(win->status_bar().stat_ortho()->isChecked());
    EXPECT_EQ(win->toolbars().ortho_action()->text(), QStringLiteral("直交 OFF"));
    EXPECT_EQ(win.message(), QStringLiteral("極トラッキング ON — 15° 刻みに拘束"));

    QTest::keyClick(win.w.get(), Qt::Key_F10);
    EXPECT_FALSE(win->canvas()->polar_mode);
    EXPECT_EQ(win.message(), QStringLiteral("極トラッキング OFF"));
}

TEST(AidSwitches, StatusBarButtonsFlipTheirFlags) {
    ClearedAidSettings cleared;
    ToolWindow win;
    win->status_bar().stat_snap()->click();
    EXPECT_FALSE(win->canvas()->snap_enabled);
    EXPECT_EQ(win.message(), QStringLiteral("スナップ OFF"));
    win->status_bar().stat_snap()->click();
    EXPECT_TRUE(win->canvas()->snap_enabled);
    EXPECT_EQ(win.message(),
              QStringLiteral("スナップ ON — 端点/中点/中心/四半円点/交点/垂線/近接点/点/挿入基点 に吸着 (右クリックで種類)"));

    win->status_bar().stat_otrack()->click();
    EXPECT_TRUE(win->canvas()->otrack_mode);
    // Plants one tracking point so that switching tracking off has something to drop. Without it
    // the check for an empty list would pass whatever the switch did.
    win->canvas()->_otrack_acquire({5, 5});
    win->status_bar().stat_otrack()->click();
    EXPECT_FALSE(win->canvas()->otrack_mode);
    EXPECT_TRUE(win->canvas()->tracking_points().points().empty());
    EXPECT_EQ(win.message(), QStringLiteral("オブジェクトスナップトラッキング OFF"));

    // Repeats the ortho and polar exclusion by way of the status-bar button, which must lead to
    // the same result as the shortcut.
    win->toolbars().toggle_ortho(true);
    win->status_bar().stat_polar()->click();
    EXPECT_TRUE(win->canvas()->polar_mode);
    EXPECT_FALSE(win->canvas()->ortho_mode);

    win->status_bar().stat_grid()->click();
    EXPECT_TRUE(win->canvas()->grid_snap);
    EXPECT_TRUE(win->menu_bar_entries().act_grid_snap->isChecked());
}

TEST(AidSwitches, ChoosingAnIncrementSwitchesPolarOnAndTicksIt) {
    ClearedAidSettings cleared;
    ToolWindow win;
    ASSERT_FALSE(win->canvas()->polar_mode);
    // Emitting the signal stands in for a right-click on the button. The test goes on while the
    // menu is open, so the menu must not block as QMenu::exec would.
    emit win->status_bar().stat_polar()->customContextMenuRequested(QPoint(2, 2));
    ASSERT_TRUE(win->drawing_aids().aid_popup());
    QMenu* menu = win->drawing_aids().aid_popup();
    QStringList texts;
    for (QAction* a : menu->actions()) texts << a->text();
    EXPECT_EQ(texts, (QStringList{"5°", "10°", "15°", "22.5°", "30°", "45°", "90°"}));
    EXPECT_TRUE(entry_starting(menu, QStringLiteral("15°"))->isChecked());
    // Choosing an angle does two things: it sets the increment and it switches polar on, which was
    // off until now.
    entry_starting(menu, QStringLiteral("22.5°"))->trigger();
    menu->close();

    EXPECT_TRUE(win->canvas()->polar_mode);
    EXPECT_DOUBLE_EQ(win->canvas()->polar_increment, 22.5);
    EXPECT_EQ(win.message(), QStringLiteral("極トラッキング角度 = 22.5°"));
    EXPECT_TRUE(win->status_bar().stat_polar()->toolTip().startsWith(QStringLiteral("極トラッキング (F10) — 22.5° 刻み\n")));

    // Opens the menu again to show that its ticks come from the current increment: 22.5° is now
    // ticked and the initial 15° is not.
    win->drawing_aids().polar_increment_menu(QPoint(2, 2));
    ASSERT_TRUE(win->drawing_aids().aid_popup());
    EXPECT_TRUE(entry_starting(win->drawing_aids().aid_popup(), QStringLiteral("22.5°"))->isChecked());
    EXPECT_FALSE(entry_starting(win->drawing_aids().aid_popup(), QStringLiteral("15°"))->isChecked());
    win->drawing_aids().aid_popup()->close();
}

// Snap kinds ---------------------------------------------------------------------------

TEST(SnapKinds, StoredFlagsAreReadByTheirRevision) {
    // 33 is 1 + 32, endpoint and perpendicular. With revision 2 the flags are taken as they are;
    // with a missing, older or unreadable revision, nearest, node and insertion are added.
    const SnapModes start = pelmio::DEFAULT_SNAP_MODES;
    const SnapModes e_p = bit(SnapMode::ENDPOINT) | bit(SnapMode::PERPENDICULAR);
    const SnapModes migrated = e_p | bit(SnapMode::NEAREST) | bit(SnapMode::NODE) | bit(SnapMode::INSERTION);
    struct Case { QVariant modes; QVariant rev; SnapModes expected; };
    // Bits outside the ten kinds are dropped: 1023 + 2048 gives 1023, while 2048 alone leaves
    // nothing and falls back to the start kinds, as 0 does. A negative value is refused as a
    // whole: masking -5 would give 1019, but the start kinds are expected. Text that is not a
    // number also gives the start kinds.
    for (const Case& c : {Case{33, {}, migrated}, Case{33, 1, migrated}, Case{33, 2, e_p}, Case{33, "x", migrated},
                          Case{0, 2, start}, Case{-5, 2, start}, Case{"", 2, start}, Case{"abc", 2, start},
                          Case{2048, 2, start}, Case{128, 2, bit(SnapMode::TANGENT)}, Case{1023 + 2048, 2, 1023}}) {
        ClearedAidSettings cleared;
        QSettings s(pelmio::SETTINGS_ORGANISATION, pelmio::SETTINGS_APPLICATION);
        s.setValue("snap/modes", c.modes);
        if (c.rev.isValid()) s.setValue("snap/modes_rev", c.rev);
        // The window reads its settings while it is being built, so the values must be written
        // before the next line.
        s.sync();
        ToolWindow win(false);
        EXPECT_EQ(win->canvas()->snap_modes(), c.expected) << c.modes.toString().toStdString() << " rev "
                                                           << c.rev.toString().toStdString();
    }
}

TEST(SnapKinds, NothingStoredGivesEveryKindButTangent) {
    ClearedAidSettings cleared;
    ToolWindow win(false);
    // Ten kinds fill the bits 0 to 9, which makes 1023. Tangent is 128, so the start value is 895.
    EXPECT_EQ(win->canvas()->snap_modes(), 1023u & ~bit(SnapMode::TANGENT));
    EXPECT_EQ(win->drawing_aids().snap_modes_text(), QStringLiteral("端点/中点/中心/四半円点/交点/垂線/近接点/点/挿入基点"));
}

TEST(SnapKinds, TickingTangentWhileSnapIsOffSwitchesSnapOnAndStoresAllTen) {
    ClearedAidSettings cleared;
    ToolWindow win;
    win->drawing_aids().toggle_snap(false);
    ASSERT_TRUE(win->menu_bar_entries().snap_menu);
    // The menu is never opened here, so the signal that comes before opening is emitted by hand,
    // and the entry is looked up only after it.
    emit win->menu_bar_entries().snap_menu->aboutToShow();
    QAction* tangent = entry_starting(win->menu_bar_entries().snap_menu, QStringLiteral("接線"));
    ASSERT_TRUE(tangent);
    EXPECT_FALSE(tangent->isChecked());
    EXPECT_EQ(tangent->text(), QStringLiteral("接線 — 直前の点から円・円弧へ引いた接線の接点"));
    // Ticking a kind also turns snapping back on, because a chosen kind would otherwise have no
    // effect. Adding 128 to the start value 895 gives 1023, stored together with revision 2 so
    // that the next start does not treat it as old flags.
    tangent->trigger();

    EXPECT_TRUE(win->canvas()->snap_enabled);
    EXPECT_TRUE(win->status_bar().stat_snap()->isChecked());
    EXPECT_EQ(win->canvas()->snap_modes(), 1023u);
    EXPECT_EQ(stored("snap/modes").toInt(), 1023);
    EXPECT_EQ(stored("snap/modes_rev").toInt(), 2);
    EXPECT_EQ(win.message(),
              QStringLiteral("スナップ: 端点/中点/中心/四半円点/交点/垂線/近接点/接線/点/挿入基点 に吸着"));
}

TEST(SnapKinds, TheEngineGetsTheKindsAndANewEngineKeepsThem) {
    ClearedAidSettings cleared;
    ToolWindow win;
    auto first = std::make_shared<pelmio::test::FixedSnap>(Vec2{0, 0});
    win->canvas()->set_snap_engine(first);
    // A change of kinds must reach the engine already in use, not only the canvas.
    win->drawing_aids().set_snap_mode(SnapMode::MIDPOINT, false);
    const SnapModes without_mid = pelmio::DEFAULT_SNAP_MODES & ~bit(SnapMode::MIDPOINT);
    EXPECT_EQ(first->modes, without_mid);
    auto second = std::make_shared<pelmio::test::FixedSnap>(Vec2{0, 0});
    // An engine set later gets the current kinds when it is set. Otherwise replacing the engine
    // would quietly bring back kinds the user had turned off.
    win->canvas()->set_snap_engine(second);
    EXPECT_EQ(second->modes, without_mid);
}

TEST(SnapKinds, TurningEveryKindOffStoresZeroAndTheNextStartHasTheStartKinds) {
    ClearedAidSettings cleared;
    {
        // The inner block destroys this window before the next one starts. `cleared` lives outside
        // the block, so the stored value survives between the two.
        ToolWindow win(false);
        win->drawing_aids().set_all_snap_modes(true);
        EXPECT_EQ(stored("snap/modes").toInt(), 1023);
        for (const SnapMode m : pelmio::ALL_SNAP_MODES) win->drawing_aids().set_snap_mode(m, false);
        EXPECT_EQ(win->drawing_aids().snap_modes_text(), QStringLiteral("なし"));
        EXPECT_EQ(win.message(), QStringLiteral("スナップ: なし に吸着"));
        EXPECT_EQ(stored("snap/modes").toInt(), 0);
    }
    ToolWindow next(false);
    // A stored 0 counts as no usable choice, so having every kind off lasts only until the window
    // is closed.
    EXPECT_EQ(next->canvas()->snap_modes(), pelmio::DEFAULT_SNAP_MODES);
}

TEST(SnapKinds, ThePopupOfTheSnapButtonListsTheKindsAndResets) {
    ClearedAidSettings cleared;
    ToolWindow win;
    // Turns tangent on as well, so that the reset further down has a visible change to make.
    win->drawing_aids().set_all_snap_modes(true);
    emit win->status_bar().stat_snap()->customContextMenuRequested(QPoint(2, 2));
    ASSERT_TRUE(win->drawing_aids().aid_popup());
    QMenu* menu = win->drawing_aids().aid_popup();
    QStringList shorts;
    // The kinds are the checkable entries, which leaves the reset entry out. Each text is cut at
    // the first space, so "接線 — 直前の点から…" counts as "接線".
    for (QAction* a : menu->actions())
        if (a->isCheckable()) shorts << a->text().section(QLatin1Char(' '), 0, 0);
    EXPECT_EQ(shorts, (QStringList{"端点", "中点", "中心", "四半円点", "交点", "垂線", "近接点", "接線", "点", "挿入基点"}));
    entry_starting(menu, QStringLiteral("既定に戻す"))->trigger();
    menu->close();
    EXPECT_EQ(win->canvas()->snap_modes(), pelmio::DEFAULT_SNAP_MODES);
    EXPECT_EQ(stored("snap/modes").toInt(), static_cast<int>(pelmio::DEFAULT_SNAP_MODES));
    EXPECT_TRUE(win.message().endsWith(QStringLiteral(" に吸着 (既定)")));
}

// Grid ------------------------------------------------------------------------------------

TEST(GridSnap, AutomaticStepFollowsTheZoom) {
    ClearedAidSettings cleared;
    ToolWindow win;
    // The step grows with the units per pixel: 20 units at 0.5 are 40 pixels on the screen, and 50
    // units at 1.0 are 50 pixels. The text must name the same step as the canvas uses.
    struct Case { double wpp; double step; const char* text; };
    for (const Case& c : {Case{0.5, 20, "表示中のグリッドの間隔 (いまは 20 mm)"},
                          Case{1.0, 50, "表示中のグリッドの間隔 (いまは 50 mm)"}}) {
        zoom_to(*win.w, c.wpp);
        EXPECT_DOUBLE_EQ(win->canvas()->grid_snap_step(), c.step) << c.wpp;
        EXPECT_EQ(win->drawing_aids().grid_snap_text(), QString::fromUtf8(c.text));
    }
}

TEST(GridSnap, PitchMustBeANumberOfZeroOrMore) {
    ClearedAidSettings cleared;
    ToolWindow win;
    ASSERT_TRUE(win->drawing_aids().set_grid_snap_pitch(2.5));
    EXPECT_EQ(win.message(), QStringLiteral("グリッドの間隔: 2.5 mm 間隔 (合わせるには F9 か ステータスバーの「グリッド」)"));
    EXPECT_DOUBLE_EQ(stored("snap/grid_pitch").toDouble(), 2.5);
    // NaN fails every comparison, so a test for less than zero alone would let it through, and
    // infinity passes such a test too. A refused value must leave both the canvas and the stored
    // pitch at 2.5.
    for (const double bad : {-1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(win->drawing_aids().set_grid_snap_pitch(bad)) << bad;
        EXPECT_EQ(win.message(), QStringLiteral("グリッドの間隔は 0 以上の数で指定してください"));
        EXPECT_DOUBLE_EQ(win->canvas()->grid_snap_pitch, 2.5);
        EXPECT_DOUBLE_EQ(stored("snap/grid_pitch").toDouble(), 2.5);
    }
    // With grid snap on, the next message no longer carries the hint about how to switch it on,
    // which the first message in this test had.
    win->drawing_aids().toggle_grid_snap(true);
    zoom_to(*win.w, 0.5);
    // Zero is a valid pitch and means the automatic one: at 0.5 units per pixel the step is 20
    // again.
    ASSERT_TRUE(win->drawing_aids().set_grid_snap_pitch(0));
    EXPECT_EQ(win.message(), QStringLiteral("グリッドの間隔: 表示中のグリッドの間隔 (いまは 20 mm)"));
    EXPECT_DOUBLE_EQ(win->canvas()->grid_snap_step(), 20);
}

TEST(GridSnap, OnlyDrawingToolsAndSelectionToolsWithASelectionUseTheGrid) {
    ClearedAidSettings cleared;
    ToolWindow win;
    struct Case { ToolMode mode; bool applies; };
    // Nothing is selected in this round, so move and align do not use the grid: their next click
    // has to pick an entity where it lies.
    for (const Case& c : {Case{ToolMode::SELECT, false}, Case{ToolMode::TRIM, false}, Case{ToolMode::ERASE, false},
                          Case{ToolMode::LINE, true}, Case{ToolMode::MEASURE_ID, true}, Case{ToolMode::MOVE, false},
                          Case{ToolMode::ALIGN, false}}) {
        win->set_tool(c.mode);
        EXPECT_EQ(win->drawing_aids().grid_snap_applies(), c.applies) << static_cast<int>(c.mode);
    }
    // Draws a line to have something to select. With a selection, the clicks of move, align and
    // copy-base give points, so the grid now applies to them.
    win->set_tool(ToolMode::LINE);
    win.click(0, 0);
    win.click(10, 0);
    win->set_tool(ToolMode::SELECT);
    win->context()->selected_entities = win.all("LINE");
    ASSERT_EQ(win->context()->selected_entities.size(), 1u);
    for (const ToolMode mode : {ToolMode::MOVE, ToolMode::ALIGN, ToolMode::COPY_BASE}) {
        win->set_tool(mode);
        EXPECT_TRUE(win->drawing_aids().grid_snap_applies()) << static_cast<int>(mode);
    }
    // SELECT never uses the grid here, not even with the line still selected.
    win->set_tool(ToolMode::SELECT);
    EXPECT_FALSE(win->drawing_aids().grid_snap_applies());
}

TEST(GridSnap, SelectClicksStayWhereTheyAreAndLineClicksGoToTheGrid) {
    ClearedAidSettings cleared;
    ToolWindow win;
    win->resize(900, 700);
    win->drawing_aids().toggle_grid_snap(true);
    zoom_to(*win.w, 0.5);  // step 20
    const QPoint pixel(213, 157);
    const Vec2 raw = scene_at(*win.w, pixel);
    const Vec2 on_grid = pelmio::grid_round(raw, 20);
    // The chosen pixel must not lie on a grid crossing. If it did, raw and rounded points would be
    // equal and the test could not tell the two tools apart.
    ASSERT_GT(raw.distance(on_grid), 1e-6);

    QSignalSpy clicks(win->canvas(), &CadViewport::point_clicked);
    // The same pixel is clicked under both tools, so any difference between the two recorded
    // signals comes from the tool and not from the position.
    win->set_tool(ToolMode::SELECT);
    click_pixel(*win.w, pixel);
    win->set_tool(ToolMode::LINE);
    click_pixel(*win.w, pixel);
    ASSERT_EQ(clicks.count(), 2);
    EXPECT_DOUBLE_EQ(clicks[0][0].toDouble(), raw.x);
    EXPECT_DOUBLE_EQ(clicks[0][1].toDouble(), raw.y);
    EXPECT_DOUBLE_EQ(clicks[1][0].toDouble(), on_grid.x);
    EXPECT_DOUBLE_EQ(clicks[1][1].toDouble(), on_grid.y);
    // Only the LINE click leaves a tool point, and it is the rounded one: the tool gets the same
    // position as the signal reports.
    ASSERT_EQ(win.points(), 1u);
    EXPECT_DOUBLE_EQ(win->tool_points()[0].x, on_grid.x);
}

TEST(GridSnap, SwitchingItSavesItAndTellsHowToSeeTheGrid) {
    ClearedAidSettings cleared;
    ToolWindow win;
    zoom_to(*win.w, 1.0);
    win->drawing_aids().toggle_grid_snap();
    EXPECT_TRUE(win->canvas()->grid_snap);
    EXPECT_TRUE(win->status_bar().stat_grid()->isChecked());
    EXPECT_TRUE(win->menu_bar_entries().act_grid_snap->isChecked());
    EXPECT_EQ(stored("snap/grid_on").toString(), QStringLiteral("true"));
    // The grid is not displayed yet, so the message ends by telling how to show it. The 50 mm
    // follow from the zoom of 1.0 set above.
    EXPECT_EQ(win.message(), QStringLiteral("グリッドに合わせる ON — 表示中のグリッドの間隔 (いまは 50 mm)。図形のスナップが無いときに、"
                                            "点をグリッドの交点へ寄せます (グリッドを見るには 表示 → グリッド表示)"));
    win->menu_bar_entries().act_grid->trigger();
    EXPECT_TRUE(win->canvas()->grid_enabled);
    EXPECT_EQ(stored("view/grid").toString(), QStringLiteral("true"));
    EXPECT_EQ(win.message(), QStringLiteral("グリッド表示 ON (ズーム連動 1-2-5ピッチ)"));
    win->drawing_aids().toggle_grid_snap(true);
    // With the grid displayed the hint must be gone. The closing bracket belongs to the search
    // text, because "グリッド表示" also begins the message of the display switch.
    EXPECT_FALSE(win.message().contains(QStringLiteral("グリッド表示)")));
    // Switches off through the menu, to show that the menu entry, the button, the canvas and the
    // stored value stay in step whichever of them is used.
    win->menu_bar_entries().act_grid_snap->trigger();
    EXPECT_FALSE(win->canvas()->grid_snap);
    EXPECT_FALSE(win->status_bar().stat_grid()->isChecked());
    EXPECT_EQ(stored("snap/grid_on").toString(), QStringLiteral("false"));
    EXPECT_EQ(win.message(), QStringLiteral("グリッドに合わせる OFF"));
}

TEST(GridSnap, StoredSettingsAreReadAtStart) {
    // The first three fields are the stored values and the last three what the window must make of
    // them. An empty QVariant means that the key is not written.
    struct Case { QVariant on; QVariant pitch; QVariant shown; bool snap; double expected_pitch; bool grid; };
    // "TRUE", "True" and "1" count as on; "yes" does not. A pitch that is no number, negative or
    // infinite becomes 0, the automatic pitch, the same limits as for a pitch set by hand.
    for (const Case& c : {Case{"TRUE", "2.5", "True", true, 2.5, true}, Case{"1", "abc", "1", true, 0, true},
                          Case{"yes", "-3", "false", false, 0, false}, Case{"false", "inf", "0", false, 0, false},
                          Case{{}, {}, {}, false, 0, false}}) {
        ClearedAidSettings cleared;
        QSettings s(pelmio::SETTINGS_ORGANISATION, pelmio::SETTINGS_APPLICATION);
        if (c.on.isValid()) s.setValue("snap/grid_on", c.on);
        if (c.pitch.isValid()) s.setValue("snap/grid_pitch", c.pitch);
        if (c.shown.isValid()) s.setValue("view/grid", c.shown);
        s.sync();
        ToolWindow win(false);
        EXPECT_EQ(win->canvas()->grid_snap, c.snap) << c.on.toString().toStdString();
        EXPECT_EQ(win->status_bar().stat_grid()->isChecked(), c.snap);
        EXPECT_EQ(win->menu_bar_entries().act_grid_snap->isChecked(), c.snap);
        EXPECT_DOUBLE_EQ(win->canvas()->grid_snap_pitch, c.expected_pitch) << c.pitch.toString().toStdString();
        EXPECT_EQ(win->canvas()->grid_enabled, c.grid) << c.shown.toString().toStdString();
        EXPECT_EQ(win->menu_bar_entries().act_grid->isChecked(), c.grid);
    }
}

TEST(GridSnap, ThePitchDialogOffersTheDisplayedGridAndAFixedPitch) {
    ClearedAidSettings cleared;
    ToolWindow win;
    zoom_to(*win.w, 0.5);
    bool asked = false;
    // The answer must be registered before the dialog is opened. It runs while the dialog call is
    // under way, and its return value serves as the dialog's result.
    pelmio::answer_dialogs<pelmio::GridPitchDialog>(*win.w, [&](pelmio::GridPitchDialog& d) {
        asked = true;
        EXPECT_EQ(d.windowTitle(), QStringLiteral("グリッドの間隔"));
        EXPECT_EQ(d.automatic_choice()->text(), QStringLiteral("表示中のグリッドに合わせる (ズームで変わる。いまは 20 mm)"));
        EXPECT_TRUE(d.automatic_choice()->isChecked());
        EXPECT_FALSE(d.field()->isEnabled());
        // The fixed-pitch field is disabled but already shows the automatic step, so choosing a
        // fixed pitch starts from the value now in use.
        EXPECT_DOUBLE_EQ(d.field()->value(), 20);
        d.fixed_choice()->setChecked(true);
        EXPECT_TRUE(d.field()->isEnabled());
        d.field()->setValue(7.5);
        return static_cast<int>(QDialog::Accepted);
    });
    emit win->status_bar().stat_grid()->customContextMenuRequested(QPoint(2, 2));
    // Without this flag the expectations in the answer would be skipped unnoticed if no dialog had
    // opened.
    EXPECT_TRUE(asked);
    EXPECT_DOUBLE_EQ(win->canvas()->grid_snap_pitch, 7.5);

    pelmio::answer_dialogs<pelmio::GridPitchDialog>(*win.w, [](pelmio::GridPitchDialog& d) {
        EXPECT_TRUE(d.fixed_choice()->isChecked());
        EXPECT_DOUBLE_EQ(d.field()->value(), 7.5);
        d.automatic_choice()->setChecked(true);
        // The automatic choice is ticked but the dialog is rejected, so the pitch must stay 7.5.
        // The next round ticks the same choice and accepts, which stores 0.
        return static_cast<int>(QDialog::Rejected);
    });
    win->drawing_aids().grid_snap_pitch_dialog();
    EXPECT_DOUBLE_EQ(win->canvas()->grid_snap_pitch, 7.5);

    pelmio::answer_dialogs<pelmio::GridPitchDialog>(*win.w, [](pelmio::GridPitchDialog& d) {
        d.automatic_choice()->setChecked(true);
        return static_cast<int>(QDialog::Accepted);
    });
    win->drawing_aids().grid_snap_pitch_dialog();
    EXPECT_DOUBLE_EQ(win->canvas()->grid_snap_pitch, 0);
}

// Move vectors and readouts ---------------------------------------------------------------

TEST(OrthoLock, MoveVectorsKeepTheirLargerAxis) {
    ClearedAidSettings cleared;
    ToolWindow win;
    EXPECT_EQ(win->drawing_aids().ortho_lock_vector(10, 3), Vec2(10, 3));
    win->toolbars().toggle_ortho(true);
    struct Case { Vec2 in; Vec2 out; };
    // The component with the larger absolute value stays, with its sign: (3, -7) becomes (0, -7).
    // A tie keeps X, so (3, 3) becomes (3, 0).
    for (const Case& c : {Case{{10, 3}, {10, 0}}, Case{{3, 3}, {3, 0}}, Case{{3, -7}, {0, -7}}, Case{{-4, 2}, {-4, 0}}})
        EXPECT_EQ(win->drawing_aids().ortho_lock_vector(c.in.x, c.in.y), c.out) << c.in.x << "," << c.in.y;
}

TEST(OrthoLock, RelockKeepsTheAxisOfTheRawVectorAndOnlyItsGuides) {
    ClearedAidSettings cleared;
    ToolWindow win;
    // A guide with `false` gives an X value and one with `true` a Y value, so 12 and 4 are the two
    // parts of the guided vector (12, 4).
    const std::vector<CadViewport::Guide> both = {{false, 12.0}, {true, 4.0}};
    // Without the lock the guided vector and every guide stay.
    DrawingAidsController::OrthoRelock unlocked = win->drawing_aids().ortho_relock({10, 1}, 12, 4, both);
    EXPECT_EQ(unlocked.vector, Vec2(12, 4));
    EXPECT_EQ(unlocked.guides, both);

    win->toolbars().toggle_ortho(true);
    DrawingAidsController::OrthoRelock h = win->drawing_aids().ortho_relock({10, 1}, 12, 4, both);
    EXPECT_EQ(h.vector, Vec2(12, 0));
    EXPECT_EQ(h.guides, (std::vector<CadViewport::Guide>{{false, 12.0}}));
    // The raw vector (1, 10) picks the axis, not the guided one: (12, 4) alone would keep X. The
    // result is (0, 4), with only the Y guide left, since a guide for the dropped part would point
    // at a position the move does not reach.
    DrawingAidsController::OrthoRelock v = win->drawing_aids().ortho_relock({1, 10}, 12, 4, both);
    EXPECT_EQ(v.vector, Vec2(0, 4));
    EXPECT_EQ(v.guides, (std::vector<CadViewport::Guide>{{true, 4.0}}));
}

TEST(LiveVectorStatus, ShowsDistanceAngleAndDeltasWithTheLock) {
    ClearedAidSettings cleared;
    ToolWindow win;
    // The distance is 1234.56 × √2 = 1745.93. The direction of (1, -1) is -45°, shown as 315°
    // because angles run from 0 up to 360.
    win->drawing_aids().live_vector_status(QStringLiteral("[移動]"), 0, 0, 1234.56, -1234.56, QStringLiteral("離すと移動"));
    EXPECT_EQ(win.message(),
              QStringLiteral("[移動] 距離 1,745.9  角度 315.0°  (Δx=1,234.6, Δy=-1,234.6) → 離すと移動"));
    win->toolbars().toggle_ortho(true);
    // From (10, 10) to (7, 14) is (-3, 4): length 5, angle 126.87°. The lock is only named in the
    // text. Both deltas are shown unchanged, so a caller that wants a locked vector has to lock it
    // before the call.
    win->drawing_aids().live_vector_status(QStringLiteral("[複写]"), 10, 10, 7, 14, QStringLiteral("クリックで複写"));
    EXPECT_EQ(win.message(), QStringLiteral("[複写] 距離 5.0  角度 126.9° [直交]  (Δx=-3.0, Δy=4.0) → クリックで複写"));
    // A vector of zero length has no direction; the readout shows 0.0° for it.
    win->drawing_aids().live_vector_status(QStringLiteral("[移動]"), 5, 5, 5, 5, QStringLiteral("離すと移動"));
    EXPECT_TRUE(win.message().contains(QStringLiteral("距離 0.0  角度 0.0° [直交]")));
}

TEST(StatusReadout, ShowsTheSnapKindTheGridOrTheRawPosition) {
    ClearedAidSettings cleared;
    ToolWindow win;
    // The label of this point is empty, so the readout must find the name from the kind 16. The
    // next point brings its own label.
    emit win->canvas()->snap_changed(SnapPoint{{1.234, -5.678}, 16, "", nullptr});
    EXPECT_EQ(win->status_bar().coord_label()->text(), QStringLiteral("X: 1.23  Y: -5.68"));
    EXPECT_EQ(win->status_bar().snap_label()->text(), QStringLiteral("[交点]"));
    emit win->canvas()->snap_changed(SnapPoint{{0, 0}, 1, "端点", nullptr});
    EXPECT_EQ(win->status_bar().snap_label()->text(), QStringLiteral("[端点]"));

    win->resize(900, 700);
    zoom_to(*win.w, 0.5);
    const QPoint pixel(301, 203);
    // The grid readout needs a tool that uses the grid; under SELECT the position would stay raw.
    win->set_tool(ToolMode::LINE);
    win->drawing_aids().toggle_grid_snap(true);
    move_to(*win.w, pixel);
    const Vec2 on_grid = pelmio::grid_round(scene_at(*win.w, pixel), 20);
    EXPECT_EQ(win->status_bar().snap_label()->text(), QStringLiteral("[グリッド]"));
    EXPECT_EQ(win->status_bar().coord_label()->text(),
              QStringLiteral("X: %1  Y: %2").arg(on_grid.x, 0, 'f', 2).arg(on_grid.y, 0, 'f', 2));

    win->drawing_aids().toggle_grid_snap(false);
    // The readout follows mouse moves, so the same pixel is sent again after the switch to get the
    // raw position.
    move_to(*win.w, pixel);
    const Vec2 raw = scene_at(*win.w, pixel);
    EXPECT_TRUE(win->status_bar().snap_label()->text().isEmpty());
    EXPECT_EQ(win->status_bar().coord_label()->text(), QStringLiteral("X: %1  Y: %2").arg(raw.x, 0, 'f', 2).arg(raw.y, 0, 'f', 2));
}

// Right-click corner read ----------------------------------------------------------------

TEST(RightClickCorner, FeedsANearbyEndToTheLineEvenWithSnapOff) {
    ClearedAidSettings cleared;
    ToolWindow win;
    win->resize(900, 700);
    zoom_to(*win.w, 1.0);
    win->drawing_aids().toggle_snap(false);
    win->set_tool(ToolMode::LINE);
    win.click(0, 0);
    const QPoint end_pixel(400, 300);
    const Vec2 end = scene_at(*win.w, end_pixel);
    // The test keeps its own pointer to the engine, so that it can read afterwards which radius
    // the canvas asked for.
    auto corners = std::make_shared<pelmio::test::FixedSnap>(end);
    win->canvas()->set_snap_engine(corners);
    // 35 pixels lie between the two search radii, 20 in SELECT and 40 in the other tools. The same
    // offset therefore finds the corner here and misses it below.
    click_pixel(*win.w, end_pixel + QPoint(35, 0), Qt::RightButton);
    EXPECT_DOUBLE_EQ(corners->last_endpoint_radius, 40.0);  // 2 × 10 px, doubled outside SELECT
    ASSERT_EQ(win.all("LINE").size(), 1u);
    const pelmio::dxf::Vec3 got = tools_test::point(win.all("LINE")[0], "end");
    EXPECT_NEAR(got.x, end.x, 1e-9);
    EXPECT_NEAR(got.y, end.y, 1e-9);
    EXPECT_FALSE(win->clicks_from_right());

    // SELECT reads corners only within 20 px: 35 px away finds nothing.
    win->set_tool(ToolMode::SELECT);
    win->canvas()->set_snap_engine(corners);
    QSignalSpy right(win->canvas(), &CadViewport::right_point_clicked);
    click_pixel(*win.w, end_pixel + QPoint(35, 0), Qt::RightButton);
    EXPECT_DOUBLE_EQ(corners->last_endpoint_radius, 20.0);
    EXPECT_EQ(right.count(), 0);
}

TEST(RightClickCorner, TheRightClickFlagIsClearedWhenTheClickFails) {
    ClearedAidSettings cleared;
    ToolWindow win;
    // The polygon's first click asks its dialog, which fails here.
    bool seen_from_right = false;
    pelmio::fake_dialogs(*win.w).dialog = [&win, &seen_from_right](QDialog&) -> int {
        seen_from_right = win->clicks_from_right();
        throw std::runtime_error("polygon");
    };
    win->set_tool(ToolMode::POLYGON);
    // Called directly and not through a mouse event, because Qt does not support exceptions
    // passing through its event delivery.
    EXPECT_THROW(win->on_right_point_clicked(3, 4), std::runtime_error);
    EXPECT_TRUE(seen_from_right);
    // The flag must go down on the way out of a failed click too. If it stayed set, the next left
    // click would be taken for one from the right button.
    EXPECT_FALSE(win->clicks_from_right());
}
