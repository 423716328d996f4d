// The two polyline vertex tools on a shown window at one pixel per unit
// (pick distance 20 units): which clicks pick, what a miss says, the two
// steps of adding a vertex with their refusals, dragging, Enter, deleting
// down to the 2-vertex refusal, old POLYLINEs replaced in one undo step,
// mirrored planes, the previews, and the caches behind the hover pick.
#include <QTabBar>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

#include "app/documents/open_controller.h"
#include "app/guide/guide_controller.h"
#include "app/modify/break_history.h"
#include "app/pline/pline_tools.h"
#include "app/pline/pline_vertex_tools.h"
#include "core/history/batch_command.h"
#include "core/commands/add_commands.h"
#include "core/edit/transforms.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/writer.h"
#include "picking_support.h"
#include "tests/corpus_dir.h"
#include "app/documents/undo_label.h"

namespace {

using pelmio::EntityPtr;
using pelmio::ToolMode;
namespace dxf = pelmio::dxf;
namespace pe = pelmio::pline_edit;

// The tests compare whole status messages, so these pieces must match the tools' wording to the
// character, spaces and separators included.
const QString ADD = QStringLiteral("[頂点を追加] ");
const QString DEL = QStringLiteral("[頂点を削除] ");
const QString PLINE_TAIL = QStringLiteral(" | Esc: 終了");

// Each point is read as x, y, start width, end width and bulge. Shorter points such as {0, 0}
// leave the rest at zero, which gives a straight edge. The bulge belongs to the edge that starts
// at its vertex.
EntityPtr add_pline(dxf::Document& doc, const dxf::PointList& points, bool closed = false,
                    const dxf::DxfAttribs& attribs = {}) {
    return dxf::add_lwpolyline(doc.modelspace(), points, "xyseb", closed, attribs);
}

// Works on light polylines only: the reference cast throws std::bad_cast for any other entity,
// including an old POLYLINE. Both sides of a comparison go through normalize, so points written
// with two values can be compared with stored vertices.
pe::Vertices vertices_of(const EntityPtr& e) {
    return pe::normalize(dynamic_cast<const dxf::LWPolyline&>(*e).vertices());
}

// The cast is unchecked and the found pointer is dereferenced at once, so pass just the add-vertex
// or delete-vertex mode.
pelmio::PlineVertexTool& vertex_tool(const pelmio::MainWindow& w, ToolMode mode) {
    return *static_cast<pelmio::PlineVertexTool*>(w.tools().find(mode));
}

/// A shown window with the tools' entry guides off.
struct PlineWindow : picking_test::PickWindow {
    explicit PlineWindow(std::shared_ptr<dxf::Document> doc) : PickWindow(std::move(doc)) {
        w->guide().set_show_tool_guides(false);
    }
    // ASSERT_TRUE in a helper leaves the helper alone: if the mode is refused, the test is marked
    // failed but the caller's next lines still run.
    void enter(ToolMode mode) const { ASSERT_TRUE(w->set_tool(mode)); }
    /// A click as the erase-pick mode hands it on: raw.
    void raw(double x, double y) const { w->on_erase_pick(x, y); }
    /// A click through the click dispatch: the placing step.
    void snapped(double x, double y) const { w->on_point_clicked(x, y); }
    // Undo lowers this count again, so it tells how many steps stand now, not how many were ever
    // made.
    std::size_t steps() const { return w->context()->cmd_history.undo_stack().size(); }
    // The whole type name is compared, so "POLYLINE" does not collect the "LWPOLYLINE" entities.
    // The result is a snapshot in modelspace order; call it again after an edit, an undo or a
    // newly opened drawing.
    std::vector<EntityPtr> all(const char* type) const {
        std::vector<EntityPtr> out;
        for (const EntityPtr& e : ms())
            if (e->dxftype() == type) out.push_back(e);
        return out;
    }
    // The key goes to the main window, not to the canvas. sendEvent returns after the event has
    // been handled, so a test can check the result on its next line.
    void press_enter() const {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(w.get(), &event);
    }
    QString undo_name() const { return pelmio::undo_label(w->context()->cmd_history.top()); }
    /// The add-vertex tool holds a picked edge and waits for the place.
    bool edge_picked() const { return vertex_tool(*w, ToolMode::PLINE_ADD_VERTEX).pending().has_value(); }
};

/// The half circle below the x axis from (−100, 0) to (100, 0): centre (0, 0), radius 100.
dxf::PointList half_circle() { return {{-100, 0, 0, 0, 1}, {100, 0, 0, 0, 0}}; }

} // namespace

