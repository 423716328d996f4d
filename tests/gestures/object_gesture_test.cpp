// Direct gestures on objects on a shown window, with presses, moves and
// releases as the window system sends them: a left drag moves, a right drag
// copies, a right click opens the details, a left click is an ordinary click.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QDockWidget>
#include <QGraphicsPathItem>
#include <QKeyEvent>
#include <QMenu>

#include <cmath>
#include <map>
#include <set>

#include "app/documents/open_controller.h"
#include "app/canvas/overlays.h"
#include "app/guide/guide_controller.h"
#include "app/window/window_object_gesture.h"
#include "core/commands/entity_commands.h"
#include "core/history/entity_refs.h"
#include "dxf/named/table_rows.h"
#include "modules/state/groups/groups.h"
#include "picking_support.h"
#include "tests/corpus_dir.h"
#include "tests/support/fake_dialog_host.h"

using namespace pelmio;
using picking_test::line_on;
using picking_test::PickWindow;

namespace {

using Ents = std::vector<EntityPtr>;

// Adds to PickWindow what the gesture tests observe: a requested menu is recorded instead of
// shown, and the gesture and the undo stack can be read directly.
struct GestureWindow : PickWindow {
    // Global position of each menu asked for, in order; the size tells how often one would have
    // opened.
    std::vector<QPoint> menus;

    explicit GestureWindow(std::shared_ptr<dxf::Document> doc = dxf::new_document()) : PickWindow(std::move(doc)) {
        w->guide().set_show_tool_guides(false);
        // The hook captures `this`, so the object has to stay where it was built for as long as
        // the window can ask for a menu.
        pelmio::fake_dialogs(*w).menu = [this](QMenu&, const QPoint& at) { menus.push_back(at); };
    }
    // The cast is unchecked and holds only while the canvas's object_gesture is a
    // WindowObjectGesture.
    WindowObjectGesture& gesture() const { return *static_cast<WindowObjectGesture*>(w->canvas()->object_gesture); }

    /// The context-menu event that the platform sends after a right click on the canvas.
    void platform_context_menu(double x, double y) const {
        const QPoint p = pixel(x, y);
        // Needs both positions: the one in the viewport and the same point on the screen.
        // sendEvent delivers at once, so `menus` can be examined right after the call.
        QContextMenuEvent e(QContextMenuEvent::Mouse, p, vp()->mapToGlobal(p));
        QApplication::sendEvent(w.get(), &e);
    }
    // Compared with a value taken earlier in the test, so steps already on the stack do not
    // matter.
    std::size_t undo_depth() const { return w->context()->cmd_history.undo_stack().size(); }
    // The point is looked up by name in the entity's schema, so this is for types that have a
    // "start", such as LINE.
    static dxf::Vec3 start_of(const EntityPtr& e) { return e->get_point(e->schema().index_of("start")); }
};

/// Three parallel lines on the layer `layer` at y = 0, 20 and 40, from x = 0 to 50.
Ents three_lines(dxf::Document& doc, const std::string& layer = "0") {
    // The index follows y: out[0] lies at 0, out[1] at 20 and out[2] at 40. A press at x = 25
    // therefore hits the middle of one line, and its y tells which.
    Ents out;
    for (double y : {0.0, 20.0, 40.0}) out.push_back(line_on(doc.modelspace(), {0, y, 0}, {50, y, 0}, layer));
    return out;
}

struct GroupsInstalled {
    GroupsInstalled() { groups::install_groups(); }
    // The services are shared by the whole process; clearing both keeps groups out of the tests
    // that follow. Tests declare this guard before the window, so the window is destroyed first,
    // while the services still exist.
    ~GroupsInstalled() {
        set_groups_service(nullptr);
        set_group_sync(nullptr);
    }
};

} // namespace

