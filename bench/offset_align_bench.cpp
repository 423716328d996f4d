// The offset of a polyline of 10,000 bulged vertices; the align tool's
// preview boxes of 200,000 selected entities (computed once) and one pointer
// move of its preview; aligning 100,000 entities and its undo, with refresh.
#include <QApplication>
#include <benchmark/benchmark.h>

#include <cmath>

#include "app/guide/guide_controller.h"
#include "app/documents/open_controller.h"
#include "app/window/main_window.h"
#include "app/modify/align_tool.h"
#include "app/window/scene_controller.h"
#include "bench/generated_drawing.h"
#include "bench/qt_bench_main.h"
#include "modules/edit/offset_geom/offset_geom.h"
#include "render/heavy_scene/heavy_road.h"

namespace {

/// A zigzag of 10,000 vertices whose edges bow alternately left and right.
std::vector<pelmio::BulgeVertex> bulged_zigzag(std::size_t count) {
    std::vector<pelmio::BulgeVertex> out;
    out.reserve(count);
    // The first vertices are (0, 0), (10, 4) and (20, 0) with bulges 0.3, -0.3 and 0.3. A bulge is
    // the tangent of a quarter of the arc's angle, so each edge turns through about 67 degrees.
    for (std::size_t i = 0; i < count; ++i)
        out.push_back({static_cast<double>(i) * 10.0, (i % 2) * 4.0, (i % 2 ? -0.3 : 0.3)});
    return out;
}

void BM_OffsetPolyline(benchmark::State& state) {
    const std::vector<pelmio::BulgeVertex> vertices = bulged_zigzag(static_cast<std::size_t>(state.range(0)));
    std::size_t made = 0;
    for (auto _ : state) {
        // The offset of 0.5 is small against the edges, whose chords are about 10.8 long, and the
        // point (5, 50) lies well above the zigzag.
        const auto out = pelmio::offset_polyline(vertices, false, 0.5, {5.0, 50.0});
        // No result counts as 0 vertices, so a failed offset shows up in the counter instead of
        // passing for a fast one.
        made = out ? out->size() : 0;
        benchmark::DoNotOptimize(made);
    }
    state.counters["vertices_out"] = static_cast<double>(made);
}

/// The window with the generated drawing shown, the first `selected` entities selected, in ALIGN.
struct Opened {
    pelmio::MainWindow window;
    std::shared_ptr<pelmio::dxf::Document> doc;
    Opened(int entities, std::size_t selected) {
        // As in the editor: drawings this large take the large-drawing scene.
        pelmio::install_heavy_road();
        window.guide().set_show_tool_guides(false);
        window.resize(1400, 900);
        // Release hands the drawing over to the shared pointer, which from then on is responsible
        // for deleting it.
        doc.reset(pelmio::bench::generated_mixed_drawing(entities).release());
        window.opening().open_converted_doc(doc, QStringLiteral("generated.dxf"));
        window.scene().render_and_show(true);
        QApplication::processEvents();
        std::vector<pelmio::dxf::EntityPtr> selection;
        for (const pelmio::dxf::EntityPtr& e : doc->modelspace()) {
            // Stops at the wanted number; a drawing with fewer entities is simply selected whole.
            if (selection.size() >= selected) break;
            selection.push_back(e);
        }
        // Set before the switch below, so that ALIGN is entered with its selection already there.
        window.context()->selected_entities = std::move(selection);
        window.set_tool(pelmio::ToolMode::ALIGN);
    }
    // The reference cast throws std::bad_cast if the tool registered for ALIGN is of another type.
    pelmio::AlignTool& align() { return dynamic_cast<pelmio::AlignTool&>(*window.tools().find(pelmio::ToolMode::ALIGN)); }
};

void BM_AlignPreviewBoxes(benchmark::State& state) {
    Opened o(200000, 200000);
    for (auto _ : state) {
        // Drops the boxes kept from the pass before; without it only the first pass would compute
        // them and the rest would time a lookup.
        o.align().cancel();
        benchmark::DoNotOptimize(o.align().preview_boxes().size());
    }
    state.counters["selected"] = static_cast<double>(o.window.context()->selected_entities.size());
}

void BM_AlignPreviewMove(benchmark::State& state) {
    Opened o(200000, 200000);
    // Three of the four points: source, target, second source. The tool is left waiting for the
    // second target, which the pointer moves stand for.
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, {100.0, 0.0}, {10.0, 0.0}}) o.align().press({x, y});
    // Computes the boxes before the clock starts, so the first timed move does not carry their
    // cost.
    o.align().preview_boxes();
    double y = 1.0;
    for (auto _ : state) {
        // The pointer climbs straight up from the first target (100, 0), so the target direction
        // stays at 90 degrees while its length grows by 1 a pass.
        o.align().move({100.0, y});
        y += 1.0;
    }
}

// Both directions run the same pair of align and undo on each pass and differ only in which half
// is timed. The undo restores the drawing, so the same clicks fit every pass.
void align_and_undo(benchmark::State& state, bool undo) {
    Opened o(200000, 100000);
    // Equal lengths: no scale question.
    const std::pair<double, double> clicks[] = {{0.0, 0.0}, {100.0, 0.0}, {10.0, 0.0}, {100.0, 10.0}};
    // The points pair up as source, target, source, target: (0, 0) to (10, 0) and (100, 0) to
    // (100, 10) are both 10 long. The result is a shift by 100 and a quarter turn, completed by
    // the fourth press.
    for (auto _ : state) {
        if (undo) {
            state.PauseTiming();
            for (const auto& [x, y] : clicks) o.align().press({x, y});
            state.ResumeTiming();
            o.window.undo();
        } else {
            for (const auto& [x, y] : clicks) o.align().press({x, y});
            state.PauseTiming();
            o.window.undo();
            state.ResumeTiming();
        }
    }
    // Read after the loop, so it tells how many entities were still selected at the end, not how
    // many were at the start.
    state.counters["selected"] = static_cast<double>(o.window.context()->selected_entities.size());
}

void BM_Align(benchmark::State& state) { align_and_undo(state, false); }
void BM_AlignUndo(benchmark::State& state) { align_and_undo(state, true); }

} // namespace

BENCHMARK(BM_OffsetPolyline)->Arg(10000)->Unit(benchmark::kMillisecond);
// Fixed counts here and below avoid trial runs to find one, each of which would build and open the
// 200,000 entity drawing again.
BENCHMARK(BM_AlignPreviewBoxes)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlignPreviewMove)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Align)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlignUndo)->Iterations(3)->Unit(benchmark::kMillisecond);

// The windows are built inside the benchmark functions, not as globals, because a Qt widget needs
// an existing QApplication.
int main(int argc, char** argv) { return pelmio::bench::run_qt_benchmarks(argc, argv); }
