/*
 * Checks how a drawing's unit and scale are inferred from its header and text heights. The height
 * is measured first, since it can overrule the header's unit; both together give a denominator,
 * which is snapped to a standard one. The main table runs this chain on small made-up drawings,
 * and the later tests take the header lookup, the reading of the unit code and the snapping on
 * their own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "modules/annotate/scale_hint/scale_hint.h"
#include "tests/modules/geom/dim_autosize/dim_fixtures.h"

using namespace pelmio;
using namespace pelmio::scale_hint;

namespace {

enum class Content { Nothing, Dimensions, Texts };

/// A drawing with `$INSUNITS` `code` (none leaves it out) whose extent is
/// `diagonal`, holding a few dimensions or plain texts `h` high.
std::unique_ptr<dxf::Document> unit_drawing(std::optional<int> code, Content content, double h, double diagonal) {
    auto doc = test::empty_drawing();
    if (code)
        doc->header().set("$INSUNITS", std::int64_t{*code});
    else
        doc->header().discard("$INSUNITS");
    test::add_extent(doc->modelspace(), diagonal);
    if (content == Content::Dimensions)
        for (int i = 0; i < 3; ++i) test::add_dim(doc->modelspace(), i * 2000.0, h);
    if (content == Content::Texts)
        for (const char* word : {"居間", "台所", "寝室"}) test::add_text(doc->modelspace(), word, h);
    return doc;
}

} // namespace

// The unit a drawing is read in and the scale its texts suggest, case by case.
TEST(ScaleHint, ReadsTheUnitAndInfersTheScaleFromTheTexts) {
    struct Case {
        const char* name;
        std::optional<int> insunits;
        Content content;
        double height;
        double diagonal;
        double unit_mm;
        const char* unit_label;
        // Set where the text height overrules an inch header; a metre header is overruled without
        // a note.
        bool unit_note;
        // Left out where no scale can be inferred: nothing was measured, or the height is already
        // paper size.
        std::optional<double> denominator;
        const char* reason;
    };
    // The raw denominator is the height in millimetres divided by 3. 250 / 3 = 83.3 and 350 / 3 =
    // 116.7 both snap to 100, 120 / 3 = 40 snaps to 50, and 2.5 inches are 63.5 mm, so 21.2 snaps
    // to 20. Height 6 gives exactly 2 and still counts, while 5.9 gives none.
    const std::vector<Case> cases = {
        {"metres with 0.25-high texts", 6, Content::Texts, 0.25, 100.0, 1000.0, "m", false, 100.0,
         "図面の文字 (高さ 0.25 m) から 1/100 と推定"},
        {"metres in the header, 250-high dimensions", 6, Content::Dimensions, 250.0, 30000.0, 1.0, "mm", false, 100.0,
         "図面の寸法値 (高さ 250) から 1/100 と推定"},
        {"metres in the header, nothing measured", 6, Content::Nothing, 0.0, 30000.0, 1.0, "mm", false, std::nullopt,
         nullptr},
        {"inches with 120-high dimensions", 1, Content::Dimensions, 120.0, 30000.0, 1.0, "mm", true, 50.0,
         "図面の寸法値 (高さ 120) から 1/50 と推定"},
        {"inches with 2.5-high dimensions", 1, Content::Dimensions, 2.5, 3000.0, 25.4, "インチ", false, 20.0,
         "図面の寸法値 (高さ 2.5 インチ) から 1/20 と推定"},
        {"millimetres", 4, Content::Dimensions, 250.0, 30000.0, 1.0, "mm", false, 100.0,
         "図面の寸法値 (高さ 250) から 1/100 と推定"},
        {"unitless", 0, Content::Dimensions, 250.0, 30000.0, 1.0, "mm", false, 100.0,
         "図面の寸法値 (高さ 250) から 1/100 と推定"},
        {"miles are not in the table", 3, Content::Dimensions, 250.0, 30000.0, 1.0, "mm", false, 100.0,
         "図面の寸法値 (高さ 250) から 1/100 と推定"},
        {"no unit in the header", std::nullopt, Content::Nothing, 0.0, 30000.0, 1.0, "mm", false, std::nullopt,
         nullptr},
        {"350 high also gives 1/100", 4, Content::Dimensions, 350.0, 30000.0, 1.0, "mm", false, 100.0,
         "図面の寸法値 (高さ 350) から 1/100 と推定"},
        {"6 high is exactly 1/2", 4, Content::Dimensions, 6.0, 30000.0, 1.0, "mm", false, 2.0,
         "図面の寸法値 (高さ 6) から 1/2 と推定"},
        {"5.9 high is paper size", 4, Content::Dimensions, 5.9, 30000.0, 1.0, "mm", false, std::nullopt, nullptr},
        {"45 high gives 15, snapped to 20", 4, Content::Dimensions, 45.0, 30000.0, 1.0, "mm", false, 20.0,
         "図面の寸法値 (高さ 45) から 1/20 と推定"},
        {"100 high gives 33.3, snapped to 30", 4, Content::Dimensions, 100.0, 30000.0, 1.0, "mm", false, 30.0,
         "図面の寸法値 (高さ 100) から 1/30 と推定"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto doc = unit_drawing(c.insunits, c.content, c.height, c.diagonal);
        const std::optional<double> measured = measured_text_height(doc.get(), c.diagonal);
        if (c.content == Content::Nothing)
            EXPECT_FALSE(measured);
        else
            EXPECT_EQ(measured, c.height);
        // The header's unit is kept or dropped by the measured height: with metres, 0.25 keeps
        // 1000 mm per unit, while 250 makes the unit 1 mm.
        const DrawingUnit unit = drawing_unit(doc.get(), measured);
        EXPECT_DOUBLE_EQ(unit.mm, c.unit_mm);
        EXPECT_EQ(unit.label, c.unit_label);
        // The code stays as stored even when the unit is overruled, so inches read as mm still
        // report 1.
        EXPECT_EQ(unit.header, c.insunits.value_or(0));
        if (c.unit_note)
            EXPECT_EQ(unit.note, "ヘッダの単位はインチですが、文字の高さ (120) から mm の図面として扱います");
        else
            EXPECT_EQ(unit.note, "");
        const std::optional<InferredScale> inferred = infer_scale_denominator(doc.get(), c.diagonal);
        ASSERT_EQ(inferred.has_value(), c.denominator.has_value());
        // Rows without a denominator have a null reason, so they must leave before the strings are
        // compared.
        if (!inferred) continue;
        EXPECT_EQ(inferred->denominator, *c.denominator);
        EXPECT_EQ(inferred->reason, c.reason);
    }
}

TEST(ScaleHint, UnitWithoutMeasurementFollowsTheHeaderTable) {
    auto doc = test::empty_drawing();
    struct Case {
        dxf::DxfValue insunits;
        double mm;
        int header;
    };
    // With no measurement the other codes here give their own length, such as 304.8 for a foot,
    // but metres (6) give 1: a metre header needs a text height to support it.
    for (const Case& c : {Case{std::int64_t{5}, 10.0, 5}, Case{std::int64_t{2}, 304.8, 2},
                          Case{std::int64_t{10}, 914.4, 10}, Case{std::int64_t{14}, 100.0, 14},
                          Case{std::int64_t{7}, 1e6, 7}, Case{std::int64_t{1}, 25.4, 1},
                          Case{std::int64_t{6}, 1.0, 6}}) {
        doc->header().set("$INSUNITS", c.insunits);
        const DrawingUnit unit = drawing_unit(doc.get());
        EXPECT_DOUBLE_EQ(unit.mm, c.mm) << c.header;
        EXPECT_EQ(unit.header, c.header);
    }
    EXPECT_EQ(drawing_unit(nullptr).mm, 1.0);
    EXPECT_EQ(drawing_unit(nullptr).label, "mm");
    // A header source is no measurement: the inch stays although the height is large.
    dim_autosize::DimSizeHint header_hint;
    // The source decides whether a height counts as measured: the same 250 is refused from the
    // header or a paper dimension and accepted from a block dimension.
    header_hint.text_height = 250.0;
    header_hint.source = "header";
    EXPECT_FALSE(measured_height_of(header_hint));
    header_hint.source = "paper_dimension";
    EXPECT_FALSE(measured_height_of(header_hint));
    header_hint.source = "block_dimension";
    EXPECT_EQ(measured_height_of(header_hint), 250.0);
}

TEST(ScaleHint, ReadsTheUnitCodeOrSaysItIsUnreadable) {
    auto doc = test::empty_drawing();
    // The raw tag can hold text that is no number. That gives no code at all, whereas a missing
    // variable gives 0; the unit still falls back to 1 mm.
    doc->header().set_raw("$INSUNITS", dxf::Tags{{70, std::string("abc")}});
    EXPECT_FALSE(insunits_code(*doc));
    EXPECT_EQ(drawing_unit(doc.get()).mm, 1.0);
    doc->header().set_raw("$INSUNITS", dxf::Tags{{70, std::string(" 6 ")}});
    EXPECT_EQ(insunits_code(*doc), 6);
    doc->header().set_raw("$INSUNITS", dxf::Tags{{70, std::string("")}});
    EXPECT_EQ(insunits_code(*doc), 0);
    doc->header().discard("$INSUNITS");
    EXPECT_EQ(insunits_code(*doc), 0);
}

// The boundary between two neighbours is their geometric mean.
TEST(ScaleHint, SnapsToTheNearestStandardDenominatorByRatio) {
    struct Case {
        double d;
        double snapped;
    };
    // Between 50 and 100 the boundary is √5000 ≈ 70.71, so 70.72 goes to 100 though 50 is nearer
    // by difference. Between 20 and 25 it is √500 ≈ 22.36. Finite values past the ends go to 1 or
    // 5000; NaN and infinity give 1.
    for (const Case& c : {Case{70.70, 50}, Case{70.72, 100}, Case{141.3, 100}, Case{141.5, 200}, Case{22.35, 20},
                          Case{22.37, 25}, Case{83.3, 100}, Case{0.5, 1}, Case{9000, 5000}, Case{0.0, 1},
                          Case{-5.0, 1}, Case{NAN, 1}, Case{INFINITY, 1}})
        EXPECT_EQ(snap_denominator(c.d), c.snapped) << c.d;
}
