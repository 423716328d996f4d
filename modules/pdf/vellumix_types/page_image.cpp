#include "modules/pdf/vellumix_types/page_image.h"

#include <stdexcept>
#include <string>

#include <opencv2/imgproc.hpp>

#include "dxf/io/buffers.h"

namespace pelmio::vellumix_types {

void require_image(const cv::Mat& image) {
    if (image.data == nullptr && image.dims == 0) throw std::invalid_argument("image is missing");
    const bool picture = image.dims == 2 && image.depth() == CV_8U && (image.channels() == 1 || image.channels() == 3);
    if (!picture)
        throw std::invalid_argument("image must be an 8-bit grey or 3-channel array, got " +
                                    cv::typeToString(image.type()) + " with " + std::to_string(image.dims) +
                                    " dimensions");
    if (image.empty()) throw std::invalid_argument("image is empty");
}

cv::Mat grey_of(const cv::Mat& image) {
    if (image.channels() == 1) return image;
    cv::Mat grey = fresh_image(image.size(), CV_8UC1);
    cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    return grey;
}

cv::Mat fresh_image(cv::Size size, int type) {
    cv::Mat image(size, type);
    dxf::prefer_huge_pages(image.data, image.total() * image.elemSize());
    return image;
}

} // namespace pelmio::vellumix_types
