#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <future>

#include <opencv2/core.hpp>

#include "render/cleaner_image.h"

using namespace pelmio;

namespace {

/// Every byte value in every channel, in a picture whose rows are not
/// multiples of four bytes long (QImage pads them).
QImage all_values(int width = 37, int height = 29) {
    QImage img(width, height, QImage::Format_RGB888);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            img.setPixelColor(c, r, QColor((r * width + c) % 256, (r * 7 + c * 13) % 256, (r * 31 + c * 3 + 5) % 256));
    return img;
}

/// The two conversions there and back, and whether every pixel survived.
bool round_trips(const QImage& img) {
    const cv::Mat bgr = qpixmap_to_cv(img);
    if (bgr.cols != img.width() || bgr.rows != img.height() || bgr.type() != CV_8UC3) return false;
    for (int r = 0; r < img.height(); ++r)
        for (int c = 0; c < img.width(); ++c) {
            const QRgb p = img.pixel(c, r);
            if (bgr.at<cv::Vec3b>(r, c) != cv::Vec3b(qBlue(p), qGreen(p), qRed(p))) return false;
        }
    const QImage back = cv_to_qpixmap(bgr);
    return back.format() == QImage::Format_RGB888 && back == img;
}

} // namespace

TEST(CleanerImage, EveryPixelCrossesExactlyBothWays) {
    EXPECT_TRUE(round_trips(all_values()));
    EXPECT_TRUE(round_trips(all_values(1, 1)));
    // another format is read through its RGB form
    EXPECT_EQ(qpixmap_to_cv(all_values().convertToFormat(QImage::Format_ARGB32)).at<cv::Vec3b>(3, 4),
              qpixmap_to_cv(all_values()).at<cv::Vec3b>(3, 4));
    // grey arrays give three equal channels
    const cv::Mat grey(2, 3, CV_8UC1, cv::Scalar(77));
    EXPECT_EQ(cv_to_qpixmap(grey).pixel(2, 1), qRgb(77, 77, 77));
    EXPECT_TRUE(cv_to_qpixmap(cv::Mat()).isNull());
}

TEST(CleanerImage, ConvertsAndCleansOnAWorkerThread) {
    const QImage img = all_values(64, 48);
    EXPECT_TRUE(std::async(std::launch::async, [img] { return round_trips(img); }).get());
    // a yellowed page with one dark line two pixels wide comes back white with the line
    QImage page(300, 200, QImage::Format_RGB888);
    page.fill(QColor(250, 240, 200));
    for (int c = 20; c < 280; ++c)
        for (int r = 100; r < 102; ++r) page.setPixelColor(c, r, QColor(20, 20, 20));
    const QImage out = std::async(std::launch::async, [page] {
                           pdf_image_cleaner::PdfImageCleaner cleaner(
                               pdf_image_cleaner::CleaningPreset::PRESERVE_LINES_RECOVER, false);
                           return clean(cleaner, page);
                       }).get();
    ASSERT_EQ(out.size(), page.size());
    EXPECT_EQ(out.pixel(150, 20), qRgb(255, 255, 255));
    // (the background's 2 × 2 closing takes one row of a two-pixel line)
    EXPECT_LT(std::min(qGray(out.pixel(150, 100)), qGray(out.pixel(150, 101))), 60);
}
