/*
 * Checks the ways of choosing entities in a shown window, and the drags that move what is chosen.
 * Each test hands a drawing to a window, then either sends mouse events through the canvas or
 * calls the selection controller with drawing coordinates, which skips picking and pixel
 * conversion. Results are read back from the window's selection, status message, tool mode,
 * collected tool points and undo history. The window keeps all of these between steps, so within a
 * test the order of steps matters: a later expectation often builds on the selection an earlier
 * step left.
 */
#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <set>

#include "app/canvas/overlays.h"
#include "app/guide/guide_controller.h"
#include "app/modify/move_tool.h"
#include "app/selection/select_tools.h"
#include "app/selection/selection_ways_controller.h"
#include "app/toolbars/toolbars_controller.h"
#include "dxf/named/table_rows.h"
#include "picking_support.h"
#include "tests/corpus_dir.h"
#include "tests/dxf/corpus_files.h"

using namespace pelmio;
using picking_test::line_on;
using picking_test::PickWindow;

namespace {

using Ents = std::vector<EntityPtr>;

/// A shown window in a selection way or SELECT, with drags as the window system sends them.
struct WayWindow : PickWindow {
    using PickWindow::PickWindow;
    // Takes drawing coordinates and turns them into pixels first. The button arguments follow Qt's
    // rule: a move names no button of its own but reports the left one as held, and the release
    // names the left one with nothing held any more.
    void drag(double x1, double y1, double x2, double y2, Qt::KeyboardModifiers mods = {}) const {
        const QPoint a = pixel(x1, y1), b = pixel(x2, y2);
        send(QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton, mods);
        // The halfway move makes the drag arrive in two steps, so the tool sees motion before the
        // end point is reached.
        send(QEvent::MouseMove, (a + b) / 2, Qt::NoButton, Qt::LeftButton, mods);
        send(QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton, mods);
        send(QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton, mods);
    }
    void right_click(double x, double y) const {
        const QPoint p = pixel(x, y);
        send(QEvent::MouseButtonPress, p, Qt::RightButton, Qt::RightButton, {});
        send(QEvent::MouseButtonRelease, p, Qt::RightButton, Qt::NoButton, {});
    }
    // Guides are switched off before the tool starts. The ASSERT leaves only this helper, not the
    // calling test, so after a refused tool the caller's own checks still run.
    void enter(ToolMode mode) const {
        w->guide().set_show_tool_guides(false);
        ASSERT_TRUE(w->set_tool(mode));
    }
    // The points live in the window's shared list, not in the tool, which is why a test can count
    // them or push one without a click.
    std::size_t points() const { return w->tool_points().size(); }
    /// The fence or polygon tool of the active way.
    SelectShapeTool& shape_tool() const { return dynamic_cast<SelectShapeTool&>(*w->tools().find(w->tool_mode())); }
    // Finds the attribute's place through the entity's own schema, so it suits kinds that have a
    // start, such as the lines used here.
    dxf::Vec3 start_of(const EntityPtr& e) const { return e->get_point(e->schema().index_of("start")); }
};

// Ends the message of each finished way, whether it took something or nothing. Prompts during a
// way and the message of a cancelled one do not carry it.
const QString SELECTION_WAY_TAIL = QStringLiteral(" | Delete: 削除 / Esc: 選択解除 / Space: 同じ選び方をもう一度");

} // namespace

