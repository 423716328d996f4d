// Printing over the mixed drawing: the print scene of 200,000 entities (time
// and the memory it holds), the pen passes every page runs (widths, paper
// form, revert), a whole A3 1:100 PDF request (scene included: the scene
// goes with its request), a preview repaint, and the used colours of
// 1,000,000 entities.
#include <QApplication>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <string>

#include "bench/mixed_drawing.h"
#include "bench/qt_bench_main.h"
#include "bench/resident_memory.h"
#include "modules/state/print_frame/print_frame.h"
#include "render/frontend.h"
#include "render/print_page.h"
#include "render/print_scene.h"

namespace {

/// Bytes of the heap in use (what a structure holds, whatever the allocator
/// kept of earlier runs), the allocator's own mapped blocks included.
double print_heap_in_use() {
    const struct mallinfo2 info = mallinfo2();
    // Blocks the allocator maps on their own are not part of uordblks, so hblkhd is added; without
    // it a large array inside a scene would go missing from the figure.
    return static_cast<double>(info.uordblks + info.hblkhd);
}

using pelmio::bench::resident_bytes;

// Kept at namespace scope because each request stores only a pointer to it: a table local to
// a3_request() would be gone by the time the page is printed.
const pelmio::PenTable PENS{{1, 0.13}, {2, 0.25}, {3, 0.35}, {7, 0.25}};

/// The A3 frame at 1:100 in the middle of the drawing, as the print dialog makes it.
pelmio::PrintPageRequest a3_request() {
    pelmio::print_frame::PrintFrame frame;
    frame.set_denom(100);
    frame.move_center_to(pelmio::bench::MIXED_SPAN / 2, pelmio::bench::MIXED_SPAN / 2);
    const auto r = frame.print_rect();
    pelmio::PrintPageRequest request;
    // QRectF takes a corner with width and height, not two corners, so the frame's extents are
    // passed as sizes.
    request.source = QRectF(r.xmin, r.ymin, r.width(), r.height());
    // Read back from the frame, so that the scale of the request cannot drift from the one that
    // sized the rectangle.
    request.denom = frame.denom;
    request.pens = &PENS;
    request.clip = true;
    return request;
}

// Times the building of one print scene and takes two memory differences around it, heap in use
// and resident size, both while the scene is still alive.
void BM_PrintScene(benchmark::State& state) {
    auto doc = pelmio::bench::mixed_drawing(static_cast<int>(state.range(0)));
    double held_mb = 0.0, heap_mb = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        const double resident_before = resident_bytes();
        state.ResumeTiming();
        const double before = print_heap_in_use();
        auto scene = pelmio::render_to_print_scene(*doc, "#FFFFFF");
        heap_mb = (print_heap_in_use() - before) / 1e6;
        state.PauseTiming();
        held_mb = (resident_bytes() - resident_before) / 1e6;
        state.ResumeTiming();
        // items() builds a list of its own; it comes after both memory readings, so that list is
        // not counted as part of the scene.
        benchmark::DoNotOptimize(scene->items().size());
        state.PauseTiming();
        // Freed with the clock stopped, so that tearing down the scene does not count as building
        // it.
        scene.reset();
        state.ResumeTiming();
    }
    state.counters["scene_MB"] = held_mb;
    state.counters["heap_MB"] = heap_mb;
}
// A single iteration: pages the allocator keeps from a freed scene could be reused by a second one
// and make its resident difference too small.
BENCHMARK(BM_PrintScene)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);

/// The canvas's scene of the same drawing: what the print tags add to it.
void BM_ScreenSceneForComparison(benchmark::State& state) {
    // The steps mirror BM_PrintScene, with only the render call changed, so the counters of the
    // two can be subtracted from each other.
    auto doc = pelmio::bench::mixed_drawing(static_cast<int>(state.range(0)));
    double held_mb = 0.0, heap_mb = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        const double resident_before = resident_bytes();
        state.ResumeTiming();
        const double before = print_heap_in_use();
        auto scene = pelmio::render_to_scene(*doc, "#FFFFFF");
        heap_mb = (print_heap_in_use() - before) / 1e6;
        state.PauseTiming();
        held_mb = (resident_bytes() - resident_before) / 1e6;
        state.ResumeTiming();
        state.counters["items"] = static_cast<double>(scene->items().size());
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    state.counters["scene_MB"] = held_mb;
    state.counters["heap_MB"] = heap_mb;
}
BENCHMARK(BM_ScreenSceneForComparison)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);

