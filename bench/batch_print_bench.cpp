// A batch of ten drawings of 200,000 mixed entities each into one PDF, as the
// batch dialog runs it: every row read from its file on the loader thread,
// drawn, planned and painted, then released. Counters: the slowest row, the
// longest wait between two pumps of the window outside the painting of a page
// (which is not interrupted), and the resident memory above the start once a
// row has been released.
#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "bench/mixed_drawing.h"
#include "bench/qt_bench_main.h"
#include "core/base/heap_policy.h"
#include "dxf/document/writer.h"
#include "render/batch_print_runner.h"

namespace {

using Clock = std::chrono::steady_clock;

double resident_mb() {
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    double pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

void BM_BatchPrintSinglePdf(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    const std::string drawing = dir.filePath(QStringLiteral("mixed.dxf")).toStdString();
    {
        auto doc = pelmio::bench::mixed_drawing(200000);
        pelmio::dxf::saveas(*doc, std::filesystem::u8path(drawing));
    }
    std::vector<pelmio::batch_print::BatchItem> items(static_cast<std::size_t>(rows));
    for (auto& item : items) item.path = drawing;
    double slowest_row = 0, longest_wait = 0, memory_above = 0;
    for (auto _ : state) {
        const double start_mb = resident_mb();
        pelmio::BatchPrintRunner runner(items, {}, dir.filePath(QStringLiteral("out.pdf")).toStdString());
        Clock::time_point last_pump = Clock::now();
        Clock::time_point row_start = Clock::now();
        int row = -1;
        bool painting = false;
        runner.pump = [&] {
            const Clock::time_point now = Clock::now();
            if (!painting) longest_wait = std::max(longest_wait, std::chrono::duration<double, std::milli>(now - last_pump).count());
            QCoreApplication::processEvents();
            last_pump = Clock::now();
        };
        runner.progress = [&](int index, int, const std::string&, const std::string& phase, const std::string&,
                              double fraction) {
            if (index != row) {
                // The row before has been released: its memory must be back.
                if (row >= 0) memory_above = std::max(memory_above, resident_mb() - start_mb);
                row = index;
                row_start = Clock::now();
            }
            if (phase == pelmio::BatchPrintRunner::PHASE_WRITE && fraction < 1.0) painting = true;
            if (fraction >= 1.0) {
                slowest_row = std::max(slowest_row, std::chrono::duration<double>(Clock::now() - row_start).count());
                painting = false;
            }
            if (painting || fraction >= 1.0) last_pump = Clock::now();  // painting a page is not interrupted
        };
        const auto result = runner.run();
        if (static_cast<int>(result.done.size()) != rows) state.SkipWithError("a row failed");
    }
    state.counters["slowest_row_s"] = slowest_row;
    state.counters["longest_wait_ms"] = longest_wait;
    state.counters["memory_above_MB"] = memory_above;
}
BENCHMARK(BM_BatchPrintSinglePdf)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    pelmio::set_heap_policy();  // as the program sets its heaps at its start
    return pelmio::bench::run_qt_benchmarks(argc, argv);
}
