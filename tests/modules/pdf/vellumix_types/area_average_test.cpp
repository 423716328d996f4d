// The area-averaged copy is the library's INTER_AREA resize to the last bit,
// for the fractional factors it averages itself and the cases it hands on.
#include <gtest/gtest.h>

#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "modules/pdf/vellumix_types/area_average.h"

using namespace pelmio::vellumix_types;

namespace {

/// A noisy picture with every value from 0 to 255, or plain white (whose
/// sums of shares land a hair above or below 255).
cv::Mat picture(int rows, int cols, int channels, bool white) {
    cv::Mat image(rows, cols, CV_8UC(channels));
    if (white) {
        image.setTo(cv::Scalar::all(255));
    } else {
        cv::RNG rng(rows * 7919 + cols * 31 + channels);
        rng.fill(image, cv::RNG::UNIFORM, 0, 256);
    }
    return image;
}

bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0.0;
}

} // namespace

TEST(AreaAverage, IsTheLibrarysAreaResizeForEveryShapeAndFactor) {
    struct Case {
        int rows, cols, channels;
        cv::Size size;  // empty: by the factor
        double f;
        bool white;
    };
    const Case cases[] = {
        {701, 997, 1, {}, 400.0 / 701, false},    // a measuring copy: shorter side to a fixed length
        {701, 997, 1, {}, 400.0 / 701, true},
        {701, 997, 3, {498, 350}, 0.0, false},    // a half-resolution copy of an odd width
        {701, 997, 3, {498, 350}, 0.0, true},
        {64, 93, 2, {17, 29}, 0.0, false},        // other channel counts
        {64, 93, 4, {90, 11}, 0.0, false},        // nearly whole on one axis, far on the other
        {64, 93, 3, {90, 11}, 0.0, false},
        {37, 100, 1, {13, 5}, 0.0, false},        // last cells cut short by the edge
        {250, 3, 3, {}, 0.31, false},             // one new column
        {100, 200, 1, {100, 50}, 0.0, false},     // whole factors: the library's own fast path
        {100, 200, 3, {300, 40}, 0.0, false},     // wider on one axis: the library's own
        {50, 60, 1, {60, 50}, 0.0, false},        // the same size
    };
    for (const Case& c : cases) {
        const cv::Mat image = picture(c.rows, c.cols, c.channels, c.white);
        cv::Mat expected;
        cv::Mat got;
        if (c.size.empty()) {
            cv::resize(image, expected, cv::Size(), c.f, c.f, cv::INTER_AREA);
            got = area_average(image, c.f);
        } else {
            cv::resize(image, expected, c.size, 0, 0, cv::INTER_AREA);
            got = area_average(image, c.size);
        }
        EXPECT_TRUE(same_pixels(got, expected))
            << c.rows << "x" << c.cols << "x" << c.channels << " to " << c.size << " f " << c.f << " white " << c.white;
    }
}

TEST(AreaAverage, ReadsAViewWithoutItsNeighbours) {
    // a view's rows are apart in memory; only its own pixels count
    const cv::Mat page = picture(300, 400, 3, false);
    const cv::Mat view = page(cv::Rect(17, 9, 311, 205));
    cv::Mat expected;
    cv::resize(view, expected, cv::Size(120, 77), 0, 0, cv::INTER_AREA);
    EXPECT_TRUE(same_pixels(area_average(view, cv::Size(120, 77)), expected));
}