// The direction of the drag picks the rule: a release left of the press is a crossing, a release
// to its right is a window.
TEST(AreaSelection, CrossingNeedsTheShapeWindowNeedsTheWholeBox) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    const EntityPtr diag = line_on(doc->modelspace(), {0, 0, 0}, {100, 100, 0});
    const EntityPtr edge = line_on(doc->modelspace(), {200, 0, 0}, {250, 0, 0});
    WayWindow win(doc);
    // Right to left, touching the diagonal's end only.
    win.drag(120, 120, 99, 99);
    // The rectangle spans 99 to 120 on both axes and the diagonal ends at (100, 100), so a piece
    // one unit wide and high lies inside. That is enough for a crossing.
    EXPECT_EQ(win.selection(), Ents{diag});
    EXPECT_EQ(win.message(), QStringLiteral("選択 (交差): 1個 — ドラッグで移動 / Delete: 削除 / Esc: 選択解除"));
    // Right to left over the diagonal's box corner, beside the line itself: nothing, and the selection empties.
    win->selection_ways().on_area_selected(120, -10, 60, 30);
    // The rectangle spans x 60 to 120 and y -10 to 30. The diagonal is already at y = 60 where x
    // is 60, so it passes above, although its box from 0 to 100 overlaps. Comparing boxes alone
    // would take it.
    EXPECT_TRUE(win.selection().empty());
    EXPECT_EQ(win.message(),
              QStringLiteral("選択なし — クリックで単選択 / ドラッグで範囲選択 (右→左=交差 / 左→右=窓)"));
    // Left to right with the rectangle's edge exactly on the box.
    win->selection_ways().on_area_selected(200, -5, 250, 5);
    // The line's box runs from x 200 to 250, the same as the rectangle, so the window comparison
    // has to include equality.
    EXPECT_EQ(win.selection(), Ents{edge});
    EXPECT_TRUE(win.message().startsWith(QStringLiteral("選択 (窓): 1個")));
    // Ctrl: nothing found keeps the selection, something found is appended.
    win.drag(300, 300, 320, 320, Qt::ControlModifier);
    EXPECT_EQ(win.selection(), Ents{edge});
    win.drag(120, 120, 99, 99, Qt::ControlModifier);
    // The order counts here: the entity chosen earlier stays in front and the new one goes behind
    // it.
    EXPECT_EQ(win.selection(), (Ents{edge, diag}));
}

// The same square is drawn twice around a piece of the line at y = 50. Only the crossing can take
// it, since no rectangle encloses a line without ends.
TEST(AreaSelection, InfiniteLinesOnlyByCrossing) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    const EntityPtr xline = dxf::add_xline(doc->modelspace(), {0, 50, 0}, {1, 0, 0});
    WayWindow win(doc);
    win->selection_ways().on_area_selected(60, 40, 40, 60);
    EXPECT_EQ(win.selection(), Ents{xline});
    win->selection_ways().on_area_selected(40, 40, 60, 60);
    EXPECT_TRUE(win.selection().empty());
}

TEST(AreaSelection, PicturesByTheirFrameAndNeverOnALockedLayer) {
    const QString nothing =
        QStringLiteral("選択なし — クリックで単選択 / ドラッグで範囲選択 (右→左=交差 / 左→右=窓)");
    // Rectangles as (press, release) corners; the picture spans (0,0)–(400,300).
    struct Case { double x1, y1, x2, y2; bool taken; const char* what; };
    // The taken column holds for an unlocked layer. A crossing must pass over an edge of the
    // frame: the first rectangle, x 100 to 300 and y 100 to 200, stays inside 400 by 300 and meets
    // none, and lying exactly on the frame does not count either. Otherwise work on top of a large
    // picture would keep picking the picture.
    const Case cases[] = {
        {300, 200, 100, 100, false, "crossing drawn wholly inside the picture"},
        {400, 300, 0, 0, false, "crossing exactly on the picture's frame"},
        {300, 200, -50, 100, true, "crossing over the left edge"},
        {450, 350, 350, 250, true, "crossing over a corner"},
        {-10, -10, 410, 310, true, "window round the whole picture"},
        {-10, -10, 300, 310, false, "window round part of it"},
    };
    for (const bool locked : {false, true}) {
        std::shared_ptr<dxf::Document> doc = dxf::new_document();
        doc->layers().add("写真")->set("flags", std::int64_t{locked ? 4 : 0});
        const EntityPtr image = dxf::add_image(doc->modelspace(), "", {0, 0, 0}, {400, 300}, {800, 600}, 0.0,
                                               {{"layer", std::string("写真")}});
        // A line inside the picture is taken by the same rectangles as usual.
        const EntityPtr line = line_on(doc->modelspace(), {150, 150, 0}, {250, 150, 0});
        // One left of it, which the index hands over first.
        const EntityPtr left = line_on(doc->modelspace(), {-30, 150, 0}, {-10, 150, 0});
        WayWindow win(doc);
        // The cases share one window. Without Ctrl each call replaces the selection, so no case
        // sees the result of the one before.
        for (const Case& c : cases) {
            win->selection_ways().on_area_selected(c.x1, c.y1, c.x2, c.y2);
            const bool has_image =
                std::find(win.selection().begin(), win.selection().end(), image) != win.selection().end();
            EXPECT_EQ(has_image, c.taken && !locked) << c.what << (locked ? " (locked)" : "");
            // Many rectangles that miss the picture still take a line. The window round part of
            // it, for example, encloses the line from x 150 to 250. Only the corner crossing on
            // the locked layer leaves the selection empty and so reaches this check.
            if (win.selection().empty()) {
                EXPECT_EQ(win.message(), nothing) << c.what;
            }
        }
        // The crossing inside the picture still takes what is drawn on it.
        win->selection_ways().on_area_selected(260, 160, 140, 140);
        EXPECT_EQ(win.selection(), Ents{line});
        // A picture keeps its place among the lines the crossing takes.
        win->selection_ways().on_area_selected(300, 200, -50, 100);
        // The picture was created first and the left line last, yet the left line leads. The
        // result follows the order the index hands entities over, and the picture must be merged
        // into that order instead of being put at either end.
        EXPECT_EQ(win.selection(), locked ? (Ents{left, line}) : (Ents{left, image, line}));
    }
}

