// Whole PDFs through the cleaner: pages rendered through the PDF access
// layer, cleaned, and written back one picture a page.
#include <chrono>
#include <exception>
#include <filesystem>
#include <iostream>
#include <system_error>

#include <opencv2/imgproc.hpp>

#include "modules/io/files/file_steps.h"
#include "modules/pdf/pdf_backend/pdf_backend.h"
#include "modules/pdf/pdf_image_cleaner/pdf_image_cleaner.h"

namespace pelmio::pdf_image_cleaner {

namespace {

/// The cleaned picture as RGB, a grey one as three equal channels.
cv::Mat as_rgb(const cv::Mat& image) {
    cv::Mat rgb;
    cv::cvtColor(image, rgb, image.channels() == 1 ? cv::COLOR_GRAY2RGB : cv::COLOR_BGR2RGB);
    return rgb;
}

pdf_backend::RgbImage view_of(const cv::Mat& rgb) {
    return {rgb.data, rgb.cols, rgb.rows, static_cast<int>(rgb.step[0])};
}

/// Makes the folder that will hold `output`; throws with the reason.
void make_folder_for(const std::string& output) {
    const std::filesystem::path folder = path_from_utf8(output).parent_path();
    if (folder.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw std::runtime_error("フォルダを作れません: " + utf8_from_path(folder) + " (" + ec.message() + ")");
}

} // namespace

CleanPdfResult PdfImageCleaner::clean_pdf_to_pdf(const std::string& input, const std::string& output,
                                                 CleaningPreset preset, int dpi, std::optional<int> page_index,
                                                 bool deskew) {
    PdfImageCleaner cleaner(preset, deskew);
    const auto start = std::chrono::steady_clock::now();
    const auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    CleanPdfResult result;

    std::optional<pdf_backend::PdfDocument> doc;
    try {
        doc.emplace(pdf_backend::open(input));
    } catch (const std::exception& e) {
        result.error = std::string("PDF open 失敗: ") + e.what();
        return result;
    }

    std::vector<int> pages;
    if (page_index) {
        pages.push_back(*page_index);
    } else {
        for (int i = 0; i < doc->page_count(); ++i) pages.push_back(i);
    }
    std::vector<double> angles;
    std::vector<cv::Mat> cleaned;
    for (int index : pages) {
        const pdf_backend::Pixmap pix = doc->load_page(index).get_pixmap(std::nullopt, false, static_cast<double>(dpi));
        const cv::Mat rgb(pix.height, pix.width, CV_8UC3, const_cast<std::uint8_t*>(pix.samples.data()),
                          static_cast<std::size_t>(pix.stride));
        cv::Mat bgr;
        cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
        cleaned.push_back(as_rgb(cleaner.clean_array(bgr)));
        angles.push_back(cleaner.last_detected_angle());
    }
    doc->close();
    result.detected_angles = angles;

    try {
        make_folder_for(output);
        std::vector<pdf_backend::RgbImage> views;
        views.reserve(cleaned.size());
        for (const cv::Mat& image : cleaned) views.push_back(view_of(image));
        pdf_backend::write_image_pdf(output, views, dpi);
    } catch (const std::exception& e) {
        result.elapsed_sec = seconds();
        result.error = std::string("PDF save 失敗: ") + e.what();
        return result;
    }
    result.success = true;
    result.pages = static_cast<int>(cleaned.size());
    result.elapsed_sec = seconds();
    return result;
}

bool PdfImageCleaner::export_pdf(const cv::Mat& image, const std::string& output, int dpi) const {
    try {
        if (image.empty()) throw std::runtime_error("空の画像です");
        const cv::Mat rgb = as_rgb(image);
        make_folder_for(output);
        pdf_backend::write_image_pdf(output, {view_of(rgb)}, dpi);
        return true;
    } catch (const std::exception& e) {
        std::cout << "[export_pdf failed] " << e.what() << std::endl;
        return false;
    }
}

} // namespace pelmio::pdf_image_cleaner
