// Speed and memory of the SXF writers on 200,000 mixed entities (lines,
// arcs, circles, polylines, Japanese texts and block inserts on 20 layers):
// the SFC alone, and P21 and P2Z, which include writing and reading back
// their intermediate SFC. Memory is the growth of the process's peak while
// writing, over the size of the written file.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "bench/generated_drawing.h"
#include "modules/io/sxf_writer/p21.h"

namespace {

using namespace pelmio;
namespace fs = std::filesystem;

constexpr int ENTITIES = 200000;

const dxf::Document& drawing() {
    static const std::unique_ptr<dxf::Document> doc = bench::generated_drawing(ENTITIES, dxf::R2010);
    return *doc;
}

double peak_bytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) * 1024.0;
}

using Writer = sxf_writer::SfcExportResult (*)(const dxf::Document&, const std::string&,
                                               const sxf_writer::SfcOptions&);

void run(benchmark::State& state, Writer write, const char* ext) {
    const dxf::Document& doc = drawing();
    const std::string path = (fs::temp_directory_path() / ("pelmio_sxf_bench" + std::string(ext))).string();
    const double peak_before = peak_bytes();
    for (auto _ : state) {
        const sxf_writer::SfcExportResult r = write(doc, path, {});
        if (!r.success) state.SkipWithError(r.error.c_str());
    }
    const double file = static_cast<double>(fs::file_size(path));
    state.counters["file_MB"] = file / 1e6;
    // the first writer run in the process sets the peak; later ones only show growth beyond it
    state.counters["peak_growth_over_file"] = (peak_bytes() - peak_before) / file;
    fs::remove(path);
}

void BM_ExportSfc(benchmark::State& state) { run(state, sxf_writer::export_sfc, ".sfc"); }
void BM_ExportP21(benchmark::State& state) { run(state, sxf_writer::export_p21, ".p21"); }
void BM_ExportP2z(benchmark::State& state) { run(state, sxf_writer::export_p2z, ".p2z"); }

BENCHMARK(BM_ExportSfc)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportP21)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportP2z)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
