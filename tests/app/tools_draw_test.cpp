// The clicks of the draw tools: one command per shape through the history,
// their geometry, shapes of no size, the point display, the centre points,
// the hatch target and drawing into a real drawing that is saved and reopened.
#include <QCheckBox>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

#include "app/documents/open_controller.h"
#include "app/documents/save_controller.h"
#include "app/hatch/hatch_settings_panel.h"
#include "app/hatch/hatch_tool.h"
#include "app/support/number_fields.h"
#include "app/layers/layer_ops_controller.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/factories.h"
#include "modules/annotate/centerline/centerline.h"
#include "modules/draw/draw_geom/draw_geom.h"
#include "modules/draw/hatch_fill/hatch_fill.h"
#include "modules/geom/measure_geom/measure_geom.h"
#include "modules/state/undo_labels/undo_labels.h"
#include "tests/corpus_dir.h"
#include "canvas_test_support.h"
#include "tools_support.h"

using namespace tools_test;
using pelmio::dxf::Vec2;
using pelmio::dxf::Vec3;

// The first click stores a point and an anchor and shows the prompt; the second turns both points
// into one command and clears them. The tool stays active, so the next click begins a new line.
TEST(DrawClicks, TwoLineClicksAddOneLineThatOneUndoRemoves) {
    ToolWindow win;
    win->set_tool(ToolMode::LINE);
    win.click(0, 0);
    EXPECT_EQ(win.message(), QStringLiteral("[直線] 始点(0.0, 0.0) → 終点クリック | 数値入力: 長さ / 長さ<角度 / "
                                            "dx,dy | Shift=水平/垂直拘束"));
    EXPECT_EQ(win->canvas()->ortho_anchor(), (Vec2{0, 0}));
    win.click(30, 40);
    ASSERT_EQ(win.all("LINE").size(), 1u);
    const pelmio::dxf::EntityPtr line = win.all("LINE")[0];
    EXPECT_EQ(point(line, "start"), (Vec3{0, 0, 0}));
    EXPECT_EQ(point(line, "end"), (Vec3{30, 40, 0}));
    EXPECT_EQ(std::string(line->layer()), "0");
    EXPECT_EQ(win.message(), QStringLiteral("直線を描きました — 続けて始点をクリック"));
    EXPECT_EQ(win.points(), 0u);
    EXPECT_FALSE(win->canvas()->ortho_anchor());
    EXPECT_EQ(win->tool_mode(), ToolMode::LINE);
    // A single entry on the undo stack is what makes one undo enough to take the line away.
    EXPECT_EQ(win->context()->cmd_history.undo_stack().size(), 1u);
    win->undo();
    EXPECT_TRUE(win.all("LINE").empty());
}

TEST(DrawClicks, ShapesOfNoSizeAddNothingAndTheToolStartsOver) {
    // clicks holds a degenerate input and good the nearest input of the same kind that does draw.
    // For the circle the radius is 1e-10, so the test is against a small tolerance and not against
    // exact zero. A rectangle fails as soon as one side is zero, hence the two cases for it.
    struct Case { ToolMode mode; std::vector<Vec2> clicks, good; };
    for (const Case& c : {Case{ToolMode::LINE, {{5, 5}, {5, 5}}, {{5, 5}, {6, 5}}},
                          Case{ToolMode::CIRCLE, {{5, 5}, {5, 5 + 1e-10}}, {{5, 5}, {5, 6}}},
                          Case{ToolMode::ARC, {{5, 5}, {5, 5}, {9, 9}}, {{5, 5}, {6, 5}, {9, 9}}},
                          Case{ToolMode::RECTANGLE, {{5, 5}, {50, 5}}, {{5, 5}, {50, 6}}},
                          Case{ToolMode::RECTANGLE, {{5, 5}, {5, 50}}, {{5, 5}, {6, 50}}},
                          Case{ToolMode::POLYGON, {{5, 5}, {5, 5}}, {{5, 5}, {5, 9}}},
                          Case{ToolMode::ELLIPSE, {{5, 5}, {15, 5}, {5, 5}}, {{5, 5}, {15, 5}, {5, 7}}},
                          Case{ToolMode::REVCLOUD, {{5, 5}, {5, 80}}, {{5, 5}, {8, 80}}}}) {
        SCOPED_TRACE(pelmio::tool_name(c.mode).toStdString());
        ToolWindow win;
        win->set_tool(c.mode);
        for (const Vec2& p : c.clicks) win.click(p.x, p.y);
        EXPECT_EQ(win.count(), 0u);
        // A refused shape must not leave an empty command behind, or the user would press undo
        // once without effect.
        EXPECT_FALSE(win->context()->cmd_history.can_undo());
        EXPECT_EQ(win.points(), 0u);
        EXPECT_FALSE(win->canvas()->ortho_anchor());
        EXPECT_EQ(win->tool_mode(), c.mode);
        // The message is the first prompt of the tool again, so the user sees that the next click
        // starts a new shape.
        EXPECT_EQ(win.message(), pelmio::tool_prompt(c.mode));
        // the next clicks draw as usual
        for (const Vec2& p : c.good) win.click(p.x, p.y);
        EXPECT_EQ(win.count(), 1u);
    }
}