// Five of the six places lie within the 20-unit reach of some entity, so the message depends on
// what was met: a polyline, a line, a circle or a 3D polyline. At y = 25 the nearest edge is 25
// units off and the general hint appears instead.
TEST(PlineAddVertex, PicksAnEdgeWithinTwentyPixelsAndNamesWhatAMissMet) {
    auto doc = dxf::new_document();
    add_pline(*doc, {{-300, 0}, {300, 0}});
    dxf::add_line(doc->modelspace(), {-300, 100, 0}, {300, 100, 0});
    dxf::add_circle(doc->modelspace(), {0, -200, 0}, 50);
    dxf::add_polyline3d(doc->modelspace(), {{-300, 300, 0}, {300, 300, 5}});
    add_pline(*doc, {{-300, 310}, {300, 310}});
    dxf::add_polyline3d(doc->modelspace(), {{-300, 400, 0}, {300, 400, 5}});
    PlineWindow win(std::move(doc));
    // The coordinates of the cases below are chosen around this distance; with another value, hits
    // at 15 and misses at 25 would no longer mean anything.
    ASSERT_DOUBLE_EQ(win.thr, 20.0);

    struct Case { double x, y; QString message; };
    const QString picked = ADD + QStringLiteral("2/2 頂点を置く位置をクリック (スナップ有効) | 同じ所をもう一度クリック・"
                                                "Enter = 辺の上 (形は変わらない)") + PLINE_TAIL;
    // Distances for the less obvious cases: the circle's top is at y = -150, so -148 is 2 units
    // outside it. At y = 403 the 3D polyline is 3 units away and the nearest light one 93. At y =
    // 301 the 3D one is 1 unit away and the light one 9.
    for (const Case& c : {Case{0, 15, picked}, Case{0, 25, ADD + QStringLiteral("ポリラインの辺の上でクリックしてください") + PLINE_TAIL},
                          Case{0, 105, ADD + QStringLiteral("線はポリラインではありません (先に選んで 変形 → ポリライン編集 → "
                                                            "線・円弧をポリラインにする)") + PLINE_TAIL},
                          Case{0, -148, ADD + QStringLiteral("円はポリラインではありません") + PLINE_TAIL},
                          Case{0, 403, ADD + QStringLiteral("3D のポリラインは、ポリライン編集の対象外です") + PLINE_TAIL},
                          // The 3D polyline is nearer, but an editable one within reach wins.
                          Case{0, 301, picked}}) {
        // The first case leaves an edge picked, so the tool is entered again before every click.
        // Without a fresh start, the next raw click could be judged against the state of the case
        // before it.
        win.enter(ToolMode::PLINE_ADD_VERTEX);
        win.raw(c.x, c.y);
        EXPECT_EQ(win.message(), c.message) << c.y;
        EXPECT_EQ(win.edge_picked(), c.message == picked) << c.y;
        // A picked edge switches the canvas to snapped clicks for the placement.
        EXPECT_EQ(win->canvas()->erase_pick_mode, c.message != picked) << c.y;
    }
    // Neither a pick nor a miss changes the drawing, so the undo stack stays empty until a vertex
    // is placed.
    EXPECT_EQ(win.steps(), 0u);
}

