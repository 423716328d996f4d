// Polyline vertex arithmetic: edge geometry, inserting and deleting vertices
// (shape-keeping edits undo each other), opening and closing, the refusals,
// pieces, the join tolerance and chaining.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "modules/edit/pline_edit/pline_edit.h"

namespace pelmio::pline_edit {
namespace {

using dxf::PI;

/// The message of the refusal, or "" when the call went through.
template <class F>
std::string refusal(F&& f) {
    try {
        f();
    } catch (const PlineEditError& e) {
        return e.what();
    }
    return "";
}

void expect_vertices_near(const Vertices& got, const Vertices& want, double tol) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, tol) << "vertex " << i;
        EXPECT_NEAR(got[i].y, want[i].y, tol) << "vertex " << i;
        EXPECT_NEAR(got[i].start_width, want[i].start_width, tol) << "vertex " << i;
        EXPECT_NEAR(got[i].end_width, want[i].end_width, tol) << "vertex " << i;
        EXPECT_NEAR(got[i].bulge, want[i].bulge, tol) << "vertex " << i;
    }
}

const Vertices HALF_CIRCLE{{0, 0, 0, 0, 1}, {2, 0, 0, 0, 0}};

TEST(PlineEditEdges, CountFollowsVerticesAndClosure) {
    struct Case { std::size_t n; bool closed; std::size_t edges; };
    for (const Case& c : {Case{0, false, 0}, Case{1, true, 0}, Case{2, false, 1}, Case{2, true, 2}, Case{5, false, 4},
                          Case{5, true, 5}}) {
        EXPECT_EQ(edge_count(c.n, c.closed), c.edges) << c.n << " closed " << c.closed;
    }
    const Vertices tri{{0, 0, 0, 0, 0.5}, {1, 0}, {0, 1}};
    const Edge closing = edge(tri, 2, true);
    EXPECT_EQ(closing.p0, Point(0, 1));
    EXPECT_EQ(closing.p1, Point(0, 0));
    EXPECT_EQ(edge(tri, 0, false).bulge, 0.5);
    EXPECT_THROW(edge(tri, 2, false), std::out_of_range);
}

TEST(PlineEditEdges, ArcOfABulge) {
    const std::optional<dxf::Arc> half = arc_of({0, 0}, {2, 0}, 1.0);
    ASSERT_TRUE(half);
    EXPECT_NEAR(half->center.x, 1.0, 1e-12);
    EXPECT_NEAR(half->center.y, 0.0, 1e-12);
    EXPECT_NEAR(half->radius, 1.0, 1e-12);
    EXPECT_NEAR(std::abs(half->start), PI, 1e-12);
    EXPECT_NEAR(half->sweep, PI, 1e-12);
    // The half circle runs through (1, −1).
    const Point mid = point_on_edge({0, 0}, {2, 0}, 1.0, 0.5);
    EXPECT_NEAR(mid.x, 1.0, 1e-12);
    EXPECT_NEAR(mid.y, -1.0, 1e-12);

    const std::optional<dxf::Arc> flat = arc_of({0, 0}, {2, 0}, 0.5);
    ASSERT_TRUE(flat);
    EXPECT_NEAR(flat->center.x, 1.0, 1e-12);
    EXPECT_NEAR(flat->center.y, 0.75, 1e-12);
    EXPECT_NEAR(flat->radius, 1.25, 1e-12);

    // A bulge below BULGE_EPS and coincident ends are straight.
    EXPECT_FALSE(arc_of({0, 0}, {2, 0}, 1e-13));
    EXPECT_FALSE(arc_of({3, 3}, {3, 3}, 1.0));
    EXPECT_DOUBLE_EQ(edge_length({0, 0}, {2, 0}, 1e-13), 2.0);
    EXPECT_NEAR(edge_length({0, 0}, {2, 0}, 1.0), PI, 1e-12);
}

