// The TEXT tool on the generated drawing of 200,000 mixed entities: a move
// of the ghost once it is measured, the first move that measures it, and a
// click that places a text with its anchor, refresh included. On the drawing
// of 200,000 entities with the mix of real files, at a working zoom: the pick
// of an existing text that every press of the tool makes first, and a left
// drag that moves a text, from the press to the moved text on screen.
#include <benchmark/benchmark.h>

#include <QDialog>
#include <QLineEdit>
#include <QMouseEvent>

#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "app/documents/open_controller.h"
#include "app/guide/guide_controller.h"
#include "app/window/main_window.h"
#include "app/window/picking_controller.h"
#include "app/window/scene_controller.h"
#include "app/text/text_input_dialog.h"
#include "app/text/text_place_controller.h"
#include "app/text/text_place_tool.h"
#include "app/window/window_object_gesture.h"
#include "bench/generated_drawing.h"
#include "bench/mixed_drawing.h"
#include "bench/qt_bench_main.h"
#include "dxf/entities/attr_keys.h"
#include "render/heavy_scene/heavy_road.h"
#include "tests/support/fake_dialog_host.h"

namespace {

/// A window on `doc` (the generated drawing when none) with the TEXT tool
/// holding "基礎伏図 A-1" at "TR".
std::unique_ptr<pelmio::MainWindow> text_tool_window(std::shared_ptr<pelmio::dxf::Document> doc = nullptr) {
    // The editor always draws large drawings through the large-drawing scene.
    pelmio::install_heavy_road();
    auto window = std::make_unique<pelmio::MainWindow>();
    window->guide().set_show_tool_guides(false);
    window->resize(1400, 900);
    if (!doc) doc.reset(pelmio::bench::generated_mixed_drawing(200000).release());
    window->opening().open_converted_doc(doc, QStringLiteral("generated.dxf"));
    window->scene().render_and_show(true);
    QApplication::processEvents();
    pelmio::answer_dialogs<pelmio::TextInputDialog>(*window, [](pelmio::TextInputDialog& d) {
        d.text_line->setText(QStringLiteral("基礎伏図 A-1"));
        d.set_anchor(QStringLiteral("TR"));
        return int(QDialog::Accepted);
    });
    window->text_place().start_text_tool(false);
    return window;
}

void BM_TextGhostMove(benchmark::State& state) {
    const bool first = state.range(0) != 0;
    std::unique_ptr<pelmio::MainWindow> window = text_tool_window();
    pelmio::TextPlaceTool& tool = *window->text_place().tool(false);
    double x = 0.0;
    for (auto _ : state) {
        if (first) {
            state.PauseTiming();
            tool.pending->ghost.reset();
            state.ResumeTiming();
        }
        tool.move({x, 100.0});
        x += 7.0;
    }
}
BENCHMARK(BM_TextGhostMove)->ArgName("first")->Arg(0)->Arg(1)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TextPlaceClick(benchmark::State& state) {
    std::unique_ptr<pelmio::MainWindow> window = text_tool_window();
    double x = 0.0;
    for (auto _ : state) {
        window->on_point_clicked(x, 50.0);
        state.PauseTiming();
        x += 500.0;
        window->undo();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TextPlaceClick)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The TEXT tool on the mixed drawing, shown 10 m across around the text
/// nearest the drawing's centre, which it returns.
std::pair<std::unique_ptr<pelmio::MainWindow>, pelmio::EntityPtr> text_tool_at_working_zoom() {
    std::shared_ptr<pelmio::dxf::Document> doc(pelmio::bench::mixed_drawing(200000).release());
    const double mid = pelmio::bench::MIXED_SPAN / 2;
    pelmio::EntityPtr nearest;
    double best = std::numeric_limits<double>::infinity();
    for (const pelmio::EntityPtr& t : doc->modelspace().query_type("TEXT")) {
        const pelmio::dxf::Vec3 p = std::get<pelmio::dxf::Vec3>(*t->get("insert"));
        if (const double d = std::hypot(p.x - mid, p.y - mid); d < best) {
            best = d;
            nearest = t;
        }
    }
    std::unique_ptr<pelmio::MainWindow> window = text_tool_window(doc);
    window->show();
    QApplication::processEvents();
    const pelmio::dxf::Vec3 at = std::get<pelmio::dxf::Vec3>(*nearest->get("insert"));
    const double scale = window->canvas()->viewport()->width() / 10000.0;
    window->canvas()->setTransform(QTransform::fromScale(scale, -scale));
    window->canvas()->centerOn(at.x, at.y);
    return {std::move(window), nearest};
}

void BM_TextToolPick(benchmark::State& state) {
    auto [window, text] = text_tool_at_working_zoom();
    const QRectF seen = window->canvas()->mapToScene(window->canvas()->viewport()->rect()).boundingRect();
    // Points spread over the view, so that hits and misses both count.
    std::vector<pelmio::dxf::Vec2> points;
    for (int i = 0; i < 64; ++i)
        points.push_back({seen.left() + seen.width() * ((i % 8) + 0.5) / 8.0,
                          seen.top() + seen.height() * ((i / 8) + 0.5) / 8.0});
    std::size_t i = 0, hits = 0;
    for (auto _ : state) {
        const pelmio::dxf::Vec2 p = points[i++ % points.size()];
        const std::optional<pelmio::ObjectGestureRecord> r = pelmio::object_gesture_pick(*window, p.x, p.y);
        hits += r.has_value();
        benchmark::DoNotOptimize(r);
    }
    state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(std::max<std::size_t>(i, 1));
    state.counters["threshold"] = window->picking().world_pick_radius();
    state.counters["view_width"] = seen.width();
}
BENCHMARK(BM_TextToolPick)->Unit(benchmark::kMillisecond)->UseRealTime();

void send(pelmio::MainWindow& w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held) {
    QWidget* vp = w.canvas()->viewport();
    QMouseEvent e(type, QPointF(p), vp->mapToGlobal(QPointF(p)), button, held, {});
    QApplication::sendEvent(vp, &e);
}

void BM_TextDragMove(benchmark::State& state) {
    auto [window, text] = text_tool_at_working_zoom();
    const pelmio::dxf::Vec3 at = std::get<pelmio::dxf::Vec3>(*text->get("insert"));
    // Inside the text: a little right of its start and up from its baseline.
    const double h = text->get_double(pelmio::dxf::keys::text.HEIGHT, 250.0);
    const QPoint press = window->canvas()->mapFromScene(QPointF(at.x + h / 2, at.y + h / 2));
    const auto depth = [&] { return window->context()->cmd_history.undo_stack().size(); };
    const std::size_t before = depth();
    for (auto _ : state) {
        send(*window, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
        send(*window, QEvent::MouseMove, press + QPoint(40, -20), Qt::NoButton, Qt::LeftButton);
        send(*window, QEvent::MouseButtonRelease, press + QPoint(40, -20), Qt::LeftButton, Qt::NoButton);
        state.PauseTiming();
        // A press the tool took for a placement would add a step too.
        if (depth() != before + 1 || window->context()->cmd_history.top()->description() != "Move") {
            state.SkipWithError("the drag did not move the text");
            break;
        }
        window->undo();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TextDragMove)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) { return pelmio::bench::run_qt_benchmarks(argc, argv); }
