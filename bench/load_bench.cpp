// Speed of the drawing reader load_dxf (detection, encoding chain, decoding
// of code sequences, document build) in MB/s: over every file of the public
// corpus and over generated drawings of 200,000 mixed entities (R2010 in
// UTF-8, and R12 in cp932 with \U+ sequences that take the unescaping path),
// each next to the library's own read of the same bytes, which is what
// load_dxf should cost at best.
//
// `load_bench --read-once FILE.dxf` times one load_dxf of FILE in a fresh
// process, on a worker thread with a read progress set, as the open's
// reading phase runs (the repeated reads of the benchmarks above find their
// memory already taken); run it under /usr/bin/time -v for the peak memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/generated_drawing.h"
#include "dxf/document/loader.h"
#include "dxf/io/tag_reader.h"
#include "modules/io/dxf_load/load_dxf.h"
#include "modules/io/dxf_load/write_rules.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> corpus_files() {
    std::vector<fs::path> files;
    const fs::path folder = fs::path(PELMIO_CORPUS_DIR) / "dxf";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.is_regular_file() && entry.path().extension() == ".dxf") files.push_back(entry.path());
    }
    return files;
}

/// Writes the bytes once into the temporary folder and returns the path.
std::string temp_file(const std::string& name, const std::string& bytes) {
    const fs::path file = fs::temp_directory_path() / name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file.string();
}

void BM_LoadCorpus(benchmark::State& state) {
    pelmio::install_dxf_write_rules();
    const std::vector<fs::path> files = corpus_files();
    std::int64_t bytes = 0;
    for (const fs::path& f : files) bytes += static_cast<std::int64_t>(fs::file_size(f));
    for (auto _ : state) {
        for (const fs::path& f : files) {
            try {
                benchmark::DoNotOptimize(pelmio::load_dxf(f.string()));
            } catch (const std::exception&) {
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["files"] = static_cast<double>(files.size());
}
BENCHMARK(BM_LoadCorpus)->Unit(benchmark::kMillisecond);

/// Times the reading alone: the drawing of each run is let go with the
/// clock stopped, as closing a drawing is no part of opening it.
template <class Read>
void read_untimed_close(benchmark::State& state, const Read& read) {
    for (auto _ : state) {
        std::unique_ptr<pelmio::dxf::Document> doc = read();
        benchmark::DoNotOptimize(doc.get());
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
}

void load_generated(benchmark::State& state, const std::string& path) {
    pelmio::install_dxf_write_rules();
    const auto size = static_cast<std::int64_t>(fs::file_size(path));
    read_untimed_close(state, [&] { return pelmio::load_dxf(path); });
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["entities"] = 200000;
    state.counters["MB"] = static_cast<double>(size) / 1e6;
}

/// The library alone on the bytes of the same file, read from disk once
/// outside the timing.
void library_read(benchmark::State& state, const std::string& path) {
    pelmio::install_dxf_write_rules();
    const std::string bytes = pelmio::dxf::read_file_bytes(path);
    read_untimed_close(state, [&] { return pelmio::dxf::read_bytes(bytes); });
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
    state.counters["entities"] = 200000;
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}

const std::string& r2010_file() {
    static const std::string path =
        temp_file("pelmio_load_bench_r2010.dxf", pelmio::bench::generated_drawing_bytes(200000, pelmio::dxf::R2010));
    return path;
}

const std::string& r12_cp932_file() {
    // 'é' of a text is not in cp932: the writer leaves \U+ sequences in the file, so
    // the whole file goes through the unescaping line source.
    static const std::string path = [] {
        pelmio::install_dxf_write_rules();
        std::string bytes = pelmio::bench::generated_drawing_bytes(200000, pelmio::dxf::R12, "cp932");
        return temp_file("pelmio_load_bench_r12.dxf", bytes);
    }();
    return path;
}

void BM_LoadGeneratedR2010(benchmark::State& state) { load_generated(state, r2010_file()); }
BENCHMARK(BM_LoadGeneratedR2010)->Unit(benchmark::kMillisecond);

void BM_LibraryReadGeneratedR2010(benchmark::State& state) { library_read(state, r2010_file()); }
BENCHMARK(BM_LibraryReadGeneratedR2010)->Unit(benchmark::kMillisecond);

void BM_LoadGeneratedR12Cp932(benchmark::State& state) { load_generated(state, r12_cp932_file()); }
BENCHMARK(BM_LoadGeneratedR12Cp932)->Unit(benchmark::kMillisecond);

void BM_LibraryReadGeneratedR12Cp932(benchmark::State& state) { library_read(state, r12_cp932_file()); }
BENCHMARK(BM_LibraryReadGeneratedR12Cp932)->Unit(benchmark::kMillisecond);

int read_once(const char* path) {
    pelmio::install_dxf_write_rules();
    std::size_t reports = 0;
    std::unique_ptr<pelmio::dxf::Document> doc;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    std::thread worker([&] {
        const pelmio::dxf::ReadProgressScope progress([&](std::size_t, std::size_t) { ++reports; });
        try {
            doc = pelmio::load_dxf(path, [] { return false; });
        } catch (const std::exception& e) {
            error = e.what();
        }
    });
    worker.join();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!doc) {
        std::fprintf(stderr, "[bench] %s: %s\n", path, error.c_str());
        return 1;
    }
    std::printf("reading %.1f ms, %zu objects, %zu progress reports\n", ms, doc->handle_count(), reports);
    std::fflush(stdout);
    // The drawing's destruction is not part of the reading.
    std::quick_exit(0);
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string_view(argv[1]) == "--read-once") return read_once(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