TEST(PlineEditEdges, NearestPointOnStraightAndArcEdges) {
    EdgePoint p = nearest_on_edge({0, 0}, {10, 0}, 0.0, {3, 4});
    EXPECT_NEAR(p.t, 0.3, 1e-12);
    EXPECT_NEAR(p.distance, 4.0, 1e-12);
    p = nearest_on_edge({0, 0}, {10, 0}, 0.0, {-5, 0});
    EXPECT_EQ(p.t, 0.0);
    p = nearest_on_edge({2, 2}, {2, 2}, 0.0, {5, 6});
    EXPECT_EQ(p.t, 0.0);
    EXPECT_NEAR(p.distance, 5.0, 1e-12);

    // Below the lower half circle: the middle of the arc.
    p = nearest_on_edge({0, 0}, {2, 0}, 1.0, {1, -3});
    EXPECT_NEAR(p.t, 0.5, 1e-12);
    EXPECT_NEAR(p.distance, 2.0, 1e-12);
    // Above it, outside its span: the nearer end wins, the start on a tie.
    p = nearest_on_edge({0, 0}, {2, 0}, 1.0, {1, 3});
    EXPECT_EQ(p.t, 0.0);
    EXPECT_EQ(p.point, Point(0, 0));
    p = nearest_on_edge({0, 0}, {2, 0}, 1.0, {1.5, 3});
    EXPECT_EQ(p.t, 1.0);
    // A clockwise arc is measured in its own sense.
    p = nearest_on_edge({0, 0}, {2, 0}, -1.0, {1, 2});
    EXPECT_NEAR(p.t, 0.5, 1e-12);
    EXPECT_NEAR(p.distance, 1.0, 1e-12);
}

TEST(PlineEditEdges, FlatteningStepsAtMostTenDegrees) {
    struct Case { double sweep_deg; std::size_t pieces; };
    for (const Case& c : {Case{10, 2}, Case{90, 9}, Case{180, 18}, Case{-90, 9}}) {
        const double b = bulge_from_sweep(c.sweep_deg * PI / 180.0);
        const std::vector<Point> pts = flatten_edge({0, 0}, {5, 0}, b);
        EXPECT_EQ(pts.size(), c.pieces + 1) << c.sweep_deg;
        // The ends are the edge's own points, never recomputed.
        EXPECT_EQ(pts.front(), Point(0, 0));
        EXPECT_EQ(pts.back(), Point(5, 0));
    }
    EXPECT_EQ(flatten_edge({0, 0}, {5, 0}, 0.0).size(), 2u);

    const Vertices square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const std::vector<Point> ring = flatten(square, true);
    ASSERT_EQ(ring.size(), 5u);
    EXPECT_EQ(ring.back(), ring.front());
    EXPECT_EQ(flatten(square, false).size(), 4u);
    EXPECT_TRUE(flatten(Vertices{{1, 1}}, true).empty());
}

TEST(PlineEditEdges, BulgesThroughThreePoints) {
    auto [a, b] = bulges_through({0, 0}, {1, 1}, {2, 0});
    EXPECT_NEAR(a, -0.41421356, 1e-8);
    EXPECT_NEAR(b, -0.41421356, 1e-8);
    std::tie(a, b) = bulges_through({0, 0}, {1, -1}, {2, 0});
    EXPECT_NEAR(a, 0.41421356, 1e-8);
    EXPECT_NEAR(b, 0.41421356, 1e-8);
    // On one line, or coinciding: two straight edges.
    EXPECT_EQ(bulges_through({0, 0}, {1, 1}, {2, 2}), std::make_pair(0.0, 0.0));
    EXPECT_EQ(bulges_through({1, 1}, {1, 1}, {1, 1}), std::make_pair(0.0, 0.0));
}

TEST(PlineEditEdges, NearestEdgeAndVertexPreferLowerIndexOnTies) {
    const Vertices square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    std::optional<EdgeHit> e = nearest_edge(square, true, {5, 5});  // equal to all four edges
    ASSERT_TRUE(e);
    EXPECT_EQ(e->edge, 0u);
    e = nearest_edge(square, true, {-1, 5});
    ASSERT_TRUE(e);
    EXPECT_EQ(e->edge, 3u);  // the closing edge
    EXPECT_NEAR(e->t, 0.5, 1e-12);
    e = nearest_edge(square, false, {-1, 5});
    ASSERT_TRUE(e);
    EXPECT_NE(e->edge, 3u);
    EXPECT_FALSE(nearest_edge(Vertices{{1, 1}}, false, {0, 0}));

    std::optional<VertexHit> v = nearest_vertex(square, {5, 5});
    ASSERT_TRUE(v);
    EXPECT_EQ(v->index, 0u);
    v = nearest_vertex(square, {9, 11});
    ASSERT_TRUE(v);
    EXPECT_EQ(v->index, 2u);
    EXPECT_FALSE(nearest_vertex({}, {0, 0}));
}

