// The background raster in the window: an undo right after a redraw of a
// large drawing, and closing the window, while a job paints.
#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

#include "app/canvas/cad_viewport.h"
#include "app/canvas/raster.h"
#include "app/guide/guide_controller.h"
#include "app/window/main_window.h"
#include "app/window/scene_controller.h"
#include "documents_support.h"
#include "render/heavy_scene/heavy_road.h"
#include "render/lod.h"
#include "tests/support/fake_dialog_host.h"

using namespace pelmio;

namespace {

// A window set up with the heavy road for the length of one test. The base class supplies the
// window `w`, which is shown and waited for here because the test needs the canvas to paint.
struct HeavyWindow : docs_test::SquareWindow {
    HeavyWindow() {
        install_heavy_road();
        w->scene().scene_builder = default_scene_builder();
        w->guide().set_show_tool_guides(false);
        w->resize(900, 700);
        w->show();
        (void)QTest::qWaitForWindowExposed(w.get());
    }
    ~HeavyWindow() {
        // The window must go before the heavy road is cleared. The base class would destroy it
        // only after this body, with the road already gone.
        w.reset();
        set_heavy_road({});
    }
    CanvasRaster& raster() { return w->canvas()->raster(); }
    bool start_slow_job() {
        raster().slice_ms = 0.0;
        w->canvas()->_start_raster_job();
        return raster().job != nullptr;
    }
};

} // namespace

TEST(CanvasRasterWindow, UndoAfterARedrawAndClosingWhilePaintingDoNotCrash) {
    HeavyWindow win;
    docs_test::open_lines(win, LOD_MERGE_MIN_LINES + 1000);
    ASSERT_TRUE(win->scene().heavy_model());
    ASSERT_TRUE(win.raster().enabled);
    ASSERT_TRUE(QTest::qWaitFor([&] { return win.raster().counts.finished >= 1; }, 20000));

    const dxf::EntityPtr victim = win->document()->modelspace()[0];
    docs_test::delete_by_command(*win.w, victim);
    ASSERT_TRUE(win.start_slow_job());
    win->undo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !win.raster().job; }, 5000));
    // This is a copy because `raster()` returns a reference and the counters go on changing. The
    // wait below needs a finished count above this one, so a job must paint to its end after the
    // undo.
    const RasterCounts after_undo = win.raster().counts;
    EXPECT_GE(after_undo.dropped, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return win.raster().counts.finished > after_undo.finished; }, 20000));

    int stops = 0;
    std::function<void()> stop;
    // The call hands back the shutdown function it replaces, so the wrapper counts and then runs
    // the real one. `stop` is captured by reference because it gets its value only when the call
    // returns.
    stop = win->set_raster_shutdown([&] {
        ++stops;
        stop();
    });
    ASSERT_TRUE(win.start_slow_job());
    pelmio::fake_dialogs(*win.w).box = [](QMessageBox::Icon, const QString&, const QString&, QMessageBox::StandardButtons) {
        return QMessageBox::Discard;
    };
    QCloseEvent close;
    QApplication::sendEvent(win.w.get(), &close);
    EXPECT_TRUE(close.isAccepted());
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(win.raster().job);
    QApplication::processEvents();
}

