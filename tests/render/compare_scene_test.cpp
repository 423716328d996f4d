// The scene of one side of a comparison: each top-level entity drawn wholly
// in the colour of its kind (the contents of its block and a text's fill
// too), the common grey for the rest, and the omitted ones not at all.
#include <gtest/gtest.h>

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <map>
#include <set>

#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "render/compare_scene.h"
#include "render/frontend.h"

using namespace pelmio;
using dxf::Vec3;

namespace {

/// The pen colours ("#rrggbb") of the bundles that hold the entity.
std::set<std::string> colours_of(const HeavyScene& scene, const dxf::EntityPtr& e) {
    // An entity may be spread over several bundles. Collecting their colours in a set lets a test
    // compare with a one-colour set, which fails both when the entity was not drawn and when any
    // part of it has another colour.
    std::set<std::string> out;
    for (const auto& b : scene.bundles())
        if (b && b->holds(e.get())) out.insert(b->pen.color().name().toStdString());
    return out;
}

TEST(CompareScene, DrawsEachEntityWhollyInTheColourOfItsKind) {
    auto doc = dxf::new_document(dxf::R2010);
    // The layer (3), the line inside DOOR (5) and the circle (1) have colours of their own, which
    // the checks below expect to be overridden.
    doc->layers().add("壁")->set("color", std::int64_t{3});
    auto block = doc->blocks().new_block("DOOR");
    dxf::add_line(*block, {0, 0, 0}, {900, 0, 0}, {{"color", std::int64_t{5}}});
    dxf::add_arc(*block, {0, 0, 0}, 900, 0, 90);
    // A large block, whose pieces references share, referenced in two colours.
    auto big = doc->blocks().new_block("BIG");
    for (int i = 0; i < 300; ++i) dxf::add_line(*big, {double(i), 0, 0}, {double(i), 10, 0});
    auto& ms = doc->modelspace();
    auto added = dxf::add_line(ms, {0, 0, 0}, {100, 0, 0}, {{"layer", std::string("壁")}});
    auto removed = dxf::add_blockref(ms, "DOOR", {500, 0, 0});
    auto changed = dxf::add_text(ms, "居間", {{"insert", Vec3{0, 300, 0}}, {"height", 250.0}});
    auto common = dxf::add_circle(ms, {0, 0, 0}, 50, {{"color", std::int64_t{1}}});
    // Both references share one block, but only the first gets an entry in the colour map, so the
    // second has to come out in the common grey.
    auto big_red = dxf::add_blockref(ms, "BIG", {0, 1000, 0});
    auto big_grey = dxf::add_blockref(ms, "BIG", {0, 2000, 0});
    auto left_out = dxf::add_line(ms, {0, 0, 0}, {0, 100, 0});

    // Declared before the CompareScene that takes its address, so it is destroyed after it.
    QGraphicsScene target;
    CompareScene scene(*doc, render_config("#ffffff"), &target);
    // Keyed by entity pointer. The circle and the second BIG reference have no entry and so fall
    // back to grey. Both this map and the omitted set are filled before emit_all makes the
    // bundles.
    scene.colors = {{added.get(), COMPARE_ADDED_COLOR},
                    {removed.get(), COMPARE_REMOVED_COLOR},
                    {changed.get(), COMPARE_CHANGED_COLOR},
                    {big_red.get(), COMPARE_REMOVED_COLOR}};
    scene.omit = {left_out.get()};
    scene.emit_all();
    scene.assemble();

    using Set = std::set<std::string>;
    EXPECT_EQ(colours_of(scene, added), Set{COMPARE_ADDED_COLOR});
    EXPECT_EQ(colours_of(scene, removed), Set{COMPARE_REMOVED_COLOR});
    EXPECT_EQ(colours_of(scene, changed), Set{COMPARE_CHANGED_COLOR});
    EXPECT_EQ(colours_of(scene, common), Set{COMPARE_COMMON_COLOR});
    EXPECT_EQ(colours_of(scene, big_red), Set{COMPARE_REMOVED_COLOR});
    EXPECT_EQ(colours_of(scene, big_grey), Set{COMPARE_COMMON_COLOR});
    EXPECT_TRUE(colours_of(scene, left_out).empty());
    // The pieces went into the shared scene as items.
    std::size_t items = 0;
    for (const auto& b : scene.bundles())
        if (b && b->item && b->item->scene() == &target) ++items;
    // A bundle has a single pen, so the four colours need at least four bundles; how many more
    // there are is left open.
    EXPECT_GE(items, 4u);
}

TEST(CompareScene, DrawsEntitiesOnLayersSwitchedOffOrFrozen) {
    auto doc = dxf::new_document(dxf::R2010);
    // In DXF a negative colour number switches a layer off, and bit 1 of its flags freezes it.
    doc->layers().add("OFF")->set("color", std::int64_t{-3});
    doc->layers().add("FROZEN")->set("flags", std::int64_t{1});
    auto off = dxf::add_line(doc->modelspace(), {0, 0, 0}, {10, 0, 0}, {{"layer", std::string("OFF")}});
    auto frozen = dxf::add_circle(doc->modelspace(), {0, 0, 0}, 5, {{"layer", std::string("FROZEN")}});
    QGraphicsScene target;
    CompareScene scene(*doc, render_config("#ffffff"), &target);
    scene.colors = {{off.get(), COMPARE_ADDED_COLOR}};
    scene.emit_all();
    scene.assemble();
    EXPECT_EQ(colours_of(scene, off), std::set<std::string>{COMPARE_ADDED_COLOR});
    EXPECT_EQ(colours_of(scene, frozen), std::set<std::string>{COMPARE_COMMON_COLOR});
    for (const auto& b : scene.bundles()) {
        if (b && b->item) {
            EXPECT_TRUE(b->item->isVisible());
        }
    }
}

TEST(CompareScene, TwoSidesDrawIntoOneScene) {
    auto old_doc = dxf::new_document(dxf::R2010), new_doc = dxf::new_document(dxf::R2010);
    dxf::add_line(old_doc->modelspace(), {0, 0, 0}, {10, 0, 0});
    dxf::add_line(new_doc->modelspace(), {0, 5, 0}, {10, 5, 0});
    QGraphicsScene target;
    CompareScene a(*old_doc, render_config("#ffffff"), &target), b(*new_doc, render_config("#ffffff"), &target);
    a.emit_all();
    b.emit_all();
    a.assemble();
    b.assemble();
    // The old line lies at y = 0 and the new one at y = 5, so the bounds span both only if each
    // side put its items into the target. Inequalities leave room for the pen width.
    const QRectF all = target.itemsBoundingRect();
    EXPECT_LE(all.top(), 0.0);
    EXPECT_GE(all.bottom(), 5.0);
}

} // namespace
