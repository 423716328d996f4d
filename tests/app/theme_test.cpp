// The two themes: their sheets from the one rule list, the glyph images in
// this user's temporary folder, and the toggle with what follows it.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/guide/guide_controller.h"
#include "app/guide/guide_panel.h"
#include "app/window/main_window.h"
#include "app/toolbars/toolbars_controller.h"
#include "app/window/scene_controller.h"
#include "app/status/status_bar_controller.h"
#include "app/theme/theme_controller.h"
#include "app/support/status_bar.h"
#include "app/theme/theme_images.h"
#include "app/theme/theme_sheet.h"
#include "app/toolbars/tool_group.h"
#include "documents_support.h"
#include "settings_support.h"
#include "app/welcome/welcome_page.h"
#include "tests/support/fake_dialog_host.h"

using namespace pelmio;

namespace {

/// The selectors of a sheet, one per rule, in order.
QStringList selectors_of(const QString& sheet) {
    QStringList out;
    // This relies on the sheet having one rule per line: the text before the first brace is the
    // selector, so "QMenu::item:selected { ... }" gives "QMenu::item:selected".
    for (const QString& line : sheet.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        out << line.left(line.indexOf(QLatin1Char('{'))).trimmed();
    return out;
}

/// A window whose glyph images go to a folder of the test.
struct ThemeWindow {
    // Declared ahead of the window, so it is constructed before the window and destroyed after it.
    // Keep that order, or the window could be built without this setting.
    settings_test::StoredSettings automatic{{"ui/canvas_bg", ""}};
    QTemporaryDir dir;
    docs_test::Boxes boxes;
    std::unique_ptr<MainWindow> w;
    // The window already exists when the image root is set, so the dark theme is applied once more
    // at the end. That makes the sheet point at glyphs under the test's root. A test that plants
    // files there must do so before it constructs this.
    explicit ThemeWindow(const QString& image_root = {}) {
        w = docs_test::window_in(dir);
        w->guide().set_show_tool_guides(false);
        pelmio::fake_dialogs(*w).box = boxes.hook();
        w->theme().theme_image_root = image_root.isEmpty() ? dir.path() : image_root;
        w->theme().apply_dark_theme();
    }
    MainWindow* operator->() const { return w.get(); }
    // This follows the fixture's own folder. Tests that pass an image root build the path from
    // that root themselves.
    QString images() const { return QDir(dir.path()).filePath(QStringLiteral("pelmio_ui")); }
};

// Each channel is compared by itself and alpha is ignored. With tolerance 12, a red of 100 matches
// 88 to 112, and one channel outside its range is enough to fail.
bool close_to(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

/// Whether some opaque pixel of `image` has nearly the colour `colour`.
bool has_pixel_near(const QImage& image, const QColor& colour, int tolerance = 12) {
    // One known format with plain alpha lets grabbed widgets and drawn glyphs be compared in the
    // same way.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const QColor c = argb.pixelColor(x, y);
            // Pixels with alpha of 200 or less are passed over, so the half-transparent edge of a
            // smoothed shape cannot count as a match.
            if (c.alpha() > 200 && close_to(c, colour, tolerance)) return true;
        }
    return false;
}

} // namespace

TEST(ThemeSheets, BothHaveTheSameRulesInTheSameOrderWithTheirOwnColours) {
    const QString dark = build_theme_sheet(dark_theme_colours());
    const QString light = build_theme_sheet(light_theme_colours());
    EXPECT_EQ(selectors_of(dark), selectors_of(light));
    // Equal selector lists could both lack the same rule. Comparing the count with the rule list
    // rules that out.
    EXPECT_EQ(selectors_of(dark).size(), theme_rules().size());
    EXPECT_FALSE(dark.contains(QLatin1Char('@')));
    EXPECT_FALSE(light.contains(QLatin1Char('@')));
    EXPECT_TRUE(dark.contains("QMainWindow, QWidget { background-color: #1e1f22; color: #e6e6e9; font-size: 10pt; }"));
    EXPECT_TRUE(light.contains("QMainWindow, QWidget { background-color: #f7f8fa; color: #1f2430; font-size: 10pt; }"));
    EXPECT_TRUE(dark.contains("QMenu::item:selected { background-color: #3b82f6; color: #ffffff; }"));
    EXPECT_TRUE(light.contains("QMenu::item:selected { background-color: #2d7ff9; color: #ffffff; }"));
    EXPECT_TRUE(light.contains("QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: top right;"
                               " width: 22px; border: none; border-left: 1px solid #d0d4dc; }"));
    // Every font size is 10pt; no rule names a font family.
    for (const QString& sheet : {dark, light}) {
        // The capture runs up to the semicolon, so each font size in the sheet is compared. The
        // loop alone would accept a sheet with no font size, but the main window rule checked
        // above already contains one.
        const QRegularExpression size(QStringLiteral("font-size: ([^;]+);"));
        for (auto it = size.globalMatch(sheet); it.hasNext();) EXPECT_EQ(it.next().captured(1), QStringLiteral("10pt"));
        EXPECT_FALSE(sheet.contains(QStringLiteral("font-family")));
    }
    // The four declarations only one theme has.
    EXPECT_TRUE(dark.contains("titlebar-close-icon: none;"));
    // The name is searched without a value, so the declaration must be absent from the light
    // sheet, not merely set to something else.
    EXPECT_FALSE(light.contains("titlebar-close-icon"));
    EXPECT_TRUE(light.contains("QPushButton { background-color: #ffffff; color: #1f2430; border: 1px solid #e2e4e9;"));
    EXPECT_TRUE(dark.contains("QPushButton { background-color: #2f3136; color: #e6e6e9; border: none;"));
    EXPECT_TRUE(light.contains("QPushButton:default { background-color: #2d7ff9; color: #ffffff; border: none; }"));
    // The searched text stops at the word border, so any border declaration following the colour
    // in the dark rule would be caught, whatever its value.
    EXPECT_FALSE(dark.contains("QPushButton:default { background-color: #3b82f6; color: #ffffff; border"));
    EXPECT_TRUE(light.contains("margin: -6px 0px; border: 1px solid #c5c8cf; }"));
    // The handle's border colour must not occur anywhere in the dark sheet.
    EXPECT_FALSE(dark.contains("#c5c8cf"));
    // Six image places wait for their paths.
    for (const QString& place : {PLACE_COMBO_ARROW, PLACE_TOOLBAR_EXT, PLACE_SPIN_UP, PLACE_SPIN_DOWN,
                                 PLACE_SPIN_UP_DISABLED, PLACE_SPIN_DOWN_DISABLED})
        EXPECT_EQ(dark.count(place), 1) << place.toStdString();
}

TEST(ThemeSheets, ARoleTheThemeLacksIsAnErrorNotAnEmptyColour) {
    // This is a copy, so erasing a role leaves the shared light colours untouched for the tests
    // that run after it.
    ThemeColours partial = light_theme_colours();
    partial.roles.erase(partial.roles.begin());  // "bg"
    EXPECT_THROW(build_theme_sheet(partial), std::logic_error);
}

TEST(ThemeSheets, ImagePlacesTakeQuotedPathsOrLoseTheirDeclaration) {
    // The place stands inside quotes in the rule. They are what lets a path with blanks or
    // parentheses through, as the first case shows.
    const QString rule = QStringLiteral("QComboBox::down-arrow { image: url(\"%combo_arrow%\"); width: 10px; height: 6px; }");
    EXPECT_EQ(fill_image_place(rule, PLACE_COMBO_ARROW, QStringLiteral("/t/my dir (1)/a.png")),
              QStringLiteral("QComboBox::down-arrow { image: url(\"/t/my dir (1)/a.png\"); width: 10px; height: 6px; }"));
    // An empty path takes out the whole image declaration with its semicolon, while the width and
    // height stay. A url left without a path would not do.
    EXPECT_EQ(fill_image_place(rule, PLACE_COMBO_ARROW, QString()),
              QStringLiteral("QComboBox::down-arrow { width: 10px; height: 6px; }"));
    // A quote would end the url early: Qt's own glyph is safer.
    EXPECT_EQ(fill_image_place(rule, PLACE_COMBO_ARROW, QStringLiteral("/t/a\"b.png")),
              QStringLiteral("QComboBox::down-arrow { width: 10px; height: 6px; }"));
    // The last declaration of a rule, without a following semicolon.
    EXPECT_EQ(fill_image_place(QStringLiteral("A { x: 1; image: url(\"%combo_arrow%\") }"), PLACE_COMBO_ARROW, {}),
              QStringLiteral("A { x: 1;}"));
}

TEST(ThemeImages, GlyphsAreDrawnInTheirColourAndSize) {
    const QImage down = draw_glyph(Glyph::DownTriangle, QStringLiteral("#b8bcc6"));
    EXPECT_EQ(down.size(), QSize(10, 6));
    EXPECT_TRUE(has_pixel_near(down, QColor("#b8bcc6"), 2));
    // In the 10 × 6 image, (0, 5) is the bottom left corner, beside the point and so clear. (5, 1)
    // lies just under the wide top edge and must be filled.
    EXPECT_EQ(down.pixelColor(0, 5).alpha(), 0);  // the point of the triangle is at the bottom middle
    EXPECT_GT(down.pixelColor(5, 1).alpha(), 200);
    const QImage up = draw_glyph(Glyph::UpTriangle, QStringLiteral("#333333"));
    // The same check upside down: the top left corner is clear, and (5, 4) lies in the wide base.
    EXPECT_EQ(up.pixelColor(0, 0).alpha(), 0);
    EXPECT_GT(up.pixelColor(5, 4).alpha(), 200);
    const QImage chevrons = draw_glyph(Glyph::OverflowChevrons, QStringLiteral("#e6e6e9"));
    EXPECT_EQ(chevrons.size(), QSize(12, 12));
    EXPECT_TRUE(has_pixel_near(chevrons, QColor("#e6e6e9"), 2));
    // The colour is part of the file name, without its hash sign, so glyphs of both themes can lie
    // in one folder without overwriting each other.
    EXPECT_EQ(glyph_file_name(Glyph::DownTriangle, QStringLiteral("#b8bcc6")), QStringLiteral("combo_arrow_b8bcc6.png"));
    EXPECT_EQ(glyph_file_name(Glyph::UpTriangle, QStringLiteral("#333333")), QStringLiteral("combo_arrow_up_333333.png"));
    EXPECT_EQ(glyph_file_name(Glyph::OverflowChevrons, QStringLiteral("#e6e6e9")), QStringLiteral("toolbar_ext_e6e6e9.png"));
}

TEST(Themes, TheDarkSheetPointsAtItsImagesInThePrivateFolder) {
    ThemeWindow win;
    const QString sheet = win->styleSheet();
    for (const char* name : {"combo_arrow_b8bcc6.png", "toolbar_ext_e6e6e9.png", "combo_arrow_up_e6e6e9.png",
                             "combo_arrow_e6e6e9.png", "combo_arrow_up_5f626a.png", "combo_arrow_5f626a.png"}) {
        const QString path = QDir(win.images()).filePath(QString::fromLatin1(name));
        EXPECT_TRUE(sheet.contains(QStringLiteral("url(\"%1\")").arg(path))) << name;
        // Loading the file proves more than the path in the sheet does: an image that is missing
        // or cannot be decoded comes back null.
        const QImage image(path);
        EXPECT_FALSE(image.isNull()) << name;
    }
    // The image places are written between percent signs, so one left over would mean a place that
    // was neither filled nor removed.
    EXPECT_FALSE(sheet.contains(QLatin1Char('%')));
    EXPECT_EQ(win->theme().current_theme(), QStringLiteral("dark"));
    // Applying the light sheet does not change the theme's name.
    win->theme().apply_light_theme();
    EXPECT_TRUE(win->styleSheet().contains(QDir(win.images()).filePath(QStringLiteral("combo_arrow_4b5563.png"))));
    // apply_light_theme changes the sheet alone. The name moves with toggle_theme, so code that
    // applies a sheet directly must not count on current_theme to report it.
    EXPECT_EQ(win->theme().current_theme(), QStringLiteral("dark"));
}

TEST(Themes, AFolderWithABlankAndParenthesesStillShowsTheArrow) {
    QTemporaryDir base;
    const QString root = QDir(base.path()).filePath(QStringLiteral("my temp (1)"));
    ASSERT_TRUE(QDir().mkpath(root));
    ThemeWindow win(root);
    auto* combo = new QComboBox(win.w.get());
    combo->addItems({QStringLiteral("一"), QStringLiteral("二")});
    combo->resize(160, 34);
    win->resize(400, 300);
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.w.get()));
    // The sheet gives the drop-down 22 pixels and a 1 pixel left border, so the 24 pixels at the
    // right hold it. For a combo 160 wide, that strip starts at x = 136.
    const QImage shot = combo->grab().toImage();
    // The arrow stands in the drop-down area at the right.
    EXPECT_TRUE(has_pixel_near(shot.copy(shot.width() - 24, 0, 24, shot.height()), QColor("#b8bcc6")));
}

