/*
 * Checks which layers a view shows. ShownLayers answers by what is hidden, so a name it has never
 * met counts as shown. One such set is built from a request or from the layer table, and
 * PanelRenderContext applies it when it resolves a layer's visibility and colour.
 */
#include <gtest/gtest.h>

#include "dxf/document/document.h"
#include "dxf/document/tables.h"
#include "dxf/entities/factories.h"
#include "render/layer_visibility.h"

using namespace pelmio;

namespace {
std::unique_ptr<dxf::Document> doc_with_layers() {
    auto doc = dxf::new_document();
    doc->layers().add("WALL");
    doc->layers().add("DOOR");
    return doc;
}
} // namespace

TEST(ShownLayersSet, MembershipIgnoresCaseAndShowsUnknownNames) {
    const ShownLayers set({"A", "b"}, {"B"});
    // Hiding wins over showing, without regard to case: b drops out because B is hidden.
    EXPECT_EQ(set.names(), std::vector<std::string>{"A"});
    for (const char* name : {"a", "A", "c", "never-used"}) EXPECT_TRUE(set.contains(name)) << name;
    for (const char* name : {"b", "B"}) EXPECT_FALSE(set.contains(name)) << name;
    EXPECT_TRUE(ShownLayers().hidden_keys().empty());
}

TEST(AsShown, PlainNamesHideOtherTableLayersAndFrozenOnes) {
    auto doc = doc_with_layers();
    const auto set = as_shown(*doc, std::vector<std::string>{"wall"});
    ASSERT_TRUE(set);
    EXPECT_FALSE(set->contains("0"));
    EXPECT_FALSE(set->contains("DOOR"));
    EXPECT_TRUE(set->contains("WALL"));
    // Leaving a name off the list hides only layers that the table has; GHOST is not in it.
    EXPECT_TRUE(set->contains("GHOST"));
    // No request gives no set at all, which differs from a set that hides nothing.
    EXPECT_FALSE(as_shown(*doc, std::monostate{}));

    // Flag 1 freezes the layer, and that outweighs being asked for by name.
    doc->layers().get("WALL")->set("flags", std::int64_t{1});
    EXPECT_FALSE(as_shown(*doc, std::vector<std::string>{"WALL"})->contains("WALL"));
}

TEST(DocVisibleLayers, HidesOffAndFrozenLayers) {
    auto doc = doc_with_layers();
    // A negative colour number switches the layer off; the number without its sign is the colour
    // it keeps.
    doc->layers().add("X")->set("color", std::int64_t{-3});
    const ShownLayers set = doc_visible_layers(*doc);
    EXPECT_FALSE(set.contains("x"));
    EXPECT_TRUE(set.contains("missing-from-table"));
    EXPECT_EQ(hidden_at_open(*doc), std::vector<std::string>{"X"});
}

TEST(ExtraNames, ListsUsedNamesMissingFromTheTableOncePerKey) {
    auto doc = doc_with_layers();
    dxf::add_line(doc->modelspace(), {0, 0, 0}, {1, 0, 0}, {{"layer", std::string("Tmp")}});
    dxf::add_line(doc->modelspace(), {0, 0, 0}, {1, 0, 0}, {{"layer", std::string("TMP")}});
    dxf::add_line(doc->modelspace(), {0, 0, 0}, {1, 0, 0}, {{"layer", std::string("wall")}});
    // Tmp and TMP are one key, reported in the spelling met first; wall matches WALL in the table.
    EXPECT_EQ(extra_names(*doc), std::vector<std::string>{"Tmp"});
    const std::vector<std::string> known{"tmp"};
    EXPECT_TRUE(extra_names(*doc, &known).empty());
}

TEST(PanelRenderContext, OffLayerShownOnRequestKeepsItsColourAndAci7) {
    auto doc = doc_with_layers();
    doc->layers().add("OFF7")->set("color", std::int64_t{-7});
    doc->layers().add("OFF1")->set("color", std::int64_t{-1});
    doc->layers().get("DOOR")->set("flags", std::int64_t{1});
    // The set decides over the table here: both layers are off by their negative colours, yet they
    // are shown, with -7 read as 7 and -1 as red.
    PanelRenderContext ctx(doc.get(), ShownLayers({"0", "WALL", "DOOR", "OFF7", "OFF1"}, {"WALL"}));
    EXPECT_TRUE(ctx.layer("OFF7").is_visible);
    EXPECT_TRUE(ctx.layer("OFF7").is_aci7);
    EXPECT_EQ(ctx.layer("OFF7").pen, 7);
    EXPECT_TRUE(ctx.layer("OFF1").is_visible);
    EXPECT_EQ(ctx.layer("OFF1").color, "#ff0000");
    EXPECT_FALSE(ctx.layer("WALL").is_visible);
    EXPECT_FALSE(ctx.layer("DOOR").is_visible); // frozen stays undrawn
}
