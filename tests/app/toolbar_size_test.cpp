// The size of the grouped toolbars: the metrics at every scale, the choice of
// the automatic mode, the View menu's modes and the cache of measured widths.
#include <QCoreApplication>
#include <QToolBar>
#include <gtest/gtest.h>

#include <memory>

#include "app/guide/guide_controller.h"
#include "app/window/main_window.h"
#include "app/toolbars/toolbars_controller.h"
#include "app/support/status_bar.h"
#include "app/toolbars/tool_group.h"
#include "app/toolbars/toolbar_size.h"
#include "settings_support.h"
#include "tests/support/fake_dialog_host.h"

using pelmio::ToolbarMetrics;
using pelmio::MainWindow;
using pelmio::toolbar_scale_for;

namespace {

TEST(ToolbarMetrics, GiveTheSizesOfEveryScale) {
    // The rows below are filled by position, so the order of these fields must match the columns.
    struct Case {
        double scale;
        int row_h, icon, pad_l, pad_r, cap_h, icon_only_w;
        double font_pt, cap_pt;
        int cap_indent, mark_w, slider_w, group_h, accent_label_h, accent_icon, accent_btn_h;
        double accent_pt;
        int row_height;
    };
    // Whole-number sizes follow the 100 % value times the scale, with a half going to the even
    // neighbour: 23 x 1.5 = 34.5 gives 34, 5 x 1.5 = 7.5 gives 8. Font sizes land on half points:
    // 9 x 1.3 = 11.7 gives 11.5. group_h is two row_h plus cap_h plus 2, and row_height adds 4
    // more: 2 x 23 + 15 + 2 = 63, then 67.
    const Case cases[] = {
        {1.0, 23, 16, 3, 5, 15, 28, 9.0, 8.0, 10, 3, 76, 63, 14, 22, 43, 8.0, 67},
        {1.1, 25, 18, 3, 6, 16, 31, 10.0, 9.0, 11, 3, 84, 68, 15, 24, 47, 9.0, 72},
        {1.2, 28, 19, 4, 6, 18, 34, 11.0, 9.5, 12, 4, 91, 76, 17, 26, 53, 9.5, 80},
        {1.3, 30, 21, 4, 6, 20, 36, 11.5, 10.5, 13, 4, 99, 82, 18, 29, 58, 10.5, 86},
        {1.4, 32, 22, 4, 7, 21, 39, 12.5, 11.0, 14, 4, 106, 87, 20, 31, 61, 11.0, 91},
        {1.5, 34, 24, 4, 8, 22, 42, 13.5, 12.0, 15, 4, 114, 92, 21, 33, 65, 12.0, 96},
        {1.6, 37, 26, 5, 8, 24, 45, 14.5, 13.0, 16, 5, 122, 100, 22, 35, 72, 13.0, 104},
    };
    for (const Case& c : cases) {
        const ToolbarMetrics m(c.scale);
        // Adds the scale to each failure message below, which would otherwise not tell which case
        // failed.
        SCOPED_TRACE(c.scale);
        EXPECT_DOUBLE_EQ(m.scale, c.scale);
        EXPECT_EQ(m.row_h, c.row_h);
        EXPECT_EQ(m.icon, c.icon);
        // The gap stays at 4 px at every scale, so it has no column in the table.
        EXPECT_EQ(m.icon_gap, 4);
        EXPECT_EQ(m.pad_l, c.pad_l);
        EXPECT_EQ(m.pad_r, c.pad_r);
        EXPECT_EQ(m.cap_h, c.cap_h);
        EXPECT_EQ(m.icon_only_w, c.icon_only_w);
        EXPECT_DOUBLE_EQ(m.font_pt, c.font_pt);
        EXPECT_DOUBLE_EQ(m.cap_pt, c.cap_pt);
        EXPECT_EQ(m.cap_indent, c.cap_indent);
        EXPECT_EQ(m.mark_w, c.mark_w);
        EXPECT_EQ(m.slider_w, c.slider_w);
        EXPECT_EQ(m.group_h, c.group_h);
        EXPECT_EQ(m.accent_label_h, c.accent_label_h);
        EXPECT_EQ(m.accent_icon, c.accent_icon);
        EXPECT_EQ(m.accent_btn_h, c.accent_btn_h);
        EXPECT_DOUBLE_EQ(m.accent_pt, c.accent_pt);
        EXPECT_EQ(m.row_height(), c.row_height);
    }
}

// The scale is held between 1.0 and 1.6 and rounded to hundredths, and the stored value is the
// corrected one, not the argument.
TEST(ToolbarMetrics, ClampTheScaleAndKeepTwoDecimals) {
    EXPECT_DOUBLE_EQ(ToolbarMetrics(0.5).scale, 1.0);
    EXPECT_DOUBLE_EQ(ToolbarMetrics(3.0).scale, 1.6);
    EXPECT_DOUBLE_EQ(ToolbarMetrics(1.234).scale, 1.23);
}

/// Rows of the given count at every scale, each as tall as the metrics say.
std::function<int(double)> rows_high(int rows) {
    // Two rows at 1.6 give 2 x 104 = 208. The count is captured by value because the returned
    // function outlives this call.
    return [rows](double s) { return rows * ToolbarMetrics(s).row_height(); };
}
// A width that grows in step with the scale, cut to whole pixels: 800 at 1.3 gives 1040. Against a
// window 100000 px wide it never limits the choice, which leaves the height to decide.
std::function<int(double)> width_of(int at_100) {
    return [at_100](double s) { return static_cast<int>(at_100 * s); };
}

TEST(ToolbarScaleFor, TheHeightCapsTheScale) {
    // 900 px high: a limit of 180 px; two rows fit at 130 % (172) but not at 140 % (182).
    EXPECT_DOUBLE_EQ(toolbar_scale_for(100000, 900, width_of(800), rows_high(2)), 1.3);
    // One row reaches 160 % (104 px) in the same window.
    EXPECT_DOUBLE_EQ(toolbar_scale_for(100000, 900, width_of(800), rows_high(1)), 1.6);
}

TEST(ToolbarScaleFor, GrowingNeedsTheMarginStayingDoesNot) {
    // The steps lie between the scales, so no comparison hangs on an exact double: 1200 up to 1.2,
    // 1300 at 1.3, 1400 from 1.4. At 2000 px high the limit is 400 and two rows need at most 208,
    // so only the width counts.
    const auto need_w = [](double s) { return s < 1.25 ? 1200 : s < 1.35 ? 1300 : 1400; };
    // 1.2 whose row needs exactly the window's width stays.
    EXPECT_DOUBLE_EQ(toolbar_scale_for(1200, 2000, need_w, rows_high(2), 1.2), 1.2);
    // 1.3 is taken only with 24 px to spare.
    EXPECT_DOUBLE_EQ(toolbar_scale_for(1323, 2000, need_w, rows_high(2), 1.2), 1.2);
    // 1300 + 24 = 1324 is the first width that lets 1.2 grow to 1.3; the 1323 above is one pixel
    // short.
    EXPECT_DOUBLE_EQ(toolbar_scale_for(1324, 2000, need_w, rows_high(2), 1.2), 1.3);
    // At a current 1.3 it stays without the margin.
    EXPECT_DOUBLE_EQ(toolbar_scale_for(1300, 2000, need_w, rows_high(2), 1.3), 1.3);
}

TEST(ToolbarScaleFor, NothingFittingGivesOneEvenWhenOneDoesNotFit) {
    int asked_at_100 = 0;
    const auto need_w = [&asked_at_100](double s) {
        // Below 1.05 there is only the scale 1.0, so this counts how often its width is asked for.
        if (s < 1.05) ++asked_at_100;
        return 5000;
    };
    EXPECT_DOUBLE_EQ(toolbar_scale_for(1000, 900, need_w, rows_high(2)), 1.0);
    // 1.0 is what remains when nothing larger fits, so its width is never asked for, even though
    // 5000 px would not fit into 1000.
    EXPECT_EQ(asked_at_100, 0);
    // A window too low for any size gives 1.0 as well.
    EXPECT_DOUBLE_EQ(toolbar_scale_for(100000, 300, width_of(800), rows_high(2)), 1.0);
}

// A main window started from given toolbar settings. The mode is passed on unchecked, so a test
// can store one that does not exist.
struct SizedWindow {
    explicit SizedWindow(bool grouped, const char* mode = "auto")
        : stored({{"ui/toolbar_grouped", grouped}, {"ui/toolbar_labels", true}, {"ui/toolbar_size", mode}}) {
        // Made in the body, after the member stored has been built, so the window starts with the
        // settings already in place.
        w = std::make_unique<MainWindow>();
        w->guide().set_show_tool_guides(false);
        // Answers message boxes with OK at once, so no test waits for a click.
        pelmio::fake_dialogs(*w).box = [](auto...) { return QMessageBox::Ok; };
    }
    MainWindow* operator->() { return w.get(); }
    // The second bar of each pair, the one whose minimum height depends on the size mode. The
    // window owns the bars, so the pointers are good only while it lives.
    std::vector<QToolBar*> twins() const {
        std::vector<QToolBar*> out;
        for (const auto& [key, pair] : w->toolbars().pairs()) out.push_back(pair.second);
        return out;
    }

