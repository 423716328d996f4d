// Draw order at 200,000 lines: planning a move of 1,000 to the front plus
// applying it (target under 50 ms), its undo alike, and the render levels
// (under 30 ms); and 40,000 lines in a shuffled storage order painted by the
// large-drawing scene, whose bundle count should stay near that of the same
// lines unshuffled (the three-level rule for many runs).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>

#include "bench/generated_drawing.h"
#include "bench/qt_bench_main.h"
#include "core/commands/draw_order_command.h"
#include "modules/state/draw_order/draw_order.h"
#include "render/frontend.h"
#include "render/heavy_scene/heavy_scene.h"

namespace {

using namespace pelmio;

constexpr int LINES = 200000;
constexpr int REORDERED = 40000;
constexpr int MOVED = 1000;
const SceneExtent EXTENT{0, 0, 100000, 100000};

/// 200,000 lines in R2010 whose model space already has a sort table from an
/// earlier move, so that every move replaces a full table.
dxf::Document& ordered_drawing() {
    static std::unique_ptr<dxf::Document> doc;
    if (!doc) {
        doc = bench::generated_lines(LINES);
        dxf::BlockLayout& ms = doc->modelspace();
        std::vector<EntityPtr> some;
        for (int i = 0; i < LINES; i += 97) some.push_back(ms[static_cast<std::size_t>(i)]);
        draw_order::apply_state(ms, draw_order::plan_move(ms, some, draw_order::BACK).after);
    }
    return *doc;
}

std::vector<EntityPtr> every_nth(const dxf::BlockLayout& ms, int count) {
    std::vector<EntityPtr> out;
    const std::size_t step = ms.size() / static_cast<std::size_t>(count);
    for (std::size_t i = 0; i < ms.size() && out.size() < static_cast<std::size_t>(count); i += step) out.push_back(ms[i]);
    return out;
}

void BM_MoveToFront(benchmark::State& state) {
    dxf::Document& doc = ordered_drawing();
    dxf::BlockLayout& ms = doc.modelspace();
    const std::vector<EntityPtr> chosen = every_nth(ms, MOVED);
    for (auto _ : state) {
        auto cmd = std::make_unique<DrawOrderCommand>(&doc, draw_order::plan_move(ms, chosen, draw_order::FRONT));
        cmd->execute();
        state.PauseTiming();
        state.counters["rows"] = static_cast<double>(cmd->plan.after.table ? cmd->plan.after.table->size() : 0);
        cmd->undo();
        cmd.reset(); // letting the plan go is no part of the move
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MoveToFront)->Unit(benchmark::kMillisecond);

void BM_UndoMove(benchmark::State& state) {
    dxf::Document& doc = ordered_drawing();
    dxf::BlockLayout& ms = doc.modelspace();
    DrawOrderCommand cmd(&doc, draw_order::plan_move(ms, every_nth(ms, MOVED), draw_order::FRONT));
    for (auto _ : state) {
        state.PauseTiming();
        cmd.execute();
        state.ResumeTiming();
        cmd.undo();
    }
}
BENCHMARK(BM_UndoMove)->Unit(benchmark::kMillisecond);

void BM_LevelsOf(benchmark::State& state) {
    dxf::Document& doc = ordered_drawing();
    dxf::BlockLayout& ms = doc.modelspace();
    DrawOrderCommand cmd(&doc, draw_order::plan_move(ms, every_nth(ms, MOVED), draw_order::FRONT));
    cmd.execute();
    for (auto _ : state) {
        const draw_order::Levels levels = draw_order::levels_of(ms);
        benchmark::DoNotOptimize(levels.count);
        state.counters["levels"] = levels.count;
    }
    cmd.undo();
}
BENCHMARK(BM_LevelsOf)->Unit(benchmark::kMillisecond);

/// 40,000 lines in eight colours; shuffled: their storage order far from handle order.
dxf::Document& reordered(bool shuffled) {
    static std::map<bool, std::unique_ptr<dxf::Document>> made;
    auto& doc = made[shuffled];
    if (!doc) {
        doc = bench::generated_lines(REORDERED);
        dxf::BlockLayout& ms = doc->modelspace();
        std::vector<EntityPtr> order = ms.space().entities();
        for (std::size_t i = 0; i < order.size(); ++i) order[i]->set("color", static_cast<std::int64_t>(1 + i % 8));
        if (shuffled) {
            std::mt19937 rng(5);
            std::shuffle(order.begin(), order.end(), rng);
            ms.set_order(order);
        }
    }
    return *doc;
}

void BM_ReorderedBundles(benchmark::State& state) {
    dxf::Document& doc = reordered(state.range(0) != 0);
    for (auto _ : state) {
        HeavyScene heavy(doc, render_config(BG_COLOR), EXTENT);
        heavy.emit_all();
        heavy.assemble();
        state.PauseTiming();
        state.counters["bundles"] = static_cast<double>(heavy.bundles().size());
        state.counters["levels"] = draw_order::levels_of(doc.modelspace()).count;
        state.ResumeTiming();
    }
    state.SetLabel(state.range(0) ? "40,000 shuffled lines" : "40,000 lines in handle order");
}
BENCHMARK(BM_ReorderedBundles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    draw_order::install_draw_order();
    return pelmio::bench::run_qt_benchmarks(argc, argv);
}
