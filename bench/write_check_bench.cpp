// What the writer's consistency check and the reader's link repair cost: a
// save of a generated drawing of 200,000 entities with the check off and on
// (the check runs in every save while it stays under 5 % of one), the check
// alone over the written tags, and the link repair that every read runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "bench/generated_drawing.h"
#include "dxf/document/links.h"
#include "dxf/document/loader.h"
#include "dxf/document/write_check.h"
#include "dxf/io/tag_reader.h"

using namespace pelmio::dxf;

namespace {

constexpr int ENTITIES = 200000;

const std::string& drawing_bytes() {
    static const std::string bytes = pelmio::bench::generated_drawing_bytes(ENTITIES, R2018);
    return bytes;
}

Document& drawing() {
    static const std::unique_ptr<Document> doc = read_bytes(drawing_bytes());
    return *doc;
}

void BM_Save(benchmark::State& state) {
    const Document& doc = drawing();
    const WriteCheckMode before = write_check_mode();
    set_write_check_mode(state.range(0) ? WriteCheckMode::Log : WriteCheckMode::Off);
    for (auto _ : state) benchmark::DoNotOptimize(write_string(doc));
    set_write_check_mode(before);
    state.counters["entities"] = ENTITIES;
}
BENCHMARK(BM_Save)->ArgName("check")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

/// Saves with the check off and on in turn, so that the load of a shared
/// machine falls on both alike; reports the check's share of a save from the
/// fastest of each.
void BM_CheckShare(benchmark::State& state) {
    const Document& doc = drawing();
    const WriteCheckMode before = write_check_mode();
    double off = 1e30, on = 1e30;
    for (auto _ : state) {
        for (WriteCheckMode mode : {WriteCheckMode::Off, WriteCheckMode::Log}) {
            set_write_check_mode(mode);
            const auto t0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(write_string(doc));
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            double& best = mode == WriteCheckMode::Off ? off : on;
            best = std::min(best, s);
        }
    }
    set_write_check_mode(before);
    state.counters["save_ms"] = off * 1e3;
    state.counters["check_percent"] = (on - off) / off * 100;
}
BENCHMARK(BM_CheckShare)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_CheckAlone(benchmark::State& state) {
    const std::string& bytes = drawing_bytes();
    TagReader reader(bytes, "utf-8");
    const Tags tags = reader.read_all();
    for (auto _ : state) benchmark::DoNotOptimize(check_written_tags(tags, R2018));
}
BENCHMARK(BM_CheckAlone)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_Load(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(read_bytes(drawing_bytes()));
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RepairLinks(benchmark::State& state) {
    Document& doc = drawing();
    std::vector<std::string> fixes;
    for (auto _ : state) repair_links(doc, fixes);
    if (!fixes.empty()) state.SkipWithError("a consistent drawing needed repairs");
}
BENCHMARK(BM_RepairLinks)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
