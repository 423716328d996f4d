// The corner of two lines: which end of each moves to the crossing, and the
// sentences that refuse lines that cannot meet.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "modules/corner_geom/corner_geom.h"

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

} // namespace
} // namespace pelmio::corner_geom