TEST(ObjectGesture, LeftDragMovesTheObjectWithItsGroupMatesAsOneStep) {
    GroupsInstalled installed;
    std::shared_ptr<dxf::Document> doc = dxf::new_document(dxf::R2010, dxf::DocumentSetup::Standard);
    const Ents lines = three_lines(*doc);
    const EntityPtr apart = line_on(doc->modelspace(), {0, -40, 0}, {50, -40, 0});
    // Only the lines at y = 0 and 20 are grouped; the third line and `apart` show that nothing
    // else is carried along.
    groups::create(*doc, "扉", {lines[0], lines[1]});
    GestureWindow win(doc);
    const std::size_t before = win.undo_depth();

    // Unselected: the pressed line and its group mate move, the third does not.
    win.drag(25, 0, 25, 30, Qt::LeftButton);
    // The drag goes 30 up, so 0 becomes 30 and 20 becomes 50, while the line outside the group
    // stays at 40.
    EXPECT_DOUBLE_EQ(GestureWindow::start_of(lines[0]).y, 30.0);
    EXPECT_DOUBLE_EQ(GestureWindow::start_of(lines[1]).y, 50.0);
    EXPECT_DOUBLE_EQ(GestureWindow::start_of(lines[2]).y, 40.0);
    // Two objects moved, yet a single undo step was added.
    EXPECT_EQ(win.undo_depth(), before + 1);
    const std::set<EntityPtr> moved(win.selection().begin(), win.selection().end());
    EXPECT_EQ(moved, (std::set<EntityPtr>{lines[0], lines[1]}));

    // Pressing on one of several selected lines moves all of them.
    win->set_selection({lines[2], apart}, {});
    // The press at y = -40 is on `apart`; lines[2] follows because it is selected. The grouped
    // lines were selected by the first drag but no longer are, so lines[0] keeps its x.
    win.drag(25, -40, 35, -40, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(GestureWindow::start_of(apart).x, 10.0);
    EXPECT_DOUBLE_EQ(GestureWindow::start_of(lines[2]).x, 10.0);
    EXPECT_DOUBLE_EQ(GestureWindow::start_of(lines[0]).x, 0.0);
    // One undo has to bring back both lines.
    win->undo();
    EXPECT_DOUBLE_EQ(GestureWindow::start_of(apart).x, 0.0);
    EXPECT_DOUBLE_EQ(GestureWindow::start_of(lines[2]).x, 0.0);
}

TEST(ObjectGesture, RightDragCopiesAsOneUndoStepAndTheCopiesDragAgain) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    const Ents lines = three_lines(*doc);
    GestureWindow win(doc);
    win->set_selection(lines, {});
    const std::size_t before = win.undo_depth();

    win.press(25, 20, Qt::RightButton);
    // This move is far enough to turn the press into a copy drag, which the state and the cursor
    // show before anything has been copied.
    win.drag_to(60, 20, Qt::RightButton);
    EXPECT_TRUE(win.gesture().copying());
    EXPECT_EQ(win.vp()->cursor().shape(), Qt::DragCopyCursor);
    // The offset counts from the press to the release: 125 - 25 = 100.
    win.drag_to(125, 20, Qt::RightButton);
    win.release(125, 20, Qt::RightButton);
    EXPECT_FALSE(win.gesture().copying());
    EXPECT_NE(win.vp()->cursor().shape(), Qt::DragCopyCursor);

    // Three originals and three copies, added as one step.
    ASSERT_EQ(win.ms().size(), 6u);
    EXPECT_EQ(win.undo_depth(), before + 1);
    EXPECT_EQ(win->context()->cmd_history.top()->description(), "右ドラッグで複製");
    EXPECT_EQ(win.message(), QStringLiteral("3個を複製しました — Ctrl+Zで戻す / 続けてドラッグできます"));
    const Ents copies = win.selection();
    ASSERT_EQ(copies.size(), 3u);
    // The copies are selected in the order of their originals, so index i pairs them. The first
    // check makes sure that no original stayed in the selection.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(std::find(lines.begin(), lines.end(), copies[i]), lines.end());
        EXPECT_DOUBLE_EQ(GestureWindow::start_of(copies[i]).x, 100.0);
        EXPECT_DOUBLE_EQ(GestureWindow::start_of(copies[i]).y, GestureWindow::start_of(lines[i]).y);
    }
    // The platform's context-menu event after the release shows nothing.
    win.platform_context_menu(125, 20);
    // The release has already dealt with the right button; a menu here would pop up at the end of
    // a copy drag.
    EXPECT_TRUE(win.menus.empty());

    // The selected copies are dragged again.
    win.drag(125, 40, 225, 40, Qt::RightButton);
    // The press at (125, 40) lies on the copy of lines[2], which spans x = 100 to 150. The three
    // selected copies give three more, 9 in all.
    EXPECT_EQ(win.ms().size(), 9u);
    EXPECT_EQ(win.undo_depth(), before + 2);

    // One undo for each drag: from 9 to 6 to 3.
    win->undo();
    win->undo();
    EXPECT_EQ(win.ms().size(), 3u);
}

