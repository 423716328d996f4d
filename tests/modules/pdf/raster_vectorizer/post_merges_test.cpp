/*
 * Exercises the clean-up of line segments after vectorizing: folding near-identical parallels into
 * one, joining collinear pieces across breaks, and reading segments back from a DXF file. Both
 * merges take segments in millimetres with a millimetres-per-pixel scale, measure their limits in
 * pixels, and return the new list with the number of segments that disappeared. The tests fix the
 * limits by pairs of cases just inside and just outside them, and also pin down output order,
 * direction and the handling of NaN.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <vector>

#include "dxf/document/writer.h"
#include "dxf/entities/factories.h"
#include "modules/pdf/raster_vectorizer/post_merges.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"

using namespace pelmio;
using namespace pelmio::raster_vectorizer;
using dxf::Segment;

namespace {

Segment at_angle(dxf::Vec2 from, double degrees, double length) {
    const double r = degrees * dxf::DEG;
    return {from, {from.x + length * std::cos(r), from.y + length * std::sin(r)}};
}

} // namespace

TEST(MergeDuplicateParallelSegments, FoldsOnlyCloseOverlappingParallels) {
    // 0.5 mm a page pixel
    struct Case {
        const char* name;
        std::vector<Segment> in;
        std::vector<Segment> out;
        int merged;
    };
    // At 0.5 mm a pixel an offset of 0.45 mm is 0.9 px and folds, while 0.55 mm is 1.1 px and does
    // not. The dashes lie on one line but share no length, so they are left for the collinear
    // merge.
    const Case cases[] = {
        {"coincident, opposite directions", {{{0, 0}, {100, 0}}, {{100, 0}, {0, 0}}}, {{{0, 0}, {100, 0}}}, 1},
        {"0.9 px apart, 60 % alongside: onto the longer line, spanning both",
         {{{0, 0}, {100, 0}}, {{40, 0.45}, {130, 0.45}}},
         {{{0, 0}, {130, 0}}},
         1},
        {"1.1 px apart", {{{0, 0}, {100, 0}}, {{40, 0.55}, {130, 0.55}}}, {{{0, 0}, {100, 0}}, {{40, 0.55}, {130, 0.55}}}, 0},
        {"collinear dashes end to end", {{{0, 0}, {10, 0}}, {{10, 0}, {20, 0}}}, {{{0, 0}, {10, 0}}, {{10, 0}, {20, 0}}}, 0},
        {"the shorter one is merged into the longer, which stays where it is",
         {{{20, 0.3}, {60, 0.3}}, {{0, 0}, {100, 0}}},
         {{{0, 0}, {100, 0}}},
         1},
    };
    for (const Case& c : cases) {
        const auto [out, merged] = merge_duplicate_parallel_segments(c.in, 0.5);
        EXPECT_EQ(merged, c.merged) << c.name;
        ASSERT_EQ(out.size(), c.out.size()) << c.name;
        for (std::size_t i = 0; i < out.size(); ++i) {
            // Ends are compared a to a and b to b, so a result with the right line but reversed
            // direction or another order fails.
            EXPECT_NEAR(out[i].a.distance(c.out[i].a), 0.0, 1e-9) << c.name;
            EXPECT_NEAR(out[i].b.distance(c.out[i].b), 0.0, 1e-9) << c.name;
        }
    }
    // 3.5° apart: not parallel enough
    const std::vector<Segment> slanted = {at_angle({0, 0}, 0, 100), at_angle({0, 0}, 3.5, 100)};
    EXPECT_EQ(merge_duplicate_parallel_segments(slanted, 0.5).second, 0);
    // A scale of zero is accepted, and the list comes back exactly as given.
    EXPECT_EQ(merge_duplicate_parallel_segments(slanted, 0.0).first, slanted);
}

TEST(MergeDuplicateParallelSegments, RunsASecondPassButNoThird) {
    // 10 mm a pixel. X is too far from Y and overlaps Z too little; Y folds
    // onto Z's line in the first pass, and that brings it close to X.
    const std::vector<Segment> in = {{{0, 0}, {60, 0}}, {{0, 12}, {100, 12}}, {{45, 6}, {165, 6}}};
    // The closing 1 allows a single pass. Y and Z are 6 mm (0.6 px) apart and share 55 of Y's 100
    // mm, enough for the 0.5 overlap limit; X and Z share only 15 of X's 60 mm, and X and Y are
    // 1.2 px apart.
    const auto [once, one_pass] = merge_duplicate_parallel_segments(in, 10.0, 1.0, 3.0, 0.5, 1);
    EXPECT_EQ(one_pass, 1);
    EXPECT_EQ(once, (std::vector<Segment>{{{0, 0}, {60, 0}}, {{0, 6}, {165, 6}}}));
    // The number counts folded segments over both passes, not passes: Y goes in the first, and X
    // in the second, now 0.6 px from a line that covers its whole length.
    const auto [twice, two_passes] = merge_duplicate_parallel_segments(in, 10.0);
    EXPECT_EQ(two_passes, 2);
    EXPECT_EQ(twice, (std::vector<Segment>{{{0, 6}, {165, 6}}}));
}

TEST(ConsolidateCollinearSegments, FusesBreaksAndInkedGapsOnly) {
    // 1 mm a pixel; the line runs along pixel row 50 of a 100-row page
    const auto ink_at = [](std::vector<int> xs) {
        // On a page of 100 rows, y = 50 is row 50 whether it is counted from the top or from the
        // bottom.
        cv::Mat ink(100, 400, CV_8UC1, cv::Scalar(0));
        for (const int x : xs) ink.at<std::uint8_t>(50, x) = 1;
        return ink;
    };
    struct Case {
        const char* name;
        double gap;
        // An empty matrix means that no ink image is given, which is not the same as a blank page:
        // the 2 px break still closes without one, but a 10 px gap does not.
        cv::Mat ink;
        int shrunk;
    };
    // For longer gaps the needed share of inked samples lies above 2 of 12 and no higher than 3 of
    // 12. Past 30 px even full ink does not join the pieces.
    const Case cases[] = {
        {"a 2 px break, no ink image", 2.0, cv::Mat(), 1},
        {"a 10 px gap without ink", 10.0, ink_at({}), 0},
        {"a 10 px gap, ink at one of its two samples", 10.0, ink_at({104}), 1},
        {"a 30 px gap, ink at 3 of its 12 samples", 30.0, ink_at({104, 110, 120}), 1},
        {"a 30 px gap, ink at 2 of its 12 samples", 30.0, ink_at({104, 110}), 0},
        {"a 31 px gap fully inked", 31.0, ink_at([] { std::vector<int> v; for (int x = 100; x < 131; ++x) v.push_back(x); return v; }()), 0},
        {"a 5 px gap decided at its middle", 5.0, ink_at({102}), 1},
        {"a 5 px gap inked off its middle", 5.0, ink_at({100}), 0},
        {"a 10 px gap without an ink image", 10.0, cv::Mat(), 0},
    };
    for (const Case& c : cases) {
        const std::vector<Segment> in = {{{10, 50}, {100, 50}}, {{100 + c.gap, 50}, {200, 50}}};
        const auto [out, shrunk] = consolidate_collinear_segments(in, 1.0, c.ink);
        EXPECT_EQ(shrunk, c.shrunk) << c.name;
        EXPECT_EQ(out.size(), in.size() - static_cast<std::size_t>(c.shrunk)) << c.name;
        if (shrunk == 1) {
            EXPECT_NEAR(out[0].a.distance({10, 50}), 0.0, 1e-9) << c.name;
            EXPECT_NEAR(out[0].b.distance({200, 50}), 0.0, 1e-9) << c.name;
        }
    }
}

TEST(ConsolidateCollinearSegments, ClosesTheSeamBetween0And180Degrees) {
    struct Case {
        double second_deg;
        int shrunk;
    };
    for (const Case& c : {Case{179.8, 1}, Case{177.0, 0}}) {
        // the second starts 1 mm past the first's end and runs back over the line
        const Segment first = at_angle({0, 0}, 0.5, 100);
        // Starting 101 mm beyond the first's end and running 100 mm back, it stops about 1 mm
        // short of it. Taken as undirected lines, 0.5° and 179.8° differ by 0.7°, whereas 177°
        // differs by 3.5°.
        const Segment second = at_angle({first.b.x + 101, first.b.y}, c.second_deg, 100);
        EXPECT_EQ(consolidate_collinear_segments({first, second}, 1.0).second, c.shrunk) << c.second_deg;
    }
}

TEST(ConsolidateCollinearSegments, KeepsAClusterBitForBitWhenNothingFuses) {
    // The gap of 39.6 px is too wide to close. Moving the pieces to a common line would change
    // 0.30000000000000004, so the exact comparisons below would notice it.
    const std::vector<Segment> in = {{{0.1, 0.30000000000000004}, {50.7, 0.30000000000000004}},
                                     {{90.3, 0.1}, {140.9, 0.1}}};
    const auto [out, shrunk] = consolidate_collinear_segments(in, 1.0);
    EXPECT_EQ(shrunk, 0);
    ASSERT_EQ(out.size(), 2u);
    // ordered along the offset across the line, each one as it came
    EXPECT_EQ(out[0], in[1]);
    EXPECT_EQ(out[1], in[0]);
}

TEST(ConsolidateCollinearSegments, PutsAllOfAClusterOnItsWeightedLine) {
    // three fragments 0.4 mm apart across; only the first two meet
    const std::vector<Segment> in = {{{0, 0}, {100, 0}}, {{101, 0.4}, {151, 0.4}}, {{200, 0.2}, {250, 0.2}}};
    const auto [out, shrunk] = consolidate_collinear_segments(in, 1.0);
    EXPECT_EQ(shrunk, 1);
    ASSERT_EQ(out.size(), 2u);
    // Offsets are weighted by length: (0 + 20 + 10) / 200 = 0.15 mm. The third piece moves there
    // too, although the 49 mm gap before it stays open, because something in its cluster was
    // fused.
    const double line = (0 * 100 + 0.4 * 50 + 0.2 * 50) / 200.0;
    for (const Segment& s : out) {
        EXPECT_NEAR(s.a.y, line, 1e-3);
        EXPECT_NEAR(s.b.y, line, 1e-3);
    }
    EXPECT_NEAR(out[0].a.x, 0.0, 1e-2);
    EXPECT_NEAR(out[0].b.x, 151.0, 1e-2);
    EXPECT_NEAR(out[1].a.x, 200.0, 1e-2);
}

TEST(ReadDxfSegments, LinesAndPolylineEdgesButNoCurves) {
    test::TempDir tmp;
    auto doc = dxf::new_document(dxf::R2010, dxf::DocumentSetup::Standard);
    dxf::BlockLayout& msp = doc->modelspace();
    dxf::add_line(msp, {1, 2, 0}, {3, 4, 0});
    dxf::add_lwpolyline(msp, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, "xy", true);
    // A bulge belongs to the vertex where its edge starts, so 1.0 makes a half circle of the edge
    // from (30, 0) to (30, 10).
    dxf::add_lwpolyline(msp, {{20, 0}, {30, 0, 0, 0, 1.0}, {30, 10}, {20, 10}}, "xyseb", false);
    dxf::add_circle(msp, {50, 50, 0}, 5);
    const std::string path = (tmp.dir / "lines.dxf").string();
    dxf::saveas(*doc, path);
    const std::vector<Segment> got = read_dxf_segments(path);
    // One line, four edges of the closed polyline and three of the open one; the circle adds
    // nothing.
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[0], (Segment{{1, 2}, {3, 4}}));
    EXPECT_EQ(got[4], (Segment{{0, 10}, {0, 0}}));  // the closing edge
    EXPECT_EQ(got[5], (Segment{{20, 0}, {30, 0}}));  // a bulge is read as a straight edge
    EXPECT_EQ(got[7], (Segment{{30, 10}, {20, 10}}));
    // A file that cannot be read must throw, so that it is not taken for a drawing without lines.
    EXPECT_THROW(read_dxf_segments((tmp.dir / "missing.dxf").string()), std::exception);
}

TEST(PostMerges, SegmentsThatAreNotFiniteGoThroughUnchanged) {
    const double nan = std::nan("");
    const std::vector<Segment> in = {{{0, 0}, {100, 0}}, {{nan, 0}, {50, 0}}, {{100, 0}, {0, 0}}};
    const auto [merged, folded] = merge_duplicate_parallel_segments(in, 0.5);
    EXPECT_EQ(folded, 1);
    ASSERT_EQ(merged.size(), 2u);
    // NaN is unequal to itself, so comparing whole segments would fail here even for an untouched
    // one.
    EXPECT_TRUE(std::isnan(merged[1].a.x));
    const auto [fused, shrunk] = consolidate_collinear_segments(in, 0.5);
    EXPECT_EQ(shrunk, 1);
    ASSERT_EQ(fused.size(), 2u);
    // This merge puts the segment that is not finite ahead of the fused line, whereas the parallel
    // merge above left it after the line.
    EXPECT_TRUE(std::isnan(fused[0].a.x));
}
