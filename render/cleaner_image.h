#pragma once
// The page cleaner for the window's pictures. The cleaner works on OpenCV
// arrays so that it runs on worker threads; QImage (unlike QPixmap) may be
// used off the window thread, so the cleaning dialog hands pictures over as
// QImage and turns the result into a pixmap on the window thread.
#include <QImage>

#include <opencv2/core.hpp>

#include "modules/pdf/pdf_image_cleaner/pdf_image_cleaner.h"

namespace pelmio {

/// An exact copy of the picture as a blue-green-red array of its size; any
/// format is read through its 24-bit RGB form (alpha dropped).
cv::Mat qpixmap_to_cv(const QImage& image);

/// An exact 24-bit RGB copy of a blue-green-red or grey array (grey gives
/// three equal channels). A null image for an empty array.
QImage cv_to_qpixmap(const cv::Mat& image);

/// The picture cleaned as `cleaner.clean_array` cleans its array.
QImage clean(pdf_image_cleaner::PdfImageCleaner& cleaner, const QImage& image);

} // namespace pelmio
