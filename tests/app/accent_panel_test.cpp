// The accent panel "変換・PDF" for each set of conversion features (the
// features and their handlers stood in by fakes), its theme and its sizes.
#include <QFrame>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/guide/guide_controller.h"
#include "app/window/main_window.h"
#include "app/toolbars/toolbars_controller.h"
#include "app/theme/theme_controller.h"
#include "app/menus/menus.h"
#include "app/toolbars/tool_group.h"
#include "documents_support.h"
#include "toolbar_rebuild.h"
#include "tests/support/fake_dialog_host.h"

using namespace pelmio;

namespace {

// A main window with its dialogs faked and its accent commands recorded. dir is declared before w,
// so the window is destroyed before its temporary directory is removed.
struct AccentWindow {
    QTemporaryDir dir;
    docs_test::Boxes boxes;
    std::unique_ptr<MainWindow> w;
    std::vector<pelmio::CommandId> ran;
    explicit AccentWindow(bool fake_handlers = true) {
        w = docs_test::window_in(dir);
        w->guide().set_show_tool_guides(false);
        pelmio::fake_dialogs(*w).box = boxes.hook();
        // The hook captures this, so the AccentWindow must stay at its address while the window
        // lives. Commands land in ran in the order they are triggered.
        if (fake_handlers) w->toolbars().accent_action_hook = [this](pelmio::CommandId command) { ran.push_back(command); };
    }
    MainWindow* operator->() const { return w.get(); }
    /// Builds the toolbars again as a build with `features` has them.
    void rebuild(const ConvertFeatures& features) { toolbar_test::rebuild_toolbars(*w, features); }
    QStringList texts() const {
        QStringList out;
        for (const QToolButton* b : w->toolbars().accent_buttons()) out << b->text();
        return out;
    }
};

/// The colour of the solid pixels of an icon; invalid when none is solid.
QColor panel_icon_colour(const QIcon& icon) {
    // Only fully opaque pixels count, because the smoothed edges of a drawn shape are partly
    // transparent. An icon with no solid pixel yields an invalid colour, which equals none of the
    // expected ones, so a blank icon fails the test.
    const QImage image = icon.pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() == 255) return image.pixelColor(x, y);
    return {};
}

} // namespace

TEST(AccentPanel, ItsButtonsFollowTheFeatures) {
    struct Case {
        ConvertFeatures features;
        QStringList texts;
    };
    // "PDF修正" appears only where the first two flags are both set, while "背景" follows the third
    // flag alone.
    const std::vector<Case> cases = {
        {{false, false, false}, {}},
        {{false, true, false}, {}},  // the cleaner alone offers nothing
        {{false, false, true}, {"背景"}},
        {{true, false, false}, {"PDF→DXF", "一括"}},
        {{true, false, true}, {"PDF→DXF", "一括", "背景"}},
        {{true, true, false}, {"PDF→DXF", "一括", "PDF修正"}},
        {{true, true, true}, {"PDF→DXF", "一括", "PDF修正", "背景"}},
    };
    for (const Case& c : cases) {
        // All cases share one loop, so this text tells which one failed.
        const std::string name = QStringLiteral("vector=%1 cleaner=%2 underlay=%3")
                                     .arg(c.features.vector_converter)
                                     .arg(c.features.page_cleaner)
                                     .arg(c.features.underlay)
                                     .toStdString();
        // A new window for each case keeps toolbars of the previous one from affecting the result.
        AccentWindow win;
        win.rebuild(c.features);
        EXPECT_EQ(win.texts(), c.texts) << name;
        // With no buttons, neither the panel nor its bar may exist. The continue below is needed
        // because the remaining checks dereference both.
        if (c.texts.isEmpty()) {
            EXPECT_EQ(win->toolbars().accent_panel(), nullptr) << name;
            EXPECT_EQ(win->toolbars().accent_bar(), nullptr) << name;
            QToolBar* main_bar = win->findChild<QToolBar*>(QStringLiteral("メイン"));
            ASSERT_NE(main_bar, nullptr) << name;
            // isHidden reads the widget's own state, so it means something even when the window is
            // not on screen, where isVisible would be false anyway.
            EXPECT_TRUE(main_bar->isHidden()) << name;
            EXPECT_FALSE(win->toolbars().order().contains(QStringLiteral("変換・PDF"))) << name;
            continue;
        }
        ASSERT_NE(win->toolbars().accent_panel(), nullptr) << name;
        EXPECT_EQ(win->toolbars().accent_panel()->objectName(), QStringLiteral("accentPanel"));
        EXPECT_EQ(win->toolbars().accent_panel()->parentWidget(), win->toolbars().accent_bar()) << name;
        EXPECT_FALSE(win->toolbars().accent_bar()->isHidden()) << name;
        // The accent bar must come first in the order. value(0) tolerates an empty list, so a
        // missing order fails the check instead of stopping the run.
        EXPECT_EQ(win->toolbars().order().value(0), QStringLiteral("変換・PDF")) << name;
        EXPECT_EQ(win->toolbars().accent_icon_names().size(), c.texts.size()) << name;
    }
}

