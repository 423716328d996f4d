/*
 * Checks how CadViewport maps pixels to the scene through zooming, panning, fitting and changes of
 * scene, and how it adapts its rendering to scale and scene size. Many tests note the scene point
 * under a pixel, act on the view, then map the same pixel again. Such positions may differ by
 * about one pixel, turned into scene units by world_per_pixel, because a graphics view scrolls in
 * whole pixels. Tests that need a view without the fixture's fitted drawing build their own.
 */
#include <gtest/gtest.h>

#include <QGraphicsRectItem>
#include <QScrollBar>
#include <QSignalSpy>

#include "canvas_test_support.h"

using namespace pelmio;
using pelmio::test::CanvasFixture;

namespace {
// The bounding rectangle of the mapped corners has positive width and height even when the view is
// flipped to Y up, so contains and height work as usual.
QRectF visible(CadViewport& v) { return v.mapToScene(v.viewport()->rect()).boundingRect(); }
} // namespace

TEST(CanvasView, WheelZoomKeepsThePointUnderTheCursor) {
    CanvasFixture f;
    for (const QPoint pixel : {QPoint(37, 211), QPoint(200, 150), QPoint(390, 5)}) {
        // Six steps in, then six out, so each pixel is tried in both directions and the next one
        // starts near the same zoom.
        for (bool zoom_in : {true, false}) {
            for (int step = 0; step < 6; ++step) {
                const QPointF before = f.view.mapToScene(pixel);
                QWheelEvent wheel(QPointF(pixel), f.vp()->mapToGlobal(QPointF(pixel)), QPoint(),
                                  QPoint(0, zoom_in ? 120 : -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(f.vp(), &wheel);
                const QPointF after = f.view.mapToScene(pixel);
                // Taken after the step, since the scale has just changed: one pixel at the new
                // zoom, plus 1 % for rounding.
                const double tol = 1.01 * f.view.world_per_pixel();
                EXPECT_NEAR(after.x(), before.x(), tol);
                EXPECT_NEAR(after.y(), before.y(), tol);
            }
        }
    }
    EXPECT_LT(f.view.transform().m22(), 0);  // Y stays up
}

TEST(CanvasView, ZoomFarFromTheDrawingStillKeepsThePoint) {
    CanvasFixture f;
    // The fitted view shows about 1100 units over 400 pixels, or 2.75 units a pixel, so 40 pans of
    // 300 pixels shift it by roughly 33000 units.
    for (int i = 0; i < 40; ++i) f.view.pan_by(QPointF(-300, 200));
    const QPoint pixel(120, 80);
    ASSERT_GT(f.view.mapToScene(pixel).x(), 5000);  // the pan went far past the drawing's edge
    for (int i = 0; i < 10; ++i) {
        const QPointF before = f.view.mapToScene(pixel);
        // Steps 0, 3, 6 and 9 zoom out and the other six zoom in, so the direction keeps changing.
        f.view.zoom_step(pixel, i % 3 != 0);
        const QPointF after = f.view.mapToScene(pixel);
        EXPECT_NEAR(after.x(), before.x(), 1.01 * f.view.world_per_pixel()) << i;
        EXPECT_NEAR(after.y(), before.y(), 1.01 * f.view.world_per_pixel()) << i;
    }
}

// A wheel event with no vertical movement takes the same path as a negative one: the scale is
// divided by one step, 1.15.
TEST(CanvasView, ZeroWheelDeltaZoomsOut) {
    CanvasFixture f;
    const double before = f.view.transform().m11();
    QWheelEvent wheel(QPointF(10, 10), f.vp()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 0), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.vp(), &wheel);
    EXPECT_NEAR(f.view.transform().m11(), before / 1.15, 1e-12 * before);
}

TEST(CanvasView, ZoomStopsAtItsLimitsAndTheTransformStaysUsable) {
    CanvasFixture f;
    const QPoint pixel(200, 150);
    for (bool zoom_in : {true, false}) {
        // Unlimited, 400 steps of 1.15 would change the scale by a factor of about 10^24, so the
        // loop is sure to run into the limit. The second pass starts from the zoomed-in limit and
        // crosses the whole range.
        for (int i = 0; i < 400; ++i) f.view.zoom_step(pixel, zoom_in);
        const QTransform t = f.view.transform();
        EXPECT_TRUE(t.isInvertible());
        EXPECT_GE(f.view.world_per_pixel(), CadViewport::MIN_WORLD_PER_PIXEL * 0.999);
        EXPECT_LE(f.view.world_per_pixel(), CadViewport::MAX_WORLD_PER_PIXEL * 1.001);
        const QPointF before = f.view.mapToScene(pixel);
        f.view.zoom_step(pixel, zoom_in);  // at the limit: nothing moves
        const QPointF after = f.view.mapToScene(pixel);
        EXPECT_NEAR(after.x(), before.x(), 1.01 * f.view.world_per_pixel());
        EXPECT_NEAR(after.y(), before.y(), 1.01 * f.view.world_per_pixel());
        EXPECT_TRUE(std::isfinite(after.x()) && std::isfinite(after.y()));
    }
}

// The drawing lies away from the origin, and the marker and the preview line lie outside it. If
// either counted towards the extent, the fitted view would reach the origin or beyond. With only
// the line counted, the width is 1000 plus a margin of 50 on each side, 1100.
TEST(CanvasView, FitShowsTheDrawingYUpAndIgnoresTheCanvasOwnItems) {
    QGraphicsScene scene;
    scene.addLine(1000, 1000, 2000, 1500);
    CadViewport view;
    view.resize(400, 300);
    view.show();
    view.set_scene(&scene, false);
    ASSERT_NE(view.snap_marker(), nullptr);
    EXPECT_EQ(view.snap_marker()->pos(), QPointF(0, 0));  // the hidden marker waits at the origin
    view.tool_preview()->show_line(-50000, -50000, -40000, -40000);
    view.fit_all();
    const QRectF shown = visible(view);
    EXPECT_TRUE(shown.contains(QRectF(1000, 1000, 1000, 500)));
    EXPECT_FALSE(shown.contains(QPointF(0, 0)));
    EXPECT_NEAR(shown.width(), 1100, 2 * view.world_per_pixel());  // 5 % of the larger side on each side
    EXPECT_LT(view.transform().m22(), 0);
    EXPECT_GT(view.transform().m11(), 0);
    const QTransform first = view.transform();
    const QPointF centre = view.mapToScene(view.viewport()->rect().center());
    // Fitting again must give exactly the same transform and centre, so repeated fits cannot
    // drift.
    view.fit_all();
    EXPECT_EQ(view.transform(), first);
    EXPECT_EQ(view.mapToScene(view.viewport()->rect().center()), centre);
}

TEST(CanvasView, TurningYUpKeepsTheZoomAndTheCentre) {
    QGraphicsScene scene;
    CadViewport view;
    view.resize(400, 300);
    view.show();
    view.set_scene(&scene, false);
    ASSERT_GT(view.transform().m22(), 0) << "a canvas that never showed a drawing starts Y down";
    const QPointF pixel(view.viewport()->width() / 2.0, view.viewport()->height() / 2.0);
    // toPoint gives the whole pixel that mapToScene needs; the same rounding is used after the
    // turn, so it cancels out of the comparison.
    const QPointF centre = view.mapToScene(pixel.toPoint());
    const double zoom = view.transform().m11();
    view.turn_y_up();
    EXPECT_LT(view.transform().m22(), 0);
    EXPECT_DOUBLE_EQ(view.transform().m11(), zoom);
    EXPECT_DOUBLE_EQ(-view.transform().m22(), zoom);
    const QPointF after = view.mapToScene(pixel.toPoint());
    EXPECT_NEAR(after.x(), centre.x(), 1.01 * view.world_per_pixel());
    EXPECT_NEAR(after.y(), centre.y(), 1.01 * view.world_per_pixel());
    // A view already Y up stays as it is.
    const QTransform first = view.transform();
    view.turn_y_up();
    EXPECT_EQ(view.transform(), first);
}

TEST(CanvasView, FitHintWinsWhenValidAndIsIgnoredOtherwise) {
    CanvasFixture f;
    f.view.fit_hint = WorldBox{0, 0, 100, 100};
    f.view.fit_all();
    // The viewport is wider than it is tall, so a square box is limited by height: 100 plus 5 on
    // each side gives 110.
    EXPECT_NEAR(visible(f.view).height(), 110, 2 * f.view.world_per_pixel());
    f.view.fit_hint = WorldBox{100, 0, 100, 100};  // no width
    f.view.fit_all();
    // The box without width is passed over and the fit returns to the drawing's own extent, 1000
    // plus two margins of 50.
    EXPECT_NEAR(visible(f.view).width(), 1100, 2 * f.view.world_per_pixel());
}

TEST(CanvasView, TargetWithoutSizeLeavesTheZoom) {
    QGraphicsScene scene;  // nothing drawn: no extent at all
    CadViewport view;
    view.resize(300, 200);
    view.show();
    view.set_scene(&scene, false);
    const QTransform before = view.transform();
    view.fit_all();
    EXPECT_EQ(view.transform(), before);
    // Even an empty scene leaves room to pan 100000 units each way from the origin; the check
    // gives up one unit per side for rounding.
    EXPECT_TRUE(view.sceneRect().contains(QRectF(-100000, -100000, 200000, 200000).adjusted(1, 1, -1, -1)));
}

// A graphics view cannot scroll beyond its scene rectangle, so the rectangle has to grow for every
// pan to move the full 350 pixels. The 200 pans cover 70000 pixels, about 190000 units at the
// fitted zoom.
TEST(CanvasView, PanPastTheEdgeNeverStops) {
    CanvasFixture f;
    const QRectF start_rect = f.view.sceneRect();
    for (int i = 0; i < 200; ++i) {
        const QPointF before = f.view.mapToScene(QPoint(100, 100));
        f.view.pan_by(QPointF(-350, 0));
        const QPointF after = f.view.mapToScene(QPoint(100, 100));
        ASSERT_NEAR(after.x() - before.x(), 350 * f.view.world_per_pixel(), 1.01 * f.view.world_per_pixel()) << i;
    }
    EXPECT_GT(f.view.sceneRect().right(), start_rect.right());
}

TEST(CanvasView, MiddleButtonDragPans) {
    CanvasFixture f;
    const QPointF before = f.view.mapToScene(QPoint(100, 100));
    f.press({100, 100}, Qt::MiddleButton);
    f.move({140, 130}, Qt::MiddleButton);
    f.release({140, 130}, Qt::MiddleButton);
    // The scene point first seen at (100, 100) must have followed the cursor to (140, 130).
    const QPointF moved = f.view.mapToScene(QPoint(140, 130));
    EXPECT_NEAR(moved.x(), before.x(), 1.01 * f.view.world_per_pixel());
    EXPECT_NEAR(moved.y(), before.y(), 1.01 * f.view.world_per_pixel());
}

TEST(CanvasView, LevelOfDetailSignalsOncePerCrossing) {
    CanvasFixture f;
    QSignalSpy spy(&f.view, &CadViewport::lod_changed);
    f.view.setTransform(QTransform::fromScale(1, -1));
    // setTransform sets the scale directly, so the level is brought up to date by hand; the clear
    // then drops any signal this set-up caused.
    f.view._update_lod();
    spy.clear();
    QStringList seen;
    for (int i = 0; i < 40; ++i) f.view.zoom_step({200, 150}, false);  // 1.15^40: about 270 units per pixel
    for (const auto& args : spy) seen << args.at(0).toString();
    EXPECT_EQ(seen, QStringList({"medium", "low"}));
    spy.clear();
    for (int i = 0; i < 40; ++i) f.view.zoom_step({200, 150}, true);
    seen.clear();
    for (const auto& args : spy) seen << args.at(0).toString();
    // Each signal names the level just entered, so "medium" comes up on the way out and again on
    // the way back.
    EXPECT_EQ(seen, QStringList({"medium", "high"}));
}

// Two decisions are checked apart: the item count alone turns on full updates, while either a
// larger count or the heavy mark removes antialiasing. One view serves all cases, so the last one
// also shows that minimal updates return after a large scene.
TEST(CanvasView, HeavyAndLargeScenesLoseAntialiasingAndUseFullUpdates) {
    struct Case { int items; bool heavy; bool antialias; QGraphicsView::ViewportUpdateMode mode; };
    CadViewport view;
    for (const Case& c : {Case{10, false, true, QGraphicsView::MinimalViewportUpdate},
                          Case{30001, false, true, QGraphicsView::FullViewportUpdate},
                          Case{50001, false, false, QGraphicsView::FullViewportUpdate},
                          Case{10, true, false, QGraphicsView::MinimalViewportUpdate}}) {
        QGraphicsScene scene;
        for (int i = 0; i < c.items; ++i) scene.addLine(i, 0, i, 1);
        scene.setProperty("pelmio_heavy", c.heavy);
        view.set_scene(&scene, false);
        EXPECT_EQ(view.renderHints().testFlag(QPainter::Antialiasing), c.antialias) << c.items;
        EXPECT_EQ(view.viewportUpdateMode(), c.mode) << c.items;
        EXPECT_EQ(scene.itemIndexMethod(), QGraphicsScene::BspTreeIndex);
        // The view outlives each pass's scene, so it lets go before that scene is destroyed.
        view.set_scene(nullptr, false);
    }
}

TEST(CanvasView, KeepViewKeepsZoomAndCentre) {
    CanvasFixture f;
    f.view.zoom_step({50, 60}, true);
    const QTransform t = f.view.transform();
    const QPointF centre = f.view.mapToScene(QPoint(f.vp()->width() / 2, f.vp()->height() / 2));
    QGraphicsScene other;
    // Fitting this 10 by 10 square would change the zoom, so an equal transform shows that no fit
    // took place.
    other.addRect(0, 0, 10, 10);
    f.view.set_scene(&other, true);
    EXPECT_EQ(f.view.transform(), t);
    const QPointF now = f.view.mapToScene(QPoint(f.vp()->width() / 2, f.vp()->height() / 2));
    EXPECT_NEAR(now.x(), centre.x(), 1.01 * f.view.world_per_pixel());
    EXPECT_NEAR(now.y(), centre.y(), 1.01 * f.view.world_per_pixel());
}

TEST(CanvasView, ANewSceneTakesTheCanvasItemsOutOfTheOldOne) {
    CanvasFixture f;
    // The scene holds the fixture's four lines and the marker that set_scene placed there, so 4
    // should remain after the switch.
    const auto drawing_items = f.scene.items().size() - 1;  // less the marker
    f.view.tool_preview()->show_line(0, 0, 5, 5);
    f.view.click_indicator()->show_at(3, 3);
    QGraphicsScene other;
    f.view.set_scene(&other, false);
    EXPECT_EQ(f.scene.items().size(), drawing_items);
    EXPECT_NE(f.view.tool_preview(), nullptr);
    // The preview object stays with the view; only its graphics item is gone.
    EXPECT_EQ(f.view.tool_preview()->item(), nullptr);
}

TEST(CanvasView, OpenGLSwitchReportsWhatItApplied) {
    CadViewport view;
    const bool applied = view.set_opengl_enabled(true);
    // The outcome depends on the machine, so it is compared with opengl_available rather than with
    // a fixed value.
    EXPECT_EQ(applied, CadViewport::opengl_available());
    EXPECT_EQ(view.is_opengl_enabled(), applied);
    // The result tells whether the request took effect, not whether OpenGL is on: switching off
    // returns true while is_opengl_enabled gives false.
    EXPECT_TRUE(view.set_opengl_enabled(false));
    EXPECT_FALSE(view.is_opengl_enabled());
    EXPECT_EQ(view.viewportUpdateMode(), QGraphicsView::MinimalViewportUpdate);
}
