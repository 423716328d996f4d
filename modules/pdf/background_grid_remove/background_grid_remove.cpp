#include "modules/pdf/background_grid_remove/background_grid_remove.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "modules/pdf/vellumix_types/page_image.h"

namespace pelmio::background_grid_remove {

void remove_in_place(cv::Mat& image, bool enable_aggressive, int thickness_threshold, int dark_threshold) {
    vellumix_types::require_image(image);
    if (thickness_threshold <= 0) return;  // the erosion takes nothing
    // three page-sized masks made fresh each page: on a machine that takes
    // each small page's fault through its host, filling them a small page
    // at a time costs as much as the work
    const vellumix_types::HugePagesForImages huge_pages;
    // a grey page is its own grey: each pixel is tested before it is written
    const cv::Mat grey = vellumix_types::grey_of(image);
    cv::Mat ink;
    cv::threshold(grey, ink, 200, 255, cv::THRESH_BINARY_INV);
    cv::Mat core;  // a buffer of its own: the ink is read beside it
    // outside the image counts as ink, so the border itself erodes nothing
    cv::erode(ink, core, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)), cv::Point(-1, -1),
              thickness_threshold, cv::BORDER_CONSTANT, cv::Scalar::all(255));
    // The thin ink (what the erosion took) that is light enough is made
    // white in one pass over the page, rather than through a mask per test
    // and another page-sized buffer for each.
    const int channels = image.channels();
    for (int r = 0; r < image.rows; ++r) {
        const std::uint8_t* in = ink.ptr<std::uint8_t>(r);
        const std::uint8_t* kept = core.ptr<std::uint8_t>(r);
        const std::uint8_t* g = grey.ptr<std::uint8_t>(r);
        std::uint8_t* px = image.ptr<std::uint8_t>(r);
        for (int c = 0; c < image.cols; ++c) {
            // most of a page is paper: eight pixels without ink passed at once
            std::uint64_t eight = 1;
            if (c + 8 <= image.cols) std::memcpy(&eight, in + c, sizeof eight);
            if (eight == 0) {
                c += 7;
                continue;
            }
            if (!in[c] || kept[c] || (!enable_aggressive && g[c] < dark_threshold)) continue;
            std::fill(px + c * channels, px + (c + 1) * channels, std::uint8_t{255});
        }
    }
}

cv::Mat remove(const cv::Mat& image, bool enable_aggressive, int thickness_threshold, int dark_threshold) {
    vellumix_types::require_image(image);
    const vellumix_types::HugePagesForImages huge_pages;
    cv::Mat out = image.clone();
    remove_in_place(out, enable_aggressive, thickness_threshold, dark_threshold);
    return out;
}

} // namespace pelmio::background_grid_remove
