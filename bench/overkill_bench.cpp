// The clean-up plan and the parametric stretch on drawings with the mix of
// real files: the duplicate and join search over 1,000,000 entities of which
// a tenth repeat another, long lines that meet every line of their group,
// the stretch plan of 100,000 candidates, its run and undo over 50,000
// points, the window's candidates found through the spatial index with the
// pass over dimensions and hatches, and one step of the ghost's path.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "bench/mixed_drawing.h"
#include "core/history/command_history.h"
#include "core/dims/dimension_drive.h"
#include "dxf/dimensions/dim_factories.h"
#include "dxf/entities/hatch.h"
#include "modules/edit/overkill/overkill.h"
#include "modules/edit/parametric/parametric.h"
#include "modules/geom/spatial_index/spatial_index.h"

namespace {

using pelmio::dxf::EntityPtr;
using pelmio::dxf::Vec3;

/// The mixed drawing of `count` entities with every tenth entity copied once more.
std::vector<EntityPtr> with_repeats(pelmio::dxf::Document& doc, int count) {
    auto& ms = doc.modelspace();
    std::vector<EntityPtr> all(ms.begin(), ms.end());
    for (int i = 0; i < count; i += 10) {
        EntityPtr copy = all[static_cast<std::size_t>(i)]->copy_entity();
        ms.add_entity(copy);
        all.push_back(copy);
    }
    return all;
}

/// Args: entities. The whole plan (duplicates, then joins) over the mix with 10 % repeated.
void BM_OverkillPlan(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    auto doc = pelmio::bench::mixed_drawing(count - count / 10);
    const std::vector<EntityPtr> all = with_repeats(*doc, count - count / 10);
    std::size_t removed = 0;
    for (auto _ : state) {
        const pelmio::overkill::Plan plan = pelmio::overkill::plan(all);
        removed = plan.remove.size();
        benchmark::DoNotOptimize(removed);
    }
    state.counters["entities"] = static_cast<double>(all.size());
    state.counters["removed"] = static_cast<double>(removed);
}
BENCHMARK(BM_OverkillPlan)->ArgName("entities")->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

/// 1,000 lines longer than 512 cells in one group of 100,000 lines (the rest short).
void BM_OverkillLongLines(benchmark::State& state) {
    auto doc = pelmio::dxf::new_document(pelmio::dxf::R2010, pelmio::dxf::DocumentSetup::Minimal);
    auto& ms = doc->modelspace();
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coord(0, 100000), unit(0, 1);
    std::vector<EntityPtr> all;
    for (int i = 0; i < 99000; ++i) {
        const Vec3 p{coord(rng), coord(rng), 0};
        const double t = unit(rng) * 2 * M_PI;
        all.push_back(pelmio::dxf::add_line(ms, p, {p.x + 20 * std::cos(t), p.y + 20 * std::sin(t), 0}));
    }
    for (int i = 0; i < 1000; ++i) {
        const double y = coord(rng);
        all.push_back(pelmio::dxf::add_line(ms, {0, y, 0}, {100000, y + unit(rng) * 100, 0}));
    }
    std::size_t joins = 0;
    for (auto _ : state) {
        joins = pelmio::overkill::find_joins(all).size();
        benchmark::DoNotOptimize(joins);
    }
    state.counters["joins"] = static_cast<double>(joins);
}
BENCHMARK(BM_OverkillLongLines)->Unit(benchmark::kMillisecond)->Iterations(3);

/// The window over the middle of the mixed drawing that takes about `count` candidates.
pelmio::parametric::Window middle(double share) {
    const double half = pelmio::bench::MIXED_SPAN * std::sqrt(share) / 2, c = pelmio::bench::MIXED_SPAN / 2;
    return {c - half, c - half, c + half, c + half};
}

/// 100,000 candidates of the mix, a window over the left half of them.
void BM_PlanStretch(benchmark::State& state) {
    pelmio::dxf::Document& doc = pelmio::bench::shared_mixed_drawing(100000);
    const std::vector<EntityPtr> all(doc.modelspace().begin(), doc.modelspace().end());
    const pelmio::parametric::Window win{0, 0, pelmio::bench::MIXED_SPAN / 2, pelmio::bench::MIXED_SPAN};
    std::size_t touched = 0;
    for (auto _ : state) {
        const pelmio::EditPlan plan = pelmio::parametric::plan_stretch(all, win, 1000, 0);
        touched = plan.touched.size();
        benchmark::DoNotOptimize(touched);
    }
    state.counters["touched"] = static_cast<double>(touched);
}
BENCHMARK(BM_PlanStretch)->Unit(benchmark::kMillisecond)->Iterations(5);

/// Args: phase (0 the stretch, 1 its undo) of 50,000 line ends.
void BM_ParametricApplyUndo(benchmark::State& state) {
    const bool undo = state.range(0) == 1;
    auto doc = pelmio::dxf::new_document(pelmio::dxf::R2010, pelmio::dxf::DocumentSetup::Minimal);
    std::vector<EntityPtr> lines;
    for (int i = 0; i < 50000; ++i)
        lines.push_back(pelmio::dxf::add_line(doc->modelspace(), {double(i), 0, 0}, {double(i), 10, 0}));
    const pelmio::EditPlan plan = pelmio::parametric::plan_stretch(lines, {-1, 5, 50001, 20}, 0, 100);
    for (auto _ : state) {
        pelmio::CommandHistory history;
        if (undo) state.PauseTiming();
        history.execute(std::make_shared<pelmio::ParametricCommand>(doc.get(), plan));
        if (undo) state.ResumeTiming();
        else state.PauseTiming();
        history.undo();
        if (undo) state.PauseTiming();
        history.clear();
        state.ResumeTiming();
    }
    state.counters["points"] = static_cast<double>(plan.line_moves.size());
}
BENCHMARK(BM_ParametricApplyUndo)->ArgName("phase")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

/// The mixed drawing of `count` with `extra` dimensions and hatches besides, filed in a spatial index.
struct Indexed {
    std::unique_ptr<pelmio::dxf::Document> doc;
    pelmio::SpatialIndex index;
};
Indexed& indexed(int count, int extra) {
    static std::map<std::pair<int, int>, std::unique_ptr<Indexed>> made;
    auto& slot = made[{count, extra}];
    if (slot) return *slot;
    slot = std::make_unique<Indexed>();
    slot->doc = pelmio::bench::mixed_drawing(count);
    auto& ms = slot->doc->modelspace();
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> coord(0, pelmio::bench::MIXED_SPAN);
    for (int i = 0; i < extra; ++i) {
        const Vec3 p{coord(rng), coord(rng), 0};
        if (i % 2 == 0) {
            pelmio::dxf::add_linear_dim(ms, {p.x, p.y - 500, 0}, p, {p.x + 3000, p.y, 0});
        } else {
            auto hatch = pelmio::dxf::add_hatch(ms);
            hatch->add_polyline_path({p, {p.x + 900, p.y, 0}, {p.x + 900, p.y + 900, 0}, {p.x, p.y + 900, 0}});
        }
    }
    slot->index.build_from_doc(*slot->doc);
    return *slot;
}

/// Args: entities, dimensions and hatches. The index query of a 10 m window,
/// then the pass over the dimensions and hatches the index lists.
void BM_WindowCandidates(benchmark::State& state) {
    Indexed& d = indexed(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const pelmio::parametric::Window win = middle(0.01);
    std::size_t found = 0;
    for (auto _ : state) {
        std::vector<EntityPtr> out = d.index.query(win[0], win[1], win[2], win[3]);
        for (const EntityPtr& e : d.index.dimensions_and_hatches())
            if (pelmio::parametric::takes_by_points(*e, win)) out.push_back(e);
        found = out.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_WindowCandidates)
    ->ArgNames({"entities", "extra"})
    ->Args({200000, 0})
    ->Args({1000000, 0})
    ->Args({1000000, 50000})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
