/*
 * Paints strokes of known grey and width on small white pages, runs the grid removal and reads
 * single pixels back. The expected values follow from two things: how dark a stroke is, and how
 * many pixels lie between a point in it and the nearest paper. Faint ink close enough to paper
 * turns white, while dark ink stays unless the aggressive mode is asked for. Later tests cover the
 * image border, colour pages, refused inputs and the in-place variant, which must give the same
 * pixels as the copying one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "modules/pdf/background_grid_remove/background_grid_remove.h"

using pelmio::background_grid_remove::remove;

// The greys bracket the limits: 100 is still faint and goes, 99 counts as dark and stays, and 201
// is light enough to be left alone as paper. Widths of three show that only pixels next to paper
// are taken.
TEST(GridRemove, FaintThinInkGoesDarkOrWideInkStays) {
    struct Case {
        const char* what;
        int grey;
        int width;
        std::vector<int> white_rows;  ///< rows of the stroke that end white
        std::vector<int> kept_rows;   ///< rows that keep their grey
    };
    // a horizontal stroke from row 20 down, `width` rows, on white
    const std::vector<Case> cases = {
        {"faint grid line", 150, 1, {20}, {}},
        {"black line", 0, 1, {}, {20}},
        {"grey 100 is not dark", 100, 1, {20}, {}},
        {"grey 99 is dark", 99, 1, {}, {20}},
        {"grey 201 is no ink", 201, 1, {}, {20}},
        {"faint line three wide keeps its centre", 150, 3, {20, 22}, {21}},
        {"dark line three wide stays whole", 30, 3, {}, {20, 21, 22}},
    };
    for (const Case& c : cases) {
        cv::Mat page(40, 60, CV_8UC1, cv::Scalar(255));
        // The end of a row range is exclusive, so width 3 fills rows 20, 21 and 22. Rows 20 and 22
        // touch paper and row 21 does not.
        page.rowRange(20, 20 + c.width).setTo(c.grey);
        const cv::Mat out = remove(page);
        for (int r : c.white_rows) EXPECT_EQ(out.at<std::uint8_t>(r, 30), 255) << c.what << " row " << r;
        for (int r : c.kept_rows) EXPECT_EQ(out.at<std::uint8_t>(r, 30), c.grey) << c.what << " row " << r;
        EXPECT_EQ(page.at<std::uint8_t>(20, 30), c.grey) << c.what << ": the input changed";
    }
}

// The wide stroke fills rows 20 to 24, with paper at rows 19 and 25. Its centre, row 22, is 3
// pixels from either, so the default thickness leaves it and a thickness of 3 reaches it.
TEST(GridRemove, AggressiveTakesThinDarkInkAndAWiderThresholdTakesWiderStrokes) {
    cv::Mat page(40, 60, CV_8UC1, cv::Scalar(255));
    page.row(10).setTo(0);
    page.rowRange(20, 25).setTo(150);
    EXPECT_EQ(remove(page, true).at<std::uint8_t>(10, 30), 255);
    EXPECT_EQ(remove(page).at<std::uint8_t>(22, 30), 150);      // five wide: its centre stays
    EXPECT_EQ(remove(page, false, 3).at<std::uint8_t>(22, 30), 255);  // within 3 px of paper: all of it
}

// Beyond row 0 there is no paper, only the edge of the image. Of the stroke in rows 0 to 2, just
// row 2 has a white neighbour and goes.
TEST(GridRemove, TheImageBorderErodesNothingAndColourStaysColour) {
    // a faint stroke along the top edge touches paper only on one side
    cv::Mat page(30, 30, CV_8UC1, cv::Scalar(255));
    page.rowRange(0, 3).setTo(150);
    const cv::Mat out = remove(page);
    EXPECT_EQ(out.at<std::uint8_t>(0, 15), 150);
    EXPECT_EQ(out.at<std::uint8_t>(1, 15), 150);
    EXPECT_EQ(out.at<std::uint8_t>(2, 15), 255);

    cv::Mat colour(30, 30, CV_8UC3, cv::Scalar(255, 255, 255));
    colour.row(10).setTo(cv::Scalar(150, 150, 150));
    // In BGR order this is a dark red. Its grey is about 0.114*20 + 0.587*20 + 0.299*120 = 50,
    // below the limit of 100, so the thin row must keep all three channels.
    colour.row(20).setTo(cv::Scalar(20, 20, 120));
    const cv::Mat coloured = remove(colour);
    ASSERT_EQ(coloured.type(), CV_8UC3);
    EXPECT_EQ(coloured.at<cv::Vec3b>(10, 5), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(coloured.at<cv::Vec3b>(20, 5), cv::Vec3b(20, 20, 120));
}

TEST(GridRemove, RefusesWhatIsNoImage) {
    struct Case {
        cv::Mat image;
        const char* says;
    };
    // A default Mat and one with zero rows both hold no pixels, yet each must get its own message.
    // The other two have a wrong depth and a wrong channel count.
    for (const Case& c : {Case{cv::Mat(), "image is missing"}, Case{cv::Mat(0, 4, CV_8UC1), "image is empty"},
                          Case{cv::Mat(4, 4, CV_16UC1), "got CV_16UC1"}, Case{cv::Mat(4, 4, CV_8UC2), "got CV_8UC2"}}) {
        try {
            remove(c.image);
            // Reached only when nothing was thrown; without it an accepted bad image would pass
            // unnoticed.
            ADD_FAILURE() << c.says;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

TEST(GridRemove, InPlaceChangesThePageAsTheCopyDoes) {
    // faint and dark strokes of several widths, grey and in colour
    cv::Mat grey(60, 80, CV_8UC1, cv::Scalar(255));
    grey.row(5).setTo(150);
    grey.rowRange(12, 15).setTo(150);
    grey.row(20).setTo(40);
    grey.col(30).setTo(180);
    grey.colRange(50, 55).setTo(120);
    cv::Mat colour;
    cv::cvtColor(grey, colour, cv::COLOR_GRAY2BGR);
    colour.row(40).setTo(cv::Scalar(200, 90, 60));
    struct Case {
        bool aggressive;
        int thickness;
    };
    for (const cv::Mat& page : {grey, colour})
        for (const Case c : {Case{false, 1}, Case{true, 1}, Case{false, 3}, Case{false, 0}}) {
            const cv::Mat copied = remove(page, c.aggressive, c.thickness);
            // Copying a cv::Mat shares its pixels, so without the clone the in-place call would
            // alter the page that the next cases start from.
            cv::Mat in_place = page.clone();
            pelmio::background_grid_remove::remove_in_place(in_place, c.aggressive, c.thickness);
            // The infinity norm is the largest difference of any pixel and channel, so 0 means
            // identical images.
            EXPECT_EQ(cv::norm(copied, in_place, cv::NORM_INF), 0.0)
                << page.channels() << " channels, aggressive " << c.aggressive << ", thickness " << c.thickness;
            // the faint column past paper on its row goes, the wide dark-enough one keeps its centre
            cv::Mat grey_out = copied;
            if (copied.channels() == 3) cv::cvtColor(copied, grey_out, cv::COLOR_BGR2GRAY);
            // Row 45 crosses only the two upright strokes. A thickness of 0 removes nothing, hence
            // 180 stays there.
            EXPECT_EQ(grey_out.at<std::uint8_t>(45, 30), c.thickness > 0 ? 255 : 180);
            // Column 52 is the centre of columns 50 to 54, 3 pixels from paper, so only a
            // thickness of 3 whitens it.
            EXPECT_EQ(grey_out.at<std::uint8_t>(45, 52), c.thickness == 3 ? 255 : 120);
        }
}
