/*
 * Counts the pages of a document and renders one of them to tightly packed RGB rows through MuPDF.
 * Each call makes its own context, opens the document by path and drops what it opened before it
 * returns, so calls hand no library state to each other. A library error jumps to the catch block,
 * where its message is copied, and then becomes a log line and an empty result. Rendering takes
 * its scale from the zoom function, which lowers the resolution of pages that would exceed the
 * pixel limit.
 */
#include "modules/pdf_pages/pdf_pages.h"

#include <mupdf/fitz.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/base/log.h"

namespace pelmio::pdf_pages {

namespace {

constexpr const char* TAG = "pdf_pages";

/// The library's own messages stay quiet: a failure is logged once, with our tag.
void quiet(void*, const char*) {}

/// One MuPDF context for one call; dropped on every way out.
struct Context {
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    Context() {
        if (!ctx) {
            log_line(TAG, "no PDF context could be made");
            return;
        }
        fz_set_error_callback(ctx, quiet, nullptr);
        fz_set_warning_callback(ctx, quiet, nullptr);
    }
    ~Context() {
        if (ctx) fz_drop_context(ctx);
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
};

/// The library's message of the error just caught, copied before it goes.
void remember_error(fz_context* ctx, char (&buffer)[256]) {
    std::strncpy(buffer, fz_caught_message(ctx), sizeof buffer - 1);
    // strncpy writes no terminator when the message fills the space, so the last byte is set by
    // hand.
    buffer[sizeof buffer - 1] = '\0';
}

} // namespace

std::optional<int> page_count(const std::string& path) {
    Context c;
    fz_context* ctx = c.ctx;
    if (!ctx) return std::nullopt;
    // Inside the try block only C calls: the library leaves it by a long jump,
    // which would skip any destructor there.
    fz_document* doc = nullptr;
    int count = -1;
    char error[256] = "";
    // Locals assigned inside the try block must be marked, or their values may be lost when the
    // long jump returns here.
    fz_var(doc);
    fz_var(count);
    fz_try(ctx) {
        fz_register_document_handlers(ctx);
        doc = fz_open_document(ctx, path.c_str());
        count = fz_count_pages(ctx, doc);
    }
    fz_always(ctx) { fz_drop_document(ctx, doc); }
    fz_catch(ctx) {
        remember_error(ctx, error);
        count = -1;
    }
    // A count of 0 raises no error and leaves the message empty, so the log supplies its own
    // words.
    if (count < 1) {
        log_line(TAG, std::string("the pages of ") + path + " could not be counted: " +
                          (count == 0 ? "it has none" : error));
        return std::nullopt;
    }
    return count;
}

// A point is 1/72 inch, so 72 dpi is zoom 1. Zoom acts on both sides, hence the square root: 720 ×
// 720 pt at 144 dpi gives zoom 2 and 2,073,600 pixels; with a limit of 518,400 the ratio is 1/4,
// and zoom halves to 1.
double page_zoom(double width_pt, double height_pt, double dpi, double max_pixels) {
    double zoom = dpi / 72.0;
    const double pixels = width_pt * zoom * height_pt * zoom;
    if (pixels > max_pixels && pixels > 0) zoom *= std::sqrt(max_pixels / pixels);
    return zoom;
}

std::optional<PageImage> render_page(const std::string& path, int index, double dpi, double max_pixels) {
    // The negated comparison also turns away NaN.
    if (!(dpi > 0) || !std::isfinite(dpi)) return std::nullopt;
    Context c;
    fz_context* ctx = c.ctx;
    if (!ctx) return std::nullopt;
    fz_document* doc = nullptr;
    fz_page* page = nullptr;
    fz_pixmap* pix = nullptr;
    char error[256] = "";
    fz_var(doc);
    fz_var(page);
    fz_var(pix);
    fz_try(ctx) {
        fz_register_document_handlers(ctx);
        doc = fz_open_document(ctx, path.c_str());
        const int count = fz_count_pages(ctx, doc);
        // Thrown before the clamp, whose upper bound would otherwise be −1, below its lower one.
        // An index past the end gives the last page: 9 of 3 pages loads index 2.
        if (count < 1) fz_throw(ctx, FZ_ERROR_GENERIC, "the document has no pages");
        page = fz_load_page(ctx, doc, std::clamp(index, 0, count - 1));
        const fz_rect bounds = fz_bound_page(ctx, page);
        const float zoom = static_cast<float>(
            page_zoom(bounds.x1 - bounds.x0, bounds.y1 - bounds.y0, dpi, max_pixels));
        pix = fz_new_pixmap_from_page(ctx, page, fz_scale(zoom, zoom), fz_device_rgb(ctx), 0);
    }
    // Only the page goes here; the document stays open for the copying below and is dropped on
    // both paths after it.
    fz_always(ctx) {
        fz_drop_page(ctx, page);
        page = nullptr;
    }
    fz_catch(ctx) {
        remember_error(ctx, error);
        pix = nullptr;
    }
    if (!pix) {
        fz_drop_document(ctx, doc);
        log_line(TAG, std::string("a page of ") + path + " could not be rendered: " + error);
        return std::nullopt;
    }
    // The pixels are copied out before the pixmap and the document close.
    PageImage image;
    image.width = fz_pixmap_width(ctx, pix);
    image.height = fz_pixmap_height(ctx, pix);
    const int components = fz_pixmap_components(ctx, pix);
    const std::ptrdiff_t stride = fz_pixmap_stride(ctx, pix);  // widened before it is multiplied
    const unsigned char* samples = fz_pixmap_samples(ctx, pix);
    bool usable = components == 3 && image.width > 0 && image.height > 0 && samples;
    if (usable) {
        // Running out of memory is caught here so that the pixmap and the document are still
        // dropped below.
        try {
            const std::size_t row = 3 * static_cast<std::size_t>(image.width);
            image.rgb.resize(row * static_cast<std::size_t>(image.height));
            for (int y = 0; y < image.height; ++y)
                std::memcpy(image.rgb.data() + row * static_cast<std::size_t>(y), samples + stride * y, row);
        } catch (const std::bad_alloc&) {
            usable = false;
        }
    }
    fz_drop_pixmap(ctx, pix);
    fz_drop_document(ctx, doc);
    if (!usable) {
        log_line(TAG, std::string("a page of ") + path + " gave no RGB pixels");
        return std::nullopt;
    }
    return image;
}

} // namespace pelmio::pdf_pages