TEST(DrawClicks, CircleArcAndRectangle) {
    ToolWindow win;
    win->set_tool(ToolMode::CIRCLE);
    win.click(10, 10);
    // The offset (3, 4) from the centre gives the radius 5 exactly.
    win.click(13, 14);
    ASSERT_EQ(win.all("CIRCLE").size(), 1u);
    EXPECT_DOUBLE_EQ(number(win.all("CIRCLE")[0], "radius"), 5.0);
    EXPECT_EQ(win.message(), QStringLiteral("円を描きました"));

    win->set_tool(ToolMode::ARC);
    win.click(0, 0);
    // The second click fixes both the radius 10 and the start angle 0. The third gives the end
    // angle, 90 degrees, although it lies 99 away from the centre.
    win.click(10, 0);
    win.click(0, 99); // only the direction counts
    ASSERT_EQ(win.all("ARC").size(), 1u);
    const pelmio::dxf::EntityPtr arc = win.all("ARC")[0];
    EXPECT_DOUBLE_EQ(number(arc, "radius"), 10.0);
    EXPECT_NEAR(number(arc, "start_angle"), 0.0, 1e-9);
    EXPECT_NEAR(number(arc, "end_angle"), 90.0, 1e-9);

    win->set_tool(ToolMode::RECTANGLE);
    win.click(0, 0);
    win.click(-20, 10);
    ASSERT_EQ(win.all("LWPOLYLINE").size(), 1u);
    const pelmio::dxf::EntityPtr rect = win.all("LWPOLYLINE")[0];
    // The corners start at the first click and go along X first, whatever the direction of the
    // drag. Dragging to the left as here gives a clockwise outline, and the order is not turned
    // round. The closing edge comes from the closed flag, so there is no fifth vertex.
    EXPECT_EQ(lw_xy(rect), (std::vector<Vec2>{{0, 0}, {-20, 0}, {-20, 10}, {0, 10}}));
    EXPECT_TRUE(pelmio::lwpolyline_closed(*rect));
}

TEST(DrawClicks, HexagonPutsAVertexOrAnEdgeMidpointAtTheClick) {
    for (bool inscribed : {true, false}) {
        ToolWindow win;
        // Sets the answer of the side-count dialog, which has to be in place before the tool is
        // used.
        win.polygon = pelmio::PolygonParams{6, inscribed};
        win->set_tool(ToolMode::POLYGON);
        win.click(0, 0);
        EXPECT_EQ(win.message(), QStringLiteral("[正多角形 6角形・%1] 中心(0.0,0.0) → 半径点クリック | 数値入力: 半径")
                                     .arg(inscribed ? QStringLiteral("内接") : QStringLiteral("外接")));
        win.click(100, 0);
        ASSERT_EQ(win.all("LWPOLYLINE").size(), 1u);
        const std::vector<Vec2> v = lw_xy(win.all("LWPOLYLINE")[0]);
        ASSERT_EQ(v.size(), 6u);
        // Inscribed, the click gives the distance of the corners, 100. Circumscribed, it gives the
        // distance of the edges, so the corners lie at 100 / cos 30° = 115.47005.
        for (const Vec2& p : v) EXPECT_NEAR(p.magnitude(), inscribed ? 100.0 : 115.47005, 1e-4);
        if (inscribed) {
            EXPECT_NEAR(v[0].x, 100.0, 1e-9);
            EXPECT_NEAR(v[0].y, 0.0, 1e-9);
        } else {
            // The edge that meets the click runs from the last vertex to the first, so its
            // midpoint is taken from v[5] and v[0]; it has to be (100, 0).
            const Vec2 mid = (v[5] + v[0]) / 2.0;
            EXPECT_NEAR(mid.x, 100.0, 1e-9);
            EXPECT_NEAR(mid.y, 0.0, 1e-9);
        }
        EXPECT_EQ(win.message(), QStringLiteral("正多角形(6角形) 作成完了 — 続けて中心をクリック"));
    }
    // a cancelled side-count dialog drops the click and returns to SELECT
    ToolWindow win;
    // An empty optional stands for a cancelled dialog.
    win.polygon.reset();
    win->set_tool(ToolMode::POLYGON);
    win.click(0, 0);
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT);
    EXPECT_EQ(win.points(), 0u);
}

