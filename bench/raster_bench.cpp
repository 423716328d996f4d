// The canvas's background raster over the generated 1,000,000-entity drawing
// (the drawing of write_bench --save-drawing) shown whole on a 1400 × 900
// canvas. Targets: the fresh overview under 1 s; in bursts of wheel steps and
// pans every input event and every frame under 16 ms, no slice over 10 ms
// and no turn that starts a job over 16 ms; a working zoom's image under 50 ms.
#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QWheelEvent>
#include <benchmark/benchmark.h>

#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "app/canvas/cad_viewport.h"
#include "app/canvas/raster.h"
#include "bench/generated_drawing.h"
#include "bench/qt_bench_main.h"
#include "modules/state/layer_visibility/layer_visibility.h"
#include "render/frontend.h"
#include "render/heavy_scene/heavy_scene.h"

using namespace pelmio;

namespace {

constexpr int ENTITIES = 1000000;
constexpr double SPAN = 100000.0; // the generator places everything from (0, 0) to (SPAN, SPAN)
const QPoint CENTRE(700, 450);

struct Shown {
    std::unique_ptr<dxf::Document> doc;
    std::unique_ptr<HeavyScene> heavy;
    std::unique_ptr<CadViewport> view;
};

/// Made on first use; the canvas must go before the application does.
std::unique_ptr<Shown>& shown_storage() {
    static std::unique_ptr<Shown> s;
    return s;
}

/// The drawing, its large-drawing scene and a shown canvas, made once.
Shown& shown() {
    std::unique_ptr<Shown>& s = shown_storage();
    if (!s) s = std::make_unique<Shown>([] {
        Shown made;
        made.doc = bench::generated_drawing(ENTITIES, dxf::R2010);
        made.heavy = std::make_unique<HeavyScene>(*made.doc, render_config(BG_COLOR), SceneExtent{0, 0, SPAN, SPAN});
        made.heavy->emit_all();
        made.heavy->assemble(doc_visible_layers(*made.doc));
        made.view = std::make_unique<CadViewport>();
        made.view->setFrameShape(QFrame::NoFrame);
        made.view->resize(1400, 900);
        made.view->show();
        QApplication::processEvents();
        return made;
    }());
    return *s;
}

double ms_since(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

/// Runs the event loop until the canvas has no job and no pending request.
void run_until_idle(CadViewport& view) {
    while (view.raster().job || view.raster().timer.isActive()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

/// Shows the whole drawing afresh: a new scene set, its overview image made.
void overview(CadViewport& view, QGraphicsScene& scene) {
    view.set_scene(nullptr, false);
    view.set_scene(&scene, false);
    view.fit_all();
    run_until_idle(view);
}

void wheel(CadViewport& view, QPoint at, bool in) {
    QWheelEvent event(QPointF(at), view.viewport()->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, in ? 120 : -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &event);
}

void BM_FreshOverview(benchmark::State& state) {
    Shown& s = shown();
    CadViewport& view = *s.view;
    for (auto _ : state) {
        view.raster().counts = {};
        QElapsedTimer t;
        t.start();
        overview(view, s.heavy->scene());
        view.viewport()->repaint();
        state.SetIterationTime(ms_since(t) / 1000.0);
    }
    const RasterCounts& c = view.raster().counts;
    state.counters["slices"] = c.slices;
    state.counters["longest slice ms"] = c.longest_slice_ms;
    state.counters["longest start ms"] = c.longest_start_ms;
    state.counters["images"] = c.finished;
}
BENCHMARK(BM_FreshOverview)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

/// A burst over the overview: range 0 = wheel steps in and out about the
/// centre, 1 = pans. Each step is one input event and one frame; between
/// steps the event loop runs once (where the raster's slices run), then the
/// burst's last image is made.
void BM_Burst(benchmark::State& state) {
    Shown& s = shown();
    CadViewport& view = *s.view;
    const bool pans = state.range(0) != 0;
    double slowest_event = 0, slowest_frame = 0, slowest_loop = 0;
    for (auto _ : state) {
        state.PauseTiming();
        overview(view, s.heavy->scene());
        view.raster().counts = {};
        state.ResumeTiming();
        for (int step = 0; step < 40; ++step) {
            QElapsedTimer t;
            t.start();
            if (pans) view.pan_by(QPointF(step % 20 < 10 ? 25 : -25, step % 2 ? 15 : -15));
            else wheel(view, CENTRE, step % 20 < 10);
            slowest_event = std::max(slowest_event, ms_since(t));
            t.start();
            view.viewport()->repaint();
            slowest_frame = std::max(slowest_frame, ms_since(t));
            t.start();
            QApplication::processEvents();
            slowest_loop = std::max(slowest_loop, ms_since(t));
            // A burst arrives a few milliseconds apart: every fifth step
            // waits long enough for a job to start and be cut by the next.
            if (step % 5 == 4) {
                QElapsedTimer wait;
                wait.start();
                while (wait.elapsed() < CanvasRaster::VIEW_DELAY_MS + 10) {
                    t.start();
                    QApplication::processEvents();
                    slowest_loop = std::max(slowest_loop, ms_since(t));
                }
            }
        }
        run_until_idle(view);
    }
    const RasterCounts& c = view.raster().counts;
    state.counters["slowest event ms"] = slowest_event;
    state.counters["slowest frame ms"] = slowest_frame;
    state.counters["slowest loop turn ms"] = slowest_loop;
    state.counters["longest slice ms"] = c.longest_slice_ms;
    state.counters["longest start ms"] = c.longest_start_ms;
    state.counters["jobs started"] = c.started;
    state.counters["jobs dropped"] = c.dropped;
    state.SetLabel(pans ? "pans over the overview" : "wheel steps over the overview");
}
BENCHMARK(BM_Burst)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

/// The image of a working zoom (range 0 wheel steps in from the overview,
/// about 1/50 of the drawing across at 28), from the request to the image.
void BM_WorkingZoom(benchmark::State& state) {
    Shown& s = shown();
    CadViewport& view = *s.view;
    overview(view, s.heavy->scene());
    for (int i = 0; i < state.range(0); ++i) view.zoom_step(CENTRE, true);
    run_until_idle(view);
    double across = 0;
    for (auto _ : state) {
        view.raster().counts = {};
        QElapsedTimer t;
        t.start();
        view.raster().timer.stop();
        view._start_raster_job();
        run_until_idle(view);
        state.SetIterationTime(ms_since(t) / 1000.0);
        across = view.world_per_pixel() * view.viewport()->width();
    }
    const RasterCounts& c = view.raster().counts;
    state.counters["drawing units across"] = across;
    state.counters["slices"] = c.slices;
    state.counters["longest slice ms"] = c.longest_slice_ms;
}
BENCHMARK(BM_WorkingZoom)->Arg(28)->Arg(40)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    // `raster_bench --show SECONDS` shows the overview on the platform's
    // screen for that long, for looking at it; otherwise the benchmarks run.
    if (argc >= 3 && std::string_view(argv[1]) == "--show") {
        QApplication app(argc, argv);
        install_render_fonts();
        Shown& s = shown();
        overview(*s.view, s.heavy->scene());
        QTimer::singleShot(std::atoi(argv[2]) * 1000, &app, &QApplication::quit);
        const int code = QApplication::exec();
        shown_storage().reset();
        return code;
    }
    return bench::run_qt_benchmarks(argc, argv, [] { shown_storage().reset(); });
}
