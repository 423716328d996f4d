// The window's snap engine: built for the drawing shown, built again after a
// command, emptied in a paper layout and for a closed drawing, and taken
// over from a background open with the kinds the canvas searched before.
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include "app/documents/open_controller.h"
#include "app/window/scene_controller.h"
#include "app/snap/snap_source.h"
#include "core/commands/entity_commands.h"
#include "documents_support.h"
#include "dxf/entities/factories.h"
#include "render/heavy_scene/heavy_road.h"
#include "render/lod.h"

using pelmio::MainWindow;
using pelmio::SnapMode;
using pelmio::SnapModes;
using pelmio::dxf::Vec2;
using namespace docs_test;

namespace {

/// The corner the canvas would read near (x, y), or none.
std::optional<Vec2> snap_corner_near(MainWindow& w, double x, double y) {
    // Looks for end points only, within 0.2 units. From (9.05, 1.05) the corner (9, 1) is about
    // 0.07 away and is found, while the next line's corner at (8, 1) is out of reach.
    const auto found = w.canvas()->snap_engine()->find_nearest_endpoint({x, y}, 0.2, {});
    if (!found) return std::nullopt;
    return found->point;
}

// Deletes the line at x = 9 and takes that back; its upper end must vanish from the candidates and
// return, without any call to rebuild the engine.
TEST(WindowSnap, AShownDrawingSnapsAndFollowsEveryCommand) {
    SquareWindow win;
    open_lines(win, 10);
    // The canvas asks the scene's snap source itself, so whatever the source puts in place reaches
    // the canvas without being set again.
    ASSERT_EQ(win->canvas()->snap_engine(), win->scene().snap_source().get());
    EXPECT_EQ(snap_corner_near(*win.w, 9.05, 1.05), Vec2(9, 1));

    delete_by_command(*win.w, win->document()->modelspace()[9]);
    EXPECT_FALSE(snap_corner_near(*win.w, 9.05, 1.05));
    win->undo();
    EXPECT_EQ(snap_corner_near(*win.w, 9.05, 1.05), Vec2(9, 1));
}

// The model line ends at (10, 0) and the paper line at (10, 10), so each query below tells which
// space the candidates came from.
TEST(WindowSnap, NothingSnapsInAPaperLayoutOrInAClosedDrawing) {
    SquareWindow win;
    win->new_document();
    pelmio::dxf::Document& doc = *win->document();
    pelmio::dxf::add_line(doc.modelspace(), {0, 0, 0}, {10, 0, 0});
    pelmio::dxf::add_line(doc.layouts().find("Layout1")->space(), {0, 0, 0}, {10, 10, 0});
    // The lines were added to the document directly and not by a command, so the window has to be
    // told to render before it can snap to them.
    win->scene().render_and_show();
    EXPECT_EQ(snap_corner_near(*win.w, 10.05, 0), Vec2(10, 0));

    win->layout_tab_bar()->setCurrentIndex(1);
    ASSERT_TRUE(win->in_paperspace());
    EXPECT_FALSE(snap_corner_near(*win.w, 10.05, 0));
    EXPECT_FALSE(snap_corner_near(*win.w, 10.05, 10.05)) << "paper entities are never candidates";
    win->layout_tab_bar()->setCurrentIndex(0);
    EXPECT_EQ(snap_corner_near(*win.w, 10.05, 0), Vec2(10, 0));

    win->on_doc_tab_close(0);
    EXPECT_FALSE(win->document());
    // The canvas still has an engine to ask after the last drawing is closed; it has to answer
    // with nothing.
    EXPECT_FALSE(snap_corner_near(*win.w, 10.05, 0));
}

// Takes the engine from the step that built it to the canvas, and checks that it is one object all
// the way, built off the window's thread.
TEST(WindowSnapHeavy, TheBackgroundOpenBuildsTheEngineAndKeepsTheKinds) {
    pelmio::install_heavy_road();
    SquareWindow win;
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.w.get()));
    const SnapModes kinds = pelmio::snap_bit(SnapMode::ENDPOINT) | pelmio::snap_bit(SnapMode::PERPENDICULAR);
    // The kinds are chosen before the open, on the engine of the empty window. The engine that
    // takes over must search for the same ones.
    win->canvas()->snap_engine()->set_modes(kinds);
    const long long count = pelmio::LOD_MERGE_MIN_LINES + 1000;
    const QString path = win.dir.filePath("heavy.dxf");
    write_lines_dxf(path, count);
    std::shared_ptr<pelmio::SnapEngine> prepared;
    std::vector<QThread*> threads;
    // The original step is kept so that the wrapper can call it, and it must be set for that.
    const auto build_snap = win->opening().open_preparation.build_snap;
    ASSERT_TRUE(build_snap);
    win->opening().open_preparation.build_snap = [&](pelmio::dxf::Document& doc, pelmio::OpenState& state) {
        threads.push_back(QThread::currentThread());
        build_snap(doc, state);
        prepared = state.snap_engine();
    };
    win->opening().open_path_async(path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !win->opening().open_job().has_value(); }, 120000));
    // The snap worker is waited for separately, since the end of the open job alone does not show
    // that it is done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !win->scene().snap_worker(); }, 120000));
    ASSERT_TRUE(win->document());
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(threads[0], QThread::currentThread());
    ASSERT_TRUE(prepared);
    // The addresses are compared: the window uses the prepared engine and not a second one with
    // the same contents.
    EXPECT_EQ(&win->scene().snap_source()->engine(), prepared.get());
    EXPECT_EQ(win->canvas()->snap_engine()->active_modes(), kinds);
    const double last = double(count - 1);
    EXPECT_EQ(snap_corner_near(*win.w, last + 0.05, 1.05), Vec2(last, 1));

    // An edit of a heavy drawing updates the same engine in place.
    delete_by_command(*win.w, win->document()->modelspace()[static_cast<std::size_t>(count - 1)]);
    EXPECT_EQ(&win->scene().snap_source()->engine(), prepared.get());
    EXPECT_FALSE(snap_corner_near(*win.w, last + 0.05, 1.05));
    // The neighbour of the deleted line is still found: last - 0.95 lies 0.05 beyond the line at
    // last - 1.
    EXPECT_EQ(snap_corner_near(*win.w, last - 0.95, 1.05), Vec2(last - 1, 1));
    pelmio::set_heavy_road({});
}

} // namespace
