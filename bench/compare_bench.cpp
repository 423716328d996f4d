// The drawing comparison over two drawings of 200,000 entities with the mix
// of real files (bench/mixed_drawing.h), the new one with 1 % of them
// changed (half moved, half recoloured): both deep copies side by side
// (target under 1 s), the comparison on all cores (under 2 s; also on one
// thread for the share the cores take), both scenes emitted side by side
// (under 3 s), and in the window, once its picture stands, a filter
// toggle, a wheel step at the fitted view and a jump to a listed
// difference, each with the repaint it causes (under 16 ms each), and the
// time until the view's own painting of the new picture is done. Counters:
// the memory of a whole run as a multiple of the two drawings' own
// (target under 2.5), and how long a cancel takes to stop the comparison
// (under 100 ms).
#include <benchmark/benchmark.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTreeWidget>
#include <QWheelEvent>

#include <memory>
#include <thread>

#include "app/compare/compare_view.h"
#include "app/compare/compare_worker.h"
#include "app/compare/drawing_compare_dialog.h"
#include "app/host/dialog_host.h"
#include "bench/mixed_drawing.h"
#include "bench/qt_bench_main.h"
#include "bench/resident_memory.h"
#include "dxf/geometry/transform.h"
#include "dxf/util/parallel.h"
#include "modules/io/drawing_compare/drawing_compare.h"
#include "render/frontend.h"