TEST(SelectWays, MenuEntriesEnterTheWaysAndRefuseWithoutADrawing) {
    WayWindow win;
    QMenu* edit = nullptr;
    // Menus are found by their visible text, so a changed label makes the assertion below fail
    // rather than leaving a null pointer in use.
    for (QAction* a : win->menuBar()->actions())
        if (a->menu() && a->text().contains(QStringLiteral("編集"))) edit = a->menu();
    ASSERT_TRUE(edit);
    QMenu* ways = nullptr;
    for (QAction* a : edit->actions())
        if (a->menu() && a->text() == QStringLiteral("選び方")) ways = a->menu();
    ASSERT_TRUE(ways);
    EXPECT_TRUE(ways->isEnabled());
    ASSERT_EQ(ways->actions().size(), 4);
    win->guide().set_show_tool_guides(false);
    // Index 3 is the chain way. The count checked above keeps this index in range.
    ways->actions()[3]->trigger();
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT_CHAIN);
    EXPECT_EQ(win->selection_ways().select_way_name(), QStringLiteral("連続した線"));
    // Without an argument the name comes from the active tool. A mode that is no selection way,
    // such as LINE, has no name.
    EXPECT_EQ(win->selection_ways().select_way_name(ToolMode::LINE), QString());
}

TEST(SelectWays, PolygonClosesOnItsFirstPointFromThreePoints) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    const EntityPtr inside = line_on(doc->modelspace(), {10, 10, 0}, {20, 10, 0});
    // Starts inside the polygon but runs on to x = 200. A window polygon needs the whole line
    // inside, so this one must stay out of the result.
    line_on(doc->modelspace(), {10, 10, 0}, {200, 10, 0});
    WayWindow win(doc);
    win.enter(ToolMode::SELECT_WPOLY);
    win.click(0, 0);
    win.click(100, 0);
    EXPECT_EQ(win.message(),
              QStringLiteral("[多角形の窓] 2 点 — 次の点をクリック (3 点から確定できます) | Esc: 中止"));
    // With two points a click on the first adds a third point there.
    win.click(1, 1);
    // A polygon can close only once it has three points, so this click near (0, 0) counts as an
    // ordinary point and the way stays active.
    EXPECT_EQ(win.points(), 3u);
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT_WPOLY);
    // Drops the three points, so the second attempt starts from an empty list.
    win->selection_ways().cancel_select_way();

    win.enter(ToolMode::SELECT_WPOLY);
    win.click(0, 0);
    win.click(100, 0);
    win.click(50, 80);
    EXPECT_EQ(win.message(), QStringLiteral("[多角形の窓] 3 点 — 次の点をクリック / 確定: Enter・右クリック・1 点目をクリック | Esc: 中止"));
    win.click(1, 1);
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT);
    // The triangle's left edge climbs from (0, 0) to (50, 80), so at x = 10 it is at y = 16. The
    // short line at y = 10 lies below that and is inside along its whole length.
    EXPECT_EQ(win.selection(), Ents{inside});
    EXPECT_EQ(win.message(), QStringLiteral("多角形の窓: 1 個を選びました") + SELECTION_WAY_TAIL);
    // The finished way is remembered even though the tool is back to SELECT, so that it can be
    // started again.
    EXPECT_EQ(win->repeat_tool(), ToolMode::SELECT_WPOLY);
}

