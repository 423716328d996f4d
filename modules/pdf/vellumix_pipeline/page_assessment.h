#pragma once
// What the raster paths ask of a scanned page before tracing it: how degraded
// its paper is (deciding automatic cleaning) and which of its ink is lettering.
#include <utility>

#include <opencv2/core.hpp>

namespace pelmio::vellumix_pipeline {

/// A score from 0 (clean black-and-white scan) to 1 (badly degraded
/// blueprint) of a grey or blue-green-red image: 0.6 × the median
/// saturation of the paper (value ≥ 160) over 60, capped at 1, plus 0.4 ×
/// the number of ink specks of at most 4 pixels per megapixel over 800,
/// capped at 1. An image without paper scores 1.
double estimate_degradation(const cv::Mat& image);

/// The degradation of a page rendered at `dpi`: above 160 dpi the score is
/// taken on a copy scaled to 150 dpi by area averaging, as every caller does.
double estimate_degradation_at(const cv::Mat& image, double dpi);

/// A copy of the image (same kind) with text-like ink components (grey < 160,
/// 8-connected) whitened, and their number: components whose box's longer
/// side is at most `max_dim_px` and whose ink fills at least `min_density` of
/// the box; in the top `title_band_frac` of the page the size limit is
/// `title_max_dim_px` and any density counts.
std::pair<cv::Mat, int> mask_text_components(const cv::Mat& image, int max_dim_px = 120, double min_density = 0.12,
                                             double title_band_frac = 0.1, int title_max_dim_px = 500);

/// As `mask_text_components`, whitening the text in `image` itself (no copy
/// of the page); the number of components whitened.
int whiten_text_components(cv::Mat& image, int max_dim_px = 120, double min_density = 0.12,
                           double title_band_frac = 0.1, int title_max_dim_px = 500);

} // namespace pelmio::vellumix_pipeline
