// Time from the second click of LINE to the new line in the scene, on the
// generated drawing of 200,000 mixed entities: the command through the
// history and the refresh that follows it (in place for a large drawing once
// the large-drawing scene is installed, else a full rebuild). Beside it the
// finish of a 16-line wall with caps and its undo, refresh included, a click
// of the centre-line tool on a circle to its cross in the scene, and, on the
// drawing with the mix of real files, a click of the centre-point tool on a
// circle to its point and the second corner of an envelope window around two
// crossing walls to their cleaned outline, refresh included.
#include <QLabel>
#include <QRectF>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "app/documents/open_controller.h"
#include "app/double_line/double_line_tool.h"
#include "app/guide/guide_controller.h"
#include "app/window/main_window.h"
#include "app/window/scene_controller.h"
#include "app/status/status_bar_controller.h"
#include "bench/generated_drawing.h"
#include "bench/mixed_drawing.h"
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

/// A circle apart from the rest, so that a click on it picks it and nothing else.
constexpr double APART = -1.0e6;

/// Clicks `mode` on the right of the circle of radius 500 around `centre`
/// and times it to the `adds` new entities on screen (a new point must sit
/// on the centre); each click is undone untimed.
void click_the_circle(benchmark::State& state, pelmio::MainWindow& window, const pelmio::dxf::Document& doc,
                      pelmio::ToolMode mode, pelmio::dxf::Vec2 centre, std::size_t adds) {
    window.set_tool(mode);
    const std::size_t before = doc.modelspace().size();
    bool drew = true;
    bool in_place = true;
    for (auto _ : state) {
        window.on_point_clicked(centre.x + 500.0, centre.y);
        state.PauseTiming();
        drew = drew && doc.modelspace().size() == before + adds;
        const pelmio::dxf::EntityPtr& last = doc.modelspace()[doc.modelspace().size() - 1];
        if (drew && last->dxftype() == "POINT") {
            const pelmio::dxf::Vec3 at = std::get<pelmio::dxf::Vec3>(last->get_or_default("location"));
            drew = std::hypot(at.x - centre.x, at.y - centre.y) < 1e-6;
        }
        in_place = in_place && window.status_bar().perf_label()->text().contains(QStringLiteral("差分"));
        window.undo();
        state.ResumeTiming();
    }
    state.counters["entities"] = static_cast<double>(before);
    state.counters["drew"] = drew ? 1 : 0;
    state.counters["in_place"] = in_place ? 1 : 0;
}

void BM_CenterlineClick(benchmark::State& state) {
    pelmio::install_heavy_road();
    pelmio::MainWindow window;
    window.guide().set_show_tool_guides(false);
    window.resize(1400, 900);
    std::shared_ptr<pelmio::dxf::Document> doc(pelmio::bench::generated_mixed_drawing(200000).release());
    pelmio::dxf::add_circle(doc->modelspace(), {APART, APART, 0.0}, 500.0);
    window.opening().open_converted_doc(doc, QStringLiteral("generated.dxf"));
    window.scene().render_and_show(true);
    QApplication::processEvents();
    click_the_circle(state, window, *doc, pelmio::ToolMode::CENTERLINE, {APART, APART}, 2);
}

/// The mixed drawing of 200,000 entities, opened and drawn in `window` as a
/// converted drawing is, after `extra` added its own entities.
std::shared_ptr<pelmio::dxf::Document> open_mixed(pelmio::MainWindow& window,
                                                  const std::function<void(pelmio::dxf::BlockLayout&)>& extra) {
    window.guide().set_show_tool_guides(false);
    window.resize(1400, 900);
    std::shared_ptr<pelmio::dxf::Document> doc(pelmio::bench::mixed_drawing(200000).release());
    extra(doc->modelspace());
    window.opening().open_converted_doc(doc, QStringLiteral("mixed.dxf"));
    window.scene().render_and_show(true);
    QApplication::processEvents();
    return doc;
}

/// The centre point of a circle in the middle of the drawing, with the whole
/// drawing in view (zoomed 0) or a 10 m square around the circle (zoomed 1),
/// in a drawing that shows its points already ($PDMODE 3, every click but a
/// drawing's first), or that does not yet ($PDMODE 0: the click also switches
/// the point display, which every point shows).
void BM_CenterPointClick(benchmark::State& state) {
    pelmio::install_heavy_road();
    pelmio::MainWindow window;
    const std::int64_t pdmode = state.range(0);
    constexpr double C = pelmio::bench::MIXED_SPAN / 2.0;
    const auto doc = open_mixed(window, [pdmode](pelmio::dxf::BlockLayout& ms) {
        pelmio::dxf::add_circle(ms, {C, C, 0.0}, 500.0);
        ms.doc()->header().set("$PDMODE", pdmode);
    });
    // The pick reaches 20 pixels, so the view decides how much it measures.
    if (state.range(1) != 0) window.tool_host().zoom_to(QRectF(C - 5000.0, C - 5000.0, 10000.0, 10000.0));
    QApplication::processEvents();
    click_the_circle(state, window, *doc, pelmio::ToolMode::CENTER_POINT, {C, C}, 1);
}

void BM_EnvelopeClick(benchmark::State& state) {
    pelmio::install_heavy_road();
    pelmio::MainWindow window;
    // Two double-line walls crossing in the middle of the drawing, among its
    // own lines, on the wall layer.
    constexpr double C = pelmio::bench::MIXED_SPAN / 2.0;
    const auto doc = open_mixed(window, [](pelmio::dxf::BlockLayout& ms) {
        const pelmio::dxf::DxfAttribs wall{{"layer", std::string("壁")}};
        for (double d : {0.0, 150.0}) {
            pelmio::dxf::add_line(ms, {C - 2000.0, C + d, 0.0}, {C + 2000.0, C + d, 0.0}, wall);
            pelmio::dxf::add_line(ms, {C + d, C - 2000.0, 0.0}, {C + d, C + 2000.0, 0.0}, wall);
        }
    });
    window.set_tool(pelmio::ToolMode::ENVELOPE);
    const std::size_t before = doc->modelspace().size();
    bool cleaned = true, in_place = true;
    for (auto _ : state) {
        state.PauseTiming();
        window.on_point_clicked(C - 300.0, C - 300.0);
        state.ResumeTiming();
        window.on_point_clicked(C + 450.0, C + 450.0);
        state.PauseTiming();
        cleaned = cleaned && doc->modelspace().size() > before;
        in_place = in_place && window.status_bar().perf_label()->text().contains(QStringLiteral("差分"));
        window.undo();
        state.ResumeTiming();
    }
    state.counters["entities"] = static_cast<double>(before);
    state.counters["cleaned"] = cleaned ? 1 : 0;
    state.counters["in_place"] = in_place ? 1 : 0;
}

} // namespace

// Only with the large-drawing renderer, as the editor installs it at start-up:
// without it 200,000 entities are one item each and a run does not end in
// minutes, which held `make bench` up.
BENCHMARK(BM_LineSecondClick)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CenterlineClick)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CenterPointClick)
    ->ArgNames({"pdmode", "zoomed"})
    ->Args({3, 0})
    ->Args({3, 1})
    ->Args({0, 0})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnvelopeClick)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WallFinish)->ArgName("phase")->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return pelmio::bench::run_qt_benchmarks(argc, argv); }
