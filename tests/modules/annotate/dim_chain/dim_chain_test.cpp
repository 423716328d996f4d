// Continued and baseline rows: reading the source dimension, picking it near
// a click, the text and spacing of each next dimension, and the plans.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/dimensions/dimstyle_schema.h"
#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "modules/annotate/dim_chain/dim_chain.h"
#include "modules/io/dxf_load/load_dxf.h"
#include "tests/corpus_dir.h"

namespace pelmio::dim_chain {
namespace {

using dxf::Vec3;

// Owns the document that the returned dimensions belong to, so it has to outlive the checks made
// on them.
struct Drawing {
    std::unique_ptr<dxf::Document> doc = dxf::new_document(dxf::R2010);
    dxf::BlockLayout& space() { return doc->modelspace(); }

    /// A drawn horizontal dimension (0, 0)–(3000, 0) with its line through `base`.
    dxf::EntityPtr linear(Vec3 base = {1500, 500, 0}, dxf::DimOptions options = {}, Vec3 p1 = {0, 0, 0},
                          Vec3 p2 = {3000, 0, 0}, double angle = 0.0) {
        dxf::DimStyleOverride ovr = dxf::add_linear_dim(space(), base, p1, p2, angle, options);
        // The dimension is drawn before its entity is handed out, so tests of the drawn text
        // height have a finished text to read.
        dxf::render(ovr);
        return ovr.dimension();
    }
};

// Gives a source with only a text and a length factor set, which are the two fields the text cases
// vary.
DimSource source_with_text(const std::string& text, double dimlfac = 1.0) {
    DimSource s;
    s.text = text;
    s.dimlfac = dimlfac;
    return s;
}

// The number in the source text sets the pattern: its decimals are counted, and a number of four
// digits or more shows whether thousands are separated. "900" is too short to tell and "EQ" has no
// number, so both get commas. A text holding the <> placeholder keeps it, and an empty one becomes
// <>, which shows the measurement.
TEST(DimChainText, CopiesTheWayTheSourceIsWritten) {
    struct Case { const char* source; double length; double dimlfac; const char* expected; };
    // Halves go to the even neighbour, so 2500.5 becomes 2500 and 2501.5 becomes 2502. The length
    // factor is applied first, 1500 × 0.5 = 750. The comma in "12,34" is not read as a decimal
    // sign, so no decimals follow from it.
    for (const Case& c : {Case{"1000", 1500, 1, "1500"}, Case{"900", 1500, 1, "1,500"},
                          Case{"1,000.0", 1500, 1, "1,500.0"}, Case{"<> mm", 1500, 1, "<> mm"},
                          Case{"EQ", 1500, 1, "1,500"}, Case{"", 1500, 1, "<>"}, Case{"  <>  ", 1500, 1, "<>"},
                          Case{"1000", 2500.5, 1, "2500"}, Case{"1000", 2501.5, 1, "2502"},
                          Case{"-12.50", 1500, 1, "1,500.00"}, Case{"1 000", 1500, 1, "1500"},
                          Case{"1000", 1500, 0.5, "750"}, Case{"12,34", 1500, 1, "1,500"}}) {
        EXPECT_EQ(format_text(source_with_text(c.source, c.dimlfac), c.length), c.expected) << c.source;
    }
}

TEST(DimChainSource, ReadsGeometryStyleAndLookOfTheSource) {
    Drawing d;
    dxf::DimOptions options;
    options.override["dimtxt"] = 2.5;
    options.override["dimscale"] = 100.0;
    // A negative factor is read by its size alone, so the source reports 0.5. Kept negative, it
    // would turn the lengths written in the row negative.
    options.override["dimlfac"] = -0.5;
    options.dxfattribs = {{"layer", "寸法"}, {"color", std::int64_t{3}}};
    options.text = "1,000";
    const dxf::EntityPtr dim = d.linear({1500, 500, 0}, options);
    const std::optional<DimSource> s = read_source(dim);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->p1, (Vec2{0, 0}));
    EXPECT_EQ(s->p2, (Vec2{3000, 0}));
    EXPECT_EQ(s->base.y, 500.0);
    EXPECT_EQ(s->layer, "寸法");
    EXPECT_EQ(s->text, "1,000");
    EXPECT_EQ(s->dimstyle, "Standard");
    EXPECT_DOUBLE_EQ(s->dimscale, 100.0);
    EXPECT_DOUBLE_EQ(s->dimlfac, 0.5);
    // The drawn text, DIMTXT × DIMSCALE.
    ASSERT_TRUE(s->text_height);
    EXPECT_NEAR(*s->text_height, 250.0, 1e-9);
    // The layer has a field of its own, so the graphic attributes hold nothing but the colour.
    EXPECT_EQ(s->graphic.size(), 1u);
    EXPECT_EQ(s->graphic.at("color"), dxf::DxfValue(std::int64_t{3}));
    EXPECT_EQ(s->overrides.count("dimscale"), 1u);
    // The default spacing of the library is no one's choice.
    EXPECT_FALSE(s->dimdli);
    EXPECT_EQ(s->entity, dim);
}

TEST(DimChainSource, AlignedSourcesRunAlongTheirPointsAndOtherKindsAreNoSources) {
    Drawing d;
    const dxf::EntityPtr aligned = dxf::add_aligned_dim(d.space(), {0, 0, 0}, {1000, 1000, 0}, 200).dimension();
    const std::optional<DimSource> s = read_source(aligned);
    ASSERT_TRUE(s);
    // An aligned dimension takes its angle from its two points: (0, 0) to (1000, 1000) is 45°, and
    // the normal is that direction turned a quarter to the left, (−√0.5, √0.5).
    EXPECT_NEAR(s->angle, 45.0, 1e-12);
    EXPECT_NEAR(s->n().x, -std::sqrt(0.5), 1e-12);

    const dxf::EntityPtr flat = dxf::add_aligned_dim(d.space(), {5, 5, 0}, {6, 5, 0}, 200).dimension();
    // Moving the second point onto the first leaves an aligned dimension without a direction.
    // is_chainable looks at the kind and still accepts it, while read_source also needs usable
    // geometry, so the two answers may differ.
    flat->set("defpoint3", Vec3{5, 5, 0});
    EXPECT_TRUE(is_chainable(flat));
    EXPECT_FALSE(read_source(flat)) << "an aligned source of one point has no direction";

    const dxf::EntityPtr radius = dxf::add_radius_dim(d.space(), {0, 0, 0}, 500, 30).dimension();
    const dxf::EntityPtr line = dxf::add_line(d.space(), {0, 0, 0}, {1, 0, 0});
    // The last entry is an empty pointer, which both functions must answer with a refusal and not
    // follow.
    for (const dxf::EntityPtr& e : {radius, line, dxf::EntityPtr()}) {
        EXPECT_FALSE(is_chainable(e));
        EXPECT_FALSE(read_source(e));
    }

    const dxf::EntityPtr gone = d.linear();
    // The test still holds a pointer to the dimension, so the entity object exists after its
    // deletion from the space. Being alive is therefore a separate condition from being of the
    // right kind.
    d.space().delete_entity(gone);
    EXPECT_FALSE(is_chainable(gone));

    const dxf::EntityPtr broken = d.linear();
    // Without one of its measured points a dimension cannot be continued, so reading it gives
    // nothing instead of assuming the origin.
    broken->discard("defpoint2");
    EXPECT_FALSE(read_source(broken));
    // A rotated dimension measures along its own stored angle, 30° here, although its points lie
    // on the x axis. When the attribute is absent the angle is 0.
    const dxf::EntityPtr turned = d.linear({1500, 500, 0}, {}, {0, 0, 0}, {3000, 0, 0}, 30.0);
    EXPECT_DOUBLE_EQ(read_source(turned)->angle, 30.0);
    turned->discard("angle");
    ASSERT_TRUE(read_source(turned));
    EXPECT_EQ(read_source(turned)->angle, 0.0);
}

// The drawn text is 2.5 × 100 = 250 high. A written spacing of 3.75 gives 375 and is kept, whereas
// 2.5 gives 250, which would make the texts touch, so twice the text height, 500, is used. The
// same 500 applies when no spacing is written.
TEST(DimChainSpacing, WrittenSpacingCountsOnlyWhenItKeepsTheTextsApart) {
    struct Case { std::optional<double> dimdli; bool in_style; double expected; };
    for (const Case& c : {Case{3.75, false, 375.0}, Case{2.5, false, 500.0}, Case{std::nullopt, false, 500.0},
                          Case{4.0, true, 400.0}}) {
        Drawing d;
        dxf::DimOptions options;
        options.override["dimtxt"] = 2.5;
        options.override["dimscale"] = 100.0;
        if (c.dimdli && !c.in_style) options.override["dimdli"] = *c.dimdli;
        // The spacing is written in the dimension style and not as an override on the dimension,
        // and it must count just the same: 4.0 × 100 = 400.
        if (c.in_style) {
            dxf::DimStyle style = dxf::new_dimstyle(*d.doc, "ROW");
            style.set("dimdli", *c.dimdli);
            options.dimstyle = "ROW";
        }
        const std::optional<DimSource> s = read_source(d.linear({1500, 500, 0}, options));
        ASSERT_TRUE(s);
        EXPECT_DOUBLE_EQ(baseline_spacing(*s), c.expected) << c.dimdli.value_or(-1);
    }
    // With neither text nor spacing to go by, a tenth of the source length is used: 3000 gives
    // 300. For a length of 5 that would be 0.5, so the lower limit of 1 takes over and keeps the
    // rows apart.
    DimSource bare;
    bare.p2 = {3000, 0};
    EXPECT_DOUBLE_EQ(baseline_spacing(bare), 300.0);
    bare.p2 = {5, 0};
    EXPECT_DOUBLE_EQ(baseline_spacing(bare), 1.0);
    bare.dimdli = 7.0;
    EXPECT_DOUBLE_EQ(baseline_spacing(bare), 7.0) << "without a text any written spacing counts";
}

// The written spacing of 375 is one and a half times the text height, so it passes the check on
// touching texts and is the step the plans use. The sign of base_y chooses the side of the
// measured points on which the dimension line lies.
DimSource horizontal_source(double base_y) {
    DimSource s;
    s.p1 = {0, 0};
    s.p2 = {3000, 0};
    s.base = {1500, base_y};
    s.text_height = 250.0;
    s.dimdli = 375.0;
    return s;
}

// Rows must grow away from the measured points, so the outward direction follows the side on which
// the source line lies. With the line at 500 the levels land at 875, 1250 and 1625, and with it at
// −500 they mirror that.
TEST(DimChainPlan, BaselineLevelsStepOutwardOnTheSideOfTheSourceLine) {
    for (const double side : {500.0, -500.0}) {
        ChainState state = start(MODE_BASELINE, horizontal_source(side), 1);
        EXPECT_EQ(state.origin, (Vec2{0, 0}));
        EXPECT_EQ(state.outward, (Vec2{0, side > 0 ? 1.0 : -1.0}));
        EXPECT_DOUBLE_EQ(state.spacing, 375.0);
        for (int level = 1; level <= 3; ++level) {
            // The click's y of 40 must not matter: the length is measured along the dimension
            // line, from the origin to the click's x.
            const std::optional<ChainPlan> plan = plan_next(state, {3000.0 + 1000.0 * level, 40});
            ASSERT_TRUE(plan);
            EXPECT_EQ(plan->level, level);
            EXPECT_EQ(plan->p1, (Vec2{0, 0}));
            EXPECT_DOUBLE_EQ(plan->length, 3000.0 + 1000.0 * level);
            EXPECT_DOUBLE_EQ(plan->base.x, 0.0);
            EXPECT_DOUBLE_EQ(plan->base.y, side + std::copysign(375.0 * level, side));
            const Outline preview = plan_segments(state, *plan);
            // The preview's first segment ends at the corner where the extension line from the
            // clicked point meets the new dimension line, and its third starts at the clicked
            // point itself.
            EXPECT_EQ(preview[0].b, (Vec2{plan->p2.x, plan->base.y}));
            EXPECT_EQ(preview[2].a, plan->p2);
            // Advancing a baseline row raises the level for the next plan but leaves the origin in
            // place, because each dimension in it is measured from the same point.
            state = advance(state, *plan);
            EXPECT_EQ(state.origin, (Vec2{0, 0}));
        }
    }
}

// Starting from end 2 puts the origin at (3000, 0). The click at (5000, 200) gives a length of
// 2000, since the 200 across the line is not measured, and the base is the origin carried onto the
// line at 500. The clicked point then becomes the next origin.
TEST(DimChainPlan, ContinuedRowMovesTheOriginToEachClick) {
    ChainState state = start(MODE_CONTINUE, horizontal_source(500), 2);
    const std::optional<ChainPlan> plan = plan_next(state, {5000, 200});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->p1, (Vec2{3000, 0}));
    EXPECT_EQ(plan->p2, (Vec2{5000, 200}));
    EXPECT_DOUBLE_EQ(plan->length, 2000.0);
    EXPECT_EQ(plan->base, (Vec2{3000, 500})) << "on the source's own dimension line";
    EXPECT_EQ(plan->level, 0);
    EXPECT_EQ(plan->text, "<>");
    state = advance(state, *plan);
    EXPECT_EQ(state.origin, (Vec2{5000, 200}));
    EXPECT_DOUBLE_EQ(plan_next(state, {6000, 0})->length, 1000.0);
    // Only across the dimension line from the origin: no length to measure.
    EXPECT_FALSE(plan_next(state, {5000, 900}));
    // A step of 0.0000001 along the line is treated as no length too, so a second click on nearly
    // the same spot adds no empty dimension.
    EXPECT_FALSE(plan_next(state, {5000.0000001, 200}));
}

