// Scripted clicks of the draw tools checked against the geometry each must
// write (one undo step, only the layer set), the point-defined circles and
// arcs with their refused points, the previews drawn by the same shape
// functions as the clicks, the polygon dialog, the point display, and the
// unfinished polyline of a tab that is left.
#include <QDialog>
#include <QKeyEvent>
#include <QPainterPath>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

#include "dxf/document/entity_types.h"
#include "dxf/entities/types.h"
#include "modules/draw/draw_geom/draw_geom.h"
#include "tools_support.h"
#include "tests/support/fake_dialog_host.h"

using namespace tools_test;
using pelmio::dxf::EntityPtr;
using pelmio::dxf::Vec2;
using pelmio::dxf::Vec3;

namespace {

// Vertices are compared by index, so the starting vertex and the winding count as well as the
// shape. The ASSERT leaves just this helper: after a size mismatch no element is read, but the
// calling test goes on.
void expect_vertices_near(const std::vector<Vec2>& got, const std::vector<Vec2>& want, double tol = 1e-9) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, tol) << "vertex " << i;
        EXPECT_NEAR(got[i].y, want[i].y, tol) << "vertex " << i;
    }
}

/// The newest model-space entity.
EntityPtr last_entity(const ToolWindow& win) {
    // Walks the model space and keeps the last entity it meets, which is the newest because
    // additions come at the end. An empty model space gives null.
    EntityPtr last;
    for (const EntityPtr& e : win.doc().modelspace()) last = e;
    return last;
}

/// The one entity the last step added, checked to be one undo step with only `layer` set.
EntityPtr only_new_entity(const ToolWindow& win, std::size_t steps_before) {
    // steps_before is the length of the undo stack before the shape was drawn. A tool that pushed
    // two commands for one shape, or none, fails here. The drawing must hold at least one entity,
    // since the newest one is dereferenced below.
    EXPECT_EQ(win->context()->cmd_history.undo_stack().size(), steps_before + 1);
    const EntityPtr e = last_entity(win);
    EXPECT_EQ(std::string(e->layer()), "0");
    // These attributes must be absent, not merely hold a default value, so that the entity takes
    // its look from its layer.
    for (const char* name : {"color", "linetype", "lineweight", "true_color", "ltscale"})
        EXPECT_FALSE(e->has(name)) << name;
    return e;
}

/// The points of the shown preview path, in element order.
std::vector<Vec2> preview_points(const ToolWindow& win) {
    // An empty result stands both for a missing preview object and for a preview without an item,
    // so callers that need a shape also check the size.
    std::vector<Vec2> out;
    pelmio::ToolPreview* preview = win->canvas()->tool_preview();
    if (!preview || !preview->item()) return out;
    const QPainterPath path = preview->item()->path();
    // A path element is a move, a line end or a curve control point. For straight-sided previews
    // the elements are therefore the vertices, and a closed outline has its first vertex once more
    // at the end.
    for (int i = 0; i < path.elementCount(); ++i) out.push_back({path.elementAt(i).x, path.elementAt(i).y});
    return out;
}

// The preview object can outlive the shape it showed, so having an item is what counts as shown.
bool preview_shown(const ToolWindow& win) {
    pelmio::ToolPreview* preview = win->canvas()->tool_preview();
    return preview && preview->item();
}

// sendEvent delivers the key straight to the window and returns after it was handled, so a test
// can check the outcome on its next line without running the event loop.
void key(const ToolWindow& win, int k) {
    QKeyEvent event(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(win.w.get(), &event);
}

} // namespace

