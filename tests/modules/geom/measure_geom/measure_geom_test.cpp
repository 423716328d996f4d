// Areas, perimeters, angles and the texts the measuring tools show, and the
// closed shapes read from entities, hatches of real drawings included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>

#include "core/base/user_error.h"
#include "dxf/document/document.h"
#include "dxf/document/loader.h"
#include "dxf/entities/factories.h"
#include "dxf/entities/hatch.h"
#include "dxf/geometry/hatch_geometry.h"
#include "dxf/document/blocks.h"
#include "modules/geom/measure_geom/measure_geom.h"
#include "tests/corpus_dir.h"

namespace pelmio::measure_geom {
namespace {

constexpr double PI = std::numbers::pi;
using V = std::vector<Point>;

TEST(MeasurePolygons, AreasPerimetersAndCrossings) {
    // Counter-clockwise order gives a positive signed area, and the same corners in reverse give a
    // negative one.
    const V square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const V backwards{{0, 10}, {10, 10}, {10, 0}, {0, 0}};
    struct Case {
        const char* name;
        V pts;
        double signed_area, closed_perimeter;
        bool crosses;
    };
    // The lobes of an eight wind in opposite directions, so their areas cancel. The symmetric one
    // has 25 - 25 = 0; the lopsided one crosses at x = 20/3 and has 66.67 - 16.67 = 50. A vertex
    // that touches an edge, or edges that lie on each other, do not count as a crossing.
    const Case cases[] = {
        {"square", square, 100, 40, false},
        {"square clockwise", backwards, -100, 40, false},
        {"symmetric eight", {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, 0, 20 + 20 * std::sqrt(2.0), true},
        {"lopsided eight", {{0, 0}, {10, 10}, {10, 0}, {0, 20}}, 50, 30 + std::hypot(10, 10) + std::hypot(10, 20), true},
        {"vertex touching an edge", {{0, 0}, {10, 0}, {5, 0}, {5, 5}}, 12.5, 10 + 5 + 5 + std::hypot(5, 5), false},
        {"edges overlapping on a line", {{0, 0}, {10, 0}, {4, 0}, {4, 4}}, 8, 10 + 6 + 4 + std::hypot(4, 4), false},
        {"triangle", {{0, 0}, {4, 0}, {0, 3}}, 6, 12, false},
        {"two points", {{0, 0}, {3, 4}}, 0, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(polygon_signed_area(c.pts), c.signed_area, 1e-9);
        EXPECT_NEAR(polygon_area(c.pts), std::abs(c.signed_area), 1e-9);
        EXPECT_NEAR(polygon_perimeter(c.pts), c.closed_perimeter, 1e-9);
        EXPECT_EQ(polygon_self_intersects(c.pts), c.crosses);
    }
    // Left open, the outline loses its closing edge: three sides of 10 instead of four. A single
    // point has no edge to measure.
    EXPECT_DOUBLE_EQ(polygon_perimeter(square, false), 30);
    EXPECT_DOUBLE_EQ(polygon_perimeter({{1, 1}}), 0);
    EXPECT_TRUE(point_in_polygon(5, 5, square));
    // Containment must not depend on the winding, and two points enclose nothing.
    EXPECT_TRUE(point_in_polygon(5, 5, backwards));
    EXPECT_FALSE(point_in_polygon(15, 5, square));
    EXPECT_FALSE(point_in_polygon(5, 5, {{0, 0}, {10, 10}}));
}

TEST(MeasureBoundaries, BulgedEdgesGiveExactAreas) {
    struct Case {
        const char* name;
        // A bulge belongs to the edge that leaves its vertex, and the last vertex's edge returns
        // to the first. It is the tangent of a quarter of the arc's angle, so 1 is a half circle
        // turning counter-clockwise and -1 one turning clockwise.
        std::vector<BulgeVertex> verts;
        double area, perimeter;
    };
    // A half circle over an edge of 10 has a radius of 5, so it adds or removes 12.5π of area and
    // puts 5π in place of 10 in the perimeter. Whether it swells out depends on the winding too:
    // in the clockwise square it takes -1, on the edge from (0, 0) to (0, 10), to bulge outwards.
    const Case cases[] = {
        {"two bulges of 1 are a circle", {{0, 0, 1}, {10, 0, 1}}, 25 * PI, 10 * PI},
        {"bottom edge swelling out", {{0, 0, 1}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, 100 + 12.5 * PI, 30 + 5 * PI},
        {"bottom edge cutting in", {{0, 0, -1}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, 100 - 12.5 * PI, 30 + 5 * PI},
        {"clockwise square, bottom edge swelling out", {{0, 10, 0}, {10, 10, 0}, {10, 0, 0}, {0, 0, -1}},
         100 + 12.5 * PI, 30 + 5 * PI},
        {"one vertex", {{3, 3, 1}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Metrics m = boundary_metrics(c.verts);
        EXPECT_NEAR(m.area, c.area, 1e-9);
        EXPECT_NEAR(m.perimeter, c.perimeter, 1e-9);
        // One vertex has no edge to draw an outline from, and its area of 0 would leave no
        // tolerance below.
        if (c.verts.size() < 2) continue;
        // The drawn outline follows the arcs closely: its area is within 0.5 %.
        EXPECT_NEAR(polygon_area(boundary_outline(c.verts)), c.area, c.area * 5e-3);
    }
    // The same two results as plain numbers: 12.5π is 39.27, added to 100 and taken from it.
    EXPECT_NEAR(139.27, boundary_metrics(cases[1].verts).area, 5e-3);
    EXPECT_NEAR(60.73, boundary_metrics(cases[2].verts).area, 5e-3);
    // The outline of a half circle holds its end points and 36 inner points at 5°.
    EXPECT_EQ(boundary_outline({{0, 0, 1}, {10, 0, 0}}).size(), 2u + 35u);
}

TEST(MeasureBoundaries, CirclesAndEllipsePerimeters) {
    // A negative radius measures like a positive one.
    EXPECT_NEAR(circle_metrics(-2).area, 4 * PI, 1e-12);
    EXPECT_NEAR(circle_metrics(2).perimeter, 4 * PI, 1e-12);
    EXPECT_NEAR(ellipse_perimeter(3, 3), 6 * PI, 1e-12);
    EXPECT_NEAR(ellipse_perimeter(2, 1), 9.688448, 1e-6);
    // Swapping the half axes must not change the length.
    EXPECT_NEAR(ellipse_perimeter(1, 2), 9.688448, 1e-6);
    // A flat ellipse has a true perimeter of 4, but Ramanujan's approximation gives π × (1 + 3/11)
    // = 14π/11, about 3.998. The tight tolerance pins the formula, not the exact length.
    EXPECT_NEAR(ellipse_perimeter(1, 0), 14 * PI / 11, 1e-12);
    // Both half axes at 0 would divide zero by zero in that formula, so the answer has to be 0 and
    // not NaN.
    EXPECT_EQ(ellipse_perimeter(0, 0), 0);
    EXPECT_NEAR(ellipse_metrics(-2, 1).area, 2 * PI, 1e-12);
}

TEST(MeasureAngles, LinesAndVertices) {
    const double c30 = std::cos(PI / 6), s30 = std::sin(PI / 6);
    struct Case {
        const char* name;
        Point a1, a2, b1, b2;
        // A pick chooses which of the two arms from the crossing is meant; without picks the angle
        // is folded to at most 90°.
        std::optional<Point> pick_a, pick_b;
        double angle;
        bool meets;
    };
    // The lines at 0° and 30° give 30° or 150°, depending on the arm clicked. The pick at (-5, 0)
    // means the arm towards 180°, hence 150°. A pick on the crossing itself names no arm, so the
    // line's midpoint (4, 0) decides and gives 30°.
    const Case cases[] = {
        {"right angle", {0, 0}, {10, 0}, {0, 0}, {0, 10}, {}, {}, 90, true},
        {"30° without clicks", {0, 0}, {10, 0}, {0, 0}, {10 * c30, 10 * s30}, {}, {}, 30, true},
        {"30° clicked on the acute arms", {0, 0}, {10, 0}, {0, 0}, {10 * c30, 10 * s30}, Point{5, 0},
         Point{5 * c30, 5 * s30}, 30, true},
        {"30° clicked on the obtuse arms", {-10, 0}, {10, 0}, {0, 0}, {10 * c30, 10 * s30}, Point{-5, 0},
         Point{5 * c30, 5 * s30}, 150, true},
        {"reversed line folded to the acute angle", {10, 0}, {0, 0}, {0, 0}, {10 * c30, 10 * s30}, {}, {}, 30, true},
        {"click on the crossing takes the midpoint side", {-2, 0}, {10, 0}, {0, 0}, {10 * c30, 10 * s30}, Point{0, 0},
         Point{5 * c30, 5 * s30}, 30, true},
        {"parallel", {0, 0}, {10, 0}, {10, 5}, {0, 5}, Point{1, 0}, Point{1, 5}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AngleResult r = angle_between_lines(c.a1, c.a2, c.b1, c.b2, c.pick_a, c.pick_b);
        EXPECT_NEAR(r.angle, c.angle, 1e-9);
        EXPECT_NEAR(r.supplement, 180 - c.angle, 1e-9);
        // Parallel lines still report an angle of 0 and a supplement of 180; the missing
        // intersection is what tells them apart.
        EXPECT_EQ(r.intersection.has_value(), c.meets);
    }
    const AngleResult right = angle_between_lines({0, 0}, {10, 0}, {0, 0}, {0, 10});
    ASSERT_TRUE(right.intersection);
    EXPECT_NEAR(right.intersection->x, 0, 1e-12);
    EXPECT_NEAR(right.intersection->y, 0, 1e-12);

    // Arms of length 5000 and 1 show that length has no influence. An angle at a vertex is not
    // folded either, so it stays above 90°.
    EXPECT_NEAR(angle_at_vertex({0, 0}, {-3000, 4000}, {1, 0}).angle, 126.86989764584402, 1e-9);
    // Returns the text of the UserError, or an empty string when nothing is thrown, so a missing
    // error fails the comparison; any other exception leaves the lambda and fails the test.
    const auto message = [](auto&& f) -> std::string {
        try {
            f();
        } catch (const UserError& e) {
            return e.what();
        }
        return "";
    };
    EXPECT_EQ(message([] { angle_between_lines({1, 1}, {1, 1}, {0, 0}, {0, 1}); }), "長さのない線は測れません");
    EXPECT_EQ(message([] { angle_at_vertex({1, 1}, {1, 1}, {0, 1}); }), "頂点と同じ位置の点は使えません");
}

TEST(MeasureTexts, NumbersUnitsAndCommas) {
    // Small values get more decimals so that they do not read as zero: 500 mm² is shown as 0.0005
    // m² and 99.5 mm² with six decimals, while a true 0 keeps two. In mm² the decimals appear
    // below 100. The length ending in .25 is a tie at one decimal and comes out as .2.
    const std::pair<std::string, std::string> cases[] = {
        {format_length(14200), "14,200.0 mm"},
        {format_length(5000), "5,000.0 mm"},
        {format_length(-1234567.25), "-1,234,567.2 mm"},
        {format_area_m2(6'000'000), "6.00 m²"},
        {format_area_m2(50'000), "0.05 m²"},
        {format_area_m2(500), "0.0005 m²"},
        {format_area_m2(99.5), "0.000100 m²"},
        {format_area_m2(0), "0.00 m²"},
        {format_area_m2(12'345'678'000'000), "12,345,678.00 m²"},
        {format_area_mm2(6'000'000), "6,000,000 mm²"},
        {format_area_mm2(100), "100 mm²"},
        {format_area_mm2(99.5), "99.50 mm²"},
        {format_area_result(circle_metrics(1000).area, circle_metrics(1000).perimeter),
         "面積 3.14 m²（3,141,593 mm²）／周長 6,283.2 mm"},
        {format_angle_result(30, 150), "角度 30.00°（補角 150.00°）"},
    };
    for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

// Gives each test a drawing of its own, as the test framework builds a new fixture object for
// every test.
class MeasureEntities : public ::testing::Test {
protected:
    std::unique_ptr<dxf::Document> doc = dxf::new_document();
    // Refers into `doc`, so it must stay declared after it: members are initialised in the order
    // of declaration.
    dxf::BlockLayout& msp = doc->modelspace();

    // Adds one polyline path per loop and passes nothing but the points, so a test does not say
    // which loop is a hole; that has to come from the geometry.
    std::shared_ptr<dxf::Hatch> hatch_of(const std::vector<std::vector<dxf::Vec3>>& loops) {
        auto h = dxf::add_hatch(msp);
        for (const auto& l : loops) h->add_polyline_path(l);
        return h;
    }
};

TEST_F(MeasureEntities, ClosedShapesByType) {
    struct Case {
        const char* name;
        dxf::EntityPtr e;
        const char* kind; // nullptr: no shape
        double area, perimeter;
    };
    // Two straight vertices enclose nothing, and neither do three stored points whose last repeats
    // the first; two bulged vertices do enclose an area. Of a hatch, the outer rings count: the
    // hole of 2 × 2 is not taken off, so the area stays 100 and not 96, separate squares add up to
    // 200, and a loop stored twice is measured once.
    const Case cases[] = {
        {"closed polyline", dxf::add_lwpolyline(msp, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, "xy", true), "polyline", 100,
         40},
        {"last vertex repeating the first", dxf::add_lwpolyline(msp, {{0, 0}, {10, 0}, {0, 10}, {0, 0}}, "xy", false),
         "polyline", 50, 20 + std::hypot(10, 10)},
        {"three stored points, open", dxf::add_lwpolyline(msp, {{0, 0}, {10, 0}, {0, 0}}, "xy", false), nullptr, 0, 0},
        {"closed, two straight vertices", dxf::add_lwpolyline(msp, {{0, 0}, {10, 0}}, "xy", true), nullptr, 0, 0},
        {"closed, two bulged vertices", dxf::add_lwpolyline(msp, {{0, 0, 0, 0, 1}, {10, 0, 0, 0, 1}}, "xyseb", true),
         "polyline", 25 * PI, 10 * PI},
        {"circle", dxf::add_circle(msp, {5, 5, 0}, 1000), "circle", PI * 1e6, 2000 * PI},
        {"circle of radius 0", dxf::add_circle(msp, {5, 5, 0}, 0), nullptr, 0, 0},
        {"full ellipse", dxf::add_ellipse(msp, {0, 0, 0}, {4, 0, 0}, 0.5), "ellipse", 8 * PI, ellipse_perimeter(4, 2)},
        {"elliptic arc", dxf::add_ellipse(msp, {0, 0, 0}, {4, 0, 0}, 0.5, 0, PI), nullptr, 0, 0},
        {"line", dxf::add_line(msp, {0, 0, 0}, {1, 1, 0}), nullptr, 0, 0},
        {"insert", dxf::add_blockref(msp, "*Model_Space", {0, 0, 0}), nullptr, 0, 0},
        {"hatch with a hole",
         hatch_of({{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, {{4, 4, 0}, {6, 4, 0}, {6, 6, 0}, {4, 6, 0}}}),
         "hatch", 100, 40},
        {"hatch of two squares",
         hatch_of({{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, {{20, 0, 0}, {30, 0, 0}, {30, 10, 0}, {20, 10, 0}}}),
         "hatch", 200, 80},
        {"hatch holding one loop twice",
         hatch_of({{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}}),
         "hatch", 100, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shape = closed_shape_of(c.e);
        // Asserted, because the lines below read the shape whenever there is one.
        ASSERT_EQ(shape.has_value(), c.kind != nullptr);
        if (!shape) continue;
        EXPECT_EQ(shape->kind, c.kind);
        // The tolerance grows with the value, since the areas run from 50 to more than three
        // million.
        EXPECT_NEAR(shape->area, c.area, 1e-9 * c.area);
        EXPECT_NEAR(shape->perimeter, c.perimeter, 1e-9 * c.perimeter);
        EXPECT_FALSE(shape->outlines.empty());
    }
    // A point in the hatch's hole is inside, since only outer rings count.
    const auto holed = closed_shape_of(cases[11].e);
    EXPECT_TRUE(shape_contains(*holed, 5, 5));
    EXPECT_FALSE(shape_contains(*holed, 15, 5));
}

TEST_F(MeasureEntities, MirroredPolylineMeasuresTheSameInWorldPlace) {
    // Mirroring turns the counter-clockwise ring clockwise in world coordinates, so the sign of
    // the bulge has to turn with it. Otherwise the half circle would cut into the square and the
    // area would be 100 - 12.5π, about 60.73.
    const auto e = dxf::add_lwpolyline(msp, {{0, 0, 0, 0, 1}, {10, 0, 0, 0, 0}, {10, 10, 0, 0, 0}, {0, 10, 0, 0, 0}},
                                       "xyseb", true, {{"extrusion", dxf::Vec3{0, 0, -1}}});
    const auto shape = closed_shape_of(e);
    ASSERT_TRUE(shape);
    EXPECT_NEAR(shape->area, 100 + 12.5 * PI, 1e-9);
    // The OCS x is negated in world: the square lies at −10…0, swelling below.
    EXPECT_TRUE(shape_contains(*shape, -5, 5));
    // The half disc hangs below the bottom edge around (-5, 0) with radius 5, so a point 4 below
    // its centre is inside.
    EXPECT_TRUE(shape_contains(*shape, -5, -4));
    EXPECT_FALSE(shape_contains(*shape, 5, 5));
}

TEST_F(MeasureEntities, EdgePathsChainMixedDirectionsAndCloseGaps) {
    auto h = dxf::add_hatch(msp);
    // Taken by reference, so that the edges set below land in the hatch's own path.
    auto& path = h->add_edge_path();
    const auto line = [](dxf::Vec2 a, dxf::Vec2 b) {
        dxf::HatchEdge e;
        e.type = dxf::HatchEdge::Line, e.start = a, e.end = b;
        return e;
    };
    // A square with its top edge stored backwards and a gap of 2 on the left.
    path.edges = {line({0, 0}, {10, 0}), line({10, 0}, {10, 10}), line({0, 10}, {10, 10}), line({0, 8}, {0, 0})};
    const auto shape = closed_shape_of(h);
    ASSERT_TRUE(shape);
    // The gap from (0, 10) to (0, 8) is closed by a straight line for the area, which gives the
    // full 100.
    EXPECT_NEAR(shape->area, 100, 1e-9);
    // The closing line is not part of the perimeter: 10 + 10 + 10 + 8 = 38.
    EXPECT_NEAR(shape->perimeter, 38, 1e-9);

    // Half discs by arc edges: counter-clockwise and clockwise as stored.
    auto h2 = dxf::add_hatch(msp);
    auto& p2 = h2->add_edge_path();
    dxf::HatchEdge arc;
    arc.type = dxf::HatchEdge::Arc, arc.center = {0, 0}, arc.radius = 5, arc.start_angle = 0, arc.end_angle = 180;
    // The line ends at (5, 0), where the arc starts; the arc then runs over the top back to (-5,
    // 0) and closes the half disc.
    p2.edges = {line({-5, 0}, {5, 0}), arc};
    EXPECT_NEAR(closed_shape_of(h2)->area, 12.5 * PI, 1e-9);
    auto h3 = dxf::add_hatch(msp);
    auto& p3 = h3->add_edge_path();
    // For a clockwise edge the stored angles count with the opposite sign, so -180 to 0 runs from
    // (-5, 0) over the top to (5, 0). Read as counter-clockwise angles they would give the lower
    // half.
    arc.ccw = false, arc.start_angle = -180, arc.end_angle = 0;
    p3.edges = {line({5, 0}, {-5, 0}), arc};
    const auto cw = closed_shape_of(h3);
    ASSERT_TRUE(cw);
    EXPECT_NEAR(cw->area, 12.5 * PI, 1e-9);
    // The area of 12.5π is the same for the upper and lower half, so it takes this point and the
    // box's ymax to show that the arc lies on the right side.
    EXPECT_TRUE(shape_contains(*cw, 0, 2));
    const auto box = hatch_bbox(h3);
    ASSERT_TRUE(box);
    EXPECT_LE(box->ymin, 0);
    EXPECT_GE(box->ymax, 5);
}

/// The areas of a hatch's loops as the library draws its boundary paths,
/// each loop flattened finely.
std::vector<double> library_loop_areas(const dxf::Entity& h) {
    std::vector<double> areas;
    for (const dxf::Path& p : dxf::hatch_paths(h)) {
        // Starts above zero so that a path with all its points in one place still gets a positive
        // flattening distance.
        double size = 1e-9;
        const auto cvs = p.control_vertices();
        for (const dxf::Vec3& v : cvs) size = std::max({size, std::abs(v.x - cvs[0].x), std::abs(v.y - cvs[0].y)});
        V ring;
        // The flattening distance follows the loop's size, which keeps the error alike for small
        // and large hatches: a loop 10,000 wide is flattened to 0.001.
        for (const dxf::Vec3& v : p.flattening(size * 1e-7)) ring.push_back({v.x, v.y});
        areas.push_back(polygon_area(ring));
    }
    return areas;
}

TEST(MeasureCorpus, HatchAreasAgreeWithTheDrawnBoundaries) {
    PELMIO_REQUIRE_CORPUS();
    // Counts the hatches actually compared, so that the test cannot pass when all of them were
    // skipped.
    std::size_t compared = 0;
    for (const auto& file : std::filesystem::directory_iterator(test::corpus_dir() / "dxf")) {
        if (file.path().extension() != ".dxf") continue;
        std::unique_ptr<dxf::Document> doc;
        try {
            doc = dxf::read_file(file.path());
        } catch (const std::exception&) {
            continue; // files the reader refuses are other tests' matter
        }
        for (const dxf::EntityPtr& e : doc->modelspace()) {
            if (e->dxftype() != "HATCH") continue;
            std::vector<double> library;
            try {
                // Done before any check, so that a hatch the library refuses is left out of both
                // the comparison and the count.
                library = library_loop_areas(*e);
            } catch (const std::exception&) {
                continue; // a boundary the library cannot draw has nothing to compare with
            }
            SCOPED_TRACE(file.path().filename().string() + " " + e->handle());
            // Each outer loop measures as one of the drawn loops, arcs and
            // their directions read alike; the shape's area is their sum.
            const auto loops = hatch_outer_loops(e);
            double sum = 0;
            for (const HatchLoop& l : loops) {
                sum += l.area;
                // Matched by area alone, because the library lists all boundary paths, inner ones
                // included, so order and number may differ from the outer loops. The tolerance of
                // 1e-4 of the area leaves room for arcs flattened into short lines.
                EXPECT_TRUE(std::any_of(library.begin(), library.end(),
                                        [&l](double a) { return std::abs(a - l.area) <= 1e-4 * l.area; }))
                    << "outer loop of area " << l.area;
            }
            const auto shape = closed_shape_of(e);
            // A hatch has a shape exactly when it has an outer loop; either one without the other
            // stops the test.
            ASSERT_EQ(shape.has_value(), !loops.empty());
            if (shape) {
                EXPECT_NEAR(shape->area, sum, 1e-9 * sum);
            }
            ++compared;
        }
    }
    EXPECT_GT(compared, 0u);
}

} // namespace
} // namespace pelmio::measure_geom
