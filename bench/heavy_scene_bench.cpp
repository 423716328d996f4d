// The large-drawing scene over 500,000 mixed entities (lines, arcs, dashed
// lines, polylines, texts, nested inserts) and 1,000,000 plain lines: the
// emission (target under 3 s on one core; also on 2, 4 and 8), the assembly of the items (under
// 1 s), updates of 1 and of 1,000 entities (under 20 ms and 200 ms), and the
// painting in work units (none over 8 ms). The scene is tiled as the window
// tiles it, over the drawing's extent. Memory per 100,000 entities is the
// growth of the resident set from the loaded drawing to the assembled scene;
// the drawing's own share is the growth while it is made. The _Mixed cases
// emit, assemble and paint the drawing with the mix of real files
// (bench/mixed_drawing.h) of 200,000 and 1,000,000 entities.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>

#include <fstream>
#include <malloc.h>
#include <map>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

#include "bench/generated_drawing.h"
#include "bench/mixed_drawing.h"
#include "bench/qt_bench_main.h"
#include "bench/resident_memory.h"
#include "dxf/document/loader.h"
#include "render/frontend.h"
#include "render/heavy_scene/heavy_scene.h"
#include "render/layer_visibility.h"
#include "render/qt_font_engine.h"

namespace {

using namespace pelmio;

constexpr int MIXED = 500000;
constexpr int LINES = 1000000;
/// The drawing bench/first_frame.sh opens, read back from its bytes.
constexpr int OPENED = 200000;
/// The generated drawings lie within (0, 0)–(100,000, 100,000) and a little beyond.
constexpr double SPAN = 100000.0;

using bench::resident_bytes;

/// Minor page faults of this process so far: each is a first touch of a
/// fresh page, a large share of the cost of making many small pieces.
double minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_minflt);
}

/// Processor seconds of every thread of this process so far: on a busy
/// machine the wall-clock time of a run on many threads says more about the
/// others than about the run, the work it took less so.
double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

/// Arguments 3 and 4: the drawing with the mix of real files, of these sizes.
constexpr int REAL_MIX = 200000;
constexpr int REAL_MIX_LARGE = 1000000;

int entity_count(int which) {
    const int counts[] = {MIXED, LINES, OPENED, REAL_MIX, REAL_MIX_LARGE};
    return counts[which];
}
const char* label(int which) {
    const char* labels[] = {"500,000 mixed", "1,000,000 lines", "200,000 as first_frame.sh opens them",
                            "200,000 with the mix of real files", "1,000,000 with the mix of real files"};
    return labels[which];
}

/// Resident bytes the drawing of each argument took while it was made.
std::map<int, double>& drawing_bytes() {
    static std::map<int, double> bytes;
    return bytes;
}

/// The drawing of a benchmark argument: 0 mixed, 1 lines, 2 opened, 3 and 4
/// with the mix of real files; made once.
dxf::Document& drawing(int which) {
    static std::map<int, std::unique_ptr<dxf::Document>> made;
    auto& doc = made[which];
    if (!doc) {
        const double before = resident_bytes();
        doc = which == 0   ? bench::generated_mixed_drawing(MIXED)
              : which == 1 ? bench::generated_lines(LINES)
              : which == 2 ? dxf::read_bytes(bench::generated_drawing_bytes(OPENED, dxf::R2010))
                           : bench::mixed_drawing(entity_count(which));
        drawing_bytes()[which] = resident_bytes() - before;
    }
    return *doc;
}

/// The generators place every entity from (0, 0) to (SPAN, SPAN), reaching a
/// little beyond: the extent the window's spatial index would report.
const SceneExtent EXTENT{0, 0, SPAN, SPAN};

std::unique_ptr<HeavyScene> emitted(dxf::Document& doc) {
    auto heavy = std::make_unique<HeavyScene>(doc, render_config(BG_COLOR), EXTENT);
    heavy->emit_all();
    return heavy;
}