// The second click is a corner of the inscribed square, so (10, 0) itself is a vertex. For the
// circumscribed one it is the middle of a side: the side runs from (10, -10) to (10, 10), and the
// corners lie 10·√2 from the centre.
TEST(DrawShapes, SquaresInscribedAndCircumscribedAboutTheRadiusPoint) {
    for (const bool inscribed : {true, false}) {
        ToolWindow win;
        win.polygon = pelmio::PolygonParams{4, inscribed};
        win->set_tool(ToolMode::POLYGON);
        win.click(0, 0);
        win.click(10, 0);
        const EntityPtr square = only_new_entity(win, 0);
        EXPECT_TRUE(pelmio::lwpolyline_closed(*square));
        if (inscribed) expect_vertices_near(lw_xy(square), {{10, 0}, {0, 10}, {-10, 0}, {0, -10}});
        else expect_vertices_near(lw_xy(square), {{10, 10}, {-10, 10}, {-10, -10}, {10, -10}});
        // the next polygon takes the same answer without asking
        win.click(100, 100);
        // The tool was not set again after the first square, so this also shows that it stays
        // active and keeps its side count. The dialog count stays at 1 for two polygons.
        win.click(110, 100);
        EXPECT_EQ(win.polygon_asked, 1);
        EXPECT_EQ(win.all("LWPOLYLINE").size(), 2u);
    }
}

// The rectangle starts at the first click and goes next to the corner with the second click's x
// and the first click's y: (1000, 2000), then (0, 2000), (0, 0) and (1000, 0). The cloud is
// clicked from its upper right corner too, yet its vertices must start at the lower left.
TEST(DrawShapes, RectangleFollowsTheClickOrderAndTheCloudCutsItsSides) {
    ToolWindow win;
    win->set_tool(ToolMode::RECTANGLE);
    win.click(1000, 2000);
    win.click(0, 0);
    const EntityPtr rect = only_new_entity(win, 0);
    expect_vertices_near(lw_xy(rect), {{1000, 2000}, {0, 2000}, {0, 0}, {1000, 0}});
    EXPECT_TRUE(pelmio::lwpolyline_closed(*rect));

    win->set_tool(ToolMode::REVCLOUD);
    win.click(1000, 600);
    win.click(0, 0);
    // The rectangle was the first undo step, hence 1 here.
    const EntityPtr cloud = only_new_entity(win, 1);
    // The cast is needed for the bulges, which the x/y pairs of lw_xy do not carry.
    const auto& v = std::dynamic_pointer_cast<pelmio::dxf::LWPolyline>(cloud)->vertices();
    // The sides of 1000 and 600 are cut into chords of 100, so 10 + 6 + 10 + 6 = 32 vertices.
    // Index 10 is then the end of the bottom side and index 16 the end of the right side.
    ASSERT_EQ(v.size(), 32u); // 10 chords on each long side, 6 on each short one
    EXPECT_EQ((Vec2{v[0].x, v[0].y}), (Vec2{0, 0})) << "counter-clockwise from the lower-left corner";
    EXPECT_EQ((Vec2{v[10].x, v[10].y}), (Vec2{1000, 0}));
    EXPECT_EQ((Vec2{v[16].x, v[16].y}), (Vec2{1000, 600}));
    // A positive bulge is an arc running counter-clockwise from its vertex to the next. On a
    // counter-clockwise outline such arcs swell outwards, so the sign matters together with the
    // vertex order checked above.
    for (const auto& p : v) EXPECT_DOUBLE_EQ(p.bulge, 0.5);
    EXPECT_TRUE(pelmio::lwpolyline_closed(*cloud));
}

// The second click fixes the radius and the third gives just a direction: (0, 5) is 5 from the
// centre, but the radius stays 10. Angles keep the arctangent's range of -180 to 180 degrees, so a
// start at (0, -10) is written as -90 and not as 270.
TEST(DrawShapes, ArcAnglesAreTheDirectionsAsTheArctangentGivesThem) {
    struct Case { Vec2 start, end; double a0, a1; };
    ToolWindow win;
    std::size_t steps = 0;
    for (const Case& c : {Case{{10, 0}, {0, 5}, 0.0, 90.0}, Case{{0, -10}, {-10, 0}, -90.0, 180.0}}) {
        win->set_tool(ToolMode::ARC);
        win.click(0, 0);
        win.click(c.start.x, c.start.y);
        // After the start point the ortho anchor has moved from the centre to that point. It must
        // be read before the third click, which finishes the arc.
        EXPECT_EQ(win->canvas()->ortho_anchor(), c.start);
        win.click(c.end.x, c.end.y);
        const EntityPtr arc = only_new_entity(win, steps++);
        EXPECT_EQ(arc->dxftype(), "ARC");
        EXPECT_EQ(point(arc, "center"), (Vec3{0, 0, 0}));
        EXPECT_DOUBLE_EQ(number(arc, "radius"), 10.0);
        EXPECT_DOUBLE_EQ(number(arc, "start_angle"), c.a0);
        EXPECT_DOUBLE_EQ(number(arc, "end_angle"), c.a1);
        EXPECT_EQ(win.message(), QStringLiteral("円弧を描きました"));
    }
}

