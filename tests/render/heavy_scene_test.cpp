/*
 * Small drawings built in memory are taken through the stages of a heavy scene, and the results
 * are checked at each stage. emit_all turns entities into bundles of fragments, assemble turns the
 * bundles into graphics items, update_entities redraws the entities it is handed, and raster_units
 * cuts the items into pieces of painting work. The order matters: bundles can be read after
 * emit_all, but items and the scene's marks are looked at after assemble. The update tests edit
 * the document first and call update_entities afterwards, then compare the stacking order or item
 * counts with those of the first run.
 */
#include <gtest/gtest.h>

#include <QGraphicsPathItem>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include "dxf/document/document.h"
#include "dxf/document/tables.h"
#include "dxf/draw/frontend.h"
#include "dxf/draw/recording_backend.h"
#include "dxf/entities/factories.h"
#include "render/heavy_scene/heavy_scene.h"
#include "render/qt_backend.h"

using namespace pelmio;
using dxf::Vec3;

namespace {

// The entity joins the space before its geometry is set, so callers fill in the remaining
// attributes through the returned handle before they call emit_all.
dxf::EntityPtr add_plain(dxf::BlockLayout& space, const char* type, const std::string& layer = "0") {
    dxf::EntityPtr e = space.doc()->new_entity(type);
    e->set_layer(layer);
    space.add_entity(e);
    return e;
}

dxf::EntityPtr add_plain_line(dxf::BlockLayout& space, Vec3 a, Vec3 b, const std::string& layer = "0") {
    dxf::EntityPtr e = add_plain(space, "LINE", layer);
    e->set("start", a);
    e->set("end", b);
    return e;
}

// The block is named, not looked up, so a reference may name a block that comes later, that
// contains the reference itself, or that does not exist. The cycle and missing-block tests depend
// on this.
dxf::EntityPtr add_plain_insert(dxf::BlockLayout& space, const std::string& block) {
    dxf::EntityPtr e = add_plain(space, "INSERT");
    e->set("name", block);
    e->set("insert", Vec3{});
    return e;
}

// A unit square with its lower left corner at (x, 0). DXF stores the last two corners of a SOLID
// crosswise, so (x, 1) comes before (x + 1, 1); listed around the outline instead, the shape would
// be a bow tie.
dxf::EntityPtr add_solid(dxf::BlockLayout& space, double x) {
    dxf::EntityPtr e = add_plain(space, "SOLID");
    e->set("vtx0", Vec3{x, 0, 0});
    e->set("vtx1", Vec3{x + 1, 0, 0});
    e->set("vtx2", Vec3{x, 1, 0});
    e->set("vtx3", Vec3{x + 1, 1, 0});
    return e;
}

// No extent is given, so bundles are not split by tiles and a test can expect entities of one kind
// and look to share a bundle wherever they lie.
HeavyScene make(dxf::Document& doc) { return HeavyScene(doc, render_config()); }

// A property that was not set reads as an empty list, so an empty result does not tell a missing
// mark from an empty one.
QStringList heavy_mark(const QGraphicsScene& scene, const char* name) { return scene.property(name).toStringList(); }

// The pointers are borrowed from the scene and follow the order of bundles(). They must not be
// used after the scene is gone or after an update that may drop bundles.
std::vector<const Bundle*> bundles_of(const HeavyScene& heavy, BundleKind kind) {
    std::vector<const Bundle*> out;
    for (const auto& b : heavy.bundles())
        if (b->kind == kind) out.push_back(b.get());
    return out;
}

} // namespace

// The end angle is smaller than the start angle, so the sweep has to wrap through 0°. Taken as 10
// − 350 = −340° it would run the long way round, and its middle would lie at (−10, 0) instead of
// (10, 0).
TEST(HeavyEmission, ArcAcrossZeroDrawsTheShortSpan) {
    auto doc = dxf::new_document();
    dxf::EntityPtr arc = add_plain(doc->modelspace(), "ARC");
    arc->set("center", Vec3{0, 0, 0});
    arc->set("radius", 10.0);
    arc->set("start_angle", 350.0);
    arc->set("end_angle", 10.0);
    HeavyScene heavy = make(*doc);
    heavy.emit_all();
    const auto strokes = bundles_of(heavy, BundleKind::STROKE);
    ASSERT_EQ(strokes.size(), 1u);
    const QPainterPath path = strokes[0]->build_path();
    // 20° through 0°: from 350° (below the X axis) to 10°, passing (10, 0); Qt's
    // arc curves lie within a few thousandths of the radius.
    const double s = 10.0 * std::sin(10 * M_PI / 180), c = 10.0 * std::cos(10 * M_PI / 180);
    // pointAtPercent takes a fraction from 0 to 1. With s about 1.74 and c about 9.85, the path
    // runs from (9.85, −1.74) through (10, 0) to (9.85, 1.74), which also pins its direction as
    // counter-clockwise.
    const QPointF start = path.pointAtPercent(0), middle = path.pointAtPercent(0.5), end = path.pointAtPercent(1);
    EXPECT_NEAR(start.x(), c, 1e-2);
    EXPECT_NEAR(start.y(), -s, 1e-2);
    EXPECT_NEAR(middle.x(), 10.0, 1e-2);
    EXPECT_NEAR(middle.y(), 0.0, 1e-2);
    EXPECT_NEAR(end.x(), c, 1e-2);
    EXPECT_NEAR(end.y(), s, 1e-2);
}