TEST(Themes, AnImageLeftByAnEarlierRunIsUsedAsItIs) {
    QTemporaryDir base;
    const QString images = QDir(base.path()).filePath(QStringLiteral("pelmio_ui"));
    ASSERT_TRUE(QDir().mkpath(images));
    const QString kept = QDir(images).filePath(QStringLiteral("combo_arrow_b8bcc6.png"));
    {
        // The file object lives in its own block, so it is closed and its bytes are on disk before
        // the window looks at the folder.
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // These bytes are no PNG, so drawing the glyph again would be bound to change them.
        file.write("earlier run");
    }
    ThemeWindow win(base.path());
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("earlier run"));
    // The sheet names the kept file even though its content is not an image: its presence under
    // the expected name is enough.
    EXPECT_TRUE(win->styleSheet().contains(kept));
}

TEST(Themes, APlantedLinkIsReplacedAndItsTargetLeftAlone) {
    QTemporaryDir base;
    const QString images = QDir(base.path()).filePath(QStringLiteral("pelmio_ui"));
    ASSERT_TRUE(QDir().mkpath(images));
    const QString victim = QDir(base.path()).filePath(QStringLiteral("victim.txt"));
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("precious");
    }
    const QString planted = QDir(images).filePath(QStringLiteral("combo_arrow_b8bcc6.png"));
    // The link carries the name of a glyph the dark theme needs, so constructing the window is
    // bound to meet it.
    ASSERT_TRUE(QFile::link(victim, planted));
    ThemeWindow win(base.path());
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Had the glyph been written through the link, the PNG would have replaced this text.
    EXPECT_EQ(file.readAll(), QByteArray("precious"));
    const QFileInfo info(planted);
    // Both checks are needed: isFile follows links, so it would also be true for a link to the
    // text file. The 10 × 6 size then shows that a real glyph took its place.
    EXPECT_FALSE(info.isSymLink());
    EXPECT_TRUE(info.isFile());
    EXPECT_EQ(QImage(planted).size(), QSize(10, 6));
}