// The longer half axis becomes the major one, which keeps the ratio at or below 1. With 100 and 40
// the ratio is 40/100; with 100 and 250 the major axis turns to (0, 250) and the ratio is 100/250.
// In the third case the click (-24, -32) is not square to the first axis, and its distance of 40
// from the centre is what counts.
TEST(DrawShapes, EllipseRatioFourTenthsWhicheverAxisIsLonger) {
    struct Case { Vec2 b; Vec3 major; };
    ToolWindow win;
    win->set_tool(ToolMode::ELLIPSE);
    std::size_t steps = 0;
    for (const Case& c : {Case{{0, 40}, {100, 0, 0}}, Case{{0, 250}, {0, 250, 0}}, Case{{-24, -32}, {100, 0, 0}}}) {
        // The tool is set once before the loop, so the second and third ellipses also show that a
        // finished one leaves the tool ready for a new centre.
        win.click(0, 0);
        win.click(100, 0);
        win.click(c.b.x, c.b.y);
        const EntityPtr e = only_new_entity(win, steps++);
        EXPECT_EQ(e->dxftype(), "ELLIPSE");
        const Vec3 major = point(e, "major_axis");
        EXPECT_NEAR(major.x, c.major.x, 1e-9);
        EXPECT_NEAR(major.y, c.major.y, 1e-9);
        EXPECT_DOUBLE_EQ(number(e, "ratio"), 0.4);
    }
}

TEST(DrawShapes, ThreePointArcEitherOrderAndTwoPointCircle) {
    ToolWindow win;
    // The same three points are clicked forwards and backwards. A DXF arc runs counter-clockwise
    // from its start angle, so both orders must give 0 to 180 degrees, the half that holds the
    // middle point (0, 10).
    for (const std::vector<Vec2>& clicks :
         {std::vector<Vec2>{{10, 0}, {0, 10}, {-10, 0}}, std::vector<Vec2>{{-10, 0}, {0, 10}, {10, 0}}}) {
        // Taken anew in each round, because the arc of the round before is already on the stack.
        const std::size_t steps = win->context()->cmd_history.undo_stack().size();
        win->set_tool(ToolMode::ARC_3P);
        for (const Vec2& p : clicks) win.click(p.x, p.y);
        const EntityPtr arc = only_new_entity(win, steps);
        EXPECT_EQ(arc->dxftype(), "ARC");
        const Vec3 c = point(arc, "center");
        EXPECT_NEAR(c.x, 0.0, 1e-9);
        EXPECT_NEAR(c.y, 0.0, 1e-9);
        EXPECT_NEAR(number(arc, "radius"), 10.0, 1e-9);
        EXPECT_NEAR(number(arc, "start_angle"), 0.0, 1e-9);
        EXPECT_NEAR(number(arc, "end_angle"), 180.0, 1e-9);
        EXPECT_EQ(win.message(),
                  QStringLiteral("[円弧 (3 点)] 円弧を作成しました (半径 10.0) — 続けて始点をクリック | Esc: 終了"));
        // With the points and the anchor cleared, the next click begins a new arc instead of
        // extending the finished one.
        EXPECT_EQ(win.points(), 0u);
        EXPECT_FALSE(win->canvas()->ortho_anchor());
    }

    win->set_tool(ToolMode::CIRCLE_2P);
    win.click(0, 0);
    EXPECT_EQ(win.message(), QStringLiteral("[円 (2 点) 2/2] 直径の片方の端 (0.0, 0.0) → 反対側の端をクリック | "
                                            "数値入力: 直径 (例: 1000) / 直径<角度 / dx,dy"));
    win.click(1000, 0);
    // The two clicks are the ends of a diameter: the centre is their midpoint (500, 0) and the
    // radius 1000 / 2. The message reports the diameter, not the radius.
    const EntityPtr circle = last_entity(win);
    EXPECT_EQ(point(circle, "center"), (Vec3{500, 0, 0}));
    EXPECT_DOUBLE_EQ(number(circle, "radius"), 500.0);
    EXPECT_EQ(win.message(),
              QStringLiteral("[円 (2 点)] 円を作成しました (直径 1000.0) — 続けて直径の片方の端をクリック | Esc: 終了"));
}

