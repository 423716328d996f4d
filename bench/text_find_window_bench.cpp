// Find and replace in the window at 200,000 entities in the usual mix with
// 10,000 texts to replace: "すべて置換" with its refresh (target under 1 s),
// its undo (under 0.5 s) and a jump to one found text before the redraw
// (under 16 ms).
#include <QApplication>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/documents/open_controller.h"
#include "app/guide/guide_controller.h"
#include "app/window/main_window.h"
#include "app/window/scene_controller.h"
#include "app/text/text_find_controller.h"
#include "bench/mixed_drawing.h"
#include "bench/qt_bench_main.h"
#include "dxf/entities/factories.h"
#include "render/heavy_scene/heavy_road.h"

namespace {

using namespace pelmio;

/// The mixed drawing with 10,000 texts holding "Room", opened as a converted drawing is.
std::shared_ptr<dxf::Document> open_with_rooms(MainWindow& window) {
    window.guide().set_show_tool_guides(false);
    window.resize(1400, 900);
    std::shared_ptr<dxf::Document> doc(bench::mixed_drawing(200000).release());
    for (int i = 0; i < 10000; ++i)
        dxf::add_text(doc->modelspace(), "Room " + std::to_string(i), {{"insert", dxf::Vec3{i * 9.0, (i % 100) * 900.0, 0}}});
    window.opening().open_converted_doc(doc, QStringLiteral("rooms.dxf"));
    window.scene().render_and_show(true);
    QApplication::processEvents();
    return doc;
}

TextFindParams rooms() {
    TextFindParams p;
    p.find = QStringLiteral("Room");
    p.replace = QStringLiteral("部屋");
    return p;
}

/// Phase 0 times "すべて置換" with its refresh, phase 1 its undo.
void BM_ReplaceAllTenThousand(benchmark::State& state) {
    install_heavy_road();
    MainWindow window;
    const auto doc = open_with_rooms(window);
    const bool undo_phase = state.range(0) == 1;
    int replaced = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<text_find::Hit> hits = window.text_find().search(rooms());
        if (!undo_phase) state.ResumeTiming();
        replaced = window.text_find().replace_all(hits, rooms()).replaced;
        if (undo_phase) state.ResumeTiming();
        else state.PauseTiming();
        window.undo();
        if (!undo_phase) state.ResumeTiming();
    }
    state.counters["replaced"] = replaced;
}
BENCHMARK(BM_ReplaceAllTenThousand)->ArgName("phase")->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_JumpToAText(benchmark::State& state) {
    install_heavy_road();
    MainWindow window;
    const auto doc = open_with_rooms(window);
    const std::vector<text_find::Hit> hits = window.text_find().search(rooms());
    std::size_t k = 0;
    bool moved = true;
    for (auto _ : state) {
        moved = window.text_find().jump(hits[k++ % hits.size()]) && moved;
    }
    state.counters["moved"] = moved ? 1 : 0;
}
BENCHMARK(BM_JumpToAText)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return bench::run_qt_benchmarks(argc, argv); }