TEST(HeavyEmission, FastPathAndFrontEndBothMakeFragments) {
    auto doc = dxf::new_document();
    add_plain_line(doc->modelspace(), {0, 0, 0}, {0, 0, 0});  // degenerate: a point
    add_plain_line(doc->modelspace(), {0, 0, 0}, {5, 0, 0});  // a flat run
    add_solid(doc->modelspace(), 0);                     // no fast path: the front end fills it
    dxf::EntityPtr text = add_plain(doc->modelspace(), "TEXT");
    text->set("insert", Vec3{0, 10, 0});
    text->set("height", 2.5);
    text->set("text", std::string("通り芯"));
    HeavyScene heavy = make(*doc);
    heavy.emit_all();
    // The zero-length line must land among the points and not beside the other line, so the four
    // entities are spread over three kinds of bundle.
    EXPECT_EQ(bundles_of(heavy, BundleKind::POINTS).size(), 1u);
    EXPECT_EQ(bundles_of(heavy, BundleKind::STROKE).size(), 1u);
    ASSERT_EQ(bundles_of(heavy, BundleKind::FILL).size(), 1u) << "solid and filled text share one pen";
    // Members are entities, not glyphs: the text of three characters counts once, next to the
    // solid.
    EXPECT_EQ(bundles_of(heavy, BundleKind::FILL)[0]->member_count(), 2u);
}

namespace {

/// The outline the front end draws for the model space's one entity, as
/// the light render road hands it to Qt.
QPainterPath front_end_outline(const dxf::Document& doc) {
    // The reference outline comes from the ordinary front end, drawn into a recording backend, so
    // the expected numbers do not pass through the code under test.
    dxf::RenderContext ctx(&doc);
    dxf::RecordingBackend out;
    dxf::Frontend frontend(ctx, out);
    frontend.draw_layout(*doc.layouts().modelspace());
    QPainterPath all;
    // Paths are appended in the order they were recorded, because the comparison goes by element
    // index. Records of other kinds are passed over, so this suits entities that the front end
    // draws as paths.
    for (const dxf::Record& r : out.of_kind(dxf::Record::Kind::PATH))
        for (const dxf::Path& p : r.paths) all.addPath(to_qpainter_path(p));
    return all;
}

// The counts are asserted first because elementAt must not be called beyond the end. Comparing
// types as well as coordinates tells a curve from a line through the same points. A tolerance of 0
// demands equal numbers.
void expect_same_outline(const QPainterPath& got, const QPainterPath& want, double tolerance) {
    ASSERT_EQ(got.elementCount(), want.elementCount());
    for (int i = 0; i < want.elementCount(); ++i) {
        const QPainterPath::Element g = got.elementAt(i), w = want.elementAt(i);
        EXPECT_EQ(g.type, w.type) << "element " << i;
        EXPECT_NEAR(g.x, w.x, tolerance) << "element " << i;
        EXPECT_NEAR(g.y, w.y, tolerance) << "element " << i;
    }
}

} // namespace

