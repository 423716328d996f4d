// Old scans of a real plan cleaned into a new PDF, as the cleaning dialog
// does, and the cleaned blueprint read back by the raster conversion: the
// cleaned pages keep the plan's ink and lose the paper's colour, and the
// scale still comes out of the cleaned page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "modules/pdf/pdf_backend/pdf_backend.h"
#include "modules/pdf/pdf_image_cleaner/pdf_image_cleaner.h"
#include "modules/pdf/raster_convert/raster_convert.h"
#include "tests/corpus_dir.h"
#include "tests/modules/pdf/pdf_backend/scanned_plan.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"

namespace pelmio::raster_convert {
namespace {

constexpr int CLEAN_DPI = 200;

cv::Mat cleaned_page_grey(const std::string& pdf, int page) {
    pdf_backend::PdfDocument doc = pdf_backend::open(pdf);
    const pdf_backend::Pixmap pix = doc.load_page(page).get_pixmap(std::nullopt, false, CLEAN_DPI);
    const cv::Mat rgb(pix.height, pix.width, CV_8UC3, const_cast<std::uint8_t*>(pix.samples.data()),
                      static_cast<std::size_t>(pix.stride));
    cv::Mat grey;
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    return grey;
}

/// Of the clean scan's ink (grey below 128), the share that is still ink
/// (below 160) in the cleaned page within a pixel; of its open paper (white,
/// 5 pixels from any ink), the share that is white (245 or more).
std::pair<double, double> ink_and_paper(const cv::Mat& clean, const cv::Mat& cleaned) {
    const cv::Mat ink = clean < 128;
    cv::Mat kept;
    cv::dilate(cleaned < 160, kept, cv::getStructuringElement(cv::MORPH_RECT, {3, 3}));
    cv::Mat near_ink;
    cv::dilate(clean < 250, near_ink, cv::getStructuringElement(cv::MORPH_RECT, {11, 11}));
    const cv::Mat paper = ~near_ink;
    const double ink_kept = cv::countNonZero(ink & kept) / std::max(1.0, static_cast<double>(cv::countNonZero(ink)));
    const double paper_white =
        cv::countNonZero(paper & (cleaned >= 245)) / std::max(1.0, static_cast<double>(cv::countNonZero(paper)));
    return {ink_kept, paper_white};
}

TEST(CleanedScan, OldCopiesOfTheRealPlanCleanedIntoOnePdf) {
    PELMIO_REQUIRE_CORPUS();
    test::TempDir tmp;
    const cv::Mat& clean = test::clean_plan_scan(test::corpus_dir().string(), CLEAN_DPI);
    ASSERT_FALSE(clean.empty());
    const char* const names[] = {"yellowed", "blueprint", "noisy", "turned"};
    const std::vector<cv::Mat> copies{test::yellowed(clean, 20), test::blueprint(clean),
                                      test::with_specks(test::with_noise(clean, 10.0), 0.002),
                                      test::yellowed(test::turned_clockwise(clean, 2.0), 12)};
    const std::string input = tmp.write("old.pdf", test::image_only_pdf(copies, CLEAN_DPI));
    const std::string output = (tmp.dir / "old_cleaned.pdf").string();
    const pdf_image_cleaner::CleanPdfResult r = pdf_image_cleaner::PdfImageCleaner::clean_pdf_to_pdf(
        input, output, pdf_image_cleaner::CleaningPreset::PRESERVE_LINES_RECOVER, CLEAN_DPI);
    ASSERT_TRUE(r.success) << r.error.value_or("");
    ASSERT_EQ(r.pages, 4);
    EXPECT_NEAR(std::abs(r.detected_angles->at(3)), 2.0, 0.3);
    for (int i = 0; i < 3; ++i) EXPECT_LT(std::abs(r.detected_angles->at(static_cast<std::size_t>(i))), 0.1) << names[i];

    const char* shots = std::getenv("PELMIO_TEST_SHOTS");
    if (shots) {
        // the old copies as a file to clean by hand in the window
        std::filesystem::create_directories(shots);
        std::filesystem::copy_file(input, std::filesystem::path(shots) / "old_plan_copies.pdf",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    for (int i = 0; i < 4; ++i) {
        const cv::Mat page = cleaned_page_grey(output, i);
        if (shots) {
            std::filesystem::create_directories(shots);
            cv::Mat before;
            cv::resize(copies[static_cast<std::size_t>(i)], before, {}, 0.3, 0.3, cv::INTER_AREA);
            cv::Mat after;
            cv::resize(page, after, {}, 0.3, 0.3, cv::INTER_AREA);
            cv::imwrite((std::filesystem::path(shots) / (std::string("cleaned_") + names[i] + "_before.png")).string(), before);
            cv::imwrite((std::filesystem::path(shots) / (std::string("cleaned_") + names[i] + "_after.png")).string(), after);
            // a room's worth at full size, the old copy left and the cleaned page right
            const cv::Rect room(page.cols * 2 / 5, page.rows * 2 / 5, 700, 500);
            cv::Mat old_grey;
            cv::cvtColor(test::as_colour(copies[static_cast<std::size_t>(i)]), old_grey, cv::COLOR_BGR2GRAY);
            cv::Mat pair;
            cv::hconcat(old_grey(room & cv::Rect({}, old_grey.size())), page(room & cv::Rect({}, page.size())), pair);
            cv::imwrite((std::filesystem::path(shots) / (std::string("cleaned_") + names[i] + "_room.png")).string(), pair);
        }
        if (i == 3) {
            // straightened: the page grew by the turn's bounding box
            EXPECT_GT(page.cols, clean.cols);
            continue;
        }
        ASSERT_EQ(page.size(), clean.size()) << names[i];
        const auto [ink, paper] = ink_and_paper(clean, page);
        std::cout << "[cleaned scan] " << names[i] << ": ink kept " << ink << ", paper white " << paper << "\n";
        // the walls, frames and lettering stay; on the black-line copies at this
        // resolution the faint one-pixel dimension lines go with the paper
        // (0.85 of the ink kept on the yellowed copy, 0.83 on the noisy one,
        // all of it on the blueprint when this was written)
        EXPECT_GT(ink, i == 1 ? 0.97 : 0.8) << names[i];
        EXPECT_GT(paper, 0.99) << names[i];
    }

    // the cleaned blueprint page still reads as 1:100
    ConvertOptions options;
    options.dpi = CLEAN_DPI;
    options.dim_vlm = "off";
    const RasterConvertResult converted = convert_raster_page(output, 1, options);
    ASSERT_TRUE(converted.success) << converted.error;
    std::cout << "[cleaned scan] blueprint: scale " << converted.scale_denom.value_or(0) << " ("
              << converted.scale_source << "), " << converted.segments_mm.size() << " segments\n";
    EXPECT_EQ(converted.scale_denom, std::optional<double>(100.0));
}

} // namespace
} // namespace pelmio::raster_convert
