// The bulge-aware polyline offset: mitred and rounded corners, arcs that
// vanish, connectors where neighbours do not meet, and what gives nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "modules/edit/offset_geom/offset_geom.h"

namespace pelmio {
namespace {

using V = BulgeVertex;

/// tan of a quarter of a quarter turn: a counter-clockwise quarter circle.
const double QUARTER = std::tan(std::numbers::pi / 8.0);

void expect_vertices(const std::optional<std::vector<V>>& got, const std::vector<V>& want, const std::string& what,
                     double tol = 1e-9) {
    ASSERT_TRUE(got) << what;
    ASSERT_EQ(got->size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR((*got)[i].x, want[i].x, tol) << what << " vertex " << i;
        EXPECT_NEAR((*got)[i].y, want[i].y, tol) << what << " vertex " << i;
        EXPECT_NEAR((*got)[i].bulge, want[i].bulge, tol) << what << " vertex " << i;
    }
}

TEST(OffsetPolyline, RectangleGrowsOrShrinksWithMitredCornersByTheClick) {
    const std::vector<V> rect{{0, 0, 0}, {100, 0, 0}, {100, 50, 0}, {0, 50, 0}};
    struct Case {
        const char* what;
        Vec2 click;
        double distance;
        std::vector<V> want;
    };
    const std::vector<Case> cases{
        {"outside", {50, -20}, 5, {{-5, -5, 0}, {105, -5, 0}, {105, 55, 0}, {-5, 55, 0}}},
        {"inside", {50, 10}, 5, {{5, 5, 0}, {95, 5, 0}, {95, 45, 0}, {5, 45, 0}}},
        // The sign of the distance never chooses the side; the click does.
        {"negative distance, outside click", {50, -20}, -5, {{-5, -5, 0}, {105, -5, 0}, {105, 55, 0}, {-5, 55, 0}}},
    };
    for (const Case& c : cases) expect_vertices(offset_polyline(rect, true, c.distance, c.click), c.want, c.what);
}

TEST(OffsetPolyline, RoundedCornersStayConcentricOutwardAndVanishInward) {
    // A 100 × 60 rectangle with corners of radius 10, counter-clockwise.
    const std::vector<V> rounded{{10, 0, 0},   {90, 0, QUARTER}, {100, 10, 0}, {100, 50, QUARTER},
                                 {90, 60, 0},  {10, 60, QUARTER}, {0, 50, 0},  {0, 10, QUARTER}};
    // The joints are tangent crossings, found to within a few tenths of a micrometre.
    const auto out = offset_polyline(rounded, true, 5, {50, -30});
    expect_vertices(out,
                    {{10, -5, 0}, {90, -5, QUARTER}, {105, 10, 0}, {105, 50, QUARTER}, {90, 65, 0},
                     {10, 65, QUARTER}, {-5, 50, 0}, {-5, 10, QUARTER}},
                    "outward keeps radius 15 arcs", 1e-6);
    const ArcOfBulge corner = bulge_arc({(*out)[1].x, (*out)[1].y}, {(*out)[2].x, (*out)[2].y}, (*out)[1].bulge);
    EXPECT_NEAR(corner.radius, 15, 1e-6);
    EXPECT_NEAR(corner.centre.x, 90, 1e-6);
    EXPECT_NEAR(corner.centre.y, 10, 1e-6);

    expect_vertices(offset_polyline(rounded, true, 12, {50, 30}),
                    {{12, 12, 0}, {88, 12, 0}, {88, 48, 0}, {12, 48, 0}}, "inward past the radius: sharp corners");
}

TEST(OffsetPolyline, NeighboursThatDoNotMeetGetAStraightConnector) {
    // Two collinear edges: no crossing, the connector's end merges with the next start.
    expect_vertices(offset_polyline({{0, 0, 0}, {50, 0, 0}, {100, 0, 0}}, false, 5, {20, 10}),
                    {{0, 5, 0}, {50, 5, 0}, {100, 5, 0}}, "collinear");
    // Doubling back: the moved lines are parallel, bridged straight across.
    expect_vertices(offset_polyline({{0, 0, 0}, {100, 0, 0}, {0, 0, 0}}, false, 5, {50, -10}),
                    {{0, -5, 0}, {100, -5, 0}, {100, 5, 0}, {0, 5, 0}}, "doubling back");
}

TEST(OffsetPolyline, TwoStraightEdgesMeetAtTheirMitreHoweverFar) {
    // A corner of about 2.9°: moved by 10 to the outside, the two lines meet
    // some 400 beyond it. Only the double line cuts such corners; the offset
    // keeps the mitre.
    const auto got = offset_polyline({{0, 0, 0}, {1000, 0, 0}, {0, 50, 0}}, false, 10, {500, -100});
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 3u);
    const V tip = (*got)[1];
    EXPECT_NEAR(tip.y, -10, 1e-9);
    EXPECT_GT(tip.x - 1000, 10 * 10.0) << "farther than the double line's mitre limit";
    const double expected = 10 / std::sin(std::atan2(50.0, 1000.0) / 2);
    EXPECT_NEAR(std::hypot(tip.x - 1000, tip.y), expected, 1e-6);
}

TEST(OffsetPolyline, ASlotLosesItsEndsInwardAndIsBridgedAcross) {
    // Two straight sides 20 apart joined by half circles of radius 10.
    const std::vector<V> slot{{0, 0, 0}, {100, 0, 1}, {100, 20, 0}, {0, 20, 1}};
    expect_vertices(offset_polyline(slot, true, 12, {50, 10}), {{0, 12, 0}, {100, 12, 0}, {100, 8, 0}, {0, 8, 0}},
                    "inward by more than the radius");
}

TEST(OffsetPolyline, ALineThenAnArcWhoseCrossingIsFarGetsAConnector) {
    // A line turning back into a clockwise half circle of radius 10: moved by 2,
    // the nearest crossing of the line with the grown circle lies 9.2 from the
    // gap, farther than 4 × 2, so a straight bridge joins them instead.
    expect_vertices(offset_polyline({{0, 0, 0}, {100, 0, -1}, {100, 20, 0}}, false, 2, {50, 10}),
                    {{0, 2, 0}, {100, 2, 0}, {100, -2, -1}, {100, 22, 0}}, "far crossing");
}

TEST(OffsetPolyline, NothingToOffsetGivesNothing) {
    EXPECT_FALSE(offset_polyline({{0, 0, 0}, {10, 0, 0}}, false, 0, {5, 5})) << "distance 0";
    EXPECT_FALSE(offset_polyline({{0, 0, 0}}, false, 5, {5, 5})) << "one vertex";
    EXPECT_FALSE(offset_polyline({{1, 1, 0}, {1, 1, 0}, {1, 1, 0}}, false, 5, {5, 5})) << "no edge has length";
    EXPECT_FALSE(offset_polyline({{0, 0, 0}, {10, 0, 0}}, false, std::nan(""), {5, 5})) << "not a number";
    // A single arc edge shrunk to nothing.
    EXPECT_FALSE(offset_polyline({{0, 0, 1}, {20, 0, 0}}, false, 10, {10, 5}));
}

TEST(OffsetPolyline, BulgeArcAndArcBulgeAgree) {
    struct Case {
        Vec2 p0, p1;
        double bulge;
        Vec2 centre;
        double radius;
    };
    const std::vector<Case> cases{
        {{0, 0}, {20, 0}, 1, {10, 0}, 10},     // counter-clockwise half circle
        {{0, 0}, {20, 0}, -1, {10, 0}, 10},    // clockwise half circle
        {{10, 0}, {0, 10}, QUARTER, {0, 0}, 10},
        {{0, 0}, {20, 0}, 2.0, {10, -7.5}, 12.5}, // more than a half: centre on the arc's side
    };
    for (const Case& c : cases) {
        const ArcOfBulge arc = bulge_arc(c.p0, c.p1, c.bulge);
        EXPECT_NEAR(arc.centre.x, c.centre.x, 1e-9) << c.bulge;
        EXPECT_NEAR(arc.centre.y, c.centre.y, 1e-9) << c.bulge;
        EXPECT_NEAR(arc.radius, c.radius, 1e-9) << c.bulge;
        EXPECT_EQ(arc.ccw, c.bulge > 0);
        EXPECT_NEAR(arc_bulge(arc.centre, c.p0, c.p1, arc.ccw), c.bulge, 1e-9) << c.bulge;
    }
    EXPECT_EQ(arc_bulge({0, 0}, {10, 0}, {10, 0}, true), 0.0);
}

} // namespace
} // namespace pelmio
