// Whole PDFs through the cleaner: pages rendered through the PDF access
// layer, cleaned, and written back one picture a page.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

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

/// Pages cleaned at the same time, each by its own cleaner.
constexpr std::size_t CLEANING_THREADS = 2;

/// The page at `dpi` without alpha, blue-green-red.
cv::Mat render_bgr(const pdf_backend::PdfPage& page, int dpi) {
    const pdf_backend::Pixmap pix = page.get_pixmap(std::nullopt, false, static_cast<double>(dpi));
    const cv::Mat rgb(pix.height, pix.width, CV_8UC3, const_cast<std::uint8_t*>(pix.samples.data()),
                      static_cast<std::size_t>(pix.stride));
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    return bgr;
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
    // Two workers, each with a cleaner of its own made like the job's, take
    // the pages in turn; rendering goes through the document one page at a
    // time, so one worker renders while the other cleans.
    std::vector<double> angles(pages.size(), 0.0);
    std::vector<cv::Mat> cleaned(pages.size());
    std::mutex document_lock;
    std::atomic<std::size_t> next{0};
    std::vector<std::exception_ptr> errors(pages.size());
    const auto work = [&](PdfImageCleaner& c) {
        for (std::size_t i = next++; i < pages.size(); i = next++) {
            try {
                cv::Mat bgr;
                {
                    const std::lock_guard<std::mutex> guard(document_lock);
                    bgr = render_bgr(doc->load_page(pages[i]), dpi);
                }
                cleaned[i] = as_rgb(c.clean_array(bgr));
                angles[i] = c.last_detected_angle();
            } catch (...) {  // boundary: carried to the caller, which rethrows the first failure in page order
                errors[i] = std::current_exception();
                next = pages.size();
            }
        }
    };
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < std::min(CLEANING_THREADS, pages.size()); ++t)
        helpers.emplace_back([&] {
            PdfImageCleaner own(preset, deskew);
            work(own);
        });
    work(cleaner);
    for (std::thread& t : helpers) t.join();
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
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