// Follows one arc through three placements and one refusal. The same entity pointer is read
// throughout, because a light polyline is edited in place rather than replaced.
TEST(PlineAddVertex, ThePickedPlacesKeepOrBendTheEdgeOneUndoStepEach) {
    auto doc = dxf::new_document();
    const EntityPtr arc = add_pline(*doc, half_circle());
    PlineWindow win(std::move(doc));
    win.enter(ToolMode::PLINE_ADD_VERTEX);
    // The lowest point of the arc lies 100 units outside the polyline's index box.
    ASSERT_TRUE(pelmio::break_index_ready(win.w->scene(), win.w->context()));
    win.raw(0, -100);
    ASSERT_TRUE(win.edge_picked());
    win.snapped(0, -100); // the same place: on the edge, the same arc in two pieces
    // A bulge is the tangent of a quarter of the arc's angle. The half circle has tan(180°/4) = 1;
    // cut at its lowest point it gives two 90° arcs, each with tan(22.5°), about 0.414.
    const double quarter = std::tan(std::numbers::pi / 8);
    pe::Vertices v = vertices_of(arc);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_NEAR(v[0].bulge, quarter, 1e-12);
    EXPECT_NEAR(v[1].x, 0.0, 1e-9);
    EXPECT_NEAR(v[1].y, -100.0, 1e-9);
    EXPECT_NEAR(v[1].bulge, quarter, 1e-12);
    EXPECT_EQ(win.message(), ADD + QStringLiteral("辺の上 (形は同じ)に頂点を足しました (頂点 3 個・計 1 か所) — 続けて次の辺を"
                                                  "クリック | Ctrl+Z: 戻す") + PLINE_TAIL);
    EXPECT_EQ(win.undo_name(), QStringLiteral("ポリライン編集 (頂点を追加)"));
    EXPECT_FALSE(win.edge_picked());
    EXPECT_TRUE(win->canvas()->erase_pick_mode);

    // A click away from the edge puts the vertex there; the arc then runs through it.
    win.raw(100 * std::cos(-0.3), 100 * std::sin(-0.3));
    // The pick was at about (95.5, -29.6) on the second arc, some 37 units from here. That is
    // beyond the pick distance, so the click counts as a new place and not as a repeat on the
    // edge.
    win.snapped(60, -20);
    v = vertices_of(arc);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_DOUBLE_EQ(v[2].x, 60.0);
    EXPECT_DOUBLE_EQ(v[2].y, -20.0);
    // The new vertex splits the edge from (0, -100) to (100, 0). The expected bulges put both
    // halves on the one arc through the three points: the first is stored at the edge's old start,
    // the second at the new vertex.
    const auto [b1, b2] = pe::bulges_through({0, -100}, {60, -20}, {100, 0});
    EXPECT_NEAR(v[1].bulge, b1, 1e-12);
    EXPECT_NEAR(v[2].bulge, b2, 1e-12);
    EXPECT_TRUE(win.message().contains(QStringLiteral("指した位置に頂点を足しました (頂点 4 個・計 2 か所)")));
    EXPECT_EQ(win.steps(), 2u);

    // On an end vertex of the picked edge (farther than the pick distance from
    // the picked point) the pick stays, so another place can be pointed at.
    win.raw(-100 * std::cos(0.4), -100 * std::sin(0.4));
    ASSERT_TRUE(win.edge_picked());
    win.snapped(0, -100);
    EXPECT_EQ(win.message(), ADD + QStringLiteral("隣の頂点と同じ位置です。別の位置をクリックしてください (置く位置を指し直せます)") +
                                 PLINE_TAIL);
    EXPECT_TRUE(win.edge_picked());
    EXPECT_EQ(vertices_of(arc).size(), 4u);
    // No new raw click comes first: the refusal kept the picked edge, so this one placing click is
    // enough to add the vertex.
    win.snapped(-50, -50);
    EXPECT_EQ(vertices_of(arc).size(), 5u);
    // Three placements, three undos. The refused click left no step, so this arrives exactly at
    // the two vertices of the start; a stray step would leave the polyline with three.
    win->undo();
    win->undo();
    win->undo();
    EXPECT_EQ(vertices_of(arc), pe::normalize(std::vector<dxf::LwVertex>{{-100, 0, 0, 0, 1}, {100, 0}}));
}