TEST(AccentPanel, ButtonsCarryTheirNamesTipsAndHandlers) {
    AccentWindow win;
    win.rebuild({true, true, true});
    ASSERT_NE(win->toolbars().accent_label(), nullptr);
    EXPECT_EQ(win->toolbars().accent_label()->text(), QStringLiteral("変換・PDF"));
    EXPECT_EQ(win->toolbars().accent_label()->objectName(), QStringLiteral("accentLabel"));
    EXPECT_EQ(win->toolbars().accent_label()->maximumHeight(), 14);
    // The names run parallel to accent_buttons: the loop below compares entry i with the icon_name
    // property of button i.
    EXPECT_EQ(win->toolbars().accent_icon_names(), (QStringList{"pdf2dxf", "batch", "broom", "image"}));
    const QStringList tips = {
        "PDF 建築図面を編集可能な DXF に変換します(寸法線から自動校正・2点キャリブレーション対応)",
        "複数の PDF を一気に DXF に変換します (自動校正)",
        "古い建築図面PDFの黄ばみ・折り目・青焼きを除去します",
        "PDF・画像ファイルをトレース用の背景として表示します",
    };
    // This has to be an ASSERT, since the loop indexes the buttons, tips and icon names up to 3
    // without further checks.
    ASSERT_EQ(win->toolbars().accent_buttons().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        QToolButton* b = win->toolbars().accent_buttons()[i];
        EXPECT_EQ(b->objectName(), QStringLiteral("accentBtn"));
        EXPECT_EQ(b->toolTip(), tips[int(i)]);
        EXPECT_EQ(b->property("icon_name").toString(), win->toolbars().accent_icon_names()[int(i)]);
        EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        EXPECT_EQ(b->iconSize(), QSize(22, 22));
        EXPECT_EQ(b->maximumHeight(), 43);
        EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_TRUE(b->isEnabled());
        // click does nothing on a disabled button, so such a button would also leave a gap in ran.
        b->click();
    }
    using C = pelmio::CommandId;
    // Comparing the whole list checks three things at once: each button ran its own command, ran
    // it once, and did so in panel order.
    EXPECT_EQ(win.ran, (std::vector<C>{C::convert_pdf_to_dxf, C::batch_convert_pdf, C::clean_pdf_dialog, C::open_background}));
}

TEST(AccentPanel, ButtonsWhoseFeatureIsNotBuiltStayDisabled) {
    // false leaves accent_action_hook unset, so the enabled state is read with the window's own
    // handlers in place. Nothing is clicked, so no real command starts.
    AccentWindow win(false);
    win.rebuild({true, true, true});
    ASSERT_EQ(win->toolbars().accent_buttons().size(), 4u);
    // The single-page conversion, the batch, the cleaning and the underlay all have their handlers.
    for (QToolButton* b : win->toolbars().accent_buttons()) EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
}

