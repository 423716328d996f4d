// Walls as parallel lines: sides by justification, mitred and cut corners,
// straight runs, rings, caps, per-line spacings and every refusal.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "modules/draw/double_line/double_line.h"

namespace pelmio::double_line {
namespace {

// Checks the geometry of walls drawn as parallel lines, from the clicked points to the finished
// sides, rings and caps. Clicked points are cleaned of repeats, each line is shifted by its
// offset, and corners are mitred or cut; build_double_line gives a left and a right side,
// build_multiline a list of lines from leftmost to rightmost. Left means left of the drawing
// direction, so for a line along +x it has the larger y. This helper compares vertex by vertex and
// stops at a different count, before any index could run past the end; refusal turns a thrown
// error into its sentence.
void expect_line(const Line& got, const Line& want, const std::string& what, double tol = 1e-9) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, tol) << what << " vertex " << i;
        EXPECT_NEAR(got[i].y, want[i].y, tol) << what << " vertex " << i;
    }
}

/// The message the call refuses with; empty when it does not refuse.
template <typename F>
std::string refusal(F&& call) {
    // Only DoubleLineError is caught. Any other exception leaves the helper and fails the test
    // instead of passing for a refusal.
    try {
        call();
    } catch (const DoubleLineError& e) {
        return e.what();
    }
    return {};
}

TEST(DoubleLine, JustificationPutsTheWallOnEitherSideOrAboutTheClickedLine) {
    struct Case {
        const char* justify;
        double left_y;
        double right_y;
    };
    // The width is 150 in each row. Centred it splits into 75 on both sides; with left or right
    // one face lies on the clicked line at y = 0 and the other takes the full 150.
    for (const Case& c : std::vector<Case>{{"center", 75, -75}, {"left", 150, 0}, {"right", 0, -150}}) {
        const DoubleLineResult r = build_double_line({{0, 0}, {1000, 0}}, 150, c.justify);
        expect_line(r.left, {{0, c.left_y}, {1000, c.left_y}}, std::string(c.justify) + " left");
        expect_line(r.right, {{0, c.right_y}, {1000, c.right_y}}, std::string(c.justify) + " right");
        EXPECT_FALSE(r.closed);
        EXPECT_TRUE(r.caps.empty()) << c.justify;
    }
}

TEST(DoubleLine, ARightAngleIsMitredOnBothFaces) {
    const DoubleLineResult r = build_double_line({{0, 0}, {1000, 0}, {1000, 1000}}, 100);
    // The path turns left, so the left face is the inner one. Its lines y = 50 and x = 950 meet at
    // (950, 50), while the outer face meets at (1050, -50).
    expect_line(r.left, {{0, 50}, {950, 50}, {950, 1000}}, "left");
    expect_line(r.right, {{0, -50}, {1050, -50}, {1050, 1000}}, "right");
}

TEST(DoubleLine, PointsOnAStraightRunAndRepeatedClicksGiveNoVertex) {
    // The second (500, 0) is a repeated click and the first lies on the straight run, so four
    // clicks leave two vertices on each side.
    const DoubleLineResult run = build_double_line({{0, 0}, {500, 0}, {500, 0}, {1000, 0}}, 100);
    expect_line(run.left, {{0, 50}, {1000, 50}}, "left");
    expect_line(run.right, {{0, -50}, {1000, -50}}, "right");
}

TEST(DoubleLine, ARectangleClickedAnticlockwiseGivesInnerAndOuterRingsFromTheFirstCorner) {
    const std::vector<Vec2> rect{{0, 0}, {1000, 0}, {1000, 500}, {0, 500}};
    std::vector<Vec2> repeated = rect;
    repeated.push_back(rect.front());
    // Clicking the first corner again at the end must give the same ring as leaving it out.
    // Without that the closing segment would have no length.
    for (const auto& points : {rect, repeated}) {
        const DoubleLineResult r = build_double_line(points, 100, "center", true, true);
        EXPECT_TRUE(r.closed);
        EXPECT_TRUE(r.caps.empty()) << "a ring has no caps";
        // Walked anticlockwise, a ring has its inside on the left, so the left side is the inner
        // ring.
        expect_line(r.left, {{50, 50}, {950, 50}, {950, 450}, {50, 450}}, "inner");
        expect_line(r.right, {{-50, -50}, {1050, -50}, {1050, 550}, {-50, 550}}, "outer");
    }
}

