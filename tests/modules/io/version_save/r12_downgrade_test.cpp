// The R12 downgrade: entities that R12 lacks become R12 entities that draw the
// same thing, in their old place, and what cannot be replaced is counted and
// left out of the written file.
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dxf/document/document.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/entities/factories.h"
#include "dxf/entities/hatch.h"
#include "dxf/entities/types.h"
#include "dxf/geometry/make_path.h"
#include "dxf/math/polygons.h"
#include "modules/io/version_save/r12_downgrade.h"

namespace pelmio {
namespace {

using dxf::EntityPtr;
using dxf::Vec2;
using dxf::Vec3;

// Minimal setup matters to the exact type lists below: model space holds just what each test adds
// to it.
std::unique_ptr<dxf::Document> r12_drawing() { return dxf::new_document(dxf::R12, dxf::DocumentSetup::Minimal); }

// Lists the types in layout order, so that one comparison checks what was replaced, what stayed
// and where it stands.
std::vector<std::string> types_of(const dxf::BlockLayout& layout) {
    std::vector<std::string> types;
    for (const EntityPtr& e : layout) types.push_back(e->dxftype());
    return types;
}

// The three readers below fall back on the default for an unset attribute. std::get throws when
// the stored value has another type, so an attribute of the wrong kind fails the test instead of
// being converted.
double number(const dxf::Entity& e, const char* name) { return std::get<double>(e.get_or_default(name)); }
std::int64_t integer(const dxf::Entity& e, const char* name) { return std::get<std::int64_t>(e.get_or_default(name)); }
Vec3 point(const dxf::Entity& e, const char* name) { return std::get<Vec3>(e.get_or_default(name)); }

/// The drawing as an R12 file and read back.
std::unique_ptr<dxf::Document> written_and_read(const dxf::Document& doc) {
    // Goes through the real writer and reader, so a test can tell what reaches the file from what
    // merely stays in memory.
    return dxf::read_bytes(dxf::write_string(doc));
}

// Half the cross product of two edges; the absolute value makes the winding irrelevant. For (0,0),
// (10,0), (10,10) it is |10 · 10 − 10 · 0| / 2 = 50. The fourth corner is not read, so the result
// holds for a SOLID that draws a triangle.
double triangle_area(const dxf::Entity& solid) {
    const Vec3 a = point(solid, "vtx0"), b = point(solid, "vtx1"), c = point(solid, "vtx2");
    return std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2.0;
}

// The mean of the corners lies strictly inside a triangle that has any area, so it tells which
// region the triangle fills even when its corners sit on the region's border.
Vec2 centroid(const dxf::Entity& solid) {
    const Vec3 a = point(solid, "vtx0"), b = point(solid, "vtx1"), c = point(solid, "vtx2");
    return {(a.x + b.x + c.x) / 3.0, (a.y + b.y + c.y) / 3.0};
}

// Corners run counter-clockwise from (x0, y0), and the start point is not repeated at the end.
std::vector<Vec3> square(double x0, double y0, double side) {
    return {{x0, y0, 0}, {x0 + side, y0, 0}, {x0 + side, y0 + side, 0}, {x0, y0 + side, 0}};
}

// The line and the circle on either side pin the position: the replacement has to end up at index
// 1, not at the end of the layout.
TEST(R12Downgrade, LwpolylineKeepsItsArcWidthsAndPlace) {
    auto doc = r12_drawing();
    dxf::BlockLayout& msp = doc->modelspace();
    dxf::add_line(msp, {0, 0, 0}, {1, 0, 0});
    // In "xyseb" the five values are x, y, start width, end width and bulge. A bulge is the
    // tangent of a quarter of the arc's angle, so 0.5 on the first point bends the first segment
    // into an arc of about 106 degrees.
    dxf::add_lwpolyline(msp, {{0, 0, 0, 0, 0.5}, {10, 0, 0, 0, 0}, {10, 10, 0, 0, 0}}, "xyseb", false,
                        {{"layer", std::string("WALL")}, {"color", std::int64_t{3}}, {"const_width", 2.0}});
    dxf::add_circle(msp, {0, 0, 0}, 1);

    const TypeCounts counts = downgrade_r12_entities(*doc);

    // An empty count means that nothing was left without a replacement.
    EXPECT_TRUE(counts.empty());
    ASSERT_EQ(types_of(msp), (std::vector<std::string>{"LINE", "POLYLINE", "CIRCLE"}));
    {
        const auto read = written_and_read(*doc);
        const EntityPtr polyline = read->modelspace()[1];
        ASSERT_EQ(polyline->dxftype(), "POLYLINE");
        EXPECT_EQ(polyline->layer(), "WALL");
        EXPECT_EQ(polyline->color(), 3);
        // The constant width has to arrive twice, as the default of the POLYLINE and on each
        // vertex, although the points themselves were given with widths of 0.
        EXPECT_DOUBLE_EQ(number(*polyline, "default_start_width"), 2.0);
        EXPECT_DOUBLE_EQ(number(*polyline, "default_end_width"), 2.0);
        const auto& vertices = polyline->sub_entities();
        ASSERT_EQ(vertices.size(), 3u);
        EXPECT_DOUBLE_EQ(number(*vertices[0], "bulge"), 0.5);
        EXPECT_DOUBLE_EQ(number(*vertices[1], "bulge"), 0.0);
        for (const EntityPtr& v : vertices) {
            EXPECT_DOUBLE_EQ(number(*v, "start_width"), 2.0);
            EXPECT_DOUBLE_EQ(number(*v, "end_width"), 2.0);
        }
        // Bit 1 of the flags marks a closed polyline; this one was added as open.
        EXPECT_EQ(integer(*polyline, "flags") & 1, 0);
    }
}

TEST(R12Downgrade, LwpolylineCarriesClosedFlagElevationAndExtrusion) {
    auto doc = r12_drawing();
    dxf::BlockLayout& msp = doc->modelspace();
    // Here the widths differ within a segment, 1 at its start and 3 at its end, and a negative
    // bulge bends the arc clockwise, so a swapped width or a lost sign shows.
    dxf::add_lwpolyline(msp, {{0, 0, 1, 3, 0}, {5, 0, 0, 0, -1}, {5, 5, 0, 0, 0}}, "xyseb", true,
                        {{"elevation", 7.0}, {"extrusion", Vec3{0, 0, -1}}});
    // Fewer than two vertices: nothing can be drawn, the entity just goes.
    dxf::add_lwpolyline(msp, {{1, 1}}, "xy");

    // The one-point polyline disappears without being counted, because dropping it changes nothing
    // in the drawing.
    EXPECT_TRUE(downgrade_r12_entities(*doc).empty());

    ASSERT_EQ(types_of(msp), (std::vector<std::string>{"POLYLINE"}));
    const EntityPtr polyline = msp[0];
    EXPECT_EQ(integer(*polyline, "flags") & 1, 1);
    // The old entity holds its elevation as a single number, while the POLYLINE holds a point
    // whose z is that number.
    EXPECT_EQ(point(*polyline, "elevation").z, 7.0);
    EXPECT_TRUE(point(*polyline, "extrusion").is_close({0, 0, -1}));
    const auto& vertices = polyline->sub_entities();
    ASSERT_EQ(vertices.size(), 3u);
    EXPECT_DOUBLE_EQ(number(*vertices[0], "start_width"), 1.0);
    EXPECT_DOUBLE_EQ(number(*vertices[0], "end_width"), 3.0);
    EXPECT_DOUBLE_EQ(number(*vertices[1], "bulge"), -1.0);
}

TEST(R12Downgrade, FlatteningToleranceFollowsTheCurveSize) {
    struct Case { double size; double tolerance; };
    // The cases fit size / 200 held between 0.000001 and 0.5: 20 / 200 = 0.1, 100 / 200 = 0.5, and
    // 1000 / 200 = 5 is cut to 0.5. The lower limit keeps the tolerance above zero for a curve
    // with no size.
    for (const Case& c : {Case{20.0, 0.1}, Case{100.0, 0.5}, Case{1000.0, 0.5}, Case{0.0, 0.000001},
                          Case{1e-9, 0.000001}}) {
        EXPECT_DOUBLE_EQ(r12_flat_tol(c.size), c.tolerance) << c.size;
    }
}

/// Largest distance from the middle of a chord to the ellipse, sampled.
double worst_chord_gap(const std::vector<Vec2>& points, double a, double b) {
    double worst = 0;
    // Writing i + 1 < size() keeps an empty list from wrapping, as size() - 1 would on an unsigned
    // type.
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        // The middle of a chord is where a short, smooth arc stands about farthest from it, so one
        // probe per chord is enough.
        const Vec2 m = (points[i] + points[i + 1]) / 2.0;
        double best = 1e300;
        for (int k = 0; k < 20000; ++k) {
            // The nearest sample can never be closer than the curve itself, so the measured gap
            // errs on the large side. For a half axis of 50 the samples lie at most 2π · 50 /
            // 20000, about 0.016, apart.
            const double t = 2 * std::numbers::pi * k / 20000;
            best = std::min(best, m.distance({a * std::cos(t), b * std::sin(t)}));
        }
        worst = std::max(worst, best);
    }
    return worst;
}

TEST(R12Downgrade, EllipseBecomesPolylineWithinItsTolerance) {
    struct Case { double major; double tolerance; };
    // A half axis of 10 makes a curve 20 wide with tolerance 0.1, and one of 50 makes it 100 wide
    // with tolerance 0.5, the same pairs as in the tolerance test above.
    for (const Case& c : {Case{10.0, 0.1}, Case{50.0, 0.5}}) {
        auto doc = r12_drawing();
        dxf::BlockLayout& msp = doc->modelspace();
        dxf::add_ellipse(msp, {0, 0, 0}, {c.major, 0, 0}, 0.5);
        // The parameters 0 to π give the upper half, which starts at (major, 0) and ends at
        // (−major, 0).
        dxf::add_ellipse(msp, {0, 0, 0}, {c.major, 0, 0}, 0.5, 0.0, std::numbers::pi);

        EXPECT_TRUE(downgrade_r12_entities(*doc).empty());

        ASSERT_EQ(types_of(msp), (std::vector<std::string>{"POLYLINE", "POLYLINE"}));
        std::vector<Vec2> full;
        for (const EntityPtr& v : msp[0]->sub_entities()) full.emplace_back(point(*v, "location").x, point(*v, "location").y);
        EXPECT_EQ(integer(*msp[0], "flags") & 1, 1);
        ASSERT_GT(full.size(), 8u);
        EXPECT_FALSE(full.front().is_close(full.back(), 1e-9)) << "a closed polyline repeats no end point";
        // Repeats the start so that the closing segment is measured like the others.
        full.push_back(full.front());
        const double gap = worst_chord_gap(full, c.major, c.major / 2);
        EXPECT_LE(gap, c.tolerance + 1e-3) << c.major;
        // Halving a chord cuts its gap to about a quarter. A lower bound of an eighth therefore
        // lets one needless halving pass (0.1 becomes about 0.025, above 0.0125) but not two.
        EXPECT_GT(gap, c.tolerance / 8) << "flattened much finer than asked";

        EXPECT_EQ(integer(*msp[1], "flags") & 1, 0) << "an elliptic arc stays open";
        const auto& arc = msp[1]->sub_entities();
        // The end points have to be exact rather than within the flattening tolerance, or the arc
        // would come apart from whatever it touches.
        EXPECT_TRUE(point(*arc.front(), "location").is_close({c.major, 0, 0}, 1e-9));
        EXPECT_TRUE(point(*arc.back(), "location").is_close({-c.major, 0, 0}, 1e-9));
    }
}

TEST(R12Downgrade, SplineKeepsItsClosedFlag) {
    auto doc = r12_drawing();
    dxf::BlockLayout& msp = doc->modelspace();
    auto open = std::static_pointer_cast<dxf::Spline>(dxf::add_spline(msp, {{0, 0, 0}, {10, 10, 0}, {20, 0, 0}, {30, 10, 0}}));
    auto closed = std::static_pointer_cast<dxf::Spline>(
        dxf::add_spline(msp, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}}));
    // The last fit point already repeats the first, but the open or closed state is taken from the
    // flag, so it has to be set before the downgrade runs.
    closed->set_closed(true);

    EXPECT_TRUE(downgrade_r12_entities(*doc).empty());

    ASSERT_EQ(types_of(msp), (std::vector<std::string>{"POLYLINE", "POLYLINE"}));
    EXPECT_EQ(integer(*msp[0], "flags") & 1, 0);
    EXPECT_EQ(integer(*msp[1], "flags") & 1, 1);
    const auto& vertices = msp[0]->sub_entities();
    // More vertices than the four fit points shows that the curve was flattened and not just
    // joined up point to point.
    EXPECT_GT(vertices.size(), 4u);
    // Through the fit points: its ends and its inner points are on the polyline.
    EXPECT_TRUE(point(*vertices.front(), "location").is_close({0, 0, 0}, 1e-9));
    EXPECT_TRUE(point(*vertices.back(), "location").is_close({30, 10, 0}, 1e-9));
}

