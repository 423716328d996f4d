/*
 * Checks how PixelBand cuts outlines to a margin round the image and rounds them to whole pixels.
 * Each outline is clipped into a PixelPieces, which pieces_text turns into one string, so a wrong
 * split, point or order shows up in a single comparison. The last part reuses one PixelPieces to
 * show that clipping appends.
 */
#include "modules/pdf/shape_check/pixel_clip.h"

#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace pelmio::shape_check {
namespace {

/// The pieces as text, "x,y x,y | x,y x,y", to compare whole.
std::string pieces_text(const PixelPieces& p) {
    std::string s;
    std::size_t at = 0;
    for (const int n : p.counts) {
        if (!s.empty()) s += " | ";
        for (int k = 0; k < n; ++k, ++at)
            s += (k ? " " : "") + std::to_string(p.points[at].x) + "," + std::to_string(p.points[at].y);
    }
    // Points that no count covers get a marker, so a mismatch between counts and points fails the
    // comparison.
    return at == p.points.size() ? s : s + " (stray points)";
}

TEST(ShapeCheckPixelClip, CutsOutlinesIntoPiecesInsideTheBand) {
    // A 100 × 100 image: the band reaches 256 pixels beyond each edge.
    const PixelBand band(100, 100);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<Vec2d> points;
        std::string pieces;
    };
    // In the third case the band ends at x = 100 + 256 = 356; the way back crosses it at y = 50 +
    // 10 · 644/1000 = 56.44, rounded to 56.
    const Case cases[] = {
        {"inside, rounded to whole pixels", {{0, 0}, {10.4, 0}, {10.6, 20}}, "0,0 10,0 11,20"},
        {"one point is no piece", {{5, 5}}, ""},
        {"runs out of the band and back", {{0, 50}, {1000, 50}, {0, 60}}, "0,50 356,50 | 356,56 0,60"},
        {"wholly outside", {{-1000, 0}, {-900, 0}}, ""},
        {"breaks at a point that is not finite", {{0, 0}, {10, 0}, {nan, 3}, {20, 0}, {30, 0}}, "0,0 10,0 | 20,0 30,0"},
        {"a lone finite segment end between two gaps", {{0, 0}, {nan, 0}, {5, 5}, {nan, 0}}, ""},
    };
    for (const Case& c : cases) {
        PixelPieces got;
        band.clip_polyline(c.points, got);
        EXPECT_EQ(pieces_text(got), c.pieces) << c.what;
    }
    // pieces of several outlines follow each other, each found where it starts
    PixelPieces both;
    band.clip_polyline({{0, 0}, {1, 1}}, both);
    // An outline wholly outside must leave no empty piece, which would show as a doubled
    // separator.
    band.clip_polyline({{-1000, 0}, {-900, 0}}, both);
    band.clip_polyline({{2, 2}, {3, 3}, {4, 4}}, both);
    EXPECT_EQ(pieces_text(both), "0,0 1,1 | 2,2 3,3 4,4");
    const std::vector<const cv::Point*> starts = both.starts();
    // The second piece starts at the third stored point, after the first piece's two.
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(*starts[0], cv::Point(0, 0));
    EXPECT_EQ(*starts[1], cv::Point(2, 2));
}

} // namespace
} // namespace pelmio::shape_check
