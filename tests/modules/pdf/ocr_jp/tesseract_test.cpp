// The real Tesseract on small rendered strips: what it reads, the same from
// two threads as from one, and no engine without its language data.
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "core/base/job_context.h"
#include "modules/pdf/ocr_jp/ocr_jp.h"
#include "modules/pdf/raster_vectorizer/page_gray.h"
#include "tests/modules/pdf/pdf_backend/pdf_builder.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"

namespace pelmio::ocr_jp {
namespace {

/// A strip 300 × 40 points with Helvetica `texts` at their x, rendered grey at 300 dpi.
cv::Mat rendered_strip(const std::vector<std::pair<double, std::string>>& texts) {
    // Each text gets its own BT … ET, so its Td counts from the page origin and not from the text
    // before. The texts go into a PDF string unescaped, so they must hold no backslashes or
    // unbalanced brackets. At 300 dpi the 300 points become 1250 pixels.
    test::PdfBuilder pdf;
    const int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string content;
    for (const auto& [x, text] : texts)
        content += "BT /F1 14 Tf " + std::to_string(x) + " 14 Td (" + text + ") Tj ET\n";
    pdf.add_page(content, "/MediaBox [0 0 300 40] /Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> >>");
    const test::TempDir dir;
    return raster_vectorizer::load_page_gray(dir.write("strip.pdf", pdf.bytes()), 0, 300);
}

/// The real engine, or a skip where Tesseract or its data is not installed.
#define REQUIRE_TESSERACT()                                                                  \
    do {                                                                                     \
        set_engine_factory({});                                                              \
        unsetenv(BACKEND_ENV);                                                               \
        if (!tesseract_usable()) GTEST_SKIP() << "Tesseract with jpn and eng is not installed"; \
    } while (false)

TEST(OcrJpTesseract, ReadsAScaleAndADimensionExactly) {
    REQUIRE_TESSERACT();
    const cv::Mat strip = rendered_strip({{10, "S=1/100"}, {200, "3,640"}});
    const std::vector<OcrTextBox> boxes = read_page(strip);
    std::vector<std::string> texts;
    for (const OcrTextBox& b : boxes) texts.push_back(b.text);
    // The two texts are searched for, not compared as a list, so further reads do not fail the
    // test; the loop below still holds each box to upright text and the 0.75 floor.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "S=1/100"), texts.end()) << ::testing::PrintToString(texts);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "3,640"), texts.end()) << ::testing::PrintToString(texts);
    for (const OcrTextBox& b : boxes) {
        EXPECT_EQ(b.rot, 0) << b.text;
        EXPECT_GE(b.conf, 0.75) << b.text;
    }

    // the title band's read: one block, only the characters of a scale
    ReadRequest band;
    band.layout = Layout::Block;
    band.languages = "eng";
    band.whitelist = "SsCcAaLlEe=/:0123456789.-";
    EXPECT_EQ(ocr_text_of(rendered_strip({{10, "S=1/100"}}), band), "S=1/100");
    // a dimension label's read: one word of digits in a crop around its ink
    ReadRequest label;
    label.layout = Layout::Word;
    label.languages = "eng";
    label.whitelist = "0123456789,";
    const cv::Mat page = rendered_strip({{100, "3,640"}});
    cv::Mat ink;
    // Pixels darker than 160 count as ink; the box around them is the tight crop before padding.
    cv::findNonZero(page < 160, ink);
    const cv::Rect around = cv::boundingRect(ink);
    const int pad = 12;
    // Adding a size keeps the corner, so the shift by -12 is what centres the padding: ink 100
    // wide at x 400 becomes 124 wide at x 388. The intersection keeps the crop on the page, since
    // taking a region outside a Mat throws.
    const cv::Rect crop = (around + cv::Size(2 * pad, 2 * pad) - cv::Point(pad, pad)) & cv::Rect(0, 0, page.cols, page.rows);
    EXPECT_EQ(ocr_text_of(page(crop), label), "3,640");
}

TEST(OcrJpTesseract, TwoThreadsReadWhatOneReads) {
    REQUIRE_TESSERACT();
    const cv::Mat strip = rendered_strip({{10, "S=1/100"}, {200, "3,640"}});
    const auto texts_of = [](const std::vector<OcrTextBox>& boxes) {
        std::vector<std::pair<std::string, std::array<int, 4>>> out;
        for (const OcrTextBox& b : boxes) out.emplace_back(b.text, b.bbox);
        return out;
    };
    const auto alone = texts_of(read_page(strip));
    // Without this, three empty results would compare equal and the test would pass.
    ASSERT_FALSE(alone.empty());
    // Each thread writes its own vector, and both threads are joined before the vectors are read.
    std::vector<OcrTextBox> first, second;
    std::thread a([&] { first = read_page(strip); });
    std::thread b([&] { second = read_page(strip); });
    a.join();
    b.join();
    EXPECT_EQ(texts_of(first), alone);
    EXPECT_EQ(texts_of(second), alone);
}

TEST(OcrJpTesseract, NoLanguageDataMeansNoEngine) {
    REQUIRE_TESSERACT();
    const test::TempDir empty;
    const char* saved = std::getenv("TESSDATA_PREFIX");
    // Copied before setenv, which may invalidate the pointer from getenv.
    const std::string restore = saved ? saved : "";
    setenv("TESSDATA_PREFIX", empty.dir.c_str(), 1);
    // REQUIRE_TESSERACT has already found a working engine, so the pool must be reset for the new
    // data path to be tried. The same reset after restoring the path clears the remembered
    // failure.
    set_engine_factory({});
    EXPECT_FALSE(tesseract_usable());
    EXPECT_EQ(select_backend(), "");
    EXPECT_FALSE(ocr_text_of(cv::Mat(40, 40, CV_8UC1, cv::Scalar(255))));
    EXPECT_TRUE(read_page(cv::Mat(40, 40, CV_8UC1, cv::Scalar(255))).empty());
    if (saved) setenv("TESSDATA_PREFIX", restore.c_str(), 1);
    else unsetenv("TESSDATA_PREFIX");
    set_engine_factory({});
    EXPECT_TRUE(tesseract_usable());
}

TEST(OcrJpTesseract, ACancelledJobStopsTheEngineAndReadsNothing) {
    REQUIRE_TESSERACT();
    const cv::Mat strip = rendered_strip({{10, "S=1/100"}, {200, "3,640"}});
    ReadRequest request;
    // Read first without a job, so the unset result further down can be put down to the cancel and
    // not to the strip.
    EXPECT_EQ(ocr_text_of(strip, request), "S=1/100\n3,640");
    JobContext job;
    job.cancel();
    request.job = &job;
    // A cancelled read is unset, not empty text, so a caller can tell it from a picture with
    // nothing on it; read_page has no such mark and returns an empty list.
    EXPECT_FALSE(ocr_text_of(strip, request));
    EXPECT_TRUE(read_page(strip, 0.75, &job).empty());
    // the engine stays usable after a cancelled read
    request.job = nullptr;
    EXPECT_EQ(ocr_text_of(strip, request), "S=1/100\n3,640");
}

// Each picture is a successful read with nothing found: the optional must hold an empty string,
// and an unset one fails the comparison. The sizes are width by height, down to a single pixel.
TEST(OcrJpTesseract, TinyAndBlankPicturesReadAsEmptyText) {
    REQUIRE_TESSERACT();
    for (const cv::Size size : {cv::Size(1, 1), cv::Size(2, 50), cv::Size(200, 60)})
        EXPECT_EQ(ocr_text_of(cv::Mat(size, CV_8UC1, cv::Scalar(255))), "") << size;
}

} // namespace
} // namespace pelmio::ocr_jp