TEST(SelectWays, FenceFinishesOnItsLastPointAndNothingFoundEmptiesUnlessCtrl) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    const EntityPtr crossed = line_on(doc->modelspace(), {50, -50, 0}, {50, 50, 0});
    WayWindow win(doc);
    win.enter(ToolMode::SELECT_FENCE);
    win.click(0, 0);
    // Repeating the only point neither adds a second one nor finishes the fence, because a fence
    // needs two points.
    win.click(0, 0);
    EXPECT_EQ(win.message(),
              QStringLiteral("[フェンス] 直前の点と同じ位置です — 次の点をクリック (2 点から確定できます) | Esc: 中止"));
    EXPECT_EQ(win.points(), 1u);
    win.click(100, 0);
    EXPECT_EQ(win.message(), QStringLiteral("[フェンス] 2 点 — 次の点をクリック / 確定: Enter・右クリック・最後の点をもう一度クリック | Esc: 中止"));
    win.click(0.5, 0.5);  // near the first point: a fence never closes there
    EXPECT_EQ(win.points(), 3u);
    // This click repeats the third point and so finishes the fence. The path passes x = 50 twice,
    // at y = 0 and again near y = 0.25, yet the line is taken once.
    win.click(0.5, 0.5);
    EXPECT_EQ(win.selection(), Ents{crossed});
    EXPECT_EQ(win.message(), QStringLiteral("フェンス: 1 個を選びました") + SELECTION_WAY_TAIL);

    // A fence across nothing, with Ctrl at one click: the selection stays.
    win.enter(ToolMode::SELECT_FENCE);
    // Ctrl is held for this click only. Adding to the selection then applies to the whole way,
    // although the later click and the right click come without it. The fence at y = 100 passes
    // above the line, which ends at y = 50.
    win.click(0, 100, Qt::ControlModifier);
    win.click(100, 100);
    win.right_click(100, 100);
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT);
    EXPECT_EQ(win.selection(), Ents{crossed});
    EXPECT_EQ(win.message(), QStringLiteral("フェンス: 0 個を足しました — 選択中 1 個") + SELECTION_WAY_TAIL);
    // Without Ctrl it empties.
    win.enter(ToolMode::SELECT_FENCE);
    win.click(0, 100);
    win.click(100, 100);
    // Calls the finishing step directly. It reports true because the fence had enough points and
    // ended, even though it found nothing.
    EXPECT_TRUE(win.shape_tool().complete());
    EXPECT_TRUE(win.selection().empty());
    EXPECT_EQ(win.message(), QStringLiteral("フェンス: 当てはまる図形はありません") + SELECTION_WAY_TAIL);
    // Too few points: the way goes on.
    win.enter(ToolMode::SELECT_CPOLY);
    win.click(0, 0);
    // A polygon needs three points where a fence needs two. With one point the step reports false,
    // and both the mode and the point already placed stay.
    EXPECT_FALSE(win.shape_tool().complete());
    EXPECT_EQ(win.message(),
              QStringLiteral("[多角形の交差] 確定するには 3 点以上が要ります (いま 1 点) — 次の点をクリック | Esc: 中止"));
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT_CPOLY);
}

TEST(SelectWays, CrossingPolygonPreviewIsAFilledAreaAndTakesInfiniteLines) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    // The ray runs along y = 20 and cuts through the triangle. The circle has radius 400 around a
    // centre inside the triangle, so its curve passes far outside and touches no edge: enclosing
    // the polygon is not crossing it.
    const EntityPtr ray = dxf::add_ray(doc->modelspace(), {-500, 20, 0}, {1, 0, 0});
    const EntityPtr circle = dxf::add_circle(doc->modelspace(), {50, 30, 0}, 400);
    WayWindow win(doc);
    win.enter(ToolMode::SELECT_CPOLY);
    win.click(0, 0);
    win.click(100, 0);
    ToolPreview* preview = win->canvas()->tool_preview();
    ASSERT_TRUE(preview);
    // Only two points are placed, and the cursor stands in for the third, which is enough to
    // preview an area.
    EXPECT_TRUE(win->tools().find(ToolMode::SELECT_CPOLY)->move({50, 60}));
    EXPECT_EQ(preview->tag(), QStringLiteral("select_polygon"));
    win.click(50, 60);
    win.click(0, 0);
    // The big circle round the polygon is not taken; the ray through it is.
    EXPECT_EQ(win.selection(), Ents{ray});
    (void)circle;
}