TEST(HeavyEmission, PolylineArcsAreTheFrontEndsPieces) {
    struct Case {
        const char* name;
        dxf::PointList points; // x, y, bulge
        bool closed;
        // The normal of the polyline's plane. With (0, 0, −1) DXF's object coordinates have their
        // x axis reversed, so the point (10, 0) is drawn at (−10, 0) and the arcs turn the other
        // way.
        Vec3 extrusion;
        bool in_block; // drawn through a rotated, scaled and mirrored reference
    };
    // A bulge is the tangent of a quarter of the arc's angle, positive for counter-clockwise: 1.0
    // is half a turn, 0.5 about 106° and 3.0 about 286°. The bulge belongs to the edge that starts
    // at its point, so on the last point it matters just when the polyline is closed, as in the
    // second case.
    const std::vector<Case> cases{
        {"open, both ways", {{0, 0, 0.5}, {10, 0, 0}, {10, 10, -0.3}, {0, 12, 0}}, false, dxf::Z_AXIS, false},
        {"closed, arc on the closing edge", {{0, 0, 0}, {8, 0, 0}, {8, 6, 1.0}}, true, dxf::Z_AXIS, false},
        {"more than half a turn", {{0, 0, 3.0}, {4, 0, -2.5}, {9, 1, 0}}, false, dxf::Z_AXIS, false},
        {"in a block", {{0, 0, 0.4}, {5, 0, 0}, {5, 5, -1.0}, {0, 5, 0}}, true, dxf::Z_AXIS, true},
        {"upside-down plane", {{0, 0, 0.5}, {10, 0, 0}, {10, 10, 0}}, false, Vec3{0, 0, -1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = dxf::new_document();
        dxf::BlockLayout* space = &doc->modelspace();
        if (c.in_block) {
            // The raw pointer outlives the handle that new_block returns, so this relies on the
            // document keeping the block.
            space = doc->blocks().new_block("ARCS").get();
            dxf::EntityPtr ref = add_plain_insert(doc->modelspace(), "ARCS");
            // The block's points are scaled, then rotated, then moved: (5, 0) becomes (−10, 0),
            // then about (−8.66, −5), and ends at about (91.34, 45). The unequal scales turn
            // circular arcs into elliptical ones, and the negative one reverses their direction.
            ref->set("insert", Vec3{100, 50, 0});
            ref->set("rotation", 30.0);
            ref->set("xscale", -2.0);
            ref->set("yscale", 0.5);
        }
        dxf::EntityPtr pl = dxf::add_lwpolyline(*space, c.points, "xyb", c.closed);
        pl->set("extrusion", c.extrusion);
        HeavyScene heavy = make(*doc);
        heavy.emit_all();
        const auto strokes = bundles_of(heavy, BundleKind::STROKE);
        ASSERT_EQ(strokes.size(), 1u);
        // At top level the very numbers; through a reference, the same map in Qt's form.
        expect_same_outline(strokes[0]->build_path(), front_end_outline(*doc), c.in_block ? 1e-9 : 0.0);
    }
}

TEST(HeavyEmission, EntitiesNoLongerAliveInStorageAreNotDrawn) {
    auto doc = dxf::new_document();
    for (int i = 0; i < 8; ++i) add_plain_line(doc->modelspace(), {0, i * 2.0, 0}, {5, i * 2.0, 0});
    const dxf::EntityPtr gone = doc->modelspace()[3];
    // destroy() ends the entity's life but leaves it in the model space's list, so the emission
    // itself has to pass over it. The handle held here keeps the address usable for the holds()
    // check below.
    gone->destroy();
    ASSERT_EQ(doc->modelspace().index_of(gone), 3) << "the fixture needs it left in storage";
    // The emission on one thread and the one on several must both skip the dead entity, leaving 7
    // of the 8 lines.
    for (const int threads : {1, 3}) {
        HeavyScene heavy = make(*doc);
        heavy.emit_all(nullptr, threads);
        const auto strokes = bundles_of(heavy, BundleKind::STROKE);
        ASSERT_EQ(strokes.size(), 1u) << threads;
        EXPECT_EQ(strokes[0]->member_count(), 7u) << threads;
        EXPECT_FALSE(strokes[0]->holds(gone.get())) << threads;
    }
}

TEST(HeavyEmission, BlockCyclesAndDepthAreReported) {
    auto doc = dxf::new_document();
    auto self = doc->blocks().new_block("SELF");
    add_plain_line(*self, {0, 0, 0}, {1, 0, 0});
    // The block's own line is drawn once; the reference back to the block is where drawing has to
    // stop instead of recursing.
    add_plain_insert(*self, "SELF");
    // A chain B0 → B1 → … → B64, each drawing one line.
    for (int i = 0; i <= 64; ++i) {
        auto b = doc->blocks().new_block("B" + std::to_string(i));
        add_plain_line(*b, {0, double(i), 0}, {1, double(i), 0});
        // The next block does not exist yet at this point. That works because the name is resolved
        // when the reference is drawn. B64 ends the chain without a reference.
        if (i < 64) add_plain_insert(*b, "B" + std::to_string(i + 1));
    }
    dxf::EntityPtr self_ref = add_plain_insert(doc->modelspace(), "SELF");
    dxf::EntityPtr chain = add_plain_insert(doc->modelspace(), "B0");
    add_plain_insert(doc->modelspace(), "NOWHERE");
    HeavyScene heavy = make(*doc);
    heavy.emit_all();
    heavy.assemble();
    // Issues are filed under the model-space entity that led to them, not under the reference
    // nested in a block. A chain that is too deep gets the same issue as a true cycle.
    const auto& issues = heavy.render_issues();
    ASSERT_TRUE(issues.count(self_ref.get()));
    EXPECT_TRUE(issues.at(self_ref.get()).count({"entity", CYCLE_ISSUE}));
    ASSERT_TRUE(issues.count(chain.get()));
    EXPECT_TRUE(issues.at(chain.get()).count({"entity", CYCLE_ISSUE}));
    // Each line gives one fragment. The chain has 65 blocks with a line each, and 64 of those
    // lines are drawn, so the depth limit cuts off the last one.
    std::size_t chain_lines = 0;
    for (const auto& b : heavy.bundles()) chain_lines += b->fragment_count();
    EXPECT_EQ(chain_lines, 1u + 64u) << "the self block once, the chain 64 deep";
    // The list is compared whole: blocks that exist but were cut off as cycles or for their depth
    // must not be named as missing.
    EXPECT_EQ(heavy_mark(heavy.scene(), "pelmio_missing_block_refs"), QStringList{"NOWHERE"});
}

namespace {

/// Runs emit_all on a QThread and keeps what it raised.
class SceneEmitThread : public QThread {
public:
    SceneEmitThread(HeavyScene& heavy, EmitState& state) : _heavy(heavy), _state(state) {}
    // Stays empty when the emission runs to its end, otherwise holds the done and total counts of
    // the exception. Read it after wait() has returned, since the worker writes it.
    std::optional<std::pair<std::int64_t, std::int64_t>> cancelled;
    bool made_items = false;

protected:
    // An exception must not escape from QThread::run, so the cancellation is caught here and kept
    // as plain numbers for the test's own thread.
    void run() override {
        try {
            _heavy.emit_all(&_state);
        } catch (const HeavyScene::Cancelled& c) {
            cancelled = std::make_pair(c.done, c.total);
        }
        // Taken after a whole run as well as after a cancelled one. The emission prepares data on
        // the worker and must leave the making of graphics items to assemble, which the test calls
        // on its own thread.
        made_items = !_heavy.scene().items().isEmpty();
    }

private:
    // Both are borrowed, so they have to outlive the thread. The test declares them before the
    // worker, and they are therefore destroyed after it.
    HeavyScene& _heavy;
    EmitState& _state;
};

} // namespace

TEST(HeavyEmission, RunsOnAWorkerAndCancelsEvery500Entities) {
    auto doc = dxf::new_document();
    // In DXF a negative layer colour means the layer is switched off: −3 is colour 3, off.
    // Emission has to draw such a layer without changing the sign in the table.
    doc->layers().add("OFF")->set("color", std::int64_t{-3});
    for (int i = 0; i < 1200; ++i) {
        dxf::EntityPtr e = i % 2 ? add_plain_line(doc->modelspace(), {double(i), 0, 0}, {double(i), 1, 0}, "OFF")
                                 : add_plain(doc->modelspace(), "TEXT");
        if (!(i % 2)) {
            e->set("insert", Vec3{double(i), 5, 0});
            e->set("text", std::string("壁"));
        }
    }
    for (bool cancel : {true, false}) {
        HeavyScene heavy = make(*doc);
        EmitState state;
        // The flag is raised before the thread starts, which makes the outcome exact: the emission
        // notices it at its first check, after 500 of the 1200 entities, whatever the timing.
        state.cancel = cancel;
        SceneEmitThread worker(heavy, state);
        worker.start();
        ASSERT_TRUE(worker.wait(60000));
        EXPECT_FALSE(worker.made_items);
        if (cancel) {
            ASSERT_TRUE(worker.cancelled);
            EXPECT_EQ(*worker.cancelled, std::make_pair(std::int64_t{500}, std::int64_t{1200}));
            EXPECT_EQ(state.done.load(), 500);
        } else {
            EXPECT_FALSE(worker.cancelled);
            EXPECT_EQ(heavy.progress, std::make_pair(std::int64_t{1200}, std::int64_t{1200}));
            EXPECT_FALSE(heavy.items_by_layer().count("OFF")) << "nothing assembled yet";
            heavy.assemble();
            EXPECT_TRUE(heavy.items_by_layer().count("OFF")) << "an off layer is drawn into bundles";
        }
        EXPECT_EQ(doc->layers().get("OFF")->get_or("color", std::int64_t{0}), dxf::DxfValue{std::int64_t{-3}})
            << "the layer table is as it was";
    }
}

TEST(HeavyScene, HiddenLayerIsShownWithoutRebuild) {
    auto doc = dxf::new_document();
    add_plain_line(doc->modelspace(), {0, 0, 0}, {1, 0, 0}, "壁");
    add_plain_line(doc->modelspace(), {0, 1, 0}, {1, 1, 0}, "0");
    HeavyScene heavy = make(*doc);
    heavy.emit_all();
    // The second list names the layers to hide. A hidden layer still gets its items, which are
    // merely invisible, so showing it later needs no new emission.
    heavy.assemble(ShownLayers({"0", "壁"}, {"壁"}));
    ASSERT_EQ(heavy.items_by_layer().at("壁").size(), 1u);
    QGraphicsItem* wall = *heavy.items_by_layer().at("壁").begin();
    QGraphicsItem* zero = *heavy.items_by_layer().at("0").begin();
    EXPECT_FALSE(wall->isVisible());
    EXPECT_TRUE(zero->isVisible());
    EXPECT_EQ(wall->data(ITEM_LAYER_ROLE).toString(), QString("壁"));
    heavy.apply_visibility(ShownLayers({"0", "壁"}));
    EXPECT_TRUE(wall->isVisible());
    EXPECT_EQ(*heavy.items_by_layer().at("壁").begin(), wall) << "the same item, not a rebuild";
    // A plain list of names works the other way round: it holds the layers to show, and layer 0 is
    // hidden because it is not in it.
    heavy.apply_visibility(std::vector<std::string>{"壁"});
    EXPECT_FALSE(zero->isVisible());
}

TEST(HeavyUpdate, UndoneDeletionGoesBackToItsRank) {
    auto doc = dxf::new_document();
    dxf::BlockLayout& ms = doc->modelspace();
    dxf::EntityPtr first = add_solid(ms, 0);
    add_plain_line(ms, {0, 0, 0}, {1, 0, 0});
    add_plain(ms, "POINT")->set("location", Vec3{3, 3, 0});
    HeavyScene heavy = make(*doc);
    heavy.emit_all();
    heavy.assemble();
    // Reads the kinds of the bundles from the bottom of the stack to the top. The enum's values
    // are characters, so the solid, the line and the point read as F, S and D.
    const auto stack_order = [&heavy] {
        std::vector<char> kinds;
        const QList<QGraphicsItem*> items = heavy.scene().items(Qt::AscendingOrder);
        for (QGraphicsItem* item : items) kinds.push_back(static_cast<char>(heavy.bundle_of_item(item)->kind));
        return kinds;
    };
    const std::vector<char> fresh = stack_order();
    ASSERT_EQ(fresh, (std::vector<char>{'F', 'S', 'D'}));
    // The solid was alone in its bundle, so three items become two. The solid added below is a new
    // entity that comes after the others in the model space, yet its bundle has the old key, and
    // the rank kept for that key puts it back at the bottom.
    ms.delete_entity(first);
    EXPECT_EQ(heavy.update_entities({first, first}), 0u) << "a deleted entity is not drawn again";
    EXPECT_EQ(heavy.scene().items().size(), 2);
    // The undo brings the solid back; it is drawn below what came after it.
    dxf::EntityPtr back = add_solid(ms, 0);
    EXPECT_EQ(heavy.update_entities({back, back}), 1u) << "touched twice counts once";
    EXPECT_EQ(stack_order(), fresh);
}

// Keys on the extent's grid of tiles and keys beyond it (an entity far off
// the extent) are ranked in one sequence: a bundle made again gets its rank
// back either way, and no two keys share one.
TEST(HeavyUpdate, UndoneDeletionGoesBackToItsRankOnAndOffTheTileGrid) {
    // The extent has 8 by 8 tiles, so x = 0 lies on the grid while 5000 and −5000 lie hundreds of
    // tiles outside it. The lines near −6000 and 6000 put keys beyond the grid into every round.
    // At x = 0 the solid shares a tile with a line but differs in kind, so there are still four
    // bundles.
    for (const double x : {0.0, 5000.0, -5000.0}) {
        auto doc = dxf::new_document();
        dxf::BlockLayout& ms = doc->modelspace();
        add_plain_line(ms, {-6000, 0, 0}, {-5999, 0, 0});
        dxf::EntityPtr first = add_solid(ms, x);
        add_plain_line(ms, {0, 0, 0}, {1, 0, 0});
        add_plain_line(ms, {6000, 0, 0}, {6001, 0, 0});
        HeavyScene heavy(*doc, render_config(), SceneExtent{0, 0, 80, 80}); // tiles of 10
        heavy.emit_all();
        heavy.assemble();
        // Equal ranks would collapse in the set, so matching sizes mean that no two bundles share
        // a rank.
        std::set<std::size_t> ranks;
        for (const auto& b : heavy.bundles()) ranks.insert(b->rank);
        EXPECT_EQ(ranks.size(), heavy.bundles().size()) << x;
        const auto stack_order = [&heavy] {
            // The kind alone would not do here: three of the four bundles are strokes, and the
            // tile column tells them apart.
            std::vector<std::pair<char, std::int64_t>> keys;
            for (QGraphicsItem* item : heavy.scene().items(Qt::AscendingOrder)) {
                const Bundle* b = heavy.bundle_of_item(item);
                keys.emplace_back(static_cast<char>(b->kind), b->key.tile.ix);
            }
            return keys;
        };
        const auto fresh = stack_order();
        ASSERT_EQ(fresh.size(), 4u) << x;
        ms.delete_entity(first);
        heavy.update_entities({first});
        EXPECT_EQ(heavy.scene().items().size(), 3) << x;
        dxf::EntityPtr back = add_solid(ms, x);
        EXPECT_EQ(heavy.update_entities({back}), 1u) << x;
        EXPECT_EQ(stack_order(), fresh) << x;
    }
}

// An edit that empties many bundles at once (the undo of a change of looks
// over a large selection) leaves their items on the scene, empty and of no
// extent, and the entities coming back fill the same items again; a few
// emptied items still go.
TEST(HeavyUpdate, ManyEmptiedBundlesKeepTheirItemsEmptyUntilFilledAgain) {
    auto doc = dxf::new_document();
    dxf::BlockLayout& ms = doc->modelspace();
    const dxf::EntityPtr kept = add_plain_line(ms, {0, 0, 0}, {1, 0, 0});
    const auto add_row = [&ms] {
        std::vector<dxf::EntityPtr> row;
        // The lines start 20 apart with tiles of 10, so no two share a tile: the first starts at x
        // = 100 in column 10, the last at x = 2080 in column 208. Each line therefore has a bundle
        // and an item of its own.
        for (int i = 0; i < 100; ++i) row.push_back(add_plain_line(ms, {20.0 * i + 100, 50, 0}, {20.0 * i + 101, 50, 0}, "A"));
        return row;
    };
    std::vector<dxf::EntityPtr> row = add_row();
    HeavyScene heavy(*doc, render_config(), SceneExtent{0, 0, 80, 80}); // tiles of 10: a line each
    heavy.emit_all();
    heavy.assemble();
    const QList<QGraphicsItem*> items = heavy.scene().items();
    ASSERT_EQ(items.size(), 101);
    const QRectF whole = heavy.scene().itemsBoundingRect();

    // The document is edited before the scene is told, since update_entities goes by the state in
    // which it finds the entities.
    for (const dxf::EntityPtr& e : row) ms.delete_entity(e);
    EXPECT_EQ(heavy.update_entities(row), 0u);
    EXPECT_EQ(heavy.scene().items().size(), 101);
    // The line that stays ends at x = 1 and the row began at x = 100, so a bound below 10 shows
    // that the emptied items no longer count.
    EXPECT_LT(heavy.scene().itemsBoundingRect().right(), 10.0) << "an empty item has no extent";
    std::size_t empty = 0;
    for (const auto& b : heavy.bundles()) empty += b->empty() ? 1 : 0;
    EXPECT_EQ(empty, 100u);

    // These are new entities with the layer, look and places of the deleted ones. They lead to the
    // same bundle keys, and so to the items left empty.
    row = add_row();
    EXPECT_EQ(heavy.update_entities(row), 100u);
    QList<QGraphicsItem*> again = heavy.scene().items();
    // Both lists are sorted by address because the question is whether the items are the same
    // objects, not how they are stacked.
    std::sort(again.begin(), again.end());
    QList<QGraphicsItem*> before = items;
    std::sort(before.begin(), before.end());
    EXPECT_EQ(again, before) << "the same items are filled again";
    EXPECT_EQ(heavy.scene().itemsBoundingRect(), whole);
    for (const auto& b : heavy.bundles()) EXPECT_FALSE(b->empty());

    // A few emptied bundles take their items with them.
    const std::vector<dxf::EntityPtr> few(row.begin(), row.begin() + 3);
    for (const dxf::EntityPtr& e : few) ms.delete_entity(e);
    heavy.update_entities(few);
    // Three items go, 101 − 3 = 98. Together with the 100 kept above, this checks both sides of
    // the limit from which emptied items stay.
    EXPECT_EQ(heavy.scene().items().size(), 98);
    EXPECT_TRUE(kept->is_alive());
}

// Bundles made again by an update go back to their places in the stack
// whether few items lie above them (taken off and put back in order) or
// many (each new item moved down), and the items they pass keep theirs.
TEST(HeavyUpdate, BundlesMadeAgainTakeTheirPlacesLowOrHighInTheStack) {
    struct Case {
        const char* name;
        std::vector<int> deleted; // tiles whose line is deleted, then drawn again
    };
    for (const Case& c : {Case{"near the bottom, under many", {0, 2}}, Case{"near the top", {10, 11}},
                          Case{"one low, one high", {1, 11}}}) {
        auto doc = dxf::new_document();
        dxf::BlockLayout& ms = doc->modelspace();
        std::vector<dxf::EntityPtr> lines;
        // One line in each tile of 10: one bundle each, ranked in drawing order.
        const auto at = [](int i) { return Vec3{10.0 * (i % 8) + 2, 10.0 * (i / 8) + 5, 0}; };
        // Tiles are numbered row by row, eight to a row: for i = 10 the line starts at (22, 15),
        // in column 2 of row 1, and ends at x = 23, well inside the tile. Drawing line i again
        // thus gives the bundle key it had before.
        const auto line_in = [&](int i) { return add_plain_line(ms, at(i), at(i) + Vec3{1, 0, 0}); };
        for (int i = 0; i < 12; ++i) lines.push_back(line_in(i));
        HeavyScene heavy(*doc, render_config(), SceneExtent{0, 0, 80, 80}); // tiles of 10
        heavy.emit_all();
        heavy.assemble();
        const auto stack_order = [&heavy] {
            std::vector<std::pair<std::int64_t, std::int64_t>> tiles;
            for (QGraphicsItem* item : heavy.scene().items(Qt::AscendingOrder)) {
                const Bundle* b = heavy.bundle_of_item(item);
                tiles.emplace_back(b->key.tile.ix, b->key.tile.iy);
            }
            return tiles;
        };
        const auto fresh = stack_order();
        ASSERT_EQ(fresh.size(), 12u) << c.name;
        std::vector<dxf::EntityPtr> gone, back;
        // All deletions are gathered for one update, and so are the lines drawn again, because the
        // way items are restacked depends on the whole set of new bundles.
        for (const int i : c.deleted) {
            gone.push_back(lines[i]);
            ms.delete_entity(lines[i]);
        }
        heavy.update_entities(gone);
        EXPECT_EQ(heavy.scene().items().size(), 12 - c.deleted.size()) << c.name;
        for (const int i : c.deleted) back.push_back(line_in(i));
        EXPECT_EQ(heavy.update_entities(back), c.deleted.size()) << c.name;
        EXPECT_EQ(stack_order(), fresh) << c.name;
    }
}

// The first run files an entity's pieces in one table, an update in
// another place: each edit must find and drop the pieces of the last one.
TEST(HeavyUpdate, EntityEditedAgainAndAgainKeepsOneCopyOfItsPieces) {
    auto doc = dxf::new_document();
    dxf::BlockLayout& ms = doc->modelspace();
    dxf::EntityPtr moved = add_plain_line(ms, {0, 0, 0}, {1, 0, 0});
    add_plain_line(ms, {0, 1, 0}, {1, 1, 0});
    HeavyScene heavy(*doc, render_config(), SceneExtent{0, 0, 80, 80}); // tiles of 10
    heavy.emit_all();
    heavy.assemble();
    const auto fragments = [&heavy] {
        std::size_t n = 0;
        for (const auto& b : heavy.bundles()) n += b->fragment_count();
        return n;
    };
    struct Step { double x; int items; };
    // Both lines start in tile column 0 and share an item. At 35 and 65 the moved line needs a
    // second one, and the item it leaves must go; at 5 it joins the other line again. The repeated
    // step checks that redrawing in the same place first drops the old piece: a leftover would
    // make three fragments instead of two.
    for (const Step& step : {Step{35, 2}, Step{65, 2}, Step{5, 1}, Step{5, 1}}) {
        moved->set("start", Vec3{step.x, 0, 0});
        moved->set("end", Vec3{step.x + 1, 0, 0});
        EXPECT_EQ(heavy.update_entities({moved}), 1u);
        EXPECT_EQ(fragments(), 2u) << step.x;
        EXPECT_EQ(heavy.scene().items().size(), step.items) << step.x;
    }
}

TEST(HeavyUpdate, MissingBlockReferenceLeavesTheMarks) {
    auto doc = dxf::new_document();
    dxf::EntityPtr ref = add_plain_insert(doc->modelspace(), "LATER");
    HeavyScene heavy = make(*doc);
    heavy.emit_all();
    heavy.assemble();
    EXPECT_EQ(heavy_mark(heavy.scene(), "pelmio_missing_block_refs"), QStringList{"LATER"});
    // Making the block does not touch the reference, so the reference has to be passed to
    // update_entities. The name is then looked up again, and the mark from the first run must be
    // cleared.
    add_plain_line(*doc->blocks().new_block("LATER"), {0, 0, 0}, {1, 1, 0});
    EXPECT_EQ(heavy.update_entities({ref}), 1u);
    EXPECT_TRUE(heavy_mark(heavy.scene(), "pelmio_missing_block_refs").isEmpty());
    EXPECT_EQ(heavy.scene().items().size(), 1);
}

namespace {

/// A line at y = 5 and a filled solid: two bundle items.
std::unique_ptr<dxf::Document> line_and_solid() {
    auto doc = dxf::new_document();
    add_plain_line(doc->modelspace(), {0, 5, 0}, {10, 5, 0});
    add_solid(doc->modelspace(), 2);
    return doc;
}

/// Emits and assembles `heavy`; its items, bottom first.
std::vector<QGraphicsItem*> assembled_items(HeavyScene& heavy) {
    // The pointers belong to the scene inside heavy, so they are good as long as heavy lives and
    // no update removes items.
    heavy.emit_all();
    heavy.assemble();
    const QList<QGraphicsItem*> listed = heavy.scene().items(Qt::AscendingOrder);
    return {listed.begin(), listed.end()};
}

} // namespace

TEST(HeavyPaint, WideBundleIsCutIntoChunksOfFragments) {
    auto doc = dxf::new_document();
    for (int i = 0; i < 1000; ++i) add_plain_line(doc->modelspace(), {double(i), 0, 0}, {double(i) + 0.5, 0, 0});
    add_plain(doc->modelspace(), "POINT")->set("location", Vec3{3, 3, 0});
    HeavyScene heavy = make(*doc);
    heavy.emit_all();
    heavy.assemble();
    std::vector<QGraphicsItem*> items;
    for (QGraphicsItem* item : heavy.scene().items(Qt::AscendingOrder)) items.push_back(item);
    const QRectF view(0, -1, 1000, 5);
    // 1000 units at 10 px per unit: 10,000 px wide, beyond the culling limit.
    for (auto [scale, expected] : {std::pair{10.0, std::vector<std::size_t>{400, 400, 200, 0}},
                                   std::pair{0.0, std::vector<std::size_t>{0, 0}}}) {
        // At scale 10 the 1000 lines are cut into chunks of 400, 400 and 200, and the point's
        // bundle follows as a unit that reports 0. At scale 0 neither bundle is cut, and both
        // report 0. The count is known once next() returns, so the units need not be painted.
        RasterUnits units = raster_units(&heavy, items, view, scale);
        std::vector<std::size_t> counts;
        while (units.next()) counts.push_back(units.last_fragment_count());
        EXPECT_EQ(counts, expected) << scale;
    }
}

TEST(HeavyPaint, UnitsPaintWhatTheItemsShow) {
    auto doc = line_and_solid();
    HeavyScene heavy = make(*doc);
    const std::vector<QGraphicsItem*> items = assembled_items(heavy);
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::black);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&image);
        // Ten pixels per unit with y not flipped: the line at y = 5 crosses pixel (50, 50), the
        // solid covers pixels 20 to 30 by 0 to 10, and (80, 80) stays background.
        painter.setTransform(QTransform::fromScale(10, 10));
        RasterUnits units = raster_units(&heavy, items, QRectF(0, 0, 10, 10), 10);
        while (auto unit = units.next()) (*unit)(painter);
    }
    EXPECT_NE(image.pixel(50, 50), QColor(Qt::black).rgb()) << "the line at y = 5";
    EXPECT_NE(image.pixel(25, 5), QColor(Qt::black).rgb()) << "the solid's fill";
    EXPECT_EQ(image.pixel(80, 80), QColor(Qt::black).rgb());
}

