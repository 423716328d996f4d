/*
 * Checks what a page reports as drawings, layers, image boxes and pixels, using small PDFs built
 * in the tests. A builder collects forms, patterns and layers as objects, whose numbers go into
 * the resources of the page or of another form. The page is added last, the result is written to a
 * temporary file, and the opened document is asked for its records. PDF user space has y upwards
 * and the results have y downwards, so expected points are mostly written as H minus the user y.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "modules/pdf/pdf_backend/page_geometry.h"
#include "modules/pdf/pdf_backend/pdf_backend.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"

using namespace pelmio;
using namespace pelmio::pdf_backend;
using pelmio::test::PdfBuilder;
using pelmio::test::TempDir;

namespace {

constexpr double H = 842;  // page height: unrotated y is H − user y

/// The drawings of a one-page PDF with `content` and `resources`.
std::vector<Drawing> drawings(const std::string& content, const std::string& resources = "",
                              PdfBuilder pdf = PdfBuilder()) {
    TempDir tmp;
    pdf.add_page(content, "/MediaBox [0 0 595 842] /Resources << " + resources + " >>");
    PdfDocument doc = open(tmp.write("d.pdf", pdf));
    return doc[0].get_drawings();
}

// Each tag is followed by a blank, the last one too, which is why the expected strings end in one.
std::string tags(const Drawing& d) {
    std::string out;
    for (const PathItem& item : d.items) out += std::string(item.tag()) + " ";
    return out;
}

/// A form XObject drawing `content`, with `entries` such as /Matrix or /OC.
int form(PdfBuilder& pdf, const std::string& content, const std::string& entries = "",
         const std::string& resources = "") {
    // The result is the object number in this builder, so a form has to be added before the page
    // or form that names it, and the same builder must be handed on to drawings().
    return pdf.add_stream(content, "/Type /XObject /Subtype /Form /BBox [0 0 595 842] " + entries +
                                       " /Resources << " + resources + " >>");
}

} // namespace

TEST(PdfDrawings, SubpathsBecomeLineAndCurveItems) {
    struct Case {
        const char* content;
        const char* tags;
    };
    for (const Case& c : {
             Case{"10 10 m 100 10 l 50 80 l h S", "l l l "},            // closing line added
             Case{"10 10 m 100 10 l 50 80 l 10 10 l h S", "l l l "},    // already closed: none added
             Case{"100 100 50 50 re S", "l l l l "},                     // a rectangle as four lines
             Case{"150 100 m 150 127.6 127.6 150 100 150 c 72.4 150 50 127.6 50 100 c "
                  "50 72.4 72.4 50 100 50 c 127.6 50 150 72.4 150 100 c S",
                  "c c c c "},                                          // a circle
             Case{"10 10 m 20 20 m 30 10 l S", "l "},                    // a bare move draws nothing
             Case{"10 10 m 40 40 l 40 10 l 10 10 m 80 80 l S", "l l l "},  // two subpaths
         }) {
        const std::vector<Drawing> d = drawings(c.content);
        // One paint operator gives one record here, even when the path has two subpaths.
        ASSERT_EQ(d.size(), 1u) << c.content;
        EXPECT_EQ(tags(d[0]), c.tags) << c.content;
    }
    const Drawing triangle = drawings("10 10 m 100 10 l 50 80 l h S")[0];
    // Item 2 is the line added by h, from (50, 80) back to (10, 10). The closing edge is an item
    // of its own, and close_path stays false.
    EXPECT_EQ(triangle.items[2].p[0], (PagePoint{50, H - 80}));
    EXPECT_EQ(triangle.items[2].p[1], (PagePoint{10, H - 10}));
    EXPECT_FALSE(triangle.close_path);
}

TEST(PdfDrawings, PaintKindsColoursAndWidths) {
    // The colours are set once and carry over to the later paths, but each record holds those its
    // paint operator uses: the stroke has no fill and the fill has no color. A stroke of width 0
    // is reported as 0.1.
    const std::vector<Drawing> d = drawings(
        "1 0 0 RG 0 0 1 rg 0 w 10 10 m 90 10 l S "   // stroke, width 0
        "20 20 40 40 re f "                           // fill
        "3 w 100 100 40 40 re B "                     // fill then stroke: one record
        "200 200 40 40 re n");                        // unpainted: never reaches us
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].type, "s");
    EXPECT_DOUBLE_EQ(d[0].width, 0.1);
    ASSERT_TRUE(d[0].color.has_value());
    EXPECT_EQ(*d[0].color, (Rgb{1, 0, 0}));
    EXPECT_FALSE(d[0].fill.has_value());
    EXPECT_EQ(d[1].type, "f");
    EXPECT_FALSE(d[1].color.has_value());
    EXPECT_EQ(*d[1].fill, (Rgb{0, 0, 1}));
    EXPECT_EQ(d[2].type, "fs");
    EXPECT_EQ(*d[2].color, (Rgb{1, 0, 0}));
    EXPECT_EQ(*d[2].fill, (Rgb{0, 0, 1}));
    EXPECT_DOUBLE_EQ(d[2].width, 3);
    EXPECT_EQ(d[2].items.size(), 4u);
}

TEST(PdfDrawings, DashPatternsInPagePoints) {
    PdfBuilder pdf;
    // The form's matrix doubles everything, so the pattern 3 2 with phase 1 is reported as 6 4
    // with phase 2, and user point 10 lands at 20.
    const int scaled = form(pdf, "[3 2] 1 d 10 10 m 100 10 l S", "/Matrix [2 0 0 2 0 0]");
    const std::vector<Drawing> d =
        drawings("/F1 Do [0 0] 0 d 10 300 m 90 300 l S [4 -1] 0 d 10 320 m 90 320 l S [] 0 d 10 340 m 90 340 l S",
                 "/XObject << /F1 " + std::to_string(scaled) + " 0 R >>", pdf);
    ASSERT_EQ(d.size(), 4u);
    ASSERT_TRUE(d[0].dashes.has_value());
    EXPECT_EQ(*d[0].dashes, (std::vector<double>{6, 4}));
    EXPECT_DOUBLE_EQ(d[0].dash_phase, 2);
    EXPECT_DOUBLE_EQ(d[0].width_scale, 2);
    EXPECT_EQ(d[0].items[0].p[0], (PagePoint{20, H - 20}));
    // All zeros, a negative entry and an empty array each give a solid line with phase 0.
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_FALSE(d[i].dashes.has_value()) << i;
        EXPECT_DOUBLE_EQ(d[i].dash_phase, 0) << i;
    }
    std::string long_array = "[";
    // 65 entries is one past the longest array that is kept; 64 still passes in the next test.
    for (int i = 0; i < 65; ++i) long_array += "1 ";
    const std::vector<Drawing> too_long = drawings(long_array + "] 0 d 10 10 m 90 10 l S");
    ASSERT_EQ(too_long.size(), 1u);
    EXPECT_FALSE(too_long[0].dashes.has_value());
}

TEST(PdfDrawings, ScaledDashesAndMatrixScaleRules) {
    EXPECT_DOUBLE_EQ(matrix_scale(std::nullopt), 1.0);
    // The scale is the square root of the determinant: 2 * 8 = 16 gives 4. A determinant of 0, as
    // in 1 * 4 - 2 * 2, or an entry that is not a number falls back to 1, so the factor stays
    // usable.
    EXPECT_DOUBLE_EQ(matrix_scale(Matrix{2, 0, 0, 8, 5, 5}), 4.0);
    EXPECT_DOUBLE_EQ(matrix_scale(Matrix{1, 2, 2, 4, 0, 0}), 1.0);  // degenerate
    EXPECT_DOUBLE_EQ(matrix_scale(Matrix{NAN, 0, 0, 1, 0, 0}), 1.0);
    EXPECT_FALSE(scaled_dashes({0, 0}, 0, 1).first);
    EXPECT_FALSE(scaled_dashes({3, -2}, 0, 1).first);
    EXPECT_FALSE(scaled_dashes(std::vector<double>(65, 1.0), 0, 1).first);
    EXPECT_TRUE(scaled_dashes(std::vector<double>(64, 1.0), 0, 1).first);
    EXPECT_EQ(scaled_dashes({3, 2}, NAN, 2).second, 0.0);
}

TEST(PdfDrawings, NestedFormsComposeTheirMatrices) {
    PdfBuilder pdf;
    // each form doubles and shifts what it holds by 10
    int inner = form(pdf, "[1 1] 0 d 1 1 m 5 1 l S", "/Matrix [2 0 0 2 10 10]");
    // Built from the inside out, because each form needs the number of the one it draws; after two
    // rounds three forms are nested.
    for (int depth = 0; depth < 2; ++depth)
        inner = form(pdf, "/In Do", "/Matrix [2 0 0 2 10 10]", "/XObject << /In " + std::to_string(inner) + " 0 R >>");
    const std::vector<Drawing> d = drawings("/F1 Do", "/XObject << /F1 " + std::to_string(inner) + " 0 R >>", pdf);
    ASSERT_EQ(d.size(), 1u);
    // x → 2(2(2x + 10) + 10) + 10 = 8x + 70
    EXPECT_EQ(d[0].items[0].p[0], (PagePoint{78, H - 78}));
    EXPECT_EQ(d[0].items[0].p[1], (PagePoint{110, H - 78}));
    // Three doublings give 8, and the dash 1 1 grows by the same factor. The shifts do not enter
    // the scale.
    EXPECT_DOUBLE_EQ(d[0].width_scale, 8);
    EXPECT_EQ(*d[0].dashes, (std::vector<double>{8, 8}));
}

TEST(PdfDrawings, ItemsAreCutToTheClip) {
    // the page box is the outer clip, widened by 0.05
    const std::vector<Drawing> edge = drawings("-10 792 m 100 792 l S");
    ASSERT_EQ(edge.size(), 1u);
    // The line starts 10 points left of the page and is cut at the widened edge, 0 - 0.05. User y
    // 792 is 842 - 792 = 50 from the top.
    EXPECT_NEAR(edge[0].items[0].p[0].x, -0.05, 1e-9);
    EXPECT_EQ(edge[0].items[0].p[1], (PagePoint{100, 50}));

    // a clip from 100 to 200: a line on its edge stays, 0.06 outside goes
    const std::vector<Drawing> clipped = drawings(
        "100 100 100 100 re W n 100 120 m 100 180 l S 99.94 120 m 99.94 180 l S 50 150 m 250 150 l S");
    // The widened clip runs from 99.95 to 200.05. The line at x 100 is inside, the one at 99.94 is
    // dropped, and the one from 50 to 250 is cut at both ends, which leaves two records.
    ASSERT_EQ(clipped.size(), 2u);
    EXPECT_EQ(clipped[0].items[0].p[0].x, 100);
    EXPECT_NEAR(clipped[1].items[0].p[0].x, 99.95, 1e-9);
    EXPECT_NEAR(clipped[1].items[0].p[1].x, 200.05, 1e-9);

    // a curve across the edge is kept whole; one wholly outside is dropped
    const std::vector<Drawing> curves = drawings(
        "100 100 100 100 re W n 150 150 m 200 200 250 200 300 150 c S 300 300 m 310 310 320 310 330 300 c S");
    ASSERT_EQ(curves.size(), 1u);
    // The end point at x 300 lies beyond the clip's 200 and is still reported, since a curve is
    // not cut at the edge.
    EXPECT_EQ(curves[0].items[0].p[3], (PagePoint{300, H - 150}));
}

TEST(PdfDrawings, DisjointClipsDropTheObjectAndAFormWithAllItHolds) {
    PdfBuilder pdf;
    const int inner = form(pdf, "10 10 m 500 500 l S 20 10 m 500 500 l S");
    // The clips 0 to 100 and 200 to 300 share no area, so nothing inside q … Q is reported,
    // although the lines cross both squares. Q brings back the page's clip, and the last line is
    // the one record left.
    const std::vector<Drawing> d = drawings(
        "q 0 0 100 100 re W n 200 200 100 100 re W n 0 0 m 400 400 l S /F1 Do Q 0 0 m 50 50 l S",
        "/XObject << /F1 " + std::to_string(inner) + " 0 R >>", pdf);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].items[0].p[1], (PagePoint{50, H - 50}));
}

TEST(PdfDrawings, NothingInsideTilingPatterns) {
    PdfBuilder pdf;
    const int pattern = pdf.add_stream("0 0 m 10 10 l S",
                                       "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 "
                                       "/BBox [0 0 10 10] /XStep 10 /YStep 10 /Resources << >>");
    // How many records the filled rectangle gives is left open: the test asks that no item has the
    // tile's (10, 10) as its second point and that the last record is the page's own line, ending
    // at user (10, 0).
    const std::vector<Drawing> d = drawings("/Pattern cs /P1 scn 0 0 100 100 re f 0 0 m 10 0 l S",
                                            "/Pattern << /P1 " + std::to_string(pattern) + " 0 R >>", pdf);
    // the tile's line is not a path of the page
    for (const Drawing& x : d)
        for (const PathItem& item : x.items) EXPECT_NE(item.p[1], (PagePoint{10, H - 10}));
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d.back().items[0].p[1], (PagePoint{10, H}));
}

namespace {

/// A PDF whose layers are named by `names` (PDF string syntax, so raw bytes
/// can be given), the layers in `off` (object references) off by default.
/// Its resources name the layers /L0, /L1, …, a membership dictionary over
/// all of them /M, one without members /E, and a form /F1 that marks its
/// second line with the last layer.
std::vector<Drawing> layered(const std::vector<std::string>& names, const std::string& content,
                             const std::string& off = "", std::optional<Pixmap>* picture = nullptr) {
    PdfBuilder pdf;
    std::vector<std::string> refs;
    std::string all;
    std::string properties;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The layers are the first objects added, so a caller can name them in off by number; 3 0
        // R is the first layer.
        refs.push_back(std::to_string(pdf.add("<< /Type /OCG /Name " + names[i] + " >>")) + " 0 R");
        all += refs.back() + " ";
        properties += "/L" + std::to_string(i) + " " + refs.back() + " ";
    }
    pdf.catalog_entries = "/OCProperties << /OCGs [" + all + "] /D << /Order [" + all + "] /OFF [" + off + "] >> >>";
    const int membership = pdf.add("<< /Type /OCMD /OCGs [" + all + "] >>");
    const int empty_membership = pdf.add("<< /Type /OCMD >>");
    // Uses refs.back(), so names must not be empty. The form's first line has no mark of its own
    // and takes the layer in force where the form is called.
    const int on_layer = form(pdf, "10 700 m 90 700 l S /OC /Last BDC 10 710 m 90 710 l S EMC", "",
                              "/Properties << /Last " + refs.back() + " >>");
    properties += "/M " + std::to_string(membership) + " 0 R /E " + std::to_string(empty_membership) + " 0 R";
    TempDir tmp;
    pdf.add_page(content, "/MediaBox [0 0 595 842] /Resources << /Properties << " + properties +
                              " >> /XObject << /F1 " + std::to_string(on_layer) + " 0 R >> >>");
    PdfDocument doc = open(tmp.write("l.pdf", pdf));
    if (picture) *picture = doc[0].get_pixmap();
    return doc[0].get_drawings();
}

} // namespace

TEST(PdfLayers, NamesNestAndTheInnermostNamedOneWins) {
    const std::vector<Drawing> d = layered(
        {"(A)", "(B)"},
        "0 0 m 1 1 l S "                                              // no layer
        "/OC /L0 BDC 0 0 m 2 2 l S /OC /E BDC 0 0 m 3 3 l S EMC "     // A, then A inside an unnamed mark
        "/OC /L1 BDC 0 0 m 4 4 l S EMC EMC "                          // B inside A
        "/Span << /Name (X) >> BDC 0 0 m 5 5 l S EMC "                // another tag names nothing
        "/OC /M BDC 0 0 m 6 6 l S EMC "                               // membership without a name: none
        "/Artifact BMC 0 0 m 7 7 l S EMC "                            // a bare tag: none
        "/OC /L0 BDC /F1 Do EMC");                                    // form on A; its own mark B
    ASSERT_EQ(d.size(), 9u);
    // One entry per line in drawing order. /E has no name, so its line falls back to the A around
    // it. /F1 is called inside A: its first line inherits A, and its second is under the form's
    // own mark for the last layer, B.
    const std::vector<std::optional<std::string>> expected = {std::nullopt, "A",          "A", "B", std::nullopt,
                                                              std::nullopt, std::nullopt, "A", "B"};
    for (std::size_t i = 0; i < d.size(); ++i) EXPECT_EQ(d[i].ocg, expected[i]) << i;
}

TEST(PdfLayers, NamesAreReadFromTheirBytesInEitherEncoding) {
    struct Case {
        const char* raw;
        const char* expected;
    };
    // The first two and the last spell the same name as UTF-16 with its byte order mark, Shift_JIS
    // and unmarked UTF-8, so the encoding has to be told from the bytes themselves.
    for (const Case& c : {Case{"<FEFF58C182AF>", "壁芯"}, Case{"<95C79063>", "壁芯"}, Case{"(Walls)", "Walls"},
                          Case{"<EFBBBFE5A381>", "壁"}, Case{"<E5A381E88AAF>", "壁芯"}}) {
        const std::vector<Drawing> d = layered({c.raw}, "/OC /L0 BDC 0 0 m 9 9 l S EMC");
        ASSERT_FALSE(d.empty()) << c.raw;
        EXPECT_EQ(d[0].ocg, std::optional<std::string>(c.expected)) << c.raw;
    }
}

TEST(PdfLayers, DecodingRules) {
    struct Case {
        std::string raw;
        std::string expected;
    };
    // A byte order mark is obeyed in either direction and left out of the result. FF 80 FF fits
    // none of the encodings, so its bytes are taken one by one as code points: U+00FF, U+0080,
    // U+00FF.
    for (const Case& c : {Case{"", ""}, Case{"\xFE\xFF\x58\xC1\x82\xAF", "壁芯"}, Case{"\xFF\xFE\xC1\x58\xAF\x82", "壁芯"},
                          Case{"\x95\xC7\x90\x63", "壁芯"}, Case{"plain", "plain"},
                          Case{"\xE5\xA3\x81", "壁"}, Case{"\xFE\xFF\xD8\x00", "\xEF\xBF\xBD"},
                          Case{"\xFF\x80\xFF", "\xC3\xBF\xC2\x80\xC3\xBF"}}) {
        EXPECT_EQ(decode_pdf_text_string(c.raw), c.expected);
    }
}

TEST(PdfLayers, ALayerOffByDefaultIsListedButNotShown) {
    std::optional<Pixmap> picture;
    const std::vector<Drawing> d =
        layered({"(Hidden)"}, "/OC /L0 BDC 0 0 1 rg 0 0 595 842 re f EMC", "3 0 R", &picture);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].ocg, std::optional<std::string>("Hidden"));
    ASSERT_TRUE(picture.has_value());
    // the default view leaves it out: the page stays white
    EXPECT_GT(picture->samples[3 * 300 * picture->width + 300], 200);
    EXPECT_GT(picture->samples[3 * 300 * picture->width + 302], 200);
}

TEST(PdfImages, BoxesOfImagesInUnrotatedSpace) {
    TempDir tmp;
    PdfBuilder pdf;
    const int image = pdf.add_stream("\xFF", "/Type /XObject /Subtype /Image /Width 1 /Height 1 "
                                             "/ColorSpace /DeviceGray /BitsPerComponent 8");
    const int holder = form(pdf, "q 100 0 0 50 10 20 cm /Im1 Do Q", "/Matrix [1 0 0 1 100 0]",
                            "/XObject << /Im1 " + std::to_string(image) + " 0 R >>");
    pdf.add_page("q 100 0 0 50 10 20 cm /Im1 Do Q /F1 Do",
                 "/MediaBox [0 0 595 842] /Resources << /XObject << /Im1 " + std::to_string(image) + " 0 R /F1 " +
                     std::to_string(holder) + " 0 R >> >>");
    PdfDocument doc = open(tmp.write("img.pdf", pdf));
    const std::vector<ImageBox> boxes = doc[0].get_image_info();
    ASSERT_EQ(boxes.size(), 2u);
    // An image fills the unit square, which the matrix 100 0 0 50 10 20 maps to x 10 to 110 and y
    // 20 to 70. With y turned round, the top is H - 70 and the bottom H - 20. The form adds 100 to
    // x for the second box.
    EXPECT_EQ(boxes[0].bbox, (Rect{10, H - 70, 110, H - 20}));
    EXPECT_EQ(boxes[1].bbox, (Rect{110, H - 70, 210, H - 20}));
    EXPECT_TRUE(doc[0].get_drawings().empty());
    EXPECT_TRUE(doc[0].get_text().empty());
}