TEST(DoubleLine, DoublingBackCutsTheCornerAndTheClickedLineKeepsOneVertex) {
    const std::vector<Vec2> back{{0, 0}, {1000, 0}, {0, 0}};
    // After a turn of 180° the two offset lines are parallel and have no crossing to mitre at. The
    // corner is cut with two vertices instead: the left side ends its way out at (1000, 50) and
    // starts back at (1000, -50), which is left of the direction -x.
    const DoubleLineResult centre = build_double_line(back, 100);
    expect_line(centre.left, {{0, 50}, {1000, 50}, {1000, -50}, {0, -50}}, "centre left");
    expect_line(centre.right, {{0, -50}, {1000, -50}, {1000, 50}, {0, 50}}, "centre right");
    const DoubleLineResult left = build_double_line(back, 100, "left");
    // With left justification the right side has offset 0, so both cut vertices fall on (1000, 0)
    // and are kept as one. The other side is 100 away and keeps its four vertices.
    expect_line(left.right, {{0, 0}, {1000, 0}, {0, 0}}, "the clicked line");
    EXPECT_EQ(left.left.size(), 4u);
}

TEST(DoubleLine, TheMitreLimitSitsAtAnInsideAngleOfAbout11Point48Degrees) {
    // 1 + cos(turn) = 0.02 at the limit; the inside angle is 180° − turn.
    const double limit = std::acos(0.02 - 1.0);
    // One step to either side of the limit: the slightly smaller turn is still mitred with one
    // vertex at the corner, the slightly larger one is cut with two.
    for (const double delta : {-1e-4, 1e-4}) {
        const double turn = limit + delta;
        const std::vector<Vec2> pts{{0, 0}, {1000, 0}, {1000 + 1000 * std::cos(turn), 1000 * std::sin(turn)}};
        const DoubleLineResult r = build_double_line(pts, 100);
        const std::size_t want = delta < 0 ? 3u : 4u;
        EXPECT_EQ(r.left.size(), want) << "turn " << turn;
        EXPECT_EQ(r.right.size(), want) << "turn " << turn;
        // A mitre point stays within the limit of its corner.
        if (delta < 0) {
            EXPECT_LT(r.left[1].distance({1000, 0}), MITER_LIMIT * 50 + 1e-6);
        }
    }
}

TEST(DoubleLine, CapsCloseTheOpenEnds) {
    // The fourth argument is closed and the fifth asks for caps. Each cap runs from the left face
    // to the right face, the start of the path first.
    const DoubleLineResult r = build_double_line({{0, 0}, {1000, 0}}, 150, "center", false, true);
    ASSERT_EQ(r.caps.size(), 2u);
    expect_line({r.caps[0].a, r.caps[0].b}, {{0, 75}, {0, -75}}, "start cap");
    expect_line({r.caps[1].a, r.caps[1].b}, {{1000, 75}, {1000, -75}}, "end cap");
}

TEST(DoubleLine, FarFromTheOriginTheToleranceGrowsAndCornersStayExact) {
    // Near 1e8 neighbouring doubles are about 1.5e-8 apart, so a fixed tolerance of 1e-9 would
    // mean nothing here. The checks below allow 1e-6.
    const double o = 1e8;
    const DoubleLineResult r = build_double_line({{o, o}, {o + 5e-5, o}, {o + 1000, o}, {o + 1000, o + 1000}}, 100);
    ASSERT_EQ(r.left.size(), 3u) << "two clicks 5e-5 apart are one point";
    // The mitre vertex lies 50 from both clicked segments' lines.
    EXPECT_NEAR(r.left[1].y - o, 50, 1e-6);
    // Coordinates are compared as differences from the origin o, so the expected values are the
    // plain offset of 50.
    EXPECT_NEAR(o + 1000 - r.left[1].x, 50, 1e-6);
    EXPECT_NEAR(r.right[1].x - (o + 1000), 50, 1e-6);
    EXPECT_NEAR(o - r.right[1].y, 50, 1e-6);
}

