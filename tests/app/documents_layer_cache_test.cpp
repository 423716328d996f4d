// The per-layer item cache: one render, then layer checks only show and hide.
#include <gtest/gtest.h>

#include "app/scene/layer_item_cache.h"
#include "documents_support.h"

using namespace pelmio;

namespace {

// Shows that `PerLayerGroupCache` renders a document once and then answers layer checks by
// switching the visibility of the items it has. `Drawing` supplies five lines on A, B, C, X and A,
// where X has no row in the layer table. `CountingBuilder` counts the renders, and `tags` lists
// the layer of each item in stacking order. The tests call get_scene first, then set_visible or
// get_scene again, and compare order, visibility and count.
struct Drawing {
    std::unique_ptr<dxf::Document> doc = dxf::new_document();
    Drawing() {
        doc->layers().add("A");
        doc->layers().add("B")->set("color", std::int64_t{-7});   // off
        doc->layers().add("C")->set("flags", std::int64_t{1});    // frozen
        // A comes first and last, so grouping the items by layer would show up as a changed order.
        for (const char* layer : {"A", "B", "C", "X", "A"})
            dxf::add_line(doc->modelspace(), {0, 0, 0}, {1, 1, 0}, {{"layer", std::string(layer)}});
    }
};

// The function from `get` points back to this object, so the object must outlive it and stay where
// it is.
struct CountingBuilder {
    int calls = 0;
    SceneBuilder get() {
        return [this](const dxf::Document& d, const SceneRequest& r) {
            ++calls;
            return docs_test::square_builder()(d, r);
        };
    }
};

// Ascending order runs from the bottom item to the top one, so the result also checks what covers
// what.
std::vector<std::string> tags(const QGraphicsScene& scene, bool visible_only) {
    std::vector<std::string> out;
    for (QGraphicsItem* item : scene.items(Qt::AscendingOrder))
        if (!visible_only || item->isVisible()) out.push_back(item->data(ITEM_LAYER_ROLE).toString().toStdString());
    return out;
}

} // namespace

TEST(PerLayerGroupCache, BuildsOnceWithEveryLayerButFrozenOnes) {
    Drawing d;
    CountingBuilder builder;
    PerLayerGroupCache cache;
    auto scene = cache.get_scene(*d.doc, ShownLayers(table_names(*d.doc), {"C"}), QColor("#000"), {}, builder.get());
    ASSERT_TRUE(scene);
    EXPECT_EQ(builder.calls, 1);
    EXPECT_EQ(tags(*scene, false), (std::vector<std::string>{"A", "B", "X", "A"}));  // C is frozen
    EXPECT_EQ(tags(*scene, true), (std::vector<std::string>{"A", "B", "X", "A"}));   // B checked by the window
    // Table layers come first, then names found only on entities. X appears as "x": the keys are
    // in lower case for such a name.
    EXPECT_EQ(cache.group_order(), (std::vector<std::string>{"0", "A", "B", "C", "x"}));
    EXPECT_EQ(cache.groups().at("A").items().size(), 2u);
    // A frozen layer keeps its group though nothing was rendered for it.
    EXPECT_TRUE(cache.groups().at("C").items().empty());
}

TEST(PerLayerGroupCache, TogglingKeepsTheSameItemsInTheSameOrderWithoutRendering) {
    Drawing d;
    CountingBuilder builder;
    PerLayerGroupCache cache;
    auto scene = cache.get_scene(*d.doc, doc_visible_layers(*d.doc), QColor("#000"), {}, builder.get());
    const QList<QGraphicsItem*> before = scene->items(Qt::AscendingOrder);
    EXPECT_EQ(tags(*scene, true), (std::vector<std::string>{"A", "X", "A"}));  // B off at open

    cache.set_visible(ShownLayers(table_names(*d.doc), {"A", "C"}));
    EXPECT_EQ(tags(*scene, true), (std::vector<std::string>{"B", "X"}));
    cache.set_visible(ShownLayers(table_names(*d.doc), {"C", "x"}));  // a name outside the table can be hidden
    EXPECT_EQ(tags(*scene, true), (std::vector<std::string>{"A", "B", "A"}));
    // A plain list of names hides the other table layers but keeps outside names.
    cache.set_visible(std::vector<std::string>{"A"});
    EXPECT_EQ(tags(*scene, true), (std::vector<std::string>{"A", "X", "A"}));
    // The lists hold pointers, so equality means the very same items and not new ones that look
    // alike.
    EXPECT_EQ(scene->items(Qt::AscendingOrder), before);
    EXPECT_EQ(builder.calls, 1);

    // Asking again with the same hidden set switches only.
    EXPECT_EQ(cache.get_scene(*d.doc, doc_visible_layers(*d.doc), QColor("#000"), {}, builder.get()), scene);
    EXPECT_EQ(builder.calls, 1);
}

TEST(PerLayerGroupCache, ANewHiddenSetBuildsAgain) {
    Drawing d;
    CountingBuilder builder;
    PerLayerGroupCache cache;
    cache.get_scene(*d.doc, doc_visible_layers(*d.doc), QColor("#000"), {}, builder.get());
    const std::string handle = d.doc->modelspace()[0]->handle();
    // Hidden entities are left out while rendering, so a new set cannot be served by switching
    // layers and costs a second build.
    auto scene = cache.get_scene(*d.doc, doc_visible_layers(*d.doc), QColor("#000"), make_handle_set({handle}), builder.get());
    EXPECT_EQ(builder.calls, 2);
    EXPECT_EQ(*cache.hidden(), HandleSet{handle});
    // The first A line is gone from the scene altogether, not just invisible.
    EXPECT_EQ(tags(*scene, false), (std::vector<std::string>{"B", "X", "A"}));
    cache.get_scene(*d.doc, doc_visible_layers(*d.doc), QColor("#000"), make_handle_set({handle}), builder.get());
    EXPECT_EQ(builder.calls, 2);
}

TEST(PerLayerGroupCache, AnInvalidCacheChangesNothing) {
    Drawing d;
    CountingBuilder builder;
    PerLayerGroupCache cache;
    auto scene = cache.get_scene(*d.doc, doc_visible_layers(*d.doc), QColor("#000"), {}, builder.get());
    cache.invalidate();
    EXPECT_FALSE(cache.valid());
    EXPECT_FALSE(cache.scene());
    // Were this applied, both A lines would vanish and B would appear. The old scene lives on
    // through the test's own pointer, so that would be seen.
    cache.set_visible(ShownLayers(table_names(*d.doc), {"A"}));
    EXPECT_EQ(tags(*scene, true), (std::vector<std::string>{"A", "X", "A"}));  // untouched
    cache.get_scene(*d.doc, doc_visible_layers(*d.doc), QColor("#000"), {}, builder.get());
    // After invalidate even an unchanged request has to render again.
    EXPECT_EQ(builder.calls, 2);
}
