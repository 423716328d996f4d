// A page that is one picture filling it, asked for at the picture's own
// resolution, comes back as the picture's pixels without being drawn: they
// must be the pixels the engine's drawing gives, and every other page must
// still be drawn.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "modules/pdf/pdf_backend/image_page.h"
#include "modules/pdf/pdf_backend/pdf_backend.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"

using namespace pelmio;
using namespace pelmio::pdf_backend;
using pelmio::test::PdfBuilder;
using pelmio::test::TempDir;

namespace {

/// Noise samples, `channels` to a pixel, rows packed; seeded by the size.
std::vector<std::uint8_t> noise_samples(int w, int h, int channels) {
    std::mt19937 rng(static_cast<unsigned>(w * 131 + h * 7 + channels));
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h * channels));
    for (std::uint8_t& v : px) v = static_cast<std::uint8_t>(rng() & 0xFF);
    return px;
}

std::string deflated(const std::vector<std::uint8_t>& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, raw.data(), static_cast<uLong>(raw.size()), 1) !=
        Z_OK)
        throw std::runtime_error("compress2 failed");
    packed.resize(size);
    return packed;
}

/// How the test's image is stored in the file: packed whole; with a row
/// more than the image has; cut off before its end (the engine pads it);
/// with PNG row filters; as hexadecimal text.
enum class Packing { flate, flate_extra_row, flate_cut, flate_png_rows, hex };

/// The image's stream data and the dictionary entries that say how to read it.
std::pair<std::string, std::string> packed_image(const std::vector<std::uint8_t>& px, int w, int h, int channels,
                                                 Packing packing) {
    const std::size_t row = static_cast<std::size_t>(w * channels);
    switch (packing) {
    case Packing::flate: return {deflated(px), "/Filter /FlateDecode"};
    case Packing::flate_extra_row: {
        std::vector<std::uint8_t> more = px;
        more.insert(more.end(), row, 0);
        return {deflated(more), "/Filter /FlateDecode"};
    }
    case Packing::flate_cut: {
        const std::string whole = deflated(px);
        return {whole.substr(0, whole.size() * 2 / 3), "/Filter /FlateDecode"};
    }
    case Packing::flate_png_rows: {
        std::vector<std::uint8_t> rows;  // each row behind its PNG filter byte 0
        for (int y = 0; y < h; ++y) {
            rows.push_back(0);
            rows.insert(rows.end(), px.begin() + static_cast<std::ptrdiff_t>(y * row),
                        px.begin() + static_cast<std::ptrdiff_t>((y + 1) * row));
        }
        return {deflated(rows), "/Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors " +
                                    std::to_string(channels) + " /BitsPerComponent 8 /Columns " + std::to_string(w) +
                                    " >>"};
    }
    case Packing::hex: {
        std::string hex;
        char two[3];
        for (std::uint8_t v : px) {
            std::snprintf(two, sizeof two, "%02x", v);
            hex += two;
        }
        return {hex + ">", "/Filter /ASCIIHexDecode"};
    }
    }
    return {};
}

/// A one-page PDF, (w × 72 / dpi) points wide, whose content is `before`,
/// then the image /Im0 filling the page, then `after`.
std::string scan_pdf(const std::vector<std::uint8_t>& px, int w, int h, int channels, Packing packing, int dpi,
                     const std::string& before = "", const std::string& after = "",
                     const std::string& image_entries = "") {
    PdfBuilder pdf;
    const auto [data, filter] = packed_image(px, w, h, channels, packing);
    const int image = pdf.add_stream(data, "/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                                               std::to_string(h) + " /ColorSpace " +
                                               (channels == 3 ? "/DeviceRGB" : "/DeviceGray") +
                                               " /BitsPerComponent 8 " + filter + " " + image_entries);
    const double w_pt = w * 72.0 / dpi, h_pt = h * 72.0 / dpi;
    char box[96], draw[96];
    std::snprintf(box, sizeof box, "/MediaBox [0 0 %.6f %.6f]", w_pt, h_pt);
    std::snprintf(draw, sizeof draw, "q %.6f 0 0 %.6f 0 0 cm /Im0 Do Q", w_pt, h_pt);
    pdf.add_page(before + "\n" + draw + "\n" + after,
                 std::string(box) + " /Resources << /XObject << /Im0 " + std::to_string(image) + " 0 R >> >>");
    return pdf.bytes();
}

/// The samples as the RGB bytes of a picture.
std::vector<std::uint8_t> as_rgb(const std::vector<std::uint8_t>& px, int channels) {
    if (channels == 3) return px;
    std::vector<std::uint8_t> rgb;
    rgb.reserve(px.size() * 3);
    for (std::uint8_t v : px) rgb.insert(rgb.end(), {v, v, v});
    return rgb;
}

// A clip set and taken back before the image: it changes no pixel, but the
// page paints more than one image, so it is drawn by the engine.
const char* const DRAWN = "q 0 0 0 0 re W n Q";

} // namespace