TEST(R12Downgrade, SplineWithOnlyFitPointsIsSizedByThem) {
    auto doc = r12_drawing();
    dxf::BlockLayout& msp = doc->modelspace();
    const EntityPtr spline = dxf::add_spline(msp, {{0, 0, 0}, {5, 8, 0}, {10, 0, 0}, {15, -8, 0}, {20, 0, 0}});
    // The reference has to be taken before the downgrade, which replaces the spline. Its tolerance
    // of 0.00001 is ten thousand times finer than the 0.1 under test, so its points can stand for
    // the true curve.
    std::vector<Vec2> curve;
    for (const Vec3& p : dxf::make_path(*spline).flattening(1e-5)) curve.emplace_back(p.x, p.y);

    downgrade_r12_entities(*doc);

    ASSERT_EQ(types_of(msp), (std::vector<std::string>{"POLYLINE"}));
    double worst = 0;
    const auto& vertices = msp[0]->sub_entities();
    for (std::size_t i = 0; i + 1 < vertices.size(); ++i) {
        const Vec3 a = point(*vertices[i], "location"), b = point(*vertices[i + 1], "location");
        // The gap is probed at the chord middles, as for the ellipse, but against the reference
        // points, since a spline has no simple formula to sample.
        const Vec2 m{(a.x + b.x) / 2, (a.y + b.y) / 2};
        double best = 1e300;
        for (const Vec2& c : curve) best = std::min(best, m.distance(c));
        worst = std::max(worst, best);
    }
    // 20 wide: tolerance 0.1.
    EXPECT_LE(worst, 0.1 + 1e-3);
    EXPECT_GT(worst, 0.1 / 8) << "flattened much finer than its size asks";
}

