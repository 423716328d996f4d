#include "modules/pdf/vellumix_pipeline/page_assessment.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "modules/pdf/vellumix_types/area_average.h"
#include "modules/pdf/vellumix_types/ink_runs.h"
#include "modules/pdf/vellumix_types/page_image.h"

namespace pelmio::vellumix_pipeline {

namespace {

constexpr int INK_BELOW = 160;

// The median of values given by their histogram, the mean of the two middle
// values for an even count.
double histogram_median(const std::array<std::int64_t, 256>& hist, std::int64_t count) {
    const auto value_at = [&](std::int64_t rank) {
        std::int64_t seen = 0;
        for (int v = 0; v < 256; ++v) {
            seen += hist[static_cast<std::size_t>(v)];
            if (seen > rank) return v;
        }
        return 255;
    };
    if (count % 2 == 1) return value_at(count / 2);
    return (value_at(count / 2 - 1) + value_at(count / 2)) / 2.0;
}

cv::Mat ink_of(const cv::Mat& grey) {
    cv::Mat ink;
    cv::compare(grey, INK_BELOW, ink, cv::CMP_LT);
    return ink;
}

// The 8-bit HSV saturation of a pixel whose value (largest channel) is v and
// smallest channel lo, rounded as the colour conversion rounds it:
// 255 × (v − lo) / v in 12-bit fixed point.
struct SaturationTable {
    std::array<int, 256> per_value{};
    SaturationTable() {
        for (int v = 1; v < 256; ++v) per_value[static_cast<std::size_t>(v)] = cvRound((255 << 12) / static_cast<double>(v));
    }
    int operator()(int v, int lo) const { return ((v - lo) * per_value[static_cast<std::size_t>(v)] + (1 << 11)) >> 12; }
};

} // namespace

double estimate_degradation(const cv::Mat& image) {
    vellumix_types::require_image(image);
    static const SaturationTable saturation_of;
    std::array<std::int64_t, 256> sat{};
    std::int64_t paper = 0;
    // Only the paper's saturation is needed, so it is read straight off the
    // channels rather than through a whole HSV image.
    for (int r = 0; r < image.rows; ++r) {
        const std::uint8_t* p = image.ptr<std::uint8_t>(r);
        if (image.channels() == 1) {
            for (int c = 0; c < image.cols; ++c) {
                if (p[c] < INK_BELOW) continue;
                ++sat[0];
                ++paper;
            }
            continue;
        }
        for (int c = 0; c < image.cols; ++c, p += 3) {
            const int v = std::max({p[0], p[1], p[2]});
            if (v < INK_BELOW) continue;
            ++sat[static_cast<std::size_t>(saturation_of(v, std::min({p[0], p[1], p[2]})))];
            ++paper;
        }
    }
    if (paper == 0) return 1.0;
    const double saturation = std::min(1.0, histogram_median(sat, paper) / 60.0);

    int specks = 0;
    for (const vellumix_types::InkComponent& part : vellumix_types::label_ink_runs(ink_of(vellumix_types::grey_of(image))).components)
        specks += part.area <= 4 ? 1 : 0;
    const double megapixels = std::max(0.1, static_cast<double>(image.total()) / 1e6);
    const double speckle = std::min(1.0, specks / megapixels / 800.0);
    return std::clamp(0.6 * saturation + 0.4 * speckle, 0.0, 1.0);
}

double estimate_degradation_at(const cv::Mat& image, double dpi) {
    if (!(dpi > 160.0)) return estimate_degradation(image);
    vellumix_types::require_image(image);
    const double f = 150.0 / dpi;
    const cv::Size size(std::max(2, static_cast<int>(image.cols * f)), std::max(2, static_cast<int>(image.rows * f)));
    return estimate_degradation(vellumix_types::area_average(image, size));
}

std::pair<cv::Mat, int> mask_text_components(const cv::Mat& image, int max_dim_px, double min_density,
                                             double title_band_frac, int title_max_dim_px) {
    vellumix_types::require_image(image);
    cv::Mat out = image.clone();
    const int removed = whiten_text_components(out, max_dim_px, min_density, title_band_frac, title_max_dim_px);
    return {out, removed};
}

int whiten_text_components(cv::Mat& image, int max_dim_px, double min_density, double title_band_frac,
                           int title_max_dim_px) {
    vellumix_types::require_image(image);
    // The components from the ink's runs: a label image of a 300 dpi A3
    // page is 70 MB to write and read back, and the ink a few hundredths of it.
    const vellumix_types::InkLabelling ink = vellumix_types::label_ink_runs(ink_of(vellumix_types::grey_of(image)));
    const int title_rows = static_cast<int>(image.rows * title_band_frac);
    std::vector<std::uint8_t> text(ink.components.size(), 0);
    int removed = 0;
    for (std::size_t i = 0; i < ink.components.size(); ++i) {
        const vellumix_types::InkComponent& b = ink.components[i];
        const int w = b.right - b.left + 1, h = b.bottom - b.top + 1;
        const bool in_title = b.top + h <= title_rows;
        if (std::max(w, h) > (in_title ? title_max_dim_px : max_dim_px)) continue;
        const double density = b.area / static_cast<double>(std::max(1, w * h));
        if (!in_title && density < min_density) continue;
        text[i] = 1;
        ++removed;
    }
    if (removed == 0) return 0;
    const int channels = image.channels();
    for (std::size_t i = 0; i < ink.runs.size(); ++i) {
        if (!text[static_cast<std::size_t>(ink.component[i])]) continue;
        const vellumix_types::InkRun& run = ink.runs[i];
        std::uint8_t* px = image.ptr<std::uint8_t>(run.row);
        std::fill(px + run.from * channels, px + run.to * channels, std::uint8_t{255});
    }
    return removed;
}

} // namespace pelmio::vellumix_pipeline