TEST(Themes, WithoutAUsableFolderQtKeepsItsOwnGlyphs) {
    QTemporaryDir base;
    // A file where the folder should be, and a link in place of the image folder.
    const QString not_a_folder = QDir(base.path()).filePath(QStringLiteral("file"));
    {
        QFile file(not_a_folder);
        // Opening for writing creates an empty file. As an image root it cannot have a pelmio_ui
        // folder inside it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString linked = QDir(base.path()).filePath(QStringLiteral("linked"));
    ASSERT_TRUE(QDir().mkpath(linked));
    const QString elsewhere = QDir(base.path()).filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // The link leads to a real folder that could be written to, so an empty sheet result here
    // comes from refusing the link and not from a failed write.
    ASSERT_TRUE(QFile::link(elsewhere, QDir(linked).filePath(QStringLiteral("pelmio_ui"))));
    for (const QString& root : {not_a_folder, linked}) {
        ThemeWindow win(root);
        // The fixture has already applied the dark sheet, so the first pass checks it as it stands
        // and the second pass switches to light.
        for (const bool light : {false, true}) {
            if (light) win->theme().apply_light_theme();
            const QString sheet = win->styleSheet();
            EXPECT_FALSE(sheet.contains(QStringLiteral("url("))) << root.toStdString();
            EXPECT_FALSE(sheet.contains(QStringLiteral("image:"))) << root.toStdString();
            EXPECT_FALSE(sheet.contains(QStringLiteral("qproperty-icon"))) << root.toStdString();
            EXPECT_FALSE(sheet.contains(QLatin1Char('%'))) << root.toStdString();
            // The rest of the rules stays.
            EXPECT_TRUE(sheet.contains(QStringLiteral("QComboBox::down-arrow { width: 10px; height: 6px; }")));
        }
    }
    // No glyph may have reached the folder behind the link, in either theme.
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

TEST(Themes, TwoTogglesGiveTheDarkWindowBack) {
    ThemeWindow win;
    // Kept whole, so that after the second toggle the sheet can be compared character by
    // character.
    const QString dark = win->styleSheet();
    win->theme().toggle_theme();
    EXPECT_EQ(win->theme().current_theme(), QStringLiteral("light"));
    EXPECT_TRUE(win->styleSheet().contains(QStringLiteral("background-color: #f7f8fa")));
    EXPECT_EQ(win->status_line()->currentMessage(), QStringLiteral("ライトテーマに切替えました"));
    EXPECT_EQ(win->status_line()->last_timeout, 3000);
    for (const ToolGroup* group : win->toolbars().tool_groups()) EXPECT_EQ(group->theme(), QStringLiteral("light"));
    // These two labels carry a colour in their own sheets, so the toggle has to rewrite them. The
    // window's sheet would not override it.
    EXPECT_TRUE(win->status_bar().scale_label()->styleSheet().contains(QStringLiteral("color: #2d7ff9")));
    EXPECT_TRUE(win->toolbars().cad_role_label()->styleSheet().contains(QStringLiteral("color: #6b7280")));
    {
        QLabel* title = win->welcome().root()->findChild<QLabel*>(QStringLiteral("welcomeTitle"));
        ASSERT_NE(title, nullptr);
        // The sheet's colours reach a widget's palette when it is polished. Without this call the
        // palette could still hold the colour from before.
        title->ensurePolished();
        EXPECT_EQ(title->palette().color(QPalette::WindowText).name(), QStringLiteral("#1f2430"));
    }

    win->theme().toggle_theme();
    EXPECT_EQ(win->theme().current_theme(), QStringLiteral("dark"));
    EXPECT_EQ(win->styleSheet(), dark);
    EXPECT_EQ(win->status_line()->currentMessage(), QStringLiteral("ダークテーマに切替えました"));
    for (const ToolGroup* group : win->toolbars().tool_groups()) EXPECT_EQ(group->theme(), QStringLiteral("dark"));
    EXPECT_TRUE(win->status_bar().scale_label()->styleSheet().contains(QStringLiteral("color: #3b82f6")));
    EXPECT_TRUE(win->toolbars().cad_role_label()->styleSheet().contains(QStringLiteral("color: #9a9da5")));
}

// The captions and notes of the tool groups and the guide's title and text
// take their colour from the window's sheet, so a toggle leaves their own
// sheets as they were.
TEST(Themes, GroupAndGuideLabelsFollowTheWindowSheet) {
    ThemeWindow win;
    std::vector<QString> sheets;
    // Stored by position and compared by position at the end, so tool_groups has to give the
    // groups in the same order both times.
    for (const ToolGroup* group : win->toolbars().tool_groups()) sheets.push_back(group->styleSheet());
    ASSERT_FALSE(sheets.empty());
    const auto expect_labels = [&](const char* colour) {
        int seen = 0;
        for (const ToolGroup* group : win->toolbars().tool_groups())
            for (QLabel* label : group->findChildren<QLabel*>()) {
                // Groups may contain other labels, so the two object names pick out those that
                // this colour applies to.
                if (label->objectName() != QStringLiteral("toolGroupCaption") &&
                    label->objectName() != QStringLiteral("toolGroupNote"))
                    continue;
                label->ensurePolished();
                EXPECT_EQ(label->palette().color(QPalette::WindowText).name(), QLatin1String(colour))
                    << label->text().toStdString();
                ++seen;
            }
        // Guards against a loop that finds no label, which would otherwise pass without checking
        // anything.
        EXPECT_GT(seen, 0);
    };
    // So do the guide panel's title and text.
    GuidePanel* guide = win->guide().panel();
    ASSERT_NE(guide, nullptr);
    // Both sheets are recorded before the first toggle, so the comparisons at the end cover the
    // change to light and the change back.
    const QString title_sheet = guide->_title->styleSheet(), text_sheet = guide->_text->styleSheet();
    const auto expect_guide = [&](const char* title, const char* text) {
        for (QLabel* label : {guide->_title, guide->_text}) label->ensurePolished();
        EXPECT_EQ(guide->_title->palette().color(QPalette::WindowText).name(), QLatin1String(title));
        EXPECT_EQ(guide->_text->palette().color(QPalette::WindowText).name(), QLatin1String(text));
    };
    expect_labels("#a9acb4");
    expect_guide("#3b82f6", "#c4c7cd");
    win->theme().toggle_theme();
    expect_labels("#5b6170");
    expect_guide("#2d7ff9", "#4a4f5a");
    win->theme().toggle_theme();
    expect_labels("#a9acb4");
    expect_guide("#3b82f6", "#c4c7cd");
    std::size_t i = 0;
    for (const ToolGroup* group : win->toolbars().tool_groups()) EXPECT_EQ(group->styleSheet(), sheets[i++]);
    EXPECT_EQ(guide->_title->styleSheet(), title_sheet);
    EXPECT_EQ(guide->_text->styleSheet(), text_sheet);
}

TEST(Themes, TheMenuEntryAndItsKeyToggle) {
    ThemeWindow win;
    QAction* entry = nullptr;
    for (QAction* action : win->findChildren<QAction*>())
        if (action->text() == QStringLiteral("テーマ切替（ダーク/ライト）")) entry = action;
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isEnabled());
    // The shortcut is compared and not pressed. Triggering the action below runs the command that
    // the menu entry and the key share.
    EXPECT_EQ(entry->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+T")));
    entry->trigger();
    EXPECT_EQ(win->theme().current_theme(), QStringLiteral("light"));
}

TEST(Themes, ToggleWithoutADrawingBuildsNoScene) {
    ThemeWindow win;
    // The count is taken as a base, since constructing the window may already have built scenes.
    // Only the difference matters.
    const int builds = win->scene().scene_builds();
    win->theme().toggle_theme();
    EXPECT_EQ(win->scene().scene_builds(), builds);
    // The canvas still turns white, so the background must not depend on a scene being there.
    EXPECT_EQ(win->canvas()->backgroundBrush().color(), QColor("#FFFFFF"));
}

TEST(Themes, TheAutomaticCanvasFollowsAndAChosenOneStays) {
    ThemeWindow win;
    // The builder is set before the new document, so that the document's scene already comes from
    // it.
    win->scene().scene_builder = docs_test::square_builder();
    win->new_document();
    EXPECT_EQ(win->canvas()->backgroundBrush().color(), QColor("#1e1e1e"));
    // Read after the new document, so that its own build is not counted as one made by the toggle.
    int builds = win->scene().scene_builds();
    win->theme().toggle_theme();
    EXPECT_EQ(win->canvas()->backgroundBrush().color(), QColor("#FFFFFF"));
    EXPECT_EQ(win->scene().scene_builds(), builds + 1);  // the screen colours follow the new background
    win->theme().toggle_theme();
    EXPECT_EQ(win->canvas()->backgroundBrush().color(), QColor("#1e1e1e"));

    win->theme().set_canvas_bg_override(QStringLiteral("#303B46"));
    // The override is set without a repaint, so the brush is brought into line by hand. The canvas
    // then already shows the chosen colour when the toggle starts.
    win->canvas()->setBackgroundBrush(win->theme().canvas_bg());
    builds = win->scene().scene_builds();
    win->theme().toggle_theme();
    EXPECT_EQ(win->canvas()->backgroundBrush().color(), QColor("#303B46"));
    EXPECT_EQ(win->scene().scene_builds(), builds);  // no colour moved
}

TEST(Themes, TheGuidePanelFollows) {
    ThemeWindow win;
    ASSERT_NE(win->guide().panel(), nullptr);
    win->theme().toggle_theme();
    EXPECT_EQ(win->guide().panel()->_theme, QStringLiteral("light"));
    win->theme().toggle_theme();
    EXPECT_EQ(win->guide().panel()->_theme, QStringLiteral("dark"));
}

TEST(Themes, ADisabledMenuEntryLooksDisabledInBothThemes) {
    // The entries of features not built yet are disabled; drawn in the menu's
    // own text colour they look like entries that work and do nothing.
    ThemeWindow win;
    for (const ThemeColours* colours : {&dark_theme_colours(), &light_theme_colours()}) {
        // The window starts dark, so the first pass needs no toggle and the second makes one. The
        // check below stops the test if the names do not agree.
        if (win->theme().current_theme() != colours->name) win->theme().toggle_theme();
        ASSERT_EQ(win->theme().current_theme(), colours->name);
        // The menu is a child of the window, which is how it takes the window's sheet. Each pass
        // makes a new one, so nothing is carried over from the other theme.
        QMenu menu(win.w.get());
        QAction* working = menu.addAction(QStringLiteral("使える項目"));
        QAction* not_built = menu.addAction(QStringLiteral("使えない項目"));
        not_built->setEnabled(false);
        // Polishing and sizing come first because actionGeometry depends on the sheet's font and
        // padding. Rectangles read earlier could cut out the wrong part of the menu.
        menu.ensurePolished();
        menu.adjustSize();
        const QImage working_image = menu.grab(menu.actionGeometry(working)).toImage();
        const QImage not_built_image = menu.grab(menu.actionGeometry(not_built)).toImage();
        const QColor text(colours->role(QStringLiteral("text")));
        const QColor disabled(colours->role(QStringLiteral("disabled_text")));
        SCOPED_TRACE(colours->name.toStdString());
        EXPECT_TRUE(has_pixel_near(working_image, text));
        EXPECT_TRUE(has_pixel_near(not_built_image, disabled));
        // This holds only while the two colours differ by more than 12 in some channel. If a theme
        // brings them closer, the disabled text itself would count as normal text and the test
        // would fail.
        EXPECT_FALSE(has_pixel_near(not_built_image, text));
    }
}
