// Speed of the DXF writer (MB/s, one core): write_string of a generated
// R2010 drawing of 200,000 and of 1,000,000 mixed entities, read back from
// its own file first as a drawing is before it is saved again.
//
// `write_bench --save-drawing OUT.dxf [COUNT]` writes that drawing (200,000
// entities unless COUNT says otherwise) to OUT.dxf and exits, for the round
// trip comparison of bench/roundtrip_vs_ezdxf.sh.
// `write_bench --save-mixed-drawing OUT.dxf [COUNT]` writes the drawing with
// the mix of real files (bench/mixed_drawing.h) instead, for bench/first_frame.sh.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "bench/generated_drawing.h"
#include "bench/mixed_drawing.h"
#include "dxf/document/loader.h"

using namespace pelmio::dxf;

namespace {

/// The generated drawing as the loader makes it from the written file.
std::unique_ptr<Document> loaded_drawing(int count) {
    return read_bytes(pelmio::bench::generated_drawing_bytes(count, R2010));
}

void write_drawing(benchmark::State& state, const Document& doc) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string out = write_string(doc);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["entities"] = static_cast<double>(doc.modelspace().size());
}

void BM_WriteDrawing(benchmark::State& state) {
    static const std::unique_ptr<Document> doc = loaded_drawing(200000);
    write_drawing(state, *doc);
}
BENCHMARK(BM_WriteDrawing)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WriteMillion(benchmark::State& state) {
    static const std::unique_ptr<Document> doc = loaded_drawing(1000000);
    write_drawing(state, *doc);
}
BENCHMARK(BM_WriteMillion)->Unit(benchmark::kMillisecond)->Iterations(2);

int save_drawing(const char* path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) {
        std::fprintf(stderr, "[bench] cannot write %s\n", path);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc >= 4 ? std::atoi(argv[3]) : 200000;
    if (argc >= 3 && std::string_view(argv[1]) == "--save-drawing") {
        return save_drawing(argv[2], pelmio::bench::generated_drawing_bytes(count, R2010));
    }
    if (argc >= 3 && std::string_view(argv[1]) == "--save-mixed-drawing") {
        return save_drawing(argv[2], pelmio::bench::mixed_drawing_bytes(count));
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
