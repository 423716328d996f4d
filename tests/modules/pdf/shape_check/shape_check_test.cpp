// The shape self-check: its figures, grades and header text, and whole checks
// of converted drawings against pages made as records and as real PDFs.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/factories.h"
#include "modules/pdf/pdf_backend/pdf_backend.h"
#include "modules/pdf/shape_check/shape_check.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"
#include "tests/modules/pdf/shape_check/page_drawing.h"

namespace pelmio::shape_check {
namespace {

using pdf_backend::Drawing;
using pdf_backend::PathItem;
using pdf_backend::Pixmap;
using pdf_backend::PagePoint;
using pdf_backend::RecordedPage;

constexpr double A3_W = 1190.55, A3_H = 841.89;
constexpr double A4_W = 595.28, A4_H = 841.89;

/// A white picture; `dark` boxes (x0, y0, x1, y1 in pixels) painted black.
Pixmap picture(int w, int h, const std::vector<std::array<int, 4>>& dark = {}) {
    Pixmap p;
    p.width = w;
    p.height = h;
    p.stride = 3 * w;
    p.samples.assign(std::size_t(3) * w * h, 255);
    for (const auto& b : dark)
        for (int y = std::max(0, b[1]); y < std::min(h, b[3]); ++y)
            for (int x = std::max(0, b[0]); x < std::min(w, b[2]); ++x)
                for (int c = 0; c < 3; ++c) p.samples[std::size_t(y) * p.stride + 3 * x + c] = 0;
    return p;
}

RecordedPage a3_page(Pixmap pic) {
    RecordedPage page;
    page.width = A3_W;
    page.height = A3_H;
    page.picture = std::move(pic);
    return page;
}

/// World millimetres at 1:`n` of a point in PDF user space (y up from the bottom).
dxf::Vec3 world(double x_pt, double y_pt, double n = 100) { return {x_pt * PT_TO_MM * n, y_pt * PT_TO_MM * n, 0}; }

dxf::DxfAttribs on(const std::string& layer) { return {{"layer", layer}}; }

TEST(ShapeCheckResolution, A3AndA4SheetsGiveTheirImageAndTolerances) {
    struct Case {
        double w, h;
        int width, height;
        double q;
        int r, s;
    };
    for (const Case& c : {Case{A3_W, A3_H, 2400, 1697, 5.714, 2, 6}, Case{A4_W, A4_H, 1697, 2400, 8.081, 3, 8}}) {
        const Resolution res = resolution_for(c.w, c.h);
        EXPECT_EQ(res.width, c.width) << c.w;
        EXPECT_EQ(res.height, c.height) << c.w;
        EXPECT_NEAR(res.px_per_mm, c.q, 5e-4) << c.w;
        EXPECT_EQ(res.recall_px, c.r) << c.w;
        EXPECT_EQ(res.surplus_px, c.s) << c.w;
    }
    EXPECT_NEAR(resolution_for(A3_W, A3_H).px_per_pt, 2.0159, 1e-4);
    // A tiny page still gets an image of at least 8 pixels a side.
    EXPECT_EQ(resolution_for(1000, 1).height, 8);
}

TEST(ShapeCheckGrade, FollowsTheTableInOrder) {
    struct Case {
        std::optional<double> recall, surplus;
        const char* grade;
    };
    for (const Case& c : {Case{97.0, 5.0, "high"}, Case{96.99, 0.0, "medium"}, Case{99.0, 5.01, "medium"},
                          Case{85.0, 15.0, "medium"}, Case{84.99, 0.0, "low"}, Case{99.0, 15.01, "low"},
                          Case{std::nullopt, 0.0, "none"}, Case{99.0, std::nullopt, "none"}}) {
        EXPECT_EQ(grade_of(c.recall, c.surplus), c.grade)
            << c.recall.value_or(-1) << " " << c.surplus.value_or(-1);
    }
}

TEST(ShapeCheckHeader, WritesSixFieldsWithTwoDecimals) {
    ShapeCheck graded;
    graded.recall_pct = 99.98;
    graded.surplus_pct = 0.02;
    graded.grade = "high";
    graded.tol_mm = 0.35;
    graded.px_per_mm = 5.714;
    graded.masked_pct = 3.2;
    EXPECT_EQ(header_value(graded), "99.98|0.02|high|0.35|5.71|3.20");

    ShapeCheck empty;
    empty.tol_mm = 0.35;
    empty.px_per_mm = 5.714;
    empty.masked_pct = 0.0;
    EXPECT_EQ(header_value(empty), "||none|0.35|5.71|0.00");

    // The pipeline's own map for a failure that escaped: grade, figures and reason only.
    ShapeCheck escaped;
    escaped.reason = "Error: boom";
    EXPECT_EQ(header_value(escaped), "||none|||");
}

TEST(ShapeCheckSwitch, OnlyAZeroSwitchesItOff) {
    struct Case {
        const char* value;
        bool on;
    };
    for (const Case& c : {Case{"0", false}, Case{" 0 ", false}, Case{"\t0\n", false}, Case{"1", true},
                          Case{"no", true}, Case{"", true}, Case{"00", true}, Case{nullptr, true}}) {
        EXPECT_EQ(enabled_by(c.value), c.on) << (c.value ? c.value : "(unset)");
    }
    ::setenv(ENV_DISABLE, " 0 ", 1);
    EXPECT_FALSE(enabled());
    ::setenv(ENV_DISABLE, "", 1);
    EXPECT_TRUE(enabled());
    ::unsetenv(ENV_DISABLE);
    EXPECT_TRUE(enabled());
}

TEST(ShapeCheckLayerStyle, ReadsTheConverterColourLayers) {
    struct Case {
        const char* layer;
        double width, brightness;
    };
    for (const Case& c : {Case{"PDF_000000_035", 0.35, 0.0}, Case{"PDF_FF0000_050", 0.50, 85 / 255.0},
                          Case{"PDF_dcdcdc_018", 0.18, 220 / 255.0}, Case{"PDF_DCDCDC_018_x", 0.18, 220 / 255.0},
                          Case{"PDF_TEXT", 0, 0}, Case{"PDF_FILL_808080", 0, 0}, Case{"PDF_GG0000_035", 0, 0},
                          Case{"PDF_000000_03", 0, 0}, Case{"壁", 0, 0},
                          // Lines of 10 mm and wider have four digits of width.
                          Case{"PDF_000000_1000", 10.0, 0.0}}) {
        const LayerStyle s = layer_style(c.layer);
        EXPECT_NEAR(s.width_mm, c.width, 1e-12) << c.layer;
        EXPECT_NEAR(s.brightness, c.brightness, 1e-12) << c.layer;
    }
}

TEST(ShapeCheckFillPolygons, SplitsARecordIntoItsRings) {
    Drawing d;
    d.type = "f";
    // A rectangle item, then a triangle of lines, then a jump to a curve.
    d.items = {PathItem::rectangle({0, 0, 10, 5}), PathItem::line({20, 0}, {30, 0}),
               PathItem::line({30, 0}, {25, 8}), PathItem::line({25, 8}, {20, 0}),
               PathItem::curve({40, 0}, {45, 5}, {50, 5}, {55, 0})};
    const auto polys = fill_polygons(d);
    ASSERT_EQ(polys.size(), 3u);
    EXPECT_EQ(polys[0].size(), 4u);
    EXPECT_EQ(polys[1].size(), 4u);  // closed back to its start: 20,0 · 30,0 · 25,8 · 20,0
    EXPECT_EQ(polys[2].size(), 4u);  // the curve's control polygon
    EXPECT_EQ(polys[2][1], (PagePoint{45, 5}));

    // A quadrilateral item is a ring of its own, corner by corner round.
    Drawing quad;
    quad.items = {PathItem::quadrilateral({{0, 0}, {10, 0}, {0, 10}, {10, 10}})};
    const auto quads = fill_polygons(quad);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0], (std::vector<PagePoint>{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));