// The undo here changes the vertex list while an edge is picked. The edge from (200, 0) to (200,
// 200) starts at vertex 2 of four before the undo and at vertex 1 of three after it, so the
// earlier pick must not be applied.
TEST(PlineAddVertex, AChangedDrawingBetweenTheStepsAsksForTheEdgeAgain) {
    auto doc = dxf::new_document();
    const EntityPtr pl = add_pline(*doc, {{0, 0}, {200, 0}, {200, 200}});
    PlineWindow win(std::move(doc));
    win.enter(ToolMode::PLINE_ADD_VERTEX);
    win.raw(100, 0);
    win.snapped(100, 0);
    ASSERT_EQ(vertices_of(pl).size(), 4u);
    win.raw(200, 100);
    ASSERT_TRUE(win.edge_picked());
    win->undo();
    win.snapped(150, 100);
    EXPECT_EQ(win.message(), ADD + QStringLiteral("図面が変わったので、辺をもう一度クリックしてください") + PLINE_TAIL);
    EXPECT_FALSE(win.edge_picked());
    EXPECT_EQ(vertices_of(pl).size(), 3u);
    // The next click picks an edge again.
    win.raw(200, 100);
    EXPECT_TRUE(win.edge_picked());
    win.snapped(240, 100);
    EXPECT_EQ(vertices_of(pl).size(), 4u);
    // The edge picked again starts at vertex 1, so the new vertex comes in at index 2, between
    // (200, 0) and (200, 200).
    EXPECT_EQ(vertices_of(pl)[2].x, 240.0);
}

TEST(PlineAddVertex, ADragFromTheEdgeAddsInOneStepAndEnterPutsTheVertexOnTheEdge) {
    auto doc = dxf::new_document();
    const EntityPtr pl = add_pline(*doc, {{-200, 0}, {200, 0}});
    PlineWindow win(std::move(doc));
    // With snapping on, the release point could be pulled to nearby geometry and would not equal
    // the plain cursor position checked below.
    win->canvas()->snap_enabled = false;
    win.enter(ToolMode::PLINE_ADD_VERTEX);

    win.press_enter(); // nothing picked yet: nothing happens
    EXPECT_EQ(win.steps(), 0u);

    const QPoint a = win.pixel(-50, 2), b = win.pixel(0, 80);
    // The press picks the edge 2 units away and the release places the vertex, so both steps
    // happen in one gesture. The moves name no button of their own but report the left one as
    // held; the release reports none held.
    win.send(QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton, {});
    win.send(QEvent::MouseMove, (a + b) / 2, Qt::NoButton, Qt::LeftButton, {});
    win.send(QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton, {});
    win.send(QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton, {});
    EXPECT_EQ(win.steps(), 1u);
    pe::Vertices v = vertices_of(pl);
    ASSERT_EQ(v.size(), 3u);
    // A pixel need not map back to exactly (0, 80), so the expected place is the coordinate the
    // view reports for that pixel. This is what allows the exact comparison.
    const dxf::Vec2 release = win.reported(0, 80);
    EXPECT_DOUBLE_EQ(v[1].x, release.x);
    EXPECT_DOUBLE_EQ(v[1].y, release.y);
    EXPECT_FALSE(win.edge_picked());
    EXPECT_TRUE(win->canvas()->erase_pick_mode);

    // Enter puts the vertex on the picked edge, at the point nearest to the pick.
    win.raw((release.x + 200) / 2, release.y / 2);
    ASSERT_TRUE(win.edge_picked());
    win.press_enter();
    v = vertices_of(pl);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_NEAR(v[2].x, (release.x + 200) / 2, 1e-9);
    EXPECT_NEAR(v[2].y, release.y / 2, 1e-9);
    EXPECT_TRUE(win.message().contains(QStringLiteral("辺の上 (形は同じ)")));
}

TEST(PlineAddVertex, ALockedLayerAndATiltedPlaneAreRefusedWithTheirReasons) {
    auto doc = dxf::new_document();
    // Bit 4 in a layer's flags means locked.
    doc->layers().add("壁")->set("flags", std::int64_t{4});
    add_pline(*doc, {{-200, 0}, {200, 0}}, false, {{"layer", std::string("壁")}});
    // The direction (0.6, 0, 0.8) has length 1 but leans away from the Z axis, so this polyline
    // does not lie in a plane parallel to the drawing's.
    add_pline(*doc, {{-200, 100}, {200, 100}}, false, {{"extrusion", dxf::Vec3{0.6, 0, 0.8}}});
    PlineWindow win(std::move(doc));
    win.enter(ToolMode::PLINE_ADD_VERTEX);
    win.raw(0, 3);
    EXPECT_EQ(win.message(), ADD + QStringLiteral("レイヤ「壁」はロックされているので変えません (ロックを外すか、別のポリラインを"
                                                  "クリック)") + PLINE_TAIL);
    EXPECT_FALSE(win.edge_picked());
    // The tilted polyline's reason is read from pline_state directly, without a click. Index 1 is
    // the second polyline added, as the list keeps modelspace order.
    EXPECT_EQ(pelmio::pline_state(win.all("LWPOLYLINE")[1]).reason,
              QStringLiteral("傾いた面に描かれたポリラインは編集できません (図面の平面に描かれたものが対象)"));
    EXPECT_EQ(win.steps(), 0u);
}

