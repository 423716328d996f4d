// The dimension-driven edit and its solver: planning one edit on a plan of
// 200,000 entities, the weighted solve of 300 axes that one chain of bays,
// rooms and walls reaches, and the snap of 50,000 traced primitives onto
// their dimension labels.
#include <benchmark/benchmark.h>

#include <random>

#include "bench/dim_drive_input.h"
#include "modules/annotate/dim_constraints/dim_constraints.h"
#include "modules/annotate/dim_drive/dim_drive.h"

namespace {

using namespace pelmio;

void BM_PlanDimensionEdit(benchmark::State& state) {
    // The drawing is built once, outside the timed loop. The loop only plans the change of the
    // total from 4,000 to 4,300 and never executes the plan.
    const bench::DimDrivePlan plan = bench::dim_drive_plan();
    EditPlan last;
    for (auto _ : state) {
        last = dim_drive::plan_dimension_edit(*plan.doc, plan.total, 4300.0);
        benchmark::DoNotOptimize(last);
    }
    state.counters["entities"] = static_cast<double>(plan.doc->modelspace().size());
    // Sums four lists of the plan; moved() in the apply benchmark also adds translate_moves and
    // attr_moves, so the two counters need not agree.
    state.counters["moves"] = static_cast<double>(last.line_moves.size() + last.poly_moves.size() +
                                                  last.point_moves.size() + last.dim_updates.size());
    state.counters["axes_moved"] = last.n_axes_moved;
}
BENCHMARK(BM_PlanDimensionEdit)->Unit(benchmark::kMillisecond);

/// 100 grid lines a metre apart with a wall beside each: bays between the
/// grid lines, a room between each wall and the next grid line, one total.
dim_drive::DimCon x_constraint(std::size_t i, std::size_t j, double value) {
    dim_drive::DimCon c;
    c.i = i;
    c.j = j;
    c.value = value;
    return c;
}

void BM_SolveField300(benchmark::State& state) {
    dim_drive::AxisModel model;
    for (int u = 0; u < 100; ++u) {
        // Each u adds three axes in a row, so index 3u is the grid line and 3u + 1 and 3u + 2 are
        // the wall faces. The constraints below rely on this order.
        for (double offset : {0.0, 500.0, 650.0}) {
            model.pos.push_back(u * 1000.0 + offset);
            model.lo.push_back(0.0);
            model.hi.push_back(10000.0);
        }
    }
    dim_drive::detect_wall_pairs(model);
    std::vector<dim_drive::DimCon> base;
    // Stops at u = 98, whose far end 3u + 3 is axis 297, the last grid line; u = 99 would point at
    // axis 300, past the end.
    for (std::size_t u = 0; u + 1 < 100; ++u) {
        base.push_back(x_constraint(3 * u, 3 * u + 3, 1000.0));
        base.push_back(x_constraint(3 * u + 2, 3 * u + 3, 350.0));
    }
    base.push_back(x_constraint(0, 297, 99000.0));
    // Entries go in two per u, so index 40 is the bay of u = 20, from axis 60 to 63. At 1,100 the
    // bays add up to 99,100 against the total of 99,000, so the constraints cannot all hold at
    // once.
    base[40].value = 1100.0;
    std::size_t reached = 0;
    for (auto _ : state) {
        // A fresh copy for each pass keeps every solve starting from the same constraints; the
        // copy is part of the measured time.
        std::vector<dim_drive::DimCon> cons = base;
        const auto solved = dim_drive::solve_field(model, cons, base[40].i);
        benchmark::DoNotOptimize(solved);
        reached = 0;
        // Exact comparison: an axis counts as moved even when it differs only by rounding.
        for (std::size_t k = 0; k < model.pos.size(); ++k) reached += solved.axes[k] != model.pos[k];
    }
    state.counters["axes_moved"] = static_cast<double>(reached);
    state.counters["pairs"] = static_cast<double>(model.pairs.size());
}
BENCHMARK(BM_SolveField300)->Unit(benchmark::kMillisecond);

/// A traced page: 30,000 lines on a pixel grid, 10,000 arcs, 5,000
/// polylines and 5,000 text boxes, with 400 paired dimension labels.
void BM_SnapToDimensions50k(benchmark::State& state) {
    using namespace dim_constraints;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> coord(0, 7000);
    std::vector<LinePrim> lines;
    for (int k = 0; k < 30000; ++k) {
        // k / 2 gives one vertical and one horizontal line the same grid position, from 0 to 6,965
        // in steps of 35.
        const double at = ((k / 2) % 200) * 35.0, from = coord(rng);
        if (k % 2) lines.push_back({{at, from}, {at, from + 300}});
        else lines.push_back({{from, at}, {from + 300, at}});
    }
    std::vector<ArcPrim> arcs;
    for (int k = 0; k < 10000; ++k) {
        const double x = coord(rng), y = coord(rng);
        arcs.push_back({x, y, 12, {x + 12, y}, {x, y + 12}, {x + 8.5, y + 8.5}, 1.0, k % 3 == 0});
    }
    std::vector<PolyPrim> polys;
    for (int k = 0; k < 5000; ++k) {
        const float x = static_cast<float>(coord(rng)), y = static_cast<float>(coord(rng));
        polys.push_back({{{x, y}, {x + 40, y}, {x + 40, y + 20}, {x, y + 20}}, 1.0, true});
    }
    std::vector<TextItem> texts;
    for (int k = 0; k < 5000; ++k) {
        const int x = static_cast<int>(coord(rng)), y = static_cast<int>(coord(rng));
        texts.push_back({{x, y, x + 60, y + 20}, {{"text", std::string("3,000")}}});
    }
    std::vector<DimRecord> records;
    for (int k = 0; k < 400; ++k) {
        DimRecord r;
        r.text = "1,800";
        // Record 7 alone carries a value that differs from its text and from the drawn spacing.
        r.value_mm = k == 7 ? 1810 : 1800;
        r.orient = k % 2 ? "h" : "v";
        r.status = "confirmed";
        // The modulo keeps p2 on the grid: the largest p1 is 198 * 35 = 6,930, which puts p2 at
        // 6,965.
        r.p1 = (k % 199) * 35.0;
        r.p2 = *r.p1 + 35.0;
        r.line_pos = 7100.0;
        records.push_back(r);
    }
    SnapResult last;
    for (auto _ : state) {
        // The last argument is millimetres per pixel, about 51.43, so a 35 pixel gap is exactly
        // 1,800; the 1,810 of record 7 would need about 35.19 pixels.
        auto out = snap_to_dimensions(lines, arcs, polys, {}, {}, texts, records, 1800.0 / 35.0);
        last = std::move(out.second);
        benchmark::DoNotOptimize(out.first);
    }
    state.SetLabel(last.reason);
    state.counters["constraints"] = static_cast<double>(last.constraints.size());
}
BENCHMARK(BM_SnapToDimensions50k)->Unit(benchmark::kMillisecond);

} // namespace
