/*
 * Checks when a drawing counts as heavy and how its rendering is simplified. A layout is weighed
 * by the strokes its entities would give, and from a weight of 4000 it is heavy; that verdict is
 * kept until the number of entities changes. render_to_scene_lod uses it to choose between the
 * ordinary render and a separately installed road for large drawings. The level of detail is a
 * second, independent choice that follows units per pixel and sets how hatches, texts and
 * linetypes are drawn. The road tests install a double that counts builds and updates, so they
 * show which way was taken.
 */
#include <gtest/gtest.h>

#include <QGraphicsScene>
#include <QVariant>
#include <algorithm>
#include <limits>

#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "dxf/named/table_rows.h"
#include "render/lod.h"
#include "tests/render/stand_in_heavy_road.h"

using namespace pelmio;
using dxf::Vec3;

namespace {

/// Adds the linetype `name` with alternating dash and gap lengths (gaps negative).
void make_linetype(dxf::Document& doc, const std::string& name, const std::vector<double>& elements) {
    dxf::RowPtr row = doc.linetypes().add(name);
    std::vector<dxf::LinetypeElement> list;
    // The sign tells dash from gap: {10.0, -5.0} is one dash in a repeat of 15 units.
    for (double length : elements) list.push_back(dxf::LinetypeElement::simple(length));
    dxf::Linetype(row).set_elements(list);
}

const dxf::Layout& model(const dxf::Document& doc) { return *doc.layouts().modelspace(); }

} // namespace

TEST(LodEstimate, SolidLinesCrossTheThresholdAt4000) {
    struct Case { int lines; bool heavy; };
    // A solid line weighs 1 whatever its length, and the threshold belongs to the heavy side.
    for (const Case c : {Case{3999, false}, Case{4000, true}}) {
        auto doc = dxf::new_document();
        for (int i = 0; i < c.lines; ++i) dxf::add_line(doc->modelspace(), {0, double(i), 0}, {100, double(i), 0});
        EXPECT_EQ(estimate_line_count(model(*doc)), c.lines);
        EXPECT_EQ(is_heavy_layout(model(*doc)), c.heavy) << c.lines;
    }
}

TEST(LodEstimate, DashedLineWeighsItsDashes) {
    struct Case { const char* what; double header_scale; double entity_scale; bool by_layer; long long weight; };
    // A dashed line weighs 1 plus the whole repeats that fit its length. 1000 / 15 gives 66, so
    // 67; scale 2 makes the repeat 30 and the weight 33 + 1 = 34; scale 0.5 makes it 7.5 and the
    // weight 133 + 1 = 134.
    for (const Case c : {Case{"plain", 1.0, 1.0, false, 67}, Case{"$LTSCALE 0 counts as 1", 0.0, 1.0, false, 67},
                         Case{"$LTSCALE 2", 2.0, 1.0, false, 34}, Case{"entity scale 0.5", 1.0, 0.5, false, 134},
                         Case{"through its layer", 1.0, 1.0, true, 67}}) {
        auto doc = dxf::new_document();
        make_linetype(*doc, "DASHED10", {10.0, -5.0});
        doc->header().set("$LTSCALE", c.header_scale);
        dxf::EntityPtr line = dxf::add_line(doc->modelspace(), {0, 0, 0}, {1000, 0, 0});
        if (c.by_layer) {
            // The name is written in lower case on purpose for this case: the line gets its dashes
            // only if the linetype is taken from the layer and looked up without regard to case.
            doc->layers().add("WALLS")->set("linetype", std::string("dashed10"));
            line->set_layer("WALLS");
        } else {
            line->set("linetype", std::string("DASHED10"));
        }
        line->set("ltscale", c.entity_scale);
        EXPECT_EQ(estimate_line_count(model(*doc)), c.weight) << c.what;
    }
}

