// The keys that reach the window, the canvas's double click and its
// right-click menu: finishing and cancelling multi-point tools, repeating
// the last tool, starting typed input, and the menu's entries.
#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include "app/input/command_bar_controller.h"
#include "app/menus/context_menu.h"
#include "app/support/number_fields.h"
#include "canvas_test_support.h"
#include "input_support.h"
#include "tests/support/fake_dialog_host.h"

using namespace input_test;
using ToolMode = pelmio::ToolMode;
using pelmio::dxf::EntityPtr;

namespace {

/// A shown window with a drawing and counted menus.
struct KeyWindow : InputWindow {
    // Counts how often the window asked for a menu to be shown.
    int menus = 0;
    KeyWindow() {
        pelmio::fake_dialogs(*w).menu = [this](QMenu&, const QPoint&) { ++menus; };
    }
    void key(int key, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier) const {
        // The event goes straight to the window, whichever widget has the focus, and is handled
        // before sendEvent() returns. A test can therefore check the result on the next line.
        QKeyEvent event(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(w.get(), &event);
    }
    /// A right click on the canvas that reaches the window as the toolkit sends it.
    void right_click_menu() const {
        // A scroll area gets its mouse and context menu events through its viewport, so the event
        // is sent there. It carries both the local and the global position of the centre.
        QWidget* vp = w->canvas()->viewport();
        const QPoint at(vp->width() / 2, vp->height() / 2);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, vp->mapToGlobal(at));
        QApplication::sendEvent(vp, &event);
    }
    /// Closes the box that opens by itself after a point, as its Esc does.
    void close_box() const {
        // The box may already be closed, and then no key is sent. While it is open it would take
        // keys meant for the window, so tests call this before key().
        if (box_shown()) QTest::keyClick(box(), Qt::Key_Escape);
        ASSERT_FALSE(box_shown());
    }
};

QStringList texts_of(const QMenu& menu) {
    // Separators become a dash instead of being skipped, so the list has one text for each action,
    // in menu order.
    QStringList out;
    for (const QAction* a : menu.actions()) out << (a->isSeparator() ? QStringLiteral("—") : a->text());
    return out;
}

QAction* action_named(const QMenu& menu, const QString& text) {
    // Searches the top level only, not submenus, and returns the first match. The result is null
    // when no entry has the text.
    for (QAction* a : menu.actions())
        if (a->text() == text) return a;
    return nullptr;
}

} // namespace

// Esc keeps a shape that has enough points and drops a shorter one: one point is too few for a
// polyline, and a spline needs three, as two leave nothing behind. Either way the tool ends in
// SELECT with no points.
TEST(WindowKeys, EscFinishesAPolylineOfEnoughPointsAndDropsAShortOne) {
    struct Case { ToolMode mode; int points; const char* type; std::size_t made; };
    for (const Case& c : {Case{ToolMode::POLYLINE, 3, "LWPOLYLINE", 1}, Case{ToolMode::POLYLINE, 1, "LWPOLYLINE", 0},
                          Case{ToolMode::SPLINE, 2, "SPLINE", 0}, Case{ToolMode::SPLINE, 3, "SPLINE", 1}}) {
        KeyWindow win;
        win->set_tool(c.mode);
        // The y value alternates between 0 and 50, so three points make a zigzag, (0, 0), (100,
        // 50), (200, 0), and not a straight row.
        for (int i = 0; i < c.points; ++i) win.click(100.0 * i, 50.0 * (i % 2));
        win.close_box();  // the box takes the first Esc itself
        win.key(Qt::Key_Escape);
        EXPECT_EQ(win.all(c.type).size(), c.made) << c.type << " " << c.points;
        EXPECT_EQ(win->tool_mode(), ToolMode::SELECT);
        EXPECT_EQ(win.points(), 0u);
    }
}