TEST(R12Downgrade, BrokenSplineIsCountedAndLeftOutOfTheFile) {
    auto doc = r12_drawing();
    dxf::BlockLayout& msp = doc->modelspace();
    auto spline = std::static_pointer_cast<dxf::Spline>(dxf::add_spline(msp, {}));
    // Filling the fields directly gives a spline that cannot be evaluated: at degree 3, four
    // control points need 4 + 3 + 1 = 8 knots, and this one has three.
    spline->control_points = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}};
    spline->knots = {0, 1, 2}; // far too few for four control points
    dxf::add_line(msp, {0, 0, 0}, {1, 1, 0});

    const TypeCounts counts = downgrade_r12_entities(*doc);

    EXPECT_EQ(counts.items, (std::vector<std::pair<std::string, int>>{{"SPLINE", 1}}));
    // The failed spline keeps its place in memory, and the written file is where it is missing.
    EXPECT_EQ(types_of(msp), (std::vector<std::string>{"SPLINE", "LINE"}));
    EXPECT_EQ(types_of(written_and_read(*doc)->modelspace()), (std::vector<std::string>{"LINE"}));
}

// One hatch style with the total area its SOLIDs must cover. Of the outer 100, the hole takes 36
// and the island gives back 4. Style 0 alternates with each nesting level, so it fills 100 − 36 =
// 64, or 68 with the island. Style 1 fills just the outermost ring, 64. Style 2 ignores the inner
// boundaries and fills 100.
struct HatchCase {
    const char* name;
    int style;
    bool island;
    double area;
};