TEST(PlineEditInsert, SplittingAnArcKeepsTheCircle) {
    expect_vertices_near(insert_vertex(HALF_CIRCLE, false, 0, 0.5),
                         {{0, 0, 0, 0, 0.41421356237}, {1, -1, 0, 0, 0.41421356237}, {2, 0, 0, 0, 0}}, 1e-10);
    const Vertices quarter = insert_vertex(HALF_CIRCLE, false, 0, 0.25);
    ASSERT_EQ(quarter.size(), 3u);
    EXPECT_NEAR(quarter[0].bulge, 0.19891237, 1e-8);
    EXPECT_NEAR(quarter[1].bulge, 0.66817864, 1e-8);
    // Both pieces lie on the circle of before.
    const std::optional<dxf::Arc> a = arc_of(quarter[0].xy(), quarter[1].xy(), quarter[0].bulge);
    const std::optional<dxf::Arc> b = arc_of(quarter[1].xy(), quarter[2].xy(), quarter[1].bulge);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(same_circle(*a, *b));
    EXPECT_NEAR(a->radius, 1.0, 1e-12);
}

TEST(PlineEditInsert, WidthAtTheNewVertexFollowsTheParameter) {
    const Vertices wide{{0, 0, 2, 4, 0}, {10, 0, 0, 0, 0}};
    const Vertices got = insert_vertex(wide, false, 0, 0.25);
    expect_vertices_near(got, {{0, 0, 2, 2.5, 0}, {2.5, 0, 2.5, 4, 0}, {10, 0, 0, 0, 0}}, 1e-12);
}

TEST(PlineEditInsert, ThenDeleteGivesBackTheList) {
    struct Case { const char* name; Vertices points; bool closed; std::size_t edge; double t; };
    const Case cases[] = {
        {"half circle", {{0, 0, 1, 3, 1}, {2, 0, 0, 0, 0}}, false, 0, 0.3},
        {"clockwise arc", {{0, 0, 0, 0, -0.7}, {5, 1, 0, 0, 0}}, false, 0, 0.8},
        {"closed arcs", {{0, 0, 0, 0, 0.4}, {4, 0, 1, 2, -0.2}, {2, 3, 0, 0, 0.9}}, true, 2, 0.5},
        {"straight", {{0, 0, 0.5, 0.5, 0}, {10, 0}, {10, 10}}, false, 1, 0.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vertices inserted = insert_vertex(c.points, c.closed, c.edge, c.t);
        expect_vertices_near(delete_vertex(inserted, c.closed, c.edge + 1), c.points, 1e-12);
    }
}

TEST(PlineEditInsert, TargetPointsBendTheEdge) {
    // A straight edge bends through the point.
    Vertices got = insert_vertex({{0, 0}, {10, 0}}, false, 0, 0.5, Point{5, 3});
    expect_vertices_near(got, {{0, 0}, {5, 3}, {10, 0}}, 1e-12);
    // An arc edge runs through its ends and the point.
    got = insert_vertex(HALF_CIRCLE, false, 0, 0.5, Point{1, -2});
    ASSERT_EQ(got.size(), 3u);
    const std::optional<dxf::Arc> a = arc_of(got[0].xy(), got[1].xy(), got[0].bulge);
    const std::optional<dxf::Arc> b = arc_of(got[1].xy(), got[2].xy(), got[1].bulge);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(same_circle(*a, *b));
    // On the line through the ends of an arc edge: two straight edges.
    got = insert_vertex(HALF_CIRCLE, false, 0, 0.5, Point{1, 0});
    EXPECT_EQ(got[0].bulge, 0.0);
    EXPECT_EQ(got[1].bulge, 0.0);
    // A bulge of 1e-13 is straight.
    got = insert_vertex({{0, 0, 0, 0, 1e-13}, {2, 0}}, false, 0, 0.5);
    EXPECT_EQ(got[0].bulge, 0.0);
    EXPECT_EQ(got[1].bulge, 0.0);
    // The closing edge's new vertex is the new last one.
    got = insert_vertex({{0, 0}, {10, 0}, {10, 10}}, true, 2, 0.5);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got.back().xy(), Point(5, 5));
}

