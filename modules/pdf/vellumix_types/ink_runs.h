#pragma once
// The 8-connected components of a page's ink found from its runs, row by
// row, without a label image: a page's ink is a few hundredths of its
// pixels, and a label image of a 300 dpi A3 page is 70 MB.
#include <vector>

#include <opencv2/core.hpp>

namespace pelmio::vellumix_types {

/// A row's stretch of ink, columns `from` to `to` (past the last).
struct InkRun {
    int row = 0;
    int from = 0;
    int to = 0;
};

/// An 8-connected component of ink: its bounds (columns left to right,
/// rows top to bottom, all inclusive), its pixel count and its centroid.
struct InkComponent {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int area = 0;
    double cx = 0.0;
    double cy = 0.0;
};

/// The runs of a one-channel 8-bit mask's nonzero pixels, row by row and
/// left to right, each with the index of its component; the components in
/// the order of OpenCV's labels, each as its labelling with statistics
/// measures it (centroids from the same whole-number sums).
struct InkLabelling {
    std::vector<InkRun> runs;
    std::vector<int> component;
    std::vector<InkComponent> components;
};
InkLabelling label_ink_runs(const cv::Mat& mask);

/// The same labelling of runs given row by row, top to bottom, and left to
/// right within a row, each a whole stretch (two runs of a row stand apart
/// by paper): what the runs of a mask would be.
InkLabelling label_runs(std::vector<InkRun> runs);

/// The runs of the page that `runs` (ordered as label_runs takes them) make
/// on a page of `size` when dilated by a bar `width` wide and 3 high,
/// anchored at its centre as OpenCV's dilation places it, in the same order.
std::vector<InkRun> dilate_runs(const std::vector<InkRun>& runs, int width, cv::Size size);

} // namespace pelmio::vellumix_types
