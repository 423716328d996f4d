/*
 * Checks two raster helpers on small synthetic inputs. For the stroke test, boxes or slanted
 * strokes are drawn into a "before" mask but not into "after", so the difference between the masks
 * is the list of removed pieces. restore_wavy_strokes gets both masks and must return ink plus a
 * count of pieces given back, leaving its inputs unchanged. The border test feeds
 * drop_border_segments_mm one segment at a time and expects it either kept or counted as dropped.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "modules/pdf/raster_vectorizer/stroke_restore.h"

using namespace pelmio;
using namespace pelmio::raster_vectorizer;

namespace {

// Piece boxes have to lie within these bounds, since OpenCV throws on a region that leaves the
// matrix.
constexpr int PAGE_W = 1000, PAGE_H = 800;

/// A removed piece: a filled box, or a slanted stroke filling its box
/// corner to corner (so that boxes may touch without their ink touching).
struct Piece {
    cv::Rect box;
    bool slanted = false;
};

// Ink is the value 1. A slanted piece needs a box at least 2 wide and 2 high: the slope divides by
// width - 1, and the 2 px high stroke starts at row 0 and ends on the last row, so a 35 x 10 box
// goes from y 0 to y 8.
void draw(cv::Mat& ink, const Piece& p) {
    if (!p.slanted) {
        ink(p.box).setTo(1);
        return;
    }
    for (int x = 0; x < p.box.width; ++x) {
        const int y = x * (p.box.height - 2) / (p.box.width - 1);
        ink(cv::Rect(p.box.x + x, p.box.y + y, 1, 2)).setTo(1);
    }
}

// The step runs from left edge to left edge, so the gap is step - w: width 30 with step 120 leaves
// 90 px, and a step equal to the width makes the boxes touch.
std::vector<Piece> row(int count, int x0, int y_top, int w, int h, int step, bool slanted = false) {
    std::vector<Piece> out;
    for (int k = 0; k < count; ++k) out.push_back({cv::Rect(x0 + k * step, y_top, w, h), slanted});
    return out;
}

std::vector<Piece> operator+(std::vector<Piece> a, const std::vector<Piece>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(RestoreWavyStrokes, GivesBackOnlyThinLongPiecesAndRegularChains) {
    // Every piece is ink before the mask and gone after it.
    struct Case {
        const char* name;
        std::vector<Piece> removed;
        int restored;
    };
    // eight scallops whose boxes touch, centroids on y 99.5, and two pieces of
    // lettering residue at y 120.5 within the same stretch
    const auto scallops_with_residue = [](int x0) {
        return row(8, x0, 94, 32, 12, 32, true) +
               std::vector<Piece>{{cv::Rect(x0 + 40, 118, 6, 6)}, {cv::Rect(x0 + 120, 118, 6, 6)}};
    };
    // These take part as removed pieces but are not expected back: with them the three dashes
    // return, while the same dashes alone do not.
    const std::vector<Piece> two_far = {{cv::Rect(100, 600, 10, 10)}, {cv::Rect(800, 600, 10, 10)}};
    const Case cases[] = {
        {"a 3 x 45 piece by itself", {{cv::Rect(100, 100, 45, 3)}}, 1},
        {"a 3 x 39 piece is only a candidate", {{cv::Rect(100, 100, 39, 3)}}, 0},
        {"a 17 x 30 piece is neither", {{cv::Rect(100, 100, 30, 17)}}, 0},
        {"six 20 x 10 scallops 4 px apart", row(6, 200, 300, 20, 10, 24), 6},
        {"10-px-thick pieces with touching boxes chain by their boxes", row(6, 200, 300, 35, 10, 35, true), 6},
        {"the same 6 px thick chain by centroids 35 apart: no chain", row(6, 200, 300, 35, 6, 35, true), 0},
        {"five scallops spanning 59 px", row(4, 200, 300, 10, 10, 15) + row(1, 259, 300, 10, 10, 0), 0},
        {"eight touching scallops with residue below: the window keeps the scallops", scallops_with_residue(300), 8},
        {"the same row reaching into the page margin", scallops_with_residue(20), 0},
        {"three dashes with gaps of 90", row(3, 100, 400, 30, 6, 120) + two_far, 3},
        {"three dashes with gaps of 91", row(3, 100, 400, 30, 6, 121) + two_far, 0},
        {"three dashes alone", row(3, 100, 400, 30, 6, 120), 0},
    };
    for (const Case& c : cases) {
        cv::Mat before(PAGE_H, PAGE_W, CV_8UC1, cv::Scalar(0));
        before(cv::Rect(50, 700, 900, 5)).setTo(1);  // a wall the mask kept
        // Cloned before the pieces are drawn, so the wall is in both masks and is not part of the
        // difference.
        const cv::Mat after = before.clone();
        for (const Piece& p : c.removed) draw(before, p);
        // Deep copies are needed here, because a plain cv::Mat copy shares its pixels and would
        // hide a write to the inputs.
        const cv::Mat before_copy = before.clone(), after_copy = after.clone();
        const auto [ink, n] = restore_wavy_strokes(before, after);
        EXPECT_EQ(n, c.restored) << c.name;
        EXPECT_EQ(cv::countNonZero(before != before_copy) + cv::countNonZero(after != after_copy), 0) << c.name;
        if (n == 0) {
            EXPECT_EQ(ink.data, after.data) << c.name;  // the after-mask ink itself
            continue;
        }
        // exactly the restored pieces came back
        int back = 0;
        // A piece counts as back if its box holds any ink. This works because the boxes in a case
        // do not overlap and the wall at y 700 lies below them all.
        for (const Piece& p : c.removed) back += cv::countNonZero(ink(p.box)) > 0 ? 1 : 0;
        EXPECT_EQ(back, c.restored) << c.name;
    }
}

TEST(RestoreWavyStrokes, NothingRemovedComesBackUnchanged) {
    cv::Mat ink(100, 100, CV_8UC1, cv::Scalar(0));
    // At 50 x 3 this is longer than the 45 x 3 piece restored above, so the zero count comes from
    // the two masks being the same.
    ink(cv::Rect(10, 10, 50, 3)).setTo(1);
    const auto [out, n] = restore_wavy_strokes(ink, ink);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(out.data, ink.data);
}

TEST(DropBorderSegmentsMm, DropsFrameLinesButNotWallsCrossingThePage) {
    // 420 × 297 mm: the band is 14.85 mm
    struct Case {
        const char* name;
        dxf::Segment segment;
        bool kept;
    };
    // The cases differ in whether both ends lie in the band of one and the same edge. The crossing
    // wall has its ends at x 5 and x 415, in opposite bands, and stays; the top line at y 292 is
    // above 297 - 14.85 = 282.15 at both ends and goes.
    const Case cases[] = {
        {"a wall from the left band into the page", {{5, 150}, {100, 150}}, true},
        {"a wall crossing from the left band to the right one", {{5, 150}, {415, 150}}, true},
        {"a frame line along the left edge", {{5, 5}, {5, 290}}, false},
        {"a frame line along the top edge", {{3, 292}, {417, 292}}, false},
        {"a short piece in a corner band", {{5, 5}, {10, 12}}, false},
        {"a line just past the band's limit", {{14.86, 100}, {14.86, 200}}, true},
    };
    for (const Case& c : cases) {
        const auto [kept, dropped] = drop_border_segments_mm({c.segment}, 420, 297);
        EXPECT_EQ(kept.size(), c.kept ? 1u : 0u) << c.name;
        EXPECT_EQ(dropped, c.kept ? 0 : 1) << c.name;
    }
    const auto [none, zero] = drop_border_segments_mm({}, 420, 297);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(zero, 0);
}