// Of the third click only the distance from the centre is used, as the length of the second axis.
// The ratio stored is minor to major and must not exceed 1, so a longer second axis has to become
// the major one.
TEST(DrawClicks, EllipseWhoseThirdPointIsFartherTurnsTheMajorAxis) {
    ToolWindow win;
    win->set_tool(ToolMode::ELLIPSE);
    win.click(0, 0);
    win.click(10, 0);
    EXPECT_EQ(win->canvas()->ortho_anchor(), (Vec2{0, 0}));
    win.click(-3, 4); // distance 5: the first axis stays major
    win.click(0, 0);
    win.click(10, 0);
    // The distance 20 is larger than the first axis of 10, so the axes change places and the ratio
    // is 10 / 20 = 0.5. The new major axis is the first one turned by 90 degrees to the left, (0,
    // 20), even though the click was below the centre.
    win.click(0, -20);
    const auto ellipses = win.all("ELLIPSE");
    ASSERT_EQ(ellipses.size(), 2u);
    EXPECT_EQ(point(ellipses[0], "major_axis"), (Vec3{10, 0, 0}));
    EXPECT_DOUBLE_EQ(number(ellipses[0], "ratio"), 0.5);
    const Vec3 major = point(ellipses[1], "major_axis");
    // Compared with a small tolerance, because the turned axis is a computed value, while the axis
    // of the first ellipse is the plain difference of two clicks.
    EXPECT_NEAR(major.x, 0.0, 1e-12);
    EXPECT_NEAR(major.y, 20.0, 1e-12);
    EXPECT_DOUBLE_EQ(number(ellipses[1], "ratio"), 0.5);
    EXPECT_EQ(win.message(), QStringLiteral("楕円 作成完了 — 続けて中心をクリック"));
}

TEST(DrawClicks, PointWithInvisiblePointsIsUndoneInOneStep) {
    ToolWindow win;
    // With 0 the points are hardly visible on screen, so the first point placed also changes the
    // display mode to 3. The value is stored as int64 because the std::get below asks for exactly
    // that type and throws on another.
    win.doc().header().set("$PDMODE", std::int64_t{0});
    win->set_tool(ToolMode::POINT_DRAW);
    win.click(1, 2);
    ASSERT_EQ(win.all("POINT").size(), 1u);
    EXPECT_EQ(std::get<std::int64_t>(*win.doc().header().get("$PDMODE")), 3);
    EXPECT_EQ(win.message(), QStringLiteral("点を配置 (1.0, 2.0) — 続けてクリック / Esc: 終了"));
    // The point and the change of the header variable are bundled in one command with its own
    // description. Undone apart, a drawing could be left with the changed display but without the
    // point.
    EXPECT_EQ(win->context()->cmd_history.top()->description(), "点");
    win.click(3, 4); // points are visible now: no second display change
    EXPECT_EQ(win->context()->cmd_history.top()->description(), "add_point");
    // The first undo takes away the plain second point, the second one the bundle, which brings
    // $PDMODE back to 0.
    win->undo();
    win->undo();
    EXPECT_TRUE(win.all("POINT").empty());
    EXPECT_EQ(std::get<std::int64_t>(*win.doc().header().get("$PDMODE")), 0);
    EXPECT_FALSE(win->context()->cmd_history.can_undo());
}

