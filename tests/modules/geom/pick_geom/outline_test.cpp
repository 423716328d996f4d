/*
 * Checks how entities are turned into outlines of segments, arcs, faces and points, and how pick
 * distances are measured on them. Small drawings are built in memory, passed to world_outline or
 * pick_distance, and compared with values worked out by hand. The cases cover the value given
 * inside fills, infinite lines, the size budget with its fall back to the box, arcs under
 * transforms and flattened curves. The last test holds pick_distance against the outline route on
 * random entities.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "dxf/entities/hatch.h"
#include "modules/geom/pick_geom/extents.h"
#include "modules/geom/pick_geom/outline.h"
#include "modules/geom/pick_geom/pick.h"

using namespace pelmio;
using dxf::EntityPtr;
using dxf::Vec3;

namespace {

using dxf::PI;

// The third value of each vertex is the bulge, 0 for straight edges. The first corner is not
// repeated; the path closes by itself.
EntityPtr square_hatch(dxf::BlockLayout& l, double side) {
    auto h = dxf::add_hatch(l);
    h->add_polyline_path({{0, 0, 0}, {side, 0, 0}, {side, side, 0}, {0, side, 0}});
    return h;
}

} // namespace

TEST(PickGeomOutline, ClickInsideAFaceIsJustInsideTheThreshold) {
    auto doc = dxf::new_document();
    const double thr = 1.0;
    EntityPtr big = square_hatch(doc->modelspace(), 20 * thr); // area (20 · thr)²
    const auto d = pick_distance(*big, 10, 10, thr);
    ASSERT_TRUE(d);
    // The click is 10 away from the nearest edge, so the value depends on the face's area and not
    // on its edges. It stays below the threshold, which makes the fill a hit, but a weak one.
    EXPECT_NEAR(*d, 0.845 * thr, 1e-9);

    auto tiny = dxf::add_hatch(doc->modelspace());
    // The area of 4 is 16 times the squared threshold, against 400 times for the big square, and
    // the value is lower. Of two fills under a click, the smaller one therefore comes out nearer.
    tiny->add_polyline_path({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
    const double small_thr = 0.5; // the centre lies 1 from the boundary, beyond 0.8 · thr
    const auto ds = pick_distance(*tiny, 1, 1, small_thr);
    ASSERT_TRUE(ds);
    EXPECT_GT(*ds, 0.8 * small_thr);
    EXPECT_LT(*ds, 0.81 * small_thr);

    EntityPtr line = dxf::add_line(doc->modelspace(), {0, 10.7, 0}, {20, 10.7, 0});
    const auto dl = pick_distance(*line, 10, 10, thr);
    ASSERT_TRUE(dl);
    // The line is 0.7 away and the fill answers 0.845, so what is drawn on top of a fill can still
    // be picked.
    EXPECT_LT(*dl, *d); // a line drawn over the fill within 0.8 · thr wins
}

TEST(PickGeomOutline, TextFrameIsSolid) {
    auto doc = dxf::new_document();
    EntityPtr text = dxf::add_text(doc->modelspace(), "WIDE TEXT", {{"height", 5.0}});
    const auto box = entity_box(*text);
    ASSERT_TRUE(box);
    const double cx = (box->xmin + box->xmax) / 2, cy = (box->ymin + box->ymax) / 2;
    const auto d = pick_distance(*text, cx, cy, 0.1);
    ASSERT_TRUE(d);
    // Text gives exactly 0 anywhere in its frame, also between the letters, and so comes before a
    // fill at the same spot.
    EXPECT_EQ(*d, 0.0);
}

TEST(PickGeomOutline, RaysAreOneSided) {
    auto doc = dxf::new_document();
    auto& msp = doc->modelspace();
    EntityPtr ray = dxf::add_ray(msp, {0, 0, 0}, {1, 0, 0});
    EntityPtr xline = dxf::add_xline(msp, {0, 0, 0}, {1, 0, 0});
    // The click lies behind the start of the ray, so the distance is measured to the start point:
    // √(3² + 4²) = 5. The construction line also runs backwards and is 4 away.
    EXPECT_NEAR(*pick_distance(*ray, -3, 4, 1), 5.0, 1e-12);
    EXPECT_NEAR(*pick_distance(*xline, -3, 4, 1), 4.0, 1e-12);

    // The fence stands at x = −5, behind the ray's start, where only the construction line passes.
    const std::vector<Vec2> fence = {{-5, -1}, {-5, 1}};
    EXPECT_FALSE(ray_hits_polyline(*ray, fence, false));
    EXPECT_TRUE(ray_hits_polyline(*xline, fence, false));
    EXPECT_TRUE(ray_hits_polyline(*ray, {{5, -1}, {5, 1}}, false));
    EXPECT_FALSE(ray_hits_box(*ray, Box{-10, -1, -5, 1}));
    EXPECT_TRUE(ray_hits_box(*xline, Box{-10, -1, -5, 1}));

    // The box reaches back to x = −10, but the ray still begins at its own start and is cut only
    // at the far side, x = 10.
    const auto seg = ray_segment(*ray, Box{-10, -10, 10, 10});
    ASSERT_TRUE(seg);
    EXPECT_NEAR(seg->first.x, 0, 1e-12);
    EXPECT_NEAR(seg->second.x, 10, 1e-12);
    // With no box to clip against, the infinite line is cut to a finite piece that begins 1000
    // before its base point.
    const auto free = ray_segment(*xline, std::nullopt);
    ASSERT_TRUE(free);
    EXPECT_NEAR(free->first.x, -1000, 1e-9);
}

TEST(PickGeomOutline, HugeReferencesFallBackToTheirBox) {
    auto doc = dxf::new_document();
    auto blk = doc->blocks().new_block("MANY");
    // The 40,000 lines fill the area from (0, 0) to (100, 399.99) and are too many for an outline,
    // while the box can still be computed.
    for (int i = 0; i < 40000; ++i) dxf::add_line(*blk, {0, i * 0.01, 0}, {100, i * 0.01, 0});
    EntityPtr ref = dxf::add_blockref(doc->modelspace(), "MANY", {0, 0, 0});
    EXPECT_FALSE(world_outline(*ref, 0.01).complete);
    const auto box = entity_box(*ref);
    ASSERT_TRUE(box);
    const double thr = 1.0;
    // The click is 3 to the right of the box edge at x = 100, and the box stands in for the
    // outline.
    EXPECT_NEAR(*pick_distance(*ref, 103, 4, thr, box), 3.0, 1e-9);
    const auto inside = pick_distance(*ref, 50, 200, thr, box);
    ASSERT_TRUE(inside);
    // Deep inside, the box is treated like a filled face, so the answer stays under the threshold
    // and the reference can be picked.
    EXPECT_LE(*inside, 0.89 * thr);
    EXPECT_FALSE(pick_distance(*ref, 50, 200, thr)); // no box given: nothing to measure

    auto sq = doc->blocks().new_block("DOT");
    dxf::add_point(*sq, {0, 0, 0});
    EntityPtr grid = dxf::add_blockref(doc->modelspace(), "DOT", {0, 0, 0},
                                       {{"row_count", std::int64_t{200}}, {"column_count", std::int64_t{200}},
                                        {"row_spacing", 1.0}, {"column_spacing", 1.0}});
    const Outline o = world_outline(*grid, 0.01);
    EXPECT_FALSE(o.complete);
    EXPECT_TRUE(o.empty()); // 40,000 cells exceed the budget before any is collected
}

TEST(PickGeomOutline, ArcPolylinePieces) {
    struct Case {
        double degrees;
        std::size_t points;
    };
    // Pieces span 4 degrees, but there are at least 8 of them: 10 degrees gives 8 pieces, 180
    // gives 45 and 360 gives 90. The number of points is one higher, as both ends are listed.
    for (const Case& c : {Case{10, 9}, Case{180, 46}, Case{360, 91}}) {
        const auto pts = arc_polyline(dxf::Arc{{0, 0}, 1, 0, c.degrees * PI / 180});
        EXPECT_EQ(pts.size(), c.points) << c.degrees;
    }
}

TEST(PickGeomOutline, ReferencesKeepArcsUnderSimilarities) {
    auto doc = dxf::new_document();
    auto blk = doc->blocks().new_block("ARC");
    dxf::add_arc(*blk, {0, 0, 0}, 1, 0, 90);
    auto& msp = doc->modelspace();

    // Equal scales and a rotation keep a circle a circle, so the arc survives as an arc with its
    // radius doubled and its start turned by 30 degrees.
    const Outline uniform = world_outline(*dxf::add_blockref(msp, "ARC", {}, {{"xscale", 2.0}, {"yscale", 2.0}, {"rotation", 30.0}}), 0.01);
    ASSERT_EQ(uniform.arcs.size(), 1u);
    EXPECT_NEAR(uniform.arcs[0].radius, 2.0, 1e-12);
    EXPECT_NEAR(uniform.arcs[0].start, PI / 6, 1e-12);

    // Stretching x alone makes an elliptic arc, which can't be held as a circular one and is
    // flattened into chords.
    const Outline stretched = world_outline(*dxf::add_blockref(msp, "ARC", {}, {{"xscale", 2.0}}), 0.01);
    EXPECT_TRUE(stretched.arcs.empty());
    ASSERT_FALSE(stretched.segs.empty());
    for (const dxf::Segment& s : stretched.segs) {
        // every chord end lies on the stretched arc (x/2)² + y² = 1
        EXPECT_NEAR(std::hypot(s.b.x / 2, s.b.y), 1.0, 1e-9);
        // Halving x maps the stretched arc back to the unit circle. The middle of a chord is where
        // it sags most, so its gap to 1 shows whether the chords are fine enough.
        const double mx = (s.a.x + s.b.x) / 2 / 2, my = (s.a.y + s.b.y) / 2;
        EXPECT_LT(1.0 - std::hypot(mx, my), 0.01);
    }

    // The mirror image of the arc from 0 to 90 degrees covers 90 to 180. The ends change places so
    // that the sweep stays positive, and the start is normalized because it may differ by full
    // turns.
    const Outline mirrored = world_outline(*dxf::add_blockref(msp, "ARC", {}, {{"xscale", -1.0}}), 0.01);
    ASSERT_EQ(mirrored.arcs.size(), 1u);
    EXPECT_NEAR(dxf::normalize_rad(mirrored.arcs[0].start), PI / 2, 1e-12);
    EXPECT_NEAR(mirrored.arcs[0].sweep, PI / 2, 1e-12);
}

TEST(PickGeomOutline, MinusZCircleIsAnArcAboutTheMirroredCentre) {
    auto doc = dxf::new_document();
    EntityPtr c = dxf::add_circle(doc->modelspace(), {10, 0, 0}, 1, {{"extrusion", Vec3{0, 0, -1}}});
    const Outline o = world_outline(*c, 0.01);
    ASSERT_EQ(o.arcs.size(), 1u);
    // The mirrored arc keeps its true centre, at −10 and not at the stored 10.
    EXPECT_DOUBLE_EQ(o.arcs[0].center.x, -10);
}

TEST(PickGeomOutline, ClosedSquareChainsIntoOnePolyline) {
    auto doc = dxf::new_document();
    EntityPtr sq = dxf::add_lwpolyline(doc->modelspace(), {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, "xy", true);
    const auto lines = outline_polylines(world_outline(*sq, 0.01));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FALSE(lines[0].second);
    // Four edges give five points, because the chain ends on the corner where it began.
    ASSERT_EQ(lines[0].first.size(), 5u);
    EXPECT_DOUBLE_EQ(lines[0].first.back().x, lines[0].first.front().x);
    EXPECT_DOUBLE_EQ(lines[0].first.back().y, lines[0].first.front().y);
}

TEST(PickGeomOutline, BulgePolylinePointsFollowTheArc) {
    const auto pts = bulge_polyline_points({{0, 0, -1}, {2, 0, 0}}, false);
    // The 180 degrees are cut into pieces of 4 degrees, the same division as for plain arcs.
    ASSERT_EQ(pts.size(), 46u); // a half circle of 45 pieces
    EXPECT_DOUBLE_EQ(pts.front().x, 0);
    EXPECT_NEAR(pts.back().x, 2, 1e-12);
    for (const Vec2& p : pts) EXPECT_GE(p.y, -1e-12); // a negative bulge runs clockwise, above this chord
}

TEST(PickGeomOutline, MissingBlockIsAPointAndDefinitionPointsAreNotPicked) {
    auto doc = dxf::new_document();
    auto& msp = doc->modelspace();
    EntityPtr ref = dxf::add_blockref(msp, "NOWHERE", {5, 5, 0});
    const Outline o = world_outline(*ref, 0.01);
    // The outline of a missing block is just its insertion point, whereas its box has a size. A
    // click on that spot therefore measures 0.
    ASSERT_EQ(o.pts.size(), 1u);
    EXPECT_NEAR(*pick_distance(*ref, 5, 5, 1), 0.0, 1e-12);

    dxf::DimStyleOverride lin = dxf::add_linear_dim(msp, {50, 30, 0}, {0, 0, 0}, {100, 0, 0});
    dxf::render(lin);
    // The click is right on one of the measured points. The extension lines start a little way
    // off, so the nearest drawn part is farther than the threshold.
    const auto d = pick_distance(*lin.dimension(), 0, 0, 0.5);
    ASSERT_TRUE(d);
    EXPECT_GT(*d, 0.5); // the origin of the measurement is no drawn part
}

TEST(PickGeomOutline, SelfInsertingBlockIsResolvedOnce) {
    auto doc = dxf::new_document();
    auto self = doc->blocks().new_block("SELF");
    dxf::add_line(*self, {0, 0, 0}, {4, 0, 0});
    dxf::add_blockref(*self, "SELF", {100, 100, 0});
    EntityPtr ref = dxf::add_blockref(doc->modelspace(), "SELF", {0, 0, 0});
    const Outline o = world_outline(*ref, 0.01);
    EXPECT_TRUE(o.complete);
    // Only the line of the outer level remains. The inner reference is dropped without marking the
    // outline as incomplete.
    EXPECT_EQ(o.segs.size(), 1u);
}

TEST(PickGeomOutline, BoxMeasures) {
    const Box b{0, 0, 10, 10};
    EXPECT_EQ(box_distance(b, 5, 5), 0.0);
    // An unknown box gives 0, the lowest possible bound, so an entity without a box is not ruled
    // out by its distance.
    EXPECT_EQ(box_distance(std::nullopt, 100, 100), 0.0);
    EXPECT_DOUBLE_EQ(box_distance(b, 13, 5), 3.0);
    EXPECT_DOUBLE_EQ(box_distance(b, 13, 14), 5.0);
    // The pick value is an answer and not a bound, so without a box there is none.
    EXPECT_FALSE(box_pick_distance(std::nullopt, 0, 0, 1));
    // Close to an edge the distance to that edge counts, 0.5 here, because it is below the value
    // for the inside of a face.
    EXPECT_DOUBLE_EQ(*box_pick_distance(b, 0.5, 5, 1), 0.5);
    EXPECT_NEAR(*box_pick_distance(b, 5, 5, 1), face_inside_distance(100, 1), 1e-12);
    // A face of no area gives the lowest inside value, 0.8 of the threshold: 0.8 · 2 = 1.6.
    EXPECT_DOUBLE_EQ(face_inside_distance(0, 2), 1.6);
}

TEST(PickGeomOutline, BulgedHatchBoundaryIsFlattenedWithinTheTolerance) {
    auto doc = dxf::new_document();
    auto h = dxf::add_hatch(doc->modelspace());
    h->add_polyline_path({{-5, 0, 1}, {5, 0, 1}}); // a circle of radius 5 from two half arcs
    const double thr = 0.2;
    const Outline o = world_outline(*h, 0.01);
    ASSERT_EQ(o.faces.size(), 1u);
    // The chords cut off thin slivers, so the area falls a little short of 25π ≈ 78.54; one
    // percent is allowed.
    EXPECT_NEAR(o.faces[0].area, 25 * PI, 25 * PI * 0.01);
    // The corners of the flattened ring lie on the circle itself; only the chords between them run
    // inside.
    for (const Vec2& p : o.faces[0].rings[0]) EXPECT_NEAR(std::hypot(p.x, p.y), 5.0, 1e-9);
    // The true gap is 5.1 − 5 = 0.1. A chord may lie up to 0.01 further in, which the tolerance of
    // 0.011 covers.
    EXPECT_NEAR(*pick_distance(*h, 0, 5.1, thr), 0.1, 0.011);
    EXPECT_NEAR(*pick_distance(*h, 0, 0, thr), face_inside_distance(25 * PI, thr), 0.01 * thr);
    h->set("extrusion", Vec3{0, 0, -1});
    h->paths[0].vertices = {{5, 3, 1}, {15, 3, 1}}; // mirrored: a circle about (−10, 3)
    // The click is 5.1 above the mirrored centre, so the gap is 0.1 again. Without the mirroring
    // the circle would be 20 away.
    const auto d = pick_distance(*h, -10, 8.1, thr);
    ASSERT_TRUE(d);
    EXPECT_NEAR(*d, 0.1, 0.011);
}

TEST(PickDistance, LinesCirclesAndArcsMeasureAsTheirOutlines) {
    auto doc = dxf::new_document();
    auto& ms = doc->modelspace();
    // The fixed seed makes a run repeatable with the same build. The numbers can differ between
    // standard libraries, so the test may not rely on particular values.
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> u(-100, 100), angle(0, 360), radius(0.5, 60);
    std::vector<EntityPtr> entities;
    for (int i = 0; i < 60; ++i) {
        entities.push_back(dxf::add_line(ms, {u(rng), u(rng), 0}, {u(rng), u(rng), 0}));
        entities.push_back(dxf::add_circle(ms, {u(rng), u(rng), 0}, radius(rng)));
        entities.push_back(dxf::add_arc(ms, {u(rng), u(rng), 0}, radius(rng), angle(rng), angle(rng)));
    }
    // Seen from below, an arc runs the other way round in the world.
    entities.push_back(dxf::add_arc(ms, {10, 20, 0}, 30, 10, 100, true, {{"extrusion", Vec3{0, 0, -1}}}));
    // A line of no length has no direction to project on; it must still give a distance, as a
    // point does.
    entities.push_back(dxf::add_line(ms, {5, 5, 0}, {5, 5, 0}));
    for (const EntityPtr& e : entities)
        for (int k = 0; k < 20; ++k) {
            const double x = u(rng), y = u(rng);
            const std::optional<double> d = pick_distance(*e, x, y, 10.0);
            ASSERT_TRUE(d) << e->dxftype();
            // The comparison is exact, with no tolerance, so both routes have to do the same
            // arithmetic. Changing the formula in one of them breaks this test even if the results
            // differ only by rounding.
            EXPECT_EQ(*d, outline_distance(world_outline(*e, 0.5), x, y, 10.0)) << e->dxftype() << " " << x << "," << y;
        }
}