// The canvas hands over every listed item and leaves the units to pass over
// the ones it does not paint: hidden ones and ones Qt paints itself.
TEST(HeavyPaint, ContentlessOnlyUnitsPassOverHiddenItemsAndItemsWithContents) {
    auto doc = line_and_solid();
    HeavyScene heavy = make(*doc);
    const std::vector<QGraphicsItem*> items = assembled_items(heavy);
    ASSERT_EQ(items.size(), 2u);
    struct Case {
        const char* what;
        bool first_contentless, first_hidden, second_contentless;
        std::size_t units;
    };
    for (const Case& c : {Case{"both paint themselves", false, false, false, 0},
                          Case{"the first is the canvas's", true, false, false, 1},
                          Case{"the canvas's first is hidden", true, true, false, 0},
                          Case{"both are the canvas's", true, false, true, 2}}) {
        // The items are reused from case to case, so both flags and the first item's visibility
        // are set afresh each time. The second item stays visible throughout.
        items[0]->setFlag(QGraphicsItem::ItemHasNoContents, c.first_contentless);
        items[0]->setVisible(!c.first_hidden);
        items[1]->setFlag(QGraphicsItem::ItemHasNoContents, c.second_contentless);
        // The final argument limits the units to items flagged as having no contents. Such an item
        // must also be visible to give a unit, hence 0 for the hidden one and 2 when both are
        // flagged and shown.
        RasterUnits units = raster_units(&heavy, items, QRectF(0, 0, 10, 10), 10, true);
        std::size_t count = 0;
        while (units.next()) ++count;
        EXPECT_EQ(count, c.units) << c.what;
    }
}

