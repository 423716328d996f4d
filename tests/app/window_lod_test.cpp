// The window's change of level: scenes per level and background are made
// once and taken from the cache afterwards; a heavy drawing keeps one scene.
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app/documents/open_controller.h"
#include "app/layers/layer_panel_controller.h"
#include "app/window/scene_controller.h"
#include "app/status/status_bar_controller.h"
#include "app/theme/theme_controller.h"
#include "documents_support.h"
#include "render/lod.h"
#include "tests/render/stand_in_heavy_road.h"
#include "tests/support/fake_dialog_host.h"

using namespace pelmio;

namespace {

// A shown window whose scenes come from a simple builder. Each call for a scene of a certain level
// is noted in lod_renders, so its length tells rendering from taking the cache. The directory and
// the boxes are declared before the window and so outlive it.
struct LodWindow {
    QTemporaryDir dir;
    docs_test::Boxes boxes;
    std::unique_ptr<MainWindow> w;
    std::vector<QString> lod_renders;
    LodWindow() {
        w = docs_test::window_in(dir);
        w->scene().scene_builder = docs_test::square_builder();
        // The builder notes the level through a pointer to this object, so a LodWindow must not be
        // copied or moved while its window lives.
        w->scene().lod_scene_builder = [this](const dxf::Document& d, const SceneRequest& r, const QString& level) {
            lod_renders.push_back(level);
            return docs_test::square_builder()(d, r);
        };
        pelmio::fake_dialogs(*w).box = boxes.hook();
        w->resize(800, 600);
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    }
    MainWindow* operator->() const { return w.get(); }
    // Hands the document over to the window under a path in the temporary directory and renders
    // it. Nothing is read from a file.
    void open(std::unique_ptr<dxf::Document> doc) {
        w->opening().open_converted_doc(std::shared_ptr<dxf::Document>(std::move(doc)), dir.filePath("drawing.dxf"));
        w->scene().render_and_show(false);
    }
    /// Zooms the canvas to `units` drawing units per pixel, as the wheel would.
    void zoom_to(double units) {
        // The scale is pixels per unit, the inverse of the argument: 10 units per pixel give 0.1.
        // The y factor is negative because drawings count y upwards and Qt counts it downwards.
        w->canvas()->setTransform(QTransform::fromScale(1.0 / units, -1.0 / units));
        // No wheel event is sent here, so the check for a new level is called directly.
        w->canvas()->_update_lod();
    }
    QString perf() const { return w->status_bar().perf_label()->text(); }
};

// Horizontal lines of length 10, one unit apart, starting at y = 0.
std::unique_ptr<dxf::Document> lines(int count) {
    auto doc = dxf::new_document();
    for (int i = 0; i < count; ++i) dxf::add_line(doc->modelspace(), {0, double(i), 0}, {10, double(i), 0});
    return doc;
}

} // namespace

// Here 1 unit per pixel means high, 10 medium and 100 low. The first round fills the cache, the
// second must be served from it, and a refresh makes it worthless.
TEST(WindowLod, ZoomingOutRendersEachLevelOnceThenTakesTheCache) {
    LodWindow win;
    win.open(lines(10));
    win.zoom_to(1.0);
    win.zoom_to(10.0);
    EXPECT_EQ(win->status_bar().lod_label()->text(), QStringLiteral("[LOD: medium]"));
    win.zoom_to(100.0);
    EXPECT_EQ(win->status_bar().lod_label()->text(), QStringLiteral("[LOD: low]"));
    win.zoom_to(1.0);
    // The list starts with medium: the scene made on opening was already at the high level and did
    // not come from the level builder. So high is noted only on the way back from low.
    EXPECT_EQ(win.lod_renders, (std::vector<QString>{"medium", "low", "high"}));
    EXPECT_FALSE(win.perf().contains(QStringLiteral("cached"))) << win.perf().toStdString();

    for (double units : {10.0, 100.0, 1.0}) {
        // The scene is remembered before each change, since a cached level must still put another
        // scene on the canvas. The label alone would not prove that.
        QGraphicsScene* before = win->canvas()->scene();
        win.zoom_to(units);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[lod \\d+\\.\\d\\ds cached\\]$")).match(win.perf()).hasMatch())
            << units << " " << win.perf().toStdString();
        EXPECT_NE(win->canvas()->scene(), before);
    }
    // Still the three renders of the first round; the three changes above added none.
    EXPECT_EQ(win.lod_renders.size(), 3u);

    // A refresh empties the cache: the next change of level renders again.
    win->scene().refresh();
    win.zoom_to(10.0);
    EXPECT_EQ(win.lod_renders.size(), 4u);
    EXPECT_FALSE(win.perf().contains(QStringLiteral("cached")));
}

