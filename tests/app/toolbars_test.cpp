// The toolbars: the one-row bars and their grouped twins, the icons put on
// them, the name and form toggles and the menus that hide whole toolbars.
#include <QAction>
#include <QImage>
#include <QLayout>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "app/guide/guide_controller.h"
#include "app/icons/icons.h"
#include "app/window/main_window.h"
#include "app/toolbars/toolbars_controller.h"
#include "app/underlay/underlay_controller.h"
#include "app/status/status_bar_controller.h"
#include "app/theme/theme_controller.h"
#include "app/support/status_bar.h"
#include "app/menus/menus.h"
#include "app/toolbars/tool_group.h"
#include "core/base/settings.h"
#include "toolbar_rebuild.h"
#include "tests/support/fake_dialog_host.h"

using pelmio::GroupButton;
using pelmio::ToolbarMetrics;
using pelmio::ToolGroup;
using pelmio::MainWindow;
using pelmio::ToolMode;

namespace {

/// Keeps the stored toolbar settings of the user and puts them back.
class ToolbarSettings {
public:
    // Reads the three values in the order of KEYS, so saved_[i] belongs to KEYS[i]. The destructor
    // relies on that pairing, and a key added to KEYS is picked up by both loops.
    ToolbarSettings() {
        for (const char* key : KEYS) saved_.push_back(pelmio::setting_value(QString::fromLatin1(key)));
    }
    // Writes back what the constructor read. A key that had no stored value came back as an
    // invalid QVariant; it is removed, not written, so the next start sees it as unset again
    // instead of finding a value a test left behind.
    ~ToolbarSettings() {
        QSettings s(pelmio::SETTINGS_ORGANISATION, pelmio::SETTINGS_APPLICATION);
        for (std::size_t i = 0; i < std::size(KEYS); ++i) {
            if (saved_[i].isValid()) s.setValue(QString::fromLatin1(KEYS[i]), saved_[i]);
            else s.remove(QString::fromLatin1(KEYS[i]));
        }
    }

private:
    static constexpr const char* KEYS[] = {"ui/toolbar_labels", "ui/toolbar_grouped", "ui/toolbar_size"};
    std::vector<QVariant> saved_;
};

// A main window started from chosen toolbar settings, with lookups by the Japanese captions. A
// failed lookup records a test failure and returns null without ending the test, so callers that
// go on to use the result need a caption that exists, or their own ASSERT.
struct ToolbarWindow {
    // An empty optional leaves the stored value as it is. The settings must be written and synced
    // before MainWindow is made, because the window picks its toolbar form from them while it
    // starts.
    explicit ToolbarWindow(std::optional<bool> grouped = true, std::optional<bool> labels = true) {
        QSettings s(pelmio::SETTINGS_ORGANISATION, pelmio::SETTINGS_APPLICATION);
        if (grouped) s.setValue(QStringLiteral("ui/toolbar_grouped"), *grouped);
        if (labels) s.setValue(QStringLiteral("ui/toolbar_labels"), *labels);
        s.sync();
        w = std::make_unique<MainWindow>();
        w->guide().set_show_tool_guides(false);
        // Every message box asked for through this host is answered with Ok at once, so no test
        // waits for a user.
        pelmio::fake_dialogs(*w).box = [](auto...) { return QMessageBox::Ok; };
    }
    MainWindow* operator->() { return w.get(); }

    /// Builds the toolbars again as a build with the underlay has them.
    void rebuild_with_underlay() {
        pelmio::ConvertFeatures features;
        features.underlay = true;
        toolbar_test::rebuild_toolbars(*w, features);
    }

