#pragma once
// Components as bounds, area and centroid, from the ink's runs and from
// OpenCV's labelling with statistics, to compare to the bit.
#include <tuple>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "modules/pdf/vellumix_types/ink_runs.h"

namespace pelmio::test {

/// Left, top, width, height, area, centroid x and y.
using InkMeasure = std::tuple<int, int, int, int, int, double, double>;

inline std::vector<InkMeasure> measures_of(const std::vector<vellumix_types::InkComponent>& parts) {
    std::vector<InkMeasure> out;
    for (const vellumix_types::InkComponent& p : parts)
        out.emplace_back(p.left, p.top, p.right - p.left + 1, p.bottom - p.top + 1, p.area, p.cx, p.cy);
    return out;
}

/// The components OpenCV's labelling with statistics gave, in the order of
/// its labels.
inline std::vector<InkMeasure> opencv_measures(const cv::Mat& stats, const cv::Mat& centroids) {
    std::vector<InkMeasure> out;
    for (int label = 1; label < stats.rows; ++label)
        out.emplace_back(stats.at<int>(label, cv::CC_STAT_LEFT), stats.at<int>(label, cv::CC_STAT_TOP),
                         stats.at<int>(label, cv::CC_STAT_WIDTH), stats.at<int>(label, cv::CC_STAT_HEIGHT),
                         stats.at<int>(label, cv::CC_STAT_AREA), centroids.at<double>(label, 0), centroids.at<double>(label, 1));
    return out;
}

} // namespace pelmio::test
