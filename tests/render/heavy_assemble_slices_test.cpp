// Making the items of a large-drawing scene in slices, as the window does
// after a background open, gives the scene that one assembly gives.
#include <gtest/gtest.h>

#include <QGraphicsItem>
#include <QGraphicsScene>

#include <chrono>
#include <string>
#include <vector>

#include "dxf/document/document.h"
#include "render/heavy_scene/heavy_scene.h"
#include "render/qt_backend.h"

using namespace pelmio;
using dxf::Vec3;

namespace {

dxf::EntityPtr add(dxf::BlockLayout& space, const char* type, const std::string& layer) {
    dxf::EntityPtr e = space.doc()->new_entity(type);
    e->set_layer(layer);
    space.add_entity(e);
    return e;
}

/// Lines, points and solids on three layers over a tiled extent: many
/// bundles of every kind, in an order that is not the ranks' order.
std::unique_ptr<dxf::Document> mixed_drawing() {
    auto doc = dxf::new_document();
    dxf::BlockLayout& ms = doc->modelspace();
    const char* layers[] = {"0", "壁", "OFF"};
    for (int i = 0; i < 3000; ++i) {
        const double x = (i * 37) % 1000, y = (i * 53) % 1000;
        const std::string layer = layers[i % 3];
        if (i % 5 == 0) {
            dxf::EntityPtr p = add(ms, "POINT", layer);
            p->set("location", Vec3{x, y, 0});
        } else if (i % 7 == 0) {
            dxf::EntityPtr s = add(ms, "SOLID", layer);
            s->set("vtx0", Vec3{x, y, 0});
            s->set("vtx1", Vec3{x + 1, y, 0});
            s->set("vtx2", Vec3{x, y + 1, 0});
            s->set("vtx3", Vec3{x + 1, y + 1, 0});
        } else {
            dxf::EntityPtr l = add(ms, "LINE", layer);
            l->set("start", Vec3{x, y, 0});
            l->set("end", Vec3{x + 3, y + 2, 0});
            l->set("color", std::int64_t{i % 4 + 1});
        }
    }
    return doc;
}

struct Picture {
    std::vector<std::size_t> ranks_bottom_up;
    std::vector<bool> visible;
    QRectF rect;
};

Picture picture_of(const HeavyScene& heavy) {
    Picture out;
    for (QGraphicsItem* item : heavy.scene().items(Qt::AscendingOrder)) {
        const Bundle* b = heavy.bundle_of_item(item);
        out.ranks_bottom_up.push_back(b ? b->rank : SIZE_MAX);
        out.visible.push_back(item->isVisible());
    }
    out.rect = heavy.scene().sceneRect();
    return out;
}

TEST(HeavyAssemblySlices, SlicesGiveTheSceneOfOneAssembly) {
    const auto doc = mixed_drawing();
    const ShownLayers shown({"0", "壁", "OFF"}, {"OFF"});
    const SceneExtent extent{0, 0, 1000, 1000};

    HeavyScene whole(*doc, render_config(), extent);
    whole.emit_all();
    whole.assemble(shown);

    HeavyScene sliced(*doc, render_config(), extent);
    sliced.emit_all();
    ASSERT_GT(sliced.bundles().size(), 32u);
    int slices = 1;
    // A time already past: every slice makes the fewest items it may.
    while (!sliced.assemble_until(std::chrono::steady_clock::now() - std::chrono::seconds(1), shown)) {
        ++slices;
        ASSERT_LT(slices, 100000);
    }
    EXPECT_GT(slices, 1);

    const Picture a = picture_of(whole), b = picture_of(sliced);
    EXPECT_EQ(a.ranks_bottom_up, b.ranks_bottom_up);
    EXPECT_EQ(a.visible, b.visible);
    EXPECT_EQ(a.rect, b.rect);
    EXPECT_EQ(whole.items_by_layer().size(), sliced.items_by_layer().size());
    EXPECT_EQ(whole.scene().property("pelmio_layer_vis"), sliced.scene().property("pelmio_layer_vis"));
    for (const auto& [layer, items] : sliced.items_by_layer())
        for (QGraphicsItem* item : items) EXPECT_EQ(item->isVisible(), layer != "OFF") << layer;

    // The scene made in slices takes edits as the other does.
    const dxf::EntityPtr first = doc->modelspace()[0];
    doc->modelspace().delete_entity(first);
    EXPECT_EQ(sliced.update_entities({first}, shown), 0u);
    EXPECT_EQ(whole.update_entities({first}, shown), 0u);
    EXPECT_EQ(picture_of(whole).ranks_bottom_up, picture_of(sliced).ranks_bottom_up);
}

} // namespace
