// The canvas's background raster of large-drawing scenes: one job after a
// burst of view changes, jobs dropped by newer requests and by changes of the
// scene under them, the painter ended before the image goes, the image in
// device pixels, and pictures that match Qt's own painting of the drawing.
#include <QApplication>
#include <QGraphicsScene>
#include <QProcess>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/canvas/cad_viewport.h"
#include "app/canvas/raster.h"
#include "dxf/document/document.h"
#include "dxf/document/loader.h"
#include "modules/state/layer_visibility/layer_visibility.h"
#include "render/frontend.h"
#include "render/heavy_scene/heavy_scene.h"
#include "render/lod.h"
#include "render/qt_font_engine.h"
#include "tests/corpus_dir.h"
#include "tests/render/road_pictures.h"

using namespace pelmio;
using dxf::Vec3;

namespace {

constexpr int LAYERS = 24;

dxf::EntityPtr add_line(dxf::BlockLayout& space, Vec3 a, Vec3 b, const std::string& layer) {
    dxf::EntityPtr e = space.doc()->new_entity("LINE");
    e->set_layer(layer);
    e->set("start", a);
    e->set("end", b);
    space.add_entity(e);
    return e;
}

/// A drawing of LAYERS layers of 40 lines each, one bundle item per layer, and
/// a filled square in the middle; shown on a canvas of 400 × 300.
struct HeavyCanvas {
    std::unique_ptr<dxf::Document> doc = dxf::new_document();
    std::vector<dxf::EntityPtr> first_layer;
    std::unique_ptr<QGraphicsScene> scene = std::make_unique<QGraphicsScene>();
    std::unique_ptr<HeavyScene> heavy;
    std::unique_ptr<CadViewport> view = std::make_unique<CadViewport>();

    HeavyCanvas() {
        for (int layer = 0; layer < LAYERS; ++layer) {
            const std::string name = "L" + std::to_string(layer);
            for (int i = 0; i < 40; ++i) {
                const double y = layer * 40.0 + i;
                dxf::EntityPtr e = add_line(doc->modelspace(), {0, y, 0}, {1000, y + 5, 0}, name);
                if (layer == 0) first_layer.push_back(e);
            }
        }
        dxf::EntityPtr solid = doc->new_entity("SOLID");
        solid->set("vtx0", Vec3{400, 380, 0});
        solid->set("vtx1", Vec3{600, 380, 0});
        solid->set("vtx2", Vec3{400, 580, 0});
        solid->set("vtx3", Vec3{600, 580, 0});
        doc->modelspace().add_entity(solid);
        heavy = std::make_unique<HeavyScene>(*doc, render_config(BG_COLOR), std::nullopt, scene.get());
        heavy->emit_all();
        heavy->assemble();
        view->setFrameShape(QFrame::NoFrame);
        view->setBackgroundBrush(QColor(BG_COLOR));
        view->resize(400, 300);
        view->show();
        QApplication::processEvents();
        view->set_scene(scene.get(), false);
        view->fit_all();
    }
    ~HeavyCanvas() {
        view.reset();
        heavy.reset();
        scene.reset();
    }
    CanvasRaster& raster() { return view->raster(); }
    const RasterCounts& counts() { return view->raster().counts; }
    bool settle(int finished) {
        return QTest::qWaitFor([&] { return counts().finished >= finished && !raster().job; }, 10000);
    }
    /// Starts a job whose slices paint one unit each; its first slice runs in a later turn.
    bool start_slow_job() {
        raster().slice_ms = 0.0;
        view->_start_raster_job();
        return raster().job != nullptr;
    }
    void wheel(QPoint at, bool in) {
        QWheelEvent event(QPointF(at), view->viewport()->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, in ? 120 : -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &event);
    }
    QImage frame() { return view->viewport()->grab().toImage(); }
};

int inked(const QImage& image) { return test::inked(image.convertToFormat(QImage::Format_RGB32)); }

} // namespace

