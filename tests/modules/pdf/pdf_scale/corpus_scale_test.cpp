// The scale of the four public sample PDFs, decided as a conversion decides it.
#include <gtest/gtest.h>

#include "modules/pdf/pdf_scale/pdf_scale.h"
#include "tests/corpus_dir.h"

namespace pelmio::pdf_scale {
namespace {

struct CorpusCase {
    const char* file;
    double scale;
    const char* confidence;
    const char* source_start;
    const char* warning_part;  ///< a warning that must be there; empty for none
};

TEST(PdfScaleCorpus, EachSampleGetsItsScale) {
    PELMIO_REQUIRE_CORPUS();
    const CorpusCase cases[] = {
        {"pdf/ajc_01_shikichizu_site-plan.pdf", 100, "medium", "タイトルブロック 1/100", ""},
        {"pdf/ajc_02_kanseikei_floor-plans.pdf", 100, "high", "寸法ラベル自動校正", ""},
                // the title block's SCALE:1:5 is the sheet's; the two views' SCALE 1 : 2 are listed
        {"pdf/mech_edocr2_Aufspannung_Ecke.pdf", 5, "medium", "タイトルブロック 1/5",
         "縮尺表記が複数: 1:2 ×2 (図ごとの縮尺表記), 1:5 ×1 (表題欄の縮尺欄・採用)"},
        {"pdf/mech_waterscope-cartridge_A3.pdf", 1, "none", "自動決定失敗 (1:1)", "スケール自動決定失敗"},
    };
    for (const CorpusCase& c : cases) {
        pdf_backend::PdfDocument doc = pdf_backend::open(test::corpus_file(c.file).string());
        const pdf_backend::PdfPage page = doc[0];
        const ScalePage snapshot(page);
        const ScaleDecision d = decide_scale(snapshot, {});
        std::string warnings;
        for (const auto& w : d.warnings) warnings += w + "\n";
        EXPECT_NEAR(d.scale_factor, c.scale, 1e-9) << c.file << " " << d.scale_source << "\n" << warnings;
        EXPECT_EQ(d.scale_confidence, c.confidence) << c.file << " " << d.scale_source;
        EXPECT_TRUE(d.scale_source.starts_with(c.source_start)) << c.file << " " << d.scale_source;
        if (*c.warning_part) {
            EXPECT_NE(warnings.find(c.warning_part), std::string::npos) << c.file << "\n" << warnings;
        }
        if (c.scale == 100 && std::string(c.confidence) == "high") {
            // the labels agree with the lines at their own scale, codes like 16511 do no harm
            ASSERT_TRUE(d.dim_residual_check) << c.file;
            EXPECT_EQ(d.dim_residual_check->verdict, "ok") << c.file;
            EXPECT_LE(d.dim_calib->residual_max_pct, 0.5) << c.file;
        }
    }
}

} // namespace
} // namespace pelmio::pdf_scale

namespace pelmio::pdf_scale {
namespace {

TEST(PdfScaleCorpus, TesseractFindsNoScaleOnTheCartridgeSheet) {
    PELMIO_REQUIRE_CORPUS();
    if (select_backend().empty()) GTEST_SKIP() << "Tesseract with its language data is not installed";
    pdf_backend::PdfDocument doc =
        pdf_backend::open(test::corpus_file("pdf/mech_waterscope-cartridge_A3.pdf").string());
    const pdf_backend::PdfPage page = doc[0];
    const ScalePage snapshot(page);
    // "Sheet 1/1" and the date 08/07/2021 are on the sheet; neither is a scale
    ScaleRequest request;
    request.enable_ocr = true;
    const ScaleDecision d = decide_scale(snapshot, request);
    EXPECT_EQ(d.scale_source, "自動決定失敗 (OCR試行済:tesseract) (1:1)");
    EXPECT_EQ(d.scale_confidence, "none");
}

} // namespace
} // namespace pelmio::pdf_scale
