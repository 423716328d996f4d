// The canvas background: automatic or a preset of "キャンバス配色", stored,
// checked in the menu, and shown without moving the view.
#include <QAbstractGraphicsShapeItem>
#include <QAction>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "app/guide/guide_controller.h"
#include "app/documents/open_controller.h"
#include "app/window/main_window.h"
#include "app/window/scene_controller.h"
#include "app/theme/theme_controller.h"
#include "app/support/status_bar.h"
#include "core/base/settings.h"
#include "tests/corpus_dir.h"
#include "documents_support.h"
#include "settings_support.h"
#include "app/welcome/welcome_page.h"
#include "tests/support/fake_dialog_host.h"

using namespace pelmio;
using settings_test::StoredSettings;

namespace {

// A main window with a settings-backed background. The background is read while the window is
// built, so a test has to create its StoredSettings first. The window is the last member and so is
// destroyed before the boxes and the folder it uses.
struct BgWindow {
    QTemporaryDir dir;
    docs_test::Boxes boxes;
    std::unique_ptr<MainWindow> w;
    BgWindow() {
        w = docs_test::window_in(dir);
        w->guide().set_show_tool_guides(false);
        pelmio::fake_dialogs(*w).box = boxes.hook();
    }
    MainWindow* operator->() const { return w.get(); }
    /// The menu entry of a colour (none: the automatic one).
    QAction* entry(const std::optional<QString>& colour) const {
        // The automatic entry carries no colour, so std::nullopt finds it. Colours are compared as
        // text, letter case included, and one that is not in the menu gives null.
        for (const auto& [c, action] : w->menu_bar_entries().canvas_bg_actions)
            if (c == colour) return action;
        return nullptr;
    }
    /// The texts of the checked entries.
    QStringList checked() const {
        // Returning a list instead of one text lets a test notice two ticked entries, or none.
        QStringList out;
        for (const auto& [c, action] : w->menu_bar_entries().canvas_bg_actions)
            if (action->isChecked()) out << action->text();
        return out;
    }
};

QString stored_background() {
    // A new QSettings reads what was stored, whatever the window holds in memory. A missing key
    // and an empty value both come back as an empty string.
    QSettings s(SETTINGS_ORGANISATION, SETTINGS_APPLICATION);
    return s.value(QStringLiteral("ui/canvas_bg")).toString();
}

/// The pen colours of the shown scene's shape items.
std::set<QString> pen_colours(const QGraphicsScene& scene) {
    // QColor::name() gives lower-case #rrggbb, which is why the tests look for "#ffffff".
    // QGraphicsLineItem is not a shape item in Qt, so lines drawn with it are left out here.
    std::set<QString> out;
    for (const QGraphicsItem* item : scene.items())
        if (const auto* shape = dynamic_cast<const QAbstractGraphicsShapeItem*>(item))
            if (shape->pen().style() != Qt::NoPen) out.insert(shape->pen().color().name());
    return out;
}

} // namespace

TEST(CanvasBackground, TheAutomaticEntryStoresNothingAndFollowsTheTheme) {
    // Starting from a stored preset makes the switch to automatic a real change, in the menu as
    // well as in the settings.
    StoredSettings stored{{"ui/canvas_bg", "#15283B"}};
    BgWindow win;
    EXPECT_EQ(win.checked(), QStringList{QStringLiteral("ネイビー")});
    ASSERT_TRUE(win.entry(std::nullopt));
    EXPECT_TRUE(win.entry(std::nullopt)->isEnabled());
    win.entry(std::nullopt)->trigger();
    // Automatic is stored as no colour, not as the colour the theme gives at the moment; otherwise
    // the canvas could not follow a later theme change.
    EXPECT_EQ(stored_background(), QString());
    EXPECT_FALSE(win->theme().canvas_bg_override());
    EXPECT_EQ(win.checked(), QStringList{QStringLiteral("自動 (テーマ連動)")});
    // The window starts in the dark theme, whose canvas is #1e1e1e. The toggle further down leads
    // to the light one with #FFFFFF.
    EXPECT_EQ(win->canvas()->backgroundBrush().color(), QColor("#1e1e1e"));
    EXPECT_EQ(win->status_line()->currentMessage(), QStringLiteral("キャンバス配色: #1e1e1e（線・文字の見やすさを自動調整）"));
    EXPECT_EQ(win->status_line()->last_timeout, 3500);
    win->theme().toggle_theme();
    EXPECT_EQ(win->canvas()->backgroundBrush().color(), QColor("#FFFFFF"));
    // Choosing the entry that is active already still reports, and names the colour of the present
    // theme.
    win.entry(std::nullopt)->trigger();
    EXPECT_EQ(win->status_line()->currentMessage(), QStringLiteral("キャンバス配色: #FFFFFF（線・文字の見やすさを自動調整）"));
}