    QToolBar* one_row(const QString& key) { return pair(key).first; }
    QToolBar* twin(const QString& key) { return pair(key).second; }
    // The first of the pair is the one-row bar and the second its grouped twin. The pointers are
    // returned by value, so they can be kept while a test toggles between the forms.
    std::pair<QToolBar*, QToolBar*> pair(const QString& key) {
        for (const auto& [k, p] : w->toolbars().pairs())
            if (k == key) return p;
        ADD_FAILURE() << "no toolbar " << key.toStdString();
        return {nullptr, nullptr};
    }
    // Looks through the groups of all bars and returns the first with this caption, so a caption
    // has to be unique across the bars for the result to be clear.
    ToolGroup* group(const QString& caption) {
        for (ToolGroup* g : w->toolbars().tool_groups())
            if (g->caption() == caption) return g;
        ADD_FAILURE() << "no group " << caption.toStdString();
        return nullptr;
    }
    // Compares with the label painted on the grouped button, which may differ from the text of the
    // action behind it.
    GroupButton* grouped_button(const QString& label) {
        for (ToolGroup* g : w->toolbars().tool_groups())
            for (GroupButton* b : g->buttons())
                if (b->label() == label) return b;
        ADD_FAILURE() << "no grouped button " << label.toStdString();
        return nullptr;
    }

