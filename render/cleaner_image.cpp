/*
 * Converts pictures between Qt's RGB rows and OpenCV's blue-green-red arrays, so that an image can
 * go through the cleaner as an array and come back as an image.
 */
#include "render/cleaner_image.h"

#include <cstring>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

namespace pelmio {

cv::Mat qpixmap_to_cv(const QImage& image) {
    const QImage rgb = image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
    cv::Mat out(rgb.height(), rgb.width(), CV_8UC3);
    for (int r = 0; r < rgb.height(); ++r) {
        // Rows are fetched one at a time because QImage pads scan lines to four bytes: five RGB
        // pixels take 15 bytes but the row occupies 16.
        const uchar* src = rgb.constScanLine(r);
        auto* dst = out.ptr<cv::Vec3b>(r);
        for (int c = 0; c < rgb.width(); ++c) dst[c] = cv::Vec3b(src[3 * c + 2], src[3 * c + 1], src[3 * c]);
    }
    return out;
}

QImage cv_to_qpixmap(const cv::Mat& image) {
    // Tested first because cvtColor throws on an empty array.
    if (image.empty()) return QImage();
    if (image.depth() != CV_8U || (image.channels() != 1 && image.channels() != 3))
        throw std::invalid_argument("image must be an 8-bit grey or 3-channel array, got " +
                                    cv::typeToString(image.type()));
    cv::Mat rgb;
    // The conversion also gives `rgb` its own pixels, so the caller's array stays unchanged.
    cv::cvtColor(image, rgb, image.channels() == 1 ? cv::COLOR_GRAY2RGB : cv::COLOR_BGR2RGB);
    QImage out(rgb.cols, rgb.rows, QImage::Format_RGB888);
    for (int r = 0; r < rgb.rows; ++r) std::memcpy(out.scanLine(r), rgb.ptr(r), static_cast<std::size_t>(rgb.cols) * 3);
    return out;
}

QImage clean(pdf_image_cleaner::PdfImageCleaner& cleaner, const QImage& image) {
    return cv_to_qpixmap(cleaner.clean_array(qpixmap_to_cv(image)));
}

} // namespace pelmio