// An ordinary tool gives up both itself and the selection on Esc. The next test shows the
// exception for the selection ways.
TEST(WindowKeys, EscLeavesAnyToolAndClearsTheSelection) {
    KeyWindow win;
    const EntityPtr line = pelmio::dxf::add_line(win.doc().modelspace(), {0, 0, 0}, {10, 0, 0});
    win->context()->selected_entities = {line};
    win->set_tool(ToolMode::MOVE);
    win.key(Qt::Key_Escape);
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT);
    EXPECT_TRUE(win->context()->selected_entities.empty());
}

TEST(WindowKeys, EscInASelectionWayKeepsTheSelection) {
    KeyWindow win;
    const EntityPtr line = pelmio::dxf::add_line(win.doc().modelspace(), {0, 0, 0}, {10, 0, 0});
    win->context()->selected_entities = {line};
    // The fence is itself a way of selecting, so cancelling it must not cost the user what was
    // already selected. The tool is set after the selection, which shows that switching to it
    // keeps the selection too.
    win->set_tool(ToolMode::SELECT_FENCE);
    win.key(Qt::Key_Escape);
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT);
    EXPECT_EQ(win->context()->selected_entities.size(), 1u);
    EXPECT_EQ(win.message(), QStringLiteral("フェンスを中止しました — いまの選択はそのままです"));
}

TEST(WindowKeys, EnterRepeatsTheLastToolOnlyWhenThereIsOne) {
    KeyWindow win;
    // A new window has no last tool to repeat, so both keys must leave SELECT alone.
    win.key(Qt::Key_Return);
    win.key(Qt::Key_Space, QStringLiteral(" "));
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT) << "no tool was used since the start";

    win->set_tool(ToolMode::LINE);
    win.click(0, 0);
    win.click(100, 0);
    ASSERT_EQ(win.all("LINE").size(), 1u);
    win.close_box();
    // Enter repeats a tool only from SELECT, so the finished line tool is left first. While a tool
    // holds points, Enter finishes its shape instead.
    win.key(Qt::Key_Escape);
    ASSERT_EQ(win->tool_mode(), ToolMode::SELECT);
    win.key(Qt::Key_Return);
    EXPECT_EQ(win->tool_mode(), ToolMode::LINE);
    EXPECT_EQ(win.message(), QStringLiteral("↻ 直前コマンド反復: 直線"));
}

TEST(WindowKeys, EnterAndSpaceFinishAPolyline) {
    // The main Enter, the keypad Enter and Space are separate key codes, and all three must finish
    // the shape.
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Space)}) {
        KeyWindow win;
        win->set_tool(ToolMode::POLYLINE);
        win.click(0, 0);
        win.click(100, 0);
        win.close_box();
        // Space arrives with its character, yet it has to finish the polyline and not start typed
        // input as a digit does.
        win.key(key, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
        EXPECT_EQ(win.all("LWPOLYLINE").size(), 1u) << key;
        // This differs from Esc, which finishes the shape but also goes back to SELECT.
        EXPECT_EQ(win->tool_mode(), ToolMode::POLYLINE) << "the tool stays for the next shape";
    }
}

TEST(WindowKeys, ADigitAfterTheFirstPointOpensTheBoxWithIt) {
    KeyWindow win;
    win.key(Qt::Key_5, QStringLiteral("5"));
    EXPECT_FALSE(win.box_shown()) << "SELECT takes no typed point";

    win->set_tool(ToolMode::LINE);
    win.click(0, 0);
    // The box that opened after the click is closed first. The digit then reaches the window,
    // which has to open the box again.
    win.close_box();
    win.key(Qt::Key_5, QStringLiteral("5"));
    ASSERT_TRUE(win.box_shown());
    // The digit that opens the box must also be its first character, neither lost nor entered
    // twice.
    EXPECT_EQ(win.box()->text(), QStringLiteral("5"));
}

