// The welcome page: its shortcut rows, its colours in both themes, and when
// the central area shows it instead of the canvas.
#include <QLabel>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app/support/app_info.h"
#include "app/guide/guide_controller.h"
#include "app/window/main_window.h"
#include "app/window/scene_controller.h"
#include "app/theme/theme_controller.h"
#include "app/welcome/welcome_page.h"
#include "documents_support.h"
#include "tests/support/fake_dialog_host.h"

using namespace pelmio;

namespace {

// No document is opened here, so a test starts with the welcome page in front.
struct WelcomeWindow {
    // Declared before the window so that it is destroyed after it; the window is built on this
    // folder.
    QTemporaryDir dir;
    docs_test::Boxes boxes;
    std::unique_ptr<MainWindow> w;
    WelcomeWindow() {
        w = docs_test::window_in(dir);
        w->guide().set_show_tool_guides(false);
        pelmio::fake_dialogs(*w).box = boxes.hook();
        w->scene().scene_builder = docs_test::square_builder();
    }
    MainWindow* operator->() const { return w.get(); }
    // Searches by object name and gives null when there is none, so a renamed label stops a test
    // at its first use.
    QLabel* label(const QString& name) const { return w->welcome().root()->findChild<QLabel*>(name); }
    QList<QLabel*> labels(const QString& name) const { return w->welcome().root()->findChildren<QLabel*>(name); }
};

// The section title plays no part in the rows, so one fixed title serves every table.
ShortcutSection section(std::vector<ShortcutRow> rows) { return {QStringLiteral("節"), std::move(rows)}; }

} // namespace

TEST(WelcomeRows, TheShortcutTableGivesTheTwelveRows) {
    const std::vector<WelcomeRow> rows = welcome_rows(SHORTCUT_TABLE, WELCOME_SHORTCUT_KEYS);
    // Ctrl+S and Delete read as the menus and the toolbar name their operations.
    const std::vector<std::pair<QString, QString>> expected = {
        {"Ctrl+O", "開く (DXF / DWG / JWW)"}, {"Ctrl+S", "保存"},
        {"Ctrl+Z", "元に戻す"},               {"Ctrl+Y", "やり直し"},
        {"Delete", "削除 (選んだ図形)"},      {"Ctrl+T", "透過度編集"},
        {"Ctrl+Shift+B", "バッチ色変換"},     {"Home", "全体表示"},
        {"Esc", "選択解除 / ツールを終了"},   {"マウスホイール", "ズーム (カーソル位置基準)"},
        {"中ボタンドラッグ", "パン"},         {"F1", "図解で学ぶ使い方"},
    };
    ASSERT_EQ(rows.size(), expected.size());
    // The rows must come in the order of the key list, because the page and the checks further
    // down find them by position.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].key, WELCOME_SHORTCUT_KEYS[int(i)]);
        EXPECT_EQ(rows[i].shown_key, expected[i].first) << i;
        EXPECT_EQ(rows[i].description, expected[i].second) << i;
        // Both sides are true for every key but Esc, so Esc alone must have a tooltip.
        EXPECT_EQ(rows[i].tooltip.isEmpty(), rows[i].key != QStringLiteral("Esc")) << i;
    }
    // Row 8 is Esc. Its description on the page is a short form, and the tooltip keeps the full
    // text of the shortcut table.
    EXPECT_EQ(rows[8].tooltip, shortcut_descriptions().at(QStringLiteral("Esc")));
}

