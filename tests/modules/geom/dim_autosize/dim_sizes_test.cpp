/*
 * Checks how a dimension text height and arrow size are inferred from a drawing, and how the final
 * sizes are chosen from that hint, the scale or the extent. Most inference tests build a small
 * drawing in memory with the fixture helpers, pass it to infer_dim_sizes with a diagonal, and
 * compare the height and the name of the source that answered. The helpers that decide on the
 * diagonal, numeric texts and standard steps are tested on plain values. The last test runs the
 * measurement over a folder of real drawings, where the values matter less than that nothing is
 * thrown.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>

#include "dim_fixtures.h"
#include "modules/geom/dim_autosize/dim_sizes.h"
#include "modules/io/dxf_load/load_dxf.h"
#include "tests/corpus_dir.h"

using namespace pelmio;
using namespace pelmio::dim_autosize;
using pelmio::test::add_dim;
using pelmio::test::add_extent;
using pelmio::test::add_text;

namespace {

/// A block "B" holding one dimension with text `h`, inserted at `scale`.
void add_block_with_dim(dxf::Document& doc, double h, double scale) {
    // The dimension keeps its own height inside the block; the insert's scale makes it larger in
    // model space. Text of 2.5 inserted at 100 therefore has to be reported as 250.
    dxf::BlockLayoutPtr block = doc.blocks().new_block("B");
    add_dim(*block, 0.0, h);
    dxf::add_blockref(doc.modelspace(), "B", {0, 0, 0}, {{"xscale", scale}, {"yscale", scale}});
}

/// A paper layout whose viewport is 200 high and shows 20,000, with one
/// dimension of text `h` on the sheet.
void add_paper_dim(dxf::Document& doc, double h, bool with_viewport) {
    dxf::LayoutPtr layout = doc.layouts().new_layout("Sheet");
    // The ratio of the view height to the viewport's height on the sheet is 20,000 / 200 = 100, so
    // text of 2.5 on paper stands for 250 in the model. Without a viewport there is no such ratio.
    if (with_viewport) dxf::add_viewport(layout->space(), {150, 100, 0}, {300, 200}, {0, 0, 0}, 20000.0);
    add_dim(layout->space(), 0.0, h);
}

} // namespace

// Each case builds a drawing and names the hint expected (or none).
TEST(InferDimSizes, TakesTheFirstTrustworthySource) {
    // A row without `height` expects no hint at all; its null `source` is not read, because the
    // loop moves on first.
    struct Case {
        const char* name;
        std::function<void(dxf::Document&)> build;
        std::optional<double> diagonal;
        std::optional<double> height;
        const char* source;
    };
    const std::vector<Case> cases = {
        {"outlier dropped",
         [](dxf::Document& d) {
             // Twelve of the thirteen heights agree on 250, so the single 2.5e9 must not shift the
             // result.
             for (int i = 0; i < 12; ++i) add_dim(d.modelspace(), i * 2000.0, 250);
             add_dim(d.modelspace(), 30000.0, 2.5e9);
         },
         60000.0, 250.0, "dimension"},
        {"one in range of six is too few, and the median of all is out of range",
         [](dxf::Document& d) {
             // Heights of 250 are too small for an extent of 14,000,000, where even 10,000,000
             // asks for at least 500. The one height of 7500 is not enough to answer by itself,
             // and the median of the six is again 250.
             for (int i = 0; i < 5; ++i) add_dim(d.modelspace(), i * 2000.0, 250);
             add_dim(d.modelspace(), 12000.0, 7500);
         },
         14000000.0, std::nullopt, nullptr},
        {"dimension in a block inserted at 100",
         [](dxf::Document& d) { add_block_with_dim(d, 2.5, 100.0); }, 30000.0, 250.0, "block_dimension"},
        {"paper-space dimension under a 1:100 viewport",
         [](dxf::Document& d) { add_paper_dim(d, 2.5, true); }, 30000.0, 250.0, "paper_dimension"},
        {"paper layout without a viewport gives nothing",
         [](dxf::Document& d) { add_paper_dim(d, 2.5, false); }, 30000.0, std::nullopt, nullptr},
        {"two numeric texts",
         [](dxf::Document& d) {
             // The two numeric texts answer before the plain text "A" is looked at, so its height
             // of 500 has no influence.
             add_text(d.modelspace(), "1,880", 200);
             add_text(d.modelspace(), "3000", 200);
             add_text(d.modelspace(), "A", 500);
         },
         30000.0, 200.0, "numeric_text"},
        {"one numeric text falls through to all texts, lower quartile",
         [](dxf::Document& d) {
             // The lower quartile of 200, 300, 400 and 500 is taken as an entry of the list, 200;
             // interpolating would give 275.
             add_text(d.modelspace(), "1,880", 200);
             add_text(d.modelspace(), "居間", 300);
             add_text(d.modelspace(), "台所", 400);
             add_text(d.modelspace(), "寝室", 500);
         },
         30000.0, 200.0, "text"},
        {"two plain texts are too few",
         [](dxf::Document& d) {
             add_text(d.modelspace(), "居間", 300);
             add_text(d.modelspace(), "台所", 400);
         },
         30000.0, std::nullopt, nullptr},
        {"header with an overall scale",
         [](dxf::Document& d) {
             // The height in the header is multiplied by the overall scale: 2.5 × 100 = 250.
             d.header().set("$DIMTXT", 2.5);
             d.header().set("$DIMSCALE", 100.0);
         },
         30000.0, 250.0, "header"},
        {"header without an overall scale",
         [](dxf::Document& d) {
             // With an overall scale of 1 the header says nothing about the size of the drawing,
             // so 2.5 is not offered as a hint.
             d.header().set("$DIMTXT", 2.5);
             d.header().set("$DIMSCALE", 1.0);
         },
         30000.0, std::nullopt, nullptr},
        {"without a diagonal the spread bounds the height",
         [](dxf::Document& d) { add_dim(d.modelspace(), 0.0, 50000.0); }, std::nullopt, std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        // A new drawing for each case keeps block "B", the layout "Sheet" and the header values of
        // one case out of the next.
        auto doc = test::empty_drawing();
        c.build(*doc);
        const auto hint = infer_dim_sizes(doc.get(), c.diagonal);
        if (!c.height) {
            EXPECT_FALSE(hint) << c.name << ": " << (hint ? hint->source : "");
            continue;
        }
        ASSERT_TRUE(hint) << c.name;
        EXPECT_DOUBLE_EQ(hint->text_height, *c.height) << c.name;
        EXPECT_EQ(hint->source, c.source) << c.name;
    }
}

TEST(InferDimSizes, ArrowMustBePlausibleBesideTheText) {
    // An arrow that is out of proportion is replaced by the text height. Beside text of 250 the
    // lower limit lies between 0.2, which is replaced, and 0.3, which is kept.
    for (const auto& [arrow, expected] : {std::pair{1e14, 250.0}, std::pair{0.3, 0.3}, std::pair{0.2, 250.0}}) {
        auto doc = test::empty_drawing();
        add_dim(doc->modelspace(), 0.0, 250, arrow);
        const auto hint = infer_dim_sizes(doc.get(), 60000.0);
        ASSERT_TRUE(hint) << arrow;
        EXPECT_DOUBLE_EQ(hint->arrow_size, expected) << arrow;
    }
}

TEST(InferDimSizes, StrayPointMakesTheBodyTheMeasure) {
    // Texts of 30 are below the lower bound of a 10,000,000 extent (500) but
    // plausible in the 400,000 body.
    auto doc = test::empty_drawing();
    for (int i = 0; i < 3; ++i) add_text(doc->modelspace(), "室", 30, i * 100.0);
    // 10,000,000 / 1,100,000 is about 9.1, under the factor of ten, so the full extent stays the
    // measure and the texts of 30 are too small. With a body of 400,000 the factor is 25 and the
    // body takes over.
    EXPECT_FALSE(infer_dim_sizes(doc.get(), 10'000'000.0, MAX_SAMPLES, 1'100'000.0));
    const auto hint = infer_dim_sizes(doc.get(), 10'000'000.0, MAX_SAMPLES, 400'000.0);
    ASSERT_TRUE(hint);
    EXPECT_DOUBLE_EQ(hint->text_height, 30.0);
}

TEST(InferDimSizes, NoDrawingOrNoEvidenceGivesNone) {
    EXPECT_FALSE(infer_dim_sizes(nullptr));
    auto doc = test::empty_drawing();
    add_extent(doc->modelspace(), 30000);
    // The drawing holds a bare line, so there is no text or dimension to measure, and a NAN
    // diagonal must not produce a hint either.
    EXPECT_FALSE(infer_dim_sizes(doc.get(), NAN));
}

TEST(EffectiveDiagonal, BodyWinsOnlyWhenTheExtentIsTenTimesLarger) {
    // The flag in the pair tells whether the body replaced the extent. An infinite extent gives no
    // diagonal at all, even with a finite body beside it, while a missing body leaves the extent
    // as it is.
    EXPECT_EQ(effective_diagonal(10'000'000.0, 400'000.0), std::pair(std::optional<double>(400'000.0), true));
    EXPECT_EQ(effective_diagonal(10'000'000.0, 1'100'000.0), std::pair(std::optional<double>(10'000'000.0), false));
    EXPECT_EQ(effective_diagonal(INFINITY, 400.0), std::pair(std::optional<double>(), false));
    EXPECT_EQ(effective_diagonal(5000.0, std::nullopt), std::pair(std::optional<double>(5000.0), false));
}

TEST(IsNumericText, TellsDimensionValuesFromOtherNumbers) {
    // Formatting codes, brackets, signs, units, spaces and full-width digits must not hide the
    // value; in "{\\H2.5;1,880}" the 2.5 belongs to the height code, not to the number.
    for (const char* yes : {"1,880", "3000", "450", "12.5", "φ150", "(2,400)", "101", "（１，８８０）", "1,234,567",
                            "±0.5", " 900mm ", "{\\H2.5;1,880}", "\\A1;2400"})
        EXPECT_TRUE(is_numeric_text(yes)) << yes;
    // Whole numbers of one or two digits are refused while "101" passes. Commas must split off
    // groups of exactly three after a first group of at most three, which rules out "1,2",
    // "1234,567" and "1,2345"; a decimal point needs digits behind it.
    for (const char* no : {"", "1", "12", "2026.09.20", "1,2", "1234,567", "A-101", "12.", "X1", "1,2345"})
        EXPECT_FALSE(is_numeric_text(no)) << no;
}

TEST(SnapDimTextHeight, PicksTheNearestStepByRatio) {
    struct Case { double raw; double step; };
    // Nearest by ratio puts the border between two steps at their geometric mean: about 0.707
    // between 0.5 and 1, so 0.7 goes down and 0.71 up, and about 3873 between 3000 and 5000. Zero,
    // negative and non-finite input gives the smallest step, infinity included, while a huge
    // finite value gives the largest.
    for (const Case& c : {Case{0, 0.05}, Case{-3, 0.05}, Case{INFINITY, 0.05}, Case{NAN, 0.05}, Case{1e9, 5000},
                          Case{0.7, 0.5}, Case{0.71, 1.0}, Case{125, 150}, Case{250, 250}, Case{2666.7, 2500},
                          Case{200, 200}, Case{3800, 3000}, Case{3900, 5000}, Case{0.01, 0.05}}) {
        EXPECT_DOUBLE_EQ(snap_dim_text_height(c.raw), c.step) << c.raw;
    }
}

TEST(ChooseDimSizes, FollowsHintThenScaleThenExtent) {
    const DimSizeHint hint{350, 300, "dimension"};
    struct Case {
        const char* name;
        std::optional<DimSizeHint> hint;
        std::optional<double> denom, diag, core;
        std::optional<std::pair<double, double>> sizes;
        const char* source;
    };
    for (const Case& c : {
             // A hint passes through unsnapped, with text and arrow kept apart, and the scale and
             // extent beside it are ignored. In the rows below, 1:100 gives 250, so 1:50 gives
             // 125, which snaps to 150. A denominator of 1 does not settle the size, so the
             // stray-inflated row falls through to the body of 400,000.
             Case{"hint as it is", hint, 100.0, 50000.0, {}, std::pair{350.0, 300.0}, "dimension"},
             Case{"1:100", {}, 100.0, 50000.0, {}, std::pair{250.0, 250.0}, ""},
             Case{"1:50", {}, 50.0, {}, {}, std::pair{150.0, 150.0}, ""},
             Case{"1:500", {}, 500.0, {}, {}, std::pair{1500.0, 1500.0}, ""},
             Case{"extent 30,000", {}, {}, 30000.0, {}, std::pair{200.0, 200.0}, ""},
             Case{"stray-inflated extent", {}, 1.0, 10'000'000.0, 400'000.0, std::pair{2500.0, 2500.0}, "core_extent"},
             Case{"nothing known", {}, {}, {}, {}, std::nullopt, ""},
         }) {
        const SizeChoice choice = choose_dim_sizes(c.hint, c.denom, c.diag, c.core);
        EXPECT_EQ(choice.sizes, c.sizes) << c.name;
        EXPECT_EQ(choice.auto_source, c.source) << c.name;
    }
}

// Real drawings: the measurement never raises; a dimension inside a block is
// found when model space has none.
TEST(InferDimSizesCorpus, NeverRaisesOnRealDrawings) {
    PELMIO_REQUIRE_CORPUS();
    const std::filesystem::path folder = test::corpus_dir() / "dxf";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".dxf") continue;
        std::unique_ptr<dxf::Document> doc;
        try {
            doc = load_dxf(entry.path().string());
        } catch (const std::exception&) {
            continue; // unreadable files are the loader's tests
        }
        // The results are dropped on purpose, since a real drawing may rightly give no hint; the
        // path names the drawing that threw.
        EXPECT_NO_THROW({
            infer_dim_sizes(doc.get());
            measure_core_diagonal(doc.get());
        }) << entry.path();
    }
    const auto doc = load_dxf((folder / "dimension_in_block.dxf").string());
    const auto hint = infer_dim_sizes(doc.get());
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->source, "dimension");
    EXPECT_DOUBLE_EQ(hint->text_height, 2.5);
    // Without the model-space dimension the one inside the inserted block answers.
    for (const dxf::EntityPtr& d : doc->modelspace().query_type("DIMENSION")) doc->modelspace().delete_entity(d);
    // The same document is asked again after its model-space dimensions are deleted, so the answer
    // has to follow the current contents and move on to the next source.
    const auto from_block = infer_dim_sizes(doc.get());
    ASSERT_TRUE(from_block);
    EXPECT_EQ(from_block->source, "block_dimension");
    EXPECT_GT(from_block->text_height, 0.0);
}
