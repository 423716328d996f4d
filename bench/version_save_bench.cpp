// The save in another DXF version blocks the window: the 200,000-entity
// generated drawing copied and written as R2010 and as R12 (the R12 save
// also replaces the entities R12 lacks). Each should stay under 3 s.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "bench/generated_drawing.h"
#include "dxf/document/loader.h"
#include "modules/io/version_save/export_version.h"

namespace {

const pelmio::dxf::Document& drawing() {
    // read back from its own bytes, as an opened drawing is
    static const std::unique_ptr<pelmio::dxf::Document> doc =
        pelmio::dxf::read_bytes(pelmio::bench::generated_drawing_bytes(200000, pelmio::dxf::R2010));
    return *doc;
}

void save_as(benchmark::State& state, const char* version) {
    const pelmio::dxf::Document& doc = drawing();
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("pelmio_version_save_bench_" + std::to_string(::getpid()) + "_" + version + ".dxf"))
                                 .string();
    std::size_t dropped = 0;
    for (auto _ : state) {
        const pelmio::VersionExport result = pelmio::export_document_as_version(doc, path, version);
        dropped = result.dropped.items.size();
    }
    state.counters["entities"] = static_cast<double>(doc.modelspace().size());
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    state.counters["dropped_labels"] = static_cast<double>(dropped);
    std::filesystem::remove(path);
}

void BM_SaveAsR2010(benchmark::State& state) { save_as(state, "R2010"); }
void BM_SaveAsR12(benchmark::State& state) { save_as(state, "R12"); }

} // namespace

BENCHMARK(BM_SaveAsR2010)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveAsR12)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