TEST(DimChainPick, NearestDimensionWithinReachOnTheLayersGiven) {
    Drawing d;
    dxf::DimOptions on_a;
    on_a.dxfattribs = {{"layer", "A"}};
    const dxf::EntityPtr low = d.linear({1500, 500, 0}, on_a);
    dxf::DimOptions on_b;
    on_b.dxfattribs = {{"layer", "B"}};
    const dxf::EntityPtr high = d.linear({1500, 900, 0}, on_b);
    // The radius dimension is put first in the list and near the clicks below. It can never be the
    // answer, because it is not a kind that a row can start from.
    const dxf::EntityPtr radius = dxf::add_radius_dim(d.space(), {1500, 650, 0}, 10, 0).dimension();
    const std::vector<dxf::EntityPtr> all = {radius, low, high};

    // The click is 60 from the line at 500 and 340 from the one at 900. The mirrored click at 840
    // is 60 from the upper one.
    EXPECT_EQ(pick_dimension(all, {1000, 560}, 100).dimension, low);
    EXPECT_EQ(pick_dimension(all, {1000, 840}, 100).dimension, high);
    // The extension lines count as the dimension line does.
    EXPECT_EQ(pick_dimension(all, {3020, 100}, 30).dimension, low);
    // The point is 200 from either dimension line, beyond the reach of 100. Both members of the
    // result stay empty, so a caller may test either.
    const PickedSource none = pick_dimension(all, {1000, 700}, 100);
    EXPECT_FALSE(none.dimension);
    EXPECT_FALSE(none.source);
    // Equally near: the earlier one.
    EXPECT_EQ(pick_dimension(all, {1000, 700}, 300).dimension, low);
    EXPECT_EQ(pick_dimension({high, low}, {1000, 700}, 300).dimension, high);
    // The lower dimension is much nearer, 60 against 340, but the filter leaves its layer A out.
    // The filter has to act before the nearest is chosen, or the result would be empty.
    EXPECT_EQ(pick_dimension(all, {1000, 560}, 1000, PickFilter(ShownLayers({"B"}, {"A"}))).dimension, high);
}