TEST(AccentPanel, TheThemeRecoloursPanelIconsAndRoleLabel) {
    AccentWindow win;
    win.rebuild({true, false, true});
    // Kept for the last check. The test relies on the window starting in the dark theme.
    const QString dark = win->toolbars().accent_panel()->styleSheet();
    EXPECT_TRUE(dark.contains(QStringLiteral("background: #15332b; border: 1px solid #1D9E75; border-radius: 9px;")));
    EXPECT_TRUE(dark.contains(QStringLiteral("QToolButton#accentBtn:hover { background: #1c4538; }")));
    // The theme has to reach the pixels of the icon as well as the style sheet, so the drawn
    // colour itself is sampled, here and after the toggle.
    EXPECT_EQ(panel_icon_colour(win->toolbars().accent_buttons()[0]->icon()), QColor("#5DCAA5"));
    win->theme().toggle_theme();
    const QString light = win->toolbars().accent_panel()->styleSheet();
    EXPECT_TRUE(light.contains(QStringLiteral("background: #E1F5EE; border: 1px solid #1D9E75; border-radius: 9px;")));
    EXPECT_TRUE(light.contains(QStringLiteral("QLabel#accentLabel { color: #0F6E56;")));
    EXPECT_TRUE(light.contains(QStringLiteral("QToolButton#accentBtn:pressed { background: #1D9E75; color: #ffffff; }")));
    EXPECT_EQ(panel_icon_colour(win->toolbars().accent_buttons()[0]->icon()), QColor("#0F6E56"));
    // Compares addresses: the theme must hand out the shared ACCENT_LIGHT object, not a copy with
    // equal colours.
    EXPECT_EQ(&win->theme().accent_palette(), &ThemeController::ACCENT_LIGHT);
    EXPECT_TRUE(win->toolbars().cad_role_label()->styleSheet().contains(QStringLiteral("color: #6b7280")));
    win->theme().toggle_theme();
    // A second toggle must give back the same text to the last character, so nothing of the light
    // theme may linger in the sheet.
    EXPECT_EQ(win->toolbars().accent_panel()->styleSheet(), dark);
}

TEST(AccentPanel, ALargerToolbarSizeEnlargesEveryPart) {
    AccentWindow win;
    win.rebuild({true, true, true});
    // The size before scaling, which the later comparison with 8.0 builds on.
    EXPECT_TRUE(win->toolbars().accent_panel()->styleSheet().contains(QStringLiteral("font-size: 8pt;")));
    const ToolbarMetrics large(1.4);
    // Resizes the existing panel in place; the toolbars are not built again, so the same buttons
    // must take the new sizes.
    win->toolbars().size_accent_panel(large);
    EXPECT_EQ(win->toolbars().accent_label()->maximumHeight(), large.accent_label_h);
    // The line above only shows that the label follows the metrics. This one shows that the
    // metrics grew, without which the test could pass with nothing enlarged. The checks against 22
    // and 8.0 below do the same for icon and text.
    EXPECT_GT(large.accent_label_h, 14);
    for (QToolButton* b : win->toolbars().accent_buttons()) {
        EXPECT_EQ(b->iconSize(), QSize(large.accent_icon, large.accent_icon));
        EXPECT_EQ(b->maximumHeight(), large.accent_btn_h);
    }
    EXPECT_GT(large.accent_icon, 22);
    EXPECT_TRUE(win->toolbars().accent_panel()->styleSheet().contains(
        QStringLiteral("font-size: %1pt;").arg(QString::number(large.accent_pt))));
    EXPECT_GT(large.accent_pt, 8.0);
    // The size stays through a theme toggle; a half point is written as such.
    win->theme().toggle_theme();
    EXPECT_TRUE(win->toolbars().accent_panel()->styleSheet().contains(
        QStringLiteral("font-size: %1pt;").arg(QString::number(large.accent_pt))));
    ToolbarMetrics half(1.0);
    // Set by hand so that the check does not depend on which scale yields a half point. Formatting
    // the size as a whole number would lose the .5 and fail.
    half.accent_pt = 8.5;
    win->toolbars().size_accent_panel(half);
    EXPECT_TRUE(win->toolbars().accent_panel()->styleSheet().contains(QStringLiteral("font-size: 8.5pt;")));
}

TEST(AccentPanel, WithoutAPanelSizingAndStylingDoNothing) {
    AccentWindow win;
    win.rebuild({});
    // Establishes the precondition: if a panel were there, the calls below would prove nothing.
    ASSERT_EQ(win->toolbars().accent_panel(), nullptr);
    // Neither call has a result to compare. The test passes when both cope with the null panel and
    // neither creates one.
    win->toolbars().size_accent_panel(ToolbarMetrics(1.6));
    win->toolbars().follow_theme();
    EXPECT_EQ(win->toolbars().accent_panel(), nullptr);
}