TEST(ObjectGesture, ShiftOrOrthoKeepsTheLargerComponentOfADrag) {
    struct Case {
        const char* name;
        Qt::KeyboardModifiers mods;
        bool ortho;
        double dx, dy;
        double want_dx, want_dy;
    };
    // A constrained drag of (100, 7) becomes (100, 0), and (7, 100) becomes (0, 100); without
    // Shift or ortho, (100, 7) stays as it is.
    const Case cases[] = {
        {"shift", Qt::ShiftModifier, false, 100, 7, 100, 0},
        {"ortho", {}, true, 100, 7, 100, 0},
        {"ortho upward", {}, true, 7, 100, 0, 100},
        {"free", {}, false, 100, 7, 100, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own drawing, because a drag leaves three copies behind.
        std::shared_ptr<dxf::Document> doc = dxf::new_document();
        const Ents lines = three_lines(*doc);
        GestureWindow win(doc);
        win->canvas()->ortho_mode = c.ortho;
        win->set_selection(lines, {});
        win.drag(25, 0, 25 + c.dx, c.dy, Qt::RightButton, c.mods);
        ASSERT_EQ(win.selection().size(), 3u);
        // The original of the first copy starts at the origin, so the copy's start is the offset
        // itself.
        const dxf::Vec3 s = GestureWindow::start_of(win.selection()[0]);
        EXPECT_DOUBLE_EQ(s.x, c.want_dx);
        EXPECT_DOUBLE_EQ(s.y, c.want_dy);
    }
}

TEST(ObjectGesture, TheDragFollowsThePointerWhenASnapPointWasShownAtThePress) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    const EntityPtr line = line_on(doc->modelspace(), {0, 0, 0}, {50, 0, 0});
    GestureWindow win(doc);
    // Hovering beside the end shows its snap point; the press grabs it there.
    win.move(2, 1);
    // Without a snap point on show, the rest would test no more than an ordinary drag.
    ASSERT_TRUE(win->canvas()->current_snap());
    win.drag(2, 1, 42, 1, Qt::LeftButton);
    const dxf::Vec3 s = GestureWindow::start_of(line);
    // The bounds leave room for either grab point: from the pointer at (2, 1) the shift is (40,
    // 0), from the line's end at (0, 0) it would be (42, 1). A line that hardly follows the
    // pointer fails.
    EXPECT_GT(s.x, 30.0);
    EXPECT_LT(std::abs(s.y), 2.0);
}

TEST(ObjectGesture, RightClickOpensTheDetailsOnce) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    const Ents lines = three_lines(*doc);
    GestureWindow win(doc);

    win.press(25, 20, Qt::RightButton);
    // A platform that sends the context-menu event on the press shows nothing then either.
    win.platform_context_menu(25, 20);
    // Pressed and released at the same point with no move between, so this is a click and copies
    // nothing.
    win.release(25, 20, Qt::RightButton);
    win.platform_context_menu(25, 20);
    // A context-menu event during the press, the release and another event after it give one menu
    // between them.
    ASSERT_EQ(win.menus.size(), 1u);
    EXPECT_EQ(win.menus[0], win.vp()->mapToGlobal(win.pixel(25, 20)));
    // Nothing was selected before; the right click itself selects the line under the pointer.
    EXPECT_EQ(win.selection(), Ents{lines[1]});
    EXPECT_EQ(win.message(), QStringLiteral("詳細設定"));
    EXPECT_EQ(win.ms().size(), 3u);

    // A right click on empty space is no gesture: the canvas's own menu follows.
    win.menus.clear();
    // The lines end at x = 50 and y = 40, so this point is clear of them.
    win.press(150, 100, Qt::RightButton);
    win.release(150, 100, Qt::RightButton);
    win.platform_context_menu(150, 100);
    EXPECT_EQ(win.menus.size(), 1u);
}

