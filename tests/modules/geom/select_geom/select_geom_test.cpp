/*
 * Checks the geometry behind region selection: splitting arcs into pieces, segment and box
 * intersection, point-in-polygon, and the window, crossing and fence tests built on them. The hit
 * functions take entities and their boxes as parallel lists; a box can settle an entity far from
 * the region's edges, and otherwise its shape decides. Small cases with known answers come first.
 * The last test then compares the fast functions with literal one-at-a-time versions on a crowded
 * random drawing, including the order of the results.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "dxf/entities/hatch.h"
#include "modules/geom/pick_geom/extents.h"
#include "modules/geom/select_geom/select_geom.h"

using namespace pelmio;
using dxf::EntityPtr;

namespace {

// Uses a non-fatal expectation because gtest's fatal ones cannot be used in a function that
// returns a value. An entity without a box fails the test and yields a default box, so the lists
// built from it keep their length.
Box box_of(const EntityPtr& e) {
    const std::optional<Box> b = entity_box(*e);
    EXPECT_TRUE(b) << e->dxftype();
    return b.value_or(Box{});
}

// Keeps box i belonging to entity i, which the hit functions rely on when they walk both lists
// together.
std::vector<Box> boxes_of(const Entities& es) {
    std::vector<Box> out;
    for (const EntityPtr& e : es) out.push_back(box_of(e));
    return out;
}

// Corners run anticlockwise from the lower left when x0 < x1 and y0 < y1. The first corner is not
// repeated at the end.
std::vector<Vec2> square(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

} // namespace

TEST(SelectGeomArcs, PiecesFollowTheSagittaWithinFourTo720) {
    struct Case { double r, sweep, tol; int pieces; };
    // The gap between chord and arc is r(1 - cos(step/2)). For r = 100 and tolerance 0.05 the
    // largest step is about 0.0633 radians, so a full turn needs 99.3 pieces, rounded up to 100,
    // and a quarter 25. With tolerance 0, or one larger than the radius, a full turn gets 36. Tiny
    // sweeps are raised to 4, huge radii are capped at 720, and a zero radius gives 1.
    for (const Case& c : {Case{100, 2 * std::numbers::pi, 0.05, 100}, Case{100, std::numbers::pi / 2, 0.05, 25},
                          Case{100, 2 * std::numbers::pi, 0, 36}, Case{100, std::numbers::pi / 2, 0, 9},
                          Case{100, 0.01, 0.05, 4}, Case{1e6, 2 * std::numbers::pi, 0.001, 720},
                          Case{5, 2 * std::numbers::pi, 10, 36}, Case{0, 2 * std::numbers::pi, 0.1, 1}}) {
        EXPECT_EQ(arc_count(c.r, c.sweep, c.tol), c.pieces) << c.r << " " << c.sweep << " " << c.tol;
    }
    const std::vector<Vec2> quarter = arc_points(0, 0, 100, 0, std::numbers::pi / 2, 0.05);
    // 25 pieces need 26 points, as both ends are included.
    ASSERT_EQ(quarter.size(), 26u);
    EXPECT_NEAR(quarter.back().x, 0, 1e-9);
    EXPECT_NEAR(quarter.back().y, 100, 1e-9);
}

TEST(SelectGeomSegments, TouchAndCollinearOverlapMeetButNotBeyondTheEnd) {
    const std::vector<dxf::Segment> a{{{0, 0}, {10, 0}}};
    struct Case { dxf::Segment b; bool meets; const char* what; };
    // Touching counts as meeting, even at a single shared point. The "collinear beyond" case lies
    // on the same infinite line as the first segment, so only its extent, starting at 10.5 after
    // an end at 10, keeps the two apart.
    for (const Case& c : {Case{{{10, -5}, {10, 5}}, true, "end touch"},
                          Case{{{5, 0}, {15, 0}}, true, "collinear overlap"},
                          Case{{{10.5, 0}, {15, 0}}, false, "collinear beyond"},
                          Case{{{10, 0}, {12, 0}}, true, "end to end"}, Case{{{5, 1}, {5, 3}}, false, "above"},
                          Case{{{5, 0}, {5, 0}}, true, "a point on it"}, Case{{{5, -1}, {6, 1}}, true, "crossing"}}) {
        // The matrix has a row for each segment of the first list and a column for each of the
        // second, so one against one leaves a single cell.
        const BoolMatrix m = segments_intersect(a, {c.b});
        ASSERT_EQ(m.rows, 1u);
        EXPECT_EQ(m.at(0, 0), c.meets) << c.what;
    }
    EXPECT_EQ(segments_intersect({}, a).cells.size(), 0u);
}

TEST(SelectGeomPolygons, RepeatedClosingVertexAndTooFewVertices) {
    // The triangle's slanted side is x + y = 4. Points (1, 1) and (3, 0.5) sum to 2 and 3.5 and
    // lie inside; (5, 5) is beyond that side and (-1, 1) is left of the triangle.
    const std::vector<Vec2> pts{{1, 1}, {5, 5}, {-1, 1}, {3, 0.5}};
    const std::vector<Vec2> tri{{0, 0}, {4, 0}, {0, 4}};
    std::vector<Vec2> closed = tri;
    closed.push_back(tri.front());
    EXPECT_EQ(points_in_polygon(pts, tri), points_in_polygon(pts, closed));
    EXPECT_EQ(points_in_polygon(pts, tri), (BoolColumn{1, 0, 0, 1}));
    // Two vertices enclose no area, so the answer is a column of zeros, still one for each point.
    EXPECT_EQ(points_in_polygon(pts, {{0, 0}, {4, 0}}), BoolColumn(4, 0));

    auto doc = dxf::new_document();
    auto& msp = doc->modelspace();
    // The first line lies wholly in the triangle. The second starts outside at x = -5 and ends
    // inside at (2, 1), so a window rejects it and a crossing takes it.
    const Entities lines{dxf::add_line(msp, {1, 1, 0}, {2, 1, 0}), dxf::add_line(msp, {-5, 1, 0}, {2, 1, 0})};
    const auto boxes = boxes_of(lines);
    for (const auto& poly : {tri, closed}) {
        EXPECT_EQ(window_polygon_hits(lines, boxes, poly).size(), 1u);
        EXPECT_EQ(crossing_polygon_hits(lines, boxes, poly).size(), 2u);
    }
    // Without its repeated closing vertex this polygon has only two vertices, so it selects
    // nothing.
    const std::vector<Vec2> degenerate{{0, 0}, {4, 0}, {0, 0}};
    EXPECT_TRUE(crossing_polygon_hits(lines, boxes, degenerate).empty());
}

TEST(SelectGeomBoxes, SegmentsAgainstBoxes) {
    const std::vector<Box> boxes{{0, 0, 10, 10}, {20, 0, 30, 10}, {0, 20, 10, 30}};
    // A diagonal whose own box covers the third box but whose line passes beside it.
    EXPECT_EQ(segments_hit_boxes(boxes, {{{-5, 5}, {25, 5}}}), (BoolColumn{1, 1, 0}));
    // This segment follows y = x + 35. At x = 0 it is already at y = 35, above the third box's top
    // of 30, although the two bounding boxes overlap.
    EXPECT_EQ(segments_hit_boxes(boxes, {{{-10, 25}, {15, 50}}}), (BoolColumn{0, 0, 0}));
    // A segment of zero length acts as a point, and a point on a box corner counts as a hit.
    EXPECT_EQ(segments_hit_boxes(boxes, {{{10, 10}, {10, 10}}}), (BoolColumn{1, 0, 0}));
}

TEST(SelectGeomCrossing, EnclosingCurvesAndFillsAreNotTakenFramesAre) {
    auto doc = dxf::new_document();
    auto& msp = doc->modelspace();
    EntityPtr circle = dxf::add_circle(msp, {0, 0, 0}, 100);
    auto hatch = dxf::add_hatch(msp);
    hatch->add_polyline_path({{-50, -50, 0}, {50, -50, 0}, {50, 50, 0}, {-50, 50, 0}});
    EntityPtr text = dxf::add_text(msp, "FRAME TEXT", {{"height", 20.0}, {"insert", dxf::Vec3{-60, -10, 0}}});
    auto block = doc->blocks().new_block("TAG");
    dxf::add_text(*block, "IN BLOCK", {{"height", 20.0}});
    EntityPtr ref = dxf::add_blockref(msp, "TAG", {300, 0, 0});
    const Entities all{circle, hatch, text, ref};
    const auto boxes = boxes_of(all);

    const Box tb = box_of(text);
    const double tx = (tb.xmin + tb.xmax) / 2, ty = (tb.ymin + tb.ymax) / 2;
    // This small square sits at the centre of the text's box, which is also inside the circle and
    // the hatch. It meets neither of their outlines, so only the text, whose frame counts as
    // solid, is taken.
    const std::vector<Vec2> small = square(tx - 1, ty - 1, tx + 1, ty + 1);
    EXPECT_EQ(crossing_polygon_hits(all, boxes, small), (Entities{text}));

    const Box rb = box_of(ref);
    const double rx = (rb.xmin + rb.xmax) / 2, ry = (rb.ymin + rb.ymax) / 2;
    EXPECT_EQ(crossing_polygon_hits(all, boxes, square(rx - 1, ry - 1, rx + 1, ry + 1)), (Entities{ref}));
    // The same square as a window takes nothing, because a window needs the whole reference inside
    // it and this one covers only a small part of its frame.
    EXPECT_TRUE(window_polygon_hits(all, boxes, square(rx - 1, ry - 1, rx + 1, ry + 1)).empty());
    // A fence drawn wholly inside the block's text frame takes the reference too.
    EXPECT_EQ(fence_hits(all, boxes, {{rx - 1, ry}, {rx + 1, ry}}), (Entities{ref}));

    // Inside the circle and the fill, away from the text: nothing.
    EXPECT_TRUE(crossing_polygon_hits(all, boxes, square(10, 20, 20, 30)).empty());
    // Across the fill's edge: the fill.
    EXPECT_EQ(crossing_polygon_hits(all, boxes, square(40, 20, 60, 30)), (Entities{hatch}));
    // A window round everything but the reference takes what lies inside.
    EXPECT_EQ(window_polygon_hits(all, boxes, square(-101, -101, 101, 101)), (Entities{circle, hatch, text}));
    // An undecided text is never taken by a window.
    EXPECT_TRUE(window_polygon_hits({text}, {tb}, square(tx, tb.ymin - 5, tb.xmax + 5, tb.ymax + 5)).empty());
}

TEST(SelectGeomFence, PointsWithinTheMarginLinesOnlyByTrueIntersection) {
    auto doc = dxf::new_document();
    auto& msp = doc->modelspace();
    const double px = 0.5; // one pixel
    EntityPtr point = dxf::add_point(msp, {10, 2 * px, 0});
    EntityPtr line = dxf::add_line(msp, {20, 2 * px, 0}, {30, 2 * px, 0});
    const Entities all{point, line};
    const auto boxes = boxes_of(all);
    // The point lies 2 pixels above the fence, within the margin of 3. The line lies just as far
    // away but is not taken, because the margin applies to points only.
    EXPECT_EQ(fence_hits(all, boxes, {{0, 0}, {40, 0}}, 0.5 * px, 3 * px), (Entities{point}));
    // With the margin cut to 1 pixel, the point at 2 pixels is out of reach too.
    EXPECT_TRUE(fence_hits(all, boxes, {{0, 0}, {40, 0}}, 0.5 * px, 1 * px).empty());

    struct Case { std::vector<Vec2> fence; bool hit; const char* what; };
    // The line runs from x = 20 to x = 30. Touching its end or overlapping it counts as a hit,
    // while starting at x = 31 on the same height does not. A fence of one vertex forms no segment
    // and so hits nothing.
    for (const Case& c : {Case{{{30, 0}, {30, 5}}, true, "touches the end"},
                          Case{{{25, 2 * px}, {35, 2 * px}}, true, "collinear overlap"},
                          Case{{{31, 2 * px}, {35, 2 * px}}, false, "collinear beyond the end"},
                          Case{{{25, 5}}, false, "one vertex"}}) {
        EXPECT_EQ(fence_hits({line}, {box_of(line)}, c.fence).size(), c.hit ? 1u : 0u) << c.what;
    }
    EXPECT_TRUE(fence_hits({}, {}, {{0, 0}, {1, 1}}).empty());
}

TEST(SelectGeomShapes, BulgedPolylineFollowsItsArcAndUnreadableTypesUseTheBox) {
    auto doc = dxf::new_document();
    auto& msp = doc->modelspace();
    // A half circle bulging down from (0,0) to (10,0): its lowest point is (5, -5).
    EntityPtr lw = dxf::add_lwpolyline(msp, {{0, 0, 0, 0, 1.0}, {10, 0, 0, 0, 0}});
    const auto shape = shape_of(lw.get(), box_of(lw), 0.01);
    ASSERT_TRUE(shape);
    EXPECT_FALSE(shape->filled);
    // The straight chord alone would be a single segment, so more than four shows that the bulge
    // was followed as an arc.
    EXPECT_GT(shape->segs.size(), 4u);
    // This fence crosses the arc at its lowest point (5, -5). The next one, from y = -4 to y = -1,
    // stays between arc and chord: it is inside the box but meets no line, so the box alone must
    // not decide.
    EXPECT_EQ(fence_hits({lw}, {box_of(lw)}, {{5, -6}, {5, -4}}).size(), 1u);
    EXPECT_TRUE(fence_hits({lw}, {box_of(lw)}, {{5, -4}, {5, -1}}).empty());

    EntityPtr text = dxf::add_text(msp, "T", {{"height", 2.0}});
    const auto ts = shape_of(text.get(), box_of(text));
    ASSERT_TRUE(ts);
    EXPECT_TRUE(ts->filled);
    // Without a box there is nothing to frame a text with, so no shape comes back. Given a box,
    // even a null entity yields a filled frame.
    EXPECT_FALSE(shape_of(text.get()));
    EXPECT_TRUE(shape_of(nullptr, Box{0, 0, 1, 1})->filled);
}

namespace {

// The rules taken literally, one entity and one segment at a time: the
// answers the region tests must keep however they are sped up.
bool plain_inside(double x, double y, const std::vector<Vec2>& poly) {
    // Counts the edges that a ray to the right of the point crosses; an odd count means inside.
    // Using > for both ends makes each edge half open, so a vertex at the point's height is not
    // counted twice. Horizontal edges fail the first test, which also keeps the division away from
    // zero.
    bool inside = false;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const Vec2 a = poly[i], b = poly[j];
        if ((a.y > y) != (b.y > y) && x < a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y)) inside = !inside;
    }
    return inside;
}

// First rejects a segment whose own bounding box misses the box, then one that has all four
// corners strictly on the same side of its line. Corners on the line count for neither side, so
// touching is a hit. For (-10, 25) to (15, 50) against the box (0, 20, 10, 30) the corner values
// are -375, -625, -375 and -125: all four are below, so it misses.
bool plain_touches(const dxf::Segment& s, const Box& b) {
    if (std::min(s.a.x, s.b.x) > b.xmax || std::max(s.a.x, s.b.x) < b.xmin) return false;
    if (std::min(s.a.y, s.b.y) > b.ymax || std::max(s.a.y, s.b.y) < b.ymin) return false;
    const double dx = s.b.x - s.a.x, dy = s.b.y - s.a.y;
    int above = 0, below = 0;
    for (const auto& [x, y] : {std::pair{b.xmin, b.ymin}, {b.xmax, b.ymin}, {b.xmax, b.ymax}, {b.xmin, b.ymax}}) {
        const double c = dx * (y - s.a.y) - dy * (x - s.a.x);
        above += c > 0;
        below += c < 0;
    }
    return above < 4 && below < 4;
}

bool plain_crosses(const std::vector<dxf::Segment>& a, const std::vector<dxf::Segment>& b) {
    const BoolMatrix m = segments_intersect(a, b);
    return std::find(m.cells.begin(), m.cells.end(), 1) != m.cells.end();
}

// Applies the window or crossing rule without shortcuts. A box that no edge touches is either
// wholly inside, with four corners in, or wholly outside, with none; only a box on the border
// needs the entity's shape.
Entities plain_polygon_hits(const Entities& es, const std::vector<Box>& boxes, const std::vector<Vec2>& poly,
                            bool crossing, double tol) {
    const std::vector<dxf::Segment> edges = as_segs(poly, true);
    Entities out;
    for (std::size_t i = 0; i < es.size(); ++i) {
        const Box& b = boxes[i];
        int corners = 0;
        for (const auto& [x, y] : {std::pair{b.xmin, b.ymin}, {b.xmax, b.ymin}, {b.xmax, b.ymax}, {b.xmin, b.ymax}})
            corners += plain_inside(x, y, poly);
        const bool touched =
            std::any_of(edges.begin(), edges.end(), [&](const dxf::Segment& s) { return plain_touches(s, b); });
        bool hit = false;
        if (!touched && corners == 4) {
            hit = true;
        } else if (touched || corners != 0) {
            const std::optional<Shape> shape = shape_of(es[i].get(), b, tol);
            // A filled shape whose box is on the border counts as partly inside, which is enough
            // for a crossing but never for a window.
            if (shape && shape->filled) {
                hit = crossing;
            } else if (shape && !shape->pts.empty()) {
                std::size_t in = 0;
                for (const Vec2& p : shape->pts) in += plain_inside(p.x, p.y, poly);
                const bool crosses = plain_crosses(shape->segs, edges);
                // A crossing needs one shape point inside or one segment across an edge. A window
                // needs every point inside and no crossing as well, because in a concave polygon
                // such as the star a segment can leave and come back between two inside points.
                hit = crossing ? in > 0 || crosses : in == shape->pts.size() && !crosses;
            }
        }
        if (hit) out.push_back(es[i]);
    }
    return out;
}

// The fence is an open path, so its last vertex is not joined to its first. A filled shape is
// taken as soon as the fence touches its box; another shape needs a real intersection.
Entities plain_fence_hits(const Entities& es, const std::vector<Box>& boxes, const std::vector<Vec2>& fence,
                          double tol) {
    const std::vector<dxf::Segment> fsegs = as_segs(fence, false);
    Entities out;
    for (std::size_t i = 0; i < es.size(); ++i) {
        const Box& b = boxes[i];
        if (!std::any_of(fsegs.begin(), fsegs.end(), [&](const dxf::Segment& s) { return plain_touches(s, b); }))
            continue;
        const std::optional<Shape> shape = shape_of(es[i].get(), b, tol);
        if (shape && (shape->filled || plain_crosses(shape->segs, fsegs))) out.push_back(es[i]);
    }
    return out;
}

} // namespace

TEST(SelectGeomAtSize, FiledEdgesAnswerAsEveryEdgeWouldOnTiesAndAcrossTheField) {
    // Coordinates on a half-unit lattice, so boxes, vertices and pieces fall
    // exactly on edges, on rows of the filing and on one another.
    std::mt19937 rng(43);
    // Draws a whole number between twice the bounds and halves it, so at(1, 4) yields 1, 1.5 and
    // so on up to 4. Halves are exact in binary, which makes the ties exact rather than nearly so.
    const auto at = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo * 2, hi * 2)(rng) / 2.0; };
    auto doc = dxf::new_document();
    auto& msp = doc->modelspace();
    Entities es;
    for (int i = 0; i < 600; ++i) {
        const double x = at(0, 100), y = at(0, 100);
        // Cycling through four types gives 150 of each: open lines, closed curves, short
        // polylines, and texts that count as filled frames.
        switch (i % 4) {
        case 0: es.push_back(dxf::add_line(msp, {x, y, 0}, {x + at(-6, 6), y + at(-6, 6), 0})); break;
        case 1: es.push_back(dxf::add_circle(msp, {x, y, 0}, at(1, 4))); break;
        case 2: es.push_back(dxf::add_lwpolyline(msp, {{x, y}, {x + 2, y}, {x + 2, y + at(1, 3)}}, "xy")); break;
        default: es.push_back(dxf::add_text(msp, "T", {{"height", 2.0}, {"insert", dxf::Vec3{x, y, 0}}})); break;
        }
    }
    const std::vector<Box> boxes = boxes_of(es);
    std::vector<Vec2> star;
    // Vertices alternate between radius 45 and 20 around (50, 50), which makes the polygon
    // strongly concave. Each is rounded to the half-unit lattice: k = 1 at 15 degrees gives about
    // (69.32, 55.18) and becomes (69.5, 55).
    for (int k = 0; k < 24; ++k) {
        const double a = 2 * std::numbers::pi * k / 24, r = k % 2 ? 20 : 45;
        star.emplace_back(std::round(2 * (50 + r * std::cos(a))) / 2, std::round(2 * (50 + r * std::sin(a))) / 2);
    }
    std::vector<Vec2> zigzag;
    for (int k = 0; k <= 12; ++k) zigzag.emplace_back(k * 8.5, k % 2 ? 90.0 : 10.0);
    // Rectangles both ways round, whose sides alone decide the boxes.
    std::vector<Vec2> upright_first = square(20.5, 5, 80, 70.5);
    // Reversing the corners makes the rectangle clockwise, so the result must not depend on the
    // direction of the outline.
    std::reverse(upright_first.begin(), upright_first.end());
    for (const auto& poly : {square(10, 10, 60, 40), upright_first, star}) {
        for (const bool crossing : {false, true}) {
            const Entities fast = crossing ? crossing_polygon_hits(es, boxes, poly, 0.05)
                                           : window_polygon_hits(es, boxes, poly, 0.05);
            // Comparing the lists themselves checks the order of the hits as well as their
            // membership.
            EXPECT_EQ(fast, plain_polygon_hits(es, boxes, poly, crossing, 0.05)) << poly.size() << crossing;
            // Without this check the comparison above could pass because both sides found nothing.
            EXPECT_FALSE(fast.empty());
        }
    }
    const Entities fenced = fence_hits(es, boxes, zigzag, 0.05);
    EXPECT_EQ(fenced, plain_fence_hits(es, boxes, zigzag, 0.05));
    EXPECT_FALSE(fenced.empty());

    // The even-odd count and the box test on their own, lattice points and boxes included.
    std::vector<Vec2> pts;
    std::vector<Box> probes;
    for (int k = 0; k < 4000; ++k) {
        pts.emplace_back(at(0, 100), at(0, 100));
        const double x = at(0, 100), y = at(0, 100);
        // Width and height can come out as 0, so some probes shrink to a line or a single point.
        probes.push_back({x, y, x + at(0, 3), y + at(0, 3)});
    }
    // The star's own vertices lie exactly on its outline, where the half-open edge rule decides,
    // so the fast count must break those ties in the same way as the plain one.
    pts.insert(pts.end(), star.begin(), star.end());
    const BoolColumn inside = points_in_polygon(pts, star);
    const BoolColumn touched = segments_hit_boxes(probes, as_segs(zigzag, false));
    for (std::size_t k = 0; k < pts.size(); ++k)
        ASSERT_EQ(inside[k] != 0, plain_inside(pts[k].x, pts[k].y, star)) << pts[k].x << "," << pts[k].y;
    // The fatal check stops at the first mismatch and prints its index, so one wrong rule does not
    // flood the log with thousands of lines.
    for (std::size_t k = 0; k < probes.size(); ++k) {
        const std::vector<dxf::Segment> fs = as_segs(zigzag, false);
        ASSERT_EQ(touched[k] != 0,
                  std::any_of(fs.begin(), fs.end(), [&](const dxf::Segment& s) { return plain_touches(s, probes[k]); }))
            << k;
    }
}
