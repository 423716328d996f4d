#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "modules/pdf/pdf_image_cleaner/page_filters.h"

using namespace pelmio::pdf_image_cleaner;

namespace {

/// Noise of every grey, and a page of black and white specks: the largest
/// sums and the sharpest edges, up to the borders.
std::vector<cv::Mat> noisy_pages(cv::Size size) {
    cv::RNG rng(11);
    cv::Mat grey(size, CV_8UC1);
    rng.fill(grey, cv::RNG::UNIFORM, 0, 256);
    cv::Mat specks(size, CV_8UC1);
    rng.fill(specks, cv::RNG::UNIFORM, 0, 2);
    specks *= 255;
    return {grey, specks, cv::Mat(size, CV_8UC1, cv::Scalar(255))};
}

} // namespace

TEST(CleanerFilters, WideGaussianBlurGivesOpenCvsBytes) {
    struct Case { cv::Size size; double sigma; };
    // the cleaner's σ 15, the adaptive threshold's σ 4.1 and a narrow one;
    // widths off the vector width, sizes just above the kernel and below it
    for (const Case& c : {Case{{331, 247}, 15.0}, Case{{85, 90}, 15.0}, Case{{84, 400}, 15.0}, Case{{400, 60}, 15.0},
                          Case{{203, 117}, 4.1}, Case{{18, 21}, 1.5}, Case{{64, 48}, 0.5}}) {
        for (const cv::Mat& page : noisy_pages(c.size)) {
            cv::Mat expected;
            cv::GaussianBlur(page, expected, cv::Size(), c.sigma);
            EXPECT_EQ(cv::norm(gaussian_blur_u8(page, c.sigma), expected, cv::NORM_INF), 0.0)
                << c.size << " sigma " << c.sigma;
        }
    }
    // a region of a larger page is blurred with the pixels around it
    const cv::Mat page = noisy_pages({300, 260})[0];
    const cv::Mat part = page(cv::Rect(20, 30, 240, 200));
    cv::Mat expected;
    cv::GaussianBlur(part, expected, cv::Size(), 15.0);
    EXPECT_EQ(cv::norm(gaussian_blur_u8(part, 15.0), expected, cv::NORM_INF), 0.0);
}