// Qt paints the bundle items itself until the canvas takes over, and a scene
// may outlive the HeavyScene that filled it: its items then paint nothing.
TEST(HeavyPaint, QtPaintsTheItemsAndNothingOnceTheirSceneObjectIsGone) {
    auto doc = dxf::new_document();
    add_plain_line(doc->modelspace(), {0, 5, 0}, {10, 5, 0});
    add_solid(doc->modelspace(), 2);
    // The caller owns this scene and merely lends it to the HeavyScene, so it is still there, with
    // its items, after the reset below.
    QGraphicsScene scene;
    auto heavy = std::make_unique<HeavyScene>(*doc, render_config(), std::nullopt, &scene);
    heavy->emit_all();
    heavy->assemble();
    auto picture = [&scene] {
        QImage image(100, 100, QImage::Format_ARGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        // Rendering goes through Qt and the items' own painting rather than through raster units.
        // The 10 by 10 units fill 100 by 100 pixels, so the same pixels can be probed as in the
        // raster unit test.
        scene.render(&painter, QRectF(0, 0, 100, 100), QRectF(0, 0, 10, 10));
        return image;
    };
    const QImage drawn = picture();
    EXPECT_NE(drawn.pixel(50, 50), QColor(Qt::black).rgb()) << "the line at y = 5";
    EXPECT_NE(drawn.pixel(25, 5), QColor(Qt::black).rgb()) << "the solid's fill";
    EXPECT_EQ(drawn.pixel(80, 80), QColor(Qt::black).rgb());
    // The bundles go with the HeavyScene while their items stay on the scene, so the second
    // picture shows that an item copes with having lost its source.
    heavy.reset();
    ASSERT_FALSE(scene.items().isEmpty());
    const QImage after = picture();
    EXPECT_EQ(after.pixel(50, 50), QColor(Qt::black).rgb());
    EXPECT_EQ(after.pixel(25, 5), QColor(Qt::black).rgb());
}

TEST(HeavyPaint, SegmentsOnTheEdgeCountAsHits) {
    // Against the box from (0, 0) to (10, 10): a segment along the left edge, one that ends short
    // of the corner, one that touches just the corner (10, 10), one that crosses with both ends
    // outside, and one that passes to the right of it.
    struct Case { double x1, y1, x2, y2; bool hit; };
    for (const Case& c : {Case{0, 0, 0, 10, true}, Case{-5, -5, -1, -1, false}, Case{10, 10, 20, 20, true},
                          Case{-5, 5, 15, 5, true}, Case{11, 0, 12, 10, false}})
        EXPECT_EQ(segment_box_meets(c.x1, c.y1, c.x2, c.y2, 0, 0, 10, 10), c.hit) << c.x1 << "," << c.y1;
}

