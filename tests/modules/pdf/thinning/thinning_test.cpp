#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "modules/pdf/thinning/thinning.h"

using namespace pelmio::thinning;

namespace {

/// An image from rows of '#' (ink) and '.' (paper).
cv::Mat picture(const std::vector<std::string>& rows) {
    cv::Mat m(static_cast<int>(rows.size()), static_cast<int>(rows.front().size()), CV_8UC1, cv::Scalar(0));
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.cols; ++c) m.at<std::uint8_t>(r, c) = rows[r][c] == '#' ? 1 : 0;
    return m;
}

std::vector<std::string> rows_of(const cv::Mat& m) {
    std::vector<std::string> out;
    for (int r = 0; r < m.rows; ++r) {
        std::string row;
        for (int c = 0; c < m.cols; ++c) row += m.at<std::uint8_t>(r, c) ? '#' : '.';
        out.push_back(row);
    }
    return out;
}

} // namespace

TEST(ZhangSuenThin, ThinsTheSmallShapesAsTheSubStepsOrderThem) {
    struct Case {
        const char* name;
        std::vector<std::string> in;
        std::vector<std::string> out;
    };
    const Case cases[] = {
        {"an isolated pixel stays", {".....", "..#..", "....."}, {".....", "..#..", "....."}},
        {"a one-pixel line keeps both ends", {"..........", ".########.", ".........."},
         {"..........", ".########.", ".........."}},
        {"a 2 x 2 block vanishes", {"....", ".##.", ".##.", "...."}, {"....", "....", "....", "...."}},
        // The north-west sub-step takes the left end's corner pixels first, so
        // the left end loses one pixel more than the right.
        {"a 3 x 10 bar becomes its middle row, shortened by 2 on the left and 1 on the right",
         {"............", ".##########.", ".##########.", ".##########.", "............"},
         {"............", "............", "...#######..", "............", "............"}},
        {"a 4-thick bar keeps its third row",
         {"............", ".##########.", ".##########.", ".##########.", ".##########.", "............"},
         {"............", "............", "............", "...######...", "............", "............"}},
    };
    for (const Case& c : cases) EXPECT_EQ(rows_of(zhang_suen_thin(picture(c.in))), c.out) << c.name;
}

TEST(ZhangSuenThin, ThinningTheSkeletonAgainChangesNothing) {
    cv::Mat blob(60, 80, CV_8UC1, cv::Scalar(0));
    blob(cv::Rect(5, 5, 60, 12)).setTo(255);
    blob(cv::Rect(30, 5, 9, 50)).setTo(255);
    for (int k = 0; k < 30; ++k) blob(cv::Rect(45 + k, 25 + k, 5, 3)).setTo(255);  // a thick diagonal
    const cv::Mat once = zhang_suen_thin(blob);
    EXPECT_GT(cv::countNonZero(once), 50);
    EXPECT_EQ(cv::countNonZero(zhang_suen_thin(once) != once), 0);
    // one pass is enough to see that nothing more goes
    EXPECT_EQ(cv::countNonZero(zhang_suen_thin(once, 1) != once), 0);
    EXPECT_EQ(cv::countNonZero(blob != 0) > cv::countNonZero(once), true);
}

TEST(ZhangSuenThin, InkOnAnEdgeThinsAsIfThePaperWentOnBeyondIt) {
    // Bars on the top and the bottom row, stacked one above the other: read
    // around the edge, each would see the other as its outer neighbours.
    const std::vector<std::string> bar = {".##########.", ".##########.", ".##########."};
    std::vector<std::string> page = bar;
    page.insert(page.end(), {"............", "............"});
    page.insert(page.end(), bar.begin(), bar.end());
    std::vector<std::string> alone = {"............"};
    alone.insert(alone.end(), bar.begin(), bar.end());
    alone.push_back("............");
    const std::vector<std::string> thin_alone = rows_of(zhang_suen_thin(picture(alone)));
    const std::vector<std::string> got = rows_of(zhang_suen_thin(picture(page)));
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 3),
              std::vector<std::string>(thin_alone.begin() + 1, thin_alone.begin() + 4));
    EXPECT_EQ(std::vector<std::string>(got.end() - 3, got.end()),
              std::vector<std::string>(thin_alone.begin() + 1, thin_alone.begin() + 4));
}

TEST(ZhangSuenThin, TheInputStaysAndAnyNonZeroValueIsInk) {
    cv::Mat in(5, 12, CV_8UC1, cv::Scalar(0));
    in(cv::Rect(1, 1, 10, 3)).setTo(200);
    const cv::Mat before = in.clone();
    const cv::Mat out = zhang_suen_thin(in);
    EXPECT_EQ(cv::countNonZero(in != before), 0);
    EXPECT_EQ(cv::countNonZero(out), 7);
    EXPECT_EQ(zhang_suen_thin(cv::Mat()).empty(), true);
}

TEST(NeighbourCode, EachNeighbourSetsItsOwnBitAndOutsideIsPaper) {
    struct Case {
        int dr, dc;
        int bit;
    };
    for (const Case& c : {Case{1, 0, 1}, Case{1, -1, 2}, Case{0, -1, 4}, Case{-1, -1, 8}, Case{-1, 0, 16},
                          Case{-1, 1, 32}, Case{0, 1, 64}, Case{1, 1, 128}}) {
        cv::Mat m(3, 3, CV_8UC1, cv::Scalar(0));
        m.at<std::uint8_t>(1 + c.dr, 1 + c.dc) = 1;
        EXPECT_EQ(neighbour_code(m).at<std::uint8_t>(1, 1), c.bit) << c.dr << "," << c.dc;
        EXPECT_EQ(ZS_KERNEL[1 + c.dr][1 + c.dc], c.bit);
    }
    // a full image: the corner pixel sees only its three inner neighbours
    const cv::Mat full(3, 3, CV_8UC1, cv::Scalar(1));
    EXPECT_EQ(neighbour_code(full).at<std::uint8_t>(0, 0), 1 + 64 + 128);
}

TEST(ZsLuts, OnlyBoundaryPixelsWithOneNeighbourRunAreDeleted) {
    const auto& luts = zs_luts();
    EXPECT_EQ(&luts, &zs_luts());
    for (int step = 0; step < 2; ++step) {
        EXPECT_EQ(luts[step][0], 0);          // isolated
        EXPECT_EQ(luts[step][64], 0);         // line end (one neighbour)
        EXPECT_EQ(luts[step][4 | 64], 0);     // middle of a line: two runs
        EXPECT_EQ(luts[step][255], 0);        // inside
    }
    // the top edge of a bar (W, SW, S, SE, E set): north boundary goes in sub-step 0 only
    EXPECT_EQ(luts[0][1 | 2 | 4 | 64 | 128], 1);
    EXPECT_EQ(luts[1][1 | 2 | 4 | 64 | 128], 0);
    // the bottom edge (W, NW, N, NE, E): sub-step 1 only
    EXPECT_EQ(luts[0][4 | 8 | 16 | 32 | 64], 0);
    EXPECT_EQ(luts[1][4 | 8 | 16 | 32 | 64], 1);
}