TEST(DimChainPick, TheTextOfADimensionCountsBesideItsLines) {
    DimSource s = horizontal_source(500);
    s.text_height = std::nullopt;
    // Without a text height only the lines count, and the click is 300 above the dimension line.
    EXPECT_DOUBLE_EQ(distance_to(s, {1500, 800}), 300.0);
    s.text_height = 250.0;
    // The text centre is on the dimension line at (1500, 500). The distance to it less the text
    // height is 300 − 250 = 50, which beats the 300 to the line. At y = 600 the difference would
    // be negative and is cut off at 0.
    EXPECT_DOUBLE_EQ(distance_to(s, {1500, 800}), 50.0) << "the text centre less its height";
    EXPECT_DOUBLE_EQ(distance_to(s, {1500, 600}), 0.0);
    // Ends are compared along the dimension: x = 1400 is nearer to 0 than to 3000, while 1500 is
    // exactly halfway.
    EXPECT_EQ(nearest_end(s, {1400, 900}), 1);
    EXPECT_EQ(nearest_end(s, {1500, 900}), 2) << "a tie goes to the second end";
}

TEST(DimChainArgs, KeepTheDrawnHeightLayerAndLookOfTheSource) {
    DimSource s = horizontal_source(500);
    s.dimstyle = "ROW";
    s.layer = "壁寸法";
    s.dimscale = 100.0;
    // The text height override disagrees with the drawn height on purpose: 9.0 × 100 would draw
    // 900, but the source's text is 250 high.
    s.overrides = {{"dimtxt", 9.0}, {"dimasz", 1.5}};
    s.graphic = {{"color", std::int64_t{5}}};
    const ChainState state = start(MODE_CONTINUE, s, 2);
    const ChainDimArgs args = dim_kwargs(s, *plan_next(state, {5000, 200}));
    EXPECT_EQ(args.dimstyle, "ROW");
    EXPECT_EQ(std::get<std::string>(args.keywords.options.at("dimstyle")), "ROW");
    // The height is worked back from what was drawn, 250 / 100 = 2.5, and replaces the 9.0, so the
    // new text matches its neighbour in size. Overrides that do not concern the height, such as
    // the arrow size, pass through unchanged.
    EXPECT_DOUBLE_EQ(std::get<double>(args.overrides.at("dimtxt")), 2.5);
    EXPECT_DOUBLE_EQ(std::get<double>(args.overrides.at("dimasz")), 1.5);
    EXPECT_EQ(args.keywords.dxfattribs.at("layer"), dxf::DxfValue(std::string("壁寸法")));
    EXPECT_EQ(args.keywords.dxfattribs.at("color"), dxf::DxfValue(std::int64_t{5}));
    // The plan works in two dimensions, and its points are given z = 0 when they become arguments
    // for the new dimension.
    EXPECT_EQ(std::get<Vec3>(args.keywords.options.at("p1")), (Vec3{3000, 0, 0}));
    EXPECT_EQ(std::get<Vec3>(args.keywords.options.at("base")), (Vec3{3000, 500, 0}));
    EXPECT_EQ(std::get<std::string>(args.keywords.options.at("text")), "<>");
}