    // Two loose lines, neither a polygon: all points together make one.
    Drawing loose;
    loose.items = {PathItem::line({0, 0}, {10, 0}), PathItem::line({20, 20}, {0, 20})};
    const auto together = fill_polygons(loose);
    ASSERT_EQ(together.size(), 1u);
    EXPECT_EQ(together[0].size(), 4u);
}

TEST(ShapeCheck, RejectsABadPageSizeOrScaleWithoutTiming) {
    auto doc = dxf::new_document();
    const RecordedPage page = a3_page(picture(10, 10));
    for (const auto& [w, h, n] : {std::tuple{0.0, A3_H, 100.0}, {A3_W, -1.0, 100.0}, {A3_W, A3_H, 0.0}}) {
        const ShapeCheck r = check_shape(page, doc->modelspace(), n, w, h);
        EXPECT_EQ(r.grade, "none");
        EXPECT_EQ(r.reason, "bad page size or scale");
        EXPECT_FALSE(r.ms);
    }
}

TEST(ShapeCheck, WithoutInkOrLinesThereIsNothingToCompare) {
    auto doc = dxf::new_document();
    const ShapeCheck r = check_shape(a3_page(picture(2400, 1697)), doc->modelspace(), 100, A3_W, A3_H);
    EXPECT_EQ(r.grade, "none");
    EXPECT_EQ(r.reason, "no ink to compare");
    EXPECT_FALSE(r.recall_pct);
    EXPECT_FALSE(r.surplus_pct);
    EXPECT_TRUE(r.ms);
    EXPECT_EQ(header_value(r), "||none|0.35|5.71|0.00");
}

TEST(ShapeCheck, LinesWithoutInkAndInkWithoutLinesGradeLow) {
    auto lines = dxf::new_document();
    dxf::add_line(lines->modelspace(), world(100, 100), world(600, 100), on("PDF_000000_035"));
    const ShapeCheck surplus = check_shape(a3_page(picture(2400, 1697)), lines->modelspace(), 100, A3_W, A3_H);
    EXPECT_EQ(surplus.recall_pct, 100.0);
    EXPECT_EQ(surplus.surplus_pct, 100.0);
    EXPECT_EQ(surplus.grade, "low");
    EXPECT_GT(surplus.ink_dxf_px, 900);
    EXPECT_EQ(surplus.ink_pdf_px, 0);

    // A picture of another size is resized to the image first.
    auto empty = dxf::new_document();
    const ShapeCheck missed =
        check_shape(a3_page(picture(1200, 849, {{50, 50, 450, 52}})), empty->modelspace(), 100, A3_W, A3_H);
    EXPECT_EQ(missed.recall_pct, 0.0);
    EXPECT_EQ(missed.grade, "low");
    EXPECT_GT(missed.ink_pdf_px, 800 * 3);
}

TEST(ShapeCheck, WritesTheComparisonPictureWhenAskedAndLivesWithoutIt) {
    test::TempDir dir;
    auto doc = dxf::new_document();
    dxf::add_line(doc->modelspace(), world(100, 100), world(600, 100), on("PDF_000000_035"));
    const RecordedPage page = a3_page(picture(2400, 1697, {{100, 100, 900, 103}}));
    const std::string path = (dir.dir / "shape.png").string();
    const ShapeCheck r = check_shape(page, doc->modelspace(), 100, A3_W, A3_H, SHAPE_MAX_PX, SHAPE_TOL_MM, path);
    std::ifstream file(path, std::ios::binary);
    std::string head(8, '\0');
    file.read(head.data(), 8);
    EXPECT_EQ(head, "\x89PNG\r\n\x1a\n");
    // A folder that is not there costs the picture, not the grade.
    const ShapeCheck unwritten = check_shape(page, doc->modelspace(), 100, A3_W, A3_H, SHAPE_MAX_PX, SHAPE_TOL_MM,
                                             (dir.dir / "missing" / "shape.png").string());
    EXPECT_EQ(unwritten.grade, r.grade);
    EXPECT_EQ(unwritten.recall_pct, r.recall_pct);
}

TEST(ShapeCheck, AFailureInsideComesBackAsGradeNoneWithItsKind) {
    auto doc = dxf::new_document();
    // a light line the check would count as left out, had the page been drawn
    dxf::add_line(doc->modelspace(), world(100, 100), world(600, 100), on("PDF_DCDCDC_018"));
    const ShapeCheck r = check_shape(a3_page(Pixmap{}), doc->modelspace(), 100, A3_W, A3_H);
    EXPECT_EQ(r.grade, "none");
    EXPECT_EQ(r.reason, "UserError: ページの画像を描けませんでした。");
    EXPECT_TRUE(r.ms);
    // the page's picture failed: no figure of the comparison is given
    EXPECT_TRUE(r.px_per_mm);
    EXPECT_FALSE(r.masked_pct);
    EXPECT_EQ(r.lines_skipped_light, 0);
    EXPECT_EQ(r.hatches, 0);
}

TEST(ShapeCheck, ALineWiderThanThePageCoversItOnce) {
    // A damaged file's stroke width gives a layer of 1,000 m on paper: it is
    // drawn as wide as the picture (every pixel a line pixel), not grown by
    // a square of gigabytes.
    auto doc = dxf::new_document();
    dxf::add_line(doc->modelspace(), world(100, 100), world(600, 100), on("PDF_000000_99999999"));
    const ShapeCheck r = check_shape(a3_page(picture(2400, 1697)), doc->modelspace(), 100, A3_W, A3_H);
    EXPECT_EQ(r.reason, "");
    EXPECT_EQ(r.surplus_pct, 100.0);
    EXPECT_GT(r.ink_dxf_px, 900);  // the one-pixel core of the line
}

TEST(ShapeCheck, LightLayersAreLeftOutAndCounted) {
    auto doc = dxf::new_document();
    auto& ms = doc->modelspace();
    dxf::add_line(ms, world(100, 100), world(600, 100), on("PDF_DCDCDC_018"));
    dxf::add_circle(ms, world(300, 300), 2000, on("PDF_DCDCDC_018"));
    auto light_fill = dxf::add_hatch(ms, 7, on("PDF_FILL_DCDCDC"));
    light_fill->add_polyline_path({world(700, 300), world(800, 300), world(800, 400)});
    const ShapeCheck r = check_shape(a3_page(picture(2400, 1697)), ms, 100, A3_W, A3_H);
    EXPECT_EQ(r.lines_skipped_light, 2);
    EXPECT_EQ(r.hatches, 1);
    EXPECT_EQ(r.ink_dxf_px, 0);
    EXPECT_EQ(r.reason, "no ink to compare");
}

/// A line under a text box that only the hidden-text form lists.
TEST(ShapeCheck, TextHiddenByClippingIsMaskedToo) {
    RecordedPage page = a3_page(picture(2400, 1697));
    pdf_backend::CharRecord c;
    c.text = "A";
    c.box = {200, 200, 260, 230};
    c.size = 30;
    c.origin = {200, 228};
    c.clip = pdf_backend::Rect{0, 0, 50, 50};  // the character lies outside: hidden
    page.raw_chars = {c};
    ASSERT_TRUE(page.get_text_dict().blocks.empty());

    auto doc = dxf::new_document();
    // Page y 215 is PDF user y A3_H − 215.
    dxf::add_line(doc->modelspace(), world(210, A3_H - 215), world(250, A3_H - 215), on("PDF_000000_035"));
    const ShapeCheck r = check_shape(page, doc->modelspace(), 100, A3_W, A3_H);
    EXPECT_GT(*r.masked_pct, 0.0);
    EXPECT_EQ(r.ink_dxf_px, 0);
    EXPECT_EQ(r.reason, "no ink to compare");
}

/// On a turned page the boxes of text and images are masked where the page shows them.
TEST(ShapeCheck, MasksBoxesWhereTheTurnedPageShowsThem) {
    RecordedPage page;
    page.width = A4_W;  // portrait, shown landscape
    page.height = A4_H;
    page.turn = 90;
    page.picture = picture(2400, 1697);
    const pdf_backend::Rect box{100, 400, 200, 430};  // unrotated
    page.images = {pdf_backend::ImageBox{box}};
    const pdf_backend::Rect shown = page.rect();
    ASSERT_NEAR(shown.width(), A4_H, 1e-9);
    const PagePoint a = PagePoint{110, 415} * page.rotation_matrix(), b = PagePoint{190, 415} * page.rotation_matrix();
    // Display y down to world y up.
    const auto w = [&](PagePoint d) { return dxf::Vec3{d.x * PT_TO_MM * 100, (shown.height() - d.y) * PT_TO_MM * 100, 0}; };

    auto inside = dxf::new_document();
    dxf::add_line(inside->modelspace(), w(a), w(b), on("PDF_000000_035"));
    const ShapeCheck masked = check_shape(page, inside->modelspace(), 100, shown.width(), shown.height());
    EXPECT_EQ(masked.reason, "no ink to compare");

    // The same line where the box lies before the turn is compared.
    auto unturned = dxf::new_document();
    dxf::add_line(unturned->modelspace(), w({110, 415}), w({190, 415}), on("PDF_000000_035"));
    const ShapeCheck compared = check_shape(page, unturned->modelspace(), 100, shown.width(), shown.height());
    EXPECT_EQ(compared.surplus_pct, 100.0);
}

TEST(ShapeCheck, MasksDarkSmallFillsOnlyWhenTheDrawingHasNoFillHatches) {
    struct Case {
        double grey;
        pdf_backend::Rect box;
        bool with_hatch;
        bool masked;
    };
    const pdf_backend::Rect small{100, 100, 200, 150}, page_sized{0, 0, A3_W, A3_H};
    for (const Case& c : {Case{0.0, small, false, true}, Case{0.9, small, false, false},
                          Case{0.0, page_sized, false, false}, Case{0.0, small, true, false}}) {
        RecordedPage page = a3_page(picture(2400, 1697));
        Drawing fill;
        fill.type = "f";
        fill.fill = pdf_backend::Rgb{c.grey, c.grey, c.grey};
        fill.items = {PathItem::rectangle(c.box)};
        page.drawings = {fill};
        auto doc = dxf::new_document();
        if (c.with_hatch) {
            auto h = dxf::add_hatch(doc->modelspace(), 7, on("PDF_FILL_000000"));
            h->add_polyline_path({world(1000, 700), world(1010, 700), world(1010, 710)});
        }
        const ShapeCheck r = check_shape(page, doc->modelspace(), 100, A3_W, A3_H);
        EXPECT_EQ(*r.masked_pct > 0.0, c.masked) << c.grey << " " << c.box.x1 << " " << c.with_hatch;
    }
}

/// A real page rendered by the PDF engine against drawings made from it.
class ShapeCheckPdf : public ::testing::Test {
protected:
    /// An A3 landscape page of 0.35 mm black lines (PDF user space), plus `extra` content.
    pdf_backend::PdfPage open_page(const std::vector<std::array<double, 4>>& lines, const std::string& extra = "") {
        std::string content = "0 G 0.99213 w 0 J ";
        for (const auto& l : lines)
            content += std::to_string(l[0]) + " " + std::to_string(l[1]) + " m " + std::to_string(l[2]) + " " +
                       std::to_string(l[3]) + " l S ";
        content += extra;
        test::PdfBuilder pdf;
        pdf.add_page(content, "/MediaBox [0 0 1190.55 841.89]");
        _doc.emplace(pdf_backend::open(_dir.write("page.pdf", pdf)));
        return _doc->load_page(0);
    }

