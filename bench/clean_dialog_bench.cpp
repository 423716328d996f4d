// The window while the cleaning dialog cleans an old scanned A3 plan at 200
// dpi into a new PDF: the longest the window thread waits between two turns
// of its event loop (when it can paint) while the job runs, and the time
// from the button to the result shown, with the window thread's own
// processor time within the longest wait.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <opencv2/core.hpp>

#include "app/pdf/pdf_cleaning_dialog.h"
#include "bench/loop_gap.h"
#include "bench/qt_bench_main.h"
#include "tests/modules/pdf/pdf_backend/scanned_plan.h"
#include "tests/support/fake_dialog_host.h"

namespace clean_dialog_bench {

namespace fs = std::filesystem;
using namespace pelmio;

void BM_WindowWhileCleaningA3At200Dpi(benchmark::State& state) {
    const cv::Mat& clean = test::clean_plan_scan(PELMIO_CORPUS_DIR, 200);
    if (clean.empty()) {
        state.SkipWithError("the corpus plan is missing");
        return;
    }
    const fs::path dir = fs::temp_directory_path() / ("clean_dialog_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "old.pdf", std::ios::binary) << test::image_only_pdf(test::old_scan(clean), 200);

    FakeDialogHost host(nullptr);
    host.box = [](QMessageBox::Icon, const QString&, const QString&, QMessageBox::StandardButtons) {
        return QMessageBox::Ok;
    };
    PdfCleaningDialog dialog(host);
    dialog.show();
    dialog.open_dialog_hook = [&] { return QString::fromStdString((dir / "old.pdf").string()); };
    dialog.choose_input();
    // The user sees the dialog before pressing its button: its first paint
    // and activation (fonts and glyphs met for the first time, 22 to 33 ms
    // of the window thread) are not part of the cleaning.
    bench::run_loop_until([] { return false; }, 200);

    double worst = 0;
    double worst_cpu = 0;
    for (auto _ : state) {
        // every fourth tick repaints the status line as a frame would
        bench::LoopGapWatch watch([&] { dialog.status_label()->repaint(); });
        dialog.run();
        const double longest = watch.stop();
        if (longest > worst) {
            worst = longest;
            worst_cpu = watch.longest_cpu();
        }
        if (!dialog.status_label()->text().startsWith(QStringLiteral("✅"))) {
            state.SkipWithError(dialog.status_label()->text().toStdString().c_str());
            break;
        }
    }
    state.counters["worst_gap_ms"] = worst;
    // near zero: the window thread was ready but not running in that wait
    state.counters["worst_gap_cpu_ms"] = worst_cpu;
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_WindowWhileCleaningA3At200Dpi)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace clean_dialog_bench

int main(int argc, char** argv) { return pelmio::bench::run_qt_benchmarks(argc, argv); }