TEST(Multiline, PerLineSpacingsArePaddedAndJustifiedOnTheFullWidth) {
    // A count of n lines has n - 1 gaps. A short list repeats its last value, so {100, 50} for
    // four lines gives 100, 50, 50; values beyond the gaps are dropped.
    EXPECT_EQ(normalize_spacings({100, 50}, 4), (std::vector<double>{100, 50, 50}));
    EXPECT_EQ(normalize_spacings({100, 50, 20, 10}, 3), (std::vector<double>{100, 50}));
    // Offsets start at the left edge and go down by one gap at a time. Centred, the total of 200
    // starts at 100, then 100 - 100 = 0, 0 - 50 = -50 and -50 - 50 = -100. The middle is that of
    // the full width, not of the lines.
    EXPECT_EQ(line_offsets({100, 50, 50}, "center"), (std::vector<double>{100, 0, -50, -100}));
    EXPECT_EQ(line_offsets({100, 50}, "center"), (std::vector<double>{75, -25, -75}));
    EXPECT_EQ(line_offsets({100, 50}, "left"), (std::vector<double>{150, 50, 0}));
    EXPECT_EQ(line_offsets({100, 50}, "right"), (std::vector<double>{0, -100, -150}));

    // The single spacing of 150 has no effect when a list is given. The list is padded to 100, 50,
    // 50, which gives the offsets worked out above.
    const MultiLineResult four = build_multiline({{0, 0}, {1000, 0}}, 150, 4, "center", false, true,
                                                 std::vector<double>{100, 50});
    ASSERT_EQ(four.lines.size(), 4u);
    const double want[] = {100, 0, -50, -100};
    for (std::size_t i = 0; i < 4; ++i) expect_line(four.lines[i], {{0, want[i]}, {1000, want[i]}}, "line");
    ASSERT_EQ(four.caps.size(), 2u);
    expect_line({four.caps[0].a, four.caps[0].b}, {{0, 100}, {0, -100}}, "caps join the outer lines");
}

TEST(Multiline, EqualPerLineSpacingsAreTheUniformShape) {
    const std::vector<Vec2> pts{{0, 0}, {1000, 0}, {1000, 800}, {300, 1200}};
    const MultiLineResult uniform = build_multiline(pts, 100, 3, "left");
    // The 999 would show up in the result if the single spacing were still used. The tolerance of
    // 0.0 asks for the very same numbers, not merely close ones.
    const MultiLineResult listed = build_multiline(pts, 999, 3, "left", false, false, std::vector<double>{100, 100});
    ASSERT_EQ(uniform.lines.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) expect_line(listed.lines[i], uniform.lines[i], "line", 0.0);
    // Two lines are the double line itself.
    const DoubleLineResult two = build_double_line(pts, 100, "left");
    const MultiLineResult m2 = build_multiline(pts, 100, 2, "left");
    expect_line(m2.lines[0], two.left, "left", 0.0);
    expect_line(m2.lines[1], two.right, "right", 0.0);
}

TEST(Multiline, ClosedRingsOfEveryLine) {
    const MultiLineResult r = build_multiline({{0, 0}, {1000, 0}, {1000, 500}, {0, 500}}, 50, 3, "center", true, true);
    ASSERT_EQ(r.lines.size(), 3u);
    EXPECT_TRUE(r.closed);
    EXPECT_TRUE(r.caps.empty());
    expect_line(r.lines[1], {{0, 0}, {1000, 0}, {1000, 500}, {0, 500}}, "the middle line is the clicked ring");
}