    test::TempDir _dir;
    std::optional<pdf_backend::PdfDocument> _doc;
};

TEST_F(ShapeCheckPdf, GradesTheDrawingAgainstThePageItCameFrom) {
    std::vector<std::array<double, 4>> lines;
    for (int k = 0; k < 10; ++k) {
        lines.push_back({100.0 + 80 * k, 100, 100.0 + 80 * k, 700});
        lines.push_back({100, 100.0 + 60 * k, 1000, 100.0 + 60 * k});
    }
    const pdf_backend::PdfPage page = open_page(lines);
    struct Case {
        const char* what;
        std::size_t drawn;  ///< how many of the page's lines the drawing has
        bool stray;         ///< a line the page does not have
        const char* grade;
    };
    for (const Case& c : {Case{"all", lines.size(), false, "high"}, Case{"half missing", lines.size() / 2, false, "low"},
                          Case{"one stray", lines.size(), true, "medium"}}) {
        auto doc = dxf::new_document();
        for (std::size_t k = 0; k < c.drawn; ++k)
            dxf::add_line(doc->modelspace(), world(lines[k][0], lines[k][1]), world(lines[k][2], lines[k][3]),
                          on("PDF_000000_035"));
        if (c.stray) dxf::add_line(doc->modelspace(), world(50, 780), world(1150, 780), on("PDF_000000_035"));
        const ShapeCheck r = check_shape(page, doc->modelspace(), 100, A3_W, A3_H);
        EXPECT_EQ(r.grade, c.grade) << c.what << " recall " << r.recall_pct.value_or(-1) << " surplus "
                                    << r.surplus_pct.value_or(-1) << " " << r.reason;
        EXPECT_TRUE(r.reason.empty()) << c.what << " " << r.reason;
    }
}

TEST_F(ShapeCheckPdf, ATurnedPageIsComparedAsItIsShown) {
    // A portrait sheet turned a quarter, drawn in its own unturned space.
    std::string content = "0 G 0.99213 w ";
    for (int k = 0; k < 8; ++k)
        content += std::to_string(100 + 80 * k) + " 100 m " + std::to_string(100 + 80 * k) + " 1000 l S 100 " +
                   std::to_string(100 + 110 * k) + " m 700 " + std::to_string(100 + 110 * k) + " l S ";
    test::PdfBuilder pdf;
    pdf.add_page(content, "/MediaBox [0 0 841.89 1190.55] /Rotate 90");
    pdf_backend::PdfDocument doc = pdf_backend::open(_dir.write("turned.pdf", pdf));
    const pdf_backend::PdfPage page = doc[0];
    const pdf_backend::Rect shown = page.rect();
    ASSERT_NEAR(shown.width(), A3_W, 1e-3);
    auto drawing = dxf::new_document();
    test::draw_page_paths(page, drawing->modelspace(), 100);
    const ShapeCheck r = check_shape(page, drawing->modelspace(), 100, shown.width(), shown.height());
    EXPECT_EQ(r.grade, "high") << header_value(r);
    EXPECT_EQ(r.recall_pct, 100.0);
}

TEST_F(ShapeCheckPdf, APictureOnlyPageHasNothingToCompare) {
    test::PdfBuilder pdf;
    const int image = pdf.add_stream(std::string("\x00\x40\x80\x00", 4),
                                     "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                                     "/BitsPerComponent 8");
    pdf.add_page("q 800 0 0 500 100 100 cm /Im1 Do Q",
                 "/MediaBox [0 0 1190.55 841.89] /Resources << /XObject << /Im1 " + std::to_string(image) + " 0 R >> >>");
    pdf_backend::PdfDocument doc = pdf_backend::open(_dir.write("picture.pdf", pdf));
    auto drawing = dxf::new_document();
    const ShapeCheck r = check_shape(doc[0], drawing->modelspace(), 100, A3_W, A3_H);
    EXPECT_EQ(r.grade, "none");
    EXPECT_EQ(r.reason, "no ink to compare");
    EXPECT_NEAR(*r.masked_pct, 100.0 * (800 * 500) / (A3_W * A3_H), 1.0);
}

TEST_F(ShapeCheckPdf, AFillHatchKeepsItsHoleWhenItsPathsAreFilledTogether) {
    // A square ring filled even-odd: the page leaves its hole white.
    const pdf_backend::PdfPage page = open_page({}, "0 g 300 300 200 200 re 350 350 100 100 re f* ");
    auto doc = dxf::new_document();
    auto ring = dxf::add_hatch(doc->modelspace(), 7, on("PDF_FILL_000000"));
    ring->add_polyline_path({world(300, 300), world(500, 300), world(500, 500), world(300, 500)});
    ring->add_polyline_path({world(350, 350), world(450, 350), world(450, 450), world(350, 450)});
    const ShapeCheck r = check_shape(page, doc->modelspace(), 100, A3_W, A3_H);
    EXPECT_EQ(r.hatches, 2);
    EXPECT_EQ(r.masked_pct, 0.0);  // with fill hatches the fills are graded, not masked
    EXPECT_EQ(r.grade, "high") << *r.recall_pct << " " << *r.surplus_pct;
    EXPECT_LT(*r.surplus_pct, 2.0);
}

TEST_F(ShapeCheckPdf, APointFarOffThePageDoesNotBendWhatIsOnIt) {
    // The page's line runs to its right edge; the drawing's goes on far past
    // it, and a polyline has a point that is not a number.
    const pdf_backend::PdfPage page = open_page({{200, 400, 1190.55, 400}, {200, 200, 600, 200}, {600, 200, 600, 300}});
    auto doc = dxf::new_document();
    auto& ms = doc->modelspace();
    dxf::add_line(ms, world(200, 400), {1e15, world(0, 400).y, 0}, on("PDF_000000_035"));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const dxf::Vec3 a = world(200, 200), b = world(600, 200), c = world(600, 300);
    auto pl = std::dynamic_pointer_cast<dxf::LWPolyline>(
        dxf::add_lwpolyline(ms, {{a.x, a.y}, {b.x, b.y}, {b.x, b.y}, {b.x, b.y}, {c.x, c.y}}, "xy", false, on("PDF_000000_035")));
    ASSERT_TRUE(pl);
    // The factories refuse such a vertex; a damaged file read as it stands may still hold one.
    std::vector<dxf::LwVertex> vertices = pl->vertices();
    vertices[2].x = nan;
    pl->set_vertices(vertices);
    const ShapeCheck clean = check_shape(page, ms, 100, A3_W, A3_H);
    EXPECT_TRUE(clean.reason.empty()) << clean.reason;
    EXPECT_EQ(clean.recall_pct, 100.0);
    EXPECT_EQ(clean.surplus_pct, 0.0);

    // A diagonal from far off to far off still crosses the page as surplus;
    // one past any precision is harmless.
    dxf::add_line(ms, {-1e12, -1e12, 0}, {1e12, 1e12, 0}, on("PDF_000000_035"));
    dxf::add_line(ms, {-1e300, 1e300, 0}, {1e300, -1e300, 0}, on("PDF_000000_035"));
    const ShapeCheck crossed = check_shape(page, ms, 100, A3_W, A3_H);
    EXPECT_TRUE(crossed.reason.empty()) << crossed.reason;
    EXPECT_EQ(crossed.recall_pct, 100.0);
    EXPECT_GT(*crossed.surplus_pct, 30.0);
    EXPECT_GT(crossed.ink_dxf_px, clean.ink_dxf_px + 1500);
}

} // namespace
} // namespace pelmio::shape_check

