// The dimension snap on PDF pages read by the engine: a plan written for the
// test, and the public sample pages, each drawn straight from its own paths
// at its decided scale, then snapped to its labels.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "dxf/document/document.h"
#include "modules/pdf/vector_dim_snap/vector_dim_snap.h"
#include "tests/corpus_dir.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"
#include "tests/modules/pdf/shape_check/page_drawing.h"
#include "tests/modules/pdf/vector_dim_snap/offset_plan_pdf.h"

namespace pelmio::vector_dim_snap {
namespace {

/// The mapping of a page at 1:`scale`, as the conversion makes it.
ToWorld world_of(const pdf_backend::PageAccess& page, double scale) {
    const pdf_backend::Matrix rot = page.rotation_matrix();
    const double h = page.rect().height();
    return [rot, h, scale](double x, double y) {
        const pdf_backend::PagePoint d = pdf_backend::PagePoint{x, y} * rot;
        return dxf::Vec2{d.x * pdf_scale::PT_TO_MM * scale, (h - d.y) * pdf_scale::PT_TO_MM * scale};
    };
}

/// An A3 plan at 1:100 written as a PDF: axes drawn at 0, 3,650 and 7,290 mm
/// (10 mm off the labels 3,640, 3,640 and 7,280), read by the PDF engine,
/// drawn as the converter draws it and snapped.
TEST(VectorDimSnapMadePdf, AnA3PlanAtOneToAHundredSnapsExactly) {
    const test::PdfBuilder pdf = test::offset_plan_pdf();
    test::TempDir dir;
    pdf_backend::PdfDocument doc = pdf_backend::open(dir.write("plan.pdf", pdf));
    const pdf_backend::PdfPage page = doc[0];
    auto drawing = dxf::new_document();
    test::draw_page_paths(page, drawing->modelspace(), 100);
    std::vector<VecDimRecord> records = collect_dim_records(page, 100, world_of(page, 100));
    ASSERT_EQ(records.size(), 3u);
    const VecSnapResult r = snap_modelspace(drawing->modelspace(), records, 100);
    EXPECT_EQ(r.reason, "applied");
    EXPECT_EQ(r.n_constraints, 3);
    EXPECT_EQ(r.n_records_exact, 3);
    EXPECT_NEAR(r.max_shift_mm, 20.0 / 3, 0.05);
}

TEST(VectorDimSnapCorpus, EachSampleSnapsOrSaysWhyNot) {
    PELMIO_REQUIRE_CORPUS();
    struct Case {
        const char* file;
        const char* reason_start;  ///< empty: recorded only
    };
    for (const Case& c : {Case{"pdf/ajc_02_kanseikei_floor-plans.pdf", "applied"},
                          Case{"pdf/ajc_01_shikichizu_site-plan.pdf", "no_records"},
                          Case{"pdf/mech_edocr2_Aufspannung_Ecke.pdf", ""},
                          Case{"pdf/mech_waterscope-cartridge_A3.pdf", ""}}) {
        pdf_backend::PdfDocument doc = pdf_backend::open(test::corpus_file(c.file).string());
        const pdf_backend::PdfPage page = doc[0];
        const pdf_scale::ScalePage snapshot(page);
        const double scale = pdf_scale::decide_scale(snapshot, {}).scale_factor;
        auto drawing = dxf::new_document();
        test::draw_page_paths(page, drawing->modelspace(), scale);
        std::vector<VecDimRecord> records = collect_dim_records(snapshot, scale, world_of(page, scale));
        const VecSnapResult r = snap_modelspace(drawing->modelspace(), records, scale);
        std::printf("%s at 1:%g: %s, %d records, %d exact, residual %g%% -> %g%%\n", c.file, scale,
                    header_value(r).c_str(), r.n_records, r.n_records_exact, r.residual_med_pct_before.value_or(-1),
                    r.residual_med_pct_after.value_or(-1));
        for (const std::string& m : r.inconsistent) std::printf("  %s\n", m.c_str());
        EXPECT_TRUE(r.reason.starts_with(c.reason_start)) << c.file << " " << r.reason;
        if (r.applied) {
            EXPECT_GT(r.n_records_exact * 2, r.n_records) << c.file;
        }
    }
}

} // namespace
} // namespace pelmio::vector_dim_snap