// A real drawing: its rotated and aligned dimensions, written without a text
// or angle, are sources whose rows show the measurement; the other kinds never are.
TEST(DimChainCorpus, OnlyRotatedAndAlignedDimensionsAreSources) {
    PELMIO_REQUIRE_CORPUS();
    const auto doc = load_dxf(test::corpus_file("dxf/uncommon.dxf").string());
    int sources = 0, others = 0;
    for (const dxf::EntityPtr& e : doc->modelspace().query_type("DIMENSION")) {
        // The low three bits of the type hold the kind, 0 for rotated and 1 for aligned. The
        // higher bits are flags and must be masked off before the comparison.
        const std::int64_t kind = e->get_int(dxf::AttrKey("dimtype"), 0) & 7;
        const std::optional<DimSource> s = read_source(e);
        EXPECT_EQ(s.has_value(), kind <= 1) << "kind " << kind;
        if (!s) {
            ++others;
            continue;
        }
        ++sources;
        // These dimensions carry no text of their own, so the length passed in does not appear in
        // the result.
        EXPECT_EQ(format_text(*s, 1234.0), "<>");
    }
    // The exact count guards against sources being missed, and the check on the others proves that
    // the refusing branch was reached at all.
    EXPECT_EQ(sources, 4);
    EXPECT_GT(others, 0);
}

} // namespace
} // namespace pelmio::dim_chain
