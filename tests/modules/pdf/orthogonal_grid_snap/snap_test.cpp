/*
 * Checks that snap turns a segment about its midpoint onto the nearest axis, or onto a diagonal
 * when asked, if it lies within the angle tolerance, and leaves it alone otherwise. Segments are
 * built from an angle, passed through snap in a bundle of one, and compared by direction, length,
 * midpoint and carried fields. Further cases cover the order of the end points, the meta entries
 * and the refusal of a negative tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <type_traits>

#include "dxf/math/angles.h"
#include "modules/pdf/orthogonal_grid_snap/orthogonal_grid_snap.h"

using namespace pelmio;
using orthogonal_grid_snap::snap;
using vellumix_types::LineSegment;
using vellumix_types::LineSegmentBundle;

namespace {

/// A segment of `length` through (500, 400) at `deg` (y downwards).
LineSegment at_angle(double deg, double length = 200.0) {
    // Half the length goes to each side of the centre, so at_angle(0) runs from (400, 400) to
    // (600, 400) and a turn about the midpoint can be checked against (500, 400).
    const double dx = std::cos(deg * dxf::DEG) * length / 2.0;
    const double dy = std::sin(deg * dxf::DEG) * length / 2.0;
    return {500 - dx, 400 - dy, 500 + dx, 400 + dy, 0.7, "dashed"};
}

LineSegment snapped(const LineSegment& s, double tol = 2.0, bool diagonal = false) {
    LineSegmentBundle b;
    b.segments = {s};
    return snap(b, tol, diagonal).segments.at(0);
}

} // namespace

TEST(OrthogonalSnap, TurnsSegmentsWithinTheToleranceOntoTheirDirection) {
    // The tolerance is inclusive: 2.0 snaps and 2.1 stays. The segment keeps its sense, so 178
    // goes to 180 and not to 0, and 47.5 stays because it is 2.5 away from 45.
    struct Case {
        double deg;
        bool diagonal;
        double expected;  ///< direction after the snap
    };
    const std::vector<Case> cases = {
        {2.0, false, 0.0},     {-2.0, false, 0.0},    {2.1, false, 2.1},   {178.0, false, 180.0},
        {88.0, false, 90.0},   {-91.5, false, -90.0}, {92.1, false, 92.1}, {45.0, false, 45.0},
        {44.0, true, 45.0},    {-134.0, true, -135.0}, {47.5, true, 47.5},
    };
    for (const Case& c : cases) {
        const LineSegment in = at_angle(c.deg);
        const LineSegment out = snapped(in, 2.0, c.diagonal);
        EXPECT_NEAR(out.angle_deg(), c.expected, 1e-9) << c.deg;
        EXPECT_NEAR(out.length(), in.length(), 1e-9) << c.deg;
        EXPECT_NEAR((out.x1 + out.x2) / 2, 500.0, 1e-9) << c.deg;
        EXPECT_NEAR((out.y1 + out.y2) / 2, 400.0, 1e-9) << c.deg;
        EXPECT_EQ(out.confidence, 0.7);
        EXPECT_EQ(out.line_type, "dashed");
    }
    // snapped exactly: equal coordinates, not nearly equal ones
    const LineSegment h = snapped(at_angle(1.0));
    EXPECT_EQ(h.y1, h.y2);
    const LineSegment v = snapped(at_angle(-89.0));
    EXPECT_EQ(v.x1, v.x2);
}

TEST(OrthogonalSnap, StartStaysStart) {
    // drawn bottom to top, and right to left
    const LineSegment up = snapped({100, 500, 103, 300});
    // The segment runs 3 right and 200 up, about 0.86 degrees off the vertical; sorting the end
    // points by y would swap start and end.
    EXPECT_LT(up.y2, up.y1);
    EXPECT_EQ(up.x1, up.x2);
    const LineSegment left = snapped({500, 100, 300, 104});
    EXPECT_LT(left.x2, left.x1);
    EXPECT_EQ(left.y1, left.y2);
    // a point-like segment passes unchanged
    const LineSegment dot{5, 5, 5, 5 + 1e-9};
    EXPECT_EQ(snapped(dot), dot);
}

TEST(OrthogonalSnap, AnEmptyBundleCarriesTheMetaAndANegativeToleranceIsRefused) {
    LineSegmentBundle empty;
    empty.image_size = std::make_pair(10, 20);
    empty.meta["method"] = "HoughLinesP";
    // The settings are recorded even when there is no segment to turn, next to the meta entries
    // that were already there.
    const LineSegmentBundle out = snap(empty, 1.5, true);
    EXPECT_EQ(out.size(), 0u);
    EXPECT_EQ(out.image_size, empty.image_size);
    EXPECT_EQ(out.meta["orthogonal_snap_applied"], true);
    EXPECT_EQ(out.meta["snap_tolerance_deg"], 1.5);
    EXPECT_EQ(out.meta["snap_diagonal_45"], true);
    EXPECT_EQ(out.meta["method"], "HoughLinesP");
    EXPECT_EQ(empty.meta.size(), 1u);  // the argument keeps its own meta
    try {
        snap(empty, -0.5);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "angle_tolerance_deg must be >= 0, got -0.5");
    }
    // only a bundle is taken: anything else is refused when the program is built
    static_assert(!std::is_invocable_v<decltype(&snap), int, double, bool>);
    // Default arguments do not belong to a function pointer's type, so all three argument types
    // are spelled out.
    static_assert(!std::is_invocable_v<decltype(&snap), std::vector<LineSegment>, double, bool>);
}
