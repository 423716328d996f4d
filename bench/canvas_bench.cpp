// Frame time of the canvas while zooming and panning over a generated scene
// of 200,000 simple items (lines, arcs, circles, polylines, texts), on the
// plain viewport and, where the platform offers it, the OpenGL viewport; and
// the print frame dragged over the mixed drawing of 200,000 entities shown
// as the window shows it.
#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QPainterPath>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <memory>

#include "app/canvas/cad_viewport.h"
#include "app/canvas/raster.h"
#include "bench/mixed_drawing.h"
#include "modules/state/layer_visibility/layer_visibility.h"
#include "modules/state/print_frame/print_frame.h"
#include "render/frontend.h"
#include "render/heavy_scene/heavy_scene.h"
#include "render/lod.h"

namespace {

constexpr int ITEM_COUNT = 200000;

std::unique_ptr<QGraphicsScene> make_scene(int count) {
    auto scene = std::make_unique<QGraphicsScene>();
    QRandomGenerator rng(12345);
    const QPen pen(QColor("#e0e0e0"), 0);
    for (int i = 0; i < count; ++i) {
        const double x = rng.bounded(200000.0), y = rng.bounded(100000.0);
        switch (i % 5) {
        case 0: scene->addLine(x, y, x + rng.bounded(2000.0), y + rng.bounded(2000.0), pen); break;
        case 1: {
            QPainterPath arc;
            arc.arcMoveTo(x, y, 800, 800, 30);
            arc.arcTo(x, y, 800, 800, 30, 120);
            scene->addPath(arc, pen);
            break;
        }
        case 2: scene->addEllipse(x, y, 600, 600, pen); break;
        case 3: {
            QPainterPath poly(QPointF(x, y));
            for (int k = 1; k < 6; ++k) poly.lineTo(x + k * 300, y + (k % 2) * 400);
            scene->addPath(poly, pen);
            break;
        }
        case 4: {
            auto* text = scene->addSimpleText(QStringLiteral("通り芯 X%1").arg(i));
            text->setPos(x, y);
            text->setScale(25);
            break;
        }
        }
    }
    return scene;
}

QGraphicsScene& shared_scene() {
    static std::unique_ptr<QGraphicsScene> scene = make_scene(ITEM_COUNT);
    return *scene;
}

void paint_now(pelmio::CadViewport& view) {
    view.viewport()->repaint();
    QApplication::processEvents();
}

/// Shows the scene at the fit (overview, all items visible) or `zoom_steps`
/// wheel steps closer (a working zoom).
bool prepare(pelmio::CadViewport& view, bool opengl, benchmark::State& state, int zoom_steps = 0) {
    if (opengl && !view.set_opengl_enabled(true)) {
        state.SkipWithError("OpenGL viewport not available on this platform");
        return false;
    }
    view.resize(1280, 800);
    view.show();
    view.set_scene(&shared_scene(), false);
    view.fit_all();
    for (int i = 0; i < zoom_steps; ++i) view.zoom_step({640, 400}, true);
    paint_now(view);
    return true;
}

void BM_ZoomFrame(benchmark::State& state) {
    pelmio::CadViewport view;
    if (!prepare(view, state.range(0) != 0, state, static_cast<int>(state.range(1)))) return;
    bool in = true;
    int n = 0;
    for (auto _ : state) {
        view.zoom_step({500 + n % 200, 300 + n % 150}, in);
        paint_now(view);
        if (++n % 8 == 0) in = !in;
    }
    state.counters["wpp"] = view.world_per_pixel();
}

void BM_PanFrame(benchmark::State& state) {
    pelmio::CadViewport view;
    if (!prepare(view, state.range(0) != 0, state, static_cast<int>(state.range(1)))) return;
    int n = 0;
    for (auto _ : state) {
        const double d = (n++ / 20) % 2 == 0 ? 40.0 : -40.0;
        view.pan_by(QPointF(d, d / 2));
        paint_now(view);
    }
}

void BM_FitAll(benchmark::State& state) {
    pelmio::CadViewport view;
    if (!prepare(view, false, state)) return;
    for (auto _ : state) {
        view.fit_all();
        paint_now(view);
    }
}

/// The canvas's view of a print frame, as printing hands it over.
class DraggedFrame : public pelmio::PrintFrame {
public:
    bool is_visible() const override { return true; }
    pelmio::WorldBox paper_rect() const override { return frame.paper_rect(); }
    pelmio::WorldBox print_rect() const override { return frame.print_rect(); }
    std::string label(double base) const override { return frame.label(base); }
    pelmio::print_frame::PrintFrame frame;
};

/// The mixed drawing of 200,000 entities as the window shows a drawing that
/// large: one large-drawing scene, which the canvas's background rasteriser
/// paints. Made once.
struct LargeDrawing {
    std::unique_ptr<pelmio::dxf::Document> doc;
    std::unique_ptr<pelmio::HeavyScene> heavy;
};
LargeDrawing& large_drawing() {
    static LargeDrawing made = [] {
        LargeDrawing d;
        d.doc = pelmio::bench::mixed_drawing(ITEM_COUNT);
        const double span = pelmio::bench::MIXED_SPAN;
        d.heavy = std::make_unique<pelmio::HeavyScene>(*d.doc, pelmio::render_config(pelmio::BG_COLOR),
                                                       pelmio::SceneExtent{0, 0, span, span});
        d.heavy->emit_all(nullptr, pelmio::heavy_emit_threads());
        d.heavy->assemble(pelmio::doc_visible_layers(*d.doc));
        return d;
    }();
    return made;
}

/// Runs the event loop until the canvas's background image is made.
void raster_idle(pelmio::CadViewport& view) {
    while (view.raster().job || view.raster().timer.isActive())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

/// One pointer move of the frame pick over the large drawing shown at the
/// fit (or `steps_in` wheel steps closer): the frame moves and the canvas
/// repaints. The frame is drawn over the scene, so a move repaints the
/// last background image and the frame, and starts no new image.
void BM_FrameDrag(benchmark::State& state) {
    LargeDrawing& drawing = large_drawing();
    pelmio::CadViewport view;
    view.resize(1280, 800);
    view.show();
    view.set_scene(&drawing.heavy->scene(), false);
    view.fit_all();
    for (int i = 0; i < state.range(0); ++i) view.zoom_step({640, 400}, true);
    raster_idle(view);
    paint_now(view);
    auto dragged = std::make_shared<DraggedFrame>();
    dragged->frame.set_denom(100);
    view.print_frame = dragged;
    view.print_frame_base_denom = 100;
    const int images_before = view.raster().counts.started;
    int n = 0;
    for (auto _ : state) {
        dragged->frame.anchor_at("中央", 40000 + (n % 50) * 200.0, 40000 + (n % 30) * 150.0);
        ++n;
        paint_now(view);
    }
    state.counters["images started"] = view.raster().counts.started - images_before;
    view.set_scene(nullptr, false);
}

/// The same move over the plain viewport of 200,000 items, which the window
/// never shows (a drawing that large gets the large-drawing scene): every
/// move repaints every item, as a pan at the overview does.
void BM_FrameDragPlainScene(benchmark::State& state) {
    pelmio::CadViewport view;
    if (!prepare(view, false, state, static_cast<int>(state.range(0)))) return;
    auto dragged = std::make_shared<DraggedFrame>();
    dragged->frame.set_denom(100);
    view.print_frame = dragged;
    view.print_frame_base_denom = 100;
    int n = 0;
    for (auto _ : state) {
        dragged->frame.anchor_at("中央", 60000 + (n % 50) * 200.0, 40000 + (n % 30) * 150.0);
        ++n;
        paint_now(view);
    }
}

void BM_DrawingExtent(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(pelmio::drawing_extent(shared_scene()));
}

void BM_SetScene(benchmark::State& state) {
    pelmio::CadViewport view;
    view.resize(1280, 800);
    view.show();
    for (auto _ : state) view.set_scene(&shared_scene(), true);
}

} // namespace

BENCHMARK(BM_ZoomFrame)->ArgsProduct({{0, 1}, {0, 25}})->ArgNames({"opengl", "steps_in"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanFrame)->ArgsProduct({{0, 1}, {0, 25}})->ArgNames({"opengl", "steps_in"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameDrag)->Arg(0)->Arg(25)->ArgNames({"steps_in"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameDragPlainScene)->Arg(0)->ArgNames({"steps_in"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawingExtent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetScene)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
