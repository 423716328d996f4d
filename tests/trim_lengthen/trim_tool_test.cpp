// The line stretch as the user drives it: which end the first click chooses,
// where the second click sends it (a crossing, the clicked point), polyline
// edges with their widths and bulges, mirrored polylines where they are seen,
// closed shapes handed to the stretch tool, and real drawings.
#include <gtest/gtest.h>

#include "app/documents/open_controller.h"
#include "app/modify/trim_pick.h"
#include "app/modify/trim_tool.h"
#include "app/window/picking_controller.h"
#include "app/window/scene_controller.h"
#include "core/commands/geometry_commands.h"
#include "core/edit/transforms.h"
#include "dxf/document/entity_types.h"
#include "tests/corpus_dir.h"
#include "trim_lengthen_support.h"

namespace trim_lengthen_test {
namespace {

// Tests the two-click stretch: the first click picks a straight edge and the end that will move,
// the second gives the place it moves to. Between the clicks the tool holds this choice as its
// target, and a finished stretch or a switch to the stretch tool clears it. Results are read back
// from the stored geometry, for polylines through this helper, which returns the live vertices; a
// test that compares before and after must copy them first. The last two tests check the pick and
// its distance function without clicking.
const pelmio::PolylinePoints& vertices(const EntityPtr& e) {
    return dynamic_cast<pelmio::dxf::LWPolyline&>(*e).vertices();
}

TEST(TrimTool, TheNearerEndMovesAndTheMiddleMovesTheStart) {
    LineWindow t;
    const EntityPtr a = t.line({0, 0, 0}, {100, 0, 0});
    t.show_for_picks();
    t->set_tool(ToolMode::TRIM);
    struct Case { double x; int moving_end; };
    // The end is chosen by the nearer half, with 0 for the start and 1 for the end. At exactly 50
    // the start wins, and at 50.001 it is already the end.
    for (const Case c : {Case{90, 1}, Case{10, 0}, Case{50, 0}, Case{50.001, 1}}) {
        // Drops the target of the round before. Without this the next click would be taken as the
        // destination of the stretch.
        tools_test::tool_as<pelmio::TrimTool>(*t.w, ToolMode::TRIM).cancel();
        t.click(c.x, 3);
        ASSERT_TRUE(tools_test::tool_as<pelmio::TrimTool>(*t.w, ToolMode::TRIM).target()) << c.x;
        EXPECT_EQ(tools_test::tool_as<pelmio::TrimTool>(*t.w, ToolMode::TRIM).target()->moving_end, c.moving_end) << c.x;
    }
    EXPECT_EQ(t.message(), "[線伸縮 2/2] クリックした側の端が動きます (反対側は固定) → 伸縮先をクリック (線・図形・空白点)");
    (void)a;
}

TEST(TrimTool, TheSecondClickSendsTheEndToACrossingOrToTheClickedPoint) {
    LineWindow t;
    const EntityPtr a = t.line({0, 0, 5}, {100, 0, 5});
    t.line({200, -50, 0}, {200, 50, 0});
    t.show_for_picks();
    t->set_tool(ToolMode::TRIM);
    // A first click on empty space picks nothing, so the tool keeps asking for the line.
    t.click(-300, 300);
    EXPECT_EQ(t.message(), "[線伸縮 1/2] 伸縮させたい線をクリックしてください");

    // Onto the wall: the crossing of the two lines; the height stays.
    t.click(90, 0);
    // The click picks the wall at y = 30, but the end goes to where the two lines cross, (200, 0).
    // The wall lies at height 0 and the line at 5, so the crossing is found in plan only.
    t.click(200, 30);
    expect_xyz(at(a, "end"), {200, 0, 5}, "onto the wall");
    EXPECT_EQ(t.message(), "[線伸縮] 完了 → (200.0,0.0)。続けて伸縮対象をクリック");
    EXPECT_FALSE(tools_test::tool_as<pelmio::TrimTool>(*t.w, ToolMode::TRIM).target());

    // Empty space: exactly the click, in any direction.
    t.click(20, 0);
    t.click(-30.25, 77.5);
    expect_xyz(at(a, "start"), {-30.25, 77.5, 5}, "into empty space");
    expect_xyz(at(a, "end"), {200, 0, 5}, "the fixed end");

    // On its own line: parallel to itself, so the click point.
    t.click(190, 1);
    t.click(150, -0.3);
    expect_xyz(at(a, "end"), {150, -0.3, 5}, "on its own line");

    const std::size_t depth = t.undo_depth();
    t->undo();
    // Three stretches were made, and one undo takes back only the last, so the end returns to the
    // crossing at 200.
    EXPECT_EQ(t.undo_depth(), depth - 1);
    expect_xyz(at(a, "end"), {200, 0, 5}, "one undo per stretch");
}

TEST(TrimTool, APolylineEdgeKeepsTheWidthsAndBulges) {
    LineWindow t;
    const EntityPtr pl = pelmio::dxf::add_lwpolyline(
        t.doc().modelspace(), {{0, 0, 1, 2, 0}, {100, 0, 2, 3, 0.5}, {200, 50, 0, 0, 0}, {300, 50, 4, 5, 0}}, "xyseb");
    t.line({400, -100, 0}, {400, 100, 0});
    // Copied before the stretch, because the vertices are changed in place.
    const pelmio::PolylinePoints before = vertices(pl);
    t.show_for_picks();
    t->set_tool(ToolMode::TRIM);
    t.click(290, 52);
    // The picked edge runs along y = 50 and the wall stands at x = 400, so the last vertex goes to
    // their crossing (400, 50) and not to the clicked y of 0.
    t.click(400, 0);
    const pelmio::PolylinePoints& after = vertices(pl);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[3].x, 400);
    EXPECT_EQ(after[3].y, 50);
    EXPECT_EQ(after[3].start_width, 4);
    EXPECT_EQ(after[3].end_width, 5);
    // Compares whole vertices, so the widths and the bulge of 0.5 on the second one are covered
    // along with the positions.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(after[i], before[i]) << i;
}

TEST(TrimTool, APolylineThatPassesOnePointTwiceMovesThePickedVertex) {
    LineWindow t;
    // Open, ending where it began: the last edge's end is vertex 3, not vertex 0.
    const EntityPtr pl =
        pelmio::dxf::add_lwpolyline(t.doc().modelspace(), {{0, 0}, {100, 0}, {100, 100}, {0, 0}}, "xy");
    t.show_for_picks();
    t->set_tool(ToolMode::TRIM);
    // This point lies on the last edge, near the corner that vertices 0 and 3 share. A search by
    // position would find vertex 0 first, so the pick has to remember the index.
    t.click(10, 10);
    t.click(-50, -50);
    const pelmio::PolylinePoints& v = vertices(pl);
    EXPECT_EQ(v[0].x, 0);
    EXPECT_EQ(v[0].y, 0);
    EXPECT_EQ(v[3].x, -50);
    EXPECT_EQ(v[3].y, -50);
}

TEST(TrimTool, AMirroredPolylineIsPickedAndStretchedWhereItIsSeen) {
    LineWindow t;
    // Stored x is negated by the extrusion −Z: seen from (−10, 0) to (−60, 0).
    const EntityPtr pl = pelmio::dxf::add_lwpolyline(t.doc().modelspace(), {{10, 0}, {60, 0}}, "xy", false,
                                                     {{"extrusion", Vec3{0, 0, -1}}});
    t.show_for_picks();
    t->set_tool(ToolMode::TRIM);
    // Seen from above, x = -55 is nearer to -60 than to -10, so the vertex stored as 60 is the one
    // that moves.
    t.click(-55, 2);
    ASSERT_TRUE(tools_test::tool_as<pelmio::TrimTool>(*t.w, ToolMode::TRIM).target());
    EXPECT_EQ(tools_test::tool_as<pelmio::TrimTool>(*t.w, ToolMode::TRIM).target()->moving_end, 1);
    t.click(-90, 0);
    // The click at -90 has to be turned back into the polyline's own coordinates before it is
    // stored, which makes it 90. Storing -90 would show the vertex on the other side of the
    // origin.
    EXPECT_EQ(vertices(pl)[1].x, 90);
    EXPECT_EQ(vertices(pl)[0].x, 10);
    EXPECT_EQ(pelmio::to_wcs_xy(pl, vertices(pl)[1].x, 0).x, -90);
}

TEST(TrimTool, AnOldStylePolylineVertexKeepsItsHeight) {
    LineWindow t;
    const EntityPtr pl = pelmio::dxf::add_polyline3d(t.doc().modelspace(), {{0, 0, 7}, {100, 0, 8}, {100, 100, 9}});
    t.show_for_picks();
    t->set_tool(ToolMode::TRIM);
    t.click(100, 90);
    // The click has no height of its own, so the moved vertex must keep its 9 instead of falling
    // to 0 or taking the 8 of its neighbour.
    t.click(100, 150);
    const std::vector<EntityPtr>& subs = pl->sub_entities();
    ASSERT_GE(subs.size(), 3u);
    expect_xyz(at(subs[2], "location"), {100, 150, 9}, "moved vertex");
    expect_xyz(at(subs[1], "location"), {100, 0, 8}, "fixed vertex");
}

TEST(TrimTool, AClosedPolylineSwitchesToStretch) {
    LineWindow t;
    const EntityPtr rect = pelmio::dxf::add_lwpolyline(t.doc().modelspace(), {{300, 0}, {400, 0}, {400, 50}, {300, 50}},
                                                       "xy", true);
    t.show_for_picks();
    t->set_tool(ToolMode::TRIM);
    // One click on an edge is enough to switch. The rectangle is left selected so that the stretch
    // tool can go on with it, and no target stays behind in the trim tool.
    t.click(350, 0);
    EXPECT_EQ(t->tool_mode(), ToolMode::STRETCH);
    EXPECT_EQ(t->context()->selected_entities, std::vector<EntityPtr>{rect});
    EXPECT_EQ(t.message(), "閉じた図形のリサイズは[⇱伸縮]で行います — 伸縮モードへ自動切替しました。辺をドラッグ=面ごと移動 / "
                           "グリップをクリック=数値入力 / ✂線伸縮は開いた線用");
    EXPECT_FALSE(tools_test::tool_as<pelmio::TrimTool>(*t.w, ToolMode::TRIM).target());
}

TEST(TrimTool, CurvesAreNotStraightSegments) {
    LineWindow t;
    pelmio::dxf::add_spline(t.doc().modelspace(), {{0, 0, 0}, {50, 40, 0}, {100, 0, 0}});
    pelmio::dxf::add_circle(t.doc().modelspace(), {300, 0, 0}, 50);
    t.show_for_picks();
    t->set_tool(ToolMode::TRIM);
    // Both points lie exactly on a curve, the end of the spline and the rightmost point of the
    // circle, so a miss cannot be the reason that nothing is picked.
    for (const Vec2 p : {Vec2{100, 0}, Vec2{350, 0}}) {
        t.click(p.x, p.y);
        EXPECT_EQ(t.message(), "[線伸縮 1/2] 伸縮させたい線をクリックしてください");
        EXPECT_FALSE(tools_test::tool_as<pelmio::TrimTool>(*t.w, ToolMode::TRIM).target());
    }
}

TEST(TrimTool, ALockedLineIsRefusedWithoutASuccessText) {
    LineWindow t;
    tools_test::add_layer(t.doc(), "壁", true);
    const EntityPtr a = t.line({0, 0, 0}, {100, 0, 0});
    a->set_layer("壁");
    t.show_for_picks();
    t->set_tool(ToolMode::TRIM);
    t.click(90, 0);
    // The picks are made as usual and the edit is what fails. The line keeps its end, no undo step
    // is added, and the message must not claim that the stretch was done.
    t.click(150, 0);
    expect_xyz(at(a, "end"), {100, 0, 0}, "locked");
    EXPECT_FALSE(t.message().startsWith("[線伸縮] 完了"));
    EXPECT_EQ(t.undo_depth(), 0u);
}

TEST(TrimTool, ClosedBulgedPolylinesOfARealDrawingGoToStretch) {
    PELMIO_REQUIRE_CORPUS();
    LineWindow t;
    t->opening().open_path_sync(QString::fromStdString(pelmio::test::corpus_file("dxf/hatches_1.dxf").string()));
    ASSERT_TRUE(t->document());
    EntityPtr closed;
    for (const EntityPtr& e : t->document()->modelspace())
        if (e->dxftype() == "LWPOLYLINE" && (std::get<std::int64_t>(e->get_or_default("flags")) & 1)) {
            closed = e;
            break;
        }
    ASSERT_TRUE(closed);
    t.show_for_picks();
    // The stored vertex is converted to the place where it is seen, since a mirrored polyline
    // would otherwise be clicked on the wrong side.
    const Vec2 corner = pelmio::to_wcs_xy(closed, vertices(closed)[0].x, vertices(closed)[0].y);
    t->canvas()->centerOn(corner.x, corner.y);
    t->set_tool(ToolMode::TRIM);
    t.click(corner.x, corner.y);
    EXPECT_EQ(t->tool_mode(), ToolMode::STRETCH);
    ASSERT_EQ(t->context()->selected_entities.size(), 1u);
    EXPECT_EQ(t->context()->selected_entities[0]->dxftype(), "LWPOLYLINE");
}

TEST(TrimTool, ThePickTakesTheNearestEdgeWithinThePickSquareWhereverItLies) {
    // A long diagonal's box covers the click although the line is far; the
    // nearest edge must win whether it lies close or near the square's edge.
    LineWindow t;
    // At x = 0 this line passes y = 5000, far from the click at (0, 1000), although that point is
    // well inside its bounding box.
    t.line({-5000, -4000, 0}, {5000, 14000, 0});
    t.show_for_picks();
    const double r = t->picking().world_pick_radius();
    ASSERT_GT(r, 0.0);
    // Without an index that belongs to this drawing the pick could take another path, and the
    // cases below would not test what they are meant to.
    ASSERT_TRUE(t->scene().spatial_index_owner() == t->context() && t->scene().spatial_index()) << "the index serves the pick";
    struct Case { std::vector<double> offsets; std::optional<double> picked; };
    // Offsets are fractions of the pick radius, so the cases hold at any zoom. With 0.95 and 0.6
    // the second line wins because it is nearer, 0.97 alone is still inside, and from 1.2 on
    // nothing is picked.
    const Case cases[] = {
        {{0.001 * r, 0.5 * r}, 0.001 * r},
        {{0.95 * r, 0.6 * r}, 0.6 * r},
        {{0.97 * r}, 0.97 * r},
        {{1.2 * r, 3 * r}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<EntityPtr> made;
        for (double off : c.offsets) made.push_back(t.line({-50, 1000 + off, 0}, {50, 1000 + off, 0}));
        // The lines were added to the drawing directly, so the index is rebuilt before the pick
        // has to find them.
        t->scene().rebuild_spatial_index(false);
        const std::optional<pelmio::LinePick> pick = t->tool_host().pick_line({0, 1000});
        if (!c.picked) {
            EXPECT_FALSE(pick) << c.offsets.size();
        } else {
            ASSERT_TRUE(pick) << *c.picked;
            // The lines are horizontal, so the height of the picked segment's start tells which of
            // them won.
            EXPECT_NEAR(pick->seg_start.y, 1000 + *c.picked, 1e-9);
        }
        // Removes the lines of this case, because a near one left behind would win the pick in the
        // next.
        for (const EntityPtr& e : made) t->document()->modelspace().delete_entity(e);
    }
}

// The point (-4, 3) projects before the start, so its distance is taken to (0, 0): the root of 16
// + 9 is 5. The point (13, 4) is measured to the far end in the same way. The last segment is only
// 1e-7 long and counts as a point at its start; measuring to its end would differ by about 8e-8,
// well over the tolerance of 1e-12.
TEST(PointToSegmentDist, ClampsToTheEndsAndMeasuresDegenerateSegmentsToTheStart) {
    struct Case { Vec2 p, a, b; double d; };
    const Case cases[] = {
        {{5, 3}, {0, 0}, {10, 0}, 3},
        {{-4, 3}, {0, 0}, {10, 0}, 5},
        {{13, 4}, {0, 0}, {10, 0}, 5},
        {{3, 4}, {0, 0}, {0, 1e-7}, 5},
    };
    for (const Case& c : cases) EXPECT_NEAR(pelmio::point_to_segment_dist(c.p, c.a, c.b), c.d, 1e-12);
}

} // namespace
} // namespace trim_lengthen_test