// Deleting takes a single raw click, so the canvas stays in the erase-pick mode. The message
// carries two numbers: the vertices left on this polyline and the running total of deletions.
TEST(PlineDeleteVertex, CountsEachDeletionUpToTheTwoVertexRefusal) {
    auto doc = dxf::new_document();
    const EntityPtr pl = add_pline(*doc, {{0, 0}, {100, 50}, {200, 0}, {300, 50}});
    PlineWindow win(std::move(doc));
    win.enter(ToolMode::PLINE_DEL_VERTEX);
    EXPECT_TRUE(win->canvas()->erase_pick_mode);
    win.raw(103, 48);
    EXPECT_EQ(win.message(), DEL + QStringLiteral("頂点を消しました (残りの頂点 3 個・計 1 か所) — 続けて次の頂点をクリック | "
                                                  "Ctrl+Z: 戻す") + PLINE_TAIL);
    EXPECT_EQ(win.undo_name(), QStringLiteral("ポリライン編集 (頂点を削除)"));
    win.raw(300, 45); // the last vertex of the open polyline
    EXPECT_TRUE(win.message().contains(QStringLiteral("(残りの頂点 2 個・計 2 か所)")));
    // Removing (100, 50) and then (300, 50) leaves one straight edge, the smallest polyline the
    // tool allows. The next click, right on a vertex, must therefore be refused.
    EXPECT_EQ(vertices_of(pl), pe::normalize(std::vector<pe::Point>{{0, 0}, {200, 0}}));
    win.raw(0, 0);
    EXPECT_EQ(win.message(), DEL + QStringLiteral("頂点が 2 つしかないので消せません (消すと線でなくなります)。線ごと消すときは "
                                                  "[削除] を使ってください") + PLINE_TAIL);
    win.raw(500, 500);
    EXPECT_EQ(win.message(), DEL + QStringLiteral("ポリラインの頂点の近くでクリックしてください") + PLINE_TAIL);
    // The refusal and the far miss at (500, 500) add nothing; the two steps are the two deletions.
    EXPECT_EQ(win.steps(), 2u);
    win->undo();
    EXPECT_EQ(vertices_of(pl).size(), 3u);
}

