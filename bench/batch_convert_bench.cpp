// A batch conversion of 40 corpus pages (the four corpus PDFs, each ten
// times under its own name), vector pages only: once one page after the
// other and once side by side on every CPU. The side-by-side run reports
// its speed-up over the one-by-one run per CPU, and how far its memory peak
// stays below the bound "pages in flight × one page's peak + 200 MB", one
// page's peak being the rise of the one-by-one run over the idle process.
//
// The same 40 pages also go to one copy of this program per CPU at once,
// five pages each one after the other, each copy warmed by one untimed page:
// processes share no heap, lock or cache of ours, so their speed-up per CPU
// is what this machine gives such work at best, the floor the side-by-side
// run is held against.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#ifndef _WIN32
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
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

/// The whole process's use so far, every thread included: CPU seconds, the
/// pages the kernel had to fill in for it (minor faults), and the times its
/// threads gave up the CPU or had it taken from them.
struct Use {
    double cpu_seconds = 0;
    double faults = 0;
    double switches = 0;
};

Use process_use() {
    Use u;
#ifndef _WIN32
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    u.cpu_seconds = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                    static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    u.faults = static_cast<double>(use.ru_minflt);
    u.switches = static_cast<double>(use.ru_nvcsw + use.ru_nivcsw);
#endif
    return u;  // zeros elsewhere: not measured there
}

struct Figures {
    double seconds = 0;
    /// CPU seconds per wall second: how many CPUs the run kept busy.
    double cpus_busy = 0;
    double cpu_seconds = 0;
    double faults = 0;
    double switches = 0;
    double peak_rise_mb = 0;
    int pages = 0;
};

/// The pages [first, first + count) of the input converted by one batch.
Figures run_batch(int threads, std::size_t first = 0, std::size_t count = BATCH_PAGES) {
    BatchInput& in = input();
    fs::remove_all(in.out);
    first = std::min(first, in.pdfs.size());
    count = std::min(count, in.pdfs.size() - first);
    const std::vector<std::string> pdfs(in.pdfs.begin() + static_cast<std::ptrdiff_t>(first),
                                        in.pdfs.begin() + static_cast<std::ptrdiff_t>(first + count));
    const double idle_kb = status_kb("VmRSS:");
    reset_peak();
    pelmio::batch_conversion::BatchConversion batch(pdfs, params(in.out), "bench");
    batch.set_threads_override(threads);
    json summary;
    batch.result_ready.connect([&](const json& s) { summary = s; });
    const Use before = process_use();
    const auto start = std::chrono::steady_clock::now();
    batch.run();
    Figures f;
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const Use after = process_use();
    f.cpu_seconds = after.cpu_seconds - before.cpu_seconds;
    f.cpus_busy = f.cpu_seconds / f.seconds;
    f.faults = after.faults - before.faults;
    f.switches = after.switches - before.switches;
    f.peak_rise_mb = std::max(0.0, status_kb("VmHWM:") - idle_kb) / 1024.0;
    f.pages = summary.value("ok_count", 0);
    return f;
}

/// False, the benchmark skipped, without corpus PDFs.
bool have_input(benchmark::State& state) {
    if (!input().pdfs.empty()) return true;
    state.SkipWithError("no corpus PDFs");
    return false;
}

int cpu_count() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

void put_use(benchmark::State& state, const Figures& f) {
    state.counters["cpus_busy"] = f.cpus_busy;
    state.counters["cpu_s"] = f.cpu_seconds;
    state.counters["page_faults"] = f.faults;
    state.counters["switches"] = f.switches;
}

Figures& one_by_one() {
    static Figures f = run_batch(1);
    return f;
}

/// The wall time of the last side-by-side run, 0 before one.
double last_side_by_side_seconds = 0;

void BM_BatchFortyPagesOneByOne(benchmark::State& state) {
    if (!have_input(state)) return;
    for (auto _ : state) {
        const Figures f = one_by_one();
        state.SetIterationTime(f.seconds);
        state.counters["pages"] = f.pages;
        state.counters["peak_rise_MB"] = f.peak_rise_mb;
        put_use(state, f);
    }
}
BENCHMARK(BM_BatchFortyPagesOneByOne)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_BatchFortyPagesSideBySide(benchmark::State& state) {
    if (!have_input(state)) return;
    const int cores = cpu_count();
    const Figures single = one_by_one();
    for (auto _ : state) {
        const Figures f = run_batch(cores);
        state.SetIterationTime(f.seconds);
        state.counters["pages"] = f.pages;
        state.counters["cores"] = cores;
        state.counters["speedup_per_core"] = single.seconds / f.seconds / cores;
        state.counters["peak_rise_MB"] = f.peak_rise_mb;
        state.counters["memory_headroom_MB"] = cores * single.peak_rise_mb + 200.0 - f.peak_rise_mb;
        put_use(state, f);
        last_side_by_side_seconds = f.seconds;
    }
}
BENCHMARK(BM_BatchFortyPagesSideBySide)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// ---- the same pages in separate processes ----

/// Set in a copy of this program that converts a share of the pages: "first,count".
constexpr const char* SHARE_VARIABLE = "PELMIO_BATCH_SHARE";

