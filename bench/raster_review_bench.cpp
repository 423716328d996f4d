// The review of a converted scan in the window: the popup opened on an A3
// source page (target under 200 ms), its tables rebuilt from 200,000
// entities with 2,000 rows (under 100 ms), one selection poll (under 1 ms),
// applying 50 typed rows with its undo (under 1 s and 300 ms), and the
// window's worst frame while a redraw runs (under 16 ms).
#include <QApplication>
#include <QTableWidget>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/documents/open_controller.h"
#include "app/guide/guide_controller.h"
#include "app/raster/raster_redraw_controller.h"
#include "app/raster/raster_review_controller.h"
#include "app/window/main_window.h"
#include "app/window/scene_controller.h"
#include "bench/loop_gap.h"
#include "bench/mixed_drawing.h"
#include "bench/qt_bench_main.h"
#include "bench/run_folder.h"
#include "core/history/document_context.h"
#include "dxf/entities/factories.h"
#include "modules/pdf/raster_redraw/pipeline.h"
#include "render/heavy_scene/heavy_road.h"
#include "tests/support/fake_dialog_host.h"
#include "tests/modules/pdf/pdf_backend/pdf_builder.h"

namespace {

using namespace pelmio;

constexpr int REVIEW_ROWS = 2000;

const bench::RunFolder& review_folder() {
    static const bench::RunFolder folder("pelmio_review_bench");
    return folder;
}

/// An A3 landscape page of a plan's grid, written once beside the program's temporary files.
std::string a3_source() {
    static const std::string path = [] {
        test::PdfBuilder builder;
        std::string content = "0 0 0 RG 0.7 w ";
        for (int i = 0; i < 60; ++i) {
            const int x = 40 + i * 18, y = 40 + (i % 40) * 19;
            content += std::to_string(x) + " 40 m " + std::to_string(x) + " 800 l S 40 " + std::to_string(y) +
                       " m 1150 " + std::to_string(y) + " l S ";
        }
        builder.add_page(content, "/MediaBox [0 0 1191 842]");
        const std::string p = (review_folder().dir / "a3.pdf").string();
        std::ofstream(p, std::ios::binary) << builder.bytes();
        return p;
    }();
    return path;
}

/// The mixed drawing with 2,000 texts read only as dimensions and 50 notes, opened as a converted drawing is.
std::shared_ptr<dxf::Document> open_review_drawing(MainWindow& window) {
    window.guide().set_show_tool_guides(false);
    window.resize(1400, 900);
    std::shared_ptr<dxf::Document> doc(bench::mixed_drawing(200000).release());
    for (int i = 0; i < REVIEW_ROWS; ++i)
        dxf::add_text(doc->modelspace(), std::to_string(1000 + i),
                      {{"insert", dxf::Vec3{i * 20.0, (i % 50) * 40.0, 0}}, {"layer", "PELMIO_REDRAW_DIM"}});
    for (int i = 0; i < 50; ++i)
        dxf::add_text(doc->modelspace(), "室" + std::to_string(i),
                      {{"insert", dxf::Vec3{i * 30.0, 5000.0, 0}}, {"layer", "PELMIO_REDRAW_TEXT"}});
    doc->header().custom_append("PELMIO_RASTER_SRC", a3_source() + "|0|graph");
    doc->header().custom_append("PELMIO_RASTER_XFORM", "300|0.08466666666666667");
    window.opening().open_converted_doc(doc, QStringLiteral("review.dxf"));
    window.scene().render_and_show(true);
    QApplication::processEvents();
    return doc;
}

void BM_ReviewPopupOpenA3(benchmark::State& state) {
    install_heavy_road();
    MainWindow window;
    const auto doc = open_review_drawing(window);
    bool shown = true;
    for (auto _ : state) {
        RasterReviewPopup* popup = window.raster_review().open_raster_review();
        shown = popup && popup->image_view()->has_image() && shown;
    }
    state.counters["shown"] = shown ? 1 : 0;
}
BENCHMARK(BM_ReviewPopupOpenA3)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ReviewRebuildTables(benchmark::State& state) {
    install_heavy_road();
    MainWindow window;
    const auto doc = open_review_drawing(window);
    RasterReviewPopup* popup = window.raster_review().open_raster_review();
    for (auto _ : state) popup->rebuild_tables();
    state.counters["rows"] = static_cast<double>(popup->dim_rows().size());
}
BENCHMARK(BM_ReviewRebuildTables)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_ReviewPoll(benchmark::State& state) {
    install_heavy_road();
    MainWindow window;
    const auto doc = open_review_drawing(window);
    RasterReviewPopup* popup = window.raster_review().open_raster_review();
    std::size_t k = 0;
    for (auto _ : state) {
        // a new single selection each time: the poll looks up its row
        window.context()->selected_entities = {popup->dim_rows()[k++ % popup->dim_rows().size()].entity};
        popup->poll();
    }
}
BENCHMARK(BM_ReviewPoll)->Iterations(200)->Unit(benchmark::kMicrosecond);

/// Phase 0 times applying 50 typed notes with the refresh, phase 1 its undo.
void BM_ReviewApplyFifty(benchmark::State& state) {
    install_heavy_road();
    MainWindow window;
    const auto doc = open_review_drawing(window);
    RasterReviewPopup* popup = window.raster_review().open_raster_review();
    const bool undo_phase = state.range(0) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        for (int r = 0; r < 50; ++r) popup->note_table()->item(r, 2)->setText(QStringLiteral("部屋%1").arg(r));
        if (!undo_phase) state.ResumeTiming();
        popup->apply();
        if (undo_phase) state.ResumeTiming();
        else state.PauseTiming();
        window.undo();
        if (!undo_phase) state.ResumeTiming();
    }
}
BENCHMARK(BM_ReviewApplyFifty)->ArgName("phase")->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

/// The longest the window thread goes without turning its event loop while
/// the real redraw works on the A3 page: the worst frame during the redraw.
void BM_FramesDuringRedraw(benchmark::State& state) {
    install_heavy_road();
    MainWindow window;
    fake_dialogs(window).box = [](QMessageBox::Icon, const QString&, const QString&, QMessageBox::StandardButtons) {
        return QMessageBox::No;
    };
    const QString out = QString::fromStdString(
        (review_folder().dir / "redraw.dxf").string());
    double worst = 0;
    for (auto _ : state) {
        // The watch starts on the window thread's first turn after the job
        // begins and stops on its first turn after the job ends.
        std::unique_ptr<bench::LoopGapWatch> watch;
        double longest = 0;
        window.raster_redraw().redraw_run = [&](const std::string& pdf, int page, int dpi, double denom,
                                                const std::string& vlm, const raster_redraw::RedrawProgress& progress) {
            QMetaObject::invokeMethod(qApp, [&] { watch = std::make_unique<bench::LoopGapWatch>([] {}); },
                                      Qt::QueuedConnection);
            auto result = raster_redraw::redraw_page(pdf, page, dpi, denom, vlm, progress);
            QMetaObject::invokeMethod(qApp, [&] { longest = watch->stop(); }, Qt::QueuedConnection);
            return result;
        };
        window.raster_redraw().run_raster_redraw(QString::fromStdString(a3_source()), 0, out, 0.0);
        worst = std::max(worst, longest);
        state.SetIterationTime(longest / 1000.0);
    }
    state.counters["worst_frame_ms"] = worst;
}
BENCHMARK(BM_FramesDuringRedraw)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv) { return bench::run_qt_benchmarks(argc, argv); }