TEST(R12Downgrade, SolidHatchFillsTheAreaItsStyleFills) {
    // A 10 × 10 square with a 6 × 6 hole and, in some cases, a 2 × 2 island in the hole.
    for (const HatchCase& c : {HatchCase{"normal", 0, false, 64}, HatchCase{"ignore", 2, false, 100},
                               HatchCase{"normal with island", 0, true, 68}, HatchCase{"outer with island", 1, true, 64},
                               HatchCase{"ignore with island", 2, true, 100}}) {
        auto doc = r12_drawing();
        dxf::BlockLayout& msp = doc->modelspace();
        // The hatch keeps its elevation as a point; its z of 4 has to come back in the corners of
        // the SOLIDs.
        auto hatch = dxf::add_hatch(msp, 5, {{"hatch_style", std::int64_t{c.style}}, {"elevation", Vec3{0, 0, 4}}});
        hatch->add_polyline_path(square(0, 0, 10));
        hatch->add_polyline_path(square(2, 2, 6));
        if (c.island) hatch->add_polyline_path(square(4, 4, 2));

        EXPECT_TRUE(downgrade_r12_entities(*doc).empty()) << c.name;

        double area = 0;
        for (const EntityPtr& solid : msp) {
            ASSERT_EQ(solid->dxftype(), "SOLID") << c.name;
            // Summing also catches overlaps, since an area covered twice would push the total
            // above the expected one.
            area += triangle_area(*solid);
            EXPECT_EQ(point(*solid, "vtx0").z, 4.0) << c.name;
            const Vec2 m = centroid(*solid);
            const bool in_hole = m.x > 2 && m.x < 8 && m.y > 2 && m.y < 8;
            const bool in_island = m.x > 4 && m.x < 6 && m.y > 4 && m.y < 6;
            // The right total could still come from the wrong places, so the position is checked
            // too. With style 0 a triangle centred in the hole is acceptable just when it belongs
            // to the island.
            if (c.style == 0 && in_hole) {
                EXPECT_TRUE(c.island && in_island) << c.name;
            }
            if (c.style == 1) {
                EXPECT_FALSE(in_hole) << c.name;
            }
        }
        EXPECT_NEAR(area, c.area, 1e-9) << c.name;
    }
}