TEST(ObjectGesture, PropertiesEntryShowsAndRaisesThePropertiesDock) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    three_lines(*doc);
    GestureWindow win(doc);
    auto* dock = win->findChild<QDockWidget*>(QStringLiteral("PropertiesDock"));
    ASSERT_TRUE(dock);
    // Hidden first, so that its being visible at the end can be put down to the menu entry.
    dock->hide();
    QAction* entry = nullptr;
    // Takes the place of the recording hook, so `menus` stays empty in this test. Triggering the
    // entry inside the hook stands for the user's choice while the menu is open.
    pelmio::fake_dialogs(*win.w).menu = [&](QMenu& menu, const QPoint&) {
        for (QAction* a : menu.actions())
            if (a->text() == QStringLiteral("詳細設定（プロパティ）")) entry = a;
        // A failed ASSERT leaves only the lambda, not the test.
        ASSERT_TRUE(entry);
        EXPECT_TRUE(entry->isEnabled());
        entry->trigger();
    };
    win.press(25, 0, Qt::RightButton);
    win.release(25, 0, Qt::RightButton);
    // Stops the test if the entry was missing, and also if no menu was asked for at all.
    ASSERT_TRUE(entry);
    EXPECT_TRUE(dock->isVisible());
}

TEST(ObjectGesture, CtrlPressIsThePlainClick) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    const Ents lines = three_lines(*doc);
    GestureWindow win(doc);
    win->set_selection({lines[0]}, {});
    // Ctrl adds the line at y = 20 to the selection; the second Ctrl click, on the already
    // selected lines[0], takes that one out again.
    win.click(25, 20, Qt::ControlModifier);
    EXPECT_EQ(win.selection(), (Ents{lines[0], lines[1]}));
    // No record means that the gesture did not take the press and the canvas handled it as a
    // click.
    EXPECT_FALSE(win.gesture().record());
    win.click(25, 0, Qt::ControlModifier);
    EXPECT_EQ(win.selection(), Ents{lines[1]});
    // A left click without Ctrl goes through the gesture and replaces the selection.
    win.click(25, 40);
    EXPECT_EQ(win.selection(), Ents{lines[2]});
}

TEST(ObjectGesture, NoGestureInPaperSpaceOrOutsideTheSelectAndTextTools) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document(dxf::R2010, dxf::DocumentSetup::Standard);
    three_lines(*doc);
    GestureWindow win(doc);
    // The spot has to be pickable first, so that the refusals below can be put down to the tool,
    // the distance or the layout.
    EXPECT_TRUE(object_gesture_pick(*win.w, 25, 0));
    ASSERT_TRUE(win->set_tool(ToolMode::LINE));
    EXPECT_FALSE(object_gesture_pick(*win.w, 25, 0));
    // Back to the tool that allows the gesture; otherwise LINE would explain the next refusals
    // too.
    ASSERT_TRUE(win->set_tool(ToolMode::SELECT));
    // Beyond the pick threshold.
    EXPECT_FALSE(object_gesture_pick(*win.w, 25, -win.thr * 1.01));
    // Point and tool are those of the first, successful pick; only the layout differs.
    win->context()->active_layout = "Layout1";
    EXPECT_FALSE(object_gesture_pick(*win.w, 25, 0));
    // Tries the mouse press as well as the pick function, since the press is what would begin a
    // gesture.
    win.press(25, 0, Qt::RightButton);
    EXPECT_FALSE(win.gesture().record());
}