// An old POLYLINE cannot be edited in place: it is swapped for a new LWPOLYLINE. Layer, color,
// plane, elevation, flags and selection have to carry over, and the whole swap has to be one undo
// step.
TEST(PlineVertexTools, AnOldPolylineBecomesALightOneWithItsLookPlaneAndElevation) {
    auto doc = dxf::new_document();
    doc->layers().add("設備");
    // Plane coordinates of a −Z plane: x is mirrored in the world.
    const EntityPtr old = dxf::add_polyline2d(doc->modelspace(), {{0, 0, 0}, {200, 0, 0}, {200, 100, 0}}, true,
                                              {{"layer", std::string("設備")}, {"color", std::int64_t{3}},
                                               {"extrusion", dxf::Vec3{0, 0, -1}}, {"elevation", dxf::Vec3{0, 0, 5}}});
    // 1 closes the polyline and 128 runs the linetype pattern on across the vertices, so 129 is
    // expected on the replacement.
    old->set("flags", std::int64_t{1 | 128});
    PlineWindow win(std::move(doc));
    // Selected beforehand to show that the selection moves to the replacement instead of holding
    // on to an entity that has left the drawing.
    win->context()->selected_entities = {old};
    win.enter(ToolMode::PLINE_ADD_VERTEX);
    win.raw(-100, 2); // the world image of the plane edge (0, 0) → (200, 0)
    ASSERT_TRUE(win.edge_picked());
    // The same place as the pick, so the vertex goes onto the edge: world (-100, 2) is plane (100,
    // 2), and its nearest edge point is (100, 0).
    win.snapped(-100, 2);
    ASSERT_EQ(win.all("POLYLINE").size(), 0u);
    const std::vector<EntityPtr> lw = win.all("LWPOLYLINE");
    ASSERT_EQ(lw.size(), 1u);
    const EntityPtr& made = lw[0];
    // These are plane coordinates, so x stays positive although the shape appears mirrored in the
    // world.
    EXPECT_EQ(vertices_of(made), pe::normalize(std::vector<pe::Point>{{0, 0}, {100, 0}, {200, 0}, {200, 100}}));
    EXPECT_EQ(made->get_or_default("layer"), dxf::DxfValue(std::string("設備")));
    EXPECT_EQ(made->get_or_default("color"), dxf::DxfValue(std::int64_t{3}));
    EXPECT_EQ(made->get_or_default("extrusion"), dxf::DxfValue(dxf::Vec3{0, 0, -1}));
    // The old type keeps its elevation as a point, (0, 0, 5); the light one stores the plain
    // number 5.
    EXPECT_EQ(made->get_or_default("elevation"), dxf::DxfValue(5.0));
    // Closed, and the linetype still runs on over the vertices.
    EXPECT_EQ(made->get_or_default("flags"), dxf::DxfValue(std::int64_t{129}));
    EXPECT_TRUE(win.message().endsWith(QStringLiteral(" ※旧形式のポリラインは、新しい形式のポリラインに置き換えました — "
                                                      "続けて次の辺をクリック | Ctrl+Z: 戻す") + PLINE_TAIL))
        << win.message().toStdString();
    EXPECT_EQ(win->context()->selected_entities, std::vector<EntityPtr>{made});
    EXPECT_EQ(win.steps(), 1u);
    win->undo();
    // Pointers are compared, so undo has to bring back the very same entity and not a copy of it.
    EXPECT_EQ(win.all("POLYLINE"), std::vector<EntityPtr>{old});
    EXPECT_TRUE(win.all("LWPOLYLINE").empty());
}

TEST(PlineVertexTools, PreviewsShowTheEdgeOrTheMarkerAloneAtAnOpenEnd) {
    auto doc = dxf::new_document();
    add_pline(*doc, {{0, 0}, {100, 0}, {200, 0}});
    PlineWindow win(std::move(doc));
    // Gives the bounds of the drawn preview path, or nothing when no preview item exists. The
    // tests tell the shapes apart by these bounds.
    const auto shown = [&]() -> std::optional<QRectF> {
        const pelmio::ToolPreview* preview = win->canvas()->tool_preview();
        if (!preview || !preview->item()) return std::nullopt;
        return preview->item()->path().boundingRect();
    };
    win.enter(ToolMode::PLINE_DEL_VERTEX);
    win.move(200, 3); // an open end: the marker circle alone (radius 0.4 × 20)
    ASSERT_TRUE(shown());
    EXPECT_NEAR(shown()->width(), 16.0, 1e-6);
    win.move(100, 3); // an inner vertex: the merged edge too
    ASSERT_TRUE(shown());
    // Without the middle vertex the edge runs from x = 0 to x = 200. The marker reaches 8 units
    // either side of x = 100, so it does not widen the box.
    EXPECT_NEAR(shown()->width(), 200.0, 1e-6);
    EXPECT_EQ(win->canvas()->tool_preview()->item()->pen().style(), Qt::SolidLine);
    win.move(100, 300);
    EXPECT_FALSE(shown());

    win.enter(ToolMode::PLINE_ADD_VERTEX);
    win.move(50, 3); // the edge under the cursor
    ASSERT_TRUE(shown());
    EXPECT_NEAR(shown()->left(), 0.0, 1e-6);
    EXPECT_NEAR(shown()->right(), 100.0, 1e-6);
    EXPECT_EQ(win.steps(), 0u);
}

