/*
 * Checks a print frame from its geometry to its storage in a drawing. Paper size and margin are in
 * millimetres and are multiplied by denom to give rectangles in drawing units, with x0, y0 as the
 * lower left corner. The text tests fix the labels and the JSON form, and the storage tests build
 * on that JSON: depending on the DXF version it goes into a header property, an XRecord or both,
 * and load turns it back into a frame. Attached frames are looked up by layout name, so the tests
 * call attach_frame before store_print_frame.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/named/dictionaries.h"
#include "modules/state/print_frame/print_frame.h"

using namespace pelmio;
using namespace pelmio::print_frame;

namespace {

// Fields not passed in keep their defaults, which the tests rely on: A3 横, a 10 mm margin,
// visible, not fitted and base_denom 0.
PrintFrame frame_at(double denom, double x0 = 0, double y0 = 0) {
    PrintFrame f;
    f.denom = denom;
    f.x0 = x0;
    f.y0 = y0;
    return f;
}

// An empty result covers a missing root dictionary, a missing key and an object under the key that
// is not an XRecord, so callers can use it to mean that no frame record was written.
std::vector<std::string> xrecord_strings(const dxf::Document& doc) {
    std::vector<std::string> out;
    const auto root = doc.rootdict();
    if (!root || !root->has(FRAME_KEY)) return out;
    const auto x = std::dynamic_pointer_cast<dxf::XRecord>(root->get_object(FRAME_KEY));
    if (!x) return out;
    for (const dxf::Tag& t : x->data()) out.push_back(t.value);
    return out;
}

/// A frame whose text is 230 characters long: long reals in every field
/// (store does not judge the values).
PrintFrame frame_of_230_characters() {
    // The length adds up as 4 x 24 characters for v, 23 for denom and 111 for keys, punctuation,
    // paper and flags. Changing a digit here, or a default in PrintFrame, shifts the 230 that the
    // chunk sizes below depend on.
    constexpr double v = -1.2345678901234567e-100;
    PrintFrame f = frame_at(1.2345678901234567e+300, v, v);
    f.margin_mm = v;
    f.base_denom = v;
    return f;
}

} // namespace

TEST(PrintFrameGeometry, PaperAndPrintRectangles) {
    struct Case { PrintFrame frame; dxf::Box paper; dxf::Box print; };
    PrintFrame a4_wide = frame_at(1);
    a4_wide.paper = "A4 縦";
    a4_wide.margin_mm = 50;
    // At 1:2 the sheet is 420 x 594 and the margin 240, more than half the width. The print
    // rectangle then shrinks to the sheet's centre (210, 297) on both axes instead of turning
    // inside out.
    PrintFrame too_wide = frame_at(2);
    too_wide.margin_mm = 50;
    too_wide.paper = "A4 縦";
    too_wide.margin_mm = 120;  // beyond the limit, as a caller may set the field directly
    // A paper name that is not known is measured as A3 横.
    PrintFrame unknown = frame_at(1);
    unknown.paper = "B4 横";
    for (const Case& c : {Case{PrintFrame{}, {0, 0, 420, 297}, {10, 10, 410, 287}},
                          Case{frame_at(100), {0, 0, 42000, 29700}, {1000, 1000, 41000, 28700}},
                          Case{a4_wide, {0, 0, 210, 297}, {50, 50, 160, 247}},
                          Case{too_wide, {0, 0, 420, 594}, {210, 297, 210, 297}},
                          Case{unknown, {0, 0, 420, 297}, {10, 10, 410, 287}}}) {
        EXPECT_EQ(c.frame.paper_rect(), c.paper) << c.frame.to_json();
        EXPECT_EQ(c.frame.print_rect(), c.print) << c.frame.to_json();
    }
}

TEST(PrintFrameGeometry, ScaleAndPaperChangesKeepTheCentre) {
    PrintFrame f;
    // At 1:1 this puts the corner at (4790, 2851.5). At 1:100 half the sheet is 21000 x 14850, so
    // the corner has to move to (-16000, -11850) for the centre to stay.
    f.move_center_to(5000, 3000);
    f.set_denom(100);
    EXPECT_DOUBLE_EQ(f.center().first, 5000);
    EXPECT_DOUBLE_EQ(f.center().second, 3000);
    f.set_paper("A1 縦");
    EXPECT_EQ(f.paper, "A1 縦");
    EXPECT_DOUBLE_EQ(f.center().first, 5000);
    EXPECT_DOUBLE_EQ(f.center().second, 3000);
    // An unknown name leaves the paper as it was, while scale and margin values out of range are
    // clamped: denom to MIN_DENOM, margin to 0..50.
    f.set_paper("B4 横");
    EXPECT_EQ(f.paper, "A1 縦");
    f.set_denom(0);
    EXPECT_EQ(f.denom, MIN_DENOM);
    f.set_margin(80);
    EXPECT_EQ(f.margin_mm, 50);
    f.set_margin(-3);
    EXPECT_EQ(f.margin_mm, 0);
}

TEST(PrintFrameGeometry, AnchorsPutTheirCornerOnThePoint) {
    struct Case { const char* anchor; double x0, y0; };
    // The offsets are the whole or half A3 sheet at 1:1, 420 x 297. An anchor that is not
    // recognised acts like 左下.
    for (const Case& c : {Case{"左下", 100, 200}, Case{"中央", 100 - 210, 200 - 148.5}, Case{"左上", 100, 200 - 297},
                          Case{"右下", 100 - 420, 200}, Case{"右上", 100 - 420, 200 - 297}, Case{"どこか", 100, 200}}) {
        PrintFrame f;
        f.anchor_at(c.anchor, 100, 200);
        EXPECT_DOUBLE_EQ(f.x0, c.x0) << c.anchor;
        EXPECT_DOUBLE_EQ(f.y0, c.y0) << c.anchor;
    }
    PrintFrame f;
    // The far edges belong to the frame.
    EXPECT_TRUE(f.contains(420, 297));
    EXPECT_FALSE(f.contains(420.001, 0));
}

TEST(FitDenom, StandardAndExactFits) {
    const std::pair<double, double> a3{420, 297};
    struct Case { Bbox box; bool standard; double expected; };
    const double big = 40000 * 1.000001;
    // A3 less 10 mm on each side leaves 400 x 277, so 40000 x 27700 needs exactly 100. A millionth
    // more width moves the standard fit up to 200, and 537.2 is rounded up to 538. A box with no
    // size, or one smaller than the sheet, gives 1.
    for (const Case& c : {Case{{0, 0, 40000, 27700}, true, 100}, Case{{0, 0, big, 27700}, true, 200},
                          Case{{0, 0, 537.2 * 400, 10}, true, 538}, Case{{0, 0, 537.2 * 400, 10}, false, 537.2},
                          Case{{5, 5, 5, 5}, true, 1}, Case{{0, 0, 30000, 20000}, true, 100},
                          Case{{0, 0, 100, 100}, true, 1}}) {
        EXPECT_NEAR(fit_denom(c.box, a3, 10, c.standard), c.expected, 1e-9) << c.box.xmax;
    }
    // Margins of 150 on both sides leave 297 - 300 = -3 of height; with no printable area the
    // result is 1.
    EXPECT_EQ(fit_denom({0, 0, 1000, 1000}, a3, 150, true), 1.0);
}

TEST(PrintFrameText, ScaleTextLabelAndPercent) {
    PrintFrame fitted = frame_at(85.75);
    fitted.fit = true;
    EXPECT_EQ(fitted.scale_text(), "1:85.75 (合わせ)");
    EXPECT_EQ(frame_at(100).scale_text(), "1:100");
    // The percentage is the base over the denom, 100 / 200 = 50%. The base comes from the argument
    // or from base_denom, and without either the label leaves the percentage out.
    EXPECT_EQ(frame_at(200).label(100.0), "A3 横 1:200 倍率 50%");
    EXPECT_EQ(frame_at(200).label(), "A3 横 1:200");
    PrintFrame based = frame_at(200);
    based.base_denom = 100;
    EXPECT_EQ(based.label(), "A3 横 1:200 倍率 50%");
    based.set_scale_percent(25);
    EXPECT_DOUBLE_EQ(based.denom, 400);
    // Zero percent would divide by zero, so it is raised to 0.01%, which gives a denom of 1000000.
    based.set_scale_percent(0);
    EXPECT_DOUBLE_EQ(based.denom, 100 / 0.0001);
}

TEST(PrintFrameJson, ExactTextForm) {
    PrintFrame f = frame_at(100, 1000, -0.1);
    f.base_denom = 1e-06;
    EXPECT_EQ(f.to_json(),
              "{\"paper\": \"A3 \\u6a2a\", \"denom\": 100.0, \"margin_mm\": 10.0, \"x0\": 1000.0, \"y0\": -0.1, "
              "\"visible\": true, \"fit\": false, \"base_denom\": 1e-06}");
    // This sum needs 17 significant digits, so the comparison fails if the writer rounds its
    // reals.
    f.x0 = 0.1 + 0.2;
    const auto back = from_json(f.to_json());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, f);
}

TEST(PrintFrameJson, ReadingRules) {
    struct Case { const char* text; bool reads; };
    // Numbers may come as strings, and missing keys take their defaults, but one value that is not
    // a finite number rejects the whole text.
    for (const Case& c : {Case{R"({"denom": Infinity})", false}, Case{R"({"denom": NaN})", false},
                          Case{R"({"denom": "Infinity"})", false}, Case{R"({"denom": "word"})", false},
                          Case{R"({"x0": "nan"})", false}, Case{R"({"margin_mm": "wide"})", false},
                          Case{R"([1, 2])", false}, Case{"not json", false}, Case{R"({})", true},
                          Case{R"({"denom": "250"})", true}}) {
        EXPECT_EQ(from_json(c.text).has_value(), c.reads) << c.text;
    }
    // Values that are readable but out of range are repaired: margin 80 becomes 50, the negative
    // base becomes 0 and the unknown paper A3 横. Words for flags are trimmed and read regardless
    // of case, and unknown keys are skipped.
    const auto f = from_json(R"({"paper": "B4 \u6a2a", "margin_mm": 80, "visible": " Off ", "fit": "yes",)"
                             R"( "denom": 5e12, "base_denom": -3, "extra": 1})");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->paper, "A3 横");
    EXPECT_EQ(f->margin_mm, 50);
    EXPECT_FALSE(f->visible);
    EXPECT_TRUE(f->fit);
    EXPECT_EQ(f->denom, MAX_DENOM);
    EXPECT_EQ(f->base_denom, 0);
    EXPECT_EQ(f->x0, 0);
    // \U+6A2A is the DXF way of writing a character and is not a JSON escape, yet it has to be
    // read as 横.
    const auto dxf_escaped = from_json(R"({"paper": "A1 \U+6A2A", "margin_mm": 0, "base_denom": false})");
    ASSERT_TRUE(dxf_escaped);
    EXPECT_EQ(dxf_escaped->paper, "A1 横");
    EXPECT_EQ(dxf_escaped->margin_mm, 0);
}

TEST(PrintFrameStore, VersionsDecideWhereTheFrameGoes) {
    const PrintFrame f = frame_of_230_characters();
    ASSERT_EQ(f.to_json().size(), 230u) << f.to_json();

    auto r12 = dxf::new_document(dxf::R12);
    EXPECT_FALSE(store(f, *r12));
    EXPECT_TRUE(xrecord_strings(*r12).empty());

    auto r2000 = dxf::new_document(dxf::R2000);
    EXPECT_TRUE(store(f, *r2000));
    const auto chunks = xrecord_strings(*r2000);
    // The record holds the text in pieces of at most 200 characters, here 200 + 30.
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].size(), 200u);
    EXPECT_EQ(chunks[1].size(), 30u);

    auto r2004 = dxf::new_document(dxf::R2004);
    EXPECT_TRUE(store(f, *r2004));
    EXPECT_TRUE(xrecord_strings(*r2004).empty());
    EXPECT_EQ(r2004->header().custom_get(FRAME_KEY), f.to_json());
    // a drawing first saved as R2000 keeps its record current
    dxf::add_xrecord(*r2004->rootdict(), FRAME_KEY);
    // With a record already present, store writes both places, and the header property is replaced
    // rather than added a second time.
    EXPECT_TRUE(store(frame_at(50), *r2004));
    EXPECT_EQ(xrecord_strings(*r2004), std::vector<std::string>{frame_at(50).to_json()});
    EXPECT_EQ(r2004->header().custom_properties().size(), 1u);
}

TEST(PrintFrameStore, SavedFilesReadBack) {
    for (dxf::DxfVersion version : {dxf::R2000, dxf::R2004, dxf::R2018}) {
        auto doc = dxf::new_document(version);
        attach_frame(doc.get(), "Model", std::make_shared<PrintFrame>(frame_at(100, 12.5, -7)));
        EXPECT_TRUE(store_print_frame(*doc));
        const auto back = dxf::read_bytes(dxf::write_string(*doc));
        const auto f = load(*back);
        ASSERT_TRUE(f) << dxf::version_code(version);
        EXPECT_EQ(*f, frame_at(100, 12.5, -7));
    }
}

TEST(PrintFrameStore, LoadPrefersTheHeaderAndFallsBackToTheRecord) {
    auto doc = dxf::new_document(dxf::R2000);
    EXPECT_TRUE(store(frame_at(30), *doc));
    doc->header().custom_replace(FRAME_KEY, "{\"denom\": 20.0}");
    EXPECT_EQ(load(*doc)->denom, 20);
    // Unreadable text in the header must not hide the good record behind it.
    doc->header().custom_replace(FRAME_KEY, "{broken");
    EXPECT_EQ(load(*doc)->denom, 30);
    EXPECT_FALSE(load(*dxf::new_document(dxf::R2010)));
}

TEST(PrintFrameStore, OnlyTheModelFrameIsStored) {
    auto doc = dxf::new_document(dxf::R2010);
    EXPECT_FALSE(store_print_frame(*doc));
    auto paper = std::make_shared<PrintFrame>(frame_at(1));
    attach_frame(doc.get(), "Layout1", paper);
    EXPECT_FALSE(frame_for(doc.get(), "Model"));
    EXPECT_EQ(frame_for(doc.get(), "Layout1"), paper);
    auto model = std::make_shared<PrintFrame>(frame_at(100));
    attach_frame(doc.get(), "Model", model);
    // These three names all mean the model space, and the lookup returns the attached object
    // itself, not a copy.
    for (const char* name : {"Model", "*Model_Space", ""}) EXPECT_EQ(frame_for(doc.get(), name), model) << name;
    EXPECT_FALSE(frame_for(nullptr, "Model"));

    auto copy = dxf::new_document(dxf::R2000);
    // The frame is taken from the first document and written only to the second.
    EXPECT_TRUE(store_print_frame(*doc, *copy));
    EXPECT_EQ(load(*copy)->denom, 100);
    EXPECT_FALSE(doc->header().custom_get(FRAME_KEY));
}

TEST(DefaultFrame, DrawingScaleElseStandardFitAsHundredPercent) {
    const Bbox box{0, 0, 40000, 27700};
    // A given drawing scale wins even where the box does not fit: 40000 wide would need 1:100 on
    // A3. The base stays 0, so no percentage is shown.
    const PrintFrame scaled = default_frame(box, 50);
    EXPECT_EQ(scaled.denom, 50);
    EXPECT_EQ(scaled.base_denom, 0);
    EXPECT_EQ(scaled.center(), std::make_pair(20000.0, 13850.0));
    // A4 縦 with a 5 mm margin leaves 200 x 287, and 40000 / 200 = 200. Storing that as the base
    // makes the label start at 100%.
    const PrintFrame fitted = default_frame(box, 0, "A4 縦", 5);
    EXPECT_EQ(fitted.paper, "A4 縦");
    EXPECT_EQ(fitted.denom, 200);
    EXPECT_EQ(fitted.base_denom, 200);
    const PrintFrame empty = default_frame(std::nullopt, 0, "B5");
    EXPECT_EQ(empty.paper, "A3 横");
    EXPECT_EQ(empty.denom, 1);
    EXPECT_EQ(empty.center(), std::make_pair(0.0, 0.0));

    const PrintFrame small = paper_space_frame(Bbox{0, 0, 200, 100});
    EXPECT_EQ(small.denom, 1);
    EXPECT_FALSE(small.fit);
    // 800 over the 400 printable millimetres gives 2. The fit flag is set only when the sheet had
    // to be scaled.
    const PrintFrame large = paper_space_frame(Bbox{0, 0, 800, 100});
    EXPECT_DOUBLE_EQ(large.denom, 2);
    EXPECT_TRUE(large.fit);
}
