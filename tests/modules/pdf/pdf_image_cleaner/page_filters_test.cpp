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

TEST(CleanerFilters, BandedAdaptiveThresholdGivesOpenCvsBytes) {
    struct Case { cv::Size size; int block; double c; };
    // several bands and a short last one, a page lower than a band, a strip
    // lower than a block; the cleaner's block and others, a fractional C
    for (const Case& k : {Case{{301, 700}, 25, 7.0}, Case{{77, 530}, 25, 10.0}, Case{{500, 90}, 11, 2.5},
                          Case{{260, 9}, 25, 7.0}}) {
        // a smooth page (means near every rounding) and plain noise
        std::vector<cv::Mat> pages = noisy_pages(k.size);
        cv::Mat smooth;
        cv::GaussianBlur(pages[0], smooth, cv::Size(), 3.0);
        pages.push_back(smooth);
        cv::RNG rng(5);
        for (const cv::Mat& page : pages) {
            cv::Mat mask(page.size(), CV_8UC1);
            rng.fill(mask, cv::RNG::UNIFORM, 0, 2);
            mask *= 255;
            cv::Mat expected;
            cv::adaptiveThreshold(page, expected, 255, cv::ADAPTIVE_THRESH_GAUSSIAN_C, cv::THRESH_BINARY, k.block, k.c);
            cv::bitwise_and(expected, mask, expected);
            and_adaptive_threshold(page, k.block, k.c, mask);
            EXPECT_EQ(cv::norm(mask, expected, cv::NORM_INF), 0.0) << k.size << " block " << k.block;
        }
    }
}
