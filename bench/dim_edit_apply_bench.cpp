// A double-click edit carried out: planning the new value of one total on
// the 200,000-entity plan and applying it, and its undo. The count of moved
// entities is reported beside the time.
#include <benchmark/benchmark.h>

#include "bench/dim_drive_input.h"
#include "core/dims/dimension_drive.h"
#include "modules/annotate/dim_drive/dim_drive.h"

namespace {

using namespace pelmio;

double moved(const EditPlan& plan) {
    return static_cast<double>(plan.line_moves.size() + plan.poly_moves.size() + plan.point_moves.size() +
                               plan.translate_moves.size() + plan.attr_moves.size() + plan.dim_updates.size());
}

void BM_DimEditPlanAndApply(benchmark::State& state) {
    const bench::DimDrivePlan plan = bench::dim_drive_plan();
    double count = 0;
    for (auto _ : state) {
        DimensionDriveCommand cmd(plan.doc.get(), dim_drive::plan_dimension_edit(*plan.doc, plan.total, 4300.0));
        cmd.execute();
        state.PauseTiming();
        count = moved(cmd.plan);
        cmd.undo();
        state.ResumeTiming();
    }
    state.counters["moved"] = count;
}
BENCHMARK(BM_DimEditPlanAndApply)->Unit(benchmark::kMillisecond);

void BM_DimEditUndo(benchmark::State& state) {
    const bench::DimDrivePlan plan = bench::dim_drive_plan();
    DimensionDriveCommand cmd(plan.doc.get(), dim_drive::plan_dimension_edit(*plan.doc, plan.total, 4300.0));
    for (auto _ : state) {
        state.PauseTiming();
        cmd.execute();
        state.ResumeTiming();
        cmd.undo();
    }
    state.counters["moved"] = moved(cmd.plan);
}
BENCHMARK(BM_DimEditUndo)->Unit(benchmark::kMillisecond);

} // namespace
