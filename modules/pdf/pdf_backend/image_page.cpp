#include "modules/pdf/pdf_backend/image_page.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <libdeflate.h>

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "dxf/io/buffers.h"

namespace pelmio::pdf_backend {

namespace {

// These run inside the engine's C frames with its long-jump errors: plain
// values only, nothing with a destructor.

/// A device that only notes what a page paints: the first image and whether
/// anything else is painted, clipped, grouped or tiled.
struct ProbeDevice {
    fz_device super;
    fz_cookie* cookie;
    fz_image* image;  ///< kept
    fz_matrix ctm;
    float alpha;
    int others;
};

ProbeDevice& probe_of(fz_device* dev) { return *reinterpret_cast<ProbeDevice*>(dev); }

/// Anything but the one image: the page is drawn, so its run may stop here.
void other(fz_device* dev) {
    ProbeDevice& p = probe_of(dev);
    ++p.others;
    p.cookie->abort = 1;
}

void probe_fill_path(fz_context*, fz_device* dev, const fz_path*, int, fz_matrix, fz_colorspace*, const float*, float,
                     fz_color_params) {
    other(dev);
}
void probe_stroke_path(fz_context*, fz_device* dev, const fz_path*, const fz_stroke_state*, fz_matrix, fz_colorspace*,
                       const float*, float, fz_color_params) {
    other(dev);
}
void probe_clip_path(fz_context*, fz_device* dev, const fz_path*, int, fz_matrix, fz_rect) { other(dev); }
void probe_clip_stroke_path(fz_context*, fz_device* dev, const fz_path*, const fz_stroke_state*, fz_matrix, fz_rect) {
    other(dev);
}
void probe_fill_text(fz_context*, fz_device* dev, const fz_text*, fz_matrix, fz_colorspace*, const float*, float,
                     fz_color_params) {
    other(dev);
}
void probe_stroke_text(fz_context*, fz_device* dev, const fz_text*, const fz_stroke_state*, fz_matrix, fz_colorspace*,
                       const float*, float, fz_color_params) {
    other(dev);
}
void probe_clip_text(fz_context*, fz_device* dev, const fz_text*, fz_matrix, fz_rect) { other(dev); }
void probe_clip_stroke_text(fz_context*, fz_device* dev, const fz_text*, const fz_stroke_state*, fz_matrix, fz_rect) {
    other(dev);
}
void probe_fill_shade(fz_context*, fz_device* dev, fz_shade*, fz_matrix, float, fz_color_params) { other(dev); }
void probe_fill_image_mask(fz_context*, fz_device* dev, fz_image*, fz_matrix, fz_colorspace*, const float*, float,
                           fz_color_params) {
    other(dev);
}
void probe_clip_image_mask(fz_context*, fz_device* dev, fz_image*, fz_matrix, fz_rect) { other(dev); }
void probe_pop_clip(fz_context*, fz_device* dev) { other(dev); }
void probe_begin_mask(fz_context*, fz_device* dev, fz_rect, int, fz_colorspace*, const float*, fz_color_params) {
    other(dev);
}
void probe_end_mask(fz_context*, fz_device* dev) { other(dev); }
void probe_begin_group(fz_context*, fz_device* dev, fz_rect, fz_colorspace*, int, int, int, float) { other(dev); }
void probe_end_group(fz_context*, fz_device* dev) { other(dev); }
int probe_begin_tile(fz_context*, fz_device* dev, fz_rect, fz_rect, float, float, fz_matrix, int) {
    other(dev);
    return 1;  // cached: the tile's contents are not run
}
void probe_end_tile(fz_context*, fz_device* dev) { other(dev); }

void probe_fill_image(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha, fz_color_params) {
    ProbeDevice& p = probe_of(dev);
    if (p.image) {
        other(dev);
        return;
    }
    p.image = fz_keep_image(ctx, image);
    p.ctm = ctm;
    p.alpha = alpha;
}

/// Colour spaces a page puts in place of the device ones (or an output
/// intent) would change the image's colours on the way to the picture.
void probe_defaults(fz_context* ctx, fz_device* dev, fz_default_colorspaces* spaces) {
    if (fz_default_rgb(ctx, spaces) != fz_device_rgb(ctx) || fz_default_gray(ctx, spaces) != fz_device_gray(ctx) ||
        fz_default_output_intent(ctx, spaces) != nullptr)
        other(dev);
}

fz_device* new_probe_device(fz_context* ctx, fz_cookie* cookie) {
    auto* dev = reinterpret_cast<ProbeDevice*>(fz_new_device_of_size(ctx, sizeof(ProbeDevice)));
    dev->cookie = cookie;
    dev->image = nullptr;
    dev->alpha = 1;
    dev->others = 0;
    dev->super.fill_path = probe_fill_path;
    dev->super.stroke_path = probe_stroke_path;
    dev->super.clip_path = probe_clip_path;
    dev->super.clip_stroke_path = probe_clip_stroke_path;
    dev->super.fill_text = probe_fill_text;
    dev->super.stroke_text = probe_stroke_text;
    dev->super.clip_text = probe_clip_text;
    dev->super.clip_stroke_text = probe_clip_stroke_text;
    dev->super.fill_shade = probe_fill_shade;
    dev->super.fill_image = probe_fill_image;
    dev->super.fill_image_mask = probe_fill_image_mask;
    dev->super.clip_image_mask = probe_clip_image_mask;
    dev->super.pop_clip = probe_pop_clip;
    dev->super.begin_mask = probe_begin_mask;
    dev->super.end_mask = probe_end_mask;
    dev->super.begin_group = probe_begin_group;
    dev->super.end_group = probe_end_group;
    dev->super.begin_tile = probe_begin_tile;
    dev->super.end_tile = probe_end_tile;
    dev->super.set_default_colorspaces = probe_defaults;
    return &dev->super;
}

/// Grey samples, `w` to a row, widened to RGB in `out` (the grey of DeviceGray
/// is the same level on all three channels).
void widen_grey(const unsigned char* grey, std::ptrdiff_t grey_stride, Pixmap& out) {
    for (int y = 0; y < out.height; ++y) {
        const unsigned char* g = grey + y * grey_stride;
        std::uint8_t* rgb = out.samples.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(out.stride);
        for (int x = 0; x < out.width; ++x, rgb += 3) rgb[0] = rgb[1] = rgb[2] = g[x];
    }
}

/// Inflates the zlib stream `packed` into exactly `size` bytes at `into`;
/// false for a stream that is damaged or holds fewer or more bytes (the
/// engine pads or cuts those, and its own decoding is then the one to use).
bool inflate_exactly(const unsigned char* packed, std::size_t packed_size, unsigned char* into, std::size_t size) {
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    if (!inflater) return false;
    std::size_t written = 0;
    const libdeflate_result result = libdeflate_zlib_decompress(inflater, packed, packed_size, into, size, &written);
    libdeflate_free_decompressor(inflater);
    return result == LIBDEFLATE_SUCCESS && written == size;
}

/// The samples of a Flate-packed image of 8-bit grey or RGB without a
/// predictor or decode ranges, inflated in one pass straight into the
/// picture: the engine inflates through a small buffer of its own, at
/// 380 ms for the 52 MB of an A3 colour scan's noise, where this takes 180.
bool inflate_into(fz_context* ctx, fz_image* image, Pixmap& out) {
    const fz_compressed_buffer* packed = fz_compressed_image_buffer(ctx, image);
    if (!packed || !packed->buffer || packed->params.type != FZ_IMAGE_FLATE) return false;
    if (packed->params.u.flate.predictor > 1 || image->bpc != 8 || image->use_decode) return false;
    unsigned char* data = nullptr;
    const std::size_t len = fz_buffer_storage(ctx, packed->buffer, &data);
    if (image->n == 3) return inflate_exactly(data, len, out.samples.data(), out.samples.size());
    std::vector<unsigned char> grey;
    try {
        grey.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!inflate_exactly(data, len, grey.data(), grey.size())) return false;
    widen_grey(grey.data(), out.width, out);
    return true;
}

/// The image decoded by the engine, as the drawing device decodes it, into
/// `out`; false when the engine failed or gave another shape.
bool decode_into(fz_context* ctx, fz_image* image, Pixmap& out) {
    fz_pixmap* pix = nullptr;
    fz_var(pix);
    bool ok = false;
    fz_try(ctx) { pix = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr); }
    fz_catch(ctx) { pix = nullptr; }  // error value: the drawing meets the same failure and reports it
    if (!pix) return false;
    const bool rgb = pix->colorspace == fz_device_rgb(ctx) && pix->n == 3;
    const bool grey = pix->colorspace == fz_device_gray(ctx) && pix->n == 1;
    if (pix->w == out.width && pix->h == out.height && pix->alpha == 0 && (rgb || grey)) {
        if (rgb) {
            for (int y = 0; y < out.height; ++y)
                std::memcpy(out.samples.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(out.stride),
                            pix->samples + y * pix->stride, static_cast<std::size_t>(out.stride));
        } else {
            widen_grey(pix->samples, pix->stride, out);
        }
        ok = true;
    }
    fz_drop_pixmap(ctx, pix);
    return ok;
}

} // namespace

