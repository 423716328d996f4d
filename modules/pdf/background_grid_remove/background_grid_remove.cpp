#include "modules/pdf/background_grid_remove/background_grid_remove.h"

#include <opencv2/imgproc.hpp>

#include "modules/pdf/vellumix_types/page_image.h"

namespace pelmio::background_grid_remove {

cv::Mat remove(const cv::Mat& image, bool enable_aggressive, int thickness_threshold, int dark_threshold) {
    vellumix_types::require_image(image);
    const cv::Mat grey = vellumix_types::grey_of(image);
    cv::Mat ink;
    cv::threshold(grey, ink, 200, 255, cv::THRESH_BINARY_INV);
    cv::Mat core;  // a buffer of its own: the difference below needs both
    if (thickness_threshold <= 0)
        core = ink.clone();
    else
        // outside the image counts as ink, so the border itself erodes nothing
        cv::erode(ink, core, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)), cv::Point(-1, -1),
                  thickness_threshold, cv::BORDER_CONSTANT, cv::Scalar::all(255));
    cv::Mat whiten;
    cv::subtract(ink, core, whiten);  // thin: ink the erosion took
    if (!enable_aggressive) {
        cv::Mat light;
        cv::compare(grey, dark_threshold, light, cv::CMP_GE);
        cv::bitwise_and(whiten, light, whiten);
    }
    cv::Mat out = image.clone();
    out.setTo(cv::Scalar::all(255), whiten);
    return out;
}

} // namespace pelmio::background_grid_remove