TEST(DrawShapes, ARefusedPointIsAskedAgainAndTheEarlierPointsStay) {
    ToolWindow win;
    win->set_tool(ToolMode::CIRCLE_3P);
    win.click(0, 0);
    // A point equal to the one before cannot define a circle. It is not stored, so the count stays
    // at 1 and the prompt asks for point 2 again.
    win.click(0, 0);
    EXPECT_EQ(win.points(), 1u);
    EXPECT_EQ(win.message(), QStringLiteral("[円 (3 点) 2/3] 前の点と同じ位置なので、円を描けません。2 点目を選び直して"
                                            "ください | Esc: 中止"));
    win.click(10, 0);
    win.click(20, 0);
    EXPECT_EQ(win.points(), 2u) << "the collinear third point is dropped, the first two stay";
    // The anchor stays on the last accepted point, not on the refused (20, 0).
    EXPECT_EQ(win->canvas()->ortho_anchor(), (Vec2{10, 0}));
    EXPECT_EQ(win.message(), QStringLiteral("[円 (3 点) 3/3] 3 点が一直線に並んでいるので、円を描けません。3 点目を選び"
                                            "直してください | Esc: 中止"));
    EXPECT_EQ(win.count(), 0u);
    // This completes the circle from the two points kept. The angle at (10, 0) is a right angle,
    // so the line from (0, 0) to (10, 10) is a diameter and the centre is (5, 5).
    win.click(10, 10);
    ASSERT_EQ(win.all("CIRCLE").size(), 1u);
    const Vec3 c = point(win.all("CIRCLE")[0], "center");
    EXPECT_NEAR(c.x, 5.0, 1e-9);
    EXPECT_NEAR(c.y, 5.0, 1e-9);
}

// The radius is the product of the three sides divided by four times the triangle's area. For (0,
// 0), (1000, 0) and (2000, 0.01) that is about 2e9 / 20 = 1e8, far beyond the view, so the ghost
// falls back to straight lines while the click still adds the exact curve. With (2000, 300) the
// radius is about 3500 and the curve is drawn.
TEST(DrawShapes, ANearlyCollinearGhostIsThePolylineWhileTheClickAddsTheHugeCircle) {
    ToolWindow win;
    for (const ToolMode mode : {ToolMode::CIRCLE_3P, ToolMode::ARC_3P}) {
        win->set_tool(mode);
        win.click(0, 0);
        win.click(1000, 0);
        const QPainterPath ghost = pelmio::circle_arc_ghost(mode, win->tool_points(), {2000, 0.01});
        ASSERT_EQ(ghost.elementCount(), 3) << "p1, p2 and the cursor";
        EXPECT_EQ(QPointF(ghost.elementAt(2)), QPointF(2000, 0.01));
        // a less flat triangle shows the curve itself
        EXPECT_GT(pelmio::circle_arc_ghost(mode, win->tool_points(), {2000, 300}).elementCount(), 3);
        // Both modes draw in the same window, so the count is compared with the one before this
        // click and not with a fixed number.
        const std::size_t before = win.count();
        win.click(2000, 0.01);
        ASSERT_EQ(win.count(), before + 1);
        EXPECT_GT(number(last_entity(win), "radius"), 1e7);
    }
}

