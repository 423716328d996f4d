#pragma once
// The pages of a PDF file: how many there are and one of them as RGB pixels.
// A narrow door onto pdf_backend for callers that only need pictures of
// pages; every failure is an empty result, logged with its tag.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelmio::pdf_pages {

/// A page as 8-bit RGB pixels, 3 bytes each, rows of 3 × width bytes, top row first.
struct PageImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

/// The largest picture a page becomes; a page metres long is rendered at a
/// lower resolution instead of needing gigabytes.
constexpr double MAX_PAGE_PIXELS = 100e6;

/// The number of pages, or nothing when the file cannot be read as a PDF with pages.
std::optional<int> page_count(const std::string& path);

/// The zoom (pixels per PDF point) for a page of `width_pt` × `height_pt` at
/// `dpi`, lowered so that the picture holds at most `max_pixels` pixels.
double page_zoom(double width_pt, double height_pt, double dpi, double max_pixels = MAX_PAGE_PIXELS);

/// Page `index` (clamped to the pages there are) at `dpi`, without alpha;
/// nothing when the file or the page cannot be read.
std::optional<PageImage> render_page(const std::string& path, int index, double dpi,
                                     double max_pixels = MAX_PAGE_PIXELS);

} // namespace pelmio::pdf_pages