// Both guards are tested by calling the tool's own methods, past the click dispatch. The part
// without a drawing comes before the corpus is required, so it does not depend on the corpus
// files.
TEST(PlineVertexTools, GuardsNameTheToolWithoutADrawingAndRefuseThePaperSpace) {
    {
        docs_test::SquareWindow win;
        vertex_tool(*win.w, ToolMode::PLINE_DEL_VERTEX).press({0, 0});
        EXPECT_EQ(win->status_line()->currentMessage(),
                  DEL + QStringLiteral("図面がありません (先に図面を開くか、新しく作ってください)"));
    }
    PELMIO_REQUIRE_CORPUS();
    PlineWindow win(dxf::new_document());
    win->opening().open_path_sync(QString::fromStdString(pelmio::test::corpus_file("dxf/VP4.dxf").string()));
    win->layout_tab_bar()->setCurrentIndex(1);
    ASSERT_TRUE(win->in_paperspace());
    // Called on the window and not through enter, so the test does not demand that the mode be
    // accepted in paper space.
    win->set_tool(ToolMode::PLINE_ADD_VERTEX);
    // Emptied first, so an item found after the move below could come from nothing but that move.
    win->canvas()->tool_preview()->clear();
    vertex_tool(*win.w, ToolMode::PLINE_ADD_VERTEX).press({0, 0});
    EXPECT_EQ(win.message(), QStringLiteral("紙空間は閲覧・プロット用です。作図/編集はモデルタブで行ってください。"));
    vertex_tool(*win.w, ToolMode::PLINE_ADD_VERTEX).move({0, 0});
    EXPECT_FALSE(win->canvas()->tool_preview()->item());
}

TEST(PlineVertexTools, AnOldPolylineOfARealR13DrawingTakesAVertexAndComesBackOnUndo) {
    PELMIO_REQUIRE_CORPUS();
    PlineWindow win(dxf::new_document());
    win->opening().open_path_sync(QString::fromStdString(pelmio::test::corpus_file("dxf/small_r13.dxf").string()));
    const std::vector<EntityPtr> olds = win.all("POLYLINE");
    ASSERT_FALSE(olds.empty());
    const EntityPtr old = olds.front();
    const pelmio::PlineState state = pelmio::pline_state(old);
    ASSERT_TRUE(state.editable()) << state.reason.toStdString();
    const std::size_t lw_before = win.all("LWPOLYLINE").size();

    // The midpoint of the first edge is computed in the polyline's own plane, following its bulge,
    // and then turned into world coordinates, because clicks arrive in the world.
    const pe::Edge first = pe::edge(state.vertices, 0, state.closed);
    const pe::Point mid = pe::point_on_edge(first.p0, first.p1, first.bulge, 0.5);
    const dxf::Vec2 world = pelmio::to_wcs_xy(old, mid.x, mid.y);
    win->set_tool(ToolMode::PLINE_ADD_VERTEX);
    win.raw(world.x, world.y);
    ASSERT_TRUE(win.edge_picked()) << win.message().toStdString();
    // Places the vertex on the picked edge without a second click, which makes the result
    // independent of any distance in this drawing.
    vertex_tool(*win.w, ToolMode::PLINE_ADD_VERTEX).finish();
    ASSERT_EQ(win.all("LWPOLYLINE").size(), lw_before + 1);
    const EntityPtr made = win.all("LWPOLYLINE").back();
    EXPECT_EQ(vertices_of(made).size(), state.vertices.size() + 1);

    win->undo();
    EXPECT_EQ(win.all("LWPOLYLINE").size(), lw_before);
    // The old entity must return to its former place as well, since it was the first of its type
    // before the edit.
    EXPECT_EQ(win.all("POLYLINE").front(), old);
    // The edit is put back before saving, so the written file contains the replacement. Opening it
    // again checks that the added vertex survives the round trip.
    win->redo();
    const QString saved = win.dir.filePath("edited.dxf");
    dxf::saveas(*win->document(), saved.toStdString());
    win->opening().open_path_sync(saved);
    ASSERT_EQ(win.all("LWPOLYLINE").size(), lw_before + 1);
    EXPECT_EQ(vertices_of(win.all("LWPOLYLINE").back()).size(), state.vertices.size() + 1);
}

// Both batches are empty, so a and b differ as objects and not in content; the fourth case shows
// that the commands are compared by identity. A missing key equals nothing, not even another
// missing key.
TEST(BreakHistory, KeysCompareByTheNewestCommandsAndBothLengths) {
    const pelmio::CommandPtr a = std::make_shared<pelmio::BatchCommand>();
    const pelmio::CommandPtr b = std::make_shared<pelmio::BatchCommand>();
    using Key = pelmio::HistoryKey;
    struct Case { std::optional<Key> x, y; bool same; };
    for (const Case& c : {Case{Key{a, b, 3, 1}, Key{a, b, 3, 1}, true}, Case{Key{a, b, 3, 1}, Key{a, b, 3, 2}, false},
                          Case{Key{a, b, 3, 1}, Key{a, nullptr, 3, 1}, false}, Case{Key{a, b, 3, 1}, Key{b, b, 3, 1}, false},
                          Case{std::nullopt, std::nullopt, false}, Case{Key{}, std::nullopt, false}}) {
        EXPECT_EQ(pelmio::break_same_key(c.x, c.y), c.same);
    }
}