TEST(DrawPreviews, EachPreviewIsTheShapeTheClickAtTheCursorAdds) {
    ToolWindow win;
    win.polygon = pelmio::PolygonParams{5, false};
    // The preview points have to be copied before the last click, since that click removes the
    // preview. The click lands on the very point the preview was drawn for, so both shapes come
    // from the same input.
    const auto preview_then_click = [&](ToolMode mode, const std::vector<Vec2>& clicks, Vec2 cursor) {
        win->set_tool(mode);
        for (const Vec2& p : clicks) win.click(p.x, p.y);
        EXPECT_TRUE(preview_at(*win.w, mode, cursor));
        const std::vector<Vec2> shown = preview_points(win);
        win.click(cursor.x, cursor.y);
        EXPECT_FALSE(preview_shown(win)) << "the finished shape clears the preview";
        return shown;
    };
    // the polygon, closed by repeating its first vertex
    std::vector<Vec2> shown = preview_then_click(ToolMode::POLYGON, {{3, 4}}, {50, 20});
    std::vector<Vec2> added = lw_xy(last_entity(win));
    // The polyline stores its closing side as a flag, while the preview path repeats the first
    // vertex. Appending it makes the two lists comparable.
    added.push_back(added.front());
    expect_vertices_near(shown, added);
    // the rectangle, closed
    shown = preview_then_click(ToolMode::RECTANGLE, {{-5, 7}}, {40, -30});
    added = lw_xy(last_entity(win));
    added.push_back(added.front());
    expect_vertices_near(shown, added);
    // the line
    shown = preview_then_click(ToolMode::LINE, {{1, 2}}, {30, 40});
    expect_vertices_near(shown, {{1, 2}, {30, 40}});
    // the arc of the centre and start point, ending in the cursor's direction
    shown = preview_then_click(ToolMode::ARC, {{0, 0}, {0, -10}}, {-3, 0});
    // The cursor at (-3, 0) gives the direction of 180 degrees, so the arc must end at (-10, 0) on
    // the circle of radius 10 and not at the cursor.
    const EntityPtr arc = last_entity(win);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_NEAR(shown.front().x, 0.0, 1e-9);
    EXPECT_NEAR(shown.front().y, -10.0, 1e-9);
    EXPECT_NEAR(shown.back().x, -10.0, 1e-9);
    EXPECT_NEAR(shown.back().y, 0.0, 1e-9);
    EXPECT_DOUBLE_EQ(number(arc, "end_angle"), 180.0);
    // This holds for a path made of short chords; the control points of a Bézier curve would lie
    // off the circle.
    for (const Vec2& p : shown) EXPECT_NEAR(p.magnitude(), 10.0, 1e-9);
    // the ellipse: 37 points on the curve the click adds
    shown = preview_then_click(ToolMode::ELLIPSE, {{0, 0}, {0, 30}}, {-80, 0});
    ASSERT_EQ(shown.size(), 37u);
    // The preview starts at the end of the first clicked axis, (0, 30), although the second axis
    // is the longer one and becomes the major axis of the entity.
    EXPECT_NEAR(shown.front().x, 0.0, 1e-9);
    EXPECT_NEAR(shown.front().y, 30.0, 1e-9);
    const EntityPtr ellipse = last_entity(win);
    const Vec3 major = point(ellipse, "major_axis");
    // Here a is 80 and the ratio 30/80 = 0.375, so b is 30. The lengths suffice because the major
    // axis lies along x, whichever way it points.
    const double a = std::hypot(major.x, major.y), b = a * number(ellipse, "ratio");
    for (const Vec2& p : shown) {
        // on the ellipse of the major axis along x: (x/a)^2 + (y/b)^2 = 1
        EXPECT_NEAR(std::pow(p.x / a, 2) + std::pow(p.y / b, 2), 1.0, 1e-9);
    }
    // the three-point arc: the ghost ends on the points the arc passes
    shown = preview_then_click(ToolMode::ARC_3P, {{10, 0}, {0, 10}}, {-10, 0});
    ASSERT_GE(shown.size(), 3u);
    for (const Vec2& p : shown) EXPECT_NEAR(p.magnitude(), 10.0, 1e-9);
    // The ghost runs in click order, from the first point to the cursor.
    EXPECT_NEAR(shown.front().x, 10.0, 1e-9);
    EXPECT_NEAR(shown.back().x, -10.0, 1e-9);
}

