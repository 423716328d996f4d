#pragma once
// Faint thin lines out of a scanned page: a stroke no wider than twice
// `thickness_threshold` and lighter than `dark_threshold` disappears, a wider
// faint stroke loses its rim, a dark stroke stays whole.
#include <opencv2/core.hpp>

namespace pelmio::background_grid_remove {

/// A copy of `image` (grey or blue-green-red, same shape) with the thin ink
/// (grey ≤ 200, within `thickness_threshold` pixels of paper) that is not
/// dark (grey < `dark_threshold`) made white; with `enable_aggressive` every
/// thin ink pixel. Throws std::invalid_argument for a missing, non-image or
/// empty image.
cv::Mat remove(const cv::Mat& image, bool enable_aggressive = false, int thickness_threshold = 1,
               int dark_threshold = 100);

/// The same change made in `image` itself, for a page whose pixels are the
/// caller's alone: no copy of a whole page (52 MB in colour at 300 dpi).
/// Throws as `remove` does, before anything is changed.
void remove_in_place(cv::Mat& image, bool enable_aggressive = false, int thickness_threshold = 1,
                     int dark_threshold = 100);

} // namespace pelmio::background_grid_remove