TEST(ObjectGesture, LockedLayerCopiesNothingAndKeepsTheTargetsSelected) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document(dxf::R2010, dxf::DocumentSetup::Standard);
    dxf::Layer(doc->layers().add("LOCK")).lock();
    const Ents lines = three_lines(*doc, "LOCK");
    GestureWindow win(doc);
    win->set_selection(lines, {});
    const std::size_t before = win.undo_depth();
    // Locked objects are picked: the gesture runs and the history refuses the copies.
    ASSERT_TRUE(object_gesture_pick(*win.w, 25, 0));
    // On an unlocked layer this drag would leave three copies, 100 to the right.
    win.drag(25, 0, 125, 0, Qt::RightButton);
    EXPECT_EQ(win.ms().size(), 3u);
    // A refused copy leaves no empty step that the user would have to undo.
    EXPECT_EQ(win.undo_depth(), before);
    // The selection must not pass to copies that never came about: the originals stay selected, in
    // the same order.
    EXPECT_EQ(win.selection(), lines);
    EXPECT_FALSE(win.message().contains(QStringLiteral("複製しました")));
}

TEST(ObjectGesture, ReleaseDoesNothingAfterAToolChangeOrWhenTheTargetsWentAway) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    const Ents lines = three_lines(*doc);
    GestureWindow win(doc);
    const std::size_t before = win.undo_depth();

    // Entering a tool drops the gesture; its release reaches the canvas as usual.
    win.press(25, 0, Qt::RightButton);
    win.drag_to(80, 0, Qt::RightButton);
    // Makes sure a copy drag is really under way, so that the tool change has something to drop.
    ASSERT_TRUE(win.gesture().copying());
    ASSERT_TRUE(win->set_tool(ToolMode::LINE));
    EXPECT_FALSE(win.gesture().record());
    // The user still lets go of the button after the tool change; this late release must not
    // finish the dropped copy.
    win.release(125, 0, Qt::RightButton);
    EXPECT_EQ(win.ms().size(), 3u);
    ASSERT_TRUE(win->set_tool(ToolMode::SELECT));

    // A target deleted during the drag (an undo from the keyboard, say).
    win.press(25, 20, Qt::RightButton);
    win.drag_to(80, 20, Qt::RightButton);
    // The deletion runs through the history and adds one step of its own. The checks after the
    // release count just that: 3 - 1 = 2 lines and `before + 1` steps, so the release added
    // neither a copy nor a step.
    win->context()->cmd_history.execute(std::make_shared<DeleteEntityCommand>(win->document(), lines[1]));
    win.release(125, 20, Qt::RightButton);
    EXPECT_EQ(win.ms().size(), 2u);
    EXPECT_EQ(win.undo_depth(), before + 1);

    // Esc drops a left drag and its preview; nothing moves.
    win.press(25, 40, Qt::LeftButton);
    win.drag_to(80, 40, Qt::LeftButton);
    // The preview has to exist first, or its absence after Esc would prove nothing.
    ASSERT_TRUE(win->canvas()->tool_preview()->item());
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(win.w.get(), &esc);
    EXPECT_FALSE(win.gesture().record());
    EXPECT_FALSE(win->canvas()->tool_preview()->item());
    // The button is still down when Esc arrives, so a release follows; the line must not move by
    // the 55 units dragged.
    win.release(80, 40, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(GestureWindow::start_of(lines[2]).x, 0.0);
}

TEST(ObjectGesture, ThePreviewBoxIsBuiltOnceAndThenOnlyMoved) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    const Ents lines = three_lines(*doc);
    GestureWindow win(doc);
    win->set_selection(lines, {});
    win.press(25, 20, Qt::RightButton);
    win.drag_to(60, 20, Qt::RightButton);
    QGraphicsPathItem* item = win->canvas()->tool_preview()->item();
    ASSERT_TRUE(item);
    // The path encloses the three lines where they stand, x from 0 to 50 and y from 0 to 40; the
    // shift is not part of it. A QRectF calls the smaller y its top, hence 0 there and 40 at the
    // bottom.
    const QRectF box = item->path().boundingRect();
    EXPECT_DOUBLE_EQ(box.left(), 0.0);
    EXPECT_DOUBLE_EQ(box.right(), 50.0);
    EXPECT_DOUBLE_EQ(box.top(), 0.0);
    EXPECT_DOUBLE_EQ(box.bottom(), 40.0);
    win.drag_to(75, 30, Qt::RightButton);
    // The same item as before the move: rebuilding the path for each mouse move would give the
    // user nothing but delay.
    EXPECT_EQ(win->canvas()->tool_preview()->item(), item);
    // Measured from the press at (25, 20) and not from the previous move: 75 - 25 = 50 and 30 - 20
    // = 10.
    EXPECT_EQ(item->pos(), QPointF(50, 10));
    // A move without the gesture's button held drops it and is not the gesture's.
    win.send(QEvent::MouseMove, win.pixel(80, 30), Qt::NoButton, Qt::NoButton, {});
    EXPECT_FALSE(win.gesture().record());
    EXPECT_FALSE(win->canvas()->tool_preview()->item());
}

