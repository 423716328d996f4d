// The window while a scanned page converts: the longest wait of its event
// loop while the real raster job traces the corpus plan (image-only PDF of
// an A3 scan at 300 dpi), and the window's own share after a job — grading,
// the marker rename, the summary and the preview thumbnail — with a result
// of 100,000 segments.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>

#include "app/raster/raster_conversion.h"
#include "bench/loop_gap.h"
#include "bench/qt_bench_main.h"
#include "tests/modules/pdf/pdf_backend/scanned_plan.h"
#include "tests/support/fake_dialog_host.h"

namespace raster_window_bench {

using namespace pelmio;

constexpr int SCAN_DPI = 300;

/// A window that answers every box and closes the done box.
std::unique_ptr<MainWindow> closing_window() {
    auto w = std::make_unique<MainWindow>();
    fake_dialogs(*w).box = [](QMessageBox::Icon, const QString&, const QString&, QMessageBox::StandardButtons) {
        return QMessageBox::Ok;
    };
    w->raster_conversion().done_choice_hook = [](const QString&, bool, const QImage&) { return RASTER_CLOSE; };
    return w;
}

struct ScanPage {
    QTemporaryDir dir;
    QString pdf;
    bool ok = false;
    ScanPage() {
        const cv::Mat& clean = test::clean_plan_scan(PELMIO_CORPUS_DIR, SCAN_DPI);
        if (clean.empty()) return;
        pdf = dir.filePath(QStringLiteral("scan.pdf"));
        std::ofstream(pdf.toStdString(), std::ios::binary) << test::image_only_pdf(clean, SCAN_DPI);
        ok = true;
    }
};

ScanPage& scan_page() {
    static ScanPage page;
    return page;
}

/// config: 0 skeleton with regions, 1 faceline, 2 the job replaced by a
/// three-second sleep (the loaded machine's own floor, to compare with).
void BM_RasterFramesDuringConvert(benchmark::State& state) {
    ScanPage& page = scan_page();
    if (!page.ok) {
        state.SkipWithError("the corpus plan is missing");
        return;
    }
    auto w = closing_window();
    RasterConversion& r = w->raster_conversion();
    const auto job = r.job;
    double worst = 0;
    for (auto _ : state) {
        // The watch starts on the window thread's first turn after the job
        // begins and stops on its first turn after the job ends.
        std::unique_ptr<bench::LoopGapWatch> watch;
        double longest = 0;
        r.job = [&](const batch_conversion::RasterJobRequest& request, const pdf_vectorizer::ProgressCallback& progress,
                    const std::function<bool()>& cancelled) {
            QMetaObject::invokeMethod(qApp, [&] { watch = std::make_unique<bench::LoopGapWatch>([] {}); },
                                      Qt::QueuedConnection);
            std::optional<batch_conversion::RasterJobResult> result;
            if (state.range(0) == 2)
                QThread::msleep(3000);
            else
                result = job(request, progress, cancelled);
            QMetaObject::invokeMethod(qApp, [&] { longest = watch->stop(); }, Qt::QueuedConnection);
            return result;
        };
        const bool skeleton = state.range(0) == 0;
        r.run_raster_conversion({page.pdf, 0, page.dir.filePath(QStringLiteral("out.dxf")), 100.0,
                                 skeleton ? QStringLiteral("skeleton") : QStringLiteral("faceline"), skeleton, skeleton,
                                 std::nullopt});
        worst = std::max(worst, longest);
        state.SetIterationTime(longest / 1000.0);
    }
    state.counters["worst_frame_ms"] = worst;
}
BENCHMARK(BM_RasterFramesDuringConvert)->ArgName("config")->Arg(0)->Arg(1)->Arg(2)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(1);

/// 100,000 segments in the mix of a plan (long walls, short fittings) at
/// 1:100 on an A3 sheet.
std::vector<dxf::Segment> plan_segments() {
    std::vector<dxf::Segment> out;
    std::mt19937 random(5);
    std::uniform_real_distribution<double> x(500, 41500), y(500, 29200), len(50, 400);
    for (int i = 0; i < 100000; ++i) {
        const double x0 = x(random), y0 = y(random);
        const double l = i % 10 == 0 ? len(random) * 20 : len(random);
        out.push_back(i % 2 ? dxf::Segment{{x0, y0}, {x0 + l, y0}} : dxf::Segment{{x0, y0}, {x0, y0 + l}});
    }
    return out;
}

/// The preview thumbnail alone: the page at 60 dpi and the segments over it.
void BM_RasterPreview100k(benchmark::State& state) {
    ScanPage& page = scan_page();
    if (!page.ok) {
        state.SkipWithError("the corpus plan is missing");
        return;
    }
    const std::vector<dxf::Segment> segments = plan_segments();
    for (auto _ : state)
        benchmark::DoNotOptimize(build_raster_preview_pixmap(page.pdf, 0, segments, 25.4 / SCAN_DPI * 100.0));
}
BENCHMARK(BM_RasterPreview100k)->Unit(benchmark::kMillisecond)->Iterations(5);

/// The window's share after the job: the job hands back at once a saved
/// result of 100,000 segments in the mix of a plan (long walls, short
/// fittings), on the A3 scan's page.
void BM_RasterWindowShareAfterJob(benchmark::State& state) {
    ScanPage& page = scan_page();
    if (!page.ok) {
        state.SkipWithError("the corpus plan is missing");
        return;
    }
    auto w = closing_window();
    raster_vectorizer::RasterConvertResult done;
    done.success = true;
    done.scale_source = "ocr";
    done.scale_denom = 100.0;
    done.px_to_mm = 25.4 / SCAN_DPI * 100.0;
    done.page_size_mm = {42000.0, 29700.0};
    done.segments_mm = plan_segments();
    done.stats["dim_calib"] = {{"verdict", "agree"}, {"denom_raw", 100.2}};
    w->raster_conversion().job = [&done](const batch_conversion::RasterJobRequest& request,
                                         const pdf_vectorizer::ProgressCallback&, const std::function<bool()>&) {
        std::ofstream(request.out_path) << "0\nEOF\n";
        batch_conversion::RasterJobResult result;
        result.res = done;
        result.saved = true;
        return std::optional<batch_conversion::RasterJobResult>(result);
    };
    const RasterRequest request{page.pdf, 0, page.dir.filePath(QStringLiteral("share.dxf")), 0.0,
                                QStringLiteral("faceline"), false, false, std::nullopt};
    for (auto _ : state) w->raster_conversion().run_raster_conversion(request);
}
BENCHMARK(BM_RasterWindowShareAfterJob)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace raster_window_bench

int main(int argc, char** argv) { return pelmio::bench::run_qt_benchmarks(argc, argv, [] {}); }