// A square splits into two triangles, hence two SOLIDs. They have to take the hatch's slot,
// because a fill written after the text would be drawn over it.
TEST(R12Downgrade, SolidHatchSolidsStandWhereTheHatchStood) {
    auto doc = r12_drawing();
    dxf::BlockLayout& msp = doc->modelspace();
    dxf::add_line(msp, {0, 0, 0}, {1, 0, 0});
    auto hatch = dxf::add_hatch(msp, 1);
    hatch->add_polyline_path(square(0, 0, 1));
    dxf::add_text(msp, "above the fill");

    downgrade_r12_entities(*doc);

    EXPECT_EQ(types_of(written_and_read(*doc)->modelspace()),
              (std::vector<std::string>{"LINE", "SOLID", "SOLID", "TEXT"}));
}

TEST(R12Downgrade, MirroredHatchKeepsItsPlace) {
    // A hatch seen from below: its boundary x values are negated in its own
    // coordinates, and the SOLIDs that carry its extrusion must be too.
    auto doc = r12_drawing();
    dxf::BlockLayout& msp = doc->modelspace();
    auto hatch = dxf::add_hatch(msp, 1, {{"extrusion", Vec3{0, 0, -1}}});
    hatch->add_polyline_path(square(10, 0, 2));

    downgrade_r12_entities(*doc);

    ASSERT_EQ(msp.size(), 2u);
    for (const EntityPtr& solid : msp) {
        EXPECT_TRUE(point(*solid, "extrusion").is_close({0, 0, -1}));
        const Vec2 m = centroid(*solid);
        // The triangles' centroids have x values of about 10.67 and 11.33 in the hatch's own
        // coordinates. Corners converted to world coordinates would lie near −11, and the
        // extrusion would then mirror them a second time.
        EXPECT_GT(m.x, 10.0);
        EXPECT_LT(m.x, 12.0);
    }
}

TEST(R12Downgrade, HatchesThatCannotBecomeSolidsAreCounted) {
    auto doc = r12_drawing();
    dxf::BlockLayout& msp = doc->modelspace();
    auto pattern = dxf::add_hatch(msp, 1);
    // A line pattern is more than a flat fill, so no set of SOLIDs draws the same thing.
    pattern->set_pattern_fill("ANSI31", 1.0, 0.0, {dxf::PatternLine{45, {0, 0}, {-2.245, 2.245}, {}}});
    pattern->add_polyline_path(square(0, 0, 10));
    auto gradient = dxf::add_hatch(msp, 1);
    // The value 1 under group code 450 marks a real gradient; compare the last hatch of this test,
    // where it is 0.
    gradient->gradient = {dxf::Tag(450, "1"), dxf::Tag(451, "0"), dxf::Tag(470, "LINEAR")};
    gradient->add_polyline_path(square(0, 0, 10));
    dxf::add_hatch(msp, 1); // no boundary
    std::vector<Vec3> many;
    // A circle of 4100 corners is a valid solid fill, yet too large for the downgrade to take on.
    // The radius of 1000 keeps neighbouring corners about 1.5 apart, so they do not count as the
    // same point.
    for (int i = 0; i < 4100; ++i) {
        const double t = 2 * std::numbers::pi * i / 4100;
        many.push_back({1000 * std::cos(t), 1000 * std::sin(t), 0});
    }
    dxf::add_hatch(msp, 1)->add_polyline_path(many);
    // What newer writers put on a plain solid fill: a gradient block that says "no gradient".
    auto solid = dxf::add_hatch(msp, 1);
    solid->gradient = {dxf::Tag(450, "0"), dxf::Tag(451, "0"), dxf::Tag(470, "LINEAR")};
    solid->add_polyline_path(square(0, 0, 10));

    const TypeCounts counts = downgrade_r12_entities(*doc);

    EXPECT_EQ(counts.items, (std::vector<std::pair<std::string, int>>{{"HATCH", 4}}));
    // The four refused hatches keep their order, and the plain one turns into the two triangles of
    // its square.
    EXPECT_EQ(types_of(msp), (std::vector<std::string>{"HATCH", "HATCH", "HATCH", "HATCH", "SOLID", "SOLID"}));
    EXPECT_EQ(types_of(written_and_read(*doc)->modelspace()), (std::vector<std::string>{"SOLID", "SOLID"}));
}

// One expected TEXT: its content and how far its alignment point lies above the insertion point of
// the MTEXT. A negative value lies below it.
struct Hung {
    std::string text;
    double above;
};

