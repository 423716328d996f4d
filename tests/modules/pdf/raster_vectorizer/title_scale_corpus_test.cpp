// The title band's scale on scans made from the public sample drawings,
// read by the real engine.
#include <gtest/gtest.h>

#include "modules/pdf/ocr_jp/ocr_jp.h"
#include "modules/pdf/raster_vectorizer/title_scale.h"
#include "tests/corpus_dir.h"
#include "tests/modules/pdf/pdf_backend/scanned_plan.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"

namespace pelmio::raster_vectorizer {
namespace {

TEST(TitleScaleCorpus, ScansOfTheSamplesGiveTheirWrittenScale) {
    PELMIO_REQUIRE_CORPUS();
    ocr_jp::set_engine_factory({});
    unsetenv(ocr_jp::BACKEND_ENV);
    if (!ocr_jp::tesseract_usable()) GTEST_SKIP() << "Tesseract with jpn and eng is not installed";
    struct Case {
        const char* file;
        bool turned;  ///< fed in 1.5° turned, and noisy
        std::optional<double> scale;
        const char* raw_start;
    };
    const Case cases[] = {
        // the top band's "H2200" (a product size) must not read as 1:200
        // before the bottom band's "S:1/100"
        {"pdf/ajc_02_kanseikei_floor-plans.pdf", true, 100, "bottom: "},
        // "縮尺 1/100" stands apart from the band's other lettering: the page vote reads it
        {"pdf/ajc_01_shikichizu_site-plan.pdf", false, 100, "全面OCR: 1/100"},
        // "Sheet 1/1" and a date are no scale
        {"pdf/mech_waterscope-cartridge_A3.pdf", false, std::nullopt, "bottom: "},
    };
    const test::TempDir dir;
    for (const Case& c : cases) {
        cv::Mat scan = test::clean_scan(test::corpus_file(c.file).string(), 0, 300);
        if (c.turned) scan = test::with_noise(test::turned_clockwise(scan, 1.5), 12);
        const auto [denom, raw] = detect_scale_ocr(dir.write("scan.pdf", test::image_only_pdf(scan, 300)), 0);
        EXPECT_EQ(denom, c.scale) << c.file << ": " << raw;
        EXPECT_TRUE(raw.starts_with(c.raw_start)) << c.file << ": " << raw;
    }
}

} // namespace
} // namespace pelmio::raster_vectorizer
