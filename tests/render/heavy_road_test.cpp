#include <gtest/gtest.h>

#include <QGraphicsItem>
#include <QGraphicsScene>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "render/heavy_scene/heavy_road.h"
#include "render/layer_visibility.h"
#include "render/lod.h"
#include "render/qt_backend.h"

namespace pelmio {
namespace {

/// Installs the large-drawing road for one test and takes it away again, so
/// that the other tests of the binary keep the light road.
struct RoadGuard {
    RoadGuard() { install_heavy_road(); }
    ~RoadGuard() { set_heavy_road({}); }
};

// A model space heavy enough becomes one large-drawing scene whose items
// carry their layer; deleting an entity and updating the scene in place
// takes it out of the picture without a new scene.
TEST(HeavyRoad, AHeavyModelSpaceIsOneSceneThatFollowsItsEntities) {
    RoadGuard road;
    auto doc = dxf::new_document();
    for (int i = 0; i < 5000; ++i) dxf::add_line(doc->modelspace(), {0, double(i), 0}, {100, double(i), 0});
    const dxf::EntityPtr far = dxf::add_line(doc->modelspace(), {1e5, 0, 0}, {1e5 + 10, 0, 0});

    std::unique_ptr<QGraphicsScene> scene = render_to_scene_lod(*doc);
    ASSERT_TRUE(scene);
    ASSERT_TRUE(is_heavy_scene(*scene));
    ASSERT_FALSE(scene->items().isEmpty());
    for (QGraphicsItem* item : scene->items()) EXPECT_EQ(item->data(ITEM_LAYER_ROLE).toString(), QStringLiteral("0"));
    EXPECT_GT(scene->itemsBoundingRect().right(), 9e4);

    const QGraphicsScene* before = scene.get();
    doc->modelspace().delete_entity(far);
    ASSERT_TRUE(incremental_update_scene(*scene, {far}, doc_visible_layers(*doc)));
    EXPECT_EQ(scene.get(), before);
    EXPECT_LT(scene->itemsBoundingRect().right(), 1e3);
}

// A scene built in steps for the canvas, which paints it itself, makes its
// items painting nothing from the start; switched later they would each be
// changed once more. Otherwise the items paint themselves. Either way the
// scene holds the same items over the same extent.
TEST(HeavyRoad, AStepBuildMakesItsItemsPaintingNothingWhenAsked) {
    RoadGuard road;
    auto doc = dxf::new_document();
    for (int i = 0; i < 5000; ++i) dxf::add_line(doc->modelspace(), {0, double(i), 0}, {100, double(i), 0});
    dxf::add_line(doc->modelspace(), {200, 0, 0}, {300, 50, 0});
    std::vector<QRectF> extents;
    for (const bool disabled : {true, false}) {
        SCOPED_TRACE(disabled ? "painting nothing" : "painting");
        std::unique_ptr<HeavyBuild> build = start_heavy_build(*doc, BG_COLOR, doc_visible_layers(*doc));
        ASSERT_TRUE(build);
        if (disabled) build->set_paint_disabled(true);
        ASSERT_TRUE(build->emit_all());
        while (!build->finish_until(std::chrono::steady_clock::now())) {
        }
        std::unique_ptr<QGraphicsScene> scene = build->finish();
        ASSERT_TRUE(scene);
        ASSERT_FALSE(scene->items().isEmpty());
        for (QGraphicsItem* item : scene->items())
            EXPECT_EQ(bool(item->flags() & QGraphicsItem::ItemHasNoContents), disabled);
        extents.push_back(scene->itemsBoundingRect());
    }
    EXPECT_EQ(extents[0], extents[1]);
}

// An emission on several threads leaves its side runs for the caller to
// let go once it has told the window; a build on one thread leaves nothing,
// and a second ask finds nothing either.
TEST(HeavyRoad, AStepBuildHandsOverWhatItsEmissionLeft) {
    RoadGuard road;
    auto doc = dxf::new_document();
    for (int i = 0; i < 5000; ++i) dxf::add_line(doc->modelspace(), {0, double(i), 0}, {100, double(i), 0});
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::unique_ptr<HeavyBuild> build = start_heavy_build(*doc, BG_COLOR, doc_visible_layers(*doc));
        ASSERT_TRUE(build);
        ASSERT_TRUE(build->emit_all(threads));
        std::function<void()> leftovers = build->take_leftovers();
        EXPECT_EQ(bool(leftovers), threads > 1);
        EXPECT_FALSE(build->take_leftovers());
        std::unique_ptr<QGraphicsScene> scene = build->finish();
        ASSERT_TRUE(scene);
        build.reset();
        if (leftovers) leftovers();
        EXPECT_FALSE(scene->items().isEmpty());
    }
}

TEST(HeavyRoad, ALightDrawingAndAForeignSceneStayOnTheLightRoad) {
    RoadGuard road;
    auto doc = dxf::new_document();
    dxf::add_line(doc->modelspace(), {0, 0, 0}, {1, 1, 0});
    std::unique_ptr<QGraphicsScene> scene = render_to_scene_lod(*doc);
    ASSERT_TRUE(scene);
    EXPECT_FALSE(is_heavy_scene(*scene));
    EXPECT_FALSE(incremental_update_scene(*scene, {}, doc_visible_layers(*doc)));
}

} // namespace
} // namespace pelmio
