// The search from one click: the boundary paths it returns, its stages over
// the view, narrowing and growth under a clock the test drives, and the
// entities a spatial index may miss.
#include "modules/draw/hatch_boundary/hatch_boundary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tests/modules/draw/hatch_boundary/fixtures.h"

namespace pelmio::hatch_boundary {
namespace {

using test::add_box;
using test::add_room;
using test::corners;
using test::Drawing;
using test::has_point;
using test::same_path;
constexpr double SEARCH_PI = std::numbers::pi;

/// A clock that moves on by `step` seconds at every reading.
SecondsClock stepping(double step) {
    // The time lives in a shared_ptr, so copies of the returned clock advance one common counter,
    // and the lambda can change it without being mutable.
    auto now = std::make_shared<double>(0.0);
    return [now, step] {
        // The value is read before it moves on: stepping(1.0) yields 0, 1, 2 and so on, while
        // stepping(0.0) stays at 0, so that no time limit can be reached.
        const double t = *now;
        *now += step;
        return t;
    };
}

/// The vertices of a path whose edge is bulged.
std::vector<BulgeVertex> bulged(const BulgePath& p) {
    // A bulge belongs to the edge that leaves its vertex, so each vertex returned here is the
    // start of an arc edge, in path order.
    std::vector<BulgeVertex> out;
    for (const BulgeVertex& v : p)
        if (v.bulge != 0.0) out.push_back(v);
    return out;
}

// Intersects the infinite lines ab and cd. r is the cross product of the two directions and s the
// position along ab, where 0 is a and 1 is b. For a = (0,0), b = (2,0), c = (1,-1), d = (1,1), r
// is 4 and s is 0.5, giving (1,0). Parallel lines make r zero, so callers must pass lines that
// really cross.
Vec2 cross_point(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
    const long double r = (long double)(b.x - a.x) * (d.y - c.y) - (long double)(b.y - a.y) * (d.x - c.x);
    const long double s = ((long double)(c.x - a.x) * (d.y - c.y) - (long double)(c.y - a.y) * (d.x - c.x)) / r;
    return {double(a.x + s * (b.x - a.x)), double(a.y + s * (b.y - a.y))};
}

// No wall ends at a corner here, so the corners cannot be copied from the input and have to be
// computed from the crossings.
TEST(BoundaryPaths, CrossingWallsGiveCornersOnTheLineIntersections) {
    // Four oblique walls, each running 100 past the corners.
    const Vec2 q[4] = {{3.1234567, 1.7654321}, {1003.987654, 41.123457}, {971.5555, 812.4321}, {-21.75, 777.125}};
    Drawing d;
    Vec2 lines[4][2];
    for (int i = 0; i < 4; ++i) {
        const Vec2 a = q[i], b = q[(i + 1) % 4];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        const Vec2 u{(b.x - a.x) / len, (b.y - a.y) / len};
        // u has length 1, so each end moves out by exactly 100 drawing units, whatever the wall's
        // length.
        lines[i][0] = {a.x - 100 * u.x, a.y - 100 * u.y};
        lines[i][1] = {b.x + 100 * u.x, b.y + 100 * u.y};
        dxf::add_line(d.msp(), {lines[i][0].x, lines[i][0].y, 0}, {lines[i][1].x, lines[i][1].y, 0});
    }
    const BoundaryResult r = find_boundary(d.entities(), {500, 400});
    ASSERT_TRUE(r.ok) << r.reason;
    ASSERT_EQ(r.outer.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        // Corner i is where the previous wall meets wall i. Adding 3 instead of subtracting 1
        // keeps the index from going negative: corner 0 uses walls 3 and 0.
        const Vec2 expected = cross_point(lines[(i + 3) % 4][0], lines[(i + 3) % 4][1], lines[i][0], lines[i][1]);
        // The path may start at any corner, so each expected corner is looked for among all
        // vertices rather than compared by position.
        bool found = false;
        for (const BulgeVertex& v : r.outer) {
            EXPECT_EQ(v.bulge, 0.0);
            // The grid of this stage is about 1e-5; a recomputed corner is a few ulps off at most.
            found |= std::abs(v.point.x - expected.x) < 1e-10 && std::abs(v.point.y - expected.y) < 1e-10;
        }
        EXPECT_TRUE(found) << "corner " << i;
    }
}

TEST(BoundaryPaths, WallsMeetingEndToEndKeepTheirEndPointsBitForBit) {
    // These coordinates are deliberately uneven, and the first wall is only almost horizontal, so
    // a result snapped to a grid would not reproduce them.
    const std::vector<Vec2> q{{0.1, 0.7}, {1234.5671, 0.70000001}, {1234.56789, 987.654321}, {0.3333333, 987.1}};
    Drawing d;
    for (std::size_t i = 0; i < 4; ++i) {
        const Vec2 a = q[i], b = q[(i + 1) % 4];
        if (i == 0) {
            // One wall drawn as two collinear lines meeting end to end: one straight edge.
            const Vec2 m{(a.x + b.x) / 2, (a.y + b.y) / 2};
            dxf::add_line(d.msp(), {a.x, a.y, 0}, {m.x, m.y, 0});
            dxf::add_line(d.msp(), {m.x, m.y, 0}, {b.x, b.y, 0});
        } else {
            dxf::add_line(d.msp(), {a.x, a.y, 0}, {b.x, b.y, 0});
        }
    }
    const BoundaryResult r = find_boundary(d.entities(), {600, 500});
    ASSERT_TRUE(r.ok) << r.reason;
    // Five lines but four vertices: the joint at the middle of the first wall must be merged away,
    // although m is itself rounded and may lie slightly off the exact line.
    ASSERT_EQ(r.outer.size(), 4u);
    for (const Vec2& v : corners(r.outer)) EXPECT_TRUE(has_point(q, v)) << v.x << "," << v.y;
}

TEST(BoundaryPaths, ArcSidesBecomeBulgedEdgesWithoutChordVertices) {
    {
        SCOPED_TRACE("a quarter disc: its 90° side is one edge of bulge tan(22.5°)");
        Drawing d;
        dxf::add_line(d.msp(), {0, 0, 0}, {10, 0, 0});
        dxf::add_arc(d.msp(), {0, 0, 0}, 10, 0, 90);
        dxf::add_line(d.msp(), {0, 10, 0}, {0, 0, 0});
        const BoundaryResult r = find_boundary(d.entities(), {3, 3});
        ASSERT_TRUE(r.ok) << r.reason;
        ASSERT_EQ(r.outer.size(), 3u);
        const std::vector<BulgeVertex> arcs = bulged(r.outer);
        ASSERT_EQ(arcs.size(), 1u);
        // A bulge is the tangent of a quarter of the sweep: 90° / 4 = 22.5°, which is pi / 8. The
        // positive sign means the outer path takes the arc counter-clockwise.
        EXPECT_NEAR(arcs[0].bulge, std::tan(SEARCH_PI / 8), 1e-12);
        // Going counter-clockwise, the arc edge starts where the bottom line ends, and that end
        // point is expected exactly.
        EXPECT_EQ(arcs[0].point.x, 10.0);
        EXPECT_EQ(arcs[0].point.y, 0.0);
        // The area must follow the true arc, 78.54 here. The triangle between the three vertices
        // alone has only 50.
        EXPECT_NEAR(r.area, SEARCH_PI * 100 / 4, 1e-9);
    }
    {
        SCOPED_TRACE("a region under 200° of arc: 2 bulged edges of 100°");
        Drawing d;
        // The arc runs from -10° counter-clockwise to 190°, and the line below closes it as a
        // chord. The outer path therefore has three edges: the chord and two halves of the arc.
        dxf::add_arc(d.msp(), {0, 0, 0}, 10, -10, 190);
        const double a0 = -10 * SEARCH_PI / 180, a1 = 190 * SEARCH_PI / 180;
        dxf::add_line(d.msp(), {10 * std::cos(a1), 10 * std::sin(a1), 0}, {10 * std::cos(a0), 10 * std::sin(a0), 0});
        const BoundaryResult r = find_boundary(d.entities(), {0, 3});
        ASSERT_TRUE(r.ok) << r.reason;
        ASSERT_EQ(r.outer.size(), 3u);
        const std::vector<BulgeVertex> arcs = bulged(r.outer);
        ASSERT_EQ(arcs.size(), 2u);
        for (const BulgeVertex& v : arcs) EXPECT_NEAR(v.bulge, std::tan(100.0 / 4 * SEARCH_PI / 180), 1e-12);
        // The area of a circular segment is r² (sweep - sin sweep) / 2. At 200° the sine is
        // negative, about -0.342, so the result of about 191.6 exceeds the half disc's 157.1, as
        // it should.
        const double sweep = 200 * SEARCH_PI / 180;
        EXPECT_NEAR(r.area, 100 * (sweep - std::sin(sweep)) / 2, 1e-9);
    }
}

TEST(BoundaryPaths, FreeShapesInsideAreIslandsAndTouchingOnesAreNot) {
    {
        SCOPED_TRACE("a free circle: an island of two clockwise half circles");
        Drawing d;
        add_room(d.msp(), 0, 0, 100, 100);
        dxf::add_circle(d.msp(), {50, 50, 0}, 10);
        const BoundaryResult r = find_boundary(d.entities(), {20, 20});
        ASSERT_TRUE(r.ok) << r.reason;
        ASSERT_EQ(r.islands.size(), 1u);
        ASSERT_EQ(r.islands[0].size(), 2u);
        for (const BulgeVertex& v : r.islands[0]) {
            // A half circle has a bulge of tan(180° / 4) = 1, and the minus sign marks the
            // clockwise direction, opposite to the outer path.
            EXPECT_NEAR(v.bulge, -1.0, 1e-12);
            // Only the distance to the centre is checked, so the circle may be split at any angle.
            EXPECT_NEAR(std::hypot(v.point.x - 50, v.point.y - 50), 10.0, 1e-6);
        }
        // The reported area is net of the islands: 10000 - 314.16.
        EXPECT_NEAR(r.area, 10000 - SEARCH_PI * 100, 1e-6);
        BoundaryOptions no_islands;
        no_islands.keep_islands = false;
        const BoundaryResult whole = find_boundary(d.entities(), {20, 20}, no_islands);
        ASSERT_TRUE(whole.ok);
        EXPECT_TRUE(whole.islands.empty());
        EXPECT_DOUBLE_EQ(whole.area, 10000.0);
    }
    {
        SCOPED_TRACE("a column touching the wall: the outer path goes around it");
        Drawing d;
        add_room(d.msp(), 0, 0, 100, 100);
        // The column's left side lies on the wall x = 0 from y = 40 to 60. The path then has the
        // room's 4 corners and the column's 4, and loses 10 x 20 = 200 of area.
        add_box(d.msp(), 0, 40, 10, 60);
        const BoundaryResult r = find_boundary(d.entities(), {50, 50});
        ASSERT_TRUE(r.ok) << r.reason;
        EXPECT_TRUE(r.islands.empty());
        EXPECT_EQ(r.outer.size(), 8u);
        EXPECT_DOUBLE_EQ(r.area, 10000.0 - 200.0);
    }
}

TEST(BoundaryPaths, DoorGapIsClosedOnlyByABridgeLongerThanIt) {
    // A room whose bottom wall has a door gap of 5, from x = 40 to 45.
    for (const auto& [tol, ok] : {std::pair{0.0, false}, std::pair{4.0, false}, std::pair{6.0, true}}) {
        Drawing d;
        dxf::add_line(d.msp(), {0, 0, 0}, {40, 0, 0});
        dxf::add_line(d.msp(), {45, 0, 0}, {100, 0, 0});
        dxf::add_line(d.msp(), {100, 0, 0}, {100, 80, 0});
        dxf::add_line(d.msp(), {100, 80, 0}, {0, 80, 0});
        dxf::add_line(d.msp(), {0, 80, 0}, {0, 0, 0});
        BoundaryOptions o;
        // Tolerances of 0 and 4 are below the gap of 5 and leave the room open, while 6 is enough
        // to close it.
        o.gap_tolerance = tol;
        const BoundaryResult r = find_boundary(d.entities(), {50, 40}, o);
        EXPECT_EQ(r.ok, ok) << tol;
        if (ok) {
            // The number of bridges is not fixed, only that the gap was closed by at least one.
            EXPECT_GE(r.bridges, 1u);
            // The gap lies in the straight bottom wall, so bridging it restores the full 100 x 80
            // rectangle.
            EXPECT_NEAR(r.area, 8000.0, 1e-3);
        } else {
            EXPECT_EQ(r.reason, "not_found");
            EXPECT_EQ(r.message, "囲まれた範囲が見つかりません。線の端が離れている所があるかもしれません");
        }
    }
}

TEST(BoundarySearch, AClickOnAWallIsOnTheLine) {
    Drawing d;
    add_room(d.msp(), 0, 0, 100, 100);
    const BoundaryResult r = find_boundary(d.entities(), {50, 0});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.reason, "on_line");
    EXPECT_EQ(r.message, "線の上をクリックしました。囲まれた範囲の内側をクリックしてください");
}

TEST(BoundarySearch, ARoomWithAColumnHasItsAreaLessTheColumn) {
    Drawing d;
    add_room(d.msp(), 0, 0, 10, 10);
    add_box(d.msp(), 4, 4, 6, 6);
    // The click lies between the wall and the column, so the column is a hole in the region: 100 -
    // 2 x 2 = 96.
    const BoundaryResult kept = find_boundary(d.entities(), {1, 1});
    ASSERT_TRUE(kept.ok);
    EXPECT_DOUBLE_EQ(kept.area, 96.0);
    ASSERT_EQ(kept.islands.size(), 1u);
    EXPECT_EQ(kept.islands[0].size(), 4u);
    BoundaryOptions o;
    o.keep_islands = false;
    const BoundaryResult whole = find_boundary(d.entities(), {1, 1}, o);
    ASSERT_TRUE(whole.ok);
    EXPECT_DOUBLE_EQ(whole.area, 100.0);
}

TEST(BoundarySearch, UnusablePointsAndMissingRectanglesAreNotFound) {
    Drawing d;
    add_room(d.msp(), 0, 0, 10, 10);
    for (const Vec2 p : {Vec2{std::nan(""), 1}, Vec2{1, INFINITY}}) {
        const BoundaryResult r = find_boundary(d.entities(), p);
        EXPECT_EQ(r.reason, "not_found");
        // No stage ran at all: a point with a NaN or infinite coordinate is turned down before the
        // search begins.
        EXPECT_EQ(r.stages, 0);
    }
    // A query and neither a view nor an extent: no rectangle to start from.
    BoundaryOptions o;
    // This query ignores the rectangle and hands over the whole room, which does enclose (5,5).
    // The not_found below thus comes from the missing start rectangle and not from missing
    // entities. The lambda holds d by reference, so d must outlive o.
    o.query = [&](double, double, double, double, const std::function<void(const EntityPtr&)>& take) {
        for (const EntityPtr& e : d.entities()) take(e);
    };
    EXPECT_EQ(find_boundary({}, {5, 5}, o).reason, "not_found");
    // Outside every closed shape: not found once the drawing is covered.
    const BoundaryResult outside = find_boundary(d.entities(), {50, 50});
    EXPECT_EQ(outside.reason, "not_found");
    // At least one stage separates this real search from the early refusals above.
    EXPECT_GE(outside.stages, 1);
}

TEST(BoundarySearch, AVisibleRoomTakesOneStageAndALargerOneGrows) {
    Drawing d;
    add_room(d.msp(), 0, 0, 100, 100);
    add_room(d.msp(), 1000, 0, 3000, 2000);
    BoundaryOptions o;
    o.view_rect = Box{-10, -10, 200, 150};
    const BoundaryResult small = find_boundary(d.entities(), {50, 50}, o);
    ASSERT_TRUE(small.ok);
    EXPECT_EQ(small.stages, 1);
    // The view is 50 wide and lies wholly inside the room, whose nearest walls are 920 from the
    // click, so the first stage sees no wall. The exact number of growth steps is left open.
    o.view_rect = Box{1900, 900, 1950, 950};
    const BoundaryResult large = find_boundary(d.entities(), {1920, 920}, o);
    ASSERT_TRUE(large.ok) << large.reason;
    EXPECT_GT(large.stages, 2);
    EXPECT_DOUBLE_EQ(large.area, 2000.0 * 2000.0);
    // A view beside the click: the search starts from a square of the view's
    // larger side around the click, which holds the small room.
    o.view_rect = Box{500, 500, 700, 560};
    // The view is 200 by 60, so the square has a side of 200 and spans -50 to 150 on both axes,
    // enough for the room from 0 to 100.
    const BoundaryResult beside = find_boundary(d.entities(), {50, 50}, o);
    ASSERT_TRUE(beside.ok);
    EXPECT_EQ(beside.stages, 1);
}

/// A room of 100 around the click and, elsewhere in the view, a bundle of
/// short lines: too much for a segment budget of 200.
Drawing crowded_view() {
    Drawing d;
    add_room(d.msp(), 0, 0, 100, 100);
    // The lines stand at x = -3000 to -1005 and y = 2000 to 2010, well away from the room but
    // inside the view used below. Together with the room's walls they make more than 400 segments.
    for (int i = 0; i < 400; ++i) dxf::add_line(d.msp(), {-3000.0 + i * 5, 2000, 0}, {-3000.0 + i * 5, 2010, 0});
    return d;
}

TEST(BoundarySearch, ACrowdedViewNarrowsToTheRoomOrEndsTooMany) {
    const Drawing d = crowded_view();
    BoundaryOptions o;
    o.view_rect = Box{-4000, -4000, 4000, 4000};
    o.max_segments = 200;
    // With the clock standing still, the segment budget alone decides the outcome: the first stage
    // goes over it and the second, narrowed one finds the room.
    const BoundaryResult narrowed = find_boundary(d.entities(), {50, 50}, o, stepping(0.0));
    ASSERT_TRUE(narrowed.ok) << narrowed.reason;
    EXPECT_EQ(narrowed.stages, 2);
    EXPECT_DOUBLE_EQ(narrowed.area, 10000.0);
    // Time runs out after the first narrowing: the reason is the crowd, not the distance.
    const BoundaryResult late = find_boundary(d.entities(), {50, 50}, o, stepping(1.0));
    EXPECT_EQ(late.reason, "too_many");
    EXPECT_EQ(late.message, "図形が多すぎます。拡大してからクリックしてください");
    EXPECT_EQ(late.stages, 1);
    // A crowd that no narrowing gets rid of: the bundle lies over the click.
    Drawing dense;
    for (int i = 0; i < 400; ++i) {
        // 400 lines crossing just above the click: any square around it holds them all.
        const double t = i * SEARCH_PI / 400;
        // The angles cover only half a turn because each line runs through the centre to both
        // sides; a full turn would draw every line twice.
        dxf::add_line(dense.msp(), {0.5 + 5 * std::cos(t), 0.2001 + 5 * std::sin(t), 0},
                      {0.5 - 5 * std::cos(t), 0.2001 - 5 * std::sin(t), 0});
    }
    o.view_rect = Box{-10, -10, 10, 10};
    const BoundaryResult hopeless = find_boundary(dense.entities(), {0.5, 0.2}, o, stepping(0.0));
    EXPECT_EQ(hopeless.reason, "too_many");
    // The view itself plus every narrowing allowed: with time standing still, it is the limit on
    // narrowings that ends the search.
    EXPECT_EQ(hopeless.stages, 1 + MAX_SHRINKS);
}

TEST(BoundarySearch, GrowthWithoutNarrowingEndsLimited) {
    Drawing d;
    // The walls are 5000 from the click and the view reaches only 100, so success would need
    // several steps of growth.
    add_room(d.msp(), 0, 0, 10000, 10000);
    BoundaryOptions o;
    o.view_rect = Box{4900, 4900, 5100, 5100};
    // Out of time at the second stage.
    const BoundaryResult timed = find_boundary(d.entities(), {5000, 5000}, o, stepping(1.0));
    // The reason is limited, not not_found, because the drawing was not searched to its edge, and
    // not too_many, because the first rectangle was never over the budget.
    EXPECT_EQ(timed.reason, "limited");
    EXPECT_EQ(timed.stages, 1);
    EXPECT_EQ(timed.message, "見えている範囲の近くでは、囲まれた範囲が見つかりません。図形が多いので、その外は調べていません。"
                             "線の端が離れている所があるかもしれません");
    // Growing into a crowd beyond the view.
    for (int i = 0; i < 400; ++i) dxf::add_line(d.msp(), {5300.0 + i, 5000, 0}, {5300.0 + i, 5010, 0});
    // The crowd starts at x = 5300, 200 beyond the view's right edge, so the first stage stays
    // within the budget and only growth runs into it.
    o.max_segments = 200;
    const BoundaryResult crowd = find_boundary(d.entities(), {5000, 5000}, o, stepping(0.0));
    EXPECT_EQ(crowd.reason, "limited");
    EXPECT_GT(crowd.stages, 1);
}

TEST(BoundarySearch, TwoRunsGiveIdenticalPaths) {
    Drawing d;
    add_room(d.msp(), 0, 0, 1000, 700, 50);
    dxf::add_line(d.msp(), {400, -50, 0}, {400, 750, 0});
    dxf::add_circle(d.msp(), {200, 300, 0}, 55.5);
    dxf::add_arc(d.msp(), {1000, 350, 0}, 200, 270, 90);
    dxf::add_ellipse(d.msp(), {700, 350, 0}, {80, 30, 0}, 0.4);
    for (int i = 0; i < 30; ++i) dxf::add_line(d.msp(), {420.0 + i * 17, 0, 0}, {430.0 + i * 17, 700, 0});
    // The clicks fall left of the line at x = 400, in the half disc outside the right wall, and in
    // the ellipse cut by slanted lines, so straight, arc and ellipse edges are all compared.
    for (const Vec2 click : {Vec2{100, 100}, Vec2{1100, 350}, Vec2{700, 350}}) {
        const BoundaryResult a = find_boundary(d.entities(), click);
        const BoundaryResult b = find_boundary(d.entities(), click);
        ASSERT_TRUE(a.ok) << a.reason << " " << click.x;
        EXPECT_TRUE(same_path(a.outer, b.outer));
        ASSERT_EQ(a.islands.size(), b.islands.size());
        for (std::size_t i = 0; i < a.islands.size(); ++i) EXPECT_TRUE(same_path(a.islands[i], b.islands[i]));
        // Compared without tolerance: even summing the same edges in another order could change
        // the last bits.
        EXPECT_EQ(a.area, b.area);
    }
}

TEST(BoundarySearch, ARoomFarFromTheOriginIsFoundWithoutOverflow) {
    // At x = 1e15 a coordinate divided by the grid passes every integer type.
    Drawing d;
    // For scale: divided by a grid of 1e-5 this would be 1e20, while a 64-bit signed integer ends
    // near 9.2e18.
    const double x0 = 1e15;
    add_room(d.msp(), x0, 0, x0 + 1000, 800);
    dxf::add_circle(d.msp(), {x0 + 500, 400, 0}, 50);
    // This arc bulges outward from the right wall and ends on it at y = 300 and 500. Those
    // touching points must not remain as vertices, hence the outer size of 4 below.
    dxf::add_arc(d.msp(), {x0 + 1000, 400, 0}, 100, 270, 90);
    BoundaryOptions o;
    o.view_rect = Box{x0 - 100, -100, x0 + 1200, 900};
    o.gap_tolerance = 1.0;
    const BoundaryResult r = find_boundary(d.entities(), {x0 + 200, 200}, o);
    ASSERT_TRUE(r.ok) << r.reason << " " << r.detail;
    EXPECT_EQ(r.outer.size(), 4u);
    ASSERT_EQ(r.islands.size(), 1u);
    // Doubles there fall on a grid of 1/8: the island's circle is only that exact.
    EXPECT_NEAR(r.area, 800000.0 - SEARCH_PI * 2500, 50.0);
    // The drawing's extent alone, with no view: the same answer.
    const BoundaryResult whole = find_boundary(d.entities(), {x0 + 200, 200});
    // Only success is compared here, and this run also has no gap tolerance.
    EXPECT_EQ(whole.ok, r.ok);
}

TEST(IndexBlindEntities, PicksBulgesArraysAndCurvesUnlessTooManyCurves) {
    Drawing d;
    auto& msp = d.msp();
    dxf::add_line(msp, {0, 0, 0}, {1, 0, 0});
    // With a chord of 5 and a bulge of 0.5 the arc rises 0.5 x 5 / 2 = 1.25 from the chord, yet
    // both vertices have y = 0, so a box around the vertices alone would miss it. The name hides
    // the helper bulged() in this test.
    const EntityPtr bulged = dxf::add_lwpolyline(msp, {{0, 0, 0, 0, 0.5}, {5, 0}}, "xyseb");
    dxf::add_lwpolyline(msp, {{0, 0, 0, 0, 0}, {5, 0, 0, 0, 0.5}}, "xyseb"); // bulge on the last vertex of an open one
    // A negative bulge counts as well; the straight polyline after it must not be picked.
    const EntityPtr old_style = dxf::add_polyline2d(msp, {{0, 0, 0}, {5, 0, -0.3}, {5, 5, 0}});
    dxf::add_polyline2d(msp, {{0, 0, 0}, {5, 0, 0}});
    auto blk = d.doc->blocks().new_block("B");
    dxf::add_line(*blk, {0, 0, 0}, {1, 0, 0});
    dxf::add_blockref(msp, "B", {0, 0, 0});
    // The row count alone marks this as an array; no spacing is given. The plain insert before it
    // is left out.
    const EntityPtr grid = dxf::add_blockref(msp, "B", {0, 0, 0}, {{"row_count", std::int64_t{2}}});
    const EntityPtr ellipse = dxf::add_ellipse(msp, {0, 0, 0}, {3, 0, 0}, 0.5);
    const EntityPtr spline = dxf::add_spline(msp, {{0, 0, 0}, {1, 2, 0}, {3, 1, 0}, {4, 4, 0}});
    // The result keeps the drawing's order, so this comparison depends on the order of the calls
    // above.
    EXPECT_EQ(index_blind_entities(d.entities()), (std::vector<EntityPtr>{bulged, old_style, grid, ellipse, spline}));
    // Two curves exceed a limit of 1, and then both are dropped rather than cut down to one.
    // Bulged polylines and arrays do not count towards the limit and stay.
    EXPECT_EQ(index_blind_entities(d.entities(), 1), (std::vector<EntityPtr>{bulged, old_style, grid}));

    Drawing many;
    // One curve more than the default limit, which the two checks below place at 2000.
    for (int i = 0; i < 2001; ++i) dxf::add_ellipse(many.msp(), {i * 10.0, 0, 0}, {3, 0, 0}, 0.5);
    EXPECT_TRUE(index_blind_entities(many.entities()).empty());
    dxf::BlockLayout& msp2 = many.msp();
    // Removing the last ellipse leaves exactly 2000, which is still within the limit, so all of
    // them come back.
    msp2.delete_entity(msp2[msp2.size() - 1]);
    EXPECT_EQ(index_blind_entities(many.entities()).size(), 2000u);
}

} // namespace
} // namespace pelmio::hatch_boundary
