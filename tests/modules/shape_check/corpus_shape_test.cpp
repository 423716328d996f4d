// The public sample pages graded against drawings made straight from their
// own paths: what the check says of a faithful conversion of a real page.
#include <cmath>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "dxf/math/flatten.h"
#include "modules/pdf_backend/pdf_backend.h"
#include "modules/shape_check/shape_check.h"
#include "tests/corpus_dir.h"

namespace pelmio::shape_check {
namespace {

/// Every stroked path of the page as lines on its PDF_RRGGBB_www layer, at 1:`n`.
void draw_page_paths(const pdf_backend::PageAccess& page, dxf::BlockLayout& ms, double n) {
    const pdf_backend::Matrix rot = page.rotation_matrix();
    const double h = page.rect().height();
    const auto to_world = [&](pdf_backend::Point p) {
        const pdf_backend::Point d = p * rot;
        return dxf::Vec3{d.x * PT_TO_MM * n, (h - d.y) * PT_TO_MM * n, 0};
    };
    for (const pdf_backend::Drawing& d : page.get_drawings()) {
        if (!d.color || d.type == "f") continue;
        char layer[32];
        const auto byte = [](double c) { return int(std::lround(std::clamp(c, 0.0, 1.0) * 255)); };
        const double width_pt = (d.width > 0 ? d.width : 0.1) * d.width_scale;
        std::snprintf(layer, sizeof layer, "PDF_%02X%02X%02X_%03d", byte((*d.color)[0]), byte((*d.color)[1]),
                      byte((*d.color)[2]), int(std::lround(width_pt * PT_TO_MM * 100)));
        const dxf::DxfAttribs a{{"layer", std::string(layer)}};
        for (const pdf_backend::PathItem& item : d.items) {
            using Kind = pdf_backend::PathItem::Kind;
            if (item.kind == Kind::line) {
                dxf::add_line(ms, to_world(item.p[0]), to_world(item.p[1]), a);
            } else if (item.kind == Kind::curve) {
                std::vector<dxf::Vec3> pts{to_world(item.p[0])};
                dxf::flatten_cubic_bezier(pts[0], to_world(item.p[1]), to_world(item.p[2]), to_world(item.p[3]),
                                          0.05 * n, 4, pts);
                dxf::PointList list;
                for (const dxf::Vec3& p : pts) list.push_back({p.x, p.y});
                dxf::add_lwpolyline(ms, list, "xy", false, a);
            } else {
                const pdf_backend::Rect r = item.rect();
                const pdf_backend::Quad q = item.kind == Kind::rect
                                                ? pdf_backend::Quad{{r.x0, r.y0}, {r.x1, r.y0}, {r.x0, r.y1}, {r.x1, r.y1}}
                                                : item.quad();
                const pdf_backend::Point ring[] = {q.ul, q.ur, q.lr, q.ll, q.ul};
                for (int k = 0; k < 4; ++k) dxf::add_line(ms, to_world(ring[k]), to_world(ring[k + 1]), a);
            }
        }
    }
}

/// A faithful drawing loses none of the page's ink. Its surplus is what the
/// page paints lighter than ink: ajc_02's 0.12 pt hairlines come out of the
/// engine's anti-aliased picture as grey above the ink threshold, so that
/// page grades "medium" (surplus about 6.6 %) where the others grade "high".
TEST(ShapeCheckCorpus, FaithfulDrawingsOfTheSamplePagesKeepAllTheirInk) {
    PELMIO_REQUIRE_CORPUS();
    struct Case {
        const char* file;
        const char* grade;
    };
    for (const Case& c : {Case{"pdf/ajc_01_shikichizu_site-plan.pdf", "high"},
                          Case{"pdf/ajc_02_kanseikei_floor-plans.pdf", "medium"},
                          Case{"pdf/mech_edocr2_Aufspannung_Ecke.pdf", "high"},
                          Case{"pdf/mech_waterscope-cartridge_A3.pdf", "high"}}) {
        pdf_backend::PdfDocument doc = pdf_backend::open(test::corpus_file(c.file).string());
        const pdf_backend::PdfPage page = doc[0];
        auto drawing = dxf::new_document();
        draw_page_paths(page, drawing->modelspace(), 100);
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
