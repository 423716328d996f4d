// The direct gestures on objects: one pointer move of a right drag of
// 10,000 selected lines once the drag has begun (the preview box only moves),
// and the window's object pick under a press on the generated drawing of
// 1,000,000 mixed entities, with the pick threshold of 20 pixels on a
// 1600-pixel-wide canvas that shows the whole drawing (zoom 1) or a
// hundredth of it (zoom 100).
#include <QApplication>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <benchmark/benchmark.h>

#include "app/window/main_window.h"
#include "app/window/picking_controller.h"
#include "app/window/scene_controller.h"
#include "app/window/window_object_gesture.h"
#include "app/selection/selection_ways_controller.h"
#include "bench/generated_drawing.h"
#include "bench/qt_bench_main.h"
#include "bench/shown_window.h"
#include "dxf/entities/factories.h"

namespace {

using namespace pelmio;

/// Shows the square of side `span` around `centre` across the canvas's width, Y up.
void show_span(MainWindow& w, dxf::Vec2 centre, double span) {
    const double scale = w.canvas()->viewport()->width() / span;
    w.canvas()->setTransform(QTransform::fromScale(scale, -scale));
    w.canvas()->centerOn(centre.x, centre.y);
    // No level-of-detail update: it would draw the million entities again,
    // and the pick reads only the view's transform.
}

void send(MainWindow& w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held) {
    QWidget* vp = w.canvas()->viewport();
    QMouseEvent e(type, QPointF(p), vp->mapToGlobal(QPointF(p)), button, held, {});
    QApplication::sendEvent(vp, &e);
}

void BM_RightDragMove(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::shared_ptr<dxf::Document> doc = dxf::new_document(dxf::R2010);
    std::vector<EntityPtr> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back(dxf::add_line(doc->modelspace(), {double(i % 100) * 10, double(i / 100) * 10, 0},
                                      {double(i % 100) * 10 + 5, double(i / 100) * 10 + 5, 0}));
    auto w = bench::shown_window_on(doc);
    show_span(*w, {500, 500}, 1200);
    w->set_selection(lines, {});
    const QPoint at = w->canvas()->mapFromScene(QPointF(2.5, 2.5));
    send(*w, QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
    // The first move starts the drag: the targets are selected and their box measured.
    send(*w, QEvent::MouseMove, at + QPoint(40, 0), Qt::NoButton, Qt::RightButton);
    const auto* gesture = static_cast<const WindowObjectGesture*>(w->canvas()->object_gesture);
    if (!gesture || !gesture->copying() || !w->canvas()->tool_preview()->item()) {
        state.SkipWithError("the right drag did not start");
        return;
    }
    int step = 0;
    for (auto _ : state) {
        ++step;
        send(*w, QEvent::MouseMove, at + QPoint(40 + step % 300, step % 200), Qt::NoButton, Qt::RightButton);
    }
    state.counters["targets"] = static_cast<double>(gesture->record()->targets.size());
    w->selection_ways().object_gesture()->cancel();
}
BENCHMARK(BM_RightDragMove)->Arg(10000)->Unit(benchmark::kMicrosecond);

std::shared_ptr<dxf::Document> million() {
    static std::shared_ptr<dxf::Document> doc(bench::generated_pick_drawing(1000000).release());
    return doc;
}

void BM_ObjectGesturePick(benchmark::State& state) {
    auto w = bench::shown_window_on(million());
    // The drawing spreads over 100 km; zoom 100 shows a kilometre across.
    const double span = 100000.0 / static_cast<double>(state.range(0));
    show_span(*w, {50000, 50000}, span);
    // Points spread over the view, so that hits and misses both count.
    std::vector<dxf::Vec2> points;
    for (int i = 0; i < 64; ++i)
        points.push_back({50000 + span * ((i % 8) / 8.0 - 0.45), 50000 + span * ((i / 8) / 8.0 - 0.45)});
    std::size_t i = 0, hits = 0;
    for (auto _ : state) {
        const dxf::Vec2 p = points[i++ % points.size()];
        const std::optional<ObjectGestureRecord> r = object_gesture_pick(*w, p.x, p.y);
        hits += r.has_value();
        benchmark::DoNotOptimize(r);
    }
    state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(std::max<std::size_t>(i, 1));
    state.counters["threshold"] = w->picking().world_pick_radius();
    state.counters["indexed"] = w->scene().spatial_index_owner() == w->context() ? 1 : 0;
}
BENCHMARK(BM_ObjectGesturePick)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return pelmio::bench::run_qt_benchmarks(argc, argv); }
