/*
 * Checks that a PDF page loads as a one-channel grey picture, that bad or oversized input is
 * refused with a readable message, and which defaults a fresh conversion result carries. The
 * loading tests write a PDF into a temporary folder, load it by path and compare pixels, size or
 * refusal text. One helper compares pictures exactly; the other turns a thrown refusal into a
 * string that a table of cases can examine.
 */
#include <gtest/gtest.h>

#include <string>

#include <opencv2/core.hpp>

#include "core/base/user_error.h"
#include "modules/pdf/raster_vectorizer/page_gray.h"
#include "modules/pdf/raster_vectorizer/raster_result.h"
#include "tests/corpus_dir.h"
#include "tests/modules/pdf/pdf_backend/scanned_plan.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"

using namespace pelmio;
using raster_vectorizer::load_page_gray;
using test::PdfBuilder;
using test::TempDir;

namespace {

// Size and type must be compared first: OpenCV throws when matrices of different shapes are
// compared, and the short circuit turns that into a plain false.
bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a != b) == 0;
}

/// The Japanese message of the access layer's refusal, or "" when nothing was refused.
std::string refusal(const std::string& path, int page, double dpi) {
    // Only UserError is caught, so another kind of exception leaves the helper and fails the test
    // instead of passing for a refusal.
    try {
        load_page_gray(path, page, dpi);
    } catch (const UserError& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(LoadPageGray, AScannedA3PlanComesBackAsItsOwnPictureAt300Dpi) {
    PELMIO_REQUIRE_CORPUS();
    TempDir tmp;
    const cv::Mat scan =
        test::clean_scan(test::corpus_file("pdf/ajc_02_kanseikei_floor-plans.pdf").string(), 0, 300);
    // A3 is 420 × 297 mm: 420 / 25.4 × 300 = 4960.6 and 297 / 25.4 × 300 = 3507.9, rounded to
    // whole pixels.
    ASSERT_EQ(scan.size(), cv::Size(4961, 3508));
    // The picture is embedded at the dpi it is loaded at, so one image pixel falls on one page
    // pixel and an exact comparison makes sense.
    const std::string pdf = tmp.write("scan.pdf", test::image_only_pdf(scan, 300));
    const cv::Mat grey = load_page_gray(pdf, 0, 300);
    EXPECT_EQ(grey.type(), CV_8UC1);
    EXPECT_TRUE(same_pixels(grey, scan));
}

TEST(LoadPageGray, ColourPagesTurnGreyByTheLuminanceWeights) {
    TempDir tmp;
    // columns of pure and mixed colours, 2 pixels each, on a 72 dpi page
    const std::vector<cv::Vec3b> colours = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {40, 120, 200}, {255, 255, 255}};
    cv::Mat picture(4, static_cast<int>(colours.size()) * 2, CV_8UC3);
    for (int c = 0; c < picture.cols; ++c)
        for (int r = 0; r < picture.rows; ++r) picture.at<cv::Vec3b>(r, c) = colours[static_cast<std::size_t>(c / 2)];
    const cv::Mat grey = load_page_gray(tmp.write("colour.pdf", test::image_only_pdf(picture, 72)), 0, 72);
    ASSERT_EQ(grey.size(), picture.size());
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const cv::Vec3b bgr = colours[i];
        // OpenCV keeps blue first, so index 2 is red. {40, 120, 200} gives 59.8 + 70.44 + 4.56 =
        // 134.8; the 0.51 margin accepts the rounded 135 but not a truncated 134.
        const double expected = 0.299 * bgr[2] + 0.587 * bgr[1] + 0.114 * bgr[0];
        EXPECT_NEAR(grey.at<std::uint8_t>(1, static_cast<int>(i) * 2), expected, 0.51) << i;
    }
}

TEST(LoadPageGray, BadFilesAndOversizedPagesFailWithTheAccessLayersJapaneseError) {
    TempDir tmp;
    PdfBuilder small;
    small.add_page("", "/MediaBox [0 0 72 72]");
    PdfBuilder huge;
    // 14400 pt is 200 inches, so 300 dpi would ask for 60,000 × 60,000 pixels.
    huge.add_page("", "/MediaBox [0 0 14400 14400]");
    // a document that asks for a password it was not given
    std::string locked = small.bytes();
    const std::string root = "/Root 1 0 R >>";
    // The document must contain exactly this text: otherwise find gives npos and replace throws
    // before a case runs.
    locked.replace(locked.find(root), root.size(),
                   "/Root 1 0 R /Encrypt << /Filter /Standard /V 1 /R 2 /P -44 /O <" + std::string(64, 'a') +
                       "> /U <" + std::string(64, 'b') + "> >> /ID [<0123456789abcdef0123456789abcdef>"
                       "<0123456789abcdef0123456789abcdef>] >>");
    struct Case {
        const char* what;
        std::string path;
        int page;
        double dpi;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"missing", (tmp.dir / "ない.pdf").string(), 0, 300, "ない.pdf"},
        {"broken", tmp.write("broken.pdf", std::string("%PDF-1.7\nnot really\n")), 0, 300, ""},
        {"locked", tmp.write("locked.pdf", locked), 0, 300, ""},
        {"page out of range", tmp.write("small.pdf", small), 1, 300, ""},
        {"above the pixel bound", tmp.write("huge.pdf", huge), 0, 300, "大きすぎ"},
    };
    for (const Case& c : cases) {
        const std::string message = refusal(c.path, c.page, c.dpi);
        ASSERT_FALSE(message.empty()) << c.what;
        EXPECT_NE(message.find(c.says), std::string::npos) << c.what << ": " << message;
        EXPECT_NE(message.find("PDF"), std::string::npos) << c.what << ": " << message;
    }
    // the same small page renders at a dpi the bound allows
    EXPECT_EQ(load_page_gray((tmp.dir / "small.pdf").string(), 0, 150).size(), cv::Size(150, 150));
}

TEST(RasterConvertResult, StartsAsAFailureWithNoScaleAndThePageUnknown) {
    const raster_vectorizer::RasterConvertResult r;
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.scale_source, "none");
    EXPECT_FALSE(r.scale_denom.has_value());
    EXPECT_TRUE(r.stats.is_object());
    EXPECT_FALSE(r.prims_mm.has_value());
    // Pages count from 0, so -1 cannot be mistaken for the first page.
    EXPECT_EQ(r.source_page, -1);
    EXPECT_EQ(r.source_dpi, 300);
    // the redraw-only lists stay absent in the graph modes' primitives
    const raster_vectorizer::PrimsMm prims;
    EXPECT_FALSE(prims.texts.has_value() || prims.dims.has_value() || prims.todo.has_value() ||
                 prims.check_lines.has_value());
}