TEST(WindowKeys, LettersTypedIntoFieldsNeverFireOneKeyShortcuts) {
    KeyWindow win;
    int fired = 0;
    // The window's own "L" when the menus carry it, else one made here.
    QAction* shortcut = nullptr;
    // Searches all descendants of the window, so an action owned by a menu is found as well.
    for (QAction* a : win->findChildren<QAction*>())
        if (a->shortcut() == QKeySequence(QStringLiteral("L"))) shortcut = a;
    if (!shortcut) {
        shortcut = new QAction(QStringLiteral("直線"), win.w.get());
        shortcut->setShortcut(QKeySequence(QStringLiteral("L")));
        win->addAction(shortcut);
    }
    // The counter is connected beside any handler the action already has, so the window's own
    // shortcut still does its work when it fires.
    QObject::connect(shortcut, &QAction::triggered, [&fired] { ++fired; });

    win->canvas()->setFocus();
    QTest::keyClick(win->canvas(), Qt::Key_L);
    // This is the baseline: without one proven hit on the canvas, the unchanged count at the end
    // would say nothing about the fields.
    ASSERT_EQ(fired, 1) << "on the canvas the one-key shortcut works";

    QTest::keyClick(win->command_bar().edit(), Qt::Key_L);
    // The letter has to arrive in the field as text, besides not firing the shortcut.
    EXPECT_EQ(win->command_bar().edit()->text(), QStringLiteral("l"));
    // The window is the parent and deletes the spin box. As its child, the box also lies within
    // reach of the window's shortcuts, which is the case to be tested.
    auto* number = new pelmio::ExprDoubleSpinBox(win.w.get());
    number->show();
    QTest::keyClick(number, Qt::Key_L);
    // The count is still the one from the canvas, so neither field let the letter through.
    EXPECT_EQ(fired, 1);
}

TEST(WindowKeys, RightClickOnEmptySpaceFinishesAPolylineWithoutAMenu) {
    KeyWindow win;
    win->set_tool(ToolMode::POLYLINE);
    win.click(0, 0);
    win.click(100, 0);
    win.close_box();
    // With points waiting, the right click means finish and must not open a menu on top. That uses
    // up the points, so the same click again opens the menu.
    win.right_click_menu();
    EXPECT_EQ(win.all("LWPOLYLINE").size(), 1u);
    EXPECT_EQ(win.menus, 0);
    win.right_click_menu();
    EXPECT_EQ(win.menus, 1) << "without points the menu opens";
}

TEST(WindowKeys, ARightClickSnappedToAnEndPointAddsAVertexAndOpensNoMenu) {
    KeyWindow win;
    QWidget* vp = win->canvas()->viewport();
    const QPoint at(vp->width() / 2, vp->height() / 2);
    // The fixed snap point is the scene position under the centre of the viewport, where the right
    // click lands, so the click is certain to be snapped.
    const QPointF scene = win->canvas()->mapToScene(at);
    win->canvas()->set_snap_engine(std::make_shared<pelmio::test::FixedSnap>(Vec2{scene.x(), scene.y()}));
    win->set_tool(ToolMode::POLYLINE);
    // The first vertex lies 500 away from the snap point, so the right click adds a distinct
    // second one.
    win.click(scene.x() + 500, scene.y());
    win.close_box();
    // The menu request comes between press and release. By then the press has taken the snapped
    // point, so the request must neither open a menu nor finish the polyline, which would leave no
    // points.
    QTest::mousePress(vp, Qt::RightButton, {}, at);
    win.right_click_menu();
    QTest::mouseRelease(vp, Qt::RightButton, {}, at);
    EXPECT_EQ(win.points(), 2u);
    EXPECT_EQ(win.menus, 0);
    // The mark of a snapped click must not outlast the click itself.
    EXPECT_FALSE(win->canvas()->right_click_snapped());
}

