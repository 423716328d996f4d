// The hatch boundary search on a generated floor plan of 200,000 entities
// behind the spatial index, as the hatch tool will call it: double walls with
// jambs and door gaps closed by door leaves and swings, columns at the wall
// crossings, table and bed blocks, room names. A click in a room with a few
// rooms in view, a click with the whole plan in view, the collector reading
// 60,000 candidates, the crossing estimate of 30,000 segments, and one stage
// per rectangle size with its predicted and measured seconds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <functional>
#include <string>

#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "modules/draw/hatch_boundary/hatch_boundary.h"
#include "modules/draw/hatch_boundary/stage.h"
#include "modules/geom/spatial_index/spatial_index.h"

namespace hatch_boundary_bench {

using namespace pelmio;
using namespace pelmio::hatch_boundary;
// The library has a Segment of its own; the stage's pair of points is meant here.
using Segment = pelmio::hatch_boundary::Segment;

/// Room cells of 4 m × 3.5 m; 20 entities per cell.
constexpr double CELL_W = 4000.0, CELL_H = 3500.0, WALL = 75.0;
constexpr int CELLS = 100; // 100 × 100 cells: 200,000 entities

struct Plan {
    std::unique_ptr<dxf::Document> doc = dxf::new_document();
    SpatialIndex index;
    std::vector<EntityPtr> blind;
    Box extent{};
};

std::unique_ptr<Plan> make_plan() {
    auto plan = std::make_unique<Plan>();
    dxf::Document& doc = *plan->doc;
    for (const char* name : {"壁", "柱", "建具", "家具", "文字"}) doc.layers().add(name);
    auto table = doc.blocks().new_block("テーブル");
    dxf::add_lwpolyline(*table, {{-600, -400}, {600, -400}, {600, 400}, {-600, 400}}, "xy", true);
    for (const auto& [x, y] : {std::pair{0.0, -700.0}, std::pair{0.0, 700.0}, std::pair{-800.0, 0.0}, std::pair{800.0, 0.0}})
        dxf::add_circle(*table, {x, y, 0}, 200);
    auto bed = doc.blocks().new_block("ベッド");
    dxf::add_lwpolyline(*bed, {{0, 0}, {800, 0}, {800, 1800}, {0, 1800}}, "xy", true);
    dxf::add_lwpolyline(*bed, {{100, 1450}, {700, 1450}, {700, 1700}, {100, 1700}}, "xy", true);

    dxf::BlockLayout& msp = doc.modelspace();
    const dxf::DxfAttribs wall{{"layer", std::string("壁")}}, column{{"layer", std::string("柱")}},
        door{{"layer", std::string("建具")}}, furniture{{"layer", std::string("家具")}};
    for (int i = 0; i < CELLS; ++i) {
        for (int j = 0; j < CELLS; ++j) {
            const double x = i * CELL_W, y = j * CELL_H;
            // Bottom wall with a door from x + 1000 to x + 1900, swinging up into this room.
            for (const double s : {-WALL, WALL}) {
                dxf::add_line(msp, {x, y + s, 0}, {x + 1000, y + s, 0}, wall);
                dxf::add_line(msp, {x + 1900, y + s, 0}, {x + CELL_W, y + s, 0}, wall);
            }
            dxf::add_line(msp, {x + 1000, y - WALL, 0}, {x + 1000, y + WALL, 0}, wall);
            dxf::add_line(msp, {x + 1900, y - WALL, 0}, {x + 1900, y + WALL, 0}, wall);
            dxf::add_line(msp, {x + 1000, y + WALL, 0}, {x + 1000, y + WALL + 900, 0}, door);
            dxf::add_arc(msp, {x + 1000, y + WALL, 0}, 900, 0, 90, true, door);
            // Left wall with a door from y + 1000 to y + 1900, swinging right into this room.
            for (const double s : {-WALL, WALL}) {
                dxf::add_line(msp, {x + s, y, 0}, {x + s, y + 1000, 0}, wall);
                dxf::add_line(msp, {x + s, y + 1900, 0}, {x + s, y + CELL_H, 0}, wall);
            }
            dxf::add_line(msp, {x - WALL, y + 1000, 0}, {x + WALL, y + 1000, 0}, wall);
            dxf::add_line(msp, {x - WALL, y + 1900, 0}, {x + WALL, y + 1900, 0}, wall);
            dxf::add_line(msp, {x + WALL, y + 1000, 0}, {x + WALL + 900, y + 1000, 0}, door);
            dxf::add_arc(msp, {x + WALL, y + 1000, 0}, 900, 0, 90, true, door);
            // A column over the wall crossing, furniture and the room's name.
            dxf::add_lwpolyline(msp, {{x - 200, y - 200}, {x + 200, y - 200}, {x + 200, y + 200}, {x - 200, y + 200}},
                                "xy", true, column);
            dxf::add_blockref(msp, "テーブル", {x + 1800, y + 2300, 0}, furniture);
            dxf::add_blockref(msp, "ベッド", {x + 2950, y + 1200, 0}, furniture);
            dxf::add_text(msp, "居室 " + std::to_string(i * CELLS + j), {{"layer", std::string("文字")},
                                                                       {"insert", dxf::Vec3{x + 400, y + 2000, 0}},
                                                                       {"height", 250.0}});
        }
    }
    plan->index.build_from_doc(doc, {}, 2);
    plan->blind = index_blind_entities({msp.begin(), msp.end()});
    plan->extent = *plan->index.geometry_extent();
    return plan;
}

Plan& plan() {
    static std::unique_ptr<Plan> made = make_plan();
    return *made;
}

BoundaryOptions options_for(Plan& p, const Box& view) {
    BoundaryOptions o;
    o.view_rect = view;
    o.extent = p.extent;
    o.query = [&p](double x0, double y0, double x1, double y1, const std::function<void(const EntityPtr&)>& take) {
        p.index.query_each(x0, y0, x1, y1, [&](std::uint32_t, const EntityPtr& e, const auto&) { take(e); });
    };
    o.extra = p.blind;
    return o;
}

/// A free spot of room (i, j): left of the table, above the left door.
Vec2 click_in(int i, int j) { return {i * CELL_W + 600, j * CELL_H + 2900}; }

void report(benchmark::State& state, const BoundaryResult& r) {
    state.counters["ok"] = r.ok ? 1 : 0;
    state.counters["stages"] = r.stages;
    state.counters["segments"] = static_cast<double>(r.segments);
    state.counters["area_m2"] = r.area / 1e6;
    state.counters["elapsed_s"] = r.elapsed;
    if (!r.ok) state.SetLabel(r.reason);
}

void BM_ClickRoomFewRoomsInView(benchmark::State& state) {
    Plan& p = plan();
    const Vec2 at = click_in(50, 50);
    const Box view{at.x - 1.5 * CELL_W, at.y - 1.5 * CELL_H, at.x + 1.5 * CELL_W, at.y + 1.5 * CELL_H};
    const BoundaryOptions o = options_for(p, view);
    BoundaryResult r;
    for (auto _ : state) {
        r = find_boundary({}, at, o);
    }
    report(state, r);
}
BENCHMARK(BM_ClickRoomFewRoomsInView)->Unit(benchmark::kMillisecond);

void BM_ClickWholePlanInView(benchmark::State& state) {
    Plan& p = plan();
    const Vec2 at = click_in(37, 61);
    const BoundaryOptions o = options_for(p, p.extent);
    BoundaryResult r;
    double worst = 0.0;
    for (auto _ : state) {
        r = find_boundary({}, at, o);
        worst = std::max(worst, r.elapsed);
    }
    report(state, r);
    state.counters["worst_s"] = worst;
}
BENCHMARK(BM_ClickWholePlanInView)->Unit(benchmark::kMillisecond);

void BM_PiecesIn60000(benchmark::State& state) {
    Plan& p = plan();
    // A rectangle over 30 × 100 cells: 60,000 entities by the index.
    const Box r{0, 0, 30 * CELL_W - 1, CELLS * CELL_H};
    std::size_t candidates = 0, pieces = 0;
    for (auto _ : state) {
        PieceSource source({}, options_for(p, r).query, {}, MAX_BLOCK_ENTITIES, 1000000, p.blind);
        const auto got = source.pieces_in(r);
        pieces = got ? got->size() : 0;
        candidates = source.entities_read();
        benchmark::DoNotOptimize(pieces);
    }
    state.counters["candidates"] = static_cast<double>(candidates);
    state.counters["pieces"] = static_cast<double>(pieces);
}
BENCHMARK(BM_PiecesIn60000)->Unit(benchmark::kMillisecond);

/// The segments of the plan's walls and doors in a rectangle, as a stage sees them.
std::vector<Segment> plan_segments(std::size_t count) {
    Plan& p = plan();
    std::vector<Segment> out;
    PieceSource source({}, options_for(p, p.extent).query, {}, MAX_BLOCK_ENTITIES, 1000000, {});
    const auto pieces = source.pieces_in({0, 0, 40 * CELL_W, 40 * CELL_H});
    for (const BoundaryPiece* piece : *pieces) {
        std::vector<Vec2> pts =
            piece->arc ? arc_points(*piece->arc, ARC_SEGMENTS) : std::vector<Vec2>(piece->pts.begin(), piece->pts.end());
        for (std::size_t i = 0; i + 1 < pts.size() && out.size() < count; ++i) out.push_back({pts[i], pts[i + 1]});
        if (out.size() >= count) break;
    }
    return out;
}

void BM_EstimateCrossings30000(benchmark::State& state) {
    const std::vector<Segment> segs = plan_segments(30000);
    double estimate = 0.0;
    for (auto _ : state) {
        estimate = estimate_crossings(segs);
        benchmark::DoNotOptimize(estimate);
    }
    state.counters["segments"] = static_cast<double>(segs.size());
    state.counters["crossings"] = estimate;
}
BENCHMARK(BM_EstimateCrossings30000)->Unit(benchmark::kMillisecond);

/// One stage over a square of `rooms` × `rooms` cells around a click, with
/// no allowance limit: its prediction against the time it takes.
void BM_StagePredictedAgainstMeasured(benchmark::State& state) {
    Plan& p = plan();
    const int rooms = static_cast<int>(state.range(0));
    const Vec2 at = click_in(50, 50);
    const Box rect{at.x - rooms * CELL_W / 2, at.y - rooms * CELL_H / 2, at.x + rooms * CELL_W / 2,
                   at.y + rooms * CELL_H / 2};
    PieceSource source({}, options_for(p, rect).query, {}, 1000000, 10000000, p.blind);
    const std::vector<const BoundaryPiece*> pieces = *source.pieces_in(rect);
    double predicted = 0.0, measured = 0.0;
    std::size_t segments = 0;
    for (auto _ : state) {
        GeosContext ctx;
        HatchStage stage(ctx, pieces, rect, at, 0.0, 1000000, 1e9, true);
        const auto t0 = std::chrono::steady_clock::now();
        stage.run();
        measured = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        predicted = stage.predicted_seconds;
        segments = stage.n_segments;
    }
    state.counters["segments"] = static_cast<double>(segments);
    state.counters["predicted_s"] = predicted;
    state.counters["measured_s"] = measured;
}
BENCHMARK(BM_StagePredictedAgainstMeasured)->Arg(3)->Arg(6)->Arg(12)->Arg(24)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace hatch_boundary_bench

BENCHMARK_MAIN();