namespace pelmio::shape_check {

TEST(ShapeCheckInkRows, CountsTheRowsEachItemCrosses) {
    Drawing d;
    d.items.push_back(PathItem::line({0, 10}, {500, 10}));                  // flat: one row
    d.items.push_back(PathItem::line({0, 0}, {0, 100}));                    // 100 points tall
    d.items.push_back(PathItem::curve({0, 0}, {5, -20}, {10, 30}, {20, 0}));  // 50 by its control points, twice: it may turn back
    d.items.push_back(PathItem::rectangle({0, 0, 10, 40}));                 // two sides of 40
    EXPECT_DOUBLE_EQ(ink_rows({d}, 2.0), 1 + 201 + 2 * 101 + 2 * 81);
    // A sheet of long lines in every direction is far above the limit, a dense real sheet far below.
    Drawing across, dense;
    for (int i = 0; i < 200000; ++i) {
        across.items.push_back(PathItem::line({0, 0}, {2384, 560.0}));
        dense.items.push_back(PathItem::line({0, 0}, {8, 8}));
    }
    EXPECT_GT(ink_rows({across}, 1.0), SHAPE_MAX_INK_ROWS);
    EXPECT_LT(ink_rows({dense}, 1.0) * 10, SHAPE_MAX_INK_ROWS);
}

} // namespace pelmio::shape_check