/// One pen pass over a print scene of the mixed drawing; `pass` 0 sets the
/// widths, 1 turns them into paper pens, 2 reverts them.
void BM_PrintPens(benchmark::State& state) {
    auto doc = pelmio::bench::mixed_drawing(static_cast<int>(state.range(0)));
    auto scene = pelmio::render_to_print_scene(*doc, "#FFFFFF");
    const int pass = static_cast<int>(state.range(1));
    // 1200 / 25.4 gives about 47.24 dots per millimetre of paper; the paper pass also gets a
    // hundredth of that, about 0.47 dots per drawing millimetre at 1:100.
    const double dpi = 1200, px_mm = dpi / 25.4;
    int changed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The scene is shared by all iterations and the timed pass changes its pens, so each round
        // first returns to the same starting state, off the clock.
        pelmio::revert_print_pens(*scene);
        if (pass == 0) pelmio::apply_print_pen_widths(*scene, dpi, &PENS, 1.0, true);
        if (pass > 0) pelmio::apply_print_pen_widths(*scene, dpi, &PENS, 1.0, true);
        // Only the revert pass needs this: it then has both the widths and the paper form to undo.
        if (pass > 1) pelmio::print_pens_to_paper(*scene, px_mm / 100, px_mm);
        state.ResumeTiming();
        // Called with 1.5 where the untimed preparation used 1.0, so the pass does not merely
        // repeat the values already set.
        if (pass == 0) changed = pelmio::apply_print_pen_widths(*scene, dpi, &PENS, 1.5, true);
        if (pass == 1) changed = pelmio::print_pens_to_paper(*scene, px_mm / 100, px_mm);
        if (pass == 2) changed = pelmio::revert_print_pens(*scene);
    }
    state.counters["pens"] = changed;
}
BENCHMARK(BM_PrintPens)->ArgNames({"entities", "pass"})->Args({200000, 0})->Args({200000, 1})->Args({200000, 2})
    ->Unit(benchmark::kMillisecond);

void BM_PrintPdfA3(benchmark::State& state) {
    auto doc = pelmio::bench::mixed_drawing(static_cast<int>(state.range(0)));
    QTemporaryDir dir;
    const QString path = dir.filePath("a3.pdf");
    const pelmio::PrintPageRequest request = a3_request();
    bool written = false;
    for (auto _ : state) {
        // Built inside the timed loop, unlike in BM_PreviewRepaint, because a PDF request pays for
        // its scene too.
        auto scene = pelmio::render_to_print_scene(*doc, "#FFFFFF");
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        pelmio::apply_print_page_setup(printer, 420, 297, 10);
        written = pelmio::print_one_page(printer, *scene, request);
    }
    state.counters["written"] = written;
    // Read after the loop, when the last printer has been destroyed, and before `dir` deletes the
    // file on return.
    state.counters["pdf_MB"] = static_cast<double>(QFileInfo(path).size()) / 1e6;
}
BENCHMARK(BM_PrintPdfA3)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PreviewRepaint(benchmark::State& state) {
    auto doc = pelmio::bench::mixed_drawing(static_cast<int>(state.range(0)));
    auto scene = pelmio::render_to_print_scene(*doc, "#FFFFFF");
    const pelmio::PrintPageRequest request = a3_request();
    QPrinter printer(QPrinter::HighResolution);
    pelmio::apply_print_page_setup(printer, 420, 297, 10);
    QPrintPreviewWidget preview(&printer);
    // The lambda holds the scene and the request by reference; both are declared before the
    // preview and so outlive it.
    QObject::connect(&preview, &QPrintPreviewWidget::paintRequested, &preview,
                     [&](QPrinter* device) { pelmio::print_one_page(*device, *scene, request); });
    preview.resize(1200, 900);
    preview.show();
    // The first showing and its paint events are handled here, so the loop times repaints only.
    QApplication::processEvents();
    for (auto _ : state) {
        // updatePreview() asks for the page again through paintRequested, which runs the lambda;
        // the events handled next paint the widget.
        preview.updatePreview();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_PreviewRepaint)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CollectUsedAci(benchmark::State& state) {
    auto doc = pelmio::bench::mixed_drawing(static_cast<int>(state.range(0)));
    std::size_t colours = 0;
    for (auto _ : state) colours = pelmio::collect_used_aci(*doc).size();
    state.counters["colours"] = static_cast<double>(colours);
}
BENCHMARK(BM_CollectUsedAci)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

// No before_quit is passed: the scenes, printers and preview are local to their benchmarks and
// gone before the application is.
int main(int argc, char** argv) { return pelmio::bench::run_qt_benchmarks(argc, argv); }
