/*
 * Checks that PDF pages are counted and rendered to RGB pixels at the right size and the right way
 * up. Each test builds a small PDF in memory, writes it to its own temporary directory and passes
 * the path to the functions under test. The page sizes tell which page was drawn, and a red corner
 * square shows its orientation. Oversized pages must shrink to a pixel limit, and unreadable input
 * must give an empty result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "modules/pdf/pdf_pages/pdf_pages.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"

using namespace pelmio;

namespace {

namespace fs = std::filesystem;

/// A PDF whose page i is `sizes[i]` points large with a red square of 50 pt
/// at its lower-left corner.
std::string pdf_with_pages(const std::vector<std::pair<int, int>>& sizes) {
    test::PdfBuilder pdf;
    for (const auto& [w, h] : sizes)
        pdf.add_page("1 0 0 rg 0 0 50 50 re f", "/MediaBox [0 0 " + std::to_string(w) + " " + std::to_string(h) + "]");
    return pdf.bytes();
}

// The directory name joins the process id and the running test's name, so parallel runs don't
// share files. current_test_info() is null outside a running test, so create this only inside a
// test body.
struct TempFiles {
    fs::path dir = fs::temp_directory_path() /
                   ("pdf_pages_test_" + std::to_string(::getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    TempFiles() { fs::create_directories(dir); }
    ~TempFiles() {
        std::error_code ec;
        // The error_code overload keeps a failed clean-up from throwing out of the destructor.
        fs::remove_all(dir, ec);
    }
    std::string write(const std::string& name, const std::string& bytes) const {
        const fs::path p = dir / name;
        // The temporary stream closes at the end of this statement, so the bytes are written out
        // before the caller gets the path.
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
};

const std::uint8_t* pixel(const pdf_pages::PageImage& image, int x, int y) {
    // Rows run from the top without padding, three bytes per pixel: (10, 290) in a 600-wide image
    // starts at byte 3 * (290 * 600 + 10) = 522030. The pointer is valid only while the image
    // lives.
    return image.rgb.data() + 3 * (static_cast<std::size_t>(y) * image.width + x);
}

} // namespace

TEST(PdfPages, CountsPagesAndRendersTheChosenOneUpright) {
    TempFiles files;
    const std::string path = files.write("three.pdf", pdf_with_pages({{100, 200}, {300, 150}, {72, 72}}));
    EXPECT_EQ(pdf_pages::page_count(path), 3);

    const auto second = pdf_pages::render_page(path, 1, 144);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->width, 600);  // 300 pt at 2 pixels per point
    EXPECT_EQ(second->height, 300);
    ASSERT_EQ(second->rgb.size(), 3u * 600 * 300);
    // the red square is at the page's lower-left, which is the picture's bottom-left
    const std::uint8_t* low_left = pixel(*second, 10, second->height - 10);
    EXPECT_GT(low_left[0], 200);
    EXPECT_LT(low_left[1], 60);
    const std::uint8_t* top_right = pixel(*second, second->width - 10, 10);
    // All three channels are checked because the red square has a high red value too; only green
    // and blue tell the white background apart.
    EXPECT_GT(top_right[0], 200);
    EXPECT_GT(top_right[1], 200);
    EXPECT_GT(top_right[2], 200);

    // page numbers outside the document are pulled back into it
    EXPECT_EQ(pdf_pages::render_page(path, 7, 72)->width, 72);
    EXPECT_EQ(pdf_pages::render_page(path, -3, 72)->width, 100);
}

TEST(PdfPages, AHugePageIsRenderedAtALowerResolution) {
    EXPECT_DOUBLE_EQ(pdf_pages::page_zoom(595, 842, 150), 150.0 / 72.0);
    // 5 m × 1 m at 150 dpi would be about 29,500 × 5,900 pixels
    const double zoom = pdf_pages::page_zoom(14173, 2835, 150);
    // The two bounds together require the zoom to use nearly the whole pixel limit, not merely
    // stay under it.
    EXPECT_LE(14173 * zoom * 2835 * zoom, pdf_pages::MAX_PAGE_PIXELS * 1.0001);
    EXPECT_GE(14173 * zoom * 2835 * zoom, pdf_pages::MAX_PAGE_PIXELS * 0.99);

    TempFiles files;
    const std::string path = files.write("long.pdf", pdf_with_pages({{14000, 1400}}));
    // The last argument lowers the limit to a million pixels. 14000 × 1400 points then need a zoom
    // of about 0.226, giving roughly 3162 × 316 pixels; the slack below allows for whole-pixel
    // sizes.
    const auto page = pdf_pages::render_page(path, 0, 150, 1e6);
    ASSERT_TRUE(page.has_value());
    EXPECT_LE(static_cast<double>(page->width) * page->height, 1.01e6);
    EXPECT_NEAR(static_cast<double>(page->width) / page->height, 10.0, 0.05);
}

TEST(PdfPages, UnreadableFilesGiveNothing) {
    TempFiles files;
    const std::string whole = pdf_with_pages({{100, 100}, {100, 100}});
    for (const std::string& path : {files.write("cut.pdf", whole.substr(0, 40)),
                                    files.write("text.pdf", "not a PDF at all\n"),
                                    files.write("empty.pdf", ""), (files.dir / "missing.pdf").string()}) {
        EXPECT_FALSE(pdf_pages::page_count(path).has_value()) << path;
        EXPECT_FALSE(pdf_pages::render_page(path, 0, 72).has_value()) << path;
    }
    // The same bytes uncut, so only the resolution can make these two calls fail.
    const std::string path = files.write("ok.pdf", whole);
    EXPECT_FALSE(pdf_pages::render_page(path, 0, 0).has_value());
    EXPECT_FALSE(pdf_pages::render_page(path, 0, NAN).has_value());
}
