// Command benchmarks: deleting a large selection as one DeleteEntitiesCommand
// through the history, its undo and its redo (70 % of 100,000 and of 500,000
// entities, 10 % of 1,000,000), and the data clean-up of 1,000 of 50,000
// entities and its undo. Each phase is timed alone on a generated drawing.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "bench/generated_drawing.h"
#include "core/command_history.h"
#include "core/commands/delete_commands.h"

namespace {

using pelmio::CommandHistory;
using pelmio::EntityPtr;

/// The generated drawing of `count` entities; one is kept at a time, since
/// the largest takes much of the memory.
pelmio::dxf::Document& drawing(int count) {
    static int made_count = 0;
    static std::unique_ptr<pelmio::dxf::Document> made;
    if (!made || made_count != count) {
        made.reset();
        made = pelmio::bench::generated_drawing(count, pelmio::dxf::R2010);
        made_count = count;
    }
    return *made;
}

/// About `percent` % of the model space, scattered, in storage order.
std::vector<EntityPtr> scattered(const pelmio::dxf::Document& doc, int percent) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> roll(0, 99);
    std::vector<EntityPtr> out;
    for (const EntityPtr& e : doc.modelspace()) {
        if (roll(rng) < percent) out.push_back(e);
    }
    return out;
}

enum Phase { DELETE = 0, UNDO = 1, REDO = 2 };

/// Args: entity count, percent deleted, phase. The drawing is the same after
/// every iteration, so it is generated once.
void BM_DeleteSelection(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const int percent = static_cast<int>(state.range(1));
    const auto phase = static_cast<Phase>(state.range(2));
    pelmio::dxf::Document& doc = drawing(count);
    const std::vector<EntityPtr> victims = scattered(doc, percent);
    for (auto _ : state) {
        CommandHistory history;
        if (phase != DELETE) state.PauseTiming();
        history.execute(std::make_shared<pelmio::DeleteEntitiesCommand>(&doc, victims));
        if (phase == DELETE) state.PauseTiming();
        if (phase == UNDO) state.ResumeTiming();
        history.undo();
        if (phase == UNDO) state.PauseTiming();
        if (phase == REDO) state.ResumeTiming();
        if (phase == REDO) {
            history.redo();
            state.PauseTiming();
            history.undo();
        }
        benchmark::DoNotOptimize(doc.modelspace().size());
        // The commands are dropped outside the timing.
        history.clear();
        state.ResumeTiming();
    }
    state.counters["entities"] = count;
    state.counters["deleted"] = static_cast<double>(victims.size());
}
BENCHMARK(BM_DeleteSelection)
    ->ArgNames({"entities", "percent", "phase"})
    ->ArgsProduct({{100000, 500000}, {70}, {DELETE, UNDO, REDO}})
    ->Args({1000000, 10, DELETE})
    ->Args({1000000, 10, UNDO})
    ->Args({1000000, 10, REDO})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

/// Args: phase (0 the clean-up, 1 its undo): 1,000 of 50,000 entities
/// replaced by 1,000 lines.
void BM_BulkCleanup(benchmark::State& state) {
    const bool undo = state.range(0) == UNDO;
    pelmio::dxf::Document& doc = drawing(50000);
    std::vector<EntityPtr> remove;
    for (std::size_t i = 0; i < doc.modelspace().size(); i += 50) remove.push_back(doc.modelspace()[i]);
    std::vector<pelmio::ReplacementSpec> specs;
    for (std::size_t i = 0; i < remove.size(); ++i) {
        const double y = static_cast<double>(i);
        specs.push_back({"add_line", {pelmio::dxf::Vec3{0, y, 0}, pelmio::dxf::Vec3{10, y, 0}}, {}});
    }
    for (auto _ : state) {
        CommandHistory history;
        if (undo) state.PauseTiming();
        history.execute(std::make_shared<pelmio::BulkEntitiesCommand>(&doc, remove, specs));
        if (undo) state.ResumeTiming();
        else state.PauseTiming();
        history.undo();
        if (undo) state.PauseTiming();
        benchmark::DoNotOptimize(doc.modelspace().size());
        // The commands are dropped outside the timing.
        history.clear();
        state.ResumeTiming();
    }
    state.counters["removed"] = static_cast<double>(remove.size());
}
BENCHMARK(BM_BulkCleanup)->ArgName("phase")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