TEST(DoubleLine, JustificationFromKeysLabelsAndNumbers) {
    struct Case {
        std::optional<std::string_view> value;
        const char* want;
    };
    // Numbers are cut toward zero after trimming: 1.9 selects 1 and -0.5 selects 0. Anything
    // outside the choices is centred, and so are inf, nan and 1e30, which cannot be converted to
    // an int without undefined behaviour.
    const std::vector<Case> cases{{"left", "left"},   {"右側に寄せる", "right"}, {" 1 ", "left"}, {"1.9", "left"},
                                  {"2", "right"},     {"-0.5", "center"},      {"5", "center"}, {"abc", "center"},
                                  {"inf", "center"},  {"nan", "center"},       {"1e30", "center"},
                                  {std::nullopt, "center"}};
    for (const Case& c : cases) EXPECT_EQ(normalize_justify(c.value), c.want) << (c.value ? *c.value : "nothing");
    EXPECT_EQ(normalize_justify(1e30), "center");
    EXPECT_EQ(normalize_justify(-INFINITY), "center");
    EXPECT_EQ(normalize_justify(2.7), "right");
    // A label is accepted here as well as a key, so callers need not normalise it first.
    EXPECT_EQ(side_offsets(150, "右側に寄せる"), (std::pair<double, double>{0, -150}));
}

TEST(DoubleLine, EveryRefusalHasItsSentence) {
    const std::vector<Vec2> line{{0, 0}, {1000, 0}};
    // Three different points, but all on one line: enough in number to close a ring, yet enclosing
    // no area.
    const std::vector<Vec2> three{{0, 0}, {500, 0}, {1000, 0}};
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* message;
    };
    // Each call is stored and run later inside refusal; the lambdas refer to line and three, which
    // must outlive the table. The last row has a valid width, but its outer corner would lie at x
    // = 1.7e308 + 1e307, past the largest double of about 1.797e308.
    const std::vector<Case> cases{
        {"a coordinate is NaN", [&] { clean_points({{0, 0}, {NAN, 1}}); }, "点の座標が数ではありません"},
        {"a coordinate is infinite", [&] { build_double_line({{0, 0}, {INFINITY, 0}}, 100); },
         "点の座標が数ではありません"},
        {"spacing 0", [&] { build_double_line(line, 0); }, "間隔は 0 より大きい数を入れてください"},
        {"spacing NaN", [&] { build_double_line(line, NAN); }, "間隔は 0 より大きい数を入れてください"},
        {"a per-line spacing below 0", [&] { build_multiline(line, 100, 3, "center", false, false, std::vector<double>{100, -1}); },
         "間隔は 0 より大きい数を入れてください"},
        {"per-line spacings empty", [&] { build_multiline(line, 100, 3, "center", false, false, std::vector<double>{}); },
         "間隔を入れてください"},
        {"count 1", [&] { build_multiline(line, 100, 1); }, "本数は 2～16 本で指定してください"},
        {"count 17", [&] { build_multiline(line, 100, 17); }, "本数は 2～16 本で指定してください"},
        {"closing two points", [&] { build_double_line(line, 100, "center", true); },
         "閉じるには、ちがう位置に 3 点以上が必要です"},
        {"closing three points on a line", [&] { build_double_line(three, 100, "center", true); },
         "点が一直線に並んでいるので閉じられません"},
        {"one point", [&] { build_double_line({{5, 5}, {5, 5}}, 100); }, "2 線には、ちがう位置に 2 点以上が必要です"},
        {"a width too large to add up", [&] { build_multiline(line, 1e308, 16); }, "間隔が大きすぎます"},
        {"per-line widths too large", [&] {
             // Both gaps are finite and positive, so they pass the check on single values. Their
             // sum of 2.7e308 is what overflows.
             build_multiline(line, 1, 3, "center", false, false, std::vector<double>{1e308, 1.7e308});
         }, "間隔が大きすぎます"},
        {"a result beyond the numbers", [&] { build_multiline({{0, 0}, {1.7e308, 0}, {1.7e308, 1e300}}, 1e307, 3); },
         "座標が大きすぎます"},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(c.call), c.message) << c.what;
    // Sixteen is the largest count allowed. The empty string shows that the call went through.
    EXPECT_EQ(refusal([&] { build_multiline(line, 100, 16); }), "");
}

} // namespace
} // namespace pelmio::double_line
