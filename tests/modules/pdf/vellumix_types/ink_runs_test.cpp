// The ink's runs dilated and labelled without a page: against OpenCV's
// dilation and its labelling with statistics, pixel for pixel and to the bit.
#include <gtest/gtest.h>

#include <vector>

#include <opencv2/imgproc.hpp>

#include "modules/pdf/vellumix_types/ink_runs.h"
#include "tests/modules/pdf/vellumix_types/ink_measures.h"

namespace pelmio::vellumix_types {
namespace {

TEST(InkRuns, DilatedRunsAreOpenCvsDilationAndLabelAsItsComponents) {
    // Sparse specks that join only once dilated, dense ink, a page narrower
    // than the bar, odd and even bar widths, ink on every edge and rows of
    // paper between bands (a run's row above is then not the row passed).
    struct Case {
        cv::Size size;
        double ink;
        int width;
    };
    cv::RNG rng(11);
    for (const Case& c : {Case{{120, 80}, 0.01, 14}, Case{{97, 61}, 0.05, 3}, Case{{64, 48}, 0.3, 14},
                          Case{{200, 150}, 0.02, 8}, Case{{9, 40}, 0.1, 14}, Case{{301, 7}, 0.2, 5}}) {
        cv::Mat mask(c.size, CV_8U, cv::Scalar(0));
        for (int r = 0; r < mask.rows; ++r)
            for (int x = 0; x < mask.cols; ++x)
                if (rng.uniform(0.0, 1.0) < c.ink) mask.at<std::uint8_t>(r, x) = 1;
        mask.at<std::uint8_t>(0, 0) = mask.at<std::uint8_t>(mask.rows - 1, mask.cols - 1) = 1;
        if (mask.rows > 20) mask.rowRange(mask.rows / 2, mask.rows / 2 + 5).setTo(0);

        const std::vector<InkRun> dilated = dilate_runs(label_ink_runs(mask).runs, c.width, mask.size());
        cv::Mat painted(mask.size(), CV_8U, cv::Scalar(0));
        for (std::size_t i = 0; i < dilated.size(); ++i) {
            const InkRun& run = dilated[i];
            ASSERT_LT(run.from, run.to);
            if (i > 0) {
                ASSERT_LE(dilated[i - 1].row, run.row);
                if (dilated[i - 1].row == run.row) {
                    ASSERT_LT(dilated[i - 1].to, run.from) << "apart by paper";
                }
            }
            painted.row(run.row).colRange(run.from, run.to).setTo(1);
        }
        cv::Mat expected;
        cv::dilate(mask, expected, cv::getStructuringElement(cv::MORPH_RECT, {c.width, 3}));
        EXPECT_EQ(cv::countNonZero(painted != expected), 0) << c.size << " " << c.width;
        cv::Mat labels, stats, centroids;
        cv::connectedComponentsWithStats(expected, labels, stats, centroids, 8, CV_32S);
        EXPECT_EQ(test::measures_of(label_runs(dilated).components), test::opencv_measures(stats, centroids))
            << c.size << " " << c.width;
    }
    EXPECT_TRUE(dilate_runs({}, 14, {100, 100}).empty());
    EXPECT_TRUE(label_runs({}).components.empty());
}

} // namespace
} // namespace pelmio::vellumix_types
