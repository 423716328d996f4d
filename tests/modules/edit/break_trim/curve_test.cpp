// Entities as curves: the pieces, their positions, mirrored entities, the
// reasons an entity is refused, sub-curves and the recipes of pieces.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "break_fixtures.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/factories.h"
#include "modules/edit/break_trim/curve.h"

namespace pelmio::break_trim {
namespace {

using namespace testing;
// The tests turn entities into curves and compare pieces, positions and rebuilt entities with
// values worked out by hand. An entity goes through curve_of, or through curve_from_entity where a
// refusal is expected; sub then cuts a stretch by positions measured along the curve, and
// piece_spec turns a curve into a recipe: a factory method's name, its arguments and its
// attributes. Tests about the geometry alone build Curve and CurvePiece directly. A test that
// needs a document asks drawing() for it itself, so none relies on what another has added.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Start and end are both 30°, which reads as a sweep of TAU, not of 0, so the length is 5 · 2π =
// 10π. The curve still counts as open: it has a start and an end that happen to coincide, unlike a
// circle.
TEST(CurveModel, ArcWithEqualAnglesIsAFullOpenTurn) {
    auto doc = drawing();
    auto arc = dxf::add_arc(doc->modelspace(), {0, 0, 0}, 5.0, 30.0, 30.0);
    const Curve c = curve_of(*arc);
    EXPECT_EQ(c.kind(), "ARC");
    EXPECT_FALSE(c.closed());
    ASSERT_EQ(c.segs().size(), 1u);
    EXPECT_DOUBLE_EQ(c.segs()[0].sweep(), TAU);
    EXPECT_NEAR(c.length(), 10 * std::numbers::pi, 1e-12);
}

// An extrusion of −Z negates x and z, so centre (10, 0, 2) becomes (−10, 0, −2), and an angle v
// becomes 180° − v. The end at 90° stays at 90° and the start at 0° goes to 180°. Mirroring also
// reverses the turn, so the curve has to begin at the entity's end to run counter-clockwise in
// world terms.
TEST(CurveModel, MirroredArcRunsCounterClockwiseFromTheImageOfItsEnd) {
    auto doc = drawing();
    auto arc = dxf::add_arc(doc->modelspace(), {10, 0, 2}, 5.0, 0.0, 90.0, true, MINUS_Z);
    const Curve c = curve_of(*arc);
    const CurvePiece& s = c.segs().at(0);
    EXPECT_NEAR(s.c().x, -10, 1e-12);
    EXPECT_NEAR(s.c().y, 0, 1e-12);
    EXPECT_NEAR(deg(s.a0()), 90, 1e-9);
    EXPECT_NEAR(deg(s.a0() + s.sweep()), 180, 1e-9);
    EXPECT_NEAR(c.z0(), -2, 1e-12);
    // The entity's end point (10, 5) in its own axes is world (−10, 5).
    EXPECT_NEAR(c.point_at(0).x, -10, 1e-9);
    EXPECT_NEAR(c.point_at(0).y, 5, 1e-9);

    const std::optional<dxf::Recipe> r = piece_spec(c, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->method, "add_arc");
    EXPECT_NEAR(std::get<dxf::Vec3>(r->args[0]).x, -10, 1e-12);
    EXPECT_NEAR(std::get<double>(r->args[2]), 90, 1e-9);
    EXPECT_NEAR(std::get<double>(r->args[3]), 180, 1e-9);
    // Centre and angles in the recipe are already world values; an extrusion carried along would
    // mirror them a second time.
    EXPECT_FALSE(r->dxfattribs.count("extrusion"));
}

// The centre (10, 3) lands on (−10, 3). Position 0 is at the world's east side, x = −10 + 2 = −8,
// not at the image of the entity's own angle 0, which would be x = −12.
TEST(CurveModel, MirroredCircleStartsEastOfItsWorldCentre) {
    auto doc = drawing();
    auto circle = dxf::add_circle(doc->modelspace(), {10, 3, 0}, 2.0, MINUS_Z);
    const Curve c = curve_of(*circle);
    EXPECT_TRUE(c.closed());
    EXPECT_EQ(c.kind(), "CIRCLE");
    EXPECT_NEAR(c.point_at(0).x, -8, 1e-12);
    EXPECT_NEAR(c.point_at(0).y, 3, 1e-12);
    // Positions wrap on a closed curve, negative ones too.
    EXPECT_NEAR(c.point_at(-c.length() / 4).y, 1, 1e-9);
}

// Mirroring negates x, the elevation and the bulge alike: vertex x 10 becomes −10, height 3
// becomes −3 and bulge 1 becomes −1. Leaving out any one would move the polyline or bend it to the
// other side.
TEST(CurveModel, MirroredPolylineTurnsItsXAndBulges) {
    auto doc = drawing();
    dxf::DxfAttribs attribs = MINUS_Z;
    attribs["elevation"] = 3.0;
    auto pl = dxf::add_lwpolyline(doc->modelspace(), {{0, 0, 0, 0, 1.0}, {10, 0, 0, 0, 0}}, "xyseb", false, attribs);
    const Curve c = curve_of(*pl);
    const CurvePiece& s = c.segs().at(0);
    EXPECT_EQ(s.p1(), (Vec2{-10, 0}));
    EXPECT_NEAR(s.sweep(), -std::numbers::pi, 1e-12); // a half circle, now clockwise in world terms
    EXPECT_NEAR(c.z0(), -3, 1e-12);
    const std::optional<dxf::Recipe> r = piece_spec(c, {});
    ASSERT_TRUE(r);
    EXPECT_NEAR(std::get<double>(r->dxfattribs.at("elevation")), -3, 1e-12);
    // Index 4 of a row is the bulge. It is the tangent of a quarter of the sweep, so a sweep of −π
    // gives tan(−π/4) = −1.
    EXPECT_NEAR(std::get<dxf::PointList>(r->args[0])[0][4], -1.0, 1e-12);
}

// The fifth vertex repeats the first, so the closing edge would have length 0 and is left out. The
// closed curve therefore has four pieces and the same length, 40, as the open one, while closed()
// still holds.
TEST(CurveModel, RepeatedFirstVertexGivesNoClosingPiece) {
    auto doc = drawing();
    const dxf::PointList square{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    auto closed = dxf::add_lwpolyline(doc->modelspace(), square, "xy", true);
    auto open = dxf::add_lwpolyline(doc->modelspace(), square, "xy", false);
    const Curve c = curve_of(*closed);
    EXPECT_TRUE(c.closed());
    EXPECT_EQ(c.segs().size(), 4u);
    EXPECT_DOUBLE_EQ(c.length(), curve_of(*open).length());
}

TEST(CurveModel, ConstantWidthStaysOnTheCurveAndPerVertexWidthsInterpolate) {
    auto doc = drawing();
    // The first vertex asks for width 1 at both ends, but const_width takes precedence: the curve
    // holds 0.5 and the piece's own widths read 0.
    auto constant = dxf::add_lwpolyline(doc->modelspace(), {{0, 0, 1, 1, 0}, {10, 0, 0, 0, 0}}, "xyseb", false,
                                        {{"const_width", 0.5}});
    const Curve cc = curve_of(*constant);
    EXPECT_EQ(cc.segs()[0].w0(), 0.0);
    EXPECT_EQ(cc.const_width(), 0.5);
    const std::optional<dxf::Recipe> cr = piece_spec(cc.sub(2, 6), {});
    ASSERT_TRUE(cr);
    EXPECT_EQ(std::get<double>(cr->dxfattribs.at("const_width")), 0.5);

    // The width grows from 0 to 4 over a length of 10, so at 2.5 it is 1 and at 5 it is 2. Cutting
    // has to interpolate, or the part would taper differently from the stretch it came from.
    auto tapered = dxf::add_lwpolyline(doc->modelspace(), {{0, 0, 0, 4, 0}, {10, 0, 0, 0, 0}});
    const Curve tc = curve_of(*tapered);
    EXPECT_FALSE(tc.const_width());
    const Curve part = tc.sub(2.5, 5);
    EXPECT_DOUBLE_EQ(part.segs()[0].w0(), 1.0);
    EXPECT_DOUBLE_EQ(part.segs()[0].w1(), 2.0);
    const std::optional<dxf::Recipe> tr = piece_spec(part, {});
    ASSERT_TRUE(tr);
    EXPECT_FALSE(tr->dxfattribs.count("const_width"));
    const dxf::PointList& v = std::get<dxf::PointList>(tr->args[0]);
    EXPECT_EQ(v[0], (std::vector<double>{2.5, 0, 1, 2, 0}));
    // The last vertex of an open polyline starts no edge, so its widths and bulge are 0; the end
    // width 2 belongs to the row before.
    EXPECT_EQ(v[1], (std::vector<double>{5, 0, 0, 0, 0}));
}

TEST(CurveModel, CircleCutAcrossItsStartIsOneHalfArc) {
    auto doc = drawing();
    auto circle = dxf::add_circle(doc->modelspace(), {0, 0, 0}, 10.0);
    const Curve c = curve_of(*circle);
    // A start beyond the end means the range runs through position 0: from 270° over 360° to 90°.
    // Both stretches lie on one circle and must join into one piece, as a single add_arc has to
    // describe the result.
    const Curve half = c.sub(0.75 * c.length(), 0.25 * c.length());
    EXPECT_EQ(half.kind(), "ARC");
    ASSERT_EQ(half.segs().size(), 1u);
    const std::optional<dxf::Recipe> r = piece_spec(half, {{"layer", std::string("A")}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->method, "add_arc");
    EXPECT_NEAR(std::get<double>(r->args[2]), 270, 1e-9);
    EXPECT_NEAR(std::get<double>(r->args[3]), 90, 1e-9);
    EXPECT_EQ(std::get<std::string>(r->dxfattribs.at("layer")), "A");
}

// Positions are measured in plan, so this line is 100 long although it also climbs 10, and the cut
// at 50 falls at height 5 exactly. Both halves must give that same height, or they would no longer
// meet.
TEST(CurveModel, SlopedLineCutInHalfKeepsItsHeights) {
    auto doc = drawing();
    auto line = dxf::add_line(doc->modelspace(), {0, 0, 0}, {100, 0, 10});
    const Curve c = curve_of(*line);
    const std::optional<dxf::Recipe> first = piece_spec(c.sub(0, 50), {});
    const std::optional<dxf::Recipe> second = piece_spec(c.sub(50, 100), {});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(std::get<dxf::Vec3>(first->args[0]).z, 0.0);
    EXPECT_EQ(std::get<dxf::Vec3>(first->args[1]).z, 5.0);
    EXPECT_EQ(std::get<dxf::Vec3>(second->args[0]).z, 5.0);
    EXPECT_EQ(std::get<dxf::Vec3>(second->args[1]).z, 10.0);
}

TEST(CurveModel, LocateFindsThePieceByBinarySearch) {
    const Curve c("LWPOLYLINE", {CurvePiece::line({0, 0}, {1, 0}), CurvePiece::line({1, 0}, {3, 0}), CurvePiece::line({3, 0}, {6, 0})});
    struct Case { double s; std::size_t index; double t; };
    // The pieces start at 0, 1 and 3, and a position on a joint belongs to the piece that follows
    // it. Thus 2.5 is in piece 1 at 2.5 − 1 = 1.5. Positions outside 0…6 are held at the nearer
    // end, and NaN, which fails every ordering comparison, gives the start.
    for (const Case& k : {Case{-1, 0, 0}, Case{0, 0, 0}, Case{1, 1, 0}, Case{2.5, 1, 1.5}, Case{3, 2, 0},
                          Case{6, 2, 3}, Case{99, 2, 3}, Case{NaN, 0, 0}}) {
        const Location at = c.locate(k.s);
        EXPECT_EQ(at.index, k.index) << k.s;
        EXPECT_DOUBLE_EQ(at.t, k.t) << k.s;
    }
}

TEST(CurveModel, EmptyCurveAnswersWithItsFixedValues) {
    // A piece of length 0 is dropped on construction, which leaves the curve without pieces.
    const Curve c("LINE", {CurvePiece::line({1, 1}, {1, 1})});
    EXPECT_TRUE(c.segs().empty());
    EXPECT_EQ(c.point_at(5), (Vec2{0, 0}));
    // An infinite distance loses to any real one when the nearest curve is sought.
    EXPECT_TRUE(std::isinf(c.project({3, 3}).distance));
    EXPECT_TRUE(std::isinf(c.bbox().xmin));
    EXPECT_FALSE(piece_spec(c, {}));
}

TEST(CurveModel, BulgeEdgeSharesItsVerticesExactly) {
    const Vec2 p{0.1, 0.7};
    const Vec2 q{3.3, -1.9};
    const CurvePiece s = CurvePiece::from_bulge(p, q, 0.37);
    // Compared without tolerance: the end points must be the given vertices, not values recomputed
    // from centre and angle, because neighbouring edges share them.
    EXPECT_EQ(s.p0(), p);
    EXPECT_EQ(s.p1(), q);
    EXPECT_NEAR(s.bulge(), 0.37, 1e-12);
    EXPECT_NEAR(s.c().distance(p), s.r(), 1e-12);
    EXPECT_NEAR(s.c().distance(q), s.r(), 1e-12);
    // A sub-piece that reaches the uncut ends keeps them bit for bit.
    EXPECT_EQ(s.sub(0, s.length() / 2).p0(), p);
    EXPECT_EQ(s.sub(s.length() / 2, s.length()).p1(), q);
}

TEST(CurveModel, ProjectionOntoAnArcTakesTheNearerEndOutsideItsRange) {
    const CurvePiece quarter = CurvePiece::arc({0, 0}, 10, 0, std::numbers::pi / 2);
    // (10, 10) lies at 45°, inside the quarter, so t is 10 · π/4 and the distance is √200 − 10.
    const SegProjection inside = quarter.project({10, 10});
    EXPECT_NEAR(inside.t, 10 * std::numbers::pi / 4, 1e-12);
    EXPECT_NEAR(inside.distance, std::sqrt(200.0) - 10, 1e-12);
    // This point's direction lies outside 0…90°. The start (10, 0) is about 20.6 away and the end
    // (0, 10) about 30.4, so the start is taken.
    EXPECT_EQ(quarter.project({5, -20}).t, 0.0);
    EXPECT_EQ(quarter.project({-20, 5}).t, quarter.length());
    EXPECT_EQ(quarter.project({0, 0}).t, 0.0); // the centre: the nearer end, start on a tie
}

TEST(CurveModel, ClosedCurveAreaSignFollowsItsDirection) {
    auto doc = drawing();
    const std::vector<Vec2> ccw{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    auto a = dxf::add_lwpolyline(doc->modelspace(), xy_points(ccw), "xy", true);
    auto b = dxf::add_lwpolyline(doc->modelspace(), xy_points({ccw.rbegin(), ccw.rend()}), "xy", true);
    EXPECT_NEAR(curve_of(*a).signed_area(), 100, 1e-9);
    EXPECT_NEAR(curve_of(*b).signed_area(), -100, 1e-9);
    auto circle = dxf::add_circle(doc->modelspace(), {5, 5, 0}, 2.0);
    // The circle's one piece starts and ends at the same point, so an area taken from end points
    // alone would be 0; the full π · 2² comes from the arc.
    EXPECT_NEAR(curve_of(*circle).signed_area(), 4 * std::numbers::pi, 1e-9);
}

TEST(CurveModel, EveryRefusalHasItsReason) {
    auto doc = drawing();
    auto& msp = doc->modelspace();
    const dxf::DxfAttribs tilted{{"extrusion", dxf::Vec3{0, 1, 1}}};
    struct Case { dxf::EntityPtr entity; const char* reason; };
    // Curves live in plan, so the vertical line counts as having length 0 even though it is 5 long
    // in space. The damaged entities are made with good values first and get their bad number
    // afterwards. In the last one only a height is NaN, which is enough for a refusal.
    const Case cases[] = {
        {dxf::add_text(msp, "文字"), "この種類の図形は対象外です"},
        {dxf::add_line(msp, {1, 1, 0}, {1, 1, 5}), "長さが 0 の線です"},
        {dxf::add_arc(msp, {0, 0, 0}, 1, 0, 90, true, tilted), "斜めの向きに置かれた図形 (押し出し方向が Z 軸でない) は対象外です"},
        {dxf::add_circle(msp, {0, 0, 0}, 2, tilted), "斜めの向きに置かれた図形 (押し出し方向が Z 軸でない) は対象外です"},
        {dxf::add_circle(msp, {0, 0, 0}, 0), "半径が 0 の図形です"},
        {dxf::add_lwpolyline(msp, {{1, 1}}, "xy"), "頂点が 1 つだけの折れ線です"},
        {dxf::add_lwpolyline(msp, {{1, 1}, {1, 1}}, "xy", true), "長さが 0 の折れ線です"},
        {damaged([&] { return dxf::add_line(msp, {0, 0, 0}, {1, 1, 0}); },
                 [](dxf::Entity& e) { set_raw_point(e, "end", {NaN, 1, 0}); }),
         "この図形は読めません"},
        {damaged([&] { return dxf::add_circle(msp, {0, 0, 0}, 2); },
                 [](dxf::Entity& e) { set_raw_point(e, "center", {std::numeric_limits<double>::infinity(), 0, 0}); }),
         "この図形は読めません"},
        {damaged([&] { return dxf::add_lwpolyline(msp, {{0, 0}, {3, 3}, {5, 5}}, "xy"); },
                 [](dxf::Entity& e) {
                     auto& lw = dynamic_cast<dxf::LWPolyline&>(e);
                     std::vector<dxf::LwVertex> v = lw.vertices();
                     // The middle vertex is damaged, so a check of the two ends alone would miss
                     // it.
                     v[1].x = NaN;
                     lw.set_vertices(v);
                 }),
         "この図形は読めません"},
        {damaged([&] { return dxf::add_arc(msp, {0, 0, 0}, 1, 0, 90); },
                 [](dxf::Entity& e) { set_raw_double(e, "start_angle", NaN); }),
         "この図形は読めません"},
        {damaged([&] { return dxf::add_line(msp, {0, 0, 0}, {1, 1, 0}); },
                 [](dxf::Entity& e) { set_raw_point(e, "start", {0, 0, NaN}); }),
         "この図形は読めません"},
    };
    for (const Case& c : cases) {
        auto [curve, reason] = curve_from_entity(*c.entity);
        EXPECT_FALSE(curve) << c.reason;
        EXPECT_EQ(reason, c.reason);
    }
}

TEST(CurveModel, MirroredAnswersForEveryExtrusion) {
    auto doc = drawing();
    auto& msp = doc->modelspace();
    // Three answers are possible, so the value is compared with false itself: a plain truth test
    // would also accept the empty answer given for a tilted extrusion.
    EXPECT_EQ(mirrored(*dxf::add_circle(msp, {}, 1)), false);
    EXPECT_EQ(mirrored(*dxf::add_circle(msp, {}, 1, {{"extrusion", dxf::Vec3{0, 0, 1}}})), false);
    EXPECT_EQ(mirrored(*dxf::add_circle(msp, {}, 1, MINUS_Z)), true);
    EXPECT_EQ(mirrored(*dxf::add_circle(msp, {}, 1, {{"extrusion", dxf::Vec3{1, 0, 0}}})), std::nullopt);
}

TEST(CurveModel, CarriesOnlyExplicitlySetAttributes) {
    auto doc = drawing();
    auto line = dxf::add_line(doc->modelspace(), {0, 0, 0}, {1, 0, 0},
                              {{"layer", std::string("壁")}, {"color", std::int64_t{3}}, {"thickness", 2.0},
                               {"extrusion", dxf::Vec3{0, 0, 1}}});
    const dxf::DxfAttribs a = carry_attribs(*line);
    // Layer, colour and thickness make three. The extrusion was set explicitly too, yet is not
    // among them, and neither are the end points.
    EXPECT_EQ(a.size(), 3u);
    EXPECT_EQ(std::get<std::string>(a.at("layer")), "壁");
    EXPECT_EQ(std::get<std::int64_t>(a.at("color")), 3);
    EXPECT_EQ(std::get<double>(a.at("thickness")), 2.0);
    EXPECT_FALSE(a.count("linetype"));
}

TEST(CurveModel, AutomaticToleranceFollowsLengthAndCoordinates) {
    struct Case { Vec2 a, b; double low, high; };
    // A hundredfold length raises the tolerance only tenfold, from 1e-05 to 0.0001. The third line
    // is as short as the first but lies at x = 1e7, and this alone lifts its tolerance to about
    // 0.01.
    for (const Case& c : {Case{{0, 0}, {10, 0}, 1e-05, 1e-05}, Case{{0, 0}, {1000, 0}, 0.0001, 0.0001},
                          Case{{1e7, 0}, {1e7 + 10, 0}, 0.01, 0.0101}}) {
        const double tol = auto_tol(Curve("LINE", {CurvePiece::line(c.a, c.b)}));
        // Where low equals high the expected value is a single number; the relative margin of
        // 1e-12 leaves room for rounding.
        EXPECT_GE(tol, c.low * (1 - 1e-12)) << c.b.x;
        EXPECT_LE(tol, c.high * (1 + 1e-12)) << c.b.x;
    }
}

} // namespace
} // namespace pelmio::break_trim