TEST(SelectWays, ChainWayTakesJoinedLinesAndRefusesText) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    auto& ms = doc->modelspace();
    const EntityPtr a = line_on(ms, {0, 0, 0}, {100, 0, 0});
    const EntityPtr b = line_on(ms, {100, 0, 0}, {100, 100, 0});
    // Lines a, b and c all meet at (100, 0). The chain has to follow both branches there, not just
    // one.
    const EntityPtr c = line_on(ms, {100, 0, 0}, {200, -50, 0});
    const EntityPtr frozen = line_on(ms, {100, 100, 0}, {0, 100, 0}, "F");
    dxf::Layer(doc->layers().add("F")).freeze();
    const EntityPtr circle = dxf::add_circle(ms, {0, -200, 0}, 30);
    dxf::add_text(ms, "TEXT", {{"height", 20.0}, {"insert", dxf::Vec3{-200, 200, 0}}});
    WayWindow win(doc);
    win.enter(ToolMode::SELECT_CHAIN);
    // The click lands on the text, which has no ends to follow. Neither this refusal nor the click
    // on empty space leaves the way, so the click on the line further down works without entering
    // it again.
    win.click(-190, 210);
    EXPECT_EQ(win.message(),
              QStringLiteral("[連続した線] テキスト は、たどれません — 線・円弧・ポリラインをクリックしてください | Esc: 中止"));
    win.click(-400, -400);
    EXPECT_EQ(win.message(), QStringLiteral("[連続した線] 線・円弧・ポリラインの上をクリックしてください | Esc: 中止"));
    win.click(50, 1);
    // Breadth first from the clicked line; the frozen line beyond b stops the walk.
    ASSERT_EQ(win.selection().size(), 3u);
    // The clicked line must come first. Lines b and c are equally near to it, so the set
    // comparison leaves their order open.
    EXPECT_EQ(win.selection().front(), a);
    EXPECT_EQ(std::set<EntityPtr>(win.selection().begin(), win.selection().end()), (std::set<EntityPtr>{a, b, c}));
    EXPECT_EQ(win.message(), QStringLiteral("連続した線: 3 個を選びました") + SELECTION_WAY_TAIL);
    (void)frozen;

    win.enter(ToolMode::SELECT_CHAIN);
    // (30, -200) lies on the circle, whose centre is 30 units to the left. A closed shape has no
    // free ends, so its chain is the shape alone, and Ctrl adds it to the three lines.
    win.click(30, -200, Qt::ControlModifier);
    ASSERT_EQ(win.selection().size(), 4u);
    EXPECT_EQ(win.selection().back(), circle);
    EXPECT_EQ(win.message(),
              QStringLiteral("連続した線: 1 個を足しました — 選択中 4 個 (閉じた図形なので、その図形だけ)") + SELECTION_WAY_TAIL);
}

TEST(SelectWays, EscCancelsAndKeepsTheSelection) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    const EntityPtr a = line_on(doc->modelspace(), {0, 0, 0}, {100, 0, 0});
    WayWindow win(doc);
    win->set_selection({a}, {});
    win.enter(ToolMode::SELECT_FENCE);
    win.click(0, 50);
    // Called on the controller directly, with no key event. The placed point is dropped, while the
    // selection from before the way is untouched.
    win->selection_ways().cancel_select_way();
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT);
    EXPECT_EQ(win.points(), 0u);
    EXPECT_EQ(win.selection(), Ents{a});
    EXPECT_EQ(win.message(), QStringLiteral("フェンスを中止しました — いまの選択はそのままです"));
}

