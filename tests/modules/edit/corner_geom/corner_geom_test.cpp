// The corner and the fillet of two lines: which end of each moves, where to,
// the fillet's arc, and the sentences that refuse lines that cannot meet.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "modules/edit/corner_geom/corner_geom.h"

namespace pelmio::corner_geom {
namespace {

std::string refusal(Vec3 sa, Vec3 ea, Vec3 sb, Vec3 eb, Vec3 ca = {}, Vec3 cb = {}) {
    try {
        corner_endpoints(sa, ea, ca, sb, eb, cb);
    } catch (const CornerError& e) {
        return e.what();
    }
    return "";
}

TEST(CornerEndpoints, CrossingLinesKeepTheClickedSides) {
    // a runs −50…100 along x, b runs −50…100 along y; they cross at the origin.
    struct Case {
        Vec3 click_a, click_b;
        const char *which_a, *which_b;
    };
    const Case cases[] = {
        {{80, 0, 0}, {0, 80, 0}, "start", "start"},
        {{-20, 0, 0}, {0, -10, 0}, "end", "end"},
        {{80, 3, 0}, {-2, -30, 0}, "start", "end"},
    };
    for (const Case& c : cases) {
        const auto [a, b] = corner_endpoints({-50, 0, 0}, {100, 0, 0}, c.click_a, {0, -50, 0}, {0, 100, 0}, c.click_b);
        EXPECT_EQ(a.which, c.which_a);
        EXPECT_EQ(b.which, c.which_b);
        EXPECT_NEAR(a.point.x, 0, 1e-12);
        EXPECT_NEAR(a.point.y, 0, 1e-12);
        EXPECT_EQ(a.point.x, b.point.x);
    }
}

TEST(CornerEndpoints, LinesShortOfTheCrossingMoveTheirNearerEnds) {
    // Neither reaches (10, 10); a click exactly on the crossing does not choose either.
    const auto [a, b] = corner_endpoints({0, 10, 0}, {5, 10, 0}, {10, 10, 0}, {10, 0, 0}, {10, 4, 0}, {1, 1, 0});
    EXPECT_EQ(a.which, "end");
    EXPECT_EQ(b.which, "end");
    EXPECT_NEAR(a.point.x, 10, 1e-12);
    EXPECT_NEAR(a.point.y, 10, 1e-12);
    // A line whose end lies exactly halfway: the end moves.
    EXPECT_EQ(corner_endpoints({-5, 0, 0}, {5, 0, 0}, {}, {0, 1, 0}, {0, 9, 0}, {}).first.which, "end");
}

TEST(CornerEndpoints, CommonHeightIsKept) {
    const auto [a, b] = corner_endpoints({0, 0, 5}, {100, 0, 5}, {50, 0, 0}, {200, -50, 5}, {200, 50, 5}, {200, 10, 0});
    EXPECT_EQ(a.which, "end");
    EXPECT_EQ(a.point.z, 5);
    EXPECT_EQ(b.point.z, 5);
    EXPECT_NEAR(b.point.x, 200, 1e-12);
}

TEST(CornerEndpoints, RefusalsNameTheReason) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Vec3 sa, ea, sb, eb;
        const char* message;
    };
    const Case cases[] = {
        {{nan, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}, "座標が数ではありません"},
        {{0, 0, 0}, {10, 0, 0}, {5, -5, 5}, {5, 5, 5}, "同じ高さの平面上にある直線を選んでください"},
        {{0, 0, 0}, {10, 0, 0}, {5, -5, 1e-9}, {5, 5, 0}, ""},
        {{0, 0, 0}, {0, 0, 0}, {5, -5, 0}, {5, 5, 0}, "長さのない直線は接続できません"},
        {{0, 0, 0}, {10, 0, 0}, {0, 5, 0}, {20, 5, 0}, "平行な直線は接続できません"},
        // Nearly parallel far away: the crossing overflows.
        {{0, 0, 0}, {1e-5, 0, 0}, {0, 1e300, 0}, {1e300, 1e300 + 1e291, 0}, "交点が計算できません"},
        // Ends on either side of the crossing, both within the tolerance: the end that stays is on it.
        {{-0.8e-9, 0, 0}, {0.8e-9, 0, 0}, {0, -5, 0}, {0, 5, 0}, "接続後の直線の長さがありません"},
        {{0, 0, 0}, {10, 0, 0}, {0, 0, 0}, {0, 10, 0}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(c.sa, c.ea, c.sb, c.eb), c.message);
    EXPECT_EQ(refusal({0, 0, 0}, {10, 0, 0}, {5, -5, 0}, {5, 5, 0}, {nan, 0, 0}), "座標が数ではありません");
}

std::string fillet_refusal(Vec3 sa, Vec3 ea, Vec3 sb, Vec3 eb, double radius) {
    try {
        fillet_corner(sa, ea, sb, eb, radius);
    } catch (const CornerError& e) {
        return e.what();
    }
    return "";
}

void expect_point(const Vec3& p, double x, double y, double z, const char* what) {
    EXPECT_NEAR(p.x, x, 1e-9) << what;
    EXPECT_NEAR(p.y, y, 1e-9) << what;
    EXPECT_NEAR(p.z, z, 1e-9) << what;
}

TEST(FilletCorner, RightAngleGivesTheQuarterArcWhicheverLineComesFirst) {
    const Vec3 a0{100, 0, 0}, a1{0, 0, 0}, b0{0, 0, 0}, b1{0, 100, 0};
    const FilletCorner ab = fillet_corner(a0, a1, b0, b1, 10);
    EXPECT_EQ(ab.a.which, "end");
    EXPECT_EQ(ab.b.which, "start");
    expect_point(ab.a.point, 10, 0, 0, "a's tangent point");
    expect_point(ab.b.point, 0, 10, 0, "b's tangent point");
    expect_point(ab.centre, 10, 10, 0, "centre");
    EXPECT_NEAR(ab.start_deg, 180, 1e-9);
    EXPECT_NEAR(ab.end_deg, 270, 1e-9);
    const FilletCorner ba = fillet_corner(b0, b1, a0, a1, 10);
    expect_point(ba.a.point, 0, 10, 0, "b picked first");
    expect_point(ba.centre, 10, 10, 0, "centre, b first");
    EXPECT_NEAR(ba.start_deg, 180, 1e-9);
    EXPECT_NEAR(ba.end_deg, 270, 1e-9);
}

TEST(FilletCorner, AnglesCrossingsAndHeights) {
    // 60° between the kept sides: tangent points 10 / tan 30° from the corner, an arc of 120°.
    const double c = std::cos(std::numbers::pi / 3), s = std::sin(std::numbers::pi / 3);
    const FilletCorner sixty = fillet_corner({100, 0, 0}, {0, 0, 0}, {0, 0, 0}, {100 * c, 100 * s, 0}, 10);
    EXPECT_NEAR(sixty.a.point.x, 17.320508075688775, 1e-9);
    EXPECT_NEAR(std::hypot(sixty.b.point.x, sixty.b.point.y), 17.320508075688775, 1e-9);
    EXPECT_NEAR(std::fmod(sixty.end_deg - sixty.start_deg + 360.0, 360.0), 120, 1e-9);
    for (const Vec3& t : {sixty.a.point, sixty.b.point})
        EXPECT_NEAR(std::hypot(t.x - sixty.centre.x, t.y - sixty.centre.y), 10, 1e-9);

    // Lines that cross: the end nearer the crossing is cut back, the far part stays.
    const FilletCorner cross = fillet_corner({-20, 0, 0}, {100, 0, 0}, {0, 100, 0}, {0, -30, 0}, 10);
    EXPECT_EQ(cross.a.which, "start");
    EXPECT_EQ(cross.b.which, "end");
    expect_point(cross.a.point, 10, 0, 0, "crossing a");
    expect_point(cross.b.point, 0, 10, 0, "crossing b");

    // Lines at one height keep it for the moved ends and the arc.
    const FilletCorner high = fillet_corner({100, 0, 50}, {0, 0, 50}, {0, 0, 50}, {0, 100, 50}, 10);
    expect_point(high.a.point, 10, 0, 50, "a at 50");
    expect_point(high.centre, 10, 10, 50, "centre at 50");
}

TEST(FilletCorner, RefusalsNameTheReason) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Vec3 sa, ea, sb, eb;
        double radius;
        const char* message;
    };
    const Case cases[] = {
        {{nan, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}, 1, "座標が数ではありません"},
        {{100, 0, 50}, {0, 0, 50}, {0, 0, 0}, {0, 100, 0}, 10, "同じ高さの平面上にある直線を選んでください"},
        {{100, 0, 0}, {0, 0, 1e-9}, {0, 0, 0}, {0, 100, 0}, 10, ""},
        {{0, 0, 0}, {10, 0, 0}, {0, 5, 0}, {20, 5, 0}, 1, "線が平行です"},
        // a's far end lies on the crossing of b.
        {{0, 0, 0}, {0, 0, 0}, {0, -5, 0}, {0, 5, 0}, 1, "線が平行です"},
        {{-1e-13, 0, 0}, {1e-13, 0, 0}, {0, 5, 0}, {0, 100, 0}, 1, "半径が計算できません"},
        // The tangent point would reach or pass the end that stays.
        {{20, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 100, 0}, 20, "半径が大きすぎます"},
        {{20, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 100, 0}, 25, "半径が大きすぎます"},
        {{20, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 100, 0}, 19.99, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fillet_refusal(c.sa, c.ea, c.sb, c.eb, c.radius), c.message) << c.radius << " " << c.sa.x;
}

} // namespace
} // namespace pelmio::corner_geom
