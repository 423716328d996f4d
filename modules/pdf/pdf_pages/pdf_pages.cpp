/*
 * Turns pages of a PDF into plain results for callers: a page count, or one page as RGB pixels.
 * Both readers open the document anew on each call and share no state, so calls need no order.
 * Rendering clamps the index, asks the zoom helper for a resolution within the pixel budget, then
 * moves the samples out. Standard exceptions are logged and become an empty result.
 */
#include "modules/pdf/pdf_pages/pdf_pages.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>

#include "core/base/log.h"
#include "modules/pdf/pdf_backend/pdf_backend.h"

namespace pelmio::pdf_pages {

namespace {

constexpr const char* TAG = "pdf_pages";

} // namespace

std::optional<int> page_count(const std::string& path) {
    try {
        pdf_backend::PdfDocument doc = pdf_backend::open(path);
        const int count = doc.page_count();
        if (count >= 1) return count;
        log_line(TAG, "the pages of " + path + " could not be counted: it has none");
    } catch (const std::exception&) {
        log_caught(TAG, "counting the pages of " + path);
    }
    return std::nullopt;
}

double page_zoom(double width_pt, double height_pt, double dpi, double max_pixels) {
    return pdf_backend::zoom_within(width_pt, height_pt, dpi, max_pixels);
}

std::optional<PageImage> render_page(const std::string& path, int index, double dpi, double max_pixels) {
    // Written as a negated comparison so that NaN is refused too; the second test refuses
    // infinity.
    if (!(dpi > 0) || !std::isfinite(dpi)) return std::nullopt;
    try {
        pdf_backend::PdfDocument doc = pdf_backend::open(path);
        const int count = doc.page_count();
        if (count < 1) {
            log_line(TAG, "a page of " + path + " could not be rendered: the document has no pages");
            return std::nullopt;
        }
        // With 5 pages, index 9 gives the last page, 4, and index -1 gives page 0. The clamp needs
        // the count check above, since an upper bound of -1 would be invalid.
        const pdf_backend::PdfPage page = doc.load_page(std::clamp(index, 0, count - 1));
        const pdf_backend::Rect shown = page.rect();
        const double zoom = page_zoom(shown.width(), shown.height(), dpi, max_pixels);
        pdf_backend::Pixmap pix = page.get_pixmap(pdf_backend::Matrix::zoom(zoom));
        PageImage image;
        image.width = pix.width;
        image.height = pix.height;
        image.rgb = std::move(pix.samples);
        return image;
    } catch (const std::exception&) {
        log_caught(TAG, "rendering a page of " + path);
    }
    return std::nullopt;
}

} // namespace pelmio::pdf_pages
