// Fill hatches and the take-over of PDF layers, dashes and line widths, run
// through whole conversions of small PDFs made for the purpose: what a fill
// becomes, that a ring keeps its hole, where the entities land, and that a
// take-over failing half-way leaves the drawing as the options off would.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dxf/entities/hatch.h"
#include "dxf/named/table_rows.h"
#include "modules/pdf/pdf_vectorizer/fill_hatch.h"
#include "modules/pdf/pdf_vectorizer/pdf_attributes.h"
#include "modules/pdf/pdf_vectorizer/post_stages.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"
#include "tests/modules/pdf/pdf_vectorizer/pipeline_helpers.h"

namespace pelmio::pdf_vectorizer {
namespace {

using test::PdfBuilder;
using test::TempDir;

/// A one-page A4 PDF whose optional-content layers are named `names` (PDF
/// string syntax) and reached as /L0, /L1, … from `content`; /F1 is Helvetica.
std::string layered_pdf(const TempDir& tmp, const std::vector<std::string>& names, const std::string& content,
                        const std::string& file = "l.pdf") {
    // Each layer becomes its own object, and its reference goes into two strings: `all` for the
    // document's list of layers, `properties` for the page resource names that BDC looks up. A
    // name missing from the second would leave "/OC /L0 BDC" in the content without a layer behind
    // it. The names go in unescaped, so a caller passes the parentheses too, as in "(Walls)".
    PdfBuilder pdf;
    std::string all, properties;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string ref = std::to_string(pdf.add("<< /Type /OCG /Name " + names[i] + " >>")) + " 0 R";
        all += ref + " ";
        properties += "/L" + std::to_string(i) + " " + ref + " ";
    }
    // With no names the catalog gets no /OCProperties at all, so the PDF has no optional content
    // rather than an empty list of it. The fill tests rely on this for a plain page.
    if (!names.empty()) pdf.catalog_entries = "/OCProperties << /OCGs [" + all + "] /D << /Order [" + all + "] >> >>";
    const int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    pdf.add_page(content, "/MediaBox [0 0 595 842] /Resources << /Properties << " + properties + " >> /Font << /F1 " +
                              std::to_string(font) + " 0 R >> >>");
    return tmp.write(file, pdf);
}

// Fixing the scale makes the expected sizes exact: a length on paper times `n` is the length in
// the drawing. The shape check is off because these tests compare entities and attributes, not its
// grade.
ConvertOptions unchecked_at(double n) {
    ConvertOptions o;
    o.scale_override = n;
    o.shape_check = false;
    return o;
}

std::string layer_of(const dxf::EntityPtr& e) { return std::string(e->layer()); }

// An empty result means that the entity holds no value of its own, which the tests keep apart from
// a stored value such as 35.
std::optional<std::int64_t> int_attr(const dxf::EntityPtr& e, dxf::CommonAttr attr) {
    return e->attribs().get_int(attr);
}

// The cast to a reference throws std::bad_cast for another entity type, so pass only what
// query_type("HATCH") returned. The result refers into the document and must not outlive it.
const dxf::Hatch& hatch(const dxf::EntityPtr& e) { return dynamic_cast<const dxf::Hatch&>(*e); }

/// What the take-over may change, entity by entity and table by table.
std::vector<std::string> attributes_of(const dxf::Document& doc) {
    // Entities come first in modelspace order, then layers, then linetypes. Comparing two such
    // lists therefore also catches a changed order, an extra row or a missing one. Coordinates are
    // not part of it, so equal lists say nothing about geometry.
    std::vector<std::string> out;
    // An absent value is written as "-", so that it differs from every number, including a stored
    // 0.
    const auto num = [](const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : std::string("-"); };
    for (const dxf::EntityPtr& e : doc.modelspace())
        out.push_back(e->dxftype() + "|" + layer_of(e) + "|" + std::string(e->linetype()) + "|" +
                      num(int_attr(e, dxf::ATTR_LINEWEIGHT)) + "|" + num(int_attr(e, dxf::ATTR_TRUE_COLOR)) + "|" +
                      num(int_attr(e, dxf::ATTR_COLOR)));
    // The cast is there to reach the tables from a const document; the loops below only read the
    // rows.
    auto& d = const_cast<dxf::Document&>(doc);
    for (const dxf::RowPtr& row : d.layers()) {
        const dxf::Layer layer(row);
        out.push_back("LAYER|" + row->name() + "|" + std::to_string(layer.lineweight()) + "|" +
                      num(layer.true_color()));
    }
    // Linetypes are compared by name alone: a row left behind by a take-over shows up, a changed
    // pattern under the same name does not.
    for (const dxf::RowPtr& row : d.linetypes()) out.push_back("LTYPE|" + row->name());
    return out;
}

// ---- fill hatches ------------------------------------------------------------

TEST(PdfFillHatch, NearWhiteIsSkippedAndGreyGoesOnItsFillLayer) {
    TempDir tmp;
    struct Case {
        const char* grey;
        int hatches, white;
        const char* layer;
    };
    // Grey 0.5 is 127.5 of 255 and rounds to 128, hence 808080 in the layer name. Grey 0.97 is
    // about 247 of 255 and already counts as white, so it must raise the skipped count instead of
    // the hatch count.
    for (const Case& c : {Case{"0.97", 0, 1, nullptr}, Case{"0.5", 1, 0, "PDF_FILL_808080"}}) {
        const std::string pdf = layered_pdf(tmp, {}, std::string(c.grey) + " g 100 100 200 100 re f");
        ConvertOptions o = unchecked_at(100);
        o.fill_hatch = true;
        const Converted r = run(pdf, tmp.dir / "f.dxf", o);
        ASSERT_TRUE(r.result.success) << c.grey;
        EXPECT_EQ(r.result.stats["fill_hatches"], c.hatches) << c.grey;
        EXPECT_EQ(r.result.stats["fill_hatch_white_skipped"], c.white) << c.grey;
        const auto hatches = r.doc->modelspace().query_type("HATCH");
        ASSERT_EQ(hatches.size(), static_cast<std::size_t>(c.hatches)) << c.grey;
        // The white case has no hatch, so the checks that index hatches[0] must not be reached.
        if (!c.layer) continue;
        EXPECT_EQ(layer_of(hatches[0]), c.layer);
        EXPECT_TRUE(hatch(hatches[0]).is_solid());
        // Colour index 256 means by layer in DXF. The true colour is expected on the entity as
        // well as on its layer, so both places are checked.
        EXPECT_EQ(hatches[0]->color(), 256);
        EXPECT_EQ(int_attr(hatches[0], dxf::ATTR_TRUE_COLOR), 0x808080);
        EXPECT_EQ(dxf::Layer(r.doc->layers().get(c.layer)).true_color(), 0x808080);
        // 200 × 100 points at 1:100, in real millimetres
        ASSERT_EQ(hatch(hatches[0]).paths.size(), 1u);
        // The limits start the wrong way round, so the first vertex sets both of them.
        double x0 = 1e18, x1 = -1e18;
        for (const dxf::HatchVertex& v : hatch(hatches[0]).paths[0].vertices) {
            x0 = std::min(x0, v.x);
            x1 = std::max(x1, v.x);
        }
        // 200 pt is about 70.56 mm on paper and so about 7055.6 mm in the drawing.
        EXPECT_NEAR(x1 - x0, 200 * PT_TO_MM * 100, 1e-6);
    }
}

TEST(PdfFillHatch, AreasBelowAPaperTwentiethOfASquareMillimetreAreDropped) {
    TempDir tmp;
    // at 1:100, 400 mm² real is 0.04 mm² on paper and 600 mm² is 0.06 mm²
    struct Case {
        double real_mm2;
        int hatches;
    };
    for (const Case& c : {Case{400, 0}, Case{600, 1}}) {
        // This goes backwards from the real area to the page: 400 mm² is a side of 20 mm, 0.2 mm
        // on paper at 1:100, about 0.567 pt. For 600 mm² the side is about 0.694 pt. The two cases
        // lie on either side of the 0.05 mm² limit.
        const double side_pt = std::sqrt(c.real_mm2) / 100 / PT_TO_MM;
        char content[128];
        std::snprintf(content, sizeof content, "0.5 g 100 100 %.6f %.6f re f", side_pt, side_pt);
        ConvertOptions o = unchecked_at(100);
        o.fill_hatch = true;
        const Converted r = run(layered_pdf(tmp, {}, content), tmp.dir / "a.dxf", o);
        ASSERT_TRUE(r.result.success);
        EXPECT_EQ(r.result.stats["fill_hatches"], c.hatches) << c.real_mm2;
        EXPECT_EQ(r.doc->modelspace().query_type("HATCH").size(), static_cast<std::size_t>(c.hatches));
    }
}

TEST(PdfFillHatch, FilledAndStrokedPathGivesHatchAndOutlineOnlyWithFills) {
    TempDir tmp;
    const std::string pdf = layered_pdf(tmp, {}, "0.5 g 0.5 G 1 w 100 100 200 100 re B");
    // The operator B fills and strokes the same rectangle in the same grey. With fills on, the
    // four sides must survive beside the hatch, so the core's handling of a same-coloured outline
    // depends on this option.
    for (bool fills : {true, false}) {
        ConvertOptions o = unchecked_at(100);
        o.fill_hatch = fills;
        const Converted r = run(pdf, tmp.dir / "fs.dxf", o);
        ASSERT_TRUE(r.result.success);
        EXPECT_EQ(r.doc->modelspace().query_type("HATCH").size(), fills ? 1u : 0u);
        // with fills off the core drops a fill whose outline is of its own colour
        EXPECT_EQ(r.doc->modelspace().query_type("LINE").size(), fills ? 4u : 0u);
    }
}

TEST(PdfFillHatch, RingKeepsItsHoleAsASecondBoundaryPathOfOneHatch) {
    TempDir tmp;
    const std::string outer = "100 100 m 300 100 l 300 300 l 100 300 l h ";
    const std::string inner_ccw = "150 150 m 250 150 l 250 250 l 150 250 l h ";
    const std::string inner_cw = "150 150 m 150 250 l 250 250 l 250 150 l h ";
    struct Case {
        const char* name;
        std::string content;
        std::size_t paths;
    };
    // Under nonzero the windings add up: the outer outline gives 1, an inner one drawn the other
    // way brings the middle to 0, which is a hole, and one drawn the same way brings it to 2,
    // which is painted. Even-odd counts two crossings in either case, so the direction does not
    // matter there.
    for (const Case& c : {Case{"nonzero, inner drawn the other way", outer + inner_cw + "f", 2},
                          Case{"even-odd, both drawn the same way", outer + inner_ccw + "f*", 2},
                          Case{"even-odd, inner drawn the other way", outer + inner_cw + "f*", 2},
                          // the page paints the inside of a same-way inner outline under nonzero
                          Case{"nonzero, both drawn the same way", outer + inner_ccw + "f", 1}}) {
        ConvertOptions o = unchecked_at(100);
        o.fill_hatch = true;
        const Converted r = run(layered_pdf(tmp, {}, "0.5 g " + c.content), tmp.dir / "ring.dxf", o);
        ASSERT_TRUE(r.result.success) << c.name;
        EXPECT_EQ(r.result.stats["fill_hatches"], 1) << c.name;
        const auto hatches = r.doc->modelspace().query_type("HATCH");
        ASSERT_EQ(hatches.size(), 1u) << c.name;
        // This has to be an ASSERT, because the lines below index the paths and would read past
        // the end if the count were wrong.
        ASSERT_EQ(hatch(hatches[0]).paths.size(), c.paths) << c.name;
        // The outer boundary comes first and carries the External flag; the hole follows without
        // it. The flag is masked out, so other bits in `flags` do not affect the test.
        EXPECT_EQ(hatch(hatches[0]).paths[0].flags & dxf::HatchPath::External, dxf::HatchPath::External) << c.name;
        if (c.paths == 2) {
            EXPECT_EQ(hatch(hatches[0]).paths[1].flags & dxf::HatchPath::External, 0) << c.name;
        }
    }
}

TEST(PdfFillHatch, ShapeCheckGradesARingHatchWithItsHoleEmpty) {
    TempDir tmp;
    // a dark ring with a wide hole: were the hole painted in the check's
    // picture of the drawing, all of it would count as surplus
    const std::string ring =
        "0.2 g 100 100 m 300 100 l 300 300 l 100 300 l h 150 150 m 150 250 l 250 250 l 250 150 l h f";
    // The options are built by hand because unchecked_at would switch off the very check whose
    // result is read from the statistics here.
    ConvertOptions o;
    o.scale_override = 100;
    o.fill_hatch = true;
    const Converted r = run(layered_pdf(tmp, {}, ring), tmp.dir / "ring_shape.dxf", o);
    ASSERT_TRUE(r.result.success);
    const nlohmann::json shape = r.result.stats["shape_check"];
    EXPECT_EQ(shape.value("hatches", 0), 2) << shape.dump();  // two paths of one hatch
    EXPECT_EQ(shape.value("grade", ""), "high") << shape.dump();
}

TEST(PdfFillHatch, NestedOutlinesMakeIslandsAndSideBySideOnesStayApart) {
    // Corners are listed counter-clockwise with y up, and reversing the list turns the direction
    // without moving the square. Direction is what the nonzero cases below depend on.
    const auto square = [](double x, double y, double s, bool ccw) {
        std::vector<Point> ring = {{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}};
        if (!ccw) std::reverse(ring.begin(), ring.end());
        return ring;
    };
    // a square, its hole, an island in the hole, and a square beside them
    const std::vector<std::vector<Point>> outlines = {square(0, 0, 100, true), square(10, 10, 80, true),
                                                      square(30, 30, 40, true), square(200, 0, 50, true)};
    // Each inner list is one area by index into `outlines`, the outer boundary first and its holes
    // after it. Under even-odd, square 1 lies at depth one and is a hole of 0, while square 2 lies
    // at depth two and starts an area of its own. The order of the areas is compared too.
    EXPECT_EQ(fill_areas(outlines, true), (std::vector<std::vector<std::size_t>>{{0, 1}, {2}, {3}}));
    // nonzero: all drawn the same way paint the whole square
    EXPECT_EQ(fill_areas(outlines, false), (std::vector<std::vector<std::size_t>>{{0}, {3}}));
    const std::vector<std::vector<Point>> turning = {square(0, 0, 100, true), square(10, 10, 80, false),
                                                     square(30, 30, 40, true)};
    // The windings from outside in are 1, 0 and 1, so nonzero gives a hole and an island here,
    // just as even-odd does for squares that all turn the same way.
    EXPECT_EQ(fill_areas(turning, false), (std::vector<std::vector<std::size_t>>{{0, 1}, {2}}));
}

TEST(PdfFillHatch, TurnedPageHatchesItsFillAsThePageIsShown) {
    TempDir tmp;
    PdfBuilder pdf;
    pdf.add_page("0.5 g 100 100 200 100 re f", "/MediaBox [0 0 595 842] /Rotate 90");
    ConvertOptions o = unchecked_at(1);
    o.fill_hatch = true;
    const Converted r = run(tmp.write("turned.pdf", pdf), tmp.dir / "turned.dxf", o);
    ASSERT_TRUE(r.result.success);
    const auto hatches = r.doc->modelspace().query_type("HATCH");
    ASSERT_EQ(hatches.size(), 1u);
    // Both axes are measured, since a fill that ignored the rotation would have the same area and
    // differ only in which side is the longer one.
    double x0 = 1e18, x1 = -1e18, y0 = 1e18, y1 = -1e18;
    for (const dxf::HatchVertex& v : hatch(hatches[0]).paths[0].vertices) {
        x0 = std::min(x0, v.x), x1 = std::max(x1, v.x);
        y0 = std::min(y0, v.y), y1 = std::max(y1, v.y);
    }
    // the 200 × 100 pt rectangle stands upright on the turned sheet, inside it
    EXPECT_NEAR(x1 - x0, 100 * PT_TO_MM, 1e-6);
    EXPECT_NEAR(y1 - y0, 200 * PT_TO_MM, 1e-6);
    // The sheet as shown is 842 pt wide and 595 pt tall, with its lower left corner at the origin.
    // The rectangle lands at x from 100 to 200 pt and y from 295 to 395 pt before conversion to
    // millimetres. A hatch turned without the matching shift would fall outside these bounds.
    EXPECT_GE(x0, 0);
    EXPECT_LE(x1, 842 * PT_TO_MM);
    EXPECT_GE(y0, 0);
    EXPECT_LE(y1, 595 * PT_TO_MM);
}

TEST(PdfFillHatch, HatchesComeBeforeEveryLine) {
    TempDir tmp;
    const std::string pdf =
        layered_pdf(tmp, {}, "0 G 1 w 50 50 m 500 50 l S 0.5 g 100 100 200 100 re f 0 G 50 600 m 500 700 l S "
                             "0.2 g 100 300 m 300 300 l 200 400 l h f");
    ConvertOptions o = unchecked_at(100);
    o.fill_hatch = true;
    const Converted r = run(pdf, tmp.dir / "order.dxf", o);
    ASSERT_TRUE(r.result.success);
    // The page paints line, fill, line, fill, so keeping page order would fail. Listing the whole
    // modelspace also shows that nothing else was written to it.
    std::vector<std::string> types;
    for (const dxf::EntityPtr& e : r.doc->modelspace()) types.push_back(e->dxftype());
    EXPECT_EQ(types, (std::vector<std::string>{"HATCH", "HATCH", "LINE", "LINE"}));
}

// ---- the take-over -----------------------------------------------------------

TEST(PdfTakeOver, PageWithoutLayersMovesNothing) {
    TempDir tmp;
    const std::string pdf =
        layered_pdf(tmp, {}, "1 0 0 RG 1 w 100 100 m 300 100 l S 0 0 1 RG 2 w 100 200 m 300 250 l S");
    // The run with the option off is the reference. The two lines differ in colour and width, so
    // they give the comparison more than one layer to go wrong on.
    const Converted off = run(pdf, tmp.dir / "off.dxf", unchecked_at(100));
    ConvertOptions o = unchecked_at(100);
    o.use_pdf_layers = true;
    const Converted on = run(pdf, tmp.dir / "on.dxf", o);
    ASSERT_TRUE(off.result.success && on.result.success);
    EXPECT_EQ(on.result.stats["pdf_layers"], 0);
    EXPECT_EQ(on.result.stats["pdf_layer_entities"], 0);
    EXPECT_EQ(on.result.stats["pdf_layer_empty_removed"], 0);
    EXPECT_EQ(attributes_of(*on.doc), attributes_of(*off.doc));
}

TEST(PdfTakeOver, EmptiedColourLayerGoesWhilePdfTextStays) {
    TempDir tmp;
    // the third layer's name leaves nothing usable: its line stays on its colour layer
    const std::string pdf = layered_pdf(tmp, {"(Walls)", "(Notes:1)", "( _ )"},
                                        "/OC /L0 BDC 0 G 1 w 100 100 m 300 100 l S 100 150 m 300 150 l S EMC "
                                        "0 G 2 w 100 500 m 300 500 l S "
                                        "/OC /L2 BDC 0 G 2 w 100 560 m 300 600 l S EMC "
                                        "/OC /L1 BDC BT /F1 10 Tf 100 300 Td (AB) Tj ET EMC");
    ConvertOptions o = unchecked_at(100);
    o.use_pdf_layers = true;
    const Converted r = run(pdf, tmp.dir / "t.dxf", o);
    ASSERT_TRUE(r.result.success);
    // Only layers with a usable name are counted, and the colon in "Notes:1" is replaced by an
    // underscore. The third name is counted separately as unusable.
    EXPECT_EQ(r.result.stats["pdf_layers"], 2);
    EXPECT_EQ(r.result.stats["pdf_layer_names"], (std::vector<std::string>{"Walls", "Notes_1"}));
    // These are the two lines of Walls and the text of Notes_1. The line under the unusable name
    // was not moved and is not counted.
    EXPECT_EQ(r.result.stats["pdf_layer_entities"], 3);
    EXPECT_EQ(r.result.stats["pdf_layer_unusable_names"], 1);
    EXPECT_EQ(r.result.stats["pdf_layer_empty_removed"], 1);
    // At 1 pt, about 0.35 mm, both black lines of Walls started on this colour layer, and moving
    // them emptied it. It is the one layer counted as removed.
    EXPECT_FALSE(r.doc->layers().has("PDF_000000_035"));
    EXPECT_TRUE(r.doc->layers().has("PDF_000000_071"));  // its line had no PDF layer
    // The only text has moved to Notes_1, so this layer is empty too, yet it is kept and not
    // counted among the removed ones.
    EXPECT_TRUE(r.doc->layers().has("PDF_TEXT"));
    for (const dxf::EntityPtr& e : r.doc->modelspace().query_type("TEXT")) {
        EXPECT_EQ(layer_of(e), "Notes_1");
        EXPECT_EQ(e->color(), 7);
    }
    std::map<std::string, int> lines_on;
    for (const dxf::EntityPtr& e : r.doc->modelspace().query_type("LINE")) ++lines_on[layer_of(e)];
    // The 2 pt layer holds one line drawn outside any PDF layer and one whose layer name was
    // unusable.
    EXPECT_EQ(lines_on, (std::map<std::string, int>{{"Walls", 2}, {"PDF_000000_071", 2}}));
}

TEST(PdfTakeOver, LayerTakesItsMostCommonColourAndLinesKeepTheirOwn) {
    TempDir tmp;
    std::string content = "/OC /L0 BDC 1 w ";
    // Ten blue lines come before thirty red ones, so a rule that took the first colour seen would
    // give blue and fail.
    for (int i = 0; i < 40; ++i)
        content += std::string(i < 10 ? "0 0 1 RG " : "1 0 0 RG ") + "100 " + std::to_string(100 + 12 * i) + " m 300 " +
                   std::to_string(100 + 12 * i) + " l S ";
    content += "EMC";
    ConvertOptions o = unchecked_at(100);
    o.use_pdf_layers = true;
    const Converted r = run(layered_pdf(tmp, {"(Mixed)"}, content), tmp.dir / "c.dxf", o);
    ASSERT_TRUE(r.result.success);
    // the blue lines are counted first, the red ones more often
    EXPECT_EQ(dxf::Layer(r.doc->layers().get("Mixed")).true_color(), 0xFF0000);
    std::map<std::int64_t, int> colours;
    for (const dxf::EntityPtr& e : r.doc->modelspace().query_type("LINE")) {
        EXPECT_EQ(layer_of(e), "Mixed");
        // A line without a true colour of its own would be counted under -1, a key that the
        // expected map does not have.
        ++colours[int_attr(e, dxf::ATTR_TRUE_COLOR).value_or(-1)];
    }
    EXPECT_EQ(colours, (std::map<std::int64_t, int>{{0x0000FF, 10}, {0xFF0000, 30}}));
    // Both colour layers, the blue one and the red one, lost all their lines to Mixed.
    EXPECT_EQ(r.result.stats["pdf_layer_empty_removed"], 2);
}

TEST(PdfTakeOver, LayerTakesItsMostCommonLineweight) {
    TempDir tmp;
    // 0.35 mm is 0.99213 pt, 0.50 mm 1.41732 pt
    const std::string lines = "0.99213 w 100 100 m 300 100 l S 100 150 m 300 150 l S 100 200 m 300 200 l S "
                              "1.41732 w 100 250 m 300 250 l S ";
    struct Case {
        const char* name;
        bool layers;
        const char* layer_of_thin;
        std::vector<std::optional<std::int64_t>> own;  ///< each line's own lineweight, page order
    };
    // On the PDF layer 35 is counted three times against one 50, so the layer takes 35. On the
    // colour layers the 0.50 mm line sits on a different layer, and the layer checked here holds
    // the thin lines only. Lineweights are in hundredths of a millimetre.
    for (const Case& c : {Case{"PDF layer", true, "Plan", {35, 35, 35, 50}},
                          Case{"colour layers", false, "PDF_000000_035", {std::nullopt, std::nullopt, std::nullopt,
                                                                          std::nullopt}}}) {
        ConvertOptions o = unchecked_at(100);
        o.use_pdf_layers = c.layers;
        o.keep_lineweights = true;
        const Converted r = run(layered_pdf(tmp, {"(Plan)"}, "/OC /L0 BDC 0 G " + lines + "EMC"), tmp.dir / "w.dxf", o);
        ASSERT_TRUE(r.result.success) << c.name;
        EXPECT_EQ(dxf::Layer(r.doc->layers().get(c.layer_of_thin)).lineweight(), 35) << c.name;
        std::vector<std::optional<std::int64_t>> own;
        for (const dxf::EntityPtr& e : r.doc->modelspace().query_type("LINE"))
            own.push_back(int_attr(e, dxf::ATTR_LINEWEIGHT));
        EXPECT_EQ(own, c.own) << c.name;
        // All four lines count in both cases, including those that get their width from the layer
        // and hold no value of their own.
        EXPECT_EQ(r.result.stats["lineweight_entities"], 4) << c.name;
        EXPECT_EQ(r.result.stats["lineweight_values"], (std::vector<int>{35, 50})) << c.name;
        EXPECT_EQ(r.result.stats["lineweight_thin"], 0) << c.name;
    }
    // the moved lines carry their own lineweight; on the colour layers each
    // layer holds one width, so every line stays by layer
}

TEST(PdfTakeOver, TwoDashPatternsGiveTwoLinetypesAndSolidNone) {
    TempDir tmp;
    const std::string pdf = layered_pdf(tmp, {},
                                        "0 G 1 w [6 3] 0 d 100 100 m 300 100 l S [3 3] 0 d 100 200 m 300 200 l S "
                                                 "[] 0 d 100 300 m 300 300 l S");
    ConvertOptions o = unchecked_at(50);
    o.keep_dashes = true;
    const Converted r = run(pdf, tmp.dir / "d.dxf", o);
    ASSERT_TRUE(r.result.success);
    EXPECT_EQ(r.result.stats["dash_linetypes"], 2);
    EXPECT_EQ(r.result.stats["dash_entities"], 2);
    std::vector<std::string> linetypes;
    for (const dxf::EntityPtr& e : r.doc->modelspace().query_type("LINE")) linetypes.emplace_back(e->linetype());
    // The linetype name is built from the dash lengths in points. The empty array "[]" ends
    // dashing in PDF, so the third line must stay by layer instead of inheriting the pattern
    // before it.
    EXPECT_EQ(linetypes, (std::vector<std::string>{"PDF_DASH_6_3", "PDF_DASH_3_3", "BYLAYER"}));
    const dxf::RowPtr six = r.doc->linetypes().get("PDF_DASH_6_3");
    // std::get throws if the row holds another type under this key, so the test checks the stored
    // type along with the text. The description keeps the lengths in points, while the pattern
    // itself is scaled: 9 pt at 1:50 is 158.75 mm.
    EXPECT_EQ(std::get<std::string>(*six->get("description")), "PDF dash 6 3 pt");
    // the pattern is the paper length times the scale
    EXPECT_NEAR(std::get<double>(*six->get("total_pattern_length")), 9 * PT_TO_MM * 50, 1e-9);
}

/// The take-over failing at each of its steps leaves every entity, layer
/// and linetype as a conversion with the options off has them.
TEST(PdfTakeOver, FailureHalfWaySavesAsWithTheOptionsOff) {
    TempDir tmp;
    const std::string pdf =
        layered_pdf(tmp, {"(Walls)"},
                    "/OC /L0 BDC 1 0 0 RG 1 w [6 3] 0 d 100 100 m 300 100 l S "
                    "[] 0 d 0 0 1 RG 2 w 100 200 m 300 260 l S "
                    "BT /F1 10 Tf 100 300 Td (AB) Tj ET 0.5 g 100 400 100 100 re f EMC "
                    "0 G 0.5 w 100 600 m 300 650 l S");
    // Fills stay on in the reference and in every failing run, so the hatch is part of the
    // comparison and only the three take-over options differ.
    ConvertOptions off = unchecked_at(100);
    off.fill_hatch = true;
    const Converted plain = run(pdf, tmp.dir / "off.dxf", off);
    ASSERT_TRUE(plain.result.success);
    // These names must match the ones the stage reports to its checkpoint. If one were never
    // reached, nothing would be thrown, and the check of the error text would fail for that step.
    // The later steps matter most, since by then earlier changes have to be undone.
    for (const char* step : {"layers", "layer_removal", "dashes", "layer_lineweights", "entity_lineweights"}) {
        // Each step gets a fresh stage object, so neither the checkpoint nor any state of an
        // earlier failure carries over.
        auto attributes = std::make_shared<PdfAttributes>();
        attributes->checkpoint = [step](std::string_view reached) {
            if (reached == step) throw std::runtime_error("injected");
        };
        ConversionStages stages;
        stages.attributes = attributes;
        ConvertOptions o = off;
        o.use_pdf_layers = o.keep_dashes = o.keep_lineweights = true;
        const Converted r = run(pdf, tmp.dir / "failed.dxf", o, stages);
        // A failed take-over must not fail the conversion: the exception ends up as an entry in
        // the statistics and as the last warning, and the drawing is still delivered.
        ASSERT_TRUE(r.result.success) << step;
        EXPECT_EQ(r.result.stats.value("pdf_attributes_error", ""), "Error: injected") << step;
        EXPECT_EQ(attributes_of(*r.doc), attributes_of(*plain.doc)) << step;
        // Calling back() on an empty vector is undefined, so the list is checked first. The text
        // searched for is Japanese for "the take-over failed".
        ASSERT_FALSE(r.result.warnings.empty());
        EXPECT_NE(r.result.warnings.back().find("引き継ぎに失敗しました"), std::string::npos) << step;
    }
    // and without the failure the same run does take the attributes over
    ConvertOptions o = off;
    o.use_pdf_layers = o.keep_dashes = o.keep_lineweights = true;
    const Converted taken = run(pdf, tmp.dir / "taken.dxf", o);
    ASSERT_TRUE(taken.result.success);
    // Without this the loop above would prove little, as a take-over that never changed anything
    // would pass it as well.
    EXPECT_NE(attributes_of(*taken.doc), attributes_of(*plain.doc));
    // Walls receives two lines, the text and the hatch. The last line is drawn after EMC and
    // belongs to no PDF layer.
    EXPECT_EQ(taken.result.stats["pdf_layer_entities"], 4);
}

// After the first five values 50 and 35 both stand at two. The winner is 50 because it was added
// first, although 35 was the first to reach two. One more 35 makes it three against two, and order
// no longer matters. An empty tally gives no value instead of a default.
TEST(PdfTakeOver, MostCommonTakesTheFirstCountedOnATie) {
    Tally<int> tally;
    EXPECT_EQ(most_common(tally), std::nullopt);
    for (int v : {50, 35, 35, 50, 18}) tally.add(v);
    EXPECT_EQ(most_common(tally), 50);
    tally.add(35);
    EXPECT_EQ(most_common(tally), 35);
}

} // namespace
} // namespace pelmio::pdf_vectorizer