TEST(WindowKeys, DoubleClickEditsATextAndStretchesOtherObjects) {
    KeyWindow win;
    const EntityPtr text = pelmio::dxf::add_text(win.doc().modelspace(), "ABC", {{"insert", pelmio::dxf::Vec3{0, 0, 0}},
                                                                                {"height", 2.5}});
    const EntityPtr line = pelmio::dxf::add_line(win.doc().modelspace(), {0, 500, 0}, {100, 500, 0});

    // This point is far from both objects, so the double click finds nothing and changes no tool.
    win->on_point_double_clicked(5000, 5000);
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT) << "nothing there";

    win->set_tool(ToolMode::SELECT);
    // (50, 500) is the middle of the line, well away from the text at the origin.
    win->on_point_double_clicked(50, 500);
    EXPECT_EQ(win->tool_mode(), ToolMode::STRETCH);
    EXPECT_EQ(win->context()->selected_entities, std::vector<EntityPtr>{line});
    EXPECT_TRUE(win.message().startsWith(QStringLiteral("ダブルクリック → [伸縮]")));

    // A text is edited instead, in SELECT and in STRETCH alike.
    std::vector<QString> asked;
    // Records the dialog's title and returns no value, as when the user cancels. The text
    // therefore stays unchanged for the second round.
    pelmio::fake_dialogs(*win.w).input = [&](const QString& title, const QString&, const QString&, bool) {
        asked.push_back(title);
        return std::optional<QString>();
    };
    for (const ToolMode mode : {ToolMode::SELECT, ToolMode::STRETCH}) {
        win->set_tool(mode);
        // (1, 1) falls on the text, which starts at the origin and is 2.5 high.
        win->on_point_double_clicked(1, 1);
        EXPECT_EQ(win->tool_mode(), mode);
        EXPECT_EQ(win->context()->selected_entities, std::vector<EntityPtr>{text});
    }
    EXPECT_EQ(asked, (std::vector<QString>{QStringLiteral("文字の編集"), QStringLiteral("文字の編集")}));
    for (const ToolMode mode : {ToolMode::STRETCH, ToolMode::LINE}) {
        win->set_tool(mode);
        // The selection still holds the text from the loop above, so it is emptied to show that
        // the double click selects nothing.
        win->context()->selected_entities.clear();
        win->on_point_double_clicked(50, 500);
        EXPECT_EQ(win->tool_mode(), mode) << "other tools ignore it";
        EXPECT_TRUE(win->context()->selected_entities.empty());
    }
}

TEST(CanvasContextMenu, OneSelectedLineOffersPolylineEditingButNoExplode) {
    KeyWindow win;
    const EntityPtr line = pelmio::dxf::add_line(win.doc().modelspace(), {0, 0, 0}, {10, 0, 0});
    win->context()->selected_entities = {line};
    // The menu is built but not shown. The test owns it and deletes it through the unique_ptr.
    std::unique_ptr<QMenu> menu(win->build_canvas_context_menu(nullptr));
    const QStringList texts = texts_of(*menu);
    EXPECT_EQ(texts.front(), QStringLiteral("選択中: 1個"));
    // The first entry is only a heading with the number of selected objects, so it cannot be
    // chosen.
    EXPECT_FALSE(menu->actions().front()->isEnabled());
    EXPECT_TRUE(texts.contains(QStringLiteral("ポリライン編集")));
    ASSERT_TRUE(action_named(*menu, QStringLiteral("分解")));
    // An entry that does not apply is either greyed out or left out. Explode stays visible but
    // disabled for a line, while text editing and showing hidden objects are missing altogether.
    EXPECT_FALSE(action_named(*menu, QStringLiteral("分解"))->isEnabled());
    EXPECT_FALSE(texts.contains(QStringLiteral("文字の編集...")));
    EXPECT_FALSE(texts.contains(QStringLiteral("隠した図形をすべて表示")));
    EXPECT_EQ(texts.back(), QStringLiteral("印刷 / PDF出力..."));

    // An entry whose handler is built runs it.
    QAction* erase = action_named(*menu, QStringLiteral("削除"));
    ASSERT_TRUE(erase && erase->isEnabled());
    // trigger() runs the handler at once. The erased line must leave the selection too, or the
    // selection would still refer to an object no longer in the drawing.
    erase->trigger();
    EXPECT_EQ(win.count(), 0u);
    EXPECT_TRUE(win->context()->selected_entities.empty());
}