TEST(CanvasRaster, ALargeSceneIsPaintedByTheCanvasAndAnOrdinaryOneByQt) {
    HeavyCanvas c;
    ASSERT_TRUE(c.settle(1));
    EXPECT_TRUE(c.raster().enabled);
    EXPECT_EQ(c.view->viewportUpdateMode(), QGraphicsView::FullViewportUpdate);
    EXPECT_EQ(c.scene->itemIndexMethod(), QGraphicsScene::NoIndex) << "no per-frame walk of the unpainted items";
    for (QGraphicsItem* item : c.scene->items()) {
        if (c.heavy->bundle_of_item(item)) {
            EXPECT_TRUE(item->flags() & QGraphicsItem::ItemHasNoContents);
        }
    }
    // The picture on screen comes from the canvas's image.
    const QImage shown = c.frame();
    EXPECT_GT(inked(shown), 2000);
    EXPECT_EQ(c.raster().image_transform, c.view->viewportTransform());

    QGraphicsScene ordinary;
    ordinary.addLine(0, 0, 10, 10);
    c.view->set_scene(&ordinary, false);
    EXPECT_FALSE(c.raster().enabled);
    EXPECT_TRUE(c.raster().image.isNull());
    EXPECT_EQ(c.view->viewportUpdateMode(), QGraphicsView::MinimalViewportUpdate);
    EXPECT_EQ(ordinary.itemIndexMethod(), QGraphicsScene::BspTreeIndex);
    EXPECT_FALSE(c.raster().saved_update_mode.has_value());
    c.view->_schedule_raster(0);
    EXPECT_FALSE(c.raster().timer.isActive()) << "no requests while off";
}

// The canvas measures a large drawing once for its scene rect and its fit;
// the measure it keeps must follow an edit that moves the drawing's edge and
// a scene put in the old one's place.
TEST(CanvasRaster, TheFitFollowsEditsAndNewScenesOfALargeDrawing) {
    const auto fits = [](CadViewport& view, const QRectF& extent) {
        const QRectF shown = view.mapToScene(view.viewport()->rect()).boundingRect();
        return shown.contains(extent) && shown.width() < 2.0 * extent.width() + 1.0;
    };
    for (const char* change : {"an edit moves the edge", "a new scene"}) {
        SCOPED_TRACE(change);
        HeavyCanvas c;
        ASSERT_TRUE(fits(*c.view, drawing_extent(*c.scene)));
        const QRectF before = drawing_extent(*c.scene);
        if (std::string(change) == "an edit moves the edge") {
            const dxf::EntityPtr far = add_line(c.doc->modelspace(), {0, 0, 0}, {9000, 100, 0}, "L0");
            c.heavy->update_entities({far});
        } else {
            auto scene = std::make_unique<QGraphicsScene>();
            c.view->set_scene(nullptr, false);
            c.heavy.reset();
            c.scene = std::move(scene);
            add_line(c.doc->modelspace(), {0, 0, 0}, {9000, 100, 0}, "L0");
            c.heavy = std::make_unique<HeavyScene>(*c.doc, render_config(BG_COLOR), std::nullopt, c.scene.get());
            c.heavy->emit_all();
            c.heavy->assemble();
            c.view->set_scene(c.scene.get(), true);
        }
        const QRectF after = drawing_extent(*c.scene);
        ASSERT_GT(after.width(), 8.0 * before.width());
        c.view->fit_all();
        EXPECT_TRUE(fits(*c.view, after));
        EXPECT_TRUE(c.view->sceneRect().contains(after.adjusted(-after.width(), 0, after.width(), 0)));
    }
}

TEST(CanvasRaster, TenQuickWheelStepsStartOneJobAfterTheLast) {
    HeavyCanvas c;
    ASSERT_TRUE(c.settle(1));
    const QImage before = c.frame();
    const QPoint centre(200, 150);
    const QRgb at_cursor = before.pixel(centre);
    for (int i = 0; i < 10; ++i) c.wheel(centre, true);
    EXPECT_EQ(c.counts().started, 1);
    EXPECT_TRUE(c.raster().timer.isActive());
    EXPECT_EQ(c.raster().timer.interval(), CanvasRaster::VIEW_DELAY_MS);
    // Meanwhile the last image follows the view, scaled about the cursor:
    // the filled square under it grows over the frame.
    const QImage meanwhile = c.frame();
    EXPECT_EQ(meanwhile.pixel(centre), at_cursor);
    EXPECT_GT(inked(meanwhile), inked(before));
    ASSERT_TRUE(c.settle(2));
    EXPECT_EQ(c.counts().started, 2);
    EXPECT_EQ(c.raster().image_transform, c.view->viewportTransform());
    QTest::qWait(2 * CanvasRaster::VIEW_DELAY_MS);
    EXPECT_EQ(c.counts().started, 2) << "nothing more was asked";
}

TEST(CanvasRaster, AStepWhilePaintingDropsTheJobAtItsNextSlice) {
    HeavyCanvas c;
    ASSERT_TRUE(c.settle(1));
    ASSERT_TRUE(c.start_slow_job());
    const int dropped = c.counts().dropped;
    c.wheel(QPoint(100, 100), false);
    ASSERT_TRUE(c.raster().job) << "the job lives until its next slice";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.raster().job; }, 5000));
    EXPECT_EQ(c.counts().dropped, dropped + 1);
    EXPECT_EQ(c.counts().finished, 1);
    // The image of the next job replaces the last one.
    ASSERT_TRUE(c.settle(2));
    EXPECT_EQ(c.raster().image_transform, c.view->viewportTransform());
}