// The limit is thirty characters. A longer text is cut before its bracketed part and moves whole
// into the tooltip; one without such a part stays as it is.
TEST(WelcomeRows, LongDescriptionsAreCutByCharactersNotBytes) {
    const QString thirty = QStringLiteral("あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほ");
    ASSERT_EQ(thirty.size(), 30);
    // One character over the limit, so the part from the bracket on is dropped and 説明 remains.
    const QString thirty_one = QStringLiteral("説明 (あいうえおかきくけこさしすせそたちつてとなにぬねのは)");
    ASSERT_EQ(thirty_one.size(), 31);
    // Thirty characters, one of them outside the basic plane (two UTF-16 units).
    const QString wide = QStringLiteral("𠮷いうえおかきくけこさしすせそたちつてとなにぬねの (ひふ)");
    // QString counts UTF-16 units, so this text has size 31 with only thirty characters. Counting
    // units would cut it at the bracket.
    ASSERT_EQ(wide.size(), 31);
    // Over the limit but without a bracket, so there is no place to cut and no tooltip is needed.
    const QString long_plain = QStringLiteral("あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみ");
    const std::vector<ShortcutSection> table = {
        section({{"A", thirty}, {"B", thirty_one}, {"C", wide}, {"D", long_plain}, {"E", ""}, {"(マウス) 右クリック", "メニュー"}}),
        section({{"F", "前の説明"}, {"F", "後の説明"}}),
    };
    // The order differs from the table's on purpose where "Missing" is put in, and two of the
    // eight keys give no row. From there on, row numbers no longer match key numbers: the mouse
    // entry is row 4 and F is row 5.
    const std::vector<WelcomeRow> rows = welcome_rows(table, {"A", "Missing", "B", "C", "D", "E", "(マウス) 右クリック", "F"});
    ASSERT_EQ(rows.size(), 6u);  // nothing for the missing key or the empty description
    EXPECT_EQ(rows[0].description, thirty);
    EXPECT_TRUE(rows[0].tooltip.isEmpty());
    EXPECT_EQ(rows[1].key, QStringLiteral("B"));
    EXPECT_EQ(rows[1].description, QStringLiteral("説明"));
    EXPECT_EQ(rows[1].tooltip, thirty_one);
    EXPECT_EQ(rows[2].description, wide);
    EXPECT_TRUE(rows[2].tooltip.isEmpty());
    EXPECT_EQ(rows[3].description, long_plain);
    EXPECT_TRUE(rows[3].tooltip.isEmpty());
    // The brackets go from the shown text only; `key` keeps the table's spelling, so the entry can
    // still be looked up.
    EXPECT_EQ(rows[4].shown_key, QStringLiteral("マウス 右クリック"));
    EXPECT_EQ(rows[4].key, QStringLiteral("(マウス) 右クリック"));
    // F stands twice in one section, and the later entry wins.
    EXPECT_EQ(rows[5].description, QStringLiteral("後の説明"));
}

TEST(WelcomePage, IsBuiltAsPageZeroWithItsParts) {
    WelcomeWindow win;
    // The cast gives null when the page is not a scroll area, so it is checked before anything is
    // read through it.
    auto* scroll = qobject_cast<QScrollArea*>(win->welcome().widget());
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->objectName(), QStringLiteral("welcomeScroll"));
    EXPECT_TRUE(scroll->widgetResizable());
    EXPECT_EQ(scroll->frameShape(), QFrame::NoFrame);
    EXPECT_GE(scroll->minimumHeight(), 80);
    // Neither the scroll area nor its viewport fills its own background, so what lies behind them
    // shows through.
    EXPECT_FALSE(scroll->autoFillBackground());
    EXPECT_FALSE(scroll->viewport()->autoFillBackground());
    EXPECT_EQ(scroll->widget(), win->welcome().root());
    EXPECT_EQ(win->central_pages()->indexOf(scroll), 0);
    EXPECT_EQ(win->central_pages()->indexOf(win->canvas()), 1);
    EXPECT_EQ(win->central_pages()->currentIndex(), 0);
    EXPECT_EQ(win.label("welcomeTitle")->text(), APP_TITLE);
    EXPECT_EQ(win.label("welcomeSubtitle")->text(), QStringLiteral("DXF/DWG CAD エディタ"));
    // The separator is a label squeezed to a height of one pixel and seen through its background.
    EXPECT_EQ(win.label("welcomeSep")->maximumHeight(), 1);
    EXPECT_TRUE(win.label("welcomeGuide")->wordWrap());
    EXPECT_EQ(win.label("welcomeHeading")->text(), QStringLiteral("キーボードショートカット"));
    const QList<QLabel*> keys = win.labels("welcomeKey");
    const QList<QLabel*> descriptions = win.labels("welcomeDesc");
    // The sizes are asserted first because the loop indexes both lists. It also relies on the
    // labels being found in the order of the rows.
    ASSERT_EQ(keys.size(), 12);
    ASSERT_EQ(descriptions.size(), 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(keys[i]->property("shortcutKey").toString(), WELCOME_SHORTCUT_KEYS[i]);
        EXPECT_EQ(keys[i]->maximumWidth(), 140);
        EXPECT_EQ(keys[i]->alignment(), Qt::AlignRight | Qt::AlignTop);
        EXPECT_EQ(descriptions[i]->property("shortcutKey").toString(), WELCOME_SHORTCUT_KEYS[i]);
        // Plain text keeps Qt from reading a description as rich text if it holds something that
        // looks like markup.
        EXPECT_EQ(descriptions[i]->textFormat(), Qt::PlainText);
        EXPECT_TRUE(descriptions[i]->wordWrap());
    }
    EXPECT_EQ(keys[9]->text(), QStringLiteral("マウスホイール"));
    EXPECT_EQ(descriptions[8]->toolTip(), shortcut_descriptions().at(QStringLiteral("Esc")));
}