namespace {

using namespace pelmio;

constexpr int ENTITIES = 200000;

using bench::resident_bytes;

/// The old drawing and the new one, 1 % of its entities changed; made once.
struct Pair {
    std::shared_ptr<dxf::Document> old_doc, new_doc;
    double bytes = 0; // what the two drawings hold
};

Pair& pair() {
    static Pair p = [] {
        Pair out;
        const double before = resident_bytes();
        out.old_doc = bench::mixed_drawing(ENTITIES);
        out.new_doc = out.old_doc->copy();
        std::size_t i = 0;
        for (const dxf::EntityPtr& e : out.new_doc->modelspace()) {
            if (++i % 100 != 0) continue;
            if (i % 200 == 0) dxf::translate(*e, {250.0, 0.0, 0.0});
            else e->set_color(1);
        }
        out.bytes = resident_bytes() - before;
        return out;
    }();
    return p;
}

void BM_CopyBoth(benchmark::State& state) {
    Pair& p = pair();
    for (auto _ : state) {
        std::unique_ptr<dxf::Document> a, b;
        dxf::WorkerGroup group(1);
        const auto copy_old = [&](std::size_t) { a = p.old_doc->copy(); };
        if (!group.start(copy_old)) group.run_here(copy_old);
        group.run_here([&](std::size_t) { b = p.new_doc->copy(); });
        group.join();
        benchmark::DoNotOptimize(a.get());
        state.PauseTiming();
        a.reset();
        b.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CopyBoth)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Compare(benchmark::State& state) {
    Pair& p = pair();
    drawing_compare::CompareOptions options;
    options.threads = static_cast<std::size_t>(state.range(0));
    std::size_t differences = 0;
    for (auto _ : state) {
        const drawing_compare::Comparison r = drawing_compare::compare(*p.old_doc, *p.new_doc, options);
        differences = r.differences.size();
    }
    state.counters["differences"] = static_cast<double>(differences);
}
// Not named "threads": the figures table reads /threads:N as the benchmark
// library's own suffix and drops it from the name.
BENCHMARK(BM_Compare)->ArgName("workers")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_EmitBoth(benchmark::State& state) {
    Pair& p = pair();
    const drawing_compare::Comparison r = drawing_compare::compare(*p.old_doc, *p.new_doc);
    for (auto _ : state) {
        QGraphicsScene target;
        // Tiled over the drawing's square, as the worker tiles over the two drawings' extent.
        const SceneExtent extent{0.0, 0.0, bench::MIXED_SPAN, bench::MIXED_SPAN};
        CompareScene a(*p.old_doc, render_config("#ffffff"), &target, extent),
            b(*p.new_doc, render_config("#ffffff"), &target, extent);
        for (const drawing_compare::Difference& d : r.differences) {
            if (d.old_entity) a.colors[d.old_entity.get()] = COMPARE_REMOVED_COLOR;
            if (d.new_entity) b.colors[d.new_entity.get()] = COMPARE_ADDED_COLOR;
        }
        for (const dxf::EntityPtr& e : p.old_doc->modelspace())
            if (!a.colors.count(e.get())) a.omit.insert(e.get());
        dxf::WorkerGroup group(1);
        const auto emit_old = [&](std::size_t) { a.emit_all(); };
        if (!group.start(emit_old)) group.run_here(emit_old);
        group.run_here([&](std::size_t) { b.emit_all(); });
        group.join();
        state.PauseTiming();
        a.assemble();
        b.assemble();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EmitBoth)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

/// A dialog host that shows nothing.
struct QuietHost : DialogHost {
    QWidget* dialog_parent() override { return nullptr; }
    int exec_dialog(QDialog&) override { return 0; }
    QMessageBox::StandardButton ask(QMessageBox::Icon, const QString&, const QString&, QMessageBox::StandardButtons,
                                    QMessageBox::StandardButton, const std::map<QMessageBox::StandardButton, QString>&) override {
        return QMessageBox::Ok;
    }
    void show_with_details(QMessageBox::Icon, const QString&, const QString&, const QString&) override {}
    std::optional<QString> ask_text(const QString&, const QString&, const QString&, bool) override { return {}; }
    std::optional<QString> ask_item(const QString&, const QString&, const QStringList&, int) override { return {}; }
    void show_menu(QMenu&, const QPoint&) override {}
};

/// The comparison window with its picture standing, made once.
struct Shown {
    QuietHost host;
    DocumentContext old_ctx, new_ctx;
    std::unique_ptr<DrawingCompareDialog> dialog;
    double run_bytes = 0;
    Shown() : old_ctx(pair().old_doc), new_ctx(pair().new_doc) {
        const double before = resident_bytes();
        dialog = std::make_unique<DrawingCompareDialog>(host, std::vector<DocumentContext*>{&old_ctx, &new_ctx},
                                                        render_config("#ffffff"));
        dialog->show();
        dialog->start();
        while (dialog->running()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::processEvents();
        run_bytes = resident_bytes() - before;
    }
};

Shown& shown() {
    static Shown* s = new Shown; // freed by the main before the application goes
    return *s;
}
Shown* shown_if_made = nullptr;

void repaint(DrawingCompareDialog& d) { d.view()->viewport()->repaint(); }

void BM_WindowFilterToggle(benchmark::State& state) {
    Shown& s = shown();
    shown_if_made = &s;
    QCheckBox* common = s.dialog->filter_box(3);
    for (auto _ : state) {
        common->setChecked(!common->isChecked());
        repaint(*s.dialog);
    }
    common->setChecked(true);
    state.counters["memory_ratio"] = s.run_bytes / pair().bytes;
}
BENCHMARK(BM_WindowFilterToggle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

/// A filter toggle until the view's new picture is painted in full, its
/// slices and the input turns between them included.
void BM_WindowPictureAfterToggle(benchmark::State& state) {
    Shown& s = shown();
    shown_if_made = &s;
    QCheckBox* common = s.dialog->filter_box(3);
    for (auto _ : state) {
        common->setChecked(!common->isChecked());
        while (s.dialog->view()->painting()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    common->setChecked(true);
}
BENCHMARK(BM_WindowPictureAfterToggle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

void BM_WindowZoomStepAtFit(benchmark::State& state) {
    Shown& s = shown();
    shown_if_made = &s;
    CompareView& view = *s.dialog->view();
    const QPointF centre = view.viewport()->rect().center();
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        view.fit_rect(view.scene()->sceneRect());
        state.ResumeTiming();
        QWheelEvent wheel(centre, view.viewport()->mapToGlobal(centre), {}, {0, (step++ % 2) ? -120 : 120},
                          Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view.viewport(), &wheel);
        repaint(*s.dialog);
    }
}
BENCHMARK(BM_WindowZoomStepAtFit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_WindowJumpToDifference(benchmark::State& state) {
    Shown& s = shown();
    shown_if_made = &s;
    QTreeWidget& list = *s.dialog->list();
    int row = 0;
    for (auto _ : state) {
        list.setCurrentItem(list.topLevelItem(row));
        row = (row + 97) % list.topLevelItemCount();
        repaint(*s.dialog);
    }
}
BENCHMARK(BM_WindowJumpToDifference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

/// From the cancel request to the worker's end while it compares.
void BM_CancelWhileComparing(benchmark::State& state) {
    Pair& p = pair();
    QGraphicsScene target;
    double worst = 0;
    for (auto _ : state) {
        CompareWorker worker(*p.old_doc, *p.new_doc, &target, render_config("#ffffff"), 0, 0);
        worker.start();
        while (worker.phase() != QString::fromUtf8(PHASE_COMPARING)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        QElapsedTimer clock;
        clock.start();
        worker.request_cancel();
        worker.wait();
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1000.0);
        worst = std::max(worst, ms);
    }
    state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_CancelWhileComparing)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    return pelmio::bench::run_qt_benchmarks(argc, argv, [] { delete shown_if_made; });
}