TEST(LodEstimate, ATinyDashUnitIsClampedInsteadOfWrapping) {
    auto doc = dxf::new_document();
    make_linetype(*doc, "FINE", {1e-3, -1e-3});
    doc->header().set("$LTSCALE", 1e-4);
    // 2e-7 per repeat on a line of 1e12: 5e18 dashes, beyond what a 64-bit count adds twice.
    for (int i = 0; i < 3; ++i) {
        dxf::EntityPtr line = dxf::add_line(doc->modelspace(), {0, 0, 0}, {1e12, 0, 0});
        line->set("linetype", std::string("FINE"));
    }
    // Unclamped, the three lines would come to 1.5e19, past the 9.2e18 that a signed 64-bit count
    // can hold, and a wrapped sum could pass for a light drawing. The exact weight does not
    // matter, only that it is heavy and far from overflow.
    const long long weight = estimate_line_count(model(*doc));
    EXPECT_GT(weight, LOD_MERGE_MIN_LINES);
    EXPECT_LT(weight, 1'000'000'000'000'000LL);
}

TEST(LodEstimate, CurvesAndPolylinesCountTheirLength) {
    auto doc = dxf::new_document();
    make_linetype(*doc, "UNIT", {1.0, -1.0});
    auto& ms = doc->modelspace();
    struct Case { const char* what; dxf::EntityPtr e; long long weight; };
    // One repeat of UNIT is 2 units. A circle of radius 10 is 62.8 long, which holds 31 whole
    // repeats, plus 1 for the curve. Equal start and end angles mean a full turn, not an empty
    // arc. The polyline weighs 3 for its points and 10 for its length of 20. A text weighs 3 and
    // takes no linetype here.
    const std::vector<Case> cases = {
        // 350° → 10° spans 20°: 10 × 20π/180 ≈ 3.49 of a 2-unit repeat.
        {"arc across 0°", dxf::add_arc(ms, {0, 0, 0}, 10.0, 350.0, 10.0), 1 + 1},
        {"full arc", dxf::add_arc(ms, {0, 0, 0}, 10.0, 30.0, 30.0), 1 + 31},
        {"circle", dxf::add_circle(ms, {0, 0, 0}, 10.0), 1 + 31},
        {"circle ellipse", dxf::add_ellipse(ms, {0, 0, 0}, {10, 0, 0}, 1.0), 1 + 31},
        {"open polyline", dxf::add_lwpolyline(ms, {{0, 0}, {10, 0}, {10, 10}}, "xy"), 3 + 10},
        {"text", dxf::add_text(ms, "A"), 3},
    };
    for (const Case& c : cases)
        if (c.e->type_id() != dxf::type_ids::TEXT) c.e->set("linetype", std::string("UNIT"));
    long long total = 0;
    for (const Case& c : cases) total += c.weight;
    EXPECT_EQ(estimate_line_count(model(*doc)), total);
    // Each on its own, so that a wrong case is named.
    for (const Case& c : cases) {
        auto one = dxf::new_document();
        // The copied entity refers to its linetype by name, so UNIT has to exist in this document
        // too.
        make_linetype(*one, "UNIT", {1.0, -1.0});
        // A copy is added because the entity itself already sits in the first document's model
        // space.
        dxf::EntityPtr copy = c.e->copy_entity();
        one->modelspace().add_entity(copy);
        EXPECT_EQ(estimate_line_count(model(*one)), c.weight) << c.what;
    }
}

TEST(LodEstimate, TextsAreHeavyFrom1400) {
    auto doc = dxf::new_document();
    for (int i = 0; i < 1400; ++i) dxf::add_text(doc->modelspace(), "文字");
    // 1400 × 3 = 4200, above 4000 although there are far fewer entities than that.
    EXPECT_EQ(estimate_line_count(model(*doc)), 4200);
    EXPECT_TRUE(is_heavy_layout(model(*doc)));
}

TEST(LodEstimate, BlocksCountOnceAndOnlyFourLevelsDeep) {
    auto doc = dxf::new_document();
    // A block that refers to itself: its two lines count, the inner reference adds nothing.
    auto self = doc->blocks().new_block("SELF");
    dxf::add_line(*self, {0, 0, 0}, {1, 0, 0});
    dxf::add_line(*self, {0, 1, 0}, {1, 1, 0});
    // A walk that followed this reference without a check would never end.
    dxf::add_blockref(*self, "SELF", {5, 0, 0});
    dxf::add_blockref(doc->modelspace(), "SELF", {});
    // The reference has no weight of its own; only the two lines inside the block count.
    EXPECT_EQ(estimate_line_count(model(*doc)), 2);

    // Five levels L0 → L4, each with one line: L4 lies at depth 4 and adds nothing.
    auto nested = dxf::new_document();
    for (int level = 0; level < 5; ++level) {
        auto block = nested->blocks().new_block("L" + std::to_string(level));
        dxf::add_line(*block, {0, 0, 0}, {1, 0, 0});
        if (level < 4) dxf::add_blockref(*block, "L" + std::to_string(level + 1), {});
    }
    dxf::add_blockref(nested->modelspace(), "L0", {});
    // L0 to L3 lie at depths 0 to 3 and give one line each.
    EXPECT_EQ(estimate_line_count(model(*nested)), 4);
    // A reference to a block the drawing lacks weighs nothing.
    dxf::add_blockref(nested->modelspace(), "NOWHERE", {});
    EXPECT_EQ(estimate_line_count(model(*nested)), 4);
}

TEST(LodEstimate, VerdictIsKeptUntilTheEntityCountChanges) {
    auto doc = dxf::new_document();
    make_linetype(*doc, "DASHED10", {10.0, -5.0});
    std::vector<dxf::EntityPtr> lines;
    for (int i = 0; i < 100; ++i) {
        lines.push_back(dxf::add_line(doc->modelspace(), {0, double(i), 0}, {1000, double(i), 0}));
        lines.back()->set("linetype", std::string("DASHED10"));
    }
    ASSERT_TRUE(is_heavy_layout(model(*doc))); // 100 × 67
    // A solid line weighs 1, so a fresh count would now give 100 and call the layout light. The
    // heavy verdict below can therefore come only from the one that was kept.
    for (const dxf::EntityPtr& line : lines) line->set("linetype", std::string("CONTINUOUS"));
    EXPECT_TRUE(is_heavy_layout(model(*doc))) << "an edit that keeps the count keeps the verdict";
    // The count goes from 100 to 101, which makes the kept verdict stale; the new weight of 101 is
    // light.
    dxf::add_line(doc->modelspace(), {0, 0, 0}, {1, 0, 0});
    EXPECT_FALSE(is_heavy_layout(model(*doc))) << "one more entity computes it again";
}

// The verdict after every edit stops counting at the threshold; where the
// weight lies in the drawing must not change it.
TEST(LodEstimate, CountingStopsAtEnoughWhereverTheWeightLies) {
    struct Case { const char* what; int light_before, light_after; long long enough; bool heavy; };
    const Case cases[] = {
        {"the heavy reference first", 0, 3000, LOD_MERGE_MIN_LINES, true},
        {"the heavy reference last", 3000, 0, LOD_MERGE_MIN_LINES, true},
        {"no stop asked", 10, 10, std::numeric_limits<long long>::max(), true},
    };
    for (const Case& c : cases) {
        auto doc = dxf::new_document();
        auto block = doc->blocks().new_block("BIG");
        // The block alone passes the threshold, so the verdict is heavy in each case, wherever the
        // light lines stand.
        for (int i = 0; i < 5000; ++i) dxf::add_line(*block, {double(i), 0, 0}, {double(i), 1, 0});
        for (int i = 0; i < c.light_before; ++i) dxf::add_line(doc->modelspace(), {0, 0, 0}, {1, 0, 0});
        dxf::add_blockref(doc->modelspace(), "BIG", {0, 0, 0});
        for (int i = 0; i < c.light_after; ++i) dxf::add_line(doc->modelspace(), {0, 0, 0}, {1, 0, 0});
        const long long full = 5000 + c.light_before + c.light_after;
        const long long counted = estimate_line_count(model(*doc), c.enough);
        // A count that may stop early has no single right result, only bounds. With 5000 lines in
        // the block and 3000 outside, anything from the limit up to 8000 will do. Where no stop is
        // asked, both bounds meet at 5020 and the count must be exact.
        EXPECT_GE(counted, std::min(full, c.enough)) << c.what;
        EXPECT_LE(counted, full) << c.what;
        EXPECT_EQ(is_heavy_layout(model(*doc)), c.heavy) << c.what;
    }
    auto light = dxf::new_document();
    // One line short of the threshold: the count never has enough to stop, so it must give the
    // full number.
    for (int i = 0; i < 3999; ++i) dxf::add_line(light->modelspace(), {0, 0, 0}, {1, 0, 0});
    EXPECT_EQ(estimate_line_count(model(*light), LOD_MERGE_MIN_LINES), 3999) << "a light drawing is counted whole";
    EXPECT_FALSE(is_heavy_layout(model(*light)));
}

TEST(LodConfig, LevelsSimplifyStepByStep) {
    struct Case { const char* level; dxf::HatchPolicy hatch; dxf::TextPolicy text; bool proxy; dxf::LinetypePolicy lt; };
    using H = dxf::HatchPolicy;
    using T = dxf::TextPolicy;
    using L = dxf::LinetypePolicy;
    // The last case shows that an unknown level name falls back to the settings of high, so a
    // misspelt level costs speed and not detail.
    for (const Case c : {Case{"high", H::NORMAL, T::FILLED, true, L::ACCURATE},
                         Case{"medium", H::OUTLINE, T::OUTLINE, false, L::APPROXIMATE},
                         Case{"low", H::NONE, T::OUTLINE, false, L::SOLID},
                         Case{"anything", H::NORMAL, T::FILLED, true, L::ACCURATE}}) {
        const dxf::Configuration config = render_config_lod("#ffffff", c.level);
        EXPECT_EQ(config.hatch_policy, c.hatch) << c.level;
        EXPECT_EQ(config.text_policy, c.text) << c.level;
        EXPECT_EQ(config.proxy_graphics, c.proxy) << c.level;
        EXPECT_EQ(config.linetype_policy, c.lt) << c.level;
        EXPECT_EQ(config.custom_bg_color, "#ffffff");
        // Background and lineweight policy are the same at each level; only the settings above
        // vary.
        EXPECT_EQ(config.lineweight_policy, dxf::LineweightPolicy::RELATIVE);
    }
    EXPECT_EQ(render_config_lod("#1e1e1e", "low").color_policy, dxf::ColorPolicy::BLACK_WHITE_EXCHANGE);
}

TEST(LodConfig, LevelFollowsUnitsPerPixel) {
    struct Case { double upp; const char* level; };
    // Units per pixel grow as the view zooms out. Both limits belong to the finer level: exactly 5
    // is still high and exactly 50 still medium.
    for (const Case c : {Case{1.0, "high"}, Case{5.0, "high"}, Case{5.01, "medium"}, Case{50.0, "medium"},
                         Case{50.01, "low"}}) {
        EXPECT_EQ(lod_level_for(c.upp), QString::fromLatin1(c.level)) << c.upp;
    }
}

TEST(RenderToSceneLod, LowLevelLeavesHatchesOut) {
    auto doc = dxf::new_document();
    auto hatch = dxf::add_hatch(doc->modelspace());
    hatch->add_polyline_path({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
    const auto high = render_to_scene_lod(*doc, "#ffffff", "high");
    const auto low = render_to_scene_lod(*doc, "#ffffff", "low");
    EXPECT_FALSE(high->items().isEmpty());
    // Low sets the hatch policy to NONE, and the hatch is the only entity, so the scene stays
    // empty.
    EXPECT_TRUE(low->items().isEmpty());
    EXPECT_FALSE(is_heavy_scene(*high));
}

TEST(RenderToSceneLod, HeavyModelSpaceTakesTheLargeDrawingRoad) {
    auto doc = dxf::new_document();
    // Exactly the threshold, the lightest model space that counts as heavy.
    for (int i = 0; i < 4000; ++i) dxf::add_line(doc->modelspace(), {0, double(i), 0}, {1, double(i), 0});
    // Without the road a heavy drawing is still drawn, as a light one.
    const auto light = render_to_scene_lod(*doc, "#ffffff", "low");
    EXPECT_FALSE(is_heavy_scene(*light));
    EXPECT_EQ(light->items().size(), 4000);

    // The road is installed from here on, so the render that shows the case without one has to
    // come before this line.
    test::StandInHeavyRoad road;
    const HandleSet hidden = {"ABC"};
    const auto heavy = render_to_scene_lod(*doc, "#102030", "low", nullptr, SceneExtent{0, 0, 1, 1}, std::nullopt,
                                           &hidden);
    EXPECT_EQ(road.builds, 1);
    EXPECT_TRUE(is_heavy_scene(*heavy));
    EXPECT_EQ(heavy->backgroundBrush().color(), QColor("#102030"));
    // The road builds the scene in place of the ordinary render, so the hidden handles and the
    // extent must reach it as the caller gave them.
    EXPECT_EQ(road.last_args.hidden, hidden);
    ASSERT_TRUE(road.last_args.extent);
    EXPECT_EQ(road.last_args.extent->x1, 1.0);

    // A paper layout never takes it, whatever the weight of the model space.
    const dxf::LayoutPtr paper = doc->layouts().active_layout();
    ASSERT_TRUE(paper);
    const auto on_paper = render_to_scene_lod(*doc, "#ffffff", "high", paper.get());
    // Still 1 from the render above: the paper layout did not call the road, although the model
    // space beside it is heavy.
    EXPECT_EQ(road.builds, 1);
    EXPECT_FALSE(is_heavy_scene(*on_paper));
}

TEST(IncrementalUpdateScene, OnlyALargeDrawingSceneIsUpdatedInPlace) {
    test::StandInHeavyRoad road;
    QGraphicsScene plain;
    EXPECT_FALSE(incremental_update_scene(plain, {}, ShownLayers()));
    EXPECT_EQ(road.updates, 0);
    QGraphicsScene marked;
    // This property alone marks a scene as one for large drawings; the scene is otherwise as empty
    // as the plain one.
    marked.setProperty(HEAVY_SCENE_MARK, true);
    EXPECT_TRUE(incremental_update_scene(marked, {}, ShownLayers()));
    EXPECT_EQ(road.updates, 1);
    // An empty road takes the installed one away while the mark stays on the scene. An update in
    // place needs both.
    set_heavy_road({});
    EXPECT_FALSE(incremental_update_scene(marked, {}, ShownLayers())) << "without the road the caller renders again";
}