/// The colour `role` of the page's label named `name`, as the page paints it now.
QString welcome_colour(MainWindow& win, const char* name, QPalette::ColorRole role = QPalette::WindowText) {
    auto* label = win.welcome().root()->findChild<QLabel*>(QLatin1String(name));
    // Returns a text instead of crashing, so the caller's comparison fails and names the missing
    // label.
    if (!label) return QStringLiteral("no label %1").arg(QLatin1String(name));
    // Qt may put off styling a widget until it is shown. This applies the style now, so the
    // palette is right for a hidden page as well.
    label->ensurePolished();
    return label->palette().color(role).name();
}

TEST(WelcomePage, PaintsItselfInEitherTheme) {
    WelcomeWindow win;
    const QString fonts = win->welcome().root()->styleSheet();
    EXPECT_TRUE(fonts.contains(QStringLiteral("QLabel#welcomeTitle { font-size: 22pt; font-weight: bold; }")));
    // The page's own sheet sets fonts and no colours; otherwise it would hold on to one theme's
    // colours after a toggle.
    EXPECT_FALSE(fonts.contains(QStringLiteral("color")));
    // Five colours cover seven labels: subtitle, heading and description share `quiet`. The
    // separator is read by its Window role, as it shows a background and no text.
    const auto expect_theme = [&](const char* title, const char* guide, const char* quiet, const char* key,
                                  const char* separator) {
        EXPECT_EQ(welcome_colour(*win.w, "welcomeTitle"), QLatin1String(title));
        EXPECT_EQ(welcome_colour(*win.w, "welcomeGuide"), QLatin1String(guide));
        EXPECT_EQ(welcome_colour(*win.w, "welcomeSubtitle"), QLatin1String(quiet));
        EXPECT_EQ(welcome_colour(*win.w, "welcomeHeading"), QLatin1String(quiet));
        EXPECT_EQ(welcome_colour(*win.w, "welcomeDesc"), QLatin1String(quiet));
        EXPECT_EQ(welcome_colour(*win.w, "welcomeKey"), QLatin1String(key));
        EXPECT_EQ(welcome_colour(*win.w, "welcomeSep", QPalette::Window), QLatin1String(separator));
    };
    // The window starts in the dark theme. Toggling twice must return to exactly these values, so
    // nothing of the light theme may stay behind.
    expect_theme("#e6e6e9", "#c4c7cd", "#9a9da5", "#5b9bf8", "#34353a");
    win->theme().toggle_theme();
    expect_theme("#1f2430", "#374151", "#5b616d", "#2d7ff9", "#d9dce3");
    win->theme().toggle_theme();
    expect_theme("#e6e6e9", "#c4c7cd", "#9a9da5", "#5b9bf8", "#34353a");
    // A toggle leaves the page's own sheet as it was.
    EXPECT_EQ(win->welcome().root()->styleSheet(), fonts);
}

TEST(WelcomePage, AToggleRestylesTheHiddenPage) {
    WelcomeWindow win;
    win->new_document();
    ASSERT_EQ(win->central_pages()->currentWidget(), win->canvas());
    // The toggle happens while the canvas is in front, so the page has to take on the new colours
    // without being shown.
    win->theme().toggle_theme();
    EXPECT_TRUE(win->welcome().widget()->isHidden() || !win->welcome().widget()->isVisible());
    EXPECT_EQ(welcome_colour(*win.w, "welcomeTitle"), QStringLiteral("#1f2430"));
}

TEST(WelcomePage, ADrawingShowsTheCanvasAndClosingTheLastTabThePage) {
    WelcomeWindow win;
    EXPECT_EQ(win->central_pages()->currentWidget(), win->welcome().widget());
    win->new_document();
    EXPECT_EQ(win->central_pages()->currentWidget(), win->canvas());
    win->new_document();
    ASSERT_EQ(win->open_documents().size(), 2u);
    // Closes the second tab first. One drawing is left, so the canvas has to stay; closing index 0
    // then removes the last one.
    win->on_doc_tab_close(1);
    EXPECT_EQ(win->central_pages()->currentWidget(), win->canvas());
    win->on_doc_tab_close(0);
    EXPECT_EQ(win->central_pages()->currentWidget(), win->welcome().widget());
}

TEST(WelcomePage, ScrollsInALowWindow) {
    WelcomeWindow win;
    // Low enough that the content needs more height than there is, which is the case the scroll
    // area is for.
    win->resize(900, 420);
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.w.get()));
    // Being exposed does not mean that the layout has settled, so the event loop runs a little
    // longer before sizes are read.
    QTest::qWait(50);
    auto* scroll = qobject_cast<QScrollArea*>(win->welcome().widget());
    ASSERT_NE(scroll, nullptr);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_LT(scroll->height(), win->welcome().root()->sizeHint().height());
}