TEST(DragMove, OrthoKeepsTheLargerAxisAndOneUndoPutsAllBack) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    Ents five;
    for (int i = 0; i < 5; ++i) five.push_back(line_on(doc->modelspace(), {0, i * 10.0, 0}, {50, i * 10.0, 0}));
    WayWindow win(doc);
    win->set_selection(five, {});
    win->toolbars().toggle_ortho(true);
    // The drag is 10 across and 3 up. Ortho keeps the larger part, so the move becomes (10, 0) and
    // the message reports that corrected distance.
    win->selection_ways().on_drag_move_finished(0, 0, 10, 3);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(win.start_of(five[i]).x, 10, 1e-9);
        EXPECT_NEAR(win.start_of(five[i]).y, i * 10.0, 1e-9);
    }
    EXPECT_EQ(win.message(), QStringLiteral("移動完了 (Δx=10.0, Δy=0.0) — 続けてドラッグで移動できます"));
    EXPECT_EQ(win.selection(), five);
    win->undo();
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(win.start_of(five[i]).x, 0, 1e-9);
    // An empty history after a single undo shows that the five moves were recorded as one step.
    EXPECT_FALSE(win->context()->cmd_history.can_undo());
}

TEST(DragMove, LockedLayersStayAndAllLockedMovesNothing) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    const EntityPtr locked = line_on(doc->modelspace(), {0, 0, 0}, {50, 0, 0}, "L");
    const EntityPtr free = line_on(doc->modelspace(), {0, 20, 0}, {50, 20, 0});
    dxf::Layer(doc->layers().add("L")).lock();
    WayWindow win(doc);
    // The second argument becomes the status message. A known text here shows whether the drag
    // wrote one of its own.
    win->set_selection({locked}, QStringLiteral("before"));
    win->selection_ways().on_drag_move_finished(0, 0, 10, 0);
    EXPECT_NEAR(win.start_of(locked).x, 0, 1e-9);
    EXPECT_FALSE(win.message().startsWith(QStringLiteral("移動完了")));
    EXPECT_FALSE(win->context()->cmd_history.can_undo());

    win->set_selection({locked, free}, {});
    win->selection_ways().on_drag_move_finished(0, 0, 10, 0);
    // In a mixed selection the locked line is passed over and the rest still moves. One locked
    // entity does not stop the drag.
    EXPECT_NEAR(win.start_of(locked).x, 0, 1e-9);
    EXPECT_NEAR(win.start_of(free).x, 10, 1e-9);
    // A drag shorter than 1e-9 moves nothing and says nothing.
    win->set_selection({free}, QStringLiteral("kept"));
    win->selection_ways().on_drag_move_finished(0, 0, 1e-12, 0);
    EXPECT_EQ(win.message(), QStringLiteral("kept"));
}

TEST(DragMove, SelectToolDragOnAnObjectMovesItWithoutTouchingTheRubberBand) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    const EntityPtr a = line_on(doc->modelspace(), {0, 0, 0}, {100, 0, 0});
    const EntityPtr b = line_on(doc->modelspace(), {0, 100, 0}, {100, 100, 0});
    WayWindow win(doc);
    // Nothing is selected yet, so the press itself has to pick the line under it before the drag
    // can move it by 40.
    win.drag(50, 0, 50, 40);
    EXPECT_NEAR(win.start_of(a).y, 40, 1e-6);
    EXPECT_NEAR(win.start_of(b).y, 100, 1e-9);
    EXPECT_EQ(win.selection(), Ents{a});
    // Pressing on one of several selected entities moves them all.
    win->set_selection({a, b}, {});
    // The press falls on b, which is already selected, so the selection is kept and both lines
    // shift by 20. Picking afresh here would leave a behind.
    win.drag(50, 100, 70, 100);
    EXPECT_NEAR(win.start_of(a).x, 20, 1e-6);
    EXPECT_NEAR(win.start_of(b).x, 20, 1e-6);
    // A plain click on an object still picks it.
    win.click(50, 40);
    EXPECT_EQ(win.selection(), Ents{a});
}

