// The selection ways at size: a window over all and a crossing band across
// the densest tenth of 200,000 mixed entities, a 50-vertex crossing polygon
// and a 20-segment fence, each timed as the hit test alone over candidates
// gathered beforehand, and the gathering from the spatial index on its own;
// a chain of 100,000 lines through the endpoint lookup; and a 10,000-entity
// move as one batch, executed and undone.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <numbers>

#include "core/history/batch_command.h"
#include "core/history/command_history.h"
#include "core/commands/transform_commands.h"
#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "modules/geom/select_geom/select_geom.h"
#include "modules/geom/spatial_index/spatial_index.h"

namespace {

using namespace pelmio;

/// 200,000 entities on a 1000 × 1000 field, denser towards the left: lines,
/// arcs, circles, open polylines and texts.
struct Field {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    SpatialIndex index;
    Field() {
        auto& ms = doc->modelspace();
        for (int i = 0; i < 200000; ++i) {
            const double u = (i % 997) / 997.0;
            const double x = 1000.0 * u * u, y = (i * 7919 % 100003) / 100.0;
            switch (i % 5) {
            case 0: dxf::add_line(ms, {x, y, 0}, {x + 3, y + 2, 0}); break;
            case 1: dxf::add_arc(ms, {x, y, 0}, 2, 10, 200); break;
            case 2: dxf::add_circle(ms, {x, y, 0}, 1.5); break;
            case 3: dxf::add_lwpolyline(ms, {{x, y}, {x + 2, y}, {x + 2, y + 2}, {x + 4, y + 3}}, "xy"); break;
            default: dxf::add_text(ms, "ABC", {{"height", 1.0}, {"insert", dxf::Vec3{x, y, 0}}}); break;
            }
        }
        index.build_from_doc(*doc);
    }
    /// The candidates with their filed boxes, as the window gathers them.
    void candidates(double x0, double y0, double x1, double y1, Entities& es, std::vector<pelmio::Box>& boxes) const {
        es.clear();
        boxes.clear();
        index.query_each(x0, y0, x1, y1, [&](std::uint32_t, const dxf::EntityPtr& e, const pelmio::Box& b) {
            es.push_back(e);
            boxes.push_back(b);
        });
    }
};

/// Pages the process has touched for the first time so far: fresh memory
/// costs a fault per page, which on some machines outweighs the work itself.
long minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

const Field& field() {
    static const Field f;
    return f;
}

/// The candidates of a region with their boxes, gathered once.
struct Candidates {
    Entities es;
    std::vector<pelmio::Box> boxes;
    Candidates(double x0, double y0, double x1, double y1) { field().candidates(x0, y0, x1, y1, es, boxes); }
    explicit Candidates(const pelmio::Box& b) : Candidates(b.xmin, b.ymin, b.xmax, b.ymax) {}
};

std::vector<Vec2> star_of_50() {
    std::vector<Vec2> poly;
    for (int k = 0; k < 50; ++k) {
        const double a = 2 * std::numbers::pi * k / 50, r = k % 2 ? 300 : 450;
        poly.emplace_back(500 + r * std::cos(a), 500 + r * std::sin(a));
    }
    return poly;
}

std::vector<Vec2> fence_of_20() {
    std::vector<Vec2> fence;
    for (int k = 0; k <= 20; ++k) fence.emplace_back(k * 50.0, k % 2 ? 900.0 : 100.0);
    return fence;
}

void BM_WindowOverAll(benchmark::State& state) {
    const Candidates c(-10, -10, 1010, 1010);
    const std::vector<Vec2> rect{{-10, -10}, {1010, -10}, {1010, 1010}, {-10, 1010}};
    std::size_t found = 0;
    for (auto _ : state) found = window_polygon_hits(c.es, c.boxes, rect).size();
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_WindowOverAll)->Unit(benchmark::kMillisecond);

void BM_CrossingBandAcrossTheDensestTenth(benchmark::State& state) {
    const Candidates c(0, 0, 100, 1000);
    const std::vector<Vec2> band{{0, 0}, {100, 0}, {100, 1000}, {0, 1000}};
    std::size_t found = 0;
    for (auto _ : state) found = crossing_polygon_hits(c.es, c.boxes, band, 0.05).size();
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_CrossingBandAcrossTheDensestTenth)->Unit(benchmark::kMillisecond);

/// The 50-vertex star over the candidates of its box, as a crossing or a window.
void polygon_of_50(benchmark::State& state, bool crossing) {
    const std::vector<Vec2> poly = star_of_50();
    const Candidates c(*polygon_bbox(poly));
    std::size_t found = 0;
    for (auto _ : state)
        found = (crossing ? crossing_polygon_hits(c.es, c.boxes, poly, 0.05)
                          : window_polygon_hits(c.es, c.boxes, poly, 0.05))
                    .size();
    state.counters["found"] = static_cast<double>(found);
}
void BM_CrossingPolygonOf50Vertices(benchmark::State& state) { polygon_of_50(state, true); }
void BM_WindowPolygonOf50Vertices(benchmark::State& state) { polygon_of_50(state, false); }
BENCHMARK(BM_CrossingPolygonOf50Vertices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowPolygonOf50Vertices)->Unit(benchmark::kMillisecond);

void BM_FenceOf20Segments(benchmark::State& state) {
    const std::vector<Vec2> fence = fence_of_20();
    const Candidates c(*polygon_bbox(fence));
    std::size_t found = 0;
    for (auto _ : state) found = fence_hits(c.es, c.boxes, fence, 0.05, 0.3).size();
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_FenceOf20Segments)->Unit(benchmark::kMillisecond);

/// What the window adds before any hit test: the index query of the whole
/// field with each candidate's filed box, into fresh lists as a window's
/// gathering fills them.
void BM_GatherCandidatesOfTheWholeField(benchmark::State& state) {
    const Field& f = field();
    std::size_t found = 0;
    for (auto _ : state) {
        Entities es;
        std::vector<pelmio::Box> boxes;
        f.candidates(-10, -10, 1010, 1010, es, boxes);
        found = es.size();
    }
    state.counters["candidates"] = static_cast<double>(found);
}
BENCHMARK(BM_GatherCandidatesOfTheWholeField)->Unit(benchmark::kMillisecond);

/// The rubber-band window over all as the window takes it, from the index
/// query to the list of hits: each candidate judged by its filed box as the
/// index hands it over.
void BM_RectangleWindowOverAllFromTheIndex(benchmark::State& state) {
    const Field& f = field();
    const pelmio::Box r{-10, -10, 1010, 1010};
    std::size_t found = 0;
    for (auto _ : state) {
        Entities hits;
        f.index.query_each(r.xmin, r.ymin, r.xmax, r.ymax,
                           [&](std::uint32_t, const dxf::EntityPtr& e, const pelmio::Box& b) {
                               if (r.xmin <= b.xmin && b.xmax <= r.xmax && r.ymin <= b.ymin && b.ymax <= r.ymax)
                                   hits.push_back(e);
                           });
        found = hits.size();
    }
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_RectangleWindowOverAllFromTheIndex)->Unit(benchmark::kMillisecond);

void BM_ChainOf100000Lines(benchmark::State& state) {
    auto doc = dxf::new_document();
    dxf::EntityPtr first;
    for (int i = 0; i < 100000; ++i) {
        const double x = (i % 1000) * 10.0, y = (i / 1000) * 10.0;
        // A serpentine: along each row, then up to the next one.
        const bool forward = (i / 1000) % 2 == 0;
        const double x0 = forward ? x : 9990 - x, x1 = forward ? x0 + 10 : x0 - 10;
        auto e = (i % 1000 == 999) ? dxf::add_line(doc->modelspace(), {x0, y, 0}, {x0, y + 10, 0})
                                   : dxf::add_line(doc->modelspace(), {x0, y, 0}, {x1, y, 0});
        if (!first) first = e;
    }
    SpatialIndex index;
    index.build_from_doc(*doc);
    const double tol = chain_tolerance(index.geometry_diagonal());
    std::size_t found = 0, fetches = 0, tiles = 0;
    const long faults_before = minor_faults();
    for (auto _ : state) {
        fetches = 0;
        EndpointLookup lookup(
            [&](double a, double b, double c, double d, const NumberedVisit& visit) {
                ++fetches;
                index.query_each(a, b, c, d, [&](std::uint32_t slot, const dxf::EntityPtr& e, const pelmio::Box&) {
                    visit(slot, e);
                });
            },
            index.slot_count(), index.cell_size(), tol, [](const dxf::EntityPtr& e) { return is_chain_type(*e); });
        found = chain_select(first, lookup, tol).size();
        tiles = lookup.tiles_fetched();
    }
    state.counters["found"] = static_cast<double>(found);
    // Each tile once: as many fetches as tiles.
    state.counters["fetches"] = static_cast<double>(fetches);
    state.counters["tiles"] = static_cast<double>(tiles);
    state.counters["faults"] = benchmark::Counter(static_cast<double>(minor_faults() - faults_before),
                                                  benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ChainOf100000Lines)->Unit(benchmark::kMillisecond);

/// Executes the move when `measure_undo` is false, else undoes it; the other half runs untimed.
void drag_move_of_10000(benchmark::State& state, bool measure_undo) {
    auto doc = dxf::new_document();
    std::vector<dxf::EntityPtr> lines;
    for (int i = 0; i < 10000; ++i) lines.push_back(dxf::add_line(doc->modelspace(), {i * 1.0, 0, 0}, {i * 1.0, 5, 0}));
    CommandHistory history;
    for (auto _ : state) {
        if (measure_undo) state.PauseTiming();
        CommandList moves;
        for (const auto& e : lines) moves.push_back(std::make_shared<MoveEntityCommand>(doc.get(), e, 10, 0));
        history.execute(std::make_shared<BatchCommand>(std::move(moves), "Move"));
        if (measure_undo) state.ResumeTiming();
        else state.PauseTiming();
        history.undo();
        if (!measure_undo) state.ResumeTiming();
    }
}
void BM_DragMoveOf10000Execute(benchmark::State& state) { drag_move_of_10000(state, false); }
void BM_DragMoveOf10000Undo(benchmark::State& state) { drag_move_of_10000(state, true); }
BENCHMARK(BM_DragMoveOf10000Execute)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DragMoveOf10000Undo)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