    // Declared before the window so that it is destroyed after it; swapping the two would end the
    // settings while the window still exists.
    settings_test::StoredSettings stored;
    std::unique_ptr<MainWindow> w;
};

TEST(ToolbarSize, AnUnknownStoredModeReadsAsAutomatic) {
    SizedWindow win(true, "huge");
    EXPECT_EQ(win->toolbars().size_mode(), QStringLiteral("auto"));
    EXPECT_TRUE(win->toolbars().menu_entries().size_actions.at(QStringLiteral("auto"))->isChecked());
}

TEST(ToolbarSize, WithoutGroupsEveryModeGivesOneAndSaysWhy) {
    SizedWindow win(false);
    // The last mode is "xl", so the message and the stored value checked after the loop are the
    // ones it leaves behind.
    for (const char* key : {"auto", "s", "m", "l", "xl"}) {
        win->toolbars().set_size_mode(QString::fromLatin1(key));
        EXPECT_DOUBLE_EQ(win->toolbars().scale(), 1.0) << key;
    }
    EXPECT_EQ(win->status_line()->currentMessage(),
              QStringLiteral("ツールバーの大きさ: 特大 (160%) (「グループごとに整理」の表示で効きます)"));
    // The choice is stored although it has no effect without groups.
    EXPECT_EQ(pelmio::setting_value(QStringLiteral("ui/toolbar_size")).toString(), QStringLiteral("xl"));
}

TEST(ToolbarSize, TheAutomaticModePinsTheMinimumHeightAFixedOneFreesIt) {
    SizedWindow win(true);
    win->resize(1400, 900);
    win->toolbars().autosize();
    // 67 is the height of a row at 100 %, the last column of the first case in the metrics table.
    for (QToolBar* bar : win.twins()) EXPECT_EQ(bar->minimumHeight(), 67) << bar->windowTitle().toStdString();

    win->toolbars().set_size_mode(QStringLiteral("l"));
    // 0 is Qt's value for no minimum height.
    for (QToolBar* bar : win.twins()) EXPECT_EQ(bar->minimumHeight(), 0) << bar->windowTitle().toStdString();
    EXPECT_DOUBLE_EQ(win->toolbars().scale(), 1.4);
    ASSERT_FALSE(win->toolbars().tool_groups().empty());
    // 32 is row_h at 1.4, which shows that the new scale reached the groups and not just the
    // controller.
    EXPECT_EQ(win->toolbars().tool_groups().front()->metrics().row_h, 32);
    EXPECT_EQ(win->status_line()->currentMessage(), QStringLiteral("ツールバーの大きさ: 大 (140%)"));
    EXPECT_TRUE(win->toolbars().menu_entries().size_actions.at(QStringLiteral("l"))->isChecked());
    EXPECT_FALSE(win->toolbars().menu_entries().size_actions.at(QStringLiteral("auto"))->isChecked());
}

TEST(ToolbarSize, TheAutomaticMessageGivesThePerCentInForce) {
    // Starts from a fixed mode, so choosing "auto" below is a real change that picks a scale anew.
    SizedWindow win(true, "s");
    win->resize(1400, 900);
    // Widths as if only 110 % fitted the window.
    auto& widths = win->toolbars().need_cache()[win->toolbars().need_key()];
    // The cache is keyed by whole per cents. lround is needed because the product of two doubles
    // can fall just under the whole number, which a plain cast would cut down by one. 100 % and
    // 110 % get 900 px and the rest 5000, so 1.1 is the largest that fits into 1400.
    for (double s : pelmio::TOOLBAR_SCALES) widths[static_cast<int>(std::lround(s * 100))] = s < 1.15 ? 900 : 5000;
    win->toolbars().set_size_mode(QStringLiteral("auto"));
    EXPECT_DOUBLE_EQ(win->toolbars().scale(), 1.1);
    EXPECT_EQ(win->status_line()->currentMessage(),
              QStringLiteral("ツールバーの大きさ: 自動 (いまは 110%・窓を広げると大きくなります)"));
}

TEST(ToolbarSize, MeasuringLeavesTheSizeInForceAndLabelsNeedLessWhenOff) {
    SizedWindow win(true);
    const int with_labels = win->toolbars().need_w(1.3);
    EXPECT_GT(with_labels, win->toolbars().need_w(1.0));
    // Asking for the width at 1.3 must not leave the groups at 1.3: they still have the 1.0 they
    // had before.
    EXPECT_DOUBLE_EQ(win->toolbars().tool_groups().front()->metrics().scale, 1.0);
    win->toolbars().toggle_text(false);
    EXPECT_LT(win->toolbars().need_w(1.3), with_labels);
}

TEST(ToolbarSize, ALabelSwitchMeasuresAgainAndSwitchingBackReuses) {
    SizedWindow win(true);
    // A copy of the key, so it still names the labelled state after the switch below.
    const auto labelled = win->toolbars().need_key();
    win->toolbars().need_w(1.2);
    // A width that could not come from a measurement: seen again only if reused.
    win->toolbars().need_cache()[labelled][120] = 12345;

    win->toolbars().toggle_text(false);
    EXPECT_NE(win->toolbars().need_key(), labelled);
    EXPECT_NE(win->toolbars().need_w(1.2), 12345);
    // One entry for each state of the labels: the switch adds a second and keeps the first.
    EXPECT_EQ(win->toolbars().need_cache().size(), 2u);

    win->toolbars().toggle_text(true);
    EXPECT_EQ(win->toolbars().need_key(), labelled);
    EXPECT_EQ(win->toolbars().need_w(1.2), 12345);

    // Hiding a toolbar changes the width needed, so the planted value must not come back even
    // though the labels are on again.
    win->toolbars().set_shown(QStringLiteral("ツール"), false);
    EXPECT_NE(win->toolbars().need_w(1.2), 12345);
}

TEST(ToolbarSize, AHiddenToolRowLeavesOneRowToCount) {
    SizedWindow win(true);
    // 104 is the row height at 1.6. The tool bar has a row to itself, so hiding it below halves
    // the height.
    EXPECT_EQ(win->toolbars().need_h(1.6), 2 * 104);
    win->toolbars().set_shown(QStringLiteral("ツール"), false);
    EXPECT_EQ(win->toolbars().need_h(1.6), 104);
}

TEST(ToolbarSize, TheScaleChosenOnShowIsTheOneEveryGroupHas) {
    // Wide enough to grow, as wide as the first window, too narrow for any growth.
    struct Case {
        int width;
        bool grows;
    };
    for (const Case& c : {Case{2600, true}, Case{1400, false}, Case{700, false}}) {
        SizedWindow win(true);
        // At 1400 px high the limit is 280 and two rows at 1.6 need 208, so the width alone
        // decides here.
        win->resize(c.width, 1400);
        win->show();
        const double scale = win->toolbars().scale();
        if (c.grows) {
            EXPECT_GT(scale, 1.0) << c.width;
        } else {
            // A bound and not an exact scale, because measured widths depend on the fonts at hand.
            EXPECT_LE(scale, 1.3) << c.width;
        }
        // Choosing again after the scale has been applied must give the same one, or the toolbars
        // would change size at the next occasion.
        EXPECT_DOUBLE_EQ(scale, win->toolbars().target_scale()) << c.width;
        ASSERT_FALSE(win->toolbars().tool_groups().empty());
        for (const pelmio::ToolGroup* group : win->toolbars().tool_groups())
            EXPECT_DOUBLE_EQ(group->metrics().scale, scale) << c.width << " " << group->caption().toStdString();
        win->hide();
    }
}

/// Counts the restyles of the tool groups: each scale applied to be measured gives one.
class RestyleCount : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        // Qt sends StyleChange to a widget when its style or style sheet changes. The filter sits
        // on every group, so one scale applied can add several to the count, and the test asks
        // only whether there were any.
        if (event->type() == QEvent::StyleChange) ++count;
        // False lets the event go on to the group, so counting does not disturb the restyle.
        return false;
    }
};