void emit_all(benchmark::State& state, int which) {
    dxf::Document& doc = drawing(which);
    for (auto _ : state) {
        const double faults_before = minor_faults();
        auto made = std::make_unique<HeavyScene>(doc, render_config(BG_COLOR), EXTENT);
        HeavyScene& heavy = *made;
        heavy.emit_all();
        benchmark::DoNotOptimize(heavy.bundles().size());
        state.PauseTiming();
        state.counters["page faults"] = minor_faults() - faults_before;
        state.counters["bundles"] = static_cast<double>(heavy.bundles().size());
        state.counters["tiles"] = heavy.tiles;
        // What the fragments hold: path elements, numbers of flat runs and placed glyphs.
        double elements = 0, numbers = 0, glyphs = 0;
        for (const auto& b : heavy.bundles())
            b->for_each_fragment([&](const Fragment& f) {
                if (const auto* run = std::get_if<FlatRun>(&f)) numbers += static_cast<double>(run->size());
                else if (const auto* path = std::get_if<QPainterPath>(&f)) elements += path->elementCount();
                else if (const auto* text = std::get_if<GlyphRun>(&f)) glyphs += static_cast<double>(text->size());
            });
        state.counters["path elements"] = elements;
        state.counters["run numbers"] = numbers;
        state.counters["placed glyphs"] = glyphs;
        made.reset(); // letting the scene go is no part of the emission
        state.ResumeTiming();
    }
    state.counters["drawing MB per 100k entities"] =
        drawing_bytes()[which] / 1e6 / (entity_count(which) / 100000.0);
    state.SetLabel(label(which));
}

void BM_EmitAll(benchmark::State& state) { emit_all(state, static_cast<int>(state.range(0))); }
BENCHMARK(BM_EmitAll)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

/// The argument of the drawing with the mix of real files of range(0) entities.
int real_mix(const benchmark::State& state) { return state.range(0) == REAL_MIX ? 3 : 4; }

void BM_EmitAll_Mixed(benchmark::State& state) { emit_all(state, real_mix(state)); }
BENCHMARK(BM_EmitAll_Mixed)->Arg(REAL_MIX)->Arg(REAL_MIX_LARGE)->Unit(benchmark::kMillisecond)->Iterations(1);

/// The emission of a drawing (0 mixed, 2 opened) on `threads` threads side
/// by side, as the open and the window's full rebuild run it; wall-clock
/// time. One thread here runs after other scenes came and went, as the others do.
void emit_side_by_side(benchmark::State& state, int which, int threads) {
    dxf::Document& doc = drawing(which);
    double cpu = 0;
    int runs = 0;
    for (auto _ : state) {
        const double cpu_before = cpu_seconds();
        auto made = std::make_unique<HeavyScene>(doc, render_config(BG_COLOR), EXTENT);
        made->emit_all(nullptr, threads);
        benchmark::DoNotOptimize(made->bundles().size());
        state.PauseTiming();
        cpu += cpu_seconds() - cpu_before;
        ++runs;
        state.counters["bundles"] = static_cast<double>(made->bundles().size());
        made.reset();
        state.ResumeTiming();
    }
    state.counters["cpu s all threads"] = cpu / std::max(runs, 1);
    state.SetLabel(std::string(label(which)) + ", " + std::to_string(threads) + " threads");
}

/// The 500,000 mixed entities on range(0) threads.
void BM_EmitAllParallel(benchmark::State& state) { emit_side_by_side(state, 0, static_cast<int>(state.range(0))); }
BENCHMARK(BM_EmitAllParallel)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