// Compares the whole layout with the expected lines in order. An ASSERT that fails in here ends
// this helper alone, and the calling test runs on.
void expect_hung(const dxf::BlockLayout& layout, Vec3 insert, const std::vector<Hung>& lines, std::int64_t halign) {
    ASSERT_EQ(layout.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const dxf::Entity& text = *layout[i];
        ASSERT_EQ(text.dxftype(), "TEXT");
        EXPECT_EQ(std::get<std::string>(*text.get("text")), lines[i].text);
        // The expected heights are rounded to two decimals, hence the allowance of 0.005.
        EXPECT_NEAR(point(text, "align_point").y - insert.y, lines[i].above, 0.005) << lines[i].text;
        EXPECT_NEAR(point(text, "align_point").x, insert.x, 1e-9);
        EXPECT_EQ(integer(text, "halign"), halign);
        // The value 3 aligns a TEXT by its top, so the alignment point is the top edge of the
        // line.
        EXPECT_EQ(integer(text, "valign"), 3);
        EXPECT_DOUBLE_EQ(number(text, "height"), 10.0);
    }
}

TEST(R12Downgrade, MtextLinesHangFromTheirPlaceInTheBlock) {
    const Vec3 insert{100, 200, 0};
    {
        auto doc = r12_drawing();
        // Lines of height 10 are 10 · 5 / 3 = 16.67 apart, so three of them are 10 + 2 · 16.67 =
        // 43.33 high. Attachment point 5 is the middle centre: the first top lies 43.33 / 2 =
        // 21.67 above the insertion point, the next at 5.0, the last at −11.67. The font code
        // inside the braces must not show up in the text.
        dxf::add_mtext(doc->modelspace(), "一行目\\P{\\fArial|b1;second}\\Pthird",
                       {{"insert", insert}, {"char_height", 10.0}, {"attachment_point", std::int64_t{5}}});
        EXPECT_TRUE(downgrade_r12_entities(*doc).empty());
        expect_hung(doc->modelspace(), insert, {{"一行目", 21.67}, {"second", 5.0}, {"third", -11.67}}, 1);
    }
    {
        // A blank middle line gives no TEXT but keeps its place.
        auto doc = r12_drawing();
        // Attachment point 9 is the bottom right corner, so the whole block stands above the
        // insertion point. The tops are at 43.33, 26.67 and 10.0, and the blank line uses up the
        // middle one.
        dxf::add_mtext(doc->modelspace(), "top\\P \\Pbottom",
                       {{"insert", insert}, {"char_height", 10.0}, {"attachment_point", std::int64_t{9}}});
        downgrade_r12_entities(*doc);
        expect_hung(doc->modelspace(), insert, {{"top", 43.33}, {"bottom", 10.0}}, 2);
    }
}

TEST(R12Downgrade, RotatedMtextHangsItsLinesAcrossTheDirection) {
    auto doc = r12_drawing();
    // At a character height of 3 the lines are 3 · 5 / 3 = 5 apart, and the direction (0, 1, 0)
    // turns them by 90 degrees.
    dxf::add_mtext(doc->modelspace(), "a\\Pb",
                   {{"insert", Vec3{0, 0, 0}}, {"char_height", 3.0}, {"text_direction", Vec3{0, 1, 0}},
                    {"style", std::string("Standard")}});
    downgrade_r12_entities(*doc);
    ASSERT_EQ(doc->modelspace().size(), 2u);
    const dxf::Entity& second = *doc->modelspace()[1];
    EXPECT_DOUBLE_EQ(number(second, "rotation"), 90.0);
    // Up is −x for a text running up the page: the second line lies at +x.
    EXPECT_TRUE(point(second, "align_point").is_close({5.0, 0, 0}, 1e-9));
    EXPECT_EQ(std::get<std::string>(*second.get("style")), "Standard");
}

TEST(R12Downgrade, MtextThatCannotBecomeTextIsCounted) {
    auto doc = r12_drawing();
    dxf::BlockLayout& msp = doc->modelspace();
    // The first two still hold text that would be lost, so they are counted. The third holds
    // nothing but blanks and can go uncounted.
    dxf::add_mtext(msp, "seen from below", {{"extrusion", Vec3{0, 0, -1}}});
    dxf::add_mtext(msp, "no height", {{"char_height", 0.0}});
    dxf::add_mtext(msp, " \\P ");

    const TypeCounts counts = downgrade_r12_entities(*doc);

    EXPECT_EQ(counts.items, (std::vector<std::pair<std::string, int>>{{"MTEXT", 2}}));
    EXPECT_EQ(types_of(msp), (std::vector<std::string>{"MTEXT", "MTEXT"})) << "a blank MTEXT just goes";
}

