/*
 * Labels the ink with OpenCV, then scans the label image once to gather each component's extremes,
 * pixel count and coordinate sums, from which the boxes and centroids are worked out.
 */
#include "modules/pdf/vellumix_types/components.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <opencv2/imgproc.hpp>

namespace pelmio::vellumix_types {

Components label_components(const cv::Mat& binary) {
    Components out;
    const int n = cv::connectedComponents(binary, out.labels, 8, CV_32S);
    struct Gather {
        int x0 = std::numeric_limits<int>::max(), y0 = std::numeric_limits<int>::max(), x1 = -1, y1 = -1;
        // Sums need 64 bits: a solid 2000 by 2000 component already adds up to about 4.0e9 in x.
        std::int64_t count = 0, sum_x = 0, sum_y = 0;
    };
    // The library's count includes the background, so labels index this list directly.
    std::vector<Gather> g(static_cast<std::size_t>(std::max(n, 1)));
    for (int r = 0; r < out.labels.rows; ++r) {
        const int* lab = out.labels.ptr<int>(r);
        for (int c = 0; c < out.labels.cols; ++c) {
            if (lab[c] == 0) continue;
            Gather& k = g[static_cast<std::size_t>(lab[c])];
            k.x0 = std::min(k.x0, c);
            k.x1 = std::max(k.x1, c);
            k.y0 = std::min(k.y0, r);
            // Rows come in rising order, so the current one is the lowest so far.
            k.y1 = r;
            ++k.count;
            k.sum_x += c;
            k.sum_y += r;
        }
    }
    out.boxes.resize(g.size());
    for (std::size_t i = 1; i < g.size(); ++i) {
        const Gather& k = g[i];
        if (k.count == 0) continue;
        // Extremes are inclusive, hence the + 1: ink in columns 4 to 6 of one row gives width 3
        // and cx 15 / 3 = 5.
        out.boxes[i] = {k.x0,
                        k.y0,
                        k.x1 - k.x0 + 1,
                        k.y1 - k.y0 + 1,
                        static_cast<int>(k.count),
                        static_cast<double>(k.sum_x) / static_cast<double>(k.count),
                        static_cast<double>(k.sum_y) / static_cast<double>(k.count)};
    }
    return out;
}

} // namespace pelmio::vellumix_types