TEST(CanvasBackground, APresetIsStoredAsListedAndOutlivesToggles) {
    StoredSettings stored{{"ui/canvas_bg", ""}};
    BgWindow win;
    win.entry(QStringLiteral("#F7F7F2"))->trigger();
    // The stored text keeps the capitals of the menu's list, so that the next start finds the
    // entry by the same text.
    EXPECT_EQ(stored_background(), QStringLiteral("#F7F7F2"));
    EXPECT_EQ(win.checked(), QStringList{QStringLiteral("ペーパー（やわらかな白）")});
    EXPECT_EQ(win->status_line()->currentMessage(), QStringLiteral("キャンバス配色: #F7F7F2（線・文字の見やすさを自動調整）"));
    // The toggles pass through both themes, and the preset has to hold in each of them.
    for (int i = 0; i < 3; ++i) {
        win->theme().toggle_theme();
        EXPECT_EQ(win->canvas()->backgroundBrush().color(), QColor("#F7F7F2")) << i;
    }
    // The next start reads it back.
    BgWindow next;
    EXPECT_EQ(next->theme().canvas_bg_override(), std::optional<QString>(QStringLiteral("#F7F7F2")));
    EXPECT_EQ(next->canvas()->backgroundBrush().color(), QColor("#F7F7F2"));
}

TEST(CanvasBackground, StoredValuesAreReadThroughTheOlderNames) {
    // One stored value and what should come of it: the override kept in memory, the entries
    // ticked, and the colour on the canvas. The last is separate because an override may be no
    // usable colour.
    struct Case {
        const char* stored;
        std::optional<QString> override_colour;
        QStringList checked;
        const char* shown;
    };
    // Two older greys, #E6E6E2 and #D2D2CE, both lead to #E4E9ED, and #f4f3ef is found although it
    // is written in lower case. #123456 matches no preset: it is used as it stands and no entry is
    // ticked.
    const std::vector<Case> cases = {
        {"#E6E6E2", QStringLiteral("#E4E9ED"), {QStringLiteral("ミストグレー")}, "#E4E9ED"},
        {"#f4f3ef", QStringLiteral("#F7F7F2"), {QStringLiteral("ペーパー（やわらかな白）")}, "#F7F7F2"},
        {"#D2D2CE", QStringLiteral("#E4E9ED"), {QStringLiteral("ミストグレー")}, "#E4E9ED"},
        {"#123456", QStringLiteral("#123456"), {}, "#123456"},
        {"", std::nullopt, {QStringLiteral("自動 (テーマ連動)")}, "#1e1e1e"},
        // No colour at all: kept as stored, the canvas takes the automatic one.
        {"sepia", QStringLiteral("sepia"), {}, "#1e1e1e"},
    };
    for (const Case& c : cases) {
        // Each case needs its own window, created after the value is stored, because the value is
        // read at the start.
        StoredSettings stored{{"ui/canvas_bg", c.stored}};
        BgWindow win;
        // For "sepia" the override and the canvas part ways: the text is kept, while canvas_bg()
        // gives the theme's #1e1e1e.
        EXPECT_EQ(win->theme().canvas_bg_override(), c.override_colour) << c.stored;
        EXPECT_EQ(win.checked(), c.checked) << c.stored;
        EXPECT_EQ(win->theme().canvas_bg(), QColor(c.shown)) << c.stored;
        EXPECT_EQ(win->canvas()->backgroundBrush().color(), QColor(c.shown)) << c.stored;
    }
}