// The result of preview_at tells whether the mode handled the cursor, not whether a shape is
// visible. With too little input it is false; with a degenerate cursor position it is true and the
// preview is cleared.
TEST(DrawPreviews, StatesWithoutAShapeLeaveTheRowToTheCallerOrClear) {
    ToolWindow win;
    win->set_tool(ToolMode::LINE);
    EXPECT_FALSE(preview_at(*win.w, ToolMode::LINE, {5, 5})) << "no point yet";
    win->set_tool(ToolMode::POLYGON);
    // The centre is put in directly because a click would ask for the side count, and the state
    // wanted here is a centre without one.
    win->tool_points().push_back({0, 0, 0});
    EXPECT_FALSE(preview_at(*win.w, ToolMode::POLYGON, {5, 5})) << "side count not known yet";
    // Without this the next click would count as the radius point of the hand-made centre.
    win->tool_points().clear();
    win.polygon = pelmio::PolygonParams{6, true};
    win.click(0, 0); // asks the side count
    EXPECT_TRUE(preview_at(*win.w, ToolMode::POLYGON, {5, 5}));
    // Six corners and the first one again.
    EXPECT_EQ(preview_points(win).size(), 7u);
    EXPECT_TRUE(preview_at(*win.w, ToolMode::POLYGON, {0, 0}));
    EXPECT_FALSE(preview_shown(win)) << "the cursor on the centre gives no polygon";

    win->set_tool(ToolMode::ELLIPSE);
    win.click(0, 0);
    win.click(10, 0);
    EXPECT_TRUE(preview_at(*win.w, ToolMode::ELLIPSE, {3, 4}));
    EXPECT_TRUE(preview_shown(win));
    // The preview of the line before is still shown at this point, so the check below proves that
    // it is removed and not just left undrawn.
    EXPECT_TRUE(preview_at(*win.w, ToolMode::ELLIPSE, {0, 0}));
    EXPECT_FALSE(preview_shown(win)) << "the cursor on the centre gives no ellipse";

    // the measuring line, the zoom window and the revision cloud take the line and rectangle rows
    for (const ToolMode mode : {ToolMode::MEASURE_DIST, ToolMode::ZOOM_WINDOW, ToolMode::REVCLOUD}) {
        win->set_tool(mode);
        // Placing the first point by hand gives these modes the one point their preview needs
        // without going through their click handling.
        win->tool_points().push_back({0, 0, 0});
        EXPECT_TRUE(preview_at(*win.w, mode, {8, 6}));
        // The measuring line has its two ends; the rectangles have four corners and the first one
        // again.
        EXPECT_EQ(preview_points(win).size(), mode == ToolMode::MEASURE_DIST ? 2u : 5u);
    }
    win->set_tool(ToolMode::POLYLINE);
    for (const Vec2 p : {Vec2{0, 0}, Vec2{10, 0}}) win.click(p.x, p.y);
    EXPECT_TRUE(preview_at(*win.w, ToolMode::POLYLINE, {10, 10}));
    // The cursor is the last vertex and the path is left open.
    expect_vertices_near(preview_points(win), {{0, 0}, {10, 0}, {10, 10}});
    win->set_tool(ToolMode::CIRCLE_2P);
    win.click(0, 0);
    EXPECT_TRUE(preview_at(*win.w, ToolMode::CIRCLE_2P, {20, 0}));
    // The circle over the diameter from (0, 0) to (20, 0) has its centre at (10, 0), so its box
    // spans 0 to 20 in x and is 20 high.
    const QRectF box = win->canvas()->tool_preview()->item()->path().boundingRect();
    EXPECT_NEAR(box.left(), 0.0, 1e-9);
    EXPECT_NEAR(box.right(), 20.0, 1e-9);
    EXPECT_NEAR(box.height(), 20.0, 1e-9);
}