// The wide list holds entities that reach beyond their points, such as the half circle and the
// ellipse; the straight polyline is not in it. After every history step the carried cache must
// give the same set as a forced rebuild.
TEST(BreakHistory, TheWideListFollowsEachStepAsAFreshBuildWould) {
    auto doc = dxf::new_document();
    add_pline(*doc, half_circle());
    add_pline(*doc, {{0, 300}, {100, 300}});
    dxf::add_ellipse(doc->modelspace(), {0, 500, 0}, {100, 0, 0}, 0.5);
    PlineWindow win(std::move(doc));
    const auto entities = [](const std::vector<pelmio::WideEntry>& list) {
        std::set<const dxf::Entity*> out;
        for (const pelmio::WideEntry& e : list) out.insert(e.entity.get());
        return out;
    };
    pelmio::BreakWideCache cache;
    const std::vector<pelmio::WideEntry> first = pelmio::break_wide_list(win->context(), cache);
    ASSERT_EQ(first.size(), 2u);
    // The half circle reaches down to its radius, -100. The ellipse is centred at y = 500 with a
    // half axis of 100 × 0.5 = 50, so its top is 550.
    EXPECT_DOUBLE_EQ(first[0].box.ymin, -100.0);
    EXPECT_DOUBLE_EQ(first[1].box.ymax, 550.0);

    // Its bulge of 0.5 makes this polyline a third wide entry: the count is 3 after the add, 2
    // after the undo and 3 after the redo.
    const auto add = std::make_shared<pelmio::AddEntityDirectCommand>(
        win->document(), "add_lwpolyline", pelmio::RecipeArgs{dxf::PointList{{0, 700, 0, 0, 0.5}, {50, 700, 0, 0, 0}}},
        pelmio::RecipeKeywords{{}, {{"format", std::string("xyseb")}}});
    for (int step = 0; step < 3; ++step) {
        if (step == 0) win->context()->cmd_history.execute(add);
        else if (step == 1) win->undo();
        else win->redo();
        // Taken before the forced build, which is handed the same cache; in the other order the
        // followed list might just repeat the fresh one.
        const std::set<const dxf::Entity*> followed = entities(pelmio::break_wide_list(win->context(), cache));
        EXPECT_EQ(followed, entities(pelmio::break_wide_list(win->context(), cache, true))) << step;
        EXPECT_EQ(followed.size(), step == 1 ? 2u : 3u) << step;
    }
}

// The flag bits tell the kinds of old POLYLINE apart: 8 marks a 3D polyline and 64 a polyface
// mesh.
TEST(PlineVertexTools, RealMeshesAndThreeDPolylinesGiveTheirReasons) {
    PELMIO_REQUIRE_CORPUS();
    struct Case { const char* file; std::int64_t bit; QString reason; };
    for (const Case& c : {Case{"dxf/uncommon.dxf", 64, QStringLiteral("面 (メッシュ) の図形は、ポリライン編集の対象外です")},
                          Case{"dxf/cc_dxflib.dxf", 8, QStringLiteral("3D のポリラインは、ポリライン編集の対象外です")}}) {
        PlineWindow win(dxf::new_document());
        win->opening().open_path_sync(QString::fromStdString(pelmio::test::corpus_file(c.file).string()));
        EntityPtr found;
        // The last entity with the wanted bit is kept. If the drawing has none, the pointer stays
        // empty and the assertion below names the file.
        for (const EntityPtr& e : win.all("POLYLINE"))
            if (std::get<std::int64_t>(e->get_or_default("flags")) & c.bit) found = e;
        ASSERT_TRUE(found) << c.file;
        EXPECT_EQ(pelmio::pline_state(found).reason, c.reason) << c.file;
    }
}