// Medium and high are rendered first, which makes two. Going back to medium would then be served
// from the cache if only the level counted, but the new background colour makes it a third render.
TEST(WindowLod, AnotherBackgroundIsNeverServedFromTheCache) {
    LodWindow win;
    win.open(lines(3));
    win.zoom_to(10.0);
    win.zoom_to(1.0);
    win->theme().set_canvas_bg_override(QStringLiteral("#ffffff"));
    win.zoom_to(10.0);
    EXPECT_EQ(win.lod_renders.size(), 3u);
    EXPECT_FALSE(win.perf().contains(QStringLiteral("cached")));
}

TEST(WindowLod, AHeavyDrawingKeepsItsOneScene) {
    test::StandInHeavyRoad road;
    LodWindow win;
    win.open(lines(4000));
    ASSERT_TRUE(win->scene().heavy_model());
    EXPECT_EQ(road.builds, 1);
    QGraphicsScene* scene = win->canvas()->scene();
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(is_heavy_scene(*scene));

    // The first level follows the drawing's extent; the changes start from a known one.
    win.zoom_to(1.0);
    for (double units : {10.0, 100.0, 1.0}) {
        win.zoom_to(units);
        // The label says "same" and not "cached": no scene was exchanged, the one on show was
        // kept.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[lod \\d+\\.\\d\\ds same\\]$")).match(win.perf()).hasMatch())
            << units << " " << win.perf().toStdString();
        EXPECT_EQ(win->canvas()->scene(), scene);
    }
    EXPECT_EQ(road.builds, 1);
    EXPECT_TRUE(win.lod_renders.empty());

    // Layer switching updates the one scene in place instead of rendering.
    win->layer_panel().set_layer_checked("0", false);
    EXPECT_EQ(road.builds, 1);
    EXPECT_EQ(road.updates, 1);
    EXPECT_EQ(win->canvas()->scene(), scene);

    // A refresh whose touched entities are unknown builds it again.
    win->scene().refresh();
    EXPECT_EQ(road.builds, 2);
    // The label must not carry the mark for a differential update (差分), because everything was
    // built anew.
    EXPECT_FALSE(win.perf().contains(QStringLiteral("差分")));
}

// No road is installed here, so the same number of lines that counts as heavy above gets no heavy
// model and goes through the ordinary builder.
TEST(WindowLod, WithoutTheLargeDrawingRoadAHeavyDrawingIsDrawnLight) {
    LodWindow win;
    win.open(lines(4000));
    EXPECT_FALSE(win->scene().heavy_model());
    ASSERT_NE(win->canvas()->scene(), nullptr);
    int drawn = 0;
    // Only items that carry a layer are counted, so other items in the scene do not disturb the
    // comparison with the 4000 lines.
    for (QGraphicsItem* item : win->canvas()->scene()->items())
        if (item->data(ITEM_LAYER_ROLE).isValid()) ++drawn;
    EXPECT_EQ(drawn, 4000);
}

TEST(WindowLod, InitialLevelPredictsTheFitAllView) {
    LodWindow win;
    struct Case { std::optional<SceneExtent> extent; const char* level; };
    win.open(lines(1)); // the canvas is on show
    // The extents below are multiples of the viewport width, so the expected units per pixel do
    // not depend on the size the window really got.
    const int vw = win->canvas()->viewport()->width();
    ASSERT_GE(vw, 50);
    ASSERT_GE(win->canvas()->viewport()->height(), 50);
    for (const Case& c : {Case{std::nullopt, "high"}, Case{SceneExtent{0, 0, 0, 0}, "high"},
                          Case{SceneExtent{0, 0, 100.0 * vw, 10}, "low"},    // 110 per pixel with the margins
                          Case{SceneExtent{0, 0, 10.0 * vw, 10}, "medium"},  // 11 per pixel
                          Case{SceneExtent{0, 0, 1.0 * vw, 10}, "high"}}) {
        // The width decides, as each extent is only 10 units high. With the margins the last case
        // comes to 1.1 units per pixel and stays high. A missing extent and one without any size
        // give high as well.
        EXPECT_EQ(win->scene().initial_lod_for_extent(c.extent), QString::fromLatin1(c.level));
    }
}