TEST(PlineEditInsert, Refusals) {
    const Vertices line{{0, 0}, {10, 0}};
    struct Case { const char* name; std::size_t edge; double t; std::optional<Point> at; const char* message; };
    const char* near_end = "辺の端 (頂点) のすぐそばです。頂点と頂点の間をクリックしてください";
    const char* same_place = "隣の頂点と同じ位置です。別の位置をクリックしてください";
    for (const Case& c : {Case{"no edge", 1, 0.5, std::nullopt, "そこには辺がありません"},
                          Case{"near start", 0, 0.0000005, std::nullopt, near_end},
                          Case{"near end", 0, 0.9999995, std::nullopt, near_end},
                          Case{"not a number", 0, std::nan(""), std::nullopt, near_end},
                          Case{"near end with a target", 0, 1.0, Point{5, 5}, near_end},
                          Case{"at the start", 0, 0.5, Point{0, 0.000001}, same_place},
                          Case{"at the end", 0, 0.5, Point{10, 0}, same_place}}) {
        Vertices before = line;
        EXPECT_EQ(refusal([&] { insert_vertex(before, false, c.edge, c.t, c.at); }), c.message) << c.name;
        EXPECT_EQ(before, line);
    }
}

TEST(PlineEditDelete, MergesNeighbouringEdges) {
    const Vertices open3{{0, 0, 1, 2, 0.3}, {5, 0, 3, 4, 0.6}, {10, 0, 5, 6, 0.9}};
    // First vertex: the second keeps its own data.
    expect_vertices_near(delete_vertex(open3, false, 0), {{5, 0, 3, 4, 0.6}, {10, 0, 5, 6, 0.9}}, 0);
    // Last vertex: the new last bulge is 0, widths stay.
    expect_vertices_near(delete_vertex(open3, false, 2), {{0, 0, 1, 2, 0.3}, {5, 0, 3, 4, 0}}, 0);

    // Two arcs of one circle and one sense become one arc.
    const Vertices split = insert_vertex(HALF_CIRCLE, false, 0, 0.4);
    EXPECT_NEAR(delete_vertex(split, false, 1)[0].bulge, 1.0, 1e-12);
    // Arcs of different radius, or an arc and a line: a straight edge.
    EXPECT_EQ(delete_vertex({{0, 0, 0, 0, 1}, {2, 0, 0, 0, 0.5}, {4, 0}}, false, 1)[0].bulge, 0.0);
    EXPECT_EQ(delete_vertex({{0, 0, 0, 0, 1}, {2, 0, 0, 0, 0}, {4, 0}}, false, 1)[0].bulge, 0.0);
    // A merge that would be a full circle is straight.
    EXPECT_EQ(merged_bulge({0, 0}, {2, 0}, {0, 0}, 1.0, 1.0), 0.0);

    // A closed 3-vertex polyline of three arcs of one circle may lose one:
    // the half circle over the top joins the quarter after it.
    const double q = std::tan(PI / 8);
    const Vertices circle{{0, 0, 0, 0, q}, {1, -1, 0, 0, q}, {2, 0, 0, 0, 1}};
    expect_vertices_near(delete_vertex(circle, true, 0), {{1, -1, 0, 0, q}, {2, 0, 0, 0, std::tan(3 * PI / 8)}},
                         1e-12);
}