TEST(ToolbarSize, AWindowTooNarrowToGrowTriesNoLargerScale) {
    // Too narrow even at 100 %: nothing larger is applied to be measured.
    // Wide enough to grow: the scales tried are applied, the probe sees them.
    struct Case {
        int width;
        bool restyled;
    };
    for (const Case& c : {Case{700, false}, Case{2600, true}}) {
        SizedWindow win(true);
        win->resize(c.width, 1400);
        RestyleCount restyles;
        // Installed after the resize and before the show, so the count begins with what showing
        // the window sets off.
        for (pelmio::ToolGroup* group : win->toolbars().tool_groups()) group->installEventFilter(&restyles);
        win->show();
        EXPECT_EQ(restyles.count > 0, c.restyled) << c.width << " " << restyles.count;
        if (!c.restyled) {
            EXPECT_DOUBLE_EQ(win->toolbars().scale(), 1.0) << c.width;
        }
        // Taken off before the window is hidden, so later events no longer reach the counter.
        for (pelmio::ToolGroup* group : win->toolbars().tool_groups()) group->removeEventFilter(&restyles);
        win->hide();
    }
}

TEST(ToolbarSize, ShowingAndShrinkingTheWindowFollowTheWidth) {
    SizedWindow win(true);
    win->resize(1400, 900);
    win->show();
    const double shown = win->toolbars().scale();
    // 900 px high gives a limit of 180. Two rows need 172 at 1.3 but 182 at 1.4, so the height
    // stops the scale at 1.3 however wide the window is.
    EXPECT_LE(shown, 1.3);
    EXPECT_DOUBLE_EQ(win->toolbars().scale(), win->toolbars().target_scale());
    // A window narrower than the rows at 110 % shrinks at once within the resize.
    const int narrow = win->toolbars().need_w(1.1) - 1;
    win->resize(narrow, 900);
    // Runs whatever the resize has posted, so the scale read next is the settled one. The width is
    // one pixel short of 110 %, which leaves 1.0.
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(win->toolbars().scale(), 1.0);
    win->hide();
}

} // namespace
