/*
 * Drives a CadViewport with synthetic mouse events and checks which signals it emits and which
 * world coordinates they carry. A test sets mode flags and hooks on a fresh fixture's view,
 * attaches its signal spies before the events they must record, then sends presses, moves and
 * releases. Expected positions mostly come from converting the same pixel to world coordinates, so
 * they can be compared exactly although pixels are whole numbers. The later tests add a snap
 * engine, grips or alignment levels to show which of several competing aids decides the final
 * point.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cmath>
#include <numbers>

#include "canvas_test_support.h"
#include "dxf/model/registry.h"

using namespace pelmio;
using pelmio::test::CanvasFixture;
using pelmio::test::FixedSnap;

namespace {

// Builds a flat line whose end points the grip tests rely on: the grip at "end" is expected to
// carry index 1.
dxf::EntityPtr make_line(double x1, double y1, double x2, double y2) {
    auto e = dxf::create_entity("LINE");
    e->set("start", dxf::Vec3{x1, y1, 0});
    e->set("end", dxf::Vec3{x2, y2, 0});
    return e;
}

// The result is rounded to whole pixels, so converting it back to world coordinates need not give
// x and y again. Tests that need the exact position convert the returned pixel instead.
QPoint pixel_of(CadViewport& v, double x, double y) { return v.mapFromScene(QPointF(x, y)); }

/// What the window system delivers for a double click: press, release, press,
/// double click, release.
void double_click(QWidget* w, QPoint p) {
    // `held` is the button state after the event, as Qt reports it: a press includes its own
    // button and a release no longer does. sendEvent delivers synchronously, so the spies are
    // complete when the helper returns.
    auto send = [&](QEvent::Type type, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
}

} // namespace

TEST(CanvasPointer, AClickGivesExactlyOnePointClickedAtTheWorldPoint) {
    CanvasFixture f;
    // With rubber-band selection off, a press and release count as a point for the tool.
    f.view.drag_select_active = false;  // a drawing tool
    QSignalSpy clicks(&f.view, &CadViewport::point_clicked);
    QTest::mouseClick(f.vp(), Qt::LeftButton, {}, QPoint(120, 90));
    ASSERT_EQ(clicks.count(), 1);
    const dxf::Vec2 w = f.world({120, 90});
    EXPECT_DOUBLE_EQ(clicks[0][0].toDouble(), w.x);
    EXPECT_DOUBLE_EQ(clicks[0][1].toDouble(), w.y);
}

TEST(CanvasPointer, FivePixelsOfMovementIsStillAClickAndSixIsADrag) {
    struct Case { QPoint end; bool drag_select; int clicks; int areas; };
    // The distance is the sum of both offsets: (103,102) is 3 + 2 = 5 pixels away and still a
    // click, (104,102) is 4 + 2 = 6 and selects an area. With drag selection off, even the 6
    // pixels to (100,94) remain a click.
    for (const Case& c : {Case{{103, 102}, true, 1, 0}, Case{{104, 102}, true, 0, 1},
                          Case{{100, 95}, false, 1, 0}, Case{{100, 94}, false, 1, 0}}) {
        // A new canvas for each case keeps the press state and spy counts of one case out of the
        // next.
        CanvasFixture f;
        f.view.drag_select_active = c.drag_select;
        QSignalSpy clicks(&f.view, &CadViewport::point_clicked);
        QSignalSpy areas(&f.view, &CadViewport::area_selected);
        f.press({100, 100});
        f.move(c.end, Qt::LeftButton);
        f.release(c.end);
        EXPECT_EQ(clicks.count(), c.clicks) << c.end.x() << "," << c.end.y();
        EXPECT_EQ(areas.count(), c.areas) << c.end.x() << "," << c.end.y();
    }
}

// Drag selection is left on here. The signal carries the start as arguments 0 and 1 and the end as
// 2 and 3; the test samples the start's x and the end's y.
TEST(CanvasPointer, RubberBandDragReportsStartAndEnd) {
    CanvasFixture f;
    QSignalSpy areas(&f.view, &CadViewport::area_selected);
    f.press({50, 60});
    f.move({150, 160}, Qt::LeftButton);
    EXPECT_TRUE(f.view.is_dragging());
    f.release({150, 160});
    ASSERT_EQ(areas.count(), 1);
    const dxf::Vec2 a = f.world({50, 60}), b = f.world({150, 160});
    EXPECT_DOUBLE_EQ(areas[0][0].toDouble(), a.x);
    EXPECT_DOUBLE_EQ(areas[0][3].toDouble(), b.y);
    EXPECT_FALSE(f.view.is_dragging());
}

// A drawing tool must not lose the second of two quick clicks, so a double click there counts as
// two points and emits no double-click signal. With dblclick_stretch_enabled and drag selection
// left on, the same events give exactly one.
TEST(CanvasPointer, DoubleClickGivesTwoPointsInADrawingToolAndOneSignalInSelect) {
    {
        CanvasFixture f;
        f.view.drag_select_active = false;
        QSignalSpy clicks(&f.view, &CadViewport::point_clicked);
        QSignalSpy doubles(&f.view, &CadViewport::point_double_clicked);
        double_click(f.vp(), QPoint(80, 80));
        EXPECT_EQ(clicks.count(), 2);
        EXPECT_EQ(doubles.count(), 0);
    }
    {
        CanvasFixture f;
        f.view.dblclick_stretch_enabled = true;
        QSignalSpy doubles(&f.view, &CadViewport::point_double_clicked);
        double_click(f.vp(), QPoint(80, 80));
        EXPECT_EQ(doubles.count(), 1);
    }
}

TEST(CanvasPointer, OrthoClickOnTheDiagonalKeepsXAndTakesTheBaseY) {
    CanvasFixture f;
    f.view.drag_select_active = false;
    f.view.ortho_mode = true;
    const dxf::Vec2 w = f.world({200, 100});
    // Both offsets from the base are 30, so neither axis is longer. The tie goes to the
    // horizontal: x stays w.x and y falls back to w.y - 30.
    f.view.set_ortho_anchor(dxf::Vec2{w.x - 30, w.y - 30});
    QSignalSpy clicks(&f.view, &CadViewport::point_clicked);
    QTest::mouseClick(f.vp(), Qt::LeftButton, {}, QPoint(200, 100));
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_DOUBLE_EQ(clicks[0][0].toDouble(), w.x);
    EXPECT_DOUBLE_EQ(clicks[0][1].toDouble(), w.y - 30);
}

TEST(CanvasPointer, PolarMovesEightDegreesToFifteenAndTheReadoutShowsTheLock) {
    CanvasFixture f;
    f.view.polar_mode = true;
    const dxf::Vec2 p = f.world({300, 100});
    // The base is placed 100 units from the pointer so that the direction is 8°. That is 7° from
    // 15° and 8° from 0°, so the lock turns to 15° while the distance stays 100.
    const double a = 8 * std::numbers::pi / 180;
    const dxf::Vec2 base{p.x - 100 * std::cos(a), p.y - 100 * std::sin(a)};
    f.view.set_ortho_anchor(base);
    QSignalSpy moved(&f.view, &CadViewport::mouse_world_moved);
    f.move({300, 100});
    ASSERT_EQ(moved.count(), 1);
    const dxf::Vec2 r{moved[0][0].toDouble(), moved[0][1].toDouble()};
    EXPECT_NEAR(angle_degrees_0_360(base, r), 15.0, 1e-9);
    EXPECT_NEAR(r.distance(base), 100, 1e-9);
    ASSERT_NE(f.view.readout_label(), nullptr);
    EXPECT_TRUE(f.view.readout_label()->isVisible());
    // The padlock after the angle marks a direction held by polar mode.
    EXPECT_TRUE(f.view.readout_label()->text().contains(QString::fromUtf8("\u2220 15.0\u00b0\U0001F512")))
        << f.view.readout_label()->text().toStdString();
    // The readout measures from the anchor, so clearing the anchor has to hide it at once, without
    // another mouse move.
    f.view.set_ortho_anchor(std::nullopt);
    EXPECT_FALSE(f.view.readout_label()->isVisible());
}

TEST(CanvasPointer, OrthoWinsOverPolarAndPolarStepsAlongTheGrid) {
    CanvasFixture f;
    f.view.ortho_mode = true;
    f.view.polar_mode = true;
    f.view.set_ortho_anchor(dxf::Vec2{0, 0});
    // Both modes are on, but the offset (10, 3) becomes (10, 0): ortho drops the shorter offset,
    // whereas polar would have kept the length.
    EXPECT_EQ(f.view._apply_constraint({10, 3}), dxf::Vec2(10, 0));
    f.view.ortho_mode = false;
    f.view.grid_snap = true;
    f.view.grid_snap_pitch = 10;
    f.view.grid_snap_filter = [] { return true; };
    const double a = 30 * std::numbers::pi / 180;
    // Along a 30° ray with a pitch of 10, a length of 23 rounds to 20. A length of 3 would round
    // to 0 and collapse onto the anchor, so one full step of 10 is the minimum.
    EXPECT_NEAR(f.view._apply_constraint({23 * std::cos(a), 23 * std::sin(a)}).magnitude(), 20, 1e-9);
    EXPECT_NEAR(f.view._apply_constraint({3 * std::cos(a), 3 * std::sin(a)}).magnitude(), 10, 1e-9);
    // An exception from the filter must not escape into event handling; it counts as no grid, so
    // the length stays 23.
    f.view.grid_snap_filter = [] () -> bool { throw std::runtime_error("hook failed"); };
    EXPECT_NEAR(f.view._apply_constraint({23 * std::cos(a), 23 * std::sin(a)}).magnitude(), 23, 1e-9);
}

TEST(CanvasPointer, TrackingAlignsWithHoveredPointsAndShowsBothLines) {
    CanvasFixture f;
    f.view._otrack_acquire({0, 0});
    f.view._otrack_acquire({100, 50});
    // With a tolerance of 5, x = 98 is 2 from the second point's 100 and y = 3 is 3 from the first
    // point's 0. The two axes align independently, giving (100, 0), a corner that neither stored
    // point occupies.
    const TrackResult r = f.view._apply_otrack({98, 3}, 5);
    EXPECT_EQ(r.point, dxf::Vec2(100, 0));
    EXPECT_TRUE(r.guide_x && r.guide_y);

    // Through the pointer: near x = 1000 of a stored point and y = 0 of another.
    f.view.otrack_mode = true;
    f.view._otrack_clear();
    f.view._otrack_acquire({1000, 500});
    f.view._otrack_acquire({0, 0});
    const double wpp = f.view.world_per_pixel();
    const QPoint pixel = pixel_of(f.view, 1000 - 2 * wpp, 2 * wpp);
    QSignalSpy moved(&f.view, &CadViewport::mouse_world_moved);
    f.move(pixel);
    ASSERT_EQ(moved.count(), 1);
    EXPECT_DOUBLE_EQ(moved[0][0].toDouble(), 1000);
    EXPECT_DOUBLE_EQ(moved[0][1].toDouble(), 0);
    int shown = 0;
    // Guides are recognised by their z value. Hidden ones may remain in the scene, so only visible
    // items count.
    for (QGraphicsItem* item : f.scene.items())
        if (item->zValue() == Z_TRACKING && item->isVisible()) ++shown;
    EXPECT_EQ(shown, 2);
}

TEST(CanvasPointer, SnappedPointWinsAndShiftStillDropsOneOffset) {
    CanvasFixture f;
    f.view.drag_select_active = false;
    const dxf::Vec2 target = f.world({200, 150});
    // The snap point lies a fraction of a unit off the pixel's own position, so a result of
    // target.x + 0.3 can only come from the snap.
    f.view.set_snap_engine(std::make_shared<FixedSnap>(dxf::Vec2{target.x + 0.3, target.y + 0.2}));
    QSignalSpy snaps(&f.view, &CadViewport::snap_changed);
    QSignalSpy clicks(&f.view, &CadViewport::point_clicked);
    f.move({202, 151});
    ASSERT_EQ(snaps.count(), 1);
    ASSERT_TRUE(f.view.current_snap().has_value());
    EXPECT_TRUE(f.view.snap_marker()->isVisible());
    QTest::mouseClick(f.vp(), Qt::LeftButton, {}, QPoint(202, 151));
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_DOUBLE_EQ(clicks[0][0].toDouble(), target.x + 0.3);

    // From this anchor the snapped point is offset by (50.3, 10.2). Shift drops the smaller
    // offset, so y returns to the anchor's while x keeps the snapped value.
    f.view.set_ortho_anchor(dxf::Vec2{target.x - 50, target.y - 10});
    f.move({202, 151}, Qt::NoButton, Qt::ShiftModifier);
    EXPECT_TRUE(f.view.shift_lock());
    EXPECT_DOUBLE_EQ(f.view.last_cursor_world()->y, target.y - 10);
    EXPECT_DOUBLE_EQ(f.view.last_cursor_world()->x, target.x + 0.3);
}

TEST(CanvasPointer, RightPressPicksAnEndPointWithinTheBoostedRadius) {
    CanvasFixture f;
    auto snap = std::make_shared<FixedSnap>(f.world({230, 150}));
    f.view.set_snap_engine(snap);
    f.view.right_endpoint_boost = 2.0;
    QSignalSpy rights(&f.view, &CadViewport::right_point_clicked);
    // The expected search radius of 40 px at a boost of 2 means 20 px at a boost of 1, so the same
    // press 30 px away misses below and the signal count stays at 1.
    f.press({200, 150}, Qt::RightButton);  // 30 px away: only within the boosted 40 px
    EXPECT_EQ(rights.count(), 1);
    EXPECT_TRUE(f.view.right_click_snapped());
    EXPECT_NEAR(snap->last_endpoint_radius, 40 * f.view.world_per_pixel(), f.view.world_per_pixel());
    f.view.right_endpoint_boost = 1.0;
    f.press({200, 150}, Qt::RightButton);
    EXPECT_EQ(rights.count(), 1);
    EXPECT_FALSE(f.view.right_click_snapped());
}

// A right press in erase mode is reported as handled, just like one that found an end point.
TEST(CanvasPointer, RightPressInEraseModeErasesAtTheRawPoint) {
    CanvasFixture f;
    f.view.erase_pick_mode = true;
    QSignalSpy erases(&f.view, &CadViewport::erase_pick_requested);
    f.press({70, 40}, Qt::RightButton);
    ASSERT_EQ(erases.count(), 1);
    EXPECT_DOUBLE_EQ(erases[0][0].toDouble(), f.world({70, 40}).x);
    EXPECT_TRUE(f.view.right_click_snapped());
}

TEST(CanvasPointer, RightPickHookTakesTheClickAndAThrowingHookDoesNot) {
    CanvasFixture f;
    f.view.right_pick_hook = [](double, double) { return true; };
    f.press({70, 40}, Qt::RightButton);
    EXPECT_TRUE(f.view.right_click_snapped());
    // A hook that throws is treated as one that declined, and the flag left true by the previous
    // press must be cleared.
    f.view.right_pick_hook = [](double, double) -> bool { throw std::runtime_error("boom"); };
    f.press({70, 40}, Qt::RightButton);
    EXPECT_FALSE(f.view.right_click_snapped());
}

TEST(CanvasPointer, DragMoveMeasuresFromThePressAndAClickIsNotConstrainedToIt) {
    CanvasFixture f;
    f.view.drag_move_active = true;
    f.view.ortho_mode = true;
    std::vector<bool>* asked = nullptr;
    // The functor runs during the emission, so its answer is ready when the press handler
    // continues. The vector belongs to the emitter; `asked` is only compared with null afterwards
    // and must not be dereferenced.
    QObject::connect(&f.view, &CadViewport::hit_test_selection,
                     [&](double, double, std::vector<bool>* answer) { asked = answer; (*answer)[0] = true; });
    QSignalSpy drops(&f.view, &CadViewport::drag_move_finished);
    QSignalSpy clicks(&f.view, &CadViewport::point_clicked);
    f.press({100, 100});
    EXPECT_NE(asked, nullptr);
    EXPECT_TRUE(f.view.ortho_anchor().has_value());
    f.move({160, 110}, Qt::LeftButton);
    EXPECT_TRUE(f.view.readout_label() && f.view.readout_label()->isVisible());
    f.release({160, 110});
    ASSERT_EQ(drops.count(), 1);
    // The drag runs 60 px across and 10 px along y, so ortho keeps the x movement and the drop has
    // the y of the press point.
    EXPECT_DOUBLE_EQ(drops[0][3].toDouble(), f.world({100, 100}).y);  // ortho from the press point
    EXPECT_FALSE(f.view.ortho_anchor().has_value());

    QTest::mouseClick(f.vp(), Qt::LeftButton, {}, QPoint(130, 140));
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_DOUBLE_EQ(clicks[0][1].toDouble(), f.world({130, 140}).y);
}

TEST(CanvasPointer, GripDragEditsAndAClickOnAShownGripAsksForANumber) {
    CanvasFixture f;
    auto line = make_line(0, 0, 1000, 0);
    f.view.grip_overlay()->show_for_entities({line});
    QSignalSpy started(&f.view, &CadViewport::grip_drag_started);
    QSignalSpy edited(&f.view, &CadViewport::grip_edited);
    QSignalSpy clicked(&f.view, &CadViewport::grip_clicked);
    QSignalSpy points(&f.view, &CadViewport::point_clicked);
    // Supplies the shape to preview while the grip moves: here a line from the fixed start to the
    // pointer.
    f.view.grip_geometry_hook = [](const dxf::EntityPtr&, int, GripType, dxf::Vec2 p) {
        GripGeometry g;
        g.points = {{0, 0}, p};
        return std::optional<GripGeometry>(g);
    };
    const QPoint end = pixel_of(f.view, 1000, 0);
    // The press is slightly off the grip's centre, showing that a grip is caught within a
    // tolerance. The grip then owns the gesture, so no point_clicked may follow.
    f.press(end + QPoint(2, 1));
    ASSERT_EQ(started.count(), 1);
    EXPECT_EQ(started[0][1].toInt(), 1);
    EXPECT_EQ(started[0][2].toString(), "vertex");
    f.move(end + QPoint(-40, -30), Qt::LeftButton);
    ASSERT_NE(f.view.tool_preview()->item(), nullptr);
    f.release(end + QPoint(-40, -30));
    ASSERT_EQ(edited.count(), 1);
    const dxf::Vec2 w = f.world(end + QPoint(-40, -30));
    EXPECT_DOUBLE_EQ(edited[0][3].toDouble(), w.x);
    EXPECT_EQ(f.view.tool_preview()->item(), nullptr);
    EXPECT_EQ(points.count(), 0);

    // Without movement the same grip asks for a number instead of editing, so the edit count stays
    // at 1.
    QTest::mouseClick(f.vp(), Qt::LeftButton, {}, end);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(edited.count(), 1);
}

TEST(CanvasPointer, StretchPickSelectsAndGrabsInOneGestureButAPlainReleaseDoesNothing) {
    CanvasFixture f;
    f.view.stretch_edge_grab = true;
    f.view.drag_select_active = false;
    auto line = make_line(0, 0, 1000, 0);
    // The slot shows the grips while the press is still being handled, which lets that same press
    // go on to grab the side under the pointer.
    QObject::connect(&f.view, &CadViewport::stretch_pick_requested,
                     [&](double, double) { f.view.grip_overlay()->show_for_entities({line}); });
    QSignalSpy started(&f.view, &CadViewport::grip_drag_started);
    QSignalSpy clicked(&f.view, &CadViewport::grip_clicked);
    QSignalSpy points(&f.view, &CadViewport::point_clicked);
    const QPoint on_side = pixel_of(f.view, 300, 0) + QPoint(0, 3);
    // The press that made the grips appear must not also count as a click on them; otherwise
    // merely selecting a line would ask for a number.
    QTest::mouseClick(f.vp(), Qt::LeftButton, {}, on_side);
    ASSERT_EQ(started.count(), 1);
    EXPECT_EQ(started[0][2].toString(), "edge");
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(points.count(), 0);
    QTest::mouseClick(f.vp(), Qt::LeftButton, {}, on_side);  // grips are shown now
    EXPECT_EQ(clicked.count(), 1);
}

TEST(CanvasPointer, EdgeDragAlignsToALevelWithOneGuideAndNeverToItself) {
    CanvasFixture f;
    f.view.stretch_edge_grab = true;
    auto line = make_line(0, 100, 1000, 100);
    f.view.grip_overlay()->show_for_entities({line});
    f.view._align_levels_y = {0, 500};
    const double wpp = f.view.world_per_pixel();
    // The snap engine offers a point of the dragged line itself: ignored.
    f.view.set_snap_engine(std::make_shared<FixedSnap>(dxf::Vec2{500, 100 + 400 + 2 * wpp}, line));
    QSignalSpy edited(&f.view, &CadViewport::grip_edited);
    f.press(pixel_of(f.view, 500, 100));
    // Three pixels past the level at 500 is close enough to align, while y = 300 below is 200
    // units from both levels and must remove the guide.
    const QPoint near_level = pixel_of(f.view, 500, 500 + 3 * wpp);
    f.move(near_level, Qt::LeftButton);
    ASSERT_EQ(f.view.shown_align_guides().size(), 1u);
    EXPECT_TRUE(f.view.shown_align_guides()[0].first);
    EXPECT_DOUBLE_EQ(f.view.shown_align_guides()[0].second, 500);
    f.move(pixel_of(f.view, 500, 300), Qt::LeftButton);
    EXPECT_TRUE(f.view.shown_align_guides().empty());
    f.move(near_level, Qt::LeftButton);
    f.release(near_level);
    ASSERT_EQ(edited.count(), 1);
    EXPECT_DOUBLE_EQ(edited[0][4].toDouble(), 500);
    EXPECT_TRUE(f.view.shown_align_guides().empty());
}