    // Declared before the window on purpose. Members are built in order and destroyed in reverse,
    // so the user's settings are read before the constructor body overwrites them, and are put
    // back only after the window is gone and can no longer write its own.
    ToolbarSettings keep;
    std::unique_ptr<MainWindow> w;
};

// Lists the buttons in the group's own order. What a group holds under extras() is left out.
QStringList labels_of(const ToolGroup& group) {
    QStringList out;
    for (const GroupButton* b : group.buttons()) out << b->label();
    return out;
}

/// The colour of the solid pixels of an icon; invalid when none is solid.
QColor toolbar_icon_colour(const QIcon& icon) {
    const QImage image = icon.pixmap(22, 22).toImage().convertToFormat(QImage::Format_ARGB32);
    // Scans row by row from the top and takes the first fully opaque pixel. Pixels on the smoothed
    // edge of a stroke have an alpha below 255 and are passed over, as they could not be compared
    // exactly with a theme colour.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() == 255) return image.pixelColor(x, y);
    return {};
}

TEST(Toolbars, EveryGroupedItemFindsTheButtonItMirrors) {
    // An item whose name matches no one-row button would drop out of its group unseen.
    ToolbarWindow win;
    for (const auto& [bar, groups] : pelmio::TOOLBAR_GROUPS)
        for (const pelmio::ToolbarGroupSpec& spec : groups) {
            const ToolGroup* group = win.group(spec.caption);
            ASSERT_NE(group, nullptr);
            // Each item of the specification has to end up either as a button or as an extra. With
            // five items and one unknown name the sum would be four, and the caption in the
            // message tells which group lost it.
            EXPECT_EQ(group->buttons().size() + group->extras().size(), spec.items.size()) << spec.caption.toStdString();
        }
}

// The window is not shown in this test, so isVisible() would be false for both forms. isHidden()
// reports whether a bar was hidden explicitly, which is what tells the two forms apart here.
TEST(Toolbars, BuildThePairsInOrderAndShowTheGroupedForm) {
    ToolbarWindow win;
    QStringList keys;
    for (const auto& [key, pair] : win->toolbars().pairs()) keys << key;
    EXPECT_EQ(keys, (QStringList{"基本操作", "PDF・色", "背景の濃さ", "ツール"}));
    // order() has one entry more than pairs(): the accent panel 変換・PDF has no twin and so is no
    // pair, yet it has its place in front of the others.
    EXPECT_EQ(win->toolbars().order(), QStringList{"変換・PDF"} + keys) << "the accent panel with the underlay's button first";
    EXPECT_NE(win->toolbars().accent_bar(), nullptr);
    for (const auto& [key, pair] : win->toolbars().pairs()) {
        EXPECT_TRUE(pair.first->isHidden()) << key.toStdString();
        EXPECT_FALSE(pair.second->isHidden()) << key.toStdString();
        EXPECT_FALSE(pair.first->isMovable());
    }
    // The tool bar begins a new row of the toolbar area; the break belongs to the one-row form.
    EXPECT_EQ(win->toolBarBreak(win.one_row(QStringLiteral("ツール"))), true);
    EXPECT_EQ(win->toolbars().cad_role_label()->objectName(), QStringLiteral("cadRoleLabel"));
    EXPECT_TRUE(win->toolbars().tool_buttons().at(ToolMode::SELECT)->isChecked());
}

TEST(Toolbars, GroupsCutTheirItemsIntoColumnsOfTwo) {
    ToolbarWindow win;
    ToolGroup* view = win.group(QStringLiteral("表示・補助"));
    ASSERT_TRUE(view);
    // shape() gives the number of cells in each column. Five items are cut into 2, 2 and 1, so an
    // odd count leaves the last column with a single cell.
    EXPECT_EQ(view->shape(), (std::vector<int>{2, 2, 1}));
    EXPECT_EQ(labels_of(*view), (QStringList{"全体表示", "レイヤ", "直交", "中心点", "中心線"}));
    EXPECT_EQ(labels_of(*win.group(QStringLiteral("文字"))), (QStringList{"文字", "複数行", "翻訳"}));
    // The group buttons mirror the one-row actions they stand for.
    EXPECT_EQ(win.grouped_button(QStringLiteral("中心点"))->source_action(), win->toolbars().tool_buttons().at(ToolMode::CENTER_POINT));
    EXPECT_EQ(win.grouped_button(QStringLiteral("直交"))->source_action(), win->toolbars().ortho_action());

    // Separators stand between groups only.
    for (const auto& [key, pair] : win->toolbars().pairs()) {
        const QList<QAction*> actions = pair.second->actions();
        ASSERT_FALSE(actions.isEmpty()) << key.toStdString();
        EXPECT_FALSE(actions.first()->isSeparator()) << key.toStdString();
        // A bar of n groups needs n - 1 separators, so three groups give two. The count alone
        // would also accept a separator at the front, which is why the first action is checked on
        // its own above.
        int groups = 0, separators = 0;
        for (QAction* a : actions) (a->isSeparator() ? separators : groups)++;
        EXPECT_EQ(separators, groups - 1) << key.toStdString();
    }
}

TEST(Toolbars, IconOnlyGroupedButtonsAreTwentyEightPixelsWide) {
    ToolbarWindow win(true, false);
    // At 100 %: the automatic size may enlarge the bars once the window shows.
    win->toolbars().set_size_mode(QStringLiteral("s"));
    win->show();
    // sizeHint() can be asked at any time, but width() is only meaningful once the layout has run,
    // and that needs the window on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.w.get()));
    GroupButton* open = win.grouped_button(QStringLiteral("開く"));
    ASSERT_FALSE(open->icon().isNull());
    EXPECT_FALSE(open->shows_text());
    // These are the figures of ToolbarMetrics at scale 1.0: 28 for icon_only_w and 23 for row_h.
    // They change together with the table in the metrics test below.
    EXPECT_EQ(open->sizeHint(), QSize(28, 23));
    EXPECT_EQ(open->width(), 28);

    win->toolbars().toggle_text(true);
    EXPECT_TRUE(open->shows_text());
    // The sum is 28, the width of the button with its icon alone: 16 for the icon and 12 for the
    // space around it. With the name shown the hint has to be wider than that.
    EXPECT_GT(open->sizeHint().width(), 3 + 16 + 4 + 5);
    // Compared as text, because QSettings may hand a stored bool back as a bool or as the string
    // "true", depending on the storage format. toString() gives the same result for both.
    EXPECT_EQ(pelmio::setting_value(QStringLiteral("ui/toolbar_labels")).toString(), QStringLiteral("true"));

    // A button without an icon keeps its name even with names off.
    QAction bare(QStringLiteral("名前"));
    // One column with one cell. The action has a text but no icon, and it is declared before the
    // group so that it outlives the button that refers to it.
    ToolGroup group(QStringLiteral("見出し"), {{std::make_pair(&bare, QStringLiteral("短い"))}},
                     QStringLiteral("#378ADD"));
    group.set_show_text(false);
    EXPECT_TRUE(group.buttons().front()->shows_text());
    EXPECT_EQ(group.buttons().front()->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
}

// The switch has four faces that must agree: the canvas flag, the grouped button, the one-row
// button and the button in the status bar. The first click comes from the grouped form and the
// second from the one-row form, so both directions are covered.
TEST(Toolbars, TheOrthoButtonIsOneSwitchInBothForms) {
    ToolbarWindow win;
    GroupButton* grouped = win.grouped_button(QStringLiteral("直交"));
    QToolBar* basic = win.one_row(QStringLiteral("基本操作"));
    // QToolBar makes its own button for a plain action, and widgetForAction() is the way to reach
    // it. The cast gives null if the widget is no button, which the next line catches.
    auto* one_row = qobject_cast<QAbstractButton*>(basic->widgetForAction(win->toolbars().ortho_action()));
    ASSERT_TRUE(grouped && one_row);

    QTest::mouseClick(grouped, Qt::LeftButton);
    EXPECT_TRUE(win->canvas()->ortho_mode);
    EXPECT_TRUE(one_row->isChecked());
    EXPECT_EQ(win->toolbars().ortho_action()->text(), QStringLiteral("直交 ON"));
    EXPECT_TRUE(win->status_bar().stat_ortho()->isChecked());

    // The one-row bar is hidden in the grouped form, so the button is pressed through click() and
    // not with a mouse event.
    one_row->click();
    EXPECT_FALSE(win->canvas()->ortho_mode);
    EXPECT_FALSE(grouped->isChecked());
    EXPECT_EQ(win->toolbars().ortho_action()->text(), QStringLiteral("直交 OFF"));
}

TEST(Toolbars, ToolButtonsFollowTheActiveToolInBothForms) {
    ToolbarWindow win;
    GroupButton* line = win.grouped_button(QStringLiteral("直線"));
    GroupButton* select = win.grouped_button(QStringLiteral("選択"));
    ASSERT_TRUE(select->isChecked());
    QTest::mouseClick(line, Qt::LeftButton);
    EXPECT_EQ(win->tool_mode(), ToolMode::LINE) << win->status_line()->currentMessage().toStdString();
    EXPECT_TRUE(line->isChecked());
    EXPECT_FALSE(select->isChecked());
    // Here the tool is changed from code and no button is pressed. The buttons still have to
    // follow: CIRCLE_3P lights the button labelled 円 and the line button goes out.
    ASSERT_TRUE(win->set_tool(ToolMode::CIRCLE_3P));
    EXPECT_TRUE(win.grouped_button(QStringLiteral("円"))->isChecked());
    EXPECT_FALSE(line->isChecked());
}

TEST(Toolbars, TheTwoOpacitySlidersMoveTogether) {
    ToolbarWindow win;
    // Has to come before the lookups below, so that the sliders, pairs and groups belong to the
    // rebuilt bars.
    win.rebuild_with_underlay();
    ASSERT_TRUE(win->underlay().slider() && win->underlay().grouped_slider());
    QStringList keys;
    for (const auto& [key, pair] : win->toolbars().pairs()) keys << key;
    EXPECT_EQ(keys, (QStringList{"基本操作", "PDF・色", "背景の濃さ", "ツール"}));
    EXPECT_EQ(win->underlay().grouped_slider()->value(), 40);
    // Each slider is moved once and the other is read. QSlider sends no valueChanged when it is
    // set to the value it already has, so two sliders that set each other come to rest after one
    // step.
    win->underlay().slider()->setValue(65);
    EXPECT_EQ(win->underlay().grouped_slider()->value(), 65);
    win->underlay().grouped_slider()->setValue(12);
    EXPECT_EQ(win->underlay().slider()->value(), 12);
    ToolGroup* under = win.group(QStringLiteral("背景 (下絵)"));
    ASSERT_TRUE(under);
    EXPECT_EQ(under->shape(), (std::vector<int>{2}));
    EXPECT_EQ(under->extras().size(), 1u);
}

// What the user hides is the bar as such, not one of its forms. The choice has to outlast a change
// between the grouped and the one-row form, and showing the bar again must bring back only the
// form in use.
TEST(Toolbars, ABarHiddenFromThePopupStaysHiddenInBothForms) {
    ToolbarWindow win;
    ASSERT_TRUE(win->toolbars().menu_entries().display_menu);
    // createPopupMenu() leaves the menu to its caller, so the unique_ptr deletes it. The entry
    // found in it is also in the display menu.
    std::unique_ptr<QMenu> popup(win->createPopupMenu());
    QAction* entry = nullptr;
    for (QAction* a : popup->actions())
        if (a->text() == QStringLiteral("PDF・色 ツールバー")) entry = a;
    ASSERT_TRUE(entry);
    EXPECT_TRUE(win->toolbars().menu_entries().display_menu->actions().contains(entry)) << "one entry serves both menus";
    EXPECT_TRUE(popup->actions().contains(win->toolbars().menu_entries().grouped));
    entry->trigger();
    EXPECT_FALSE(entry->isChecked());
    const auto [bar, twin] = win.pair(QStringLiteral("PDF・色"));
    EXPECT_TRUE(bar->isHidden());
    EXPECT_TRUE(twin->isHidden());
    // Changing the form swaps the bars that are shown: the one-row tool bar appears and its twin
    // goes. The pair of PDF・色 is left out of the swap because its entry is unchecked.
    win->toolbars().toggle_grouped(false);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_TRUE(twin->isHidden());
    EXPECT_FALSE(win.one_row(QStringLiteral("ツール"))->isHidden());
    EXPECT_TRUE(win.twin(QStringLiteral("ツール"))->isHidden());
    EXPECT_FALSE(win->toolbars().menu_entries().grouped->isChecked());
    EXPECT_EQ(pelmio::setting_value(QStringLiteral("ui/toolbar_grouped")).toString(), QStringLiteral("false"));
    // The entry is checked again while the one-row form is active, so it is the one-row bar that
    // comes back.
    entry->trigger();
    EXPECT_FALSE(bar->isHidden());
}

// Both settings are stored as false before the window is built, so nothing is toggled here. This
// checks the start-up path alone, where the other tests change the form or the names at run time.
TEST(Toolbars, StoredSettingsChooseTheFormAtStart) {
    ToolbarWindow win(false, false);
    EXPECT_FALSE(win->toolbars().is_grouped());
    EXPECT_FALSE(win.one_row(QStringLiteral("基本操作"))->isHidden());
    EXPECT_TRUE(win.twin(QStringLiteral("基本操作"))->isHidden());
    EXPECT_EQ(win.one_row(QStringLiteral("基本操作"))->toolButtonStyle(), Qt::ToolButtonIconOnly);
}

TEST(Toolbars, SymbolsLeaveTheTextsOnceAndIconsFollowTheTheme) {
    ToolbarWindow win;
    // The key of named_actions() is the name without a symbol, and after start-up the text of the
    // action has to equal it.
    QAction* fit = win->toolbars().named_actions().at(QStringLiteral("全体"));
    EXPECT_EQ(fit->text(), QStringLiteral("全体"));
    // The leading M belongs to the name, so taking symbols off the texts must not remove it.
    EXPECT_EQ(win->toolbars().named_actions().at(QStringLiteral("Mテキスト"))->text(), QStringLiteral("Mテキスト"));
    EXPECT_EQ(win->toolbars().named_actions().at(QStringLiteral("レイヤ"))->text(), QStringLiteral("レイヤ"));
    EXPECT_FALSE(win->toolbars().named_actions().at(QStringLiteral("レイヤ"))->icon().isNull());
    // The window starts with the dark theme, where the strokes are light. After the change below
    // the same icon has to be drawn in the dark stroke colour.
    EXPECT_EQ(toolbar_icon_colour(win->toolbars().undo_action()->icon()), QColor(QStringLiteral("#e6e6e9")));

    win->theme().toggle_theme();  // to the light theme
    // A second pass over the same actions. It has to exchange the icons but leave the texts alone,
    // since the symbols were already taken off in the first pass.
    win->toolbars().apply_icons();
    EXPECT_EQ(fit->text(), QStringLiteral("全体"));
    EXPECT_EQ(toolbar_icon_colour(win->toolbars().undo_action()->icon()), QColor(QStringLiteral("#1f2430")));
    EXPECT_EQ(win.group(QStringLiteral("編集"))->theme(), QStringLiteral("light"));
}

TEST(Toolbars, ButtonsOfUnbuiltFeaturesStayDisabled) {
    ToolbarWindow win;
    EXPECT_TRUE(win->toolbars().named_actions().at(QStringLiteral("開く"))->isEnabled());
    for (const pelmio::CommandId id : win->toolbars().unbuilt()) EXPECT_NE(id, pelmio::CommandId::none);
    QAction* print = win->toolbars().named_actions().at(QStringLiteral("印刷"));
    // Which commands are unbuilt depends on the build, so the expectation is taken from the list
    // itself. The test holds whether printing is part of the build or not: built means enabled,
    // unbuilt means disabled with the reason as tooltip.
    const bool print_unbuilt = std::find(win->toolbars().unbuilt().begin(), win->toolbars().unbuilt().end(),
                                         pelmio::CommandId::print_pdf) != win->toolbars().unbuilt().end();
    EXPECT_EQ(print->isEnabled(), !print_unbuilt);
    if (print_unbuilt) { EXPECT_EQ(print->toolTip(), pelmio::not_built_reason(pelmio::CommandId::print_pdf)); }
    EXPECT_FALSE(win->toolbars().undo_action()->isEnabled()) << "nothing to undo yet";
}

TEST(ToolGroup, RefusesAColumnOfMoreThanTwoCells) {
    QAction a, b, c;
    // Wraps an action and a short label as a cell, the form in which the constructor takes a
    // button.
    const auto cell = [](QAction* action) { return ToolGroup::Cell(std::make_pair(action, QStringLiteral("x"))); };
    // EXPECT_THROW would not give access to the message. The exception is caught by hand so that
    // the test can check that it names the group, which leads to the faulty table entry.
    try {
        ToolGroup group(QStringLiteral("寸法"), {{cell(&a), cell(&b), cell(&c)}}, QStringLiteral("#7F77DD"));
        FAIL() << "a column of three was taken";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("寸法"), std::string::npos);
    }
}

// At 1.5 the base sizes 23, 15 and 5 become 34.5, 22.5 and 7.5, and the table expects 34, 22 and
// 8: a half goes to the even neighbour. Ordinary rounding would give 35 and 23 for the first two.
TEST(ToolbarMetrics, ScaleRoundsHalvesToEven) {
    struct Case { double scale; int row_h, icon, pad_r, cap_h, icon_only_w; double font_pt, cap_pt; int group_h, accent_btn_h; };
    // group_h is built from rounded parts, two rows, the caption and 2 more: at 1.5 that is 34 +
    // 34 + 22 + 2 = 92, while 63 x 1.5 would be 94.5. The figures for 2.0 are those of a factor of
    // 1.6, as in 23 x 1.6 = 36.8, so 37. Font sizes go in half points: 9 x 1.6 = 14.4 becomes
    // 14.5.
    for (const Case& c : {Case{1.0, 23, 16, 5, 15, 28, 9.0, 8.0, 63, 43}, Case{1.1, 25, 18, 6, 16, 31, 10.0, 9.0, 68, 47},
                          Case{1.5, 34, 24, 8, 22, 42, 13.5, 12.0, 92, 65}, Case{2.0, 37, 26, 8, 24, 45, 14.5, 13.0, 100, 72}}) {
        const ToolbarMetrics m(c.scale);
        EXPECT_EQ(m.row_h, c.row_h) << c.scale;
        EXPECT_EQ(m.icon, c.icon) << c.scale;
        EXPECT_EQ(m.pad_r, c.pad_r) << c.scale;
        EXPECT_EQ(m.cap_h, c.cap_h) << c.scale;
        EXPECT_EQ(m.icon_only_w, c.icon_only_w) << c.scale;
        EXPECT_DOUBLE_EQ(m.font_pt, c.font_pt) << c.scale;
        EXPECT_DOUBLE_EQ(m.cap_pt, c.cap_pt) << c.scale;
        EXPECT_EQ(m.group_h, c.group_h) << c.scale;
        EXPECT_EQ(m.accent_btn_h, c.accent_btn_h) << c.scale;
    }
}

} // namespace
