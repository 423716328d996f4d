// The live previews of the tools: which row draws at a pointer move,
// clearing a stale preview, keeping the last one when a preview fails, the
// mirror's axis text, the move and copy
// read-outs with the copy count, the union box of the selection, and the
// alignment levels and guides of a move drag (collected once per drag,
// snapped, kept on the ortho axis).
#include <QGraphicsPathItem>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include "app/toolbars/toolbars_controller.h"
#include <stdexcept>

#include "app/window/scene_controller.h"
#include "core/history/batch_command.h"
#include "core/commands/entity_commands.h"
#include "core/commands/transform_commands.h"
#include "core/history/handle_set.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/factories.h"
#include "app/selection/selection_ways_controller.h"
#include "tools_support.h"

namespace {

using pelmio::CadViewport;
using pelmio::ToolMode;
using pelmio::WorldBox;
using pelmio::dxf::EntityPtr;
using pelmio::dxf::Vec2;
using pelmio::dxf::Vec3;

// A window set up for preview tests, with two ways to feed it the pointer. move() hands exact
// world coordinates straight to the canvas signal. press, drag_to and release go through real
// mouse events on the viewport, so their positions are rounded to whole pixels and the canvas's
// own drag handling runs.
struct PreviewWindow : tools_test::ToolWindow {
    PreviewWindow() {
        show_for_picks();
        // With snapping off, the expected coordinates follow from the pointer alone; a nearby line
        // end could otherwise pull a point away.
        w->canvas()->snap_enabled = false;
    }
    // Dereferences without a check, so the canvas must already have its preview object; the object
    // may still hold no item.
    pelmio::ToolPreview& preview() const { return *w->canvas()->tool_preview(); }
    // Emitting the signal skips the view transform, so a test can point at places far outside the
    // visible area, such as (3000, -4000).
    void move(double x, double y) const { emit w->canvas()->mouse_world_moved(x, y); }
    EntityPtr line(Vec3 a, Vec3 b) { return pelmio::dxf::add_line(doc().modelspace(), a, b); }
    void select(const std::vector<EntityPtr>& entities) { w->set_selection(entities, QString()); }
    // Bounds of the drawn path in the path's own coordinates. With no item it gives a null
    // rectangle whose edges are all 0, so a test that must tell "nothing drawn" from "drawn at the
    // origin" has to check item() as well.
    QRectF shown_rect() const {
        const QGraphicsPathItem* item = preview().item();
        return item ? item->path().boundingRect() : QRectF();
    }
    // Mouse input on the canvas, in world coordinates.
    QPoint pixel(double x, double y) const { return w->canvas()->mapFromScene(QPointF(x, y)); }
    QWidget* vp() const { return w->canvas()->viewport(); }
    void press(double x, double y) const { QTest::mousePress(vp(), Qt::LeftButton, {}, pixel(x, y)); }
    // Builds the event by hand so that the caller decides which buttons count as held: the left
    // one for a drag, NoButton for a plain hover after the release. sendEvent delivers it before
    // returning, so the result can be checked on the next line.
    void drag_to(double x, double y, Qt::MouseButtons held = Qt::LeftButton) const {
        const QPoint p = pixel(x, y);
        QMouseEvent e(QEvent::MouseMove, QPointF(p), vp()->mapToGlobal(QPointF(p)), Qt::NoButton, held, {});
        QApplication::sendEvent(vp(), &e);
    }
    void release(double x, double y) const { QTest::mouseRelease(vp(), Qt::LeftButton, {}, pixel(x, y)); }
    /// Selects the line (0, 0)–(10, 0), enters MOVE (ortho on when asked) and presses on the line.
    void press_on_selected_line(bool ortho) {
        select({line({0, 0, 0}, {10, 0, 0})});
        w->set_tool(ToolMode::MOVE);
        // A failed ASSERT leaves just this helper; the calling test carries on.
        ASSERT_TRUE(w->canvas()->drag_move_active);
        if (ortho) w->toolbars().toggle_ortho(true);
        // The press at (5, 0) is the base of the drag, so a later drag_to(30, 10) means a shift of
        // (25, 10).
        press(5, 0);
    }
};

// QRectF calls the smaller y its top, while world y grows upwards, so y0 is the lower edge in the
// drawing and y1 the upper one.
void expect_rect(const QRectF& r, double x0, double y0, double x1, double y1, const char* what) {
    EXPECT_NEAR(r.left(), x0, 1e-9) << what;
    EXPECT_NEAR(r.top(), y0, 1e-9) << what;
    EXPECT_NEAR(r.right(), x1, 1e-9) << what;
    EXPECT_NEAR(r.bottom(), y1, 1e-9) << what;
}

TEST(LivePreviews, TheSelectionWaysAndVertexToolsDrawFromTheirOwnRows) {
    PreviewWindow t;
    pelmio::dxf::add_lwpolyline(t.doc().modelspace(), {{0, 0}, {100, 0}, {100, 100}}, "xy", false);
    t->scene().refresh();
    struct Case {
        ToolMode mode;
        Vec2 at;
        bool shown;  ///< false: no row takes the tool and the stale preview is cleared
    };
    // The pointer for the vertex tools is one unit off its target: (50, 1) lies beside the middle
    // of the first side, (100, 1) beside the corner (100, 0).
    for (const Case& c : {Case{ToolMode::SELECT_FENCE, {5, 5}, true}, Case{ToolMode::SELECT_WPOLY, {5, 5}, true},
                          Case{ToolMode::SELECT_CPOLY, {5, 5}, true}, Case{ToolMode::PLINE_ADD_VERTEX, {50, 1}, true},
                          Case{ToolMode::PLINE_DEL_VERTEX, {100, 1}, true}, Case{ToolMode::ERASE, {50, 1}, false}}) {
        const std::string name = tool_name(c.mode).toStdString();
        t->set_tool(c.mode);
        // The selection ways draw from their first point.
        if (pelmio::select_shape(c.mode)) t->tool_points().push_back({0, 0, 0});
        // The stale line lies wholly at x = -50 to -40, left of everything a tool could draw here,
        // so the left edge tells the two apart.
        t.preview().show_line(-50, -50, -40, -40);
        t.move(c.at.x, c.at.y);
        EXPECT_EQ(t.preview().item() != nullptr, c.shown) << name;
        if (c.shown) {
            // A missing item would pass this bound with its left edge of 0; the item() check
            // before it covers that case.
            EXPECT_GE(t.shown_rect().left(), -1.0) << name << ": its own preview, not the stale one";
        }
    }
}

TEST(LivePreviews, AStalePreviewIsClearedByTheNextMoveOfAToolWithNothingToShow) {
    PreviewWindow t;
    for (ToolMode mode : {ToolMode::LINE, ToolMode::CIRCLE, ToolMode::SELECT, ToolMode::MIRROR, ToolMode::COPY}) {
        t->set_tool(mode);
        // Drawn after set_tool, so if it is gone at the end the pointer move cleared it and not
        // the change of tool. No tool here has a point yet, which leaves MIRROR and COPY without a
        // base to draw from.
        t.preview().show_rect(0, 0, 10, 10);
        t.move(20, 30);
        EXPECT_EQ(t.preview().item(), nullptr) << tool_name(mode).toStdString();
    }
}

/// A tool whose preview cannot be computed.
struct FailingPreviewTool final : pelmio::Tool {
    using Tool::Tool;
    void press(Vec2) override {}
    bool move(Vec2) override { throw std::runtime_error("no outline"); }
};

TEST(LivePreviews, AFailingPreviewKeepsThePreviousOneAndLogsWhy) {
    PreviewWindow t;
    // Registering under LINE puts this tool in place of the usual one, so set_tool(LINE) selects
    // it and the throw goes through the normal path of a pointer move.
    t->tools().add(ToolMode::LINE, std::make_unique<FailingPreviewTool>(t->tool_host()));
    t->set_tool(ToolMode::LINE);
    t.preview().show_rect(0, 0, 10, 10);
    // Capture starts right before the move, so the log holds what the failing preview wrote and
    // nothing from the setup.
    testing::internal::CaptureStderr();
    t.move(20, 30);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_NE(t.preview().item(), nullptr);
    expect_rect(t.shown_rect(), 0, 0, 10, 10, "the earlier preview");
    // The log must carry both the tag of the preview code and the text of the exception, and the
    // exception must not escape from the move.
    EXPECT_NE(log.find("[preview]"), std::string::npos) << log;
    EXPECT_NE(log.find("no outline"), std::string::npos) << log;
}

TEST(LivePreviews, CenterPointDrawsALineFromItsFirstEmptySpacePoint) {
    PreviewWindow t;
    t->set_tool(ToolMode::CENTER_POINT);
    t.move(40, 40);
    // Without a first point there is nothing to draw a line from.
    EXPECT_EQ(t.preview().item(), nullptr);
    t->on_point_clicked(10, 20); // on empty space: the first of two points
    t.move(40, 60);
    expect_rect(t.shown_rect(), 10, 20, 40, 60, "the line to the cursor");
}

TEST(LivePreviews, MirrorStraightAboveTheFirstPointNamesTheVerticalAxis) {
    PreviewWindow t;
    t.select({t.line({10, 0, 0}, {20, 5, 0})});
    t->set_tool(ToolMode::MIRROR);
    t->tool_points().push_back({0, 0, 0});
    t.move(0, 50);
    // The axis runs from (0, 0) to (0, 50), which is 90°. A vertical axis swaps left and right,
    // and the message has to say so. The line (10, 0)–(20, 5) is reflected to (-10, 0)–(-20, 5).
    EXPECT_TRUE(t.message().contains(QStringLiteral("軸の角度 90.0° — 縦の軸 = 左右に反転"))) << t.message().toStdString();
    ASSERT_NE(t.preview().item(), nullptr);
    // The ghost holds the reflected line on the other side of the axis.
    EXPECT_LE(t.shown_rect().left(), -20.0 + 1e-9);
}

TEST(LivePreviews, MoveAndCopyReadOutFromTheBasePointWithTheCopiesMadeSoFar) {
    PreviewWindow t;
    const EntityPtr a = t.line({0, 0, 0}, {10, 0, 0});
    const EntityPtr b = t.line({0, 5, 0}, {4, 20, 0});
    t.select({a, b});
    t->set_tool(ToolMode::MOVE);
    t->tool_points().push_back({0, 0, 0});
    // The shift (3000, -4000) has length 5000. Its direction is about -53.1°, which the read-out
    // gives as 306.9° because angles run from 0 to 360.
    t.move(3000, -4000);
    EXPECT_EQ(t.message(), QStringLiteral("[移動 2/2] 距離 5,000.0  角度 306.9°  (Δx=3,000.0, Δy=-4,000.0) → "
                                          "移動先をクリック | Esc: 解除"));
    // The union box moved by the shift, and the line from the base point.
    expect_rect(t.shown_rect(), 0, -4000, 3010, 0, "box (3000, -4000)–(3010, -3980) and the line from the base");

    // The selection is not set again: changing from MOVE to COPY keeps it, and just the base point
    // has to be given anew.
    t->set_tool(ToolMode::COPY);
    t->tool_points().push_back({0, 0, 0});
    t.move(0, 10);
    EXPECT_EQ(t.message(), QStringLiteral("[複写 2/2] 距離 10.0  角度 90.0°  (Δx=0.0, Δy=10.0) → "
                                          "複写先をクリック (続けて何個でも) | Esc: 終了"));
    // Each click places a copy and leaves the tool running with the same base. The next read-out
    // at (5, 10) therefore measures from (0, 0): length √125 ≈ 11.2, angle 63.4°. Measured from
    // the last copy at (0, 60) it would be far longer.
    for (double dy : {30.0, 60.0}) t->on_point_clicked(0.0, dy);
    t.move(5, 10);
    EXPECT_TRUE(t.message().startsWith(QStringLiteral("[複写 2/2] 2 個済み ・ 距離 11.2  角度 63.4°"))) << t.message().toStdString();
    // The count follows the undo, so it reflects the copies that still exist and not the clicks
    // made.
    t->undo();
    t.move(5, 10);
    EXPECT_TRUE(t.message().startsWith(QStringLiteral("[複写 2/2] 1 個済み ・ 距離"))) << t.message().toStdString();
}

TEST(LivePreviews, TheReadOutMarksTheOrthoLockAndAZeroDistanceHasAngleZero) {
    PreviewWindow t;
    t.select({t.line({0, 0, 0}, {10, 0, 0})});
    t->set_tool(ToolMode::MOVE);
    t->tool_points().push_back({100, 100, 0});
    t->canvas()->ortho_mode = true;
    // The pointer sits exactly on the base point, so the shift has no direction; the angle must
    // still print as 0.0, and the ortho mark must show although nothing has moved.
    t.move(100, 100);
    EXPECT_EQ(t.message(), QStringLiteral("[移動 2/2] 距離 0.0  角度 0.0° [直交]  (Δx=0.0, Δy=0.0) → "
                                          "移動先をクリック | Esc: 解除"));
}

TEST(LivePreviews, TheUnionBoxFollowsTheSelectionAndTheDrawing) {
    PreviewWindow t;
    const EntityPtr a = t.line({0, 0, 0}, {10, 5, 0});
    const EntityPtr b = t.line({-20, 40, 0}, {-10, 50, 0});
    t->scene().render_and_show(false);
    EXPECT_FALSE(t->selection_bbox().has_value());
    t.select({a});
    auto box = t->selection_bbox();
    ASSERT_TRUE(box);
    EXPECT_DOUBLE_EQ(box->xmin, 0.0);
    EXPECT_DOUBLE_EQ(box->ymax, 5.0);
    // Changes the list directly and bypasses set_selection, so the box must notice a changed
    // selection by itself and cannot rely on being told.
    t->context()->selected_entities.push_back(b);
    box = t->selection_bbox();
    ASSERT_TRUE(box);
    EXPECT_DOUBLE_EQ(box->xmin, -20.0);
    EXPECT_DOUBLE_EQ(box->ymax, 50.0);
    // Moves b from x = -20…-10 to 80…90. The right edge then comes from b and the left edge, 0,
    // from a, which shows that a box kept from before the edit is not reused.
    ASSERT_TRUE(t->run_tool_command(std::make_shared<pelmio::MoveEntityCommand>(&t.doc(), b, 100.0, 0.0)));
    box = t->selection_bbox();
    ASSERT_TRUE(box);
    EXPECT_DOUBLE_EQ(box->xmax, 90.0);
    EXPECT_DOUBLE_EQ(box->xmin, 0.0);
    t->undo();
    box = t->selection_bbox();
    ASSERT_TRUE(box);
    EXPECT_DOUBLE_EQ(box->xmin, -20.0);
}

TEST(AlignLevels, HorizontalAndVerticalSidesOfTheOtherLinesAndPolylines) {
    PreviewWindow t;
    auto& ms = t.doc().modelspace();
    const EntityPtr selected = t.line({0, 7, 0}, {50, 7, 0});
    t.line({0, 10.0000004, 0}, {50, 10.0000004, 0});
    t.line({5, 10.0000001, 0}, {9, 10.0000001, 0});
    t.line({30, -5, 0}, {30, 60, 0});
    t.line({0, 0, 0}, {40, 30, 0});
    const EntityPtr hidden = t.line({0, 99, 0}, {20, 99, 0});
    // A closed polyline with a bulged side: that side counts by its chord.
    pelmio::dxf::add_lwpolyline(ms, {{100, 100, 0, 0, 0.5}, {120, 100}, {120, 130}, {100, 130}}, "xyseb", true);
    // Stored with extrusion −Z: its x values are the negated ones.
    const EntityPtr mirrored = pelmio::dxf::add_lwpolyline(ms, {{5, 200}, {5, 210}}, "xy", false);
    mirrored->set("extrusion", Vec3{0, 0, -1});
    pelmio::dxf::add_circle(ms, {0, 0, 0}, 5);
    // Hidden lines give no level, so y = 99 must be missing from the result.
    t->context()->hidden_handles = pelmio::make_handle_set({hidden->handle()});

    t->selection_ways().collect_align_levels({selected.get()});
    // Compared exactly, so the lists must be sorted and free of duplicates. The two lines near y =
    // 10 differ by 0.0000003 and have to come out as a single 10.0, which means values are rounded
    // before they are compared. The sloped line and the circle add nothing.
    EXPECT_EQ(t->canvas()->_align_levels_x, (std::vector<double>{-5.0, 30.0, 100.0, 120.0}));
    EXPECT_EQ(t->canvas()->_align_levels_y, (std::vector<double>{10.0, 100.0, 130.0}));
}

TEST(AlignLevels, TheWalkEndsAfterFiveThousandAndOneEntities) {
    PreviewWindow t;
    auto& ms = t.doc().modelspace();
    const EntityPtr left_out = pelmio::dxf::add_line(ms, {0, -1, 0}, {1, -1, 0});
    // Makes 5002 lines, at y = 0 to 5001, one more than the walk takes. The excluded line at y =
    // -1 comes first but does not use up a place, so the levels end at 5000.
    for (int i = 0; i <= 5001; ++i) pelmio::dxf::add_line(ms, {0, double(i), 0}, {1, double(i), 0});
    t->selection_ways().collect_align_levels({left_out.get()});
    const std::vector<double>& ys = t->canvas()->_align_levels_y;
    ASSERT_EQ(ys.size(), 5001u);
    EXPECT_EQ(ys.front(), 0.0);
    EXPECT_EQ(ys.back(), 5000.0);
}

TEST(MoveGuides, TheNearerEdgeSnapsToALevelWithinEightPixels) {
    struct Case {
        std::vector<double> xs, ys;
        double dx, dy;
        double want_dx, want_dy;
        // In a guide, false marks a vertical line at an x level and true a horizontal one at a y
        // level.
        std::vector<CadViewport::Guide> guides;
    };
    // The selection's box is (0, 0)–(10, 10); one world unit per pixel.
    const std::vector<Case> cases = {
        {{25.0}, {}, 14, 3, 15, 3, {{false, 25.0}}},
        {{15.5, 26.0}, {}, 14, 3, 15.5, 3, {{false, 15.5}}},  // left edge 1.5 away beats right edge 2 away
        {{14.0 - 1.0, 24.0 + 1.0}, {}, 14, 3, 13, 3, {{false, 13.0}}},  // a tie goes to the left edge
        {{40.0}, {-2.0}, 31.9, -3, 30, -2, {{false, 40.0}, {true, -2.0}}},
        {{50.0}, {50.0}, 31.9, 31.9, 31.9, 31.9, {}},
    };
    PreviewWindow t;
    t.select({t.line({0, 0, 0}, {10, 10, 0})});
    // The snapping distance is counted in pixels while the cases are in world units; their numbers
    // hold at this scale alone.
    ASSERT_NEAR(t->canvas()->world_per_pixel(), 1.0, 1e-9);
    for (const Case& c : cases) {
        t->canvas()->_align_levels_x = c.xs;
        t->canvas()->_align_levels_y = c.ys;
        const auto r = t->selection_ways().move_guide_adjust(c.dx, c.dy);
        EXPECT_DOUBLE_EQ(r.dx, c.want_dx) << c.dx;
        EXPECT_DOUBLE_EQ(r.dy, c.want_dy) << c.dy;
        EXPECT_EQ(r.guides, c.guides) << c.dx;
    }
    // With no selection there is no box to align, and the shift must come back unchanged.
    t->context()->selected_entities.clear();
    const auto none = t->selection_ways().move_guide_adjust(14, 3);
    EXPECT_EQ(none.dx, 14);
    EXPECT_TRUE(none.guides.empty());
}

TEST(MoveDrag, TheDraggedSelectionSnapsToTheOtherEntitiesAndReadsOutTheShift) {
    PreviewWindow t;
    t.line({60, -100, 0}, {60, 100, 0});
    t.line({-100, 25, 0}, {-50, 25, 0});
    t.press_on_selected_line(false);
    // This first drag moves the box to x = 25…35 and y = 10, too far from both levels to snap, but
    // it already gathers them.
    t.drag_to(30, 10);
    EXPECT_TRUE(t->selection_ways().move_guides_ready());
    t.drag_to(52, 20);
    // The right edge (57) snaps to x = 60, the bottom (20) to y = 25; the
    // selected line's own y = 0 is no level.
    EXPECT_EQ(t->canvas()->shown_align_guides(), (std::vector<CadViewport::Guide>{{false, 60.0}, {true, 25.0}}));
    expect_rect(t.shown_rect(), 50, 25, 60, 25, "the moved box");
    EXPECT_EQ(t.message(), QStringLiteral("[移動] 距離 55.9  角度 26.6°  (Δx=50.0, Δy=25.0) → 離すと移動"));

    // Levels are collected once per drag: what the first move gathered stays.
    t->canvas()->_align_levels_x.clear();
    // The pointer is again close enough for x = 60. Since that level was removed by hand, its
    // guide would return if the drag collected a second time.
    t.drag_to(52, 21);
    EXPECT_EQ(t->canvas()->shown_align_guides(), (std::vector<CadViewport::Guide>{{true, 25.0}}));

    t.release(52, 21);
    // A move without a button follows the release; after it the gathered levels count as stale and
    // the guides are gone, so the next drag starts afresh.
    t.drag_to(0, 300, Qt::NoButton);
    EXPECT_FALSE(t->selection_ways().move_guides_ready());
    EXPECT_TRUE(t->canvas()->shown_align_guides().empty());
}

TEST(MoveDrag, ADiagonalOrthoDragKeepsTheLargerComponent) {
    PreviewWindow t;
    t.press_on_selected_line(true);
    // The shift from the press is (40, 25); x is larger, so y is dropped.
    t.drag_to(45, 25);
    EXPECT_EQ(t.message(), QStringLiteral("[移動] 距離 40.0  角度 0.0° [直交]  (Δx=40.0, Δy=0.0) → 離すと移動"));
    expect_rect(t.shown_rect(), 40, 0, 50, 0, "moved along x only");
    // Now the shift is (15, -60) and y wins. The axis is chosen anew at each move and is not fixed
    // by the start of the drag.
    t.drag_to(20, -60);
    EXPECT_EQ(t.message(), QStringLiteral("[移動] 距離 60.0  角度 270.0° [直交]  (Δx=0.0, Δy=-60.0) → 離すと移動"));
    t.release(20, -60);
}

TEST(MoveDrag, AnOrthoDragKeepsOnlyTheGuidesAlongItsAxis) {
    PreviewWindow t;
    t.line({60, -100, 0}, {60, 100, 0});
    t.line({-100, 3, 0}, {-50, 3, 0});
    t.press_on_selected_line(true);
    t.drag_to(52, 2);
    // Along x the right edge reaches x = 60; the level y = 3 would pull the
    // selection off its axis and is neither applied nor shown.
    EXPECT_EQ(t->canvas()->shown_align_guides(), (std::vector<CadViewport::Guide>{{false, 60.0}}));
    expect_rect(t.shown_rect(), 50, 0, 60, 0, "snapped along x only");
    t.release(52, 2);
}

} // namespace