TEST(DrawClicks, CenterPointMidwayOrAtTheCentreOfAPickedCircle) {
    ToolWindow win;
    win->set_tool(ToolMode::CENTER_POINT);
    win.click(0, 0);
    EXPECT_TRUE(win.message().startsWith(QStringLiteral("[中心点] 1 点目 (0.0, 0.0) — 2 点目をクリック")));
    EXPECT_EQ(win.points(), 0u) << "empty-space points are the tool's own";
    // The second click in empty space yields the middle of (0, 0) and (10, 20), which is (5, 10).
    // The two clicks themselves leave no points in the drawing.
    win.click(10, 20);
    ASSERT_EQ(win.all("POINT").size(), 1u);
    EXPECT_EQ(point(win.all("POINT")[0], "location"), (Vec3{5, 10, 0}));
    EXPECT_EQ(win.message(), QStringLiteral("中心点を追加 (5.0, 10.0) (2 点の中点) — 続けて図形をクリック / 空白 2 点で中点 | Esc: 終了"));

    win->set_tool(ToolMode::CIRCLE);
    win.click(500, 500);
    // The radius is 20, so the later click at (520, 500) lies on the circumference and hits the
    // circle, while the point added is its centre (500, 500).
    win.click(520, 500);
    win->set_tool(ToolMode::CENTER_POINT);
    // Puts one empty-space point in waiting before the circle is picked. Kept after the pick, it
    // would be joined with the next empty click to a midpoint nobody asked for.
    win.click(-300, -300);
    ASSERT_EQ(center_point_tool(*win.w).pending().size(), 1u);
    win.click(520, 500);
    EXPECT_TRUE(center_point_tool(*win.w).pending().empty()) << "a pick forgets the pending empty-space point";
    const auto points = win.all("POINT");
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(point(points[1], "location"), (Vec3{500, 500, 0}));
    EXPECT_TRUE(win.message().contains(QStringLiteral("(円 の中心)")));
}

TEST(DrawClicks, HatchFillsAClosedTargetWithThePanelsPatternAndSkipsAnOpenOne) {
    ToolWindow win;
    add_layer(win.doc(), "外形", false);
    win->context()->current_layer = "外形";
    win->set_tool(ToolMode::RECTANGLE);
    win.click(0, 0);
    win.click(100, 50);
    // The current layer is set back to 0 so that it differs from that of the rectangle. Only then
    // does the layer of the hatch show which of the two was used.
    win->context()->current_layer = "0";
    win->set_tool(ToolMode::HATCH);
    EXPECT_TRUE(win.message().startsWith(QStringLiteral("[ハッチ] 閉じた図形(閉ポリライン/円)をクリック、または囲まれた範囲の内側をクリックで塗り")));
    pelmio::HatchSettingsPanel* panel = hatch_tool(*win.w).panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    // The entry is found by the pattern name stored as its data, so the test depends neither on
    // the order of the list nor on the text shown.
    panel->pattern_box()->setCurrentIndex(panel->pattern_box()->findData(QStringLiteral("ANSI37")));
    // The click lies on the right edge of the rectangle, so it picks the shape itself. Filling
    // from a click inside an enclosed area is tested separately.
    win.click(100, 25);
    ASSERT_EQ(win.all("HATCH").size(), 1u);
    EXPECT_EQ(std::string(win.all("HATCH")[0]->layer()), "外形") << "the boundary's layer";
    EXPECT_EQ(pelmio::undo_labels::label(win->context()->cmd_history.top()->description()), "ハッチ「ANSI37」");
    EXPECT_EQ(win.message(), QStringLiteral("ハッチ(ANSI37 ×50) 適用完了 — 続けて図形をクリック / 設定はパネルで変更 / Esc: 終了"));

    win->set_tool(ToolMode::POLYLINE);
    EXPECT_FALSE(panel->isVisible()) << "another tool hides the panel";
    win.click(0, 200);
    win.click(100, 200);
    win.click(100, 300);
    // Ends the chain after three points without closing it. The result is a polyline with two
    // edges and an open side.
    chain_tool(*win.w, ToolMode::POLYLINE).finalize();
    win->set_tool(ToolMode::HATCH);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->values().pattern, QStringLiteral("ANSI37")) << "the settings outlive the tool";
    // This point is on the upright edge, so an entity is really hit. The hatch count stays at one
    // because the shape is open, and the tool remains active for another try.
    win.click(100, 250);
    EXPECT_EQ(win.all("HATCH").size(), 1u) << "an open polyline bounds nothing";
    EXPECT_EQ(win->tool_mode(), ToolMode::HATCH);

    panel->close(); // its close box ends the tool
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT);
    EXPECT_FALSE(panel->isVisible());
}

