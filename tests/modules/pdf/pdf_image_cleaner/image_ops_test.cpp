/*
 * Pins the exact numbers and bytes of the cleaner's single image steps: gamma, rotation, skew
 * angles, cast removal, shading division and 8-bit statistics. Each test builds its own small
 * page, so none needs a corpus or a result from another test. The colour tests work in OpenCV's
 * 8-bit LAB, where 128 is neutral in a and b: page_with_lab makes a page with a wanted cast and
 * lab_at reads one pixel back. The noisy-page test rebuilds its expected image from plain OpenCV
 * conversions plus percentile_u8 and median_u8, so it leans on the statistics test for those two.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "modules/pdf/pdf_image_cleaner/image_ops.h"

using namespace pelmio::pdf_image_cleaner;

namespace {

/// A page of one colour whose 8-bit LAB is exactly (L ≥ 180, a, b), found
/// among the light colours; empty when none has it.
cv::Mat page_with_lab(int a, int b) {
    // 64 steps of 2 in each channel, 128 to 254, make 262,144 colours; laid out in one row they go
    // through a single conversion.
    cv::Mat candidates(1, 64 * 64 * 64, CV_8UC3);
    int i = 0;
    for (int bl = 128; bl < 256; bl += 2)
        for (int g = 128; g < 256; g += 2)
            for (int r = 128; r < 256; r += 2) candidates.at<cv::Vec3b>(0, i++) = cv::Vec3b(bl, g, r);
    cv::Mat lab;
    cv::cvtColor(candidates, lab, cv::COLOR_BGR2Lab);
    for (int k = 0; k < lab.cols; ++k) {
        const cv::Vec3b v = lab.at<cv::Vec3b>(0, k);
        // The search runs from BGR to LAB because many LAB triples have no 8-bit colour of their
        // own and would come back changed.
        if (v[0] >= 180 && v[1] == a && v[2] == b) return cv::Mat(40, 60, CV_8UC3, cv::Scalar(candidates.at<cv::Vec3b>(0, k)));
    }
    return cv::Mat();
}

cv::Vec3b lab_at(const cv::Mat& bgr, int r, int c) {
    cv::Mat lab;
    // Rect takes x before y, so the column goes first.
    cv::cvtColor(bgr(cv::Rect(c, r, 1, 1)), lab, cv::COLOR_BGR2Lab);
    return lab.at<cv::Vec3b>(0, 0);
}

} // namespace

TEST(CleanerGamma, LightensTheMiddleAndKeepsTheEnds) {
    cv::Mat ramp(1, 256, CV_8UC1);
    for (int i = 0; i < 256; ++i) ramp.at<std::uint8_t>(i) = static_cast<std::uint8_t>(i);
    const cv::Mat out = gamma_correction(ramp, 1.5);
    // 255 · (128 / 255)^(1 / 1.5) is 161.06. With 1.8 it is 173.88 and 173 is wanted, so the value
    // is cut off, not rounded.
    EXPECT_EQ(out.at<std::uint8_t>(128), 161);
    EXPECT_EQ(out.at<std::uint8_t>(0), 0);
    EXPECT_EQ(out.at<std::uint8_t>(255), 255);
    EXPECT_EQ(gamma_correction(ramp, 1.8).at<std::uint8_t>(128), 173);
}

TEST(CleanerRotation, AStraightenedPageGrowsByItsBoundingBoxWithWhiteCorners) {
    cv::Mat page(800, 1000, CV_8UC3, cv::Scalar(90, 90, 90));
    const cv::Mat turned = rotate_image(page, 1.0);
    // 1000 · cos 1° + 800 · sin 1° = 1013.8 wide and 1000 · sin 1° + 800 · cos 1° = 817.3 high,
    // both cut to whole pixels.
    EXPECT_EQ(turned.size(), cv::Size(1013, 817));
    for (const cv::Point corner : {cv::Point(0, 0), cv::Point(1012, 0), cv::Point(0, 816), cv::Point(1012, 816)})
        EXPECT_EQ(turned.at<cv::Vec3b>(corner), cv::Vec3b(255, 255, 255)) << corner;
    EXPECT_EQ(turned.at<cv::Vec3b>(408, 506), cv::Vec3b(90, 90, 90));
    // a turn too small to matter is an unchanged copy
    const cv::Mat same = rotate_image(page, 0.0005);
    EXPECT_EQ(same.size(), page.size());
    const cv::Mat differs = same != page;
    EXPECT_EQ(cv::countNonZero(differs.reshape(1)), 0);
    // The copy has pixels of its own, so writing to it cannot change the page.
    EXPECT_NE(same.data, page.data);
}

TEST(CleanerSkew, AnglesFoldOntoTheNearerAxis) {
    struct Case {
        double angle, folded;
    };
    // 45 stays as it is while 46 becomes 46 − 90 = −44, which fixes the side the tie falls on; 179
    // becomes 179 − 180 = −1.
    for (const Case& c : {Case{1, 1}, Case{89, -1}, Case{91, 1}, Case{-1, -1}, Case{45, 45}, Case{46, -44},
                          Case{90, 0}, Case{-90, 0}, Case{179, -1}})
        EXPECT_NEAR(fold_to_axis(c.angle), c.folded, 1e-9) << c.angle;
}

TEST(CleanerSkew, FewerThanFiveLinesMeasureNothing) {
    cv::Mat page(800, 1000, CV_8UC1, cv::Scalar(255));
    // one thin line gives two edges, each at most a piece or two
    cv::line(page, {100, 100}, {900, 130}, cv::Scalar(0), 1);
    // The line leans 30 in 800, about 2.1°, so a 0 here means "too little to measure", not
    // "level".
    EXPECT_EQ(detect_skew_angle(page), 0.0);
    EXPECT_EQ(detect_skew_angle(cv::Mat(800, 1000, CV_8UC1, cv::Scalar(255))), 0.0);
}

TEST(CleanerNeutralise, TakesOutAYellowOrRedCastButNotABlueOne) {
    // grey comes back unchanged
    const cv::Mat grey(30, 30, CV_8UC1, cv::Scalar(200));
    EXPECT_EQ(cv::countNonZero(lab_b_neutralize(grey) != grey), 0);

    const cv::Mat bluish = page_with_lab(128, 120);
    ASSERT_FALSE(bluish.empty());
    // b of 120 is on the blue side of 128, which must stay untouched.
    EXPECT_EQ(lab_at(lab_b_neutralize(bluish), 5, 5), lab_at(bluish, 5, 5));

    const cv::Mat reddish = page_with_lab(140, 128);
    ASSERT_FALSE(reddish.empty());
    const cv::Vec3b before = lab_at(reddish, 5, 5);
    // what the cleaner should give: the same LAB with a lowered by 12
    cv::Mat expected_lab(1, 1, CV_8UC3, cv::Scalar(before[0], before[1] - 12, before[2]));
    // Going back through the same conversion gives the expected colour the same rounding as the
    // real one.
    cv::Mat expected;
    cv::cvtColor(expected_lab, expected, cv::COLOR_Lab2BGR);
    EXPECT_EQ(lab_b_neutralize(reddish).at<cv::Vec3b>(5, 5), expected.at<cv::Vec3b>(0, 0));

    const cv::Mat yellow = page_with_lab(128, 150);
    ASSERT_FALSE(yellow.empty());
    // The tolerance covers the rounding to 8-bit BGR and back.
    EXPECT_NEAR(lab_at(lab_b_neutralize(yellow), 5, 5)[2], 128, 2);
}

TEST(CleanerNeutralise, EveryPixelAsItsOwnLabConversionsGiveIt) {
    // a yellowed, reddened page with noise in every channel and dark ink:
    // many colours, each seen a different number of times; small pages are
    // converted pixel by pixel, large ones colour by colour
    for (const cv::Size size : {cv::Size(240, 180), cv::Size(900, 700)}) {
        cv::Mat page(size, CV_8UC3);
        cv::RNG rng(7);
        rng.fill(page, cv::RNG::NORMAL, cv::Scalar(170, 225, 240), cv::Scalar(9, 6, 12));
        cv::rectangle(page, {20, 20}, {size.width - 20, size.height - 20}, cv::Scalar(40, 30, 35), 3);
        cv::line(page, {0, size.height - 1}, {size.width - 1, 0}, cv::Scalar(200, 90, 60), 2);
        // the conversions there, back and once more, on the whole image
        cv::Mat lab;
        cv::cvtColor(page, lab, cv::COLOR_BGR2Lab);
        std::vector<cv::Mat> planes;
        cv::split(lab, planes);
        const double l70 = percentile_u8(planes[0], 70.0);
        // The paper is taken as the lightest pixels, from the 70th percentile of L up, so the dark
        // ink has no say in the medians.
        const cv::Mat paper = planes[0] >= l70;
        const double a_paper = median_u8(planes[1], paper);
        const double b_paper = median_u8(planes[2], paper);
        // Both channels must carry a cast, and b one towards yellow, or the comparison would pass
        // without any correction taking place.
        ASSERT_GT(b_paper, 128.0);
        ASSERT_NE(a_paper, 128.0);
        // A median can end in .5, and the cast to int cuts it towards zero: a cast of 12.5 lowers
        // the channel by 12.
        planes[1] -= static_cast<int>(a_paper - 128.0);
        planes[2] -= static_cast<int>(b_paper - 128.0);
        cv::merge(planes, lab);
        cv::Mat expected;
        cv::cvtColor(lab, expected, cv::COLOR_Lab2BGR);
        cv::Mat expected_lab;
        // The lightness is measured again on the finished image, because rounding and clipping on
        // the way to BGR can move L.
        cv::cvtColor(expected, expected_lab, cv::COLOR_BGR2Lab);
        cv::Mat expected_lightness;
        cv::extractChannel(expected_lab, expected_lightness, 0);

        const NeutralPage got = lab_b_neutralize_with_lightness(page);
        EXPECT_EQ(cv::norm(got.image, expected, cv::NORM_INF), 0.0) << size;
        EXPECT_EQ(cv::norm(got.lightness, expected_lightness, cv::NORM_INF), 0.0) << size;
        EXPECT_EQ(cv::norm(lab_b_neutralize(page), expected, cv::NORM_INF), 0.0) << size;
        // a region of the page, not continuous in memory, reads as its copy
        const cv::Rect part(13, 17, size.width - 40, size.height - 30);
        EXPECT_EQ(cv::norm(lab_b_neutralize_with_lightness(page(part)).image,
                           lab_b_neutralize_with_lightness(page(part).clone()).image, cv::NORM_INF),
                  0.0)
            << size;
    }
}

TEST(CleanerNormalise, AUniformPageBecomesWhite) {
    for (const int value : {1, 77, 200, 254}) {
        const cv::Mat out = normalize_division(cv::Mat(120, 90, CV_8UC1, cv::Scalar(value)), 35);
        EXPECT_EQ(cv::countNonZero(out != 255), 0) << value;
    }
    // shading evens out: a dark line on a ramp keeps its contrast
    cv::Mat shaded(100, 300, CV_8UC1);
    // The paper climbs from 150 to 249. Columns 20 and 280 start at 156 and 243, yet both must end
    // above 240.
    for (int c = 0; c < shaded.cols; ++c) shaded.col(c).setTo(150 + c / 3);
    cv::line(shaded, {0, 50}, {299, 50}, cv::Scalar(40), 1);
    const cv::Mat out = normalize_division(shaded, 35);
    EXPECT_GT(out.at<std::uint8_t>(10, 20), 240);
    EXPECT_GT(out.at<std::uint8_t>(10, 280), 240);
    EXPECT_LT(out.at<std::uint8_t>(50, 150), 100);
}

TEST(CleanerStatistics, PercentilesInterpolateAndEvenMediansAverage) {
    cv::Mat v = (cv::Mat_<std::uint8_t>(1, 4) << 10, 20, 30, 41);
    EXPECT_DOUBLE_EQ(median_u8(v), 25.0);
    // The 70th percentile of four values sits at 0.7 · 3 = 2.1, a tenth of the way from 30 to 41.
    EXPECT_DOUBLE_EQ(percentile_u8(v, 70.0), 30.0 + 0.1 * 11.0);
    cv::Mat mask = (cv::Mat_<std::uint8_t>(1, 4) << 0, 255, 255, 255);
    // The mask drops the 10, and the middle of 20, 30 and 41 is 30.
    EXPECT_DOUBLE_EQ(median_u8(v, mask), 30.0);
}
