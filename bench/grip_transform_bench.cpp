// Grip drags and whole-selection transforms in the drawing model.
//
// BM_GripMove: one mouse move of a grip drag, the new geometry and its preview
// points (a LINE end, an ARC end, a dimension's measured point, and an edge of
// an LWPOLYLINE of 100,000 bulged vertices); the target is under 1 ms a move,
// 16 ms for the long polyline.
// BM_TransformSelection: rotating, scaling or mirroring 100,000 mixed entities
// as one batch through the history, and its undo; the target is under 1 s each.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/generated_drawing.h"
#include "core/history/batch_command.h"
#include "core/history/command_history.h"
#include "core/commands/grip_edit_command.h"
#include "core/commands/transform_commands.h"
#include "core/edit/transforms.h"
#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/entities/factories.h"

namespace {

using namespace pelmio;

enum Shape { LINE_END = 0, ARC_END = 1, DIM_POINT = 2, LONG_POLYLINE_EDGE = 3 };

void BM_GripMove(benchmark::State& state) {
    auto doc = dxf::new_document(dxf::R2010);
    dxf::BlockLayout& ms = doc->modelspace();
    EntityPtr e;
    int index = 0;
    GripType type = GripType::Vertex;
    switch (static_cast<Shape>(state.range(0))) {
    case LINE_END: e = dxf::add_line(ms, {0, 0, 0}, {100, 0, 0}); index = 1; break;
    case ARC_END: e = dxf::add_arc(ms, {0, 0, 0}, 50, 10, 170); index = 2; break;
    case DIM_POINT: {
        dxf::DimOptions o;
        o.text = "1,000";
        dxf::DimStyleOverride d = dxf::add_linear_dim(ms, {0, 200, 0}, {0, 0, 0}, {1000, 0, 0}, 0, o);
        dxf::render(d);
        e = d.dimension();
        index = 2;
        break;
    }
    case LONG_POLYLINE_EDGE: {
        dxf::PointList pts;
        pts.reserve(100000);
        for (int k = 0; k < 100000; ++k) pts.push_back({k * 10.0, (k % 2) * 5.0, 0, 0, k % 3 == 0 ? 0.3 : 0.0});
        e = dxf::add_lwpolyline(ms, pts, "xyseb");
        index = 50000;
        type = GripType::Edge;
        break;
    }
    }
    double wiggle = 0.0;
    for (auto _ : state) {
        wiggle = wiggle > 30 ? 0.0 : wiggle + 1.0;
        const auto g = GripEditCommand::compute_new_geometry(e, index, type, 500000.0 + wiggle, 40.0 + wiggle);
        std::size_t points = 0;
        if (g) {
            if (const auto* p = std::get_if<GripPoly>(&*g)) points = bulge_polyline_points(p->points, p->bulges, p->closed).size();
            if (const auto* d = std::get_if<GripDim>(&*g)) points = GripEditCommand::dim_preview_points(e, d->points).size();
        }
        benchmark::DoNotOptimize(points);
    }
}
BENCHMARK(BM_GripMove)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

enum Kind { ROTATE = 0, SCALE = 1, MIRROR = 2 };
enum Phase { EXECUTE = 0, UNDO = 1 };

std::pair<Matrix44, Matrix44> matrices(Kind kind) {
    switch (kind) {
    case ROTATE: return {rotation_matrix_about(50000, 50000, 30), rotation_matrix_about(50000, 50000, -30)};
    case SCALE: {
        const auto about = [](double k) {
            return Matrix44::chain({Matrix44::translate(-50000, -50000), Matrix44::scale(k), Matrix44::translate(50000, 50000)});
        };
        return {about(0.5), about(2.0)};
    }
    case MIRROR: {
        const Matrix44 m = Matrix44::reflection({50000, 0}, {50000, 10});
        return {m, m};
    }
    }
    return {};
}

/// Args: kind, phase. The drawing is put back by the undo of every iteration.
void BM_TransformSelection(benchmark::State& state) {
    static std::unique_ptr<dxf::Document> doc = bench::generated_mixed_drawing(100000);
    const auto kind = static_cast<Kind>(state.range(0));
    const auto phase = static_cast<Phase>(state.range(1));
    const auto [forward, inverse] = matrices(kind);
    std::vector<EntityPtr> selection(doc->modelspace().begin(), doc->modelspace().end());
    for (auto _ : state) {
        state.PauseTiming();
        CommandList commands;
        commands.reserve(selection.size());
        for (const EntityPtr& e : selection) commands.push_back(std::make_shared<TransformEntityCommand>(e, forward, inverse));
        CommandHistory history;
        if (phase == EXECUTE) state.ResumeTiming();
        history.execute(std::make_shared<BatchCommand>(std::move(commands)));
        if (phase == EXECUTE) state.PauseTiming();
        if (phase == UNDO) state.ResumeTiming();
        history.undo();
        if (phase == UNDO) state.PauseTiming();
        state.ResumeTiming();
    }
    state.counters["entities"] = static_cast<double>(selection.size());
}
BENCHMARK(BM_TransformSelection)
    ->ArgsProduct({{ROTATE, SCALE, MIRROR}, {EXECUTE, UNDO}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace

BENCHMARK_MAIN();