// With a click in free space the tool searches for the boundary around it. Such a hatch goes to
// the current layer, unlike one made from a picked shape, which takes the layer of that shape.
TEST(DrawClicks, HatchInsideARoomFillsItOnTheTargetLayerWithItsColumnsOpen) {
    ToolWindow win;
    win.show_for_picks();
    add_layer(win.doc(), "仕上", false);
    // A room of four walls (lines) and two free-standing columns.
    for (const auto& [a, b] : std::vector<std::pair<Vec2, Vec2>>{
             {{0, 0}, {600, 0}}, {{600, 0}, {600, 400}}, {{600, 400}, {0, 400}}, {{0, 400}, {0, 0}}})
        pelmio::dxf::add_line(win.doc().modelspace(), {a.x, a.y, 0}, {b.x, b.y, 0});
    for (const double x0 : {100.0, 400.0})
        pelmio::dxf::add_lwpolyline(win.doc().modelspace(), {{x0, 150}, {x0 + 60, 150}, {x0 + 60, 210}, {x0, 210}},
                                    "xy", true);
    // The walls and columns were put straight into the model space, past the tools and the
    // history, so the scene has to be refreshed before a click can find them.
    win->scene().refresh();
    win->context()->current_layer = "仕上";
    win->set_tool(ToolMode::HATCH);
    pelmio::HatchSettingsPanel* panel = hatch_tool(*win.w).panel();
    ASSERT_NE(panel, nullptr);
    panel->transparency_field()->setValue(50);
    // This is open floor above both columns, which end at y = 210, and below the wall at y = 400.
    win.click(300, 320);
    ASSERT_EQ(win.all("HATCH").size(), 1u) << win.message().toStdString();
    const pelmio::dxf::EntityPtr fill = win.all("HATCH")[0];
    EXPECT_EQ(std::string(fill->layer()), "仕上");
    EXPECT_TRUE(fill->has("transparency"));
    EXPECT_TRUE(win.message().contains(QStringLiteral("囲まれた範囲を塗りました (内側の島 2 つを塗り残し)")))
        << win.message().toStdString();
    const std::optional<pelmio::measure_geom::ClosedShape> shape = pelmio::measure_geom::closed_shape_of(fill);
    ASSERT_TRUE(shape);
    // 600 x 400 = 240000. The two columns of 60 x 60 are islands of the hatch and are not
    // subtracted by this measure, so it proves the outer boundary only; the islands are proved by
    // the message.
    EXPECT_NEAR(shape->area, 240000.0, 1e-6) << "the outer boundary is the room";

    // Islands filled too when the box is cleared.
    panel->islands_box()->setChecked(false);
    // The first hatch is undone so that the same click meets an empty room again and the single
    // hatch counted below can only be the new one.
    win->context()->cmd_history.undo();
    win->scene().refresh();
    win.click(300, 320);
    ASSERT_EQ(win.all("HATCH").size(), 1u);
    EXPECT_EQ(win.message().contains(QStringLiteral("内側の島")), false) << win.message().toStdString();

    // A click a snap put onto a wall searches from the pointer, inside the room.
    win->context()->cmd_history.undo();
    win->scene().refresh();
    // The snap engine is given the point (300, 0), which lies on the lower wall. From there the
    // search could not tell the inside of the room from the outside.
    win->canvas()->set_snap_engine(std::make_shared<pelmio::test::FixedSnap>(Vec2{300, 0}));
    QWidget* canvas = win->canvas()->viewport();
    // The pointer itself is 6 units above the wall, within the room. The move event is sent to the
    // viewport so that the canvas takes note of both the pointer and the snap before the click.
    const QPoint inside = win->canvas()->mapFromScene(QPointF(300, 6));
    QMouseEvent move(QEvent::MouseMove, QPointF(inside), canvas->mapToGlobal(QPointF(inside)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    ASSERT_TRUE(win->canvas()->current_snap());
    // Passes the snapped coordinates, as a real click would. The area of the whole room below
    // shows that the search nevertheless began at the pointer.
    win.click(300, 0);
    ASSERT_EQ(win.all("HATCH").size(), 1u) << win.message().toStdString();
    ASSERT_TRUE(pelmio::measure_geom::closed_shape_of(win.all("HATCH")[0]));
    EXPECT_NEAR(pelmio::measure_geom::closed_shape_of(win.all("HATCH")[0])->area, 240000.0, 1e-6);
}

TEST(DrawClicks, HatchInARealDrawingCoversTheRegionFoundAndSurvivesReopening) {
    PELMIO_REQUIRE_CORPUS();
    ToolWindow win(false);
    // Works on a copy in the test's own directory, because the drawing is saved further down and
    // the corpus file must stay as it is.
    const QString path = win.dir.filePath("loop.dxf");
    QFile::copy(QString::fromStdString(pelmio::test::corpus_file("dxf/examples__edgeminer__6_closed_loop_with_arcs.dxf").string()),
                path);
    // QFile::copy() also takes over the permissions of the source. A corpus kept read-only would
    // give a read-only copy, and save_file() could not write it.
    QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    win->opening().open_path_sync(path);
    ASSERT_TRUE(win->document());
    win.show_for_picks();
    win->set_tool(ToolMode::HATCH);
    pelmio::HatchSettingsPanel* panel = hatch_tool(*win.w).panel();
    ASSERT_NE(panel, nullptr);
    panel->pattern_box()->setCurrentIndex(panel->pattern_box()->findData(QStringLiteral("ANSI32")));
    panel->scale_field()->setValue(2);
    panel->transparency_field()->setValue(30);
    // Inside the loop of lines and two arcs, one of the lines crossing it.
    win.click(255, 120);
    ASSERT_EQ(win.all("HATCH").size(), 1u) << win.message().toStdString();
    const auto measured = [](const pelmio::dxf::EntityPtr& hatch) {
        const std::optional<pelmio::measure_geom::ClosedShape> shape = pelmio::measure_geom::closed_shape_of(hatch);
        // A hatch without a closed outline counts as area 0, which misses the expected value and
        // fails the comparison instead of reading an empty optional.
        return shape ? shape->area : 0.0;
    };
    // The area the boundary search finds there, arcs included.
    EXPECT_NEAR(measured(win.all("HATCH")[0]), 7383.710457609302, 7383.71 * 1e-6);
    ASSERT_TRUE(win->saving().save_file());

    // A second window reads the file from disk, so what is checked below has been through writing
    // and parsing and does not come from the first window's memory.
    ToolWindow again(false);
    again->opening().open_path_sync(path);
    ASSERT_TRUE(again->document());
    ASSERT_EQ(again.all("HATCH").size(), 1u);
    const pelmio::dxf::EntityPtr reopened = again.all("HATCH")[0];
    EXPECT_EQ(std::get<std::string>(reopened->get_or_default("pattern_name")), "ANSI32");
    EXPECT_TRUE(reopened->has("transparency"));
    EXPECT_NEAR(measured(reopened), 7383.710457609302, 7383.71 * 1e-6);
}

TEST(DrawClicks, RevisionCloudIsAClosedPolylineOfArcs) {
    ToolWindow win;
    win->set_tool(ToolMode::REVCLOUD);
    win.click(0, 0);
    // The two clicks are opposite corners of a rectangle. An anchor after the first one would let
    // the constraint press them onto one line, which gives a cloud of no width.
    EXPECT_FALSE(win->canvas()->ortho_anchor());
    win.click(60, 30);
    ASSERT_EQ(win.all("LWPOLYLINE").size(), 1u);
    const auto cloud = std::dynamic_pointer_cast<pelmio::dxf::LWPolyline>(win.all("LWPOLYLINE")[0]);
    EXPECT_TRUE(pelmio::lwpolyline_closed(*cloud));
    // More than four vertices means that the edges of the rectangle were divided into several
    // arcs. A bulge is the tangent of a quarter of the arc's angle, so 0.5 is an arc of about 106
    // degrees, and an equal sign throughout makes the arcs all curve to the same side of the path.
    ASSERT_GT(cloud->vertices().size(), 4u);
    for (const auto& v : cloud->vertices()) EXPECT_DOUBLE_EQ(v.bulge, 0.5);
    EXPECT_EQ(win.message(), QStringLiteral("雲マーク 作成完了 — 続けて範囲の角をクリック"));
}

TEST(DrawClicks, SplineNeedsThreePointsAndPolylineTwo) {
    ToolWindow win;
    win->set_tool(ToolMode::SPLINE);
    win.click(0, 0);
    win.click(5, 5);
    // finalize() ends the chain in place of the user. Two points are too few, so they are dropped
    // with a message and nothing is added.
    chain_tool(*win.w, ToolMode::SPLINE).finalize();
    EXPECT_EQ(win.message(), QStringLiteral("[スプライン] 3点以上必要です — キャンセルしました"));
    EXPECT_EQ(win.count(), 0u);
    // The tool is not chosen again: after the refusal it is still active and takes the next three
    // points as a new chain.
    for (Vec2 p : {Vec2{0, 0}, Vec2{5, 5}, Vec2{10, 0}}) win.click(p.x, p.y);
    chain_tool(*win.w, ToolMode::SPLINE).finalize();
    EXPECT_EQ(win.all("SPLINE").size(), 1u);
    EXPECT_EQ(win.message(), QStringLiteral("スプライン 作成完了 (3点) — 続けて点をクリック"));
}

// The layer is made and chosen through the layer controller, and its name is not ASCII, so the
// test also covers writing and reading such a name in a drawing that was not created here.
TEST(DrawClicks, DrawnIntoACorpusDrawingTheShapesSitOnTheDrawTargetLayerAfterReopening) {
    PELMIO_REQUIRE_CORPUS();
    ToolWindow win(false);
    QFile::copy(QString::fromStdString(pelmio::test::corpus_file("dxf/colors.dxf").string()),
                win.dir.filePath("drawn.dxf"));
    // The copy may have inherited read-only permissions, which would make the save below fail.
    QFile(win.dir.filePath("drawn.dxf")).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    win->opening().open_path_sync(win.dir.filePath("drawn.dxf"));
    ASSERT_TRUE(win->document());
    add_layer(win.doc(), "作図", false);
    ASSERT_TRUE(win->layer_ops().set_current_layer("作図"));
    win->set_tool(ToolMode::LINE);
    win.click(0, 0);
    win.click(10, 0);
    win->set_tool(ToolMode::CIRCLE);
    win.click(0, 0);
    win.click(3, 4);
    ASSERT_TRUE(win->saving().save_file());

    ToolWindow again(false);
    again->opening().open_path_sync(win.dir.filePath("drawn.dxf"));
    ASSERT_TRUE(again->document());
    const auto lines = again.all("LINE");
    const auto circles = again.all("CIRCLE");
    ASSERT_FALSE(lines.empty());
    ASSERT_FALSE(circles.empty());
    // The drawing may bring lines and circles of its own. New entities are added at the end of the
    // model space, so the last of each type is the one drawn here, also after reopening.
    EXPECT_EQ(std::string(lines.back()->layer()), "作図");
    EXPECT_EQ(std::string(circles.back()->layer()), "作図");
    EXPECT_DOUBLE_EQ(number(circles.back(), "radius"), 5.0);
}

TEST(DrawClicks, ADrawingWithANonPositiveRadiusOpensAndTheToolsDrawNoSuchCircle) {
    PELMIO_REQUIRE_CORPUS();
    ToolWindow win(false);
    win->opening().open_path_sync(QString::fromStdString(pelmio::test::corpus_file("dxf/circle_radius_le_0.dxf").string()));
    ASSERT_TRUE(win->document());
    // The file has circles of its own, so the count is taken first and compared later; a fixed
    // number would tie the test to the contents of the file.
    const std::size_t before = win.count();
    win->set_tool(ToolMode::CIRCLE);
    win.click(1, 1);
    // The same point twice gives the radius 0. Such a circle may be read from a file, but the tool
    // must not create one.
    win.click(1, 1);
    EXPECT_EQ(win.count(), before);
}

TEST(DrawGeometry, EntityCentresFollowTheCentreLineRules) {
    ToolWindow win;
    win->set_tool(ToolMode::RECTANGLE);
    win.click(0, 0);
    win.click(40, 20);
    win->set_tool(ToolMode::LINE);
    win.click(0, 0);
    win.click(10, 30);
    const auto rect = win.all("LWPOLYLINE").at(0);
    // For the closed rectangle the centre is the middle of its 40 x 20 extent, (20, 10); for the
    // line from (0, 0) to (10, 30) it is the midpoint, (5, 15).
    EXPECT_EQ(pelmio::centerline::entity_center(*rect), (Vec2{20, 10}));
    EXPECT_EQ(pelmio::centerline::entity_center(*win.all("LINE").at(0)), (Vec2{5, 15}));
    const std::vector<Vec3> boundary = pelmio::hatch_boundary_of(rect);
    // A closed shape gives its four corners without repeating the first. A line encloses nothing
    // and gives an empty list, which is how a caller recognises that there is nothing to fill.
    EXPECT_EQ(boundary.size(), 4u);
    EXPECT_TRUE(pelmio::hatch_boundary_of(win.all("LINE").at(0)).empty());
}