TEST(CanvasBackground, WithoutADrawingOnlyTheCanvasColourChanges) {
    StoredSettings stored{{"ui/canvas_bg", ""}};
    BgWindow win;
    const int builds = win->scene().scene_builds();
    win->theme().set_canvas_bg(QStringLiteral("#303B46"));
    // There is no drawing to build a scene from, so the count must not move; the welcome page has
    // to stay in front too.
    EXPECT_EQ(win->scene().scene_builds(), builds);
    EXPECT_EQ(win->canvas()->backgroundBrush().color(), QColor("#303B46"));
    EXPECT_EQ(win->central_pages()->currentWidget(), win->welcome().widget());
}

TEST(CanvasBackground, AFailingRedrawThatKeepsTheViewFallsBackToAFit) {
    StoredSettings stored{{"ui/canvas_bg", ""}};
    BgWindow win;
    // The first builder works, so that the new document has a scene before the failing one takes
    // over.
    win->scene().scene_builder = docs_test::square_builder();
    win->new_document();
    int calls = 0;
    win->scene().scene_builder = [&calls](const dxf::Document& doc, const SceneRequest& request) {
        // Fails on the first call and works from the second. Two calls therefore mean one failed
        // redraw followed by one retry.
        if (++calls == 1) throw std::runtime_error("no memory for the scene");
        return docs_test::square_builder()(doc, request);
    };
    win->theme().set_canvas_bg(QStringLiteral("#FFFFFF"));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(win->canvas()->backgroundBrush().color(), QColor("#FFFFFF"));
    // The failed first attempt must not cost the user the choice: the colour is on the canvas and
    // stored.
    EXPECT_EQ(stored_background(), QStringLiteral("#FFFFFF"));
}

TEST(CanvasBackground, APresetKeepsZoomAndScrollAndLightCanvasesShowColourSevenBlack) {
    PELMIO_REQUIRE_CORPUS();
    StoredSettings stored{{"ui/canvas_bg", ""}};
    BgWindow win;
    // The window is given a size and really shown, so that the view has a viewport to fit to and
    // scroll bars with a range.
    win->resize(1000, 700);
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.w.get()));
    win->opening().open_path_sync(QString::fromStdString(test::corpus_file("dxf/colors.dxf").string()));
    ASSERT_TRUE(win->document());
    QTest::qWait(120);  // the fit queued by the open
    ASSERT_TRUE(win->canvas()->scene());
    // On the dark canvas colour seven is drawn white, which is the state the change further down
    // has to turn around.
    EXPECT_TRUE(pen_colours(*win->canvas()->scene()).count(QStringLiteral("#ffffff")));

    // Zooming in by four makes the drawing larger than the view, which gives the scroll bars room
    // to move. The offsets of 37 and 23 put the view where a fresh fit would hardly leave it, so a
    // lost position shows.
    win->canvas()->scale(4.0, 4.0);
    win->canvas()->horizontalScrollBar()->setValue(win->canvas()->horizontalScrollBar()->minimum() + 37);
    win->canvas()->verticalScrollBar()->setValue(win->canvas()->verticalScrollBar()->minimum() + 23);
    const QTransform transform = win->canvas()->transform();
    const int h = win->canvas()->horizontalScrollBar()->value();
    const int v = win->canvas()->verticalScrollBar()->value();
    const int builds = win->scene().scene_builds();

    win.entry(QStringLiteral("#FFFFFF"))->trigger();
    // Waits as long as after the open, so that a fit wrongly queued by the change would have moved
    // the view before the checks.
    QTest::qWait(120);
    // Pens get their colours when the scene is built, so a new background needs a rebuild, and one
    // is enough.
    EXPECT_EQ(win->scene().scene_builds(), builds + 1);
    EXPECT_EQ(win->canvas()->transform(), transform);
    EXPECT_EQ(win->canvas()->horizontalScrollBar()->value(), h);
    EXPECT_EQ(win->canvas()->verticalScrollBar()->value(), v);
    EXPECT_EQ(win->canvas()->scene()->backgroundBrush().color(), QColor("#FFFFFF"));
    const std::set<QString> light = pen_colours(*win->canvas()->scene());
    // White lines would vanish on a white canvas. Both checks are needed: white has to be gone,
    // and black has to have come in its place.
    EXPECT_FALSE(light.count(QStringLiteral("#ffffff")));
    EXPECT_TRUE(light.count(QStringLiteral("#000000")));
}