TEST(DragMove, MoveToolPressSwitchesToAnotherEntityUntilABasePointIsPlaced) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    const EntityPtr a = line_on(doc->modelspace(), {0, 0, 0}, {100, 0, 0});
    const EntityPtr b = line_on(doc->modelspace(), {0, 100, 0}, {100, 100, 0});
    WayWindow win(doc);
    win->set_selection({a}, {});
    win.enter(ToolMode::MOVE);
    EXPECT_TRUE(win->canvas()->drag_move_active);
    // (50, 1) is one unit from the selected line. (50, 50) is as far as it can be from both lines
    // and hits neither.
    EXPECT_TRUE(win->selection_ways().selection_hit(50, 1));
    EXPECT_FALSE(win->selection_ways().selection_hit(50, 50));
    // The press is one unit from b, which is not selected. It replaces the selection and reports
    // true, so the same press can go on as a drag.
    EXPECT_TRUE(win->selection_ways().move_retarget_at_press(50, 99));
    EXPECT_EQ(win.selection(), Ents{b});
    EXPECT_EQ(win.message(), QStringLiteral("[移動] 「線」に切り替え (1 個選択) — そのままドラッグで移動 / 基点クリック→移動先クリック"));
    const auto* move = dynamic_cast<const pelmio::MoveTool*>(win->tools().find(ToolMode::MOVE));
    ASSERT_NE(move, nullptr);
    EXPECT_TRUE(move->retargeted());
    // With a base point placed, a press on another entity's end leaves the selection.
    win->tool_points().push_back({0, 100, 0});
    // The press is one unit from the start of a. Once the point list is not empty, a press may be
    // the destination, so it must not change what is being moved.
    EXPECT_FALSE(win->selection_ways().move_retarget_at_press(0, 1));
    EXPECT_EQ(win.selection(), Ents{b});
}

TEST(SelectWaysCorpus, UncommonDrawingTakesItsInfiniteLinesAndPointsByCrossing) {
    PELMIO_REQUIRE_CORPUS();
    std::shared_ptr<dxf::Document> doc = dxf::test::read_corpus_drawing(test::corpus_file("dxf/uncommon.dxf"));
    ASSERT_TRUE(doc);
    std::size_t infinite = 0, points = 0;
    for (const EntityPtr& e : doc->modelspace()) {
        // Each comparison gives 0 or 1, so adding it counts the matches.
        infinite += e->dxftype() == "XLINE" || e->dxftype() == "RAY";
        points += e->dxftype() == "POINT";
    }
    // Without this the comparison of counts below would also hold for a drawing with no infinite
    // lines.
    ASSERT_GT(infinite, 0u);
    WayWindow win(doc);
    // The press is to the right of the release, so this is a crossing, over a square 20 million
    // units wide. The opposite drag further down covers the same square as a window.
    win->selection_ways().on_area_selected(1e7, 1e7, -1e7, -1e7);
    std::size_t inf_taken = 0, pts_taken = 0;
    for (const EntityPtr& e : win.selection()) {
        inf_taken += e->dxftype() == "XLINE" || e->dxftype() == "RAY";
        pts_taken += e->dxftype() == "POINT";
    }
    EXPECT_EQ(inf_taken, infinite);
    EXPECT_EQ(pts_taken, points);
    win->selection_ways().on_area_selected(-1e7, -1e7, 1e7, 1e7);
    for (const EntityPtr& e : win.selection()) EXPECT_NE(e->dxftype(), "XLINE");
}

TEST(RightPickChain, LastChainedTakerIsAskedFirstAndADeclineFallsThrough) {
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> w = docs_test::window_in(dir);
    std::vector<std::string> asked;
    w->chain_right_pick([&](double, double) { asked.push_back("older"); return false; });
    bool newer_takes = true;
    // Captures by reference, so changing newer_takes later changes the answer of this same taker
    // without chaining it again.
    w->chain_right_pick([&](double, double) { asked.push_back("newer"); return newer_takes; });
    EXPECT_TRUE(w->canvas()->right_pick_hook(0, 0));
    // The newer taker accepted, so the older one must not be asked at all. Two takers acting on
    // one right click would conflict.
    EXPECT_EQ(asked, (std::vector<std::string>{"newer"}));
    asked.clear();
    newer_takes = false;
    // Without a drawing the window's own takers decline too.
    EXPECT_FALSE(w->canvas()->right_pick_hook(0, 0));
    EXPECT_EQ(asked, (std::vector<std::string>{"newer", "older"}));
}
