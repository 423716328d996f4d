#pragma once
// The 8-connected ink components of a page with their boxes, areas and
// centroids: what the text mask, the page assessment and the stroke
// restoration read of a page's ink.
#include <vector>

#include <opencv2/core.hpp>

namespace pelmio::vellumix_types {

/// One component: its bounding box, pixel count and centroid, in pixels.
struct ComponentBox {
    int left = 0, top = 0, width = 0, height = 0;
    int area = 0;
    double cx = 0.0, cy = 0.0;
};

/// The labels of a two-level image (non-zero is ink), 0 for the background
/// and 1, 2, … for the components, and the boxes by label (entry 0, the
/// background, is left empty). The boxes are gathered in one pass over the
/// ink, which on sparse pages costs a fraction of the library's own
/// per-pixel statistics.
struct Components {
    cv::Mat labels;  ///< CV_32S
    std::vector<ComponentBox> boxes;
};
Components label_components(const cv::Mat& binary);

} // namespace pelmio::vellumix_types