// Listing the visible items of a large drawing takes most of a frame: the
// turn that does it paints nothing, and the image is the same for it.
TEST(CanvasRaster, AJobPaintsItsFirstSliceInALaterTurn) {
    HeavyCanvas c;
    ASSERT_TRUE(c.settle(1));
    const QImage before = c.raster().image;
    const int slices = c.counts().slices;
    ASSERT_TRUE(c.start_slow_job());
    EXPECT_EQ(c.counts().slices, slices) << "the starting turn runs no slice";
    EXPECT_EQ(c.raster().job->done, 0u);
    EXPECT_GT(c.counts().longest_start_ms, 0.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.counts().slices > slices; }, 5000));
    ASSERT_TRUE(c.settle(2));
    EXPECT_EQ(c.raster().image, before) << "the same view gives the same image";
}

// An update frees the bundles and fragments the units point into; a job that
// began before it must not run them even when nobody asked for a new image.
TEST(CanvasRaster, AJobIsDroppedWhenItsSceneChangesOrGoesUnderIt) {
    for (const char* change : {"update", "renderer gone", "scene gone"}) {
        SCOPED_TRACE(change);
        auto c = std::make_unique<HeavyCanvas>();
        ASSERT_TRUE(c->settle(1));
        ASSERT_TRUE(c->start_slow_job());
        const std::string what = change;
        if (what == "update") {
            for (const dxf::EntityPtr& e : c->first_layer) c->doc->modelspace().delete_entity(e);
            c->heavy->update_entities(c->first_layer);
        } else if (what == "renderer gone") {
            c->heavy.reset();
        } else {
            // As when the scene's owner lets it go: its items first, then its renderer.
            c->scene.reset();
            c->heavy.reset();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !c->raster().job; }, 5000));
        EXPECT_EQ(c->counts().stale, 1);
        EXPECT_EQ(c->counts().finished, 1);
        if (what == "update") {
            ASSERT_TRUE(c->settle(2)) << "the change still gets its image";
        } else {
            QTest::qWait(2 * CanvasRaster::VIEW_DELAY_MS);
            EXPECT_EQ(c->counts().finished, 1);
            c->view->_start_raster_job();
            EXPECT_FALSE(c->raster().job) << "no job over a renderer that went";
        }
    }
}

TEST(CanvasRaster, ShutdownAndDestructionWhilePaintingEndThePainterFirst) {
    HeavyCanvas c;
    ASSERT_TRUE(c.settle(1));
    c.view->_schedule_raster();
    ASSERT_TRUE(c.start_slow_job());
    c.view->raster_shutdown();
    EXPECT_FALSE(c.raster().job);
    EXPECT_FALSE(c.raster().timer.isActive());
    QTest::qWait(2 * CanvasRaster::VIEW_DELAY_MS);
    EXPECT_EQ(c.counts().started, 2);
    // The canvas goes while a job paints.
    ASSERT_TRUE(c.start_slow_job());
    c.view.reset();
    QApplication::processEvents();
}

TEST(CanvasRaster, AViewportWithoutAreaStartsNoJobUntilItIsResized) {
    HeavyCanvas c;
    ASSERT_TRUE(c.settle(1));
    c.view->resize(400, 0);
    c.view->_start_raster_job();
    EXPECT_FALSE(c.raster().job);
    EXPECT_EQ(c.counts().started, 1);
    c.view->resize(400, 300);
    EXPECT_TRUE(c.raster().timer.isActive());
    ASSERT_TRUE(c.settle(2));
}

namespace {

/// A print frame the test moves itself: a paper of 300 × 200 drawing units.
class MovedFrame : public PrintFrame {
public:
    bool is_visible() const override { return true; }
    WorldBox paper_rect() const override { return {x, y, x + 300, y + 200}; }
    WorldBox print_rect() const override { return {x + 10, y + 10, x + 290, y + 190}; }
    std::string label(double) const override { return "A3 横 1:1"; }
    double x = 0, y = 0;
};

/// Whether the column of the viewport at `pixel_x` shows the frame's colour on the dark canvas.
bool frame_column(const QImage& image, int pixel_x) {
    const QColor frame("#fb923c");
    for (int y = 0; y < image.height(); ++y)
        for (int dx = -1; dx <= 1; ++dx) {
            const int x = pixel_x + dx;
            if (x >= 0 && x < image.width() && QColor(image.pixel(x, y)) == frame) return true;
        }
    return false;
}

} // namespace

