#include "modules/pdf/vellumix_types/page_image.h"

#include <atomic>
#include <mutex>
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

namespace {

/// How many HugePagesForImages live now.
std::atomic<int> huge_page_scopes{0};

/// OpenCV's own allocator with the advice added to large new arrays while a
/// HugePagesForImages lives. The arrays it makes record OpenCV's allocator as
/// theirs, which frees them.
class HugePageAllocator final : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, std::size_t* step, cv::AccessFlag flags,
                           cv::UMatUsageFlags usage) const override {
        cv::UMatData* made = plain->allocate(dims, sizes, type, data, step, flags, usage);
        if (made && !data && made->size >= LARGE && huge_page_scopes.load(std::memory_order_relaxed) > 0)
            dxf::prefer_huge_pages(made->data, made->size);
        return made;
    }
    bool allocate(cv::UMatData* data, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
        return plain->allocate(data, flags, usage);
    }
    void deallocate(cv::UMatData* data) const override { plain->deallocate(data); }

private:
    static constexpr std::size_t LARGE = std::size_t{4} << 20;
    cv::MatAllocator* plain = cv::Mat::getStdAllocator();
};

} // namespace

HugePagesForImages::HugePagesForImages() {
    // installed once, for good: swapping the default back and forth would
    // race with other threads' arrays; never destroyed, as arrays may still
    // be made while the program's statics are torn down
    static std::once_flag installed;
    std::call_once(installed, [] { cv::Mat::setDefaultAllocator(new HugePageAllocator()); });
    huge_page_scopes.fetch_add(1, std::memory_order_relaxed);
}

HugePagesForImages::~HugePagesForImages() { huge_page_scopes.fetch_sub(1, std::memory_order_relaxed); }

} // namespace pelmio::vellumix_types