TEST(PlineEditDelete, Refusals) {
    struct Case { const char* name; Vertices points; bool closed; std::size_t index; const char* message; };
    const Case cases[] = {
        {"no vertex", {{0, 0}, {1, 0}, {2, 1}}, false, 3, "そこには頂点がありません"},
        {"two vertices", {{0, 0}, {1, 0}}, false, 0,
         "頂点が 2 つしかないので消せません (消すと線でなくなります)。線ごと消すときは [削除] を使ってください"},
        {"closed triangle", {{0, 0}, {1, 0}, {0, 1}}, true, 1,
         "閉じた 3 頂点の形から頂点を消すと、行って戻るだけの線になります。先に [開く / 閉じる] で開いてから消してください"},
    };
    for (const Case& c : cases) {
        const Vertices before = c.points;
        EXPECT_EQ(refusal([&] { delete_vertex(c.points, c.closed, c.index); }), c.message) << c.name;
        EXPECT_EQ(c.points, before);
    }
}

TEST(PlineEditToggle, OpensAndCloses) {
    const Vertices tri{{0, 0}, {10, 0}, {10, 10}};
    Shape s = toggle_closed(tri, true);
    EXPECT_FALSE(s.closed);
    EXPECT_EQ(s.vertices, tri);
    s = toggle_closed(tri, false);
    EXPECT_TRUE(s.closed);
    EXPECT_EQ(s.vertices, tri);
    // A last vertex within the tolerance of the first is dropped.
    s = toggle_closed({{0, 0}, {10, 0}, {10, 10}, {0, 0.0000005, 0, 0, 0.2}}, false, 1e-06);
    EXPECT_TRUE(s.closed);
    EXPECT_EQ(s.vertices, tri);
    // ... but not with the default tolerance.
    EXPECT_EQ(toggle_closed({{0, 0}, {10, 0}, {10, 10}, {0, 0.0000005}}, false).vertices.size(), 4u);
    // Two vertices with an arc close into a shape.
    EXPECT_TRUE(toggle_closed(HALF_CIRCLE, false).closed);

    EXPECT_EQ(refusal([] { toggle_closed({{0, 0}}, false); }), "頂点が足りないので閉じられません");
    EXPECT_EQ(refusal([] { toggle_closed({{0, 0}, {5, 0}}, false); }), "頂点が 2 つの直線は、閉じても形になりません");
    EXPECT_EQ(refusal([] { toggle_closed({{0, 0}, {5, 0}, {0, 0}}, false); }),
              "頂点が 2 つの直線は、閉じても形になりません");
}

TEST(PlineEditPieces, LinesArcsAndTheJoinTolerance) {
    const Piece line = piece_from_line(dxf::Vec3{1, 2, 7}, dxf::Vec3{3, 4, 9});
    EXPECT_EQ(line.start, Point(1, 2));
    EXPECT_EQ(line.end, Point(3, 4));
    EXPECT_EQ(line.bulge, 0.0);

    const std::optional<Piece> arc = piece_from_arc({0, 0}, 10, 350, 10);
    ASSERT_TRUE(arc);
    EXPECT_NEAR(arc->start.x, 9.8481, 1e-4);
    EXPECT_NEAR(arc->start.y, -1.7365, 1e-4);
    EXPECT_NEAR(arc->end.x, 9.8481, 1e-4);
    EXPECT_NEAR(arc->end.y, 1.7365, 1e-4);
    EXPECT_NEAR(arc->bulge, 0.0874887, 1e-7);
    EXPECT_FALSE(piece_from_arc({0, 0}, 10, 30, 30));   // a full circle is no piece
    EXPECT_FALSE(piece_from_arc({0, 0}, 10, 30, 390));
    EXPECT_FALSE(piece_from_arc({0, 0}, 0, 0, 90));
    EXPECT_FALSE(piece_from_arc({0, 0}, std::nan(""), 0, 90));

    EXPECT_DOUBLE_EQ(join_tolerance({piece_from_line(Point{0, 0}, Point{50, 0}), piece_from_line(Point{0, 0}, Point{3, 0})}),
                     0.06);
    EXPECT_DOUBLE_EQ(join_tolerance({piece_from_line(Point{0, 0}, Point{50, 0})}), 0.1);
    EXPECT_DOUBLE_EQ(join_tolerance({piece_from_line(Point{1, 1}, Point{1, 1})}), 0.1);
    EXPECT_DOUBLE_EQ(join_tolerance({piece_from_line(Point{0, 0}, Point{1e-12, 0})}), 1e-09);
}