bool sized_picture(Pixmap& out, int w, int h, std::uint8_t fill) {
    out.width = w;
    out.height = h;
    out.n = 3;
    out.stride = 3 * w;
    const std::size_t bytes = static_cast<std::size_t>(out.stride) * static_cast<std::size_t>(h);
    try {
        out.samples.clear();
        out.samples.reserve(bytes);
        dxf::prefer_huge_pages(out.samples.data(), bytes);
        out.samples.resize(bytes, fill);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool copies_onto_picture(const ImagePlacement& p, int w, int h) {
    // the tolerance of the picture's own size: a page box kept in single
    // precision puts the image a few millionths of a pixel off
    constexpr double TOLERANCE = 1e-3;
    return p.plain && p.alpha == 1 && p.image_w == w && p.image_h == h && std::abs(p.b) <= TOLERANCE &&
           std::abs(p.c) <= TOLERANCE && std::abs(p.a - w) <= TOLERANCE && std::abs(p.d - h) <= TOLERANCE &&
           std::abs(p.e) <= TOLERANCE && std::abs(p.f) <= TOLERANCE;
}

std::optional<Pixmap> image_page_picture(fz_context* ctx, pdf_page* page, const Matrix& ctm, int w, int h) {
    fz_cookie cookie{};
    fz_device* dev = nullptr;
    fz_var(dev);
    bool failed = false;
    fz_try(ctx) {
        dev = new_probe_device(ctx, &cookie);
        pdf_run_page_with_usage(ctx, page, dev, fz_make_matrix(ctm.a, ctm.b, ctm.c, ctm.d, ctm.e, ctm.f), "View",
                                &cookie);
        fz_close_device(ctx, dev);
    }
    fz_catch(ctx) { failed = true; }  // error value: also the probe's own stop; the page is drawn
    if (!dev) return std::nullopt;
    const ProbeDevice& probe = probe_of(dev);
    fz_image* image = probe.image;
    ImagePlacement placement;
    if (image) {
        fz_colorspace* space = image->colorspace;
        placement.image_w = image->w;
        placement.image_h = image->h;
        placement.a = probe.ctm.a;
        placement.b = probe.ctm.b;
        placement.c = probe.ctm.c;
        placement.d = probe.ctm.d;
        placement.e = probe.ctm.e;
        placement.f = probe.ctm.f;
        placement.alpha = probe.alpha;
        placement.plain = !image->imagemask && !image->mask && !image->use_colorkey &&
                          ((space == fz_device_rgb(ctx) && image->n == 3) ||
                           (space == fz_device_gray(ctx) && image->n == 1));
    }
    const bool alone = !failed && probe.others == 0 && !cookie.abort;
    fz_drop_device(ctx, dev);
    std::optional<Pixmap> out;
    if (image && alone && copies_onto_picture(placement, w, h)) {
        out.emplace();
        if (!sized_picture(*out, w, h) || !(inflate_into(ctx, image, *out) || decode_into(ctx, image, *out)))
            out.reset();
    }
    fz_drop_image(ctx, image);
    return out;
}

} // namespace pelmio::pdf_backend