TEST(ObjectGestureCorpus, DraggingOneMemberMovesItsWholeGroupInARealDrawing) {
    PELMIO_REQUIRE_CORPUS();
    GroupsInstalled installed;
    GestureWindow win;
    win->opening().open_path_sync(QString::fromStdString(test::corpus_file("dxf/groups.dxf").string()));
    ASSERT_TRUE(win->document());
    const auto named = groups::iter_groups(win.doc());
    // Both groups are indexed below, the first to be dragged and the second to stay.
    ASSERT_EQ(named.size(), 2u);
    const Ents members = groups::members(*named[0].second);
    const Ents others = groups::members(*named[1].second);
    ASSERT_GE(members.size(), 2u);
    const EntityPtr grabbed = members.front();
    // The view is set up from both ends of this entity, so it has to be a line.
    ASSERT_EQ(grabbed->dxftype(), "LINE");
    const dxf::Vec3 a = GestureWindow::start_of(grabbed);
    const dxf::Vec3 b = grabbed->get_point(grabbed->schema().index_of("end"));
    // The grabbed line spans 200 pixels, centred in the view.
    const double scale = 200.0 / std::hypot(b.x - a.x, b.y - a.y);
    const QPointF mid((a.x + b.x) / 2, (a.y + b.y) / 2);
    // The y scale is negative because Qt's pixels count downward while the drawing's y grows
    // upward.
    win->canvas()->setTransform(QTransform::fromScale(scale, -scale));
    win->canvas()->centerOn(mid);
    win->canvas()->_update_lod();

    // The starts of both groups are noted before the drag, as the moved entities keep no trace of
    // where they were.
    std::map<EntityPtr, dxf::Vec3> before;
    for (const Ents* list : {&members, &others})
        for (const EntityPtr& e : *list) before[e] = GestureWindow::start_of(e);
    const QPoint p1 = win->canvas()->mapFromScene(mid);
    const QPoint p2 = p1 + QPoint(60, -30);
    // mapFromScene rounds to whole pixels, so p1 may lie slightly beside `mid`. Mapping both
    // pixels back gives the shift the pointer really made: at 4 pixels per unit, 60 right and 30
    // up are (15, 7.5).
    const QPointF shift = win->canvas()->mapToScene(p2) - win->canvas()->mapToScene(p1);
    win.send(QEvent::MouseButtonPress, p1, Qt::LeftButton, Qt::LeftButton, {});
    win.send(QEvent::MouseMove, p2, Qt::NoButton, Qt::LeftButton, {});
    win.send(QEvent::MouseButtonRelease, p2, Qt::LeftButton, Qt::NoButton, {});

    const std::set<EntityPtr> selected(win.selection().begin(), win.selection().end());
    EXPECT_EQ(selected, std::set<EntityPtr>(members.begin(), members.end()));
    for (const EntityPtr& e : members) {
        // The shift comes from view transforms in floating point, so the result is compared with a
        // tolerance, not exactly.
        EXPECT_NEAR(GestureWindow::start_of(e).x, before[e].x + shift.x(), 1e-9);
        EXPECT_NEAR(GestureWindow::start_of(e).y, before[e].y + shift.y(), 1e-9);
    }
    // An entity can belong to both groups and then moves with the first, so only those outside the
    // selection have to stay in place.
    for (const EntityPtr& e : others) {
        if (!selected.count(e)) {
            EXPECT_EQ(GestureWindow::start_of(e), before[e]);
        }
    }
}
