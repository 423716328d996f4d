/*
 * Checks which boxes make up the body of a drawing, how far its fence reaches, and the helpers for
 * diagonals, axis runs and quartiles. A Box is read as min x, min y, max x, max y, so an axis
 * index plus two gives the upper end. The first tests feed small hand-made layouts to core_extent,
 * which gives the body first and the fence second. The last two compare merge_runs and quartiles
 * with a plain full sort of the same input and ask for exactly equal values. Random input comes
 * from fixed seeds, so a failing case can be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

#include "modules/geom/dim_autosize/core_extent.h"

using namespace pelmio::dim_autosize;

namespace {

// A side of 0 gives a box whose min equals its max, which the tests use for single points.
Box square(double x, double y, double side) { return {x, y, x + side, y + side}; }

} // namespace

TEST(CoreExtent, NeedsFourUsableBoxes) {
    const std::vector<Box> three = {square(0, 0, 1), square(2, 0, 1), square(4, 0, 1)};
    EXPECT_FALSE(core_extent(three));
    std::vector<Box> four = three;
    four.push_back(square(6, 0, 1));
    EXPECT_TRUE(core_extent(four));
    // Five boxes go in but three are usable: the one with NAN and the one with min x 5 beyond max
    // x 4 must not count towards the four.
    std::vector<Box> broken = three;
    broken.push_back({NAN, 0, 1, 1});
    broken.push_back({5, 5, 4, 6}); // min beyond max
    EXPECT_FALSE(core_extent(broken));
}

TEST(CoreExtent, FarStrayIsLeftOutAndTheFenceDecidesLaterEntities) {
    // A body of 400 m in millimetres and one point 6.6 km away.
    std::vector<Box> boxes;
    for (int i = 0; i < 20; ++i) boxes.push_back(square(i * 20000.0, (i % 5) * 80000.0, 1000));
    // The stray shares y = 0 with part of the body, so the x axis alone can tell it apart: the gap
    // there is 6,600,000 - 381,000 = 6,219,000, against 19,000 between neighbours inside the body.
    boxes.push_back(square(6.6e6, 0, 0));
    const auto core = core_extent(boxes);
    ASSERT_TRUE(core);
    const Box& body = core->first;
    EXPECT_DOUBLE_EQ(body[0], 0);
    EXPECT_DOUBLE_EQ(body[2], 19 * 20000.0 + 1000);
    EXPECT_DOUBLE_EQ(body[3], 4 * 80000.0 + 1000);
    const Box& fence = core->second;
    // x = 500,000 lies beyond the body's edge at 381,000 yet still touches the fence, so the fence
    // must be wider than the body.
    EXPECT_TRUE(touches(square(500000, 100000, 10), fence));
    EXPECT_FALSE(touches(square(6.6e6, 0, 10), fence));
    EXPECT_TRUE(touches({fence[2], 0, fence[2] + 5, 1}, fence)); // edges count
}

TEST(CoreExtent, OneLongLineKeepsItsPlaceInTheBody) {
    // The line has no height and is far longer than the squares, which end at x = 42. Its far end
    // is part of one box, not a stray, so the body must still reach 100,000.
    std::vector<Box> boxes = {{0, 0, 100000, 0}};
    for (int i = 0; i < 5; ++i) boxes.push_back(square(i * 10.0, 5, 2));
    const auto core = core_extent(boxes);
    ASSERT_TRUE(core);
    EXPECT_DOUBLE_EQ(core->first[2], 100000);
}

TEST(CoreExtent, GapsDecideNotCounts) {
    // Two equal clusters a gap apart that is small against their size join.
    std::vector<Box> boxes;
    // The squares touch end to end, giving the x runs 0 to 40 and 100 to 140. The gap of 60 must
    // not split them, so the body spans 0 to 140.
    for (int i = 0; i < 4; ++i) boxes.push_back(square(i * 10.0, 0, 10));
    for (int i = 0; i < 4; ++i) boxes.push_back(square(100 + i * 10.0, 0, 10));
    const auto core = core_extent(boxes);
    ASSERT_TRUE(core);
    EXPECT_DOUBLE_EQ(core->first[0], 0);
    EXPECT_DOUBLE_EQ(core->first[2], 140);
}

TEST(CoreExtent, BoxDiagonal) {
    EXPECT_FALSE(box_diagonal(std::nullopt));
    // A single point has a diagonal of 0, which counts as no measure, just as an infinite side
    // does.
    EXPECT_FALSE(box_diagonal(Box{1, 1, 1, 1}));
    EXPECT_FALSE(box_diagonal(Box{0, 0, INFINITY, 1}));
    EXPECT_DOUBLE_EQ(*box_diagonal(Box{0, 0, 3, 4}), 5.0);
}

namespace {

/// The runs as a full sort by lower end and one sweep find them.
std::vector<AxisRun> plain_runs(const std::vector<Box>& boxes, int axis) {
    std::vector<std::pair<double, double>> spans;
    for (const Box& b : boxes) spans.emplace_back(b[static_cast<std::size_t>(axis)], b[static_cast<std::size_t>(axis + 2)]);
    std::sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<AxisRun> runs;
    for (const auto& [lo, hi] : spans) {
        // An interval that starts exactly at the run's upper end joins it. The spans 0-100, 10-20,
        // 50-150 and 200-201 give the runs 0-150 and 200-201; the max below keeps 10-20 from
        // shrinking the first run to 20.
        if (runs.empty() || lo > runs.back().hi) runs.push_back({lo, hi});
        else runs.back().hi = std::max(runs.back().hi, hi);
    }
    return runs;
}

/// Boxes at random: `n` of them with corners in [lo, hi) and sides up to `side`.
std::vector<Box> random_boxes(std::size_t n, double lo, double hi, double side, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> at(lo, hi), size(0, side);
    std::vector<Box> out;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = at(rng), y = at(rng);
        // Sides are drawn from 0 upwards, so min is not beyond max; the upper corner may pass
        // `hi`.
        out.push_back({x, y, x + size(rng), y + size(rng)});
    }
    return out;
}

struct BoxCase {
    const char* name;
    std::vector<Box> boxes;
};

std::vector<BoxCase> box_cases() {
    std::vector<BoxCase> cases = {
        {"one box", {square(3, 4, 2)}},
        {"the same box again and again", std::vector<Box>(5000, square(-7, 2, 0))},
        {"touching ends", {{0, 0, 1, 1}, {1, 1, 2, 2}, {2, 2, 3, 3}, {3.0000001, 3.0000001, 4, 4}}},
        {"nested", {{0, 0, 100, 100}, {10, 10, 20, 20}, {50, 50, 150, 60}, {200, 0, 201, 1}}},
        {"signed zeros", {{-0.0, -0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 0.0}, {-1, -1, -0.0, -0.0}, {0.0, -0.0, 1, 1}}},
        {"far apart in size", {{1e-300, 1e-300, 2e-300, 2e-300}, {-1e300, -1e300, -9e299, -9e299}, {1, 1, 2, 2},
                               {1e300, 1e300, 1e300, 1e300}}},
        {"dense with strays", random_boxes(60000, 0, 400000, 500, 1)},
        {"sparse, a gap between most", random_boxes(60000, -1e7, 1e7, 5, 2)},
        {"small boxes near the origin", random_boxes(60000, -2, 2, 1e-3, 3)},
    };
    // Index 6 is "dense with strays"; a case put in before it shifts the index. The two strays
    // stretch the range of lower ends far beyond the 400,000 that holds the other boxes.
    cases[6].boxes.push_back(square(6.6e6, 6.6e6, 0));
    cases[6].boxes.push_back(square(-3e9, 12, 1));
    // Many boxes on few distinct lower ends: each end repeats.
    std::vector<Box> steps;
    // On x there are 50 lower ends 10 apart and widths of 0 to 2, so 50 runs remain; on y the ends
    // 0 to 6 all reach up to 9 and form one run.
    for (int i = 0; i < 40000; ++i) steps.push_back({double(i % 50) * 10, double(i % 7), double(i % 50) * 10 + (i % 3), 9});
    cases.push_back({"repeated lower ends", steps});
    return cases;
}

} // namespace

TEST(CoreExtent, RunsAreThoseOfAFullSort) {
    // The runs skip the sort where the intervals before already reach past a
    // whole range of lower ends; that must give the runs a full sort gives.
    for (const BoxCase& c : box_cases()) {
        for (int axis = 0; axis < 2; ++axis) {
            const std::vector<AxisRun> got = merge_runs(c.boxes, axis), want = plain_runs(c.boxes, axis);
            // Both lists are read with the same index below, so a difference in size has to stop
            // the test here.
            ASSERT_EQ(got.size(), want.size()) << c.name << " axis " << axis;
            for (std::size_t i = 0; i < got.size(); ++i) {
                // The expected ends are input values carried over unchanged, so no tolerance is
                // needed. -0.0 and 0.0 compare equal, so the signed-zero case passes with either
                // sign.
                EXPECT_EQ(got[i].lo, want[i].lo) << c.name << " axis " << axis << " run " << i;
                EXPECT_EQ(got[i].hi, want[i].hi) << c.name << " axis " << axis << " run " << i;
            }
        }
    }
    EXPECT_TRUE(merge_runs({}, 0).empty());
}

TEST(CoreExtent, QuartilesAreThoseOfTheSortedValues) {
    // Selected by bucket among many values, by plain selection among few or
    // among values packed into one bucket: always the sorted values' entries.
    std::vector<std::pair<const char*, std::vector<double>>> cases = {
        {"one value", {4.5}},
        {"two values", {9, -1}},
        {"five values", {5, 1, 4, 2, 3}},
        {"all equal", std::vector<double>(20000, 2.5)},
    };
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> wide(-1e6, 1e6), narrow(1000.0, 1000.001);
    std::vector<double> spread, packed, strays;
    for (int i = 0; i < 50000; ++i) {
        spread.push_back(wide(rng));
        packed.push_back(narrow(rng));
        // Fifty values of ±1e12 and the two infinities added below stretch the range, while the
        // quartiles stay among the values within ±1000.
        strays.push_back(i % 1000 == 0 ? 1e12 * (i % 3 == 0 ? -1 : 1) : wide(rng) * 1e-3);
    }
    strays.push_back(INFINITY);
    strays.push_back(-INFINITY);
    cases.push_back({"spread out", spread});
    cases.push_back({"packed close", packed});
    cases.push_back({"with strays", strays});
    for (const auto& [name, values] : cases) {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        // The position is rounded down and nothing is interpolated: five values give the entries
        // 1, 2 and 3, so 2, 3 and 4; two values give entry 0 three times, so -1 for each quartile.
        const auto at = [&](double f) { return sorted[std::size_t(std::floor(f * double(sorted.size() - 1)))]; };
        const std::array<double, 3> got = quartiles(values);
        EXPECT_EQ(got[0], at(0.25)) << name;
        EXPECT_EQ(got[1], at(0.5)) << name;
        EXPECT_EQ(got[2], at(0.75)) << name;
    }
}
