// Large page images ask the system for huge pages: those made with
// fresh_image always, any other OpenCV array while a HugePagesForImages
// lives. The advice shows as the "hg" flag of the memory's mapping.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <opencv2/core.hpp>

#include "modules/pdf/vellumix_types/page_image.h"

using namespace pelmio::vellumix_types;

namespace {

/// Whether the mapping that holds `at` carries the huge page advice;
/// nothing where the system cannot say.
std::optional<bool> advised_huge(const void* at) {
    if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled")) return std::nullopt;
    std::ifstream maps("/proc/self/smaps");
    if (!maps) return std::nullopt;
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    bool inside = false;
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long begin = 0, end = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> begin >> dash >> end && dash == '-') {
            inside = address >= begin && address < end;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0) return line.find(" hg") != std::string::npos;
    }
    return std::nullopt;
}

/// A point well inside an 8-bit image's pixels, past the first huge page
/// boundary (the advice covers whole huge pages only).
const void* middle(const cv::Mat& image) { return image.data + image.total() * image.elemSize() / 2; }

} // namespace

TEST(PageImage, LargeArraysAskForHugePagesWhileAConversionRuns) {
    const cv::Size page(4961, 3508);  // an A3 sheet at 300 dpi
    const std::optional<bool> probe = advised_huge(middle(fresh_image(page, CV_8UC1)));
    if (!probe) GTEST_SKIP() << "the system does not show the advice";
    EXPECT_TRUE(*probe) << "fresh_image";

    struct Case {
        const char* what;
        bool in_scope;
        cv::Size size;
        bool advised;
    };
    const Case cases[] = {
        {"a page without a conversion running", false, page, false},
        {"a page while a conversion runs", true, page, true},
    };
    for (const Case& c : cases) {
        std::optional<HugePagesForImages> scope;
        if (c.in_scope) scope.emplace();
        cv::Mat image(c.size, CV_8UC3, cv::Scalar(10, 20, 30));
        EXPECT_EQ(advised_huge(middle(image)), c.advised) << c.what;
        // the array is OpenCV's own as before: written, copied, freed after the scope
        scope.reset();
        const cv::Mat copy = image.clone();
        EXPECT_EQ(cv::norm(copy, image, cv::NORM_INF), 0.0) << c.what;
        EXPECT_EQ(copy.at<cv::Vec3b>(c.size.height - 1, c.size.width - 1), cv::Vec3b(10, 20, 30)) << c.what;
    }
}