TEST(PolygonDialog, ProposesTheLastAnswerAndStoresOnlyAnAcceptedOne) {
    ToolWindow win;
    std::vector<std::pair<int, bool>> proposed;
    int answer_sides = 8;
    bool answer_circumscribed = true, accept = true;
    pelmio::fake_dialogs(*win.w).dialog = [&](QDialog& dialog) {
        auto* sides = dialog.findChild<QSpinBox*>();
        const auto radios = dialog.findChildren<QRadioButton*>();
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("正多角形"));
        EXPECT_EQ(sides->minimum(), 3);
        EXPECT_EQ(sides->maximum(), 64);
        // The proposal is recorded before the answer overwrites it. The first radio button stands
        // for inscribed and the second for circumscribed, matching true and false in
        // PolygonParams.
        proposed.push_back({sides->value(), radios[0]->isChecked()});
        sides->setValue(answer_sides);
        radios[answer_circumscribed ? 1 : 0]->setChecked(true);
        return accept ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    EXPECT_EQ(win->ask_polygon_params(), (pelmio::PolygonParams{8, false}));
    // QSpinBox limits a set value to its range, so 100 becomes 64, and 64 is what must be returned
    // and proposed next.
    answer_sides = 100; // beyond the box's range
    answer_circumscribed = false;
    EXPECT_EQ(win->ask_polygon_params(), (pelmio::PolygonParams{64, true}));
    accept = false;
    answer_sides = 5;
    EXPECT_EQ(win->ask_polygon_params(), std::nullopt);
    EXPECT_EQ(win->ask_polygon_params(), std::nullopt);
    // The third and fourth proposals are equal: the 5 entered in the rejected dialog was not kept.
    // The first pair is the default of a new window, six sides and inscribed.
    EXPECT_EQ(proposed, (std::vector<std::pair<int, bool>>{{6, true}, {8, false}, {64, true}, {64, true}}));
}

TEST(DrawShapes, PolylineRedoKeepsItsVerticesAfterOtherToolsUsedThePoints) {
    ToolWindow win;
    win->set_tool(ToolMode::POLYLINE);
    for (const Vec2 p : {Vec2{0, 0}, Vec2{10, 0}, Vec2{10, 10}}) win.click(p.x, p.y);
    // Ends the polyline without a key press, so the tool stays active, unlike with Esc.
    chain_tool(*win.w, ToolMode::POLYLINE).finalize();
    EXPECT_EQ(win.message(), QStringLiteral("ポリラインを描きました"));
    EXPECT_EQ(win->tool_mode(), ToolMode::POLYLINE);
    win->set_tool(ToolMode::POLYLINE);
    // These clicks refill the list the finished polyline was collected in. A command that referred
    // to that list instead of owning its vertices would bring back (500, 500) and (600, 500) on
    // redo.
    win.click(500, 500);
    win.click(600, 500); // the unfinished-point list is in use again
    win->undo();
    EXPECT_TRUE(win.all("LWPOLYLINE").empty());
    win->redo();
    ASSERT_EQ(win.all("LWPOLYLINE").size(), 1u);
    expect_vertices_near(lw_xy(win.all("LWPOLYLINE")[0]), {{0, 0}, {10, 0}, {10, 10}});
    EXPECT_FALSE(pelmio::lwpolyline_closed(*win.all("LWPOLYLINE")[0]));
}

TEST(DrawShapes, EscFinishesASplineOfThreeAndDropsOneOfTwo) {
    ToolWindow win;
    win->set_tool(ToolMode::SPLINE);
    win.click(0, 0);
    win.click(5, 5);
    key(win, Qt::Key_Escape);
    // Two points are dropped without an entity or an undo step, and Esc still returns to the
    // select tool.
    EXPECT_EQ(win.count(), 0u);
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT);
    EXPECT_FALSE(win->context()->cmd_history.can_undo());

    win->set_tool(ToolMode::SPLINE);
    for (const Vec2 p : {Vec2{0, 0}, Vec2{5, 5}, Vec2{10, 0}}) win.click(p.x, p.y);
    key(win, Qt::Key_Escape);
    ASSERT_EQ(win.all("SPLINE").size(), 1u);
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT);
    const auto spline = std::dynamic_pointer_cast<pelmio::dxf::Spline>(win.all("SPLINE")[0]);
    ASSERT_TRUE(spline);
    // The clicks are stored as fit points, the points the curve passes through, and the control
    // points stay empty.
    EXPECT_EQ(spline->fit_points, (std::vector<Vec3>{{0, 0, 0}, {5, 5, 0}, {10, 0, 0}}));
    EXPECT_TRUE(spline->control_points.empty());
    EXPECT_EQ(number(spline, "degree"), 3.0);
}

