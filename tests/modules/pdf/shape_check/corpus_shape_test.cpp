// The public sample pages graded against drawings made straight from their
// own paths: what the check says of a faithful conversion of a real page.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "dxf/document/document.h"
#include "modules/pdf/pdf_backend/pdf_backend.h"
#include "modules/pdf/shape_check/shape_check.h"
#include "tests/corpus_dir.h"
#include "tests/modules/pdf/shape_check/page_drawing.h"

namespace pelmio::shape_check {
namespace {

/// A faithful drawing loses none of the page's ink and draws none beyond it.
/// ajc_02's 0.12 pt hairlines would come out of the engine's anti-aliased
/// picture as grey above the ink threshold (surplus about 6.6 %, "medium");
/// the check's picture paints every stroke at least a pixel wide.
TEST(ShapeCheckCorpus, FaithfulDrawingsOfTheSamplePagesKeepAllTheirInk) {
    PELMIO_REQUIRE_CORPUS();
    struct Case {
        const char* file;
        const char* grade;
    };
    for (const Case& c : {Case{"pdf/ajc_01_shikichizu_site-plan.pdf", "high"},
                          Case{"pdf/ajc_02_kanseikei_floor-plans.pdf", "high"},
                          Case{"pdf/mech_edocr2_Aufspannung_Ecke.pdf", "high"},
                          Case{"pdf/mech_waterscope-cartridge_A3.pdf", "high"}}) {
        pdf_backend::PdfDocument doc = pdf_backend::open(test::corpus_file(c.file).string());
        const pdf_backend::PdfPage page = doc[0];
        auto drawing = dxf::new_document();
        test::draw_page_paths(page, drawing->modelspace(), 100);
        const pdf_backend::Rect r = page.rect();
        const ShapeCheck result = check_shape(page, drawing->modelspace(), 100, r.width(), r.height());
        std::printf("%s: %s (%s) %lld ms\n", c.file, header_value(result).c_str(), result.reason.c_str(),
                    static_cast<long long>(result.ms.value_or(-1)));
        EXPECT_TRUE(result.reason.empty()) << c.file << " " << result.reason;
        EXPECT_GE(result.recall_pct.value_or(0), 99.9) << c.file;
        EXPECT_EQ(result.grade, c.grade) << c.file << " " << header_value(result);
    }
}

} // namespace
} // namespace pelmio::shape_check