/// The drawing the editor opens in bench/first_frame.sh, on range(0) threads.
void BM_EmitOpenedParallel(benchmark::State& state) {
    emit_side_by_side(state, 2, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_EmitOpenedParallel)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

/// The drawing with the mix of real files of range(0) entities on range(1) threads.
void BM_EmitParallel_Mixed(benchmark::State& state) {
    emit_side_by_side(state, real_mix(state), static_cast<int>(state.range(1)));
}
BENCHMARK(BM_EmitParallel_Mixed)
    ->Args({REAL_MIX, 8})
    ->Args({REAL_MIX_LARGE, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

void assemble(benchmark::State& state, int which) {
    dxf::Document& doc = drawing(which);
    double grown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double before = resident_bytes();
        std::unique_ptr<HeavyScene> heavy = emitted(doc);
        state.ResumeTiming();
        heavy->assemble(doc_visible_layers(doc));
        state.PauseTiming();
        grown = resident_bytes() - before;
        state.counters["items"] = static_cast<double>(heavy->scene().items().size());
        heavy.reset();
        state.ResumeTiming();
    }
    state.counters["MB per 100k entities"] = grown / 1e6 / (entity_count(which) / 100000.0);
    state.SetLabel(label(which));
}

void BM_Assemble(benchmark::State& state) { assemble(state, static_cast<int>(state.range(0))); }
BENCHMARK(BM_Assemble)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Assemble_Mixed(benchmark::State& state) { assemble(state, real_mix(state)); }
BENCHMARK(BM_Assemble_Mixed)->Arg(REAL_MIX)->Arg(REAL_MIX_LARGE)->Unit(benchmark::kMillisecond)->Iterations(1);

/// An assembled scene of a drawing, made once per drawing.
HeavyScene& assembled(int which) {
    static std::map<int, std::unique_ptr<HeavyScene>> made;
    auto& heavy = made[which];
    if (!heavy) {
        heavy = emitted(drawing(which));
        heavy->assemble(doc_visible_layers(drawing(which)));
    }
    return *heavy;
}

void BM_UpdateEntities(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const auto count = static_cast<std::size_t>(state.range(1));
    HeavyScene& heavy = assembled(which);
    const dxf::BlockLayout& model = drawing(which).modelspace();
    std::vector<dxf::EntityPtr> touched;
    // Spread over the drawing so that every kind and many bundles are met.
    for (std::size_t i = 0; i < count; ++i) touched.push_back(model[(i * 7919) % model.size()]);
    for (auto _ : state) benchmark::DoNotOptimize(heavy.update_entities(touched));
    state.SetLabel(label(which));
}
BENCHMARK(BM_UpdateEntities)
    ->Args({0, 1})
    ->Args({0, 1000})
    ->Args({1, 1})
    ->Args({1, 1000})
    ->Unit(benchmark::kMillisecond);

/// Paints the scene into a 1,000-pixel picture unit by unit, showing the
/// whole drawing (range 1 = 0) or a tenth of it across (1); the time of
/// the slowest unit is the counter that must stay under 8 ms.
void paint_work_units(benchmark::State& state, int which) {
    const bool zoomed = state.range(1) != 0;
    HeavyScene& heavy = assembled(which);
    const double across = zoomed ? SPAN / 10 : SPAN * 1.01;
    const QRectF visible = zoomed ? QRectF(SPAN * 0.45, SPAN * 0.45, across, across) : QRectF(0, 0, across, across);
    const double scale = 1000.0 / across;
    QList<QGraphicsItem*> listed = heavy.scene().items(Qt::AscendingOrder);
    std::vector<QGraphicsItem*> items(listed.begin(), listed.end());
    QImage picture(1000, 1000, QImage::Format_ARGB32_Premultiplied);
    double slowest = 0;
    std::size_t units = 0;
    for (auto _ : state) {
        picture.fill(Qt::black);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.scale(scale, scale);
        painter.translate(-visible.left(), -visible.top());
        RasterUnits producer = raster_units(&heavy, items, visible, scale);
        units = 0;
        QElapsedTimer timer;
        while (true) {
            timer.start();
            std::optional<WorkUnit> unit = producer.next();
            if (!unit) break;
            (*unit)(painter);
            slowest = std::max(slowest, static_cast<double>(timer.nsecsElapsed()) / 1e6);
            ++units;
        }
    }
    state.counters["slowest unit ms"] = slowest;
    state.counters["units"] = static_cast<double>(units);
    state.SetLabel(std::string(label(which)) + (zoomed ? ", a tenth across" : ", whole drawing"));
}

void BM_PaintWorkUnits(benchmark::State& state) { paint_work_units(state, static_cast<int>(state.range(0))); }
BENCHMARK(BM_PaintWorkUnits)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void BM_PaintWorkUnits_Mixed(benchmark::State& state) { paint_work_units(state, real_mix(state)); }
BENCHMARK(BM_PaintWorkUnits_Mixed)
    ->Args({REAL_MIX, 0})
    ->Args({REAL_MIX, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace

int main(int argc, char** argv) { return pelmio::bench::run_qt_benchmarks(argc, argv); }