TEST(DrawShapes, PointDisplayIsSwitchedOnlyFromModeZero) {
    ToolWindow win;
    // With mode 0 the point tool also changes the display variables, and $PDSIZE goes from 2.5 to
    // 0. The point and both variables form one undo step, so a single undo must restore all of
    // them.
    win.doc().header().set("$PDMODE", std::int64_t{0});
    win.doc().header().set("$PDSIZE", 2.5);
    win->set_tool(ToolMode::POINT_DRAW);
    win.click(1, 2);
    EXPECT_EQ(win->context()->cmd_history.top()->description(), "点");
    EXPECT_DOUBLE_EQ(std::get<double>(*win.doc().header().get("$PDSIZE")), 0.0);
    win->undo();
    EXPECT_TRUE(win.all("POINT").empty());
    EXPECT_EQ(std::get<std::int64_t>(*win.doc().header().get("$PDMODE")), 0);
    EXPECT_DOUBLE_EQ(std::get<double>(*win.doc().header().get("$PDSIZE")), 2.5);

    ToolWindow user;
    user.doc().header().set("$PDMODE", std::int64_t{35});
    user.doc().header().set("$PDSIZE", -5.0);
    // A mode other than 0 is a choice already made in the drawing, so there is no display command.
    // The step is then the plain add_point, and both variables keep their values.
    EXPECT_EQ(pelmio::point_display_command(&user.doc()), nullptr);
    user->set_tool(ToolMode::POINT_DRAW);
    user.click(1, 2);
    user.click(3, 4);
    EXPECT_EQ(user.all("POINT").size(), 2u);
    EXPECT_EQ(user->context()->cmd_history.top()->description(), "add_point");
    EXPECT_EQ(std::get<std::int64_t>(*user.doc().header().get("$PDMODE")), 35);
    EXPECT_DOUBLE_EQ(std::get<double>(*user.doc().header().get("$PDSIZE")), -5.0);
}

TEST(DrawShapes, LeavingATabMidPolylineAddsItThereAndAFailureIsLogged) {
    ToolWindow win;
    // Kept to tell the tabs apart and to look into the first drawing after the window has switched
    // away from it.
    pelmio::DocumentContext* first = win->context();
    win->new_document(); // a second tab
    win->activate_document(0);
    ASSERT_EQ(win->context(), first);
    win->set_tool(ToolMode::POLYLINE);
    for (const Vec2 p : {Vec2{0, 0}, Vec2{10, 0}, Vec2{10, 10}}) win.click(p.x, p.y);
    // Leaving the tab finishes the polyline, which must go into the drawing it was clicked in. The
    // new tab starts with no points and no entities.
    win->activate_document(1);
    ASSERT_NE(win->context(), first);
    EXPECT_EQ(win->tool_mode(), ToolMode::POLYLINE) << "the tool is entered again in the new tab";
    EXPECT_EQ(win.points(), 0u);
    EXPECT_EQ(win.count(), 0u);
    int polylines = 0;
    // Read through the saved context, because the window's current drawing is now the second one.
    for (const EntityPtr& e : first->doc()->modelspace()) polylines += e->dxftype() == "LWPOLYLINE";
    EXPECT_EQ(polylines, 1) << "added to the drawing that was left";

    // on a draw-target layer locked meanwhile the polyline cannot be added: it is logged, not lost silently
    add_layer(win.doc(), "壁", false);
    win->context()->current_layer = "壁";
    for (const Vec2 p : {Vec2{0, 0}, Vec2{10, 0}}) win.click(p.x, p.y);
    // The layer is locked after the clicks, so the points are accepted and the refusal comes when
    // the polyline is to be added. Flag 4 is the DXF lock bit of a layer.
    win.doc().layers().find("壁")->set("flags", std::int64_t{4});
    // Capturing has to start before the switch, since the switch is what finishes the polyline and
    // writes the log.
    testing::internal::CaptureStderr();
    win->activate_document(0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[作図]"), std::string::npos) << log;
    EXPECT_NE(log.find("polyline"), std::string::npos) << log;
}