// The rules are tested on plain facts, without a window or a drawing. The facts are filled by
// position: the first number counts the selected objects, the second the texts among them and the
// last the hidden objects. A changed field order would silently change the cases.
TEST(CanvasContextMenu, TheRulesFollowTheSelection) {
    struct Case { const char* what; pelmio::ContextFacts facts; const char* text; bool shown; bool enabled; };
    pelmio::ContextFacts one_text{1, 1, false, false, false, 0};
    pelmio::ContextFacts two_texts{2, 2, false, false, false, 0};
    pelmio::ContextFacts polyline{1, 0, true, true, false, 0};
    pelmio::ContextFacts grouped{3, 0, false, false, true, 4};
    pelmio::ContextFacts none{0, 0, false, false, false, 0};
    pelmio::ContextFacts none_hidden{0, 0, false, false, false, 2};
    // Grouping needs more than one object: disabled for one, enabled for three. The entry that
    // shows hidden objects appears beside a selection only if something is hidden. Without a
    // selection it is there even at zero, but disabled.
    for (const Case& c : {Case{"one text", one_text, "文字サイズ・書体を変更...", true, true},
                          Case{"two texts", two_texts, "文字サイズ・書体を変更...", true, false},
                          Case{"one text", one_text, "文字スタイルの変更...", true, true},
                          Case{"polyline", polyline, "分解", true, true},
                          Case{"polyline", polyline, "文字スタイルの変更...", true, false},
                          Case{"polyline", polyline, "グループにする...", true, false},
                          Case{"grouped", grouped, "グループを解く", true, true},
                          Case{"grouped", grouped, "グループにする...", true, true},
                          Case{"grouped", grouped, "隠した図形をすべて表示", true, true},
                          Case{"polyline", polyline, "隠した図形をすべて表示", false, false},
                          Case{"nothing", none, "削除", true, false},
                          Case{"nothing", none, "隠した図形をすべて表示", true, false},
                          Case{"nothing hidden", none_hidden, "隠した図形をすべて表示", true, true},
                          Case{"nothing", none, "文字の編集...", false, false}}) {
        const std::vector<pelmio::ContextItem> items = pelmio::canvas_context_items(c.facts);
        const auto it = std::find_if(items.begin(), items.end(),
                                     [&](const pelmio::ContextItem& i) { return i.text == QString::fromUtf8(c.text); });
        EXPECT_EQ(it != items.end(), c.shown) << c.what << ": " << c.text;
        // The iterator may only be read when the entry was found. For entries that should be
        // absent, the enabled value in the case is not used.
        if (it != items.end()) {
            EXPECT_EQ(it->enabled, c.enabled) << c.what << ": " << c.text;
        }
    }
}

TEST(CanvasContextMenu, WithoutASelectionTheWaysAndToolsAreOffered) {
    KeyWindow win;
    std::unique_ptr<QMenu> menu(win->build_canvas_context_menu(nullptr));
    EXPECT_EQ(texts_of(*menu).front(), QStringLiteral("全て選択 (Ctrl+A)"));
    QAction* ways = action_named(*menu, QStringLiteral("選び方"));
    ASSERT_TRUE(ways && ways->menu());
    ASSERT_EQ(ways->menu()->actions().size(), 4);
    // Triggering works without opening the submenu. Its entries are taken by position, so this
    // test depends on their order: index 1 is the polygon window.
    ways->menu()->actions()[1]->trigger();
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT_WPOLY);
    action_named(*menu, QStringLiteral("削除モード (クリック/右クリックで連続削除)"))->trigger();
    EXPECT_EQ(win->tool_mode(), ToolMode::ERASE);
    // Entries whose work is not available stay in place, disabled.
    QAction* print = action_named(*menu, QStringLiteral("印刷 / PDF出力..."));
    ASSERT_TRUE(print);
    // The expected state is read from the command table instead of being fixed, so the check holds
    // whether or not printing has a handler.
    EXPECT_EQ(print->isEnabled(), win->commands().built(pelmio::CommandId::print_pdf));
    EXPECT_TRUE(action_named(*menu, QStringLiteral("全体表示"))->isEnabled());
}