TEST(R12Downgrade, ReplacesInsideBlocksAndPaperSpace) {
    auto doc = r12_drawing();
    auto block = doc->blocks().new_block("DOOR");
    dxf::add_lwpolyline(*block, {{0, 0}, {1, 0}, {1, 2}}, "xy");
    dxf::add_blockref(doc->modelspace(), "DOOR", {5, 5, 0});
    // Anonymous blocks have to be visited as well: the graphics of a dimension live in one, and an
    // MTEXT left there would drop out of the file.
    auto geometry = doc->blocks().new_anonymous_block(dxf::AnonymousKind::D);
    dxf::add_mtext(*geometry, "1200", {{"char_height", 2.5}});
    dxf::BlockLayout& paper = doc->layouts().active_layout()->space();
    dxf::add_ellipse(paper, {0, 0, 0}, {3, 0, 0}, 0.5);
    // An XLINE has no end and thus no finite R12 entity that draws the same, so it is the one item
    // counted across the blocks and both spaces.
    dxf::add_xline(paper, {0, 0, 0}, {1, 0, 0});

    const TypeCounts counts = downgrade_r12_entities(*doc);

    EXPECT_EQ(counts.items, (std::vector<std::pair<std::string, int>>{{"XLINE", 1}}));
    EXPECT_EQ(types_of(*block), (std::vector<std::string>{"POLYLINE"}));
    EXPECT_EQ(types_of(*geometry), (std::vector<std::string>{"TEXT"}));
    // The leading VIEWPORT belongs to the paper space of a new drawing; the replacement must not
    // disturb it.
    EXPECT_EQ(types_of(paper), (std::vector<std::string>{"VIEWPORT", "POLYLINE", "XLINE"}));
    auto read = written_and_read(*doc);
    EXPECT_EQ(types_of(*read->blocks().get("DOOR")), (std::vector<std::string>{"POLYLINE"}));
    EXPECT_EQ(types_of(read->layouts().active_layout()->space()), (std::vector<std::string>{"VIEWPORT", "POLYLINE"}));
}

TEST(R12Downgrade, KeepsAnEntityItCannotReplaceInMemoryOnly) {
    auto doc = r12_drawing();
    dxf::BlockLayout& msp = doc->modelspace();
    dxf::add_leader(msp, {{0, 0, 0}, {5, 5, 0}});
    dxf::add_xline(msp, {0, 0, 0}, {1, 0, 0});
    dxf::add_leader(msp, {{0, 0, 0}, {5, 5, 0}});
    dxf::add_point(msp, {1, 1, 0});

    const TypeCounts counts = downgrade_r12_entities(*doc);

    // Types are listed in the order they are first met, and the second LEADER adds to the existing
    // item although an XLINE stands between them.
    EXPECT_EQ(counts.items, (std::vector<std::pair<std::string, int>>{{"LEADER", 2}, {"XLINE", 1}}));
    EXPECT_EQ(types_of(msp), (std::vector<std::string>{"LEADER", "XLINE", "LEADER", "POINT"}));
    EXPECT_EQ(types_of(written_and_read(*doc)->modelspace()), (std::vector<std::string>{"POINT"}));
}

