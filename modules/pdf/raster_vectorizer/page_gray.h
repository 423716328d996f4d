#pragma once
// A PDF page as the grey picture every raster stage starts from.
#include <string>

#include <opencv2/core.hpp>

namespace pelmio::raster_vectorizer {

/// Page `page_index` (from 0) of the PDF at `pdf_path` rendered at `dpi` in
/// both directions, grey by the luminance weights 0.299, 0.587 and 0.114, as
/// an 8-bit rows × columns image. The document is closed on every path. The
/// access layer's UserError passes through for a file it cannot open, a page
/// outside the document and a picture above its pixel bound; the page is
/// never drawn smaller than the stated dpi asks.
cv::Mat load_page_gray(const std::string& pdf_path, int page_index, double dpi);

} // namespace pelmio::raster_vectorizer
