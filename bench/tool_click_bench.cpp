// Time from the second click of LINE to the new line in the scene, on the
// generated drawing of 200,000 mixed entities: the command through the
// history and the refresh that follows it (in place for a large drawing once
// the large-drawing scene is installed, else a full rebuild). Beside it the
// finish of a 16-line wall with caps and its undo, refresh included, and a
// click of the centre-line tool on a circle to its cross in the scene.
#include <QLabel>
#include <benchmark/benchmark.h>

#include "app/documents/open_controller.h"
#include "app/double_line/double_line_tool.h"
#include "app/guide/guide_controller.h"
#include "app/main_window.h"
#include "app/scene_controller.h"
#include "app/status_bar_controller.h"
#include "bench/generated_drawing.h"
#include "bench/qt_bench_main.h"
#include "dxf/entities/factories.h"
#include "render/heavy_scene/heavy_road.h"

namespace {

void line_second_click(benchmark::State& state, bool heavy_road) {
    if (heavy_road) pelmio::install_heavy_road();
    pelmio::MainWindow window;
    // The first use of a tool would offer its guide in a box that waits for a click.
    window.guide().set_show_tool_guides(false);
    window.resize(1400, 900);
    std::shared_ptr<pelmio::dxf::Document> doc(pelmio::bench::generated_mixed_drawing(200000).release());
    window.opening().open_converted_doc(doc, QStringLiteral("generated.dxf"));
    window.scene().render_and_show(true); // the caller of a converted open draws it
    QApplication::processEvents();
    window.set_tool(pelmio::ToolMode::LINE);
    double x = 0.0;
    bool in_place = true;
    for (auto _ : state) {
        state.PauseTiming();
        window.on_point_clicked(x, 0.0);
        state.ResumeTiming();
        window.on_point_clicked(x + 500.0, 250.0);
        state.PauseTiming();
        in_place = in_place && window.status_bar().perf_label()->text().contains(QStringLiteral("差分"));
        x += 1000.0;
        window.undo();
        state.ResumeTiming();
    }
    state.counters["entities"] = static_cast<double>(doc->modelspace().size());
    state.counters["heavy"] = window.scene().heavy_model() ? 1 : 0;
    state.counters["in_place"] = in_place ? 1 : 0;
}

void BM_LineSecondClick(benchmark::State& state) { line_second_click(state, state.range(0) != 0); }

/// Finishing a wall of 16 lines with caps over four points (phase 0), or the
/// undo of that wall (phase 1), each with the refresh that follows.
void BM_WallFinish(benchmark::State& state) {
    pelmio::install_heavy_road();
    pelmio::MainWindow window;
    window.guide().set_show_tool_guides(false);
    window.resize(1400, 900);
    std::shared_ptr<pelmio::dxf::Document> doc(pelmio::bench::generated_mixed_drawing(200000).release());
    window.opening().open_converted_doc(doc, QStringLiteral("generated.dxf"));
    window.scene().render_and_show(true);
    QApplication::processEvents();
    window.set_tool(pelmio::ToolMode::DOUBLE_LINE);
    auto& tool = dynamic_cast<pelmio::DoubleLineTool&>(*window.tools().find(pelmio::ToolMode::DOUBLE_LINE));
    tool.settings().count = 16;
    tool.settings().caps = true;
    const bool undo = state.range(0) != 0;
    double x = 0.0;
    bool in_place = true, added = true;
    for (auto _ : state) {
        state.PauseTiming();
        const std::size_t before = doc->modelspace().size();
        for (const auto& p : {std::pair{0.0, 0.0}, {3000.0, 0.0}, {3000.0, 2000.0}, {6000.0, 2000.0}})
            window.tool_points().push_back({x + p.first, p.second, 0.0});
        if (undo) {
            tool.finish();
            added = added && doc->modelspace().size() == before + 18;
            state.ResumeTiming();
            window.undo();
            state.PauseTiming();
        } else {
            state.ResumeTiming();
            tool.finish();
            state.PauseTiming();
            added = added && doc->modelspace().size() == before + 18;
            window.undo();
        }
        in_place = in_place && window.status_bar().perf_label()->text().contains(QStringLiteral("差分"));
        x += 10000.0;
        state.ResumeTiming();
    }
    state.counters["entities"] = static_cast<double>(doc->modelspace().size());
    state.counters["added"] = added ? 1 : 0;
    state.counters["in_place"] = in_place ? 1 : 0;
}

void BM_CenterlineClick(benchmark::State& state) {
    pelmio::install_heavy_road();
    pelmio::MainWindow window;
    window.guide().set_show_tool_guides(false);
    window.resize(1400, 900);
    std::shared_ptr<pelmio::dxf::Document> doc(pelmio::bench::generated_mixed_drawing(200000).release());
    // A circle apart from the rest, so the click picks it and nothing else.
    pelmio::dxf::add_circle(doc->modelspace(), {-1.0e6, -1.0e6, 0.0}, 500.0);
    window.opening().open_converted_doc(doc, QStringLiteral("generated.dxf"));
    window.scene().render_and_show(true);
    QApplication::processEvents();
    window.set_tool(pelmio::ToolMode::CENTERLINE);
    const std::size_t before = doc->modelspace().size();
    bool drew = true;
    bool in_place = true;
    for (auto _ : state) {
        window.on_point_clicked(-1.0e6 + 500.0, -1.0e6);
        state.PauseTiming();
        drew = drew && doc->modelspace().size() == before + 2;
        in_place = in_place && window.status_bar().perf_label()->text().contains(QStringLiteral("差分"));
        window.undo();
        state.ResumeTiming();
    }
    state.counters["entities"] = static_cast<double>(before);
    state.counters["drew"] = drew ? 1 : 0;
    state.counters["in_place"] = in_place ? 1 : 0;
}

} // namespace

// Only with the large-drawing renderer, as the editor installs it at start-up:
// without it 200,000 entities are one item each and a run does not end in
// minutes, which held `make bench` up.
BENCHMARK(BM_LineSecondClick)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CenterlineClick)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WallFinish)->ArgName("phase")->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return pelmio::bench::run_qt_benchmarks(argc, argv); }
