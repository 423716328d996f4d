// Polyline vertex arithmetic on heavy input: chaining 100,000 line and arc
// pieces (a shuffled set of closed rings and open runs, half of them taken
// reversed), and inserting and deleting one vertex of a 100,000-vertex
// polyline, the cost of one click of the vertex tools.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>

#include "modules/edit/pline_edit/pline_edit.h"

using namespace pelmio::pline_edit;

namespace {

constexpr std::size_t N = 100000;

/// Rings of 10 pieces on a grid, every third piece an arc, half reversed, in shuffled order.
std::vector<Piece> scattered_rings() {
    std::vector<Piece> pieces;
    pieces.reserve(N);
    std::mt19937_64 rng(7);
    for (std::size_t ring = 0; pieces.size() < N; ++ring) {
        const Point o{static_cast<double>(ring % 300) * 50.0, static_cast<double>(ring / 300) * 50.0};
        Point corner[10];
        for (int k = 0; k < 10; ++k) corner[k] = o + Point::from_angle(k * 0.6283185307179586, 20.0);
        for (int k = 0; k < 10 && pieces.size() < N; ++k) {
            Piece p{corner[k], corner[(k + 1) % 10], k % 3 == 0 ? 0.1 : 0.0};
            if (rng() % 2) p = {p.end, p.start, -p.bulge};
            pieces.push_back(p);
        }
    }
    std::shuffle(pieces.begin(), pieces.end(), rng);
    return pieces;
}

void BM_ChainPieces(benchmark::State& state) {
    const std::vector<Piece> pieces = scattered_rings();
    std::size_t chains = 0;
    for (auto _ : state) {
        const std::vector<Chain> out = chain_pieces(pieces);
        chains = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["chains"] = static_cast<double>(chains);
}
BENCHMARK(BM_ChainPieces)->Unit(benchmark::kMillisecond);

Vertices long_polyline() {
    Vertices v;
    v.reserve(N);
    for (std::size_t i = 0; i < N; ++i) v.push_back({static_cast<double>(i), (i % 2) * 10.0, 0, 0, i % 5 ? 0.0 : 0.3});
    return v;
}

void BM_InsertVertexMidway(benchmark::State& state) {
    const Vertices v = long_polyline();
    for (auto _ : state) benchmark::DoNotOptimize(insert_vertex(v, false, N / 2, 0.5).data());
}
BENCHMARK(BM_InsertVertexMidway)->Unit(benchmark::kMillisecond);

void BM_DeleteVertexMidway(benchmark::State& state) {
    const Vertices v = long_polyline();
    for (auto _ : state) benchmark::DoNotOptimize(delete_vertex(v, false, N / 2).data());
}
BENCHMARK(BM_DeleteVertexMidway)->Unit(benchmark::kMillisecond);

/// The nearest edge of the whole polyline, as a pick on it does.
void BM_NearestEdge(benchmark::State& state) {
    const Vertices v = long_polyline();
    for (auto _ : state) benchmark::DoNotOptimize(nearest_edge(v, false, {N / 2.0 + 0.3, 4.0}));
}
BENCHMARK(BM_NearestEdge)->Unit(benchmark::kMillisecond);

} // namespace
