/*
 * Renders one PDF page through the backend and reduces the pixmap to a single grey channel, taking
 * the first channel as it is when there are fewer than three.
 */
#include "modules/pdf/raster_vectorizer/page_gray.h"

#include <opencv2/imgproc.hpp>

#include "modules/pdf/pdf_backend/pdf_backend.h"

namespace pelmio::raster_vectorizer {

cv::Mat load_page_gray(const std::string& pdf_path, int page_index, double dpi) {
    // the document's destructor closes it when a step below throws
    pdf_backend::PdfDocument doc = pdf_backend::open(pdf_path);
    const pdf_backend::Pixmap pix = doc.load_page(page_index).get_pixmap(std::nullopt, false, dpi);
    doc.close();
    // This matrix only borrows the pixmap's bytes, so `pix` has to outlive the conversion below,
    // which writes into `grey`.
    const cv::Mat rgb(pix.height, pix.width, CV_MAKETYPE(CV_8U, pix.n), const_cast<std::uint8_t*>(pix.samples.data()),
                      static_cast<std::size_t>(pix.stride));
    cv::Mat grey;
    if (pix.n >= 3)
        cv::cvtColor(rgb, grey, pix.n == 4 ? cv::COLOR_RGBA2GRAY : cv::COLOR_RGB2GRAY);
    else
        cv::extractChannel(rgb, grey, 0);
    return grey;
}

} // namespace pelmio::raster_vectorizer