TEST(ImagePage, ThePictureTakenFromTheImageIsTheDrawnPage) {
    struct Case {
        int w, h, channels, dpi;
        Packing packing;
        const char* entries;
    };
    const Case cases[] = {
        {61, 37, 3, 300, Packing::flate, ""},
        {61, 37, 1, 300, Packing::flate, ""},
        {61, 37, 3, 300, Packing::flate_extra_row, ""},
        {61, 37, 1, 300, Packing::flate_cut, ""},
        {4961, 5, 3, 300, Packing::flate, ""},  // the A3 sheet's width: its box is not exact in single precision
        {53, 29, 3, 200, Packing::flate_png_rows, ""},
        {53, 29, 1, 150, Packing::hex, ""},
        {40, 33, 3, 300, Packing::flate, "/Interpolate true"},
        {40, 33, 3, 300, Packing::flate, "/Decode [1 0 1 0 1 0]"},
    };
    TempDir tmp;
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.w) + "x" + std::to_string(c.h) + "x" + std::to_string(c.channels) +
                                 "@" + std::to_string(c.dpi) + " " + c.entries;
        const std::vector<std::uint8_t> px = noise_samples(c.w, c.h, c.channels);
        PdfDocument taken = open(tmp.write("taken.pdf", scan_pdf(px, c.w, c.h, c.channels, c.packing, c.dpi, "", "",
                                                                  c.entries)));
        PdfDocument drawn = open(tmp.write("drawn.pdf", scan_pdf(px, c.w, c.h, c.channels, c.packing, c.dpi, DRAWN,
                                                                  "", c.entries)));
        const Pixmap a = taken[0].get_pixmap(std::nullopt, false, c.dpi);
        const Pixmap b = drawn[0].get_pixmap(std::nullopt, false, c.dpi);
        ASSERT_EQ(a.width, c.w) << name;
        ASSERT_EQ(a.height, c.h) << name;
        EXPECT_EQ(a.stride, b.stride) << name;
        EXPECT_TRUE(a.samples == b.samples) << name;
        if (std::string(c.entries).empty() && c.packing != Packing::flate_cut) {
            EXPECT_TRUE(a.samples == as_rgb(px, c.channels)) << name;
        }
    }
}

TEST(ImagePage, EveryOtherPageIsDrawn) {
    // Each page paints something the image alone does not show; taking the
    // image's pixels would lose it.
    struct Case {
        const char* what;
        int dpi;               // asked for; the image is at 300
        std::string before, after;
        int x, y;              // a pixel that must not be the image's
    };
    const int w = 60, h = 40;
    const std::vector<Case> cases = {
        {"a line over the image", 300, "", "0 0 0 RG 2 w 0 4.8 m 14.4 4.8 l S", 30, 20},
        {"a second image", 300, "", "q 3 0 0 3 0 0 cm /Im0 Do Q", 0, h - 1},
        {"at another resolution", 150, "", "", -1, -1},
        {"half covered by a white box", 300, "", "1 g 0 0 7.2 9.6 re f", 5, h - 5},
    };
    TempDir tmp;
    std::vector<std::uint8_t> px = noise_samples(w, h, 3);
    for (std::uint8_t& v : px) v = static_cast<std::uint8_t>(60 + v % 100);  // neither white nor black
    for (const Case& c : cases) {
        PdfDocument doc = open(tmp.write("page.pdf", scan_pdf(px, w, h, 3, Packing::flate, 300, c.before, c.after)));
        PdfDocument drawn =
            open(tmp.write("drawn.pdf", scan_pdf(px, w, h, 3, Packing::flate, 300, DRAWN + c.before, c.after)));
        const Pixmap a = doc[0].get_pixmap(std::nullopt, false, c.dpi);
        const Pixmap b = drawn[0].get_pixmap(std::nullopt, false, c.dpi);
        EXPECT_TRUE(a.samples == b.samples) << c.what;
        if (c.x < 0) {
            EXPECT_EQ(a.width, w / 2) << c.what;
            continue;
        }
        const std::size_t at = static_cast<std::size_t>(c.y * a.stride + c.x * 3);
        const std::size_t own = static_cast<std::size_t>((c.y * w + c.x) * 3);
        EXPECT_FALSE(a.samples[at] == px[own] && a.samples[at + 1] == px[own + 1] && a.samples[at + 2] == px[own + 2])
            << c.what;
    }
}

TEST(ImagePage, OnlyAnUprightOpaqueImageOfThePicturesSizeIsACopy) {
    const ImagePlacement exact{100, 80, 100, 0, 0, 80, 0, 0, 1, true};
    struct Case {
        const char* what;
        ImagePlacement p;
        bool copy;
    };
    const auto with = [&](auto change) {
        ImagePlacement p = exact;
        change(p);
        return p;
    };
    const Case cases[] = {
        {"exact", exact, true},
        {"off by a ten-thousandth of a pixel", with([](ImagePlacement& p) { p.a = 100.0001, p.f = -0.0001; }), true},
        {"a tenth of a pixel wider", with([](ImagePlacement& p) { p.a = 100.1; }), false},
        {"moved by half a pixel", with([](ImagePlacement& p) { p.e = 0.5; }), false},
        {"upside down", with([](ImagePlacement& p) { p.d = -80, p.f = 80; }), false},
        {"turned", with([](ImagePlacement& p) { p.a = 0, p.b = 80, p.c = -100, p.d = 0, p.e = 100; }), false},
        {"more pixels than the picture", with([](ImagePlacement& p) { p.image_w = 200; }), false},
        {"translucent", with([](ImagePlacement& p) { p.alpha = 0.5; }), false},
        {"masked or in another colour space", with([](ImagePlacement& p) { p.plain = false; }), false},
    };
    for (const Case& c : cases) EXPECT_EQ(copies_onto_picture(c.p, 100, 80), c.copy) << c.what;
}
