// Dividing curves into equal parts: the points, the pieces and their recipes,
// and the part counts that are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "modules/edit/break_trim/curve.h"
#include "modules/edit/divide/divide.h"

namespace pelmio::divide {
namespace {

using break_trim::curve_from_entity;

// The caller owns the document and has to keep it alive for the whole test, because the curves are
// taken from entities placed in its modelspace.
std::unique_ptr<dxf::Document> drawing() { return dxf::new_document(dxf::R2010, dxf::DocumentSetup::Minimal); }

// Reads the curve of an entity the test has just drawn. When there is none, the reason is thrown
// as an exception, so the test ends with that text instead of dereferencing an empty result.
Curve curve_of(const dxf::EntityPtr& e) {
    auto [curve, reason] = curve_from_entity(*e);
    if (!curve) throw std::runtime_error(reason);
    return *curve;
}

// Each coordinate may be off by 1e-9, since dividing points come out of floating-point work; ends
// that must match exactly are compared with == in the tests concerned.
void expect_point(const dxf::Vec3& got, const dxf::Vec3& want) {
    EXPECT_NEAR(got.x, want.x, 1e-9);
    EXPECT_NEAR(got.y, want.y, 1e-9);
    EXPECT_NEAR(got.z, want.z, 1e-9);
}

TEST(Divide, SlopedLineGivesItsInnerPointsWithHeights) {
    auto doc = drawing();
    const Curve line = curve_of(dxf::add_line(doc->modelspace(), {0, 0, 0}, {100, 0, 10}));
    // An open curve in n parts has n - 1 dividing points, as its two ends are left out. Here a
    // quarter of the way gives x = 100 / 4 = 25 and z = 10 / 4 = 2.5.
    const std::vector<dxf::Vec3> points = divide_points(line, 4);
    ASSERT_EQ(points.size(), 3u);
    expect_point(points[0], {25, 0, 2.5});
    expect_point(points[1], {50, 0, 5});
    expect_point(points[2], {75, 0, 7.5});
    // The attributes handed in must reach the recipes, and the point sits in the first argument.
    const std::vector<dxf::Recipe> specs = point_specs(line, 4, {{"layer", std::string("点")}});
    ASSERT_EQ(specs.size(), 3u);
    EXPECT_EQ(specs[1].method, "add_point");
    expect_point(std::get<dxf::Vec3>(specs[1].args.at(0)), {50, 0, 5});
    EXPECT_EQ(std::get<std::string>(specs[2].dxfattribs.at("layer")), "点");
}

TEST(Divide, CircleStartsEastOfItsCentreAlsoWhenMirrored) {
    auto doc = drawing();
    // A closed curve gives n points, not n - 1, because its start is a dividing point too. With
    // extrusion -Z the stored centre x = 5 lies at x = -5 in the world, and the first point must
    // still be the eastern one there, x = -5 + 10 = 5, with the rest following counter-clockwise
    // in world coordinates.
    for (const dxf::DxfAttribs& attribs : {dxf::DxfAttribs{}, dxf::DxfAttribs{{"extrusion", dxf::Vec3{0, 0, -1}}}}) {
        const Curve circle = curve_of(dxf::add_circle(doc->modelspace(), {5, 0, 0}, 10, attribs));
        const double cx = attribs.empty() ? 5 : -5;
        const std::vector<dxf::Vec3> points = divide_points(circle, 4);
        ASSERT_EQ(points.size(), 4u);
        expect_point(points[0], {cx + 10, 0, 0});
        expect_point(points[1], {cx, 10, 0});
        expect_point(points[2], {cx - 10, 0, 0});
        expect_point(points[3], {cx, -10, 0});
    }
}

TEST(Divide, CircleIntoArcsOfEqualTurns) {
    auto doc = drawing();
    const Curve circle = curve_of(dxf::add_circle(doc->modelspace(), {0, 0, 0}, 10));
    struct Angles { double start, end; };
    // Start and end angles are in degrees at arguments 2 and 3. The last arc must end at 0, not
    // 360: with three parts, 3 * 120 is brought back to 0.
    for (const auto& [n, expected] : {std::pair<int, std::vector<Angles>>{3, {{0, 120}, {120, 240}, {240, 0}}},
                                      std::pair<int, std::vector<Angles>>{4, {{0, 90}, {90, 180}, {180, 270}, {270, 0}}}}) {
        const std::vector<dxf::Recipe> specs = piece_specs(circle, n, {});
        ASSERT_EQ(specs.size(), expected.size());
        for (std::size_t i = 0; i < specs.size(); ++i) {
            EXPECT_EQ(specs[i].method, "add_arc");
            EXPECT_NEAR(std::get<double>(specs[i].args[2]), expected[i].start, 1e-9) << n << " " << i;
            EXPECT_NEAR(std::get<double>(specs[i].args[3]), expected[i].end, 1e-9) << n << " " << i;
        }
    }
}

TEST(Divide, ClosedPolylinePiecesAddUpToItsLength) {
    auto doc = drawing();
    // The vertex format puts the bulge last, so the first side is an arc: chord 40 and bulge 0.5
    // give radius 25 and a length of about 46.37. The whole outline is about 146.37 long and a
    // seventh about 20.91, so the first two cuts fall on the arc and later pieces run round
    // corners.
    const Curve pl = curve_of(dxf::add_lwpolyline(doc->modelspace(),
                                                  {{0, 0, 0, 0, 0.5}, {40, 0, 0, 0, 0}, {40, 30, 0, 0, 0}, {0, 30, 0, 0, 0}},
                                                  "xyseb", true));
    const std::vector<Curve> pieces = divide_pieces(pl, 7);
    ASSERT_EQ(pieces.size(), 7u);
    double sum = 0;
    for (const Curve& p : pieces) {
        // Pieces of a closed curve must themselves be open, otherwise each would be drawn with an
        // extra closing side.
        EXPECT_FALSE(p.closed());
        EXPECT_NEAR(p.length(), pl.length() / 7, 1e-9);
        sum += p.length();
    }
    EXPECT_NEAR(sum, pl.length(), 1e-9);
    EXPECT_EQ(pieces.front().segs().front().p0(), (dxf::Vec2{0, 0}));
    // The last piece ends exactly at the curve's end.
    EXPECT_EQ(pieces.back().segs().back().p1(), pl.segs().back().p1());
    const std::vector<dxf::Recipe> specs = piece_specs(pl, 7, {});
    ASSERT_EQ(specs.size(), 7u);
    EXPECT_EQ(specs[0].method, "add_lwpolyline");
}

TEST(Divide, ArcIntoTwoGivesItsMiddle) {
    auto doc = drawing();
    // Half of the 180 degree sweep is 90 degrees, which on radius 10 is the point (0, 10).
    const Curve arc = curve_of(dxf::add_arc(doc->modelspace(), {0, 0, 0}, 10, 0, 180));
    const std::vector<dxf::Vec3> points = divide_points(arc, 2);
    ASSERT_EQ(points.size(), 1u);
    expect_point(points[0], {0, 10, 0});
}

TEST(Divide, LastPieceEndsExactlyWhereTheCurveEnds) {
    auto doc = drawing();
    const Curve line = curve_of(dxf::add_line(doc->modelspace(), {0.1, 0.2, 0}, {0.7, 0.3, 0}));
    // Coordinates such as 0.1 and 0.7 have no exact binary form, so an end worked out from n steps
    // could miss by a rounding error. The exact comparison demands the curve's own end point.
    for (int n : {3, 7, 999}) {
        const std::vector<Curve> pieces = divide_pieces(line, n);
        EXPECT_EQ(pieces.back().segs().back().p1(), (dxf::Vec2{0.7, 0.3})) << n;
    }
}

TEST(Divide, PartCountsOutsideTheRangeAreRefused) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case { double n; int accepted; const char* message; };
    const char* range = "分割数は 2 〜 1000 で指定してください";
    const char* whole = "分割数は整数で指定してください";
    // The fraction is dropped before the range is judged: 2.9 counts as 2 and 1000.5 as 1000,
    // while 1.99 becomes 1 and is refused. Infinities and NaN get the whole-number message; 1e300
    // is finite, so it gets the range message, and it must be caught before any conversion to int,
    // which could not hold it.
    for (const Case& c : {Case{2, 2, nullptr}, Case{1000, 1000, nullptr}, Case{2.9, 2, nullptr},
                          Case{1000.5, 1000, nullptr}, Case{1, 0, range}, Case{1001, 0, range}, Case{1.99, 0, range},
                          Case{-5, 0, range}, Case{1e300, 0, range}, Case{inf, 0, whole}, Case{-inf, 0, whole},
                          Case{std::numeric_limits<double>::quiet_NaN(), 0, whole}}) {
        // A null message marks a count that must be accepted; for the refused rows the accepted
        // value is not looked at.
        if (!c.message) {
            EXPECT_EQ(check_parts(c.n), c.accepted) << c.n;
            continue;
        }
        try {
            check_parts(c.n);
            ADD_FAILURE() << c.n << " was accepted";
        } catch (const UserError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.n;
        }
    }
    auto doc = drawing();
    const Curve line = curve_of(dxf::add_line(doc->modelspace(), {0, 0, 0}, {1, 0, 0}));
    // Dividing refuses a bad count by itself, so the limits 2 and 1000 hold even for a caller that
    // has not gone through check_parts.
    EXPECT_THROW(divide_points(line, 1), DivideError);
    EXPECT_THROW(piece_specs(line, 1001, {}), DivideError);
}

TEST(Divide, ACurveTooShortForItsCoordinatesGivesFewerRecipes) {
    auto doc = drawing();
    // Near 1e16 neighbouring doubles are 2 apart, so this line has just three representable x
    // values: its ends and 1e16 + 2. Most of the 1000 pieces would start and end at the same
    // place, so callers must not count on getting n recipes.
    const Curve line = curve_of(dxf::add_line(doc->modelspace(), {1e16, 0, 0}, {1e16 + 4, 0, 0}));
    EXPECT_LT(piece_specs(line, 1000, {}).size(), 1000u);
}

} // namespace
} // namespace pelmio::divide