// Dragging the print frame over a large drawing repaints the last image with
// the frame over it: no move starts a new image of the drawing.
TEST(CanvasRaster, AMovedPrintFrameRepaintsOverTheLastImage) {
    HeavyCanvas c;
    ASSERT_TRUE(c.settle(1));
    auto frame = std::make_shared<MovedFrame>();
    c.view->print_frame = frame;
    const int started = c.counts().started;
    for (const double x : {100.0, 350.0, 600.0}) {
        frame->x = x;
        frame->y = 300;
        c.view->viewport()->repaint();
        QApplication::processEvents();
        const QImage shown = c.frame();
        const int left = c.view->mapFromScene(QPointF(x, 400)).x();
        EXPECT_TRUE(frame_column(shown, left)) << x;
        EXPECT_GT(inked(shown), 2000) << "the drawing stays under the frame";
    }
    QApplication::processEvents();
    EXPECT_EQ(c.counts().started, started);
    EXPECT_FALSE(c.raster().timer.isActive());
}

// Under a device pixel ratio of 1.5 the image has the device's pixels. The
// ratio is fixed when the application starts, so a child run of this binary
// measures it.
TEST(CanvasRaster, ImageHasTheDevicePixelsOfTheViewport) {
    if (qEnvironmentVariable("QT_SCALE_FACTOR") == QStringLiteral("1.5")) {
        HeavyCanvas c;
        c.view->resize(1000, 700);
        ASSERT_EQ(c.view->viewport()->size(), QSize(1000, 700));
        ASSERT_DOUBLE_EQ(c.view->viewport()->devicePixelRatioF(), 1.5);
        ASSERT_TRUE(c.start_slow_job());
        EXPECT_EQ(c.raster().job->image.size(), QSize(1500, 1050));
        EXPECT_DOUBLE_EQ(c.raster().job->image.devicePixelRatio(), 1.5);
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1.5"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=CanvasRaster.ImageHasTheDevicePixelsOfTheViewport")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

// ------------------------------------------------------------ real drawings

namespace {

/// The drawing as the canvas shows it: light through Qt's painting of its
/// items, or forced heavy through the canvas's raster, in the same view.
QImage canvas_picture(const dxf::Document& doc, bool heavy_road, const QRectF& view_box) {
    QGraphicsScene* scene = nullptr;
    std::unique_ptr<QGraphicsScene> light;
    std::unique_ptr<QGraphicsScene> owned = std::make_unique<QGraphicsScene>();
    std::unique_ptr<HeavyScene> heavy;
    if (heavy_road) {
        heavy = std::make_unique<HeavyScene>(doc, render_config(BG_COLOR), std::nullopt, owned.get());
        heavy->emit_all();
        heavy->assemble(doc_visible_layers(doc));
        scene = owned.get();
    } else {
        light = render_to_scene(doc, BG_COLOR);
        scene = light.get();
    }
    CadViewport view;
    view.setFrameShape(QFrame::NoFrame);
    view.setBackgroundBrush(QColor(BG_COLOR));
    view.resize(1000, 800);
    view.show();
    QApplication::processEvents();
    view.set_scene(scene, false);
    view.fit_hint = WorldBox{view_box.left(), view_box.top(), view_box.right(), view_box.bottom()};
    view.fit_all();
    // Antialiasing is a separate choice of the light road; the pictures
    // compare what is painted where.
    view.setRenderHint(QPainter::Antialiasing, false);
    if (heavy_road)
        (void)QTest::qWaitFor([&] { return view.raster().counts.finished >= 1 && !view.raster().job; }, 20000);
    QImage picture = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    view.set_scene(nullptr, false);
    return picture;
}

} // namespace

TEST(CanvasRasterCorpus, ForcedHeavyDrawingsRasterAsQtPaintsThemLight) {
    PELMIO_REQUIRE_CORPUS();
    install_render_fonts();
    for (const char* name : {"hatches_1.dxf", "xclip.dxf", "text_fonts.dxf"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<dxf::Document> doc = dxf::read_file(test::corpus_file(std::string("dxf/") + name));
        ASSERT_TRUE(doc);
        const std::unique_ptr<QGraphicsScene> probe = render_to_scene(*doc, BG_COLOR);
        const QRectF box = drawing_extent(*probe);
        ASSERT_TRUE(box.isValid() && box.width() > 0);
        const QImage light = canvas_picture(*doc, false, box);
        const QImage raster = canvas_picture(*doc, true, box);
        const int ink = test::inked(light);
        const int differing = test::unmatched(light, raster) + test::unmatched(raster, light);
        std::cerr << "[test] " << name << ": " << differing << " differing of " << ink << " drawn pixels\n";
        if (const QString dump = qEnvironmentVariable("PELMIO_RASTER_DUMP"); !dump.isEmpty()) {
            light.save(dump + "/" + name + ".light.png");
            raster.save(dump + "/" + name + ".raster.png");
        }
        EXPECT_GT(ink, 500);
        EXPECT_LE(differing, 20 + ink / 50);
    }
}