TEST(PlineEditChain, ExamplesOfThePlan) {
    // Three lines closing a triangle; piece 1 is taken reversed.
    std::vector<Chain> chains = chain_pieces({piece_from_line(Point{0, 0}, Point{10, 0}),
                                              piece_from_line(Point{10, 10}, Point{10, 0}),
                                              piece_from_line(Point{10, 10}, Point{0, 0})});
    ASSERT_EQ(chains.size(), 1u);
    EXPECT_TRUE(chains[0].closed);
    EXPECT_EQ(chains[0].vertices, (Vertices{{0, 0}, {10, 0}, {10, 10}}));
    EXPECT_EQ(chains[0].members, (std::vector<std::size_t>{0, 1, 2}));

    // A gap within the tolerance joins; a short third piece lowers the tolerance.
    const Piece a = piece_from_line(Point{0, 0}, Point{10, 0});
    const Piece b = piece_from_line(Point{10.05, 0}, Point{20, 0});
    chains = chain_pieces({a, b});
    ASSERT_EQ(chains.size(), 1u);
    EXPECT_FALSE(chains[0].closed);
    EXPECT_EQ(chains[0].vertices, (Vertices{{0, 0}, {10.05, 0}, {20, 0}}));
    EXPECT_EQ(chain_pieces({a, b, piece_from_line(Point{50, 50}, Point{51, 50})}).size(), 3u);

    // A line meeting the end of an arc takes the arc reversed, bulge negated.
    const Piece arc = *piece_from_arc({10, 5}, 5, 270, 90);  // (10, 0) → (10, 10) counter-clockwise
    chains = chain_pieces({piece_from_line(Point{0, 10}, Point{10, 10}), arc});
    ASSERT_EQ(chains.size(), 1u);
    ASSERT_EQ(chains[0].vertices.size(), 3u);
    EXPECT_NEAR(chains[0].vertices[1].bulge, -arc.bulge, 1e-15);
    EXPECT_NEAR(chains[0].vertices[2].x, 10, 1e-12);
    EXPECT_NEAR(chains[0].vertices[2].y, 0, 1e-12);

    // Three lines meeting at one point: the nearest free end continues the chain.
    chains = chain_pieces({piece_from_line(Point{0, 0}, Point{10, 0}), piece_from_line(Point{10, 0}, Point{10, 10}),
                           piece_from_line(Point{10, 0}, Point{20, 0})});
    ASSERT_EQ(chains.size(), 2u);
    EXPECT_EQ(chains[0].members, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(chains[1].members, (std::vector<std::size_t>{2}));

    // Backward growth puts earlier pieces in front.
    chains = chain_pieces({piece_from_line(Point{10, 0}, Point{20, 0}), piece_from_line(Point{0, 0}, Point{10, 0})});
    ASSERT_EQ(chains.size(), 1u);
    EXPECT_EQ(chains[0].members, (std::vector<std::size_t>{1, 0}));
    EXPECT_EQ(chains[0].vertices.front().xy(), Point(0, 0));

    // One piece whose ends meet stays an open chain of 2 vertices.
    chains = chain_pieces({piece_from_line(Point{0, 0}, Point{0.01, 0})}, 0.1);
    ASSERT_EQ(chains.size(), 1u);
    EXPECT_FALSE(chains[0].closed);
    EXPECT_EQ(chains[0].vertices.size(), 2u);
    EXPECT_TRUE(chain_pieces({}).empty());
}

TEST(PlineEditChain, FarCoordinatesAndBrokenNumbersStaySafe) {
    // Cells of 2e-9 at 1e15 do not fit a 64-bit key; exactly meeting ends still join.
    const double far = 1e15;
    std::vector<Chain> chains = chain_pieces({piece_from_line(Point{far, 0}, Point{far + 1, 0}),
                                              piece_from_line(Point{far + 1, 0}, Point{far + 1, far}),
                                              piece_from_line(Point{far - 1, 5}, Point{far - 2, 5})},
                                             1e-9);
    ASSERT_EQ(chains.size(), 2u);
    EXPECT_EQ(chains[0].members, (std::vector<std::size_t>{0, 1}));

    // An end that is not a number, or infinitely far, meets nothing; the
    // other end of its piece still joins.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    chains = chain_pieces({piece_from_line(Point{0, 0}, Point{10, 0}), piece_from_line(Point{nan, 0}, Point{10, 0}),
                           piece_from_line(Point{inf, inf}, Point{0, 0}), piece_from_line(Point{10, 0}, Point{10, 10}),
                           piece_from_line(Point{nan, nan}, Point{nan, nan})});
    ASSERT_EQ(chains.size(), 3u);
    EXPECT_EQ(chains[0].members, (std::vector<std::size_t>{2, 0, 1}));
    EXPECT_EQ(chains[1].members, (std::vector<std::size_t>{3}));
    EXPECT_EQ(chains[2].members, (std::vector<std::size_t>{4}));
    EXPECT_FALSE(chain_pieces({piece_from_line(Point{0, 0}, Point{1, 0})}, nan).empty());
}

