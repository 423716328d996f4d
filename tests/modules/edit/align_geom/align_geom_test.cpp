// The align transform: angle and scale from two point pairs, its refusals,
// the matrices against the point mapping, and the preview box.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "modules/edit/align_geom/align_geom.h"

namespace pelmio::align_geom {
namespace {

// The comparison is absolute, 1e-9 on each coordinate, and a miss does not stop the test, so one
// run can report several wrong points; the text in what tells them apart.
void expect_point(Vec2 got, Vec2 want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, 1e-9) << what;
    EXPECT_NEAR(got.y, want.y, 1e-9) << what;
}

// An empty string means solve accepted the points. Only AlignError is turned into text; another
// exception type passes through and fails the calling test.
std::string refusal(Vec2 s1, Vec2 d1, Vec2 s2, Vec2 d2, bool scale) {
    try {
        solve(s1, d1, s2, d2, scale);
    } catch (const AlignError& e) {
        return e.what();
    }
    return "";
}

TEST(AlignGeom, QuarterTurnWithAndWithoutTheScale) {
    // The source pair points along +x with length 10 and the target pair along +y with length 20.
    // That is a turn of 90 degrees, and without scaling source 2 stays 10 away from target 1, at
    // (5, 15) instead of (5, 25).
    const AlignTransform plain = solve({0, 0}, {5, 5}, {10, 0}, {5, 25});
    EXPECT_NEAR(plain.angle_deg(), 90.0, 1e-12);
    EXPECT_EQ(plain.scale, 1.0);
    expect_point(plain.apply({0, 0}), {5, 5}, "source 1 on target 1");
    expect_point(plain.apply({10, 0}), {5, 15}, "source 2 on the target line");
    const AlignTransform scaled = solve({0, 0}, {5, 5}, {10, 0}, {5, 25}, true);
    EXPECT_DOUBLE_EQ(scaled.scale, 2.0);
    expect_point(scaled.apply({10, 0}), {5, 25}, "source 2 on target 2");
    expect_point(scaled.apply_inverse(scaled.apply({3, -7})), {3, -7}, "inverse");
}

TEST(AlignGeom, AHalfTurnIsPlus180) {
    // The sign of a zero matters here: atan2 gives minus pi for a y of -0.0 with a negative x, so
    // the second target would come out as -180 without care in solve. The tiny positive y must
    // round to the same 180.
    for (const Vec2 d2 : {Vec2{-10, 0}, Vec2{-10, -0.0}, Vec2{-10, 1e-300}}) {
        const AlignTransform t = solve({0, 0}, {0, 0}, {10, 0}, d2);
        EXPECT_EQ(t.angle_deg(), 180.0) << d2.y;
        EXPECT_GT(t.angle, 0.0) << d2.y;
    }
    // Turns short of a half turn keep their sign, clockwise being negative.
    EXPECT_NEAR(solve({0, 0}, {0, 0}, {10, 0}, {0, -10}).angle_deg(), -90.0, 1e-12);
}

TEST(AlignGeom, RefusesCoincidingUnreadableAndOutOfRangePoints) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(refusal({0, 0}, {1, 1}, {0, 0}, {2, 2}, false),
              "元の点 1 と元の点 2 が同じ位置です。離れた 2 点を指定してください");
    EXPECT_EQ(refusal({0, 0}, {1, 1}, {5, 0}, {1, 1}, false),
              "先の点 1 と先の点 2 が同じ位置です。離れた 2 点を指定してください");
    EXPECT_EQ(refusal({nan, 0}, {1, 1}, {5, 0}, {2, 2}, false), "点の位置を読めません。もう一度クリックしてください");
    // The lengths are 1e-3 and 2e4, a ratio of 2e7. Only the last argument makes this a refusal:
    // the same points are accepted below with it set to false.
    EXPECT_EQ(refusal({0, 0}, {0, 0}, {1e-3, 0}, {2e4, 0}, true),
              "尺度が 2e+07 倍になります。点の位置を確かめてください (尺度を合わせずに実行もできます)");
    EXPECT_EQ(refusal({0, 0}, {0, 0}, {1e4, 0}, {1e-3, 0}, true),
              "尺度が 1e-07 倍になります。点の位置を確かめてください (尺度を合わせずに実行もできます)");
    EXPECT_EQ(refusal({0, 0}, {0, 0}, {1e-3, 0}, {2e4, 0}, false), "") << "accepted without matching the scale";
    // The argument order differs from solve: both source points come first, then both targets.
    // Lengths of 10 and 20 give 2.
    EXPECT_DOUBLE_EQ(scale_ratio({0, 0}, {10, 0}, {0, 0}, {0, 20}), 2.0);
    EXPECT_DOUBLE_EQ(distance({0, 0}, {3, 4}), 5.0);
}

TEST(AlignGeom, MatricesMapPointsAsTheTransformDoes) {
    // The source vector (10, 5) and target vector (-5, 23) give an uneven angle and a scale of
    // about 2.1, so a swapped sine sign or a wrong order of move, turn and scale cannot cancel
    // out.
    const AlignTransform t = solve({3, 4}, {-20, 7}, {13, 9}, {-25, 30}, true);
    const auto [forward, inverse] = matrices(t);
    for (const Vec2 p : {Vec2{0, 0}, Vec2{3, 4}, Vec2{13, 9}, Vec2{-7.5, 120}}) {
        const dxf::Vec3 moved = forward.transform({p.x, p.y, 2});
        expect_point({moved.x, moved.y}, t.apply(p), "forward");
        EXPECT_NEAR(moved.z, 2 * t.scale, 1e-9) << "uniform on z";
        const dxf::Vec3 back = inverse.transform(moved);
        expect_point({back.x, back.y}, p, "inverse");
        EXPECT_NEAR(back.z, 2, 1e-9);
    }
}

TEST(AlignGeom, BoxCornersGoInTheirOrder) {
    const AlignTransform t = solve({0, 0}, {100, 0}, {10, 0}, {100, 20});
    // The corners follow the box's outline, not rows. The quarter turn takes (10, 5) to (-5, 10),
    // and the move to (100, 0) puts it at (95, 10).
    const auto corners = transform_box(t, {0, 0, 10, 5});
    expect_point(corners[0], {100, 0}, "x0 y0");
    expect_point(corners[1], {100, 10}, "x1 y0");
    expect_point(corners[2], {95, 10}, "x1 y1");
    expect_point(corners[3], {95, 0}, "x0 y1");
}

} // namespace
} // namespace pelmio::align_geom