TEST(R12Downgrade, ReplacementsKeepForeignExtendedDataAndReferencesFollowThem) {
    auto doc = r12_drawing();
    doc->appids().add("PELMIO_TEST");
    dxf::BlockLayout& msp = doc->modelspace();
    const EntityPtr lw = dxf::add_lwpolyline(msp, {{0, 0}, {1, 0}}, "xy");
    // Data under ACAD describes the old entity type and would be wrong on a POLYLINE, so it is
    // dropped. Data under another application's name is carried over unchanged.
    lw->set_xdata("ACAD", {dxf::Tag(1000, "type data of the old entity")});
    lw->set_xdata("PELMIO_TEST", {dxf::Tag(1000, "kept"), dxf::Tag(1070, "7")});
    const EntityPtr lone = dxf::add_lwpolyline(msp, {{0, 0}}, "xy");
    const EntityPtr xline = dxf::add_xline(msp, {0, 0, 0}, {1, 0, 0});
    const EntityPtr circle = dxf::add_circle(msp, {0, 0, 0}, 1);
    const EntityPtr pointer = dxf::add_line(msp, {0, 0, 0}, {1, 0, 0});
    // Group code 1005 holds a handle. The five cases are a replaced entity with blanks around its
    // handle, one that vanishes, one that stays in memory but not in the file, one that is
    // untouched, and an empty value.
    pointer->set_xdata("PELMIO_TEST", {dxf::Tag(1005, " " + lw->handle() + " "), dxf::Tag(1005, lone->handle()),
                                        dxf::Tag(1005, xline->handle()), dxf::Tag(1005, circle->handle()),
                                        dxf::Tag(1005, "")});

    downgrade_r12_entities(*doc);

    const EntityPtr polyline = msp[0];
    ASSERT_EQ(polyline->dxftype(), "POLYLINE");
    EXPECT_FALSE(polyline->has_xdata("ACAD"));
    ASSERT_TRUE(polyline->has_xdata("PELMIO_TEST"));
    EXPECT_EQ(polyline->get_xdata("PELMIO_TEST"), (dxf::Tags{dxf::Tag(1000, "kept"), dxf::Tag(1070, "7")}));
    std::vector<std::string> references;
    for (const dxf::Tag& tag : pointer->get_xdata("PELMIO_TEST")) references.push_back(tag.value);
    // A reference to something that will not be in the file becomes "0", so the XLINE's does too,
    // although that entity still exists in memory. The empty value stays empty.
    EXPECT_EQ(references, (std::vector<std::string>{polyline->handle(), "0", "0", circle->handle(), ""}));
    // The shared pointer held by the test keeps the object reachable, but the entity has been
    // destroyed; its attributes should not be relied on after the downgrade.
    EXPECT_FALSE(lw->is_alive());
}

TEST(R12Downgrade, OneLayoutAtATimeReportsItsHandles) {
    auto doc = r12_drawing();
    auto block = doc->blocks().new_block("PART");
    const EntityPtr lw = dxf::add_lwpolyline(*block, {{0, 0}, {1, 0}}, "xy");
    const EntityPtr ray = dxf::add_ray(*block, {0, 0, 0}, {1, 0, 0});
    // The handles are copied as strings beforehand, because the polyline is destroyed by the
    // downgrade.
    const std::string lw_handle = lw->handle(), ray_handle = ray->handle();
    TypeCounts counts;
    HandleRemap map;

    // This form works on a single layout and adds to the counts and the map passed in, so a caller
    // can collect the results of several layouts.
    downgrade_r12_layout(*doc, *block, counts, &map);

    EXPECT_EQ(counts.items, (std::vector<std::pair<std::string, int>>{{"RAY", 1}}));
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map[lw_handle], (*block)[0]->handle());
    // An entity without a replacement is counted and also mapped to "0", which lets references to
    // it be cleared.
    EXPECT_EQ(map[ray_handle], "0");
}

TEST(R12Downgrade, ReplacementOfOneEntityLandsAtTheEndOfTheLayout) {
    auto doc = r12_drawing();
    dxf::BlockLayout& msp = doc->modelspace();
    const EntityPtr mtext = dxf::add_mtext(msp, "a\\Pb", {{"layer", std::string("NOTES")}});
    dxf::add_line(msp, {0, 0, 0}, {1, 0, 0});

    // Creates the new entities but neither removes the old one nor moves the new ones into its
    // place; that is left to the caller.
    auto pieces = r12_replacement(msp, *mtext);

    ASSERT_TRUE(pieces.has_value());
    ASSERT_EQ(pieces->size(), 2u);
    EXPECT_EQ(types_of(msp), (std::vector<std::string>{"MTEXT", "LINE", "TEXT", "TEXT"}));
    EXPECT_EQ((*pieces)[0]->layer(), "NOTES");
    // No value means that the type is not handled here, which differs from an empty list, where
    // the entity is handled but draws nothing.
    EXPECT_FALSE(r12_replacement(msp, *msp[1]).has_value()) << "a LINE is no replacement case";
}

TEST(R12Downgrade, PolylineFromPointsDropsARepeatedClosingPoint) {
    auto doc = r12_drawing();
    dxf::BlockLayout& msp = doc->modelspace();
    // A single point gives an empty list and adds nothing to the layout.
    EXPECT_TRUE(r12_polyline(msp, {{0, 0}}, false, {}).empty());
    // The closed flag already draws the segment back to the start, so a fourth point equal to the
    // first would add a segment of zero length. The open polyline needs that point to draw the
    // same segment.
    auto closed = r12_polyline(msp, {{0, 0}, {1, 0}, {1, 1}, {0, 0}}, true, {});
    auto open = r12_polyline(msp, {{0, 0}, {1, 0}, {1, 1}, {0, 0}}, false, {});
    ASSERT_EQ(closed.size(), 1u);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(closed[0]->sub_entities().size(), 3u);
    EXPECT_EQ(open[0]->sub_entities().size(), 4u);
}

} // namespace
} // namespace pelmio