/// The free-end search of every piece against every other, without a grid.
std::vector<Chain> chain_by_scanning(const std::vector<Piece>& pieces, double tol) {
    const double tol2 = tol * tol;
    std::vector<bool> used(pieces.size());
    const auto end_at = [&](std::size_t r) { return r % 2 ? pieces[r / 2].end : pieces[r / 2].start; };
    const auto free_end = [&](Point p) -> std::optional<std::size_t> {
        std::optional<std::size_t> best;
        double best_d2 = 0;
        for (std::size_t r = 0; r < 2 * pieces.size(); ++r) {
            const Point d = end_at(r) - p;
            const double d2 = d.dot(d);
            if (used[r / 2] || d2 > tol2) continue;
            if (!best || d2 < best_d2) best = r, best_d2 = d2;
        }
        return best;
    };
    std::vector<Chain> out;
    for (std::size_t s = 0; s < pieces.size(); ++s) {
        if (used[s]) continue;
        used[s] = true;
        std::vector<std::size_t> fwd{2 * s}, back;  // end refs that start each oriented piece
        const auto first_start = [&] { return back.empty() ? end_at(fwd.front()) : end_at(back.back()); };
        const auto last_end = [&] { return end_at(fwd.back() ^ 1); };
        const auto closed = [&] {
            const Point d = last_end() - first_start();
            return fwd.size() + back.size() >= 2 && d.dot(d) <= tol2;
        };
        while (!closed()) {
            const auto r = free_end(last_end());
            if (!r) break;
            used[*r / 2] = true;
            fwd.push_back(*r);
        }
        while (!closed()) {
            const auto r = free_end(first_start());
            if (!r) break;
            used[*r / 2] = true;
            back.push_back(*r ^ 1);
        }
        Chain c;
        c.closed = closed();
        for (auto it = back.rbegin(); it != back.rend(); ++it) c.members.push_back(*it / 2);
        for (std::size_t r : fwd) c.members.push_back(r / 2);
        out.push_back(std::move(c));
    }
    return out;
}

TEST(PlineEditChain, GridSearchEqualsScanningEveryEnd) {
    // Ends on a lattice of the cell size with small jitter, so that many lie
    // on cell borders and many ends meet several others.
    std::uint64_t seed = 12345;
    const auto next = [&] {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(seed >> 11) / 9007199254740992.0;
    };
    const double tol = 0.5;
    const auto lattice = [&] {
        return Point{std::floor(next() * 12) * 1.0 + (next() - 0.5) * 0.6, std::floor(next() * 12) * 1.0 - 3};
    };
    std::vector<Piece> pieces;
    for (int i = 0; i < 400; ++i) pieces.push_back({lattice(), lattice(), next() < 0.3 ? 0.4 : 0.0});
    const std::vector<Chain> got = chain_pieces(pieces, tol);
    const std::vector<Chain> want = chain_by_scanning(pieces, tol);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].members, want[i].members) << "chain " << i;
        EXPECT_EQ(got[i].closed, want[i].closed) << "chain " << i;
    }
}

} // namespace
} // namespace pelmio::pline_edit
