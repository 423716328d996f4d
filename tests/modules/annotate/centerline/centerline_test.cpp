// Centre line geometry: overshoot, mid lines, rectangles, arc-sided outlines,
// mirrored entities, centre points, the linetype scale and the tables.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "dxf/document/document.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/document/tables.h"
#include "dxf/entities/factories.h"
#include "dxf/named/table_rows.h"
#include "modules/annotate/centerline/centerline.h"
#include "tests/corpus_dir.h"

namespace pelmio::centerline {
namespace {

// Each call builds a new document with the minimal setup, so layers, linetypes and header values
// set by one test never reach another.
std::unique_ptr<dxf::Document> drawing() { return dxf::new_document(dxf::R2010, dxf::DocumentSetup::Minimal); }

// The tolerance applies to x and y separately. It is wide enough to absorb rounding in the sines
// and cosines used below; rounded expected figures need a larger value passed in.
void expect_point(Point got, Point want, double tol = 1e-6) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
}

// Ends are compared in order, a with a and b with b, so a segment of the right shape that runs the
// other way fails. The tests therefore also pin the direction in which the geometry functions
// return their lines.
void expect_segment(const Segment& got, Point a, Point b, double tol = 1e-6) {
    expect_point(got.a, a, tol);
    expect_point(got.b, b, tol);
}

// The overshoot is the larger of 2.5 times the denominator and a tenth of the size: at 1:100 a
// size of 1000 gives max(250, 100) = 250, while 5000 gives max(250, 500) = 500. A missing, zero or
// negative denominator counts as 1, which leaves 2.5.
TEST(Centerline, ExtensionIsPaperOvershootOrATenthOfTheSize) {
    struct Case { double size; std::optional<double> denominator; double want; };
    const Case cases[] = {
        {1000, 100.0, 250}, {5000, 100.0, 500}, {0, std::nullopt, 2.5}, {0, 0.0, 2.5}, {0, -5.0, 2.5}, {-10, 2.0, 5},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(extension(c.size, c.denominator), c.want) << c.size;
}

// The second line runs against the first. Joining start with start and end with end would put both
// midpoints on (500, 100) and leave no line, so it is turned before the midpoints (0, 100) and
// (1000, 100) are taken. An extension of 50 then lengthens the result at both ends.
TEST(Centerline, MidlineOfParallelLinesTurnsTheSecondRound) {
    const Segment s = midline({0, 0}, {1000, 0}, {1000, 200}, {0, 200});
    expect_segment(s, {0, 100}, {1000, 100});
    const Segment e = midline({0, 0}, {1000, 0}, {1000, 200}, {0, 200}, 50);
    expect_segment(e, {-50, 100}, {1050, 100});
}

// The lines leave the origin at 0° and 40°, so the result lies at 20°. Its far end is the midpoint
// of the two far ends projected onto that direction: (1000 + 2000) / 2 × cos 20° = 1409.54. The
// plain midpoint (1266.04, 642.79) would lie off the bisector.
TEST(Centerline, MidlineOfLinesAtAnAngleIsTheirBisector) {
    const double a = 40.0 * std::numbers::pi / 180.0;
    const Segment s = midline({0, 0}, {1000, 0}, {0, 0}, {2000 * std::cos(a), 2000 * std::sin(a)});
    expect_segment(s, {0, 0}, {1324.53, 482.09}, 0.01);
    EXPECT_NEAR(s.length(), 1409.54, 0.01);
}

// A line of zero length has no direction, so there is no bisector to project on. The ends are
// averaged in pairs instead: (0, 0) with (0, 100) gives (0, 50), and (0, 0) with (100, 100) gives
// (50, 50).
TEST(Centerline, MidlineOfAZeroLengthLineUsesTheMidpoints) {
    const Segment s = midline({0, 0}, {0, 0}, {0, 100}, {100, 100});
    expect_segment(s, {0, 50}, {50, 50});
}

TEST(Centerline, CrossAndEllipseAxes) {
    const auto cross = center_mark(10, 20, 5, 1);
    ASSERT_EQ(cross.size(), 2u);
    // Each arm reaches radius plus extension from the centre, 5 + 1 = 6, so the horizontal line
    // runs from 10 − 6 to 10 + 6.
    expect_segment(cross[0], {4, 20}, {16, 20});
    expect_segment(cross[1], {10, 14}, {10, 26});
    const double a = 30.0 * std::numbers::pi / 180.0;
    const auto axes = ellipse_axes(0, 0, {500 * std::cos(a), 500 * std::sin(a)}, 0.5, 125);
    ASSERT_EQ(axes.size(), 2u);
    // The extension is added to each half axis after the ratio is applied: 2 × (500 + 125) = 1250
    // for the major axis and 2 × (500 × 0.5 + 125) = 750 for the minor one.
    EXPECT_NEAR(axes[0].length(), 1250, 1e-6);
    EXPECT_NEAR(axes[1].length(), 750, 1e-6);
    expect_point(axes[0].b, {625 * std::cos(a), 625 * std::sin(a)});
    // A major axis of zero length gives no direction, so the first line falls back to the x
    // direction and consists of the extension alone, 2 to each side of (3, 4).
    const auto dot = ellipse_axes(3, 4, {0, 0}, 0.5, 2);
    expect_segment(dot[0], {1, 4}, {5, 4});
}

// Builds the four corners in ring order from the origin, along the width first and then across it.
// The last corner does not repeat the first, so a test that needs a closed ring appends it.
std::vector<Point> turned_rect(double deg, double w, double h) {
    const double a = deg * std::numbers::pi / 180.0;
    const Point u{std::cos(a), std::sin(a)};
    const Point v = u.orthogonal();
    return {{0, 0}, u * w, u * w + v * h, v * h};
}

TEST(Centerline, RectangleRecognition) {
    EXPECT_TRUE(is_rectangle(turned_rect(30, 100, 50)));
    // A ring that repeats its first corner at the end has five points but still four corners, so
    // the repeated point must not count against it.
    std::vector<Point> closed = turned_rect(0, 100, 50);
    closed.push_back(closed.front());
    EXPECT_TRUE(is_rectangle(closed));
    // A corner of 88.9° is more than 1° off a right angle; 89.5° is within it.
    const auto skewed = [](double deg) {
        // The shape is a parallelogram with sides of 200 and 100, so opposite sides stay equal and
        // parallel at any angle. Only the test of the corner angle can tell the two cases apart.
        const double a = deg * std::numbers::pi / 180.0;
        const Point side{100 * std::cos(a), 100 * std::sin(a)};
        return std::vector<Point>{{0, 0}, {200, 0}, Point{200, 0} + side, side};
    };
    EXPECT_FALSE(is_rectangle(skewed(88.9)));
    EXPECT_TRUE(is_rectangle(skewed(89.5)));
    // The outline is a true square, but the extra point halfway along its bottom side makes five
    // corners, and that is enough to refuse it.
    EXPECT_FALSE(is_rectangle({{0, 0}, {50, 0}, {100, 0}, {100, 100}, {0, 100}}));
}

// A recognised rectangle gets lines along its own sides, whatever its turn: 100 + 2 × 10 = 120 and
// 50 + 2 × 10 = 70. Other outlines use their bounding box; the five-point one spans 100 by 60, so
// its lines cross at (50, 30). An empty outline gives no lines.
TEST(Centerline, RectCenterlinesFollowTheSidesOrTheBox) {
    const auto turned = rect_centerlines(turned_rect(30, 100, 50), 10);
    ASSERT_EQ(turned.size(), 2u);
    EXPECT_NEAR(turned[0].length(), 120, 1e-9);
    EXPECT_NEAR(turned[1].length(), 70, 1e-9);
    const auto extra = rect_centerlines({{0, 0}, {50, 0}, {100, 0}, {100, 60}, {0, 60}}, 5);
    expect_segment(extra[0], {-5, 30}, {105, 30});
    expect_segment(extra[1], {50, -5}, {50, 65});
    EXPECT_TRUE(rect_centerlines({}, 5).empty());
}

// The first ring repeats its start; a plain mean of its five points would give (40, 40) instead of
// (50, 50). Rings without area cannot be divided by their area, so they fall back to the mean of
// their points, and an empty ring gives the origin.
TEST(Centerline, PolygonCentroidAndDegenerateRings) {
    expect_point(polygon_centroid({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}}), {50, 50});
    expect_point(polygon_centroid({{0, 0}, {10, 0}}), {5, 0});
    expect_point(polygon_centroid({{0, 0}, {10, 0}, {20, 0}}), {10, 0});
    expect_point(polygon_centroid({}), {0, 0});
}

// A bulge belongs to the edge that starts at its vertex, and a bulge of 1 is a half circle. The
// two short sides of 200 therefore become half circles of radius 100, which together add one full
// circle to the 1000 by 200 middle.
TEST(Centerline, SlotCountsItsArcEndsExactly) {
    const std::vector<Vertex> slot = {{0, 0, 0}, {1000, 0, 1}, {1000, 200, 0}, {0, 200, 1}};
    EXPECT_NEAR(outline_area(slot), 1000 * 200 + std::numbers::pi * 100 * 100, 1e-6);
    expect_point(outline_centroid(slot), {500, 100});
    const auto lines = outline_centerlines(slot, true, 7);
    ASSERT_EQ(lines.size(), 2u);
    // The box takes in the tops of the arcs and not just the vertices: x runs from −100 to 1100,
    // and the extension of 7 moves the ends to −107 and 1107.
    expect_segment(lines[0], {-107, 100}, {1107, 100});
    expect_segment(lines[1], {500, -7}, {500, 207});
    // An arc bulging inward takes its area away.
    const std::vector<Vertex> bite = {{0, 0, 0}, {200, 0, 0}, {200, 200, 0}, {0, 200, -1}};
    // The −1 sits on the last vertex, so it shapes the closing edge from (0, 200) back to (0, 0).
    // That chord of 200 gives a radius of 100, and half a circle is taken from the square.
    EXPECT_NEAR(outline_area(bite), 200 * 200 - std::numbers::pi * 100 * 100 / 2, 1e-6);
}

// A bulge is the tangent of a quarter of the sweep, so 1 means a sweep of π, with the centre in
// the middle of the chord and half the chord as radius. A bulge of zero is a straight side and a
// chord of zero length fixes no circle, so both give no arc.
TEST(Centerline, BulgeArcOfAHalfCircle) {
    const auto arc = bulge_arc({0, 0}, {100, 0}, 1);
    ASSERT_TRUE(arc);
    EXPECT_NEAR(arc->center.x, 50, 1e-9);
    EXPECT_NEAR(arc->center.y, 0, 1e-9);
    EXPECT_NEAR(arc->radius, 50, 1e-9);
    EXPECT_NEAR(arc->sweep, std::numbers::pi, 1e-12);
    EXPECT_FALSE(bulge_arc({0, 0}, {100, 0}, 0));
    EXPECT_FALSE(bulge_arc({0, 0}, {0, 0}, 1));
}

// With the extrusion pointing down, the entity's own x axis runs against the world's. The stored
// centre (10, 5) therefore lies at (−10, 5) in the world, and a radius of 20 makes the horizontal
// line run from −30 to 10. The size is the diameter, which mirroring leaves alone.
TEST(Centerline, MirroredCircleHasItsCrossInWorldCoordinates) {
    auto doc = drawing();
    auto c = dxf::add_circle(doc->modelspace(), {10, 5, 0}, 20, {{"extrusion", dxf::Vec3{0, 0, -1}}});
    EXPECT_TRUE(is_mirrored(*c));
    expect_point(*entity_center(*c), {-10, 5});
    const auto lines = entity_centerlines(*c, 0);
    ASSERT_EQ(lines.size(), 2u);
    expect_segment(lines[0], {-30, 5}, {10, 5});
    EXPECT_DOUBLE_EQ(entity_size(*c), 40);
}

// Mirroring negates x and also reverses the sense in which an arc turns, so the bulge has to
// change sign together with the coordinates. If only x were flipped, the arc would bulge to the
// wrong side of its chord.
TEST(Centerline, MirroredPolylineFlipsItsBulges) {
    auto doc = drawing();
    auto p = dxf::add_lwpolyline(doc->modelspace(), {{0, 0, 0, 0, 1}, {100, 0, 0, 0, 0}}, "xyseb", false,
                                 {{"extrusion", dxf::Vec3{0, 0, -1}}});
    const auto v = poly_xyb(*p);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_DOUBLE_EQ(v[0].x, 0);
    EXPECT_DOUBLE_EQ(v[1].x, -100);
    EXPECT_DOUBLE_EQ(v[0].bulge, -1);
}

TEST(Centerline, PolylinesCloseByFlagOrByReturningToTheStart) {
    auto doc = drawing();
    auto& msp = doc->modelspace();
    auto square = dxf::add_lwpolyline(msp, {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, "xy", true);
    expect_point(*entity_center(*square), {50, 50});
    EXPECT_EQ(entity_centerlines(*square, 0).size(), 2u);
    // This one has no closed flag but ends where it starts. The repeated point is not a corner of
    // its own: the centre is that of the triangle, (200/3, 100/3), where a mean of the four stored
    // points would give (50, 25).
    auto back = dxf::add_lwpolyline(msp, {{0, 0}, {100, 0}, {100, 100}, {0, 0}}, "xy", false);
    EXPECT_EQ(entity_centerlines(*back, 0).size(), 2u);
    expect_point(*entity_center(*back), {200.0 / 3, 100.0 / 3});
    // Returning to the start after a single side encloses nothing, so no centre lines come out. A
    // centre is still given, as the mean of the three stored points with the repeated start
    // included: (0 + 100 + 0) / 3.
    auto two_sides = dxf::add_lwpolyline(msp, {{0, 0}, {100, 0}, {0, 0}}, "xy", false);
    EXPECT_TRUE(entity_centerlines(*two_sides, 0).empty());
    expect_point(*entity_center(*two_sides), {100.0 / 3, 0});
    auto open = dxf::add_lwpolyline(msp, {{0, 0}, {100, 0}, {100, 100}}, "xy", false);
    EXPECT_TRUE(entity_centerlines(*open, 0).empty());
    // The older polyline kind must take the same path with its bulges. The size is the longer side
    // of the box around the arcs, from −100 to 1100, and not the 1000 between the vertices.
    auto old = dxf::add_polyline2d(msp, {{0, 0, 0}, {1000, 0, 1}, {1000, 200, 0}, {0, 200, 1}}, true);
    expect_point(*entity_center(*old), {500, 100});
    EXPECT_NEAR(entity_size(*old), 1200, 1e-9);
}

// A kind can have a centre without having centre lines: a line answers with its midpoint and its
// length but gets no lines of its own, and a text answers with its insertion point. A spline has
// neither centre nor size, so callers must test the optional before using it.
TEST(Centerline, CentresOfOtherKinds) {
    auto doc = drawing();
    auto& msp = doc->modelspace();
    auto line = dxf::add_line(msp, {0, 0, 0}, {100, 50, 0});
    expect_point(*entity_center(*line), {50, 25});
    EXPECT_NEAR(entity_size(*line), std::hypot(100, 50), 1e-9);
    EXPECT_TRUE(entity_centerlines(*line, 5).empty());
    auto text = dxf::add_text(msp, "A", {{"insert", dxf::Vec3{7, 8, 0}}});
    expect_point(*entity_center(*text), {7, 8});
    auto point = dxf::add_point(msp, {3, 4, 0});
    expect_point(*entity_center(*point), {3, 4});
    auto spline = dxf::add_spline(msp, {{0, 0, 0}, {10, 10, 0}, {20, 0, 0}});
    EXPECT_FALSE(entity_center(*spline));
    EXPECT_DOUBLE_EQ(entity_size(*spline), 0.0);
    const auto ends = line_endpoints(*line);
    ASSERT_TRUE(ends);
    expect_point((*ends)[1], {100, 50});
    EXPECT_FALSE(line_endpoints(*point));
}

// The entity scale is the denominator divided by $LTSCALE, so the two multiply back to the drawing
// scale: 100 / 10 = 10. No denominator, or zero, gives 1. The result never falls below 0.001 here
// (0.0001 is raised to it), and a $LTSCALE of zero is taken as 1 instead of being divided by.
TEST(Centerline, EntityLtscaleFollowsTheDenominatorAndLtscale) {
    auto doc = drawing();
    doc->header().set("$LTSCALE", 10.0);
    EXPECT_DOUBLE_EQ(entity_ltscale(*doc, 100.0), 10.0);
    EXPECT_DOUBLE_EQ(entity_ltscale(*doc, std::nullopt), 1.0);
    EXPECT_DOUBLE_EQ(entity_ltscale(*doc, 0.0), 1.0);
    doc->header().set("$LTSCALE", 1.0);
    EXPECT_DOUBLE_EQ(entity_ltscale(*doc, 0.0001), 0.001);
    doc->header().set("$LTSCALE", 0.0);
    EXPECT_DOUBLE_EQ(entity_ltscale(*doc, 50.0), 50.0);
}

TEST(Centerline, EnsureAddsTheLayerAndLinetypeOnceAndKeepsExistingOnes) {
    auto doc = drawing();
    EXPECT_EQ(ensure_center_layer(*doc), CENTER_LAYER);
    // The layer names its linetype, so ensuring the layer must bring the linetype into its own
    // table as well.
    ASSERT_TRUE(doc->linetypes().has("CENTER"));
    dxf::Layer layer(doc->layers().get(CENTER_LAYER));
    EXPECT_EQ(layer.color(), 1);
    EXPECT_EQ(std::get<std::string>(*layer.row().get("linetype")), "CENTER");

    auto other = drawing();
    // A linetype and a layer with these names are put in first, with a pattern length of 1.0 and
    // colour 3. Both values must still be there after the ensure calls, so a user's own
    // definitions are not overwritten.
    dxf::add_linetype(*other, "CENTER", {1.0, 0.5, -0.5}, "mine");
    dxf::Layer mine(other->layers().add(CENTER_LAYER));
    mine.set_color(3);
    EXPECT_EQ(ensure_center_layer(*other), CENTER_LAYER);
    EXPECT_EQ(ensure_center_linetype(*other), "CENTER");
    EXPECT_EQ(dxf::Layer(other->layers().get(CENTER_LAYER)).color(), 3);
    EXPECT_EQ(std::get<double>(*other->linetypes().get("CENTER")->get("total_pattern_length")), 1.0);
}

TEST(Corpus, RealDrawingsGetCentreLinesThatSurviveASaveAndARead) {
    PELMIO_REQUIRE_CORPUS();
    for (const char* name : {"dxf/hatches_1.dxf", "dxf/examples__addons__optimize__forms.dxf", "dxf/uncommon.dxf"}) {
        auto doc = dxf::read_file(test::corpus_file(name));
        std::vector<Segment> segments;
        // The entity list is taken before any centre line is drawn, so the added lines are not
        // themselves measured or given centre lines.
        std::vector<dxf::EntityPtr> entities(doc->modelspace().begin(), doc->modelspace().end());
        for (const dxf::EntityPtr& e : entities) {
            const double size = entity_size(*e);
            EXPECT_TRUE(std::isfinite(size)) << name << " " << e->dxftype();
            for (const Segment& s : entity_centerlines(*e, extension(size, 100.0))) {
                EXPECT_TRUE(std::isfinite(s.a.x) && std::isfinite(s.b.y)) << name << " " << e->dxftype();
                // Segments shorter than this are dropped before drawing, and the count compared
                // after reading holds just the ones that were drawn.
                if (s.length() > 1e-09) segments.push_back(s);
            }
        }
        const std::string layer = ensure_center_layer(*doc);
        const std::string linetype = ensure_center_linetype(*doc);
        ASSERT_EQ(layer, CENTER_LAYER);
        for (const Segment& s : segments)
            dxf::add_line(doc->modelspace(), {s.a.x, s.a.y, 0}, {s.b.x, s.b.y, 0},
                          {{"layer", layer}, {"linetype", linetype}, {"ltscale", entity_ltscale(*doc, 100.0)}});
        auto back = dxf::read_bytes(dxf::write_string(*doc));
        std::size_t found = 0;
        for (const dxf::EntityPtr& e : back->modelspace())
            if (e->dxftype() == "LINE" && std::get<std::string>(e->get_or_default("layer")) == CENTER_LAYER) ++found;
        // Every LINE on the layer is counted, so the equality also relies on the drawing having
        // had none there before.
        EXPECT_EQ(found, segments.size()) << name;
        EXPECT_TRUE(back->linetypes().has("CENTER")) << name;
        // An equal count of zero would pass for a drawing without closed outlines. This one is
        // required to yield segments, so the round trip is tested with real content.
        if (std::string(name) == "dxf/hatches_1.dxf") { EXPECT_FALSE(segments.empty()) << "its closed outlines"; }
    }
}

} // namespace
} // namespace pelmio::centerline
