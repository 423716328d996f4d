// A batch conversion of 40 corpus pages (the four corpus PDFs, each ten
// times under its own name), vector pages only: once one page after the
// other and once side by side on every CPU. The side-by-side run reports
// its speed-up over the one-by-one run per CPU, and how far its memory peak
// stays below the bound "pages in flight × one page's peak + 200 MB", one
// page's peak being the rise of the one-by-one run over the idle process.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "modules/pdf/batch_conversion/batch_conversion.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr int BATCH_PAGES = 40;

/// Kilobytes of a "VmHWM:"/"VmRSS:" line of /proc/self/status; 0 elsewhere.
double status_kb(const std::string& key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size()));
    return 0;
}

/// Starts a new peak of the resident memory (Linux).
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct BatchInput {
    QTemporaryDir dir;
    std::vector<std::string> pdfs;
    std::string out;
    bool ready = false;
};

BatchInput& input() {
    static BatchInput in;
    if (in.ready) return in;
    const fs::path corpus = fs::path(PELMIO_CORPUS_DIR) / "pdf";
    std::vector<fs::path> sources;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(corpus, ec))
        if (e.path().extension() == ".pdf") sources.push_back(e.path());
    std::sort(sources.begin(), sources.end());
    const fs::path root = in.dir.path().toStdString();
    for (int k = 0; !sources.empty() && static_cast<int>(in.pdfs.size()) < BATCH_PAGES; ++k) {
        const fs::path& from = sources[static_cast<std::size_t>(k) % sources.size()];
        const fs::path to = root / (from.stem().string() + "_" + std::to_string(k) + ".pdf");
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        in.pdfs.push_back(to.string());
    }
    in.out = (root / "out").string();
    in.ready = true;
    return in;
}

json params(const std::string& out) {
    return {{"enable_ocr", false},       {"noise_min_pt", 0.15},   {"noise_filter", true},
            {"extract_regions", false},  {"bridge_openings", false}, {"dim_exact_fit", false},
            {"all_pages", false},        {"select_mode", false},   {"page_selection", json::object()},
            {"out_dir", out},            {"raster_mode", "off"},   {"raster_cfg", "skeleton"},
            {"raster_scale", 0},         {"raster_vlm", "off"}};
}

/// CPU seconds of the whole process so far, every thread included.
double process_cpu_seconds() {
#ifndef _WIN32
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
#else
    return 0.0;  // not measured there
#endif
}

struct Figures {
    double seconds = 0;
    /// CPU seconds per wall second: how many CPUs the run kept busy.
    double cpus_busy = 0;
    double peak_rise_mb = 0;
    int pages = 0;
};

Figures run_batch(int threads) {
    BatchInput& in = input();
    fs::remove_all(in.out);
    const double idle_kb = status_kb("VmRSS:");
    reset_peak();
    pelmio::batch_conversion::BatchConversion batch(in.pdfs, params(in.out), "bench");
    batch.set_threads_override(threads);
    json summary;
    batch.result_ready.connect([&](const json& s) { summary = s; });
    const double cpu_before = process_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    batch.run();
    Figures f;
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.cpus_busy = (process_cpu_seconds() - cpu_before) / f.seconds;
    f.peak_rise_mb = std::max(0.0, status_kb("VmHWM:") - idle_kb) / 1024.0;
    f.pages = summary.value("ok_count", 0);
    return f;
}

Figures& one_by_one() {
    static Figures f = run_batch(1);
    return f;
}

void BM_BatchFortyPagesOneByOne(benchmark::State& state) {
    if (input().pdfs.empty()) {
        state.SkipWithError("no corpus PDFs");
        return;
    }
    for (auto _ : state) {
        const Figures f = one_by_one();
        state.SetIterationTime(f.seconds);
        state.counters["pages"] = f.pages;
        state.counters["peak_rise_MB"] = f.peak_rise_mb;
        state.counters["cpus_busy"] = f.cpus_busy;
    }
}
BENCHMARK(BM_BatchFortyPagesOneByOne)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_BatchFortyPagesSideBySide(benchmark::State& state) {
    if (input().pdfs.empty()) {
        state.SkipWithError("no corpus PDFs");
        return;
    }
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    const Figures single = one_by_one();
    for (auto _ : state) {
        const Figures f = run_batch(cores);
        state.SetIterationTime(f.seconds);
        state.counters["pages"] = f.pages;
        state.counters["cores"] = cores;
        state.counters["speedup_per_core"] = single.seconds / f.seconds / cores;
        state.counters["peak_rise_MB"] = f.peak_rise_mb;
        state.counters["memory_headroom_MB"] = cores * single.peak_rise_mb + 200.0 - f.peak_rise_mb;
        state.counters["cpus_busy"] = f.cpus_busy;
    }
}
BENCHMARK(BM_BatchFortyPagesSideBySide)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