/// A copy's life: its input made and its first page converted once
/// untimed, "ready" said, then on a line from the parent its pages one after
/// the other, and a line of figures back: start and end on the system-wide
/// steady clock (ns), CPU seconds, faults. The untimed page loads what a
/// process loads once (libraries, the engine, fonts), as the one-by-one run
/// has done for the side-by-side run in the benchmark's own process.
int run_share(const char* share) {
    std::size_t first = 0, count = 0;
    if (std::sscanf(share, "%zu,%zu", &first, &count) != 2) return 2;
    if (input().pdfs.empty()) return 3;
    run_batch(1, first, 1);
    std::printf("ready\n");
    std::fflush(stdout);
    char go[8];
    if (!std::fgets(go, sizeof(go), stdin)) return 4;
    const auto start = std::chrono::steady_clock::now();
    const Figures f = run_batch(1, first, count);
    const auto ns = [](std::chrono::steady_clock::time_point t) {
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
    };
    std::printf("%lld %lld %.6f %.0f %d\n", ns(start), ns(start) + static_cast<long long>(f.seconds * 1e9),
                f.cpu_seconds, f.faults, f.pages);
    std::fflush(stdout);
    return 0;
}

#ifndef _WIN32
struct Copy {
    pid_t pid = -1;
    FILE* to = nullptr;    ///< its stdin
    FILE* from = nullptr;  ///< its stdout
};

/// Starts a copy of this program for the pages [first, first + count); false when it could not.
bool start_copy(Copy& copy, std::size_t first, std::size_t count) {
    int in[2], out[2];
    if (pipe(in) != 0) return false;
    if (pipe(out) != 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> env_text{std::string(SHARE_VARIABLE) + "=" + std::to_string(first) + "," +
                                      std::to_string(count)};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, SHARE_VARIABLE, std::strlen(SHARE_VARIABLE)) != 0) env_text.emplace_back(*e);
    std::vector<char*> env;
    for (std::string& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::string self = "/proc/self/exe";
    char* argv[] = {self.data(), nullptr};
    const int failed = posix_spawn(&copy.pid, "/proc/self/exe", &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    if (failed != 0) {
        close(in[1]);
        close(out[0]);
        return false;
    }
    copy.to = fdopen(in[1], "w");
    copy.from = fdopen(out[0], "r");
    return copy.to && copy.from;
}

void BM_BatchFortyPagesSeparateProcesses(benchmark::State& state) {
    if (!have_input(state)) return;
    const int cores = cpu_count();
    const Figures single = one_by_one();
    const std::size_t pages = input().pdfs.size();
    for (auto _ : state) {
        std::vector<Copy> copies(static_cast<std::size_t>(cores));
        bool ok = true;
        for (std::size_t c = 0; c < copies.size(); ++c) {
            const std::size_t first = pages * c / copies.size(), end = pages * (c + 1) / copies.size();
            ok = start_copy(copies[c], first, end - first) && ok;
        }
        // Every copy has its input and libraries loaded before any starts converting.
        char line[256];
        for (Copy& copy : copies)
            ok = ok && copy.from && std::fgets(line, sizeof(line), copy.from) && std::strncmp(line, "ready", 5) == 0;
        for (Copy& copy : copies)
            if (copy.to) {
                std::fputs("go\n", copy.to);
                std::fflush(copy.to);
            }
        long long first_start = 0, last_end = 0;
        double cpu = 0, faults = 0;
        int converted = 0;
        for (Copy& copy : copies) {
            long long start = 0, end = 0;
            double c = 0, f = 0;
            int n = 0;
            if (ok && copy.from && std::fgets(line, sizeof(line), copy.from) &&
                std::sscanf(line, "%lld %lld %lf %lf %d", &start, &end, &c, &f, &n) == 5) {
                first_start = first_start == 0 ? start : std::min(first_start, start);
                last_end = std::max(last_end, end);
                cpu += c;
                faults += f;
                converted += n;
            } else {
                ok = false;
            }
            if (copy.to) std::fclose(copy.to);
            if (copy.from) std::fclose(copy.from);
            int status = 0;
            if (copy.pid > 0) waitpid(copy.pid, &status, 0);
        }
        if (!ok) {
            state.SkipWithError("a copy of the program failed");
            return;
        }
        const double seconds = static_cast<double>(last_end - first_start) / 1e9;
        state.SetIterationTime(seconds);
        state.counters["pages"] = converted;
        state.counters["cores"] = cores;
        state.counters["speedup_per_core"] = single.seconds / seconds / cores;
        // Above 1 the threads side by side, run just before in the same
        // minutes, beat copies that share nothing of ours.
        if (last_side_by_side_seconds > 0) state.counters["side_by_side_of_floor"] = seconds / last_side_by_side_seconds;
        state.counters["cpus_busy"] = cpu / seconds;
        state.counters["cpu_s"] = cpu;
        state.counters["page_faults"] = faults;
    }
}
BENCHMARK(BM_BatchFortyPagesSeparateProcesses)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
#endif

} // namespace

int main(int argc, char** argv) {
    if (const char* share = std::getenv(SHARE_VARIABLE)) return run_share(share);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
