#pragma once
// Thinning of ink to a one-pixel skeleton by two alternating parallel
// sub-steps, each driven by a table indexed by a pixel's neighbour code.
// Pixels beyond the image edge read as background.
#include <array>
#include <cstdint>

#include <opencv2/core.hpp>

namespace pelmio::thinning {

/// The weights of the neighbour code, rows from top to bottom, applied as a
/// correlation: bit 0 below (S), then SW, W, NW, N, NE, E and bit 7 SE, once
/// around the pixel clockwise as the image is seen.
inline constexpr std::array<std::array<int, 3>, 3> ZS_KERNEL = {{{8, 16, 32}, {4, 0, 64}, {2, 1, 128}}};

/// The two deletion tables (one per sub-step) indexed by neighbour code, 1
/// where an ink pixel with that code is removed. Built once per process.
using ZsTable = std::array<std::uint8_t, 256>;
const std::array<ZsTable, 2>& zs_luts();

/// The neighbour code of every pixel of a two-level image (any non-zero value
/// is ink) as an 8-bit image of the same size; outside pixels are background.
cv::Mat neighbour_code(const cv::Mat& image);

/// The skeleton of a two-level 8-bit image (any non-zero value is ink) as a
/// new 0/1 image of the same size; the input is not changed. At most
/// `max_iter` passes, each the north-west sub-step then the south-east one;
/// stops after a pass that removed nothing.
cv::Mat zhang_suen_thin(const cv::Mat& image, int max_iter = 200);

} // namespace pelmio::thinning
