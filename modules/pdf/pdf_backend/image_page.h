#pragma once
// A scanned page is one picture filling the page. At the resolution it was
// scanned at, the drawn page is that picture pixel for pixel: the engine's
// render would decode it, paint it one to one over a white page and hand
// back the same samples. Taking them from the picture itself saves the
// white page, the paint and half the memory. Internal to the module.
#include <cstdint>
#include <optional>

#include "modules/pdf/pdf_backend/pdf_types.h"

struct fz_context;
struct pdf_page;

namespace pelmio::pdf_backend {

/// RGB bytes for a w × h picture, every one `fill`, in memory that asks for
/// huge pages before it is first written: fresh memory faulted in 4 KiB at a
/// time costs more than the drawing on it (a scan's 52 MB; a 12 MB picture of
/// a drawn page took 30 ms where it was first written, 1 ms in huge pages,
/// and pages side by side each write fresh memory); false when memory runs
/// out.
bool sized_picture(Pixmap& out, int w, int h, std::uint8_t fill = 0);

/// How one painted image lies on the picture, as the page's run reports it.
struct ImagePlacement {
    int image_w = 0;  ///< the image's own pixels
    int image_h = 0;
    double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;  ///< unit square → picture pixels
    double alpha = 1;
    bool plain = false;  ///< opaque device grey or RGB, no mask, colour key or soft mask
};

/// Whether painting `placement` onto a `w` × `h` picture is a copy of the
/// image's pixels: opaque, plain, upright (image row 0 at the top), of the
/// picture's size and lying on it within a thousandth of a pixel.
bool copies_onto_picture(const ImagePlacement& placement, int w, int h);

/// The `w` × `h` picture of `page` run through `ctm` when the run paints
/// nothing but one image that `copies_onto_picture`: its samples as RGB.
/// Nothing for any other page, and for an image whose data the engine's
/// own decoding would have to patch up (those pages are drawn).
std::optional<Pixmap> image_page_picture(fz_context* ctx, pdf_page* page, const Matrix& ctm, int w, int h);

} // namespace pelmio::pdf_backend
