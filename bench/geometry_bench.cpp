// Costs of the geometry kernels that run once per entity on large drawings:
// flattening, exact path boxes, triangulation of solid fills and spline evaluation.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "dxf/math/bspline.h"
#include "dxf/math/construction_ellipse.h"
#include "dxf/math/earcut.h"
#include "dxf/math/path.h"

using namespace pelmio::dxf;

namespace {

// The major axis is (3, 4) / 5 * 10 = (6, 8), so it is 10 long and oblique to both x and y; the
// ratio of 0.35 makes the minor axis 3.5.
ConstructionEllipse sample_ellipse() {
    ConstructionEllipse e;
    e.center = {100, 50, 0};
    e.major_axis = Vec3(3, 4, 0).normalized() * 10.0;
    e.ratio = 0.35;
    return e;
}

void BM_EllipseFlattening(benchmark::State& state) {
    ConstructionEllipse e = sample_ellipse();
    // Benchmark arguments are integers, so the argument is the reciprocal of the distance: 10, 100
    // and 1000 give 0.1, 0.01 and 0.001.
    double d = 1.0 / static_cast<double>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(e.flattening(d, 16));
}
BENCHMARK(BM_EllipseFlattening)->Arg(10)->Arg(100)->Arg(1000);

void BM_CirclePathFlattening(benchmark::State& state) {
    Path p;
    add_circle(p, {10, 5, 0}, 25.0);
    for (auto _ : state) benchmark::DoNotOptimize(p.flattening(0.01, 4));
}
BENCHMARK(BM_CirclePathFlattening);

void BM_BulgePolylinePathAndBox(benchmark::State& state) {
    std::vector<BulgeVertex> v;
    // A zigzag between y = 0 and y = 5; vertices 0, 3, ... 99 carry the bulge 0.4, an arc of about
    // 87 degrees, so arcs and straight segments mix.
    for (int i = 0; i < 100; ++i) v.push_back({{i * 10.0, (i % 2) * 5.0}, i % 3 == 0 ? 0.4 : 0.0});
    for (auto _ : state) {
        // Built anew in each iteration, so the time covers turning bulges into curves as well as
        // the box.
        Path p;
        add_bulge_polyline(p, v, true);
        benchmark::DoNotOptimize(p.bbox());
    }
}
BENCHMARK(BM_BulgePolylinePathAndBox);

void BM_EarcutRingWithHoles(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    std::vector<Vec2> outer;
    for (int i = 0; i < n; ++i) outer.push_back(Vec2::from_angle(2 * std::numbers::pi * i / n, 100.0));
    std::vector<std::vector<Vec2>> holes;
    for (int h = 0; h < 4; ++h) {
        std::vector<Vec2> ring;
        // Centres lie 50 out at 0, 90, 180 and 270 degrees; with radius 15 the holes stay within
        // the outer ring of 100 and apart from each other.
        Vec2 c = Vec2::from_angle(h * std::numbers::pi / 2, 50.0);
        // The negative angle winds holes against the outer ring. With n = 64 each hole has 8
        // points, 96 vertices in all; n under 24 would leave holes with fewer than three.
        for (int i = 0; i < n / 8; ++i) ring.push_back(c + Vec2::from_angle(-2 * std::numbers::pi * i / (n / 8), 15.0));
        holes.push_back(ring);
    }
    for (auto _ : state) benchmark::DoNotOptimize(earcut(outer, holes));
}
BENCHMARK(BM_EarcutRingWithHoles)->Arg(64)->Arg(512)->Arg(2048);

void BM_SplineFlattening(benchmark::State& state) {
    std::vector<Vec3> cps;
    for (int i = 0; i < 50; ++i) cps.push_back({i * 10.0, std::sin(i) * 20.0, 0});
    BSpline s(cps, 4);
    for (auto _ : state) benchmark::DoNotOptimize(s.flattening(0.01, 4));
}
BENCHMARK(BM_SplineFlattening);

void BM_FitPointInterpolation(benchmark::State& state) {
    std::vector<Vec3> fit;
    // The steady x step of 10 keeps neighbouring fit points distinct at each size; a wave spans
    // about 21 points.
    for (int i = 0; i < state.range(0); ++i) fit.push_back({i * 10.0, std::sin(i * 0.3) * 20.0, 0});
    for (auto _ : state) benchmark::DoNotOptimize(global_bspline_interpolation(fit, 3));
}
BENCHMARK(BM_FitPointInterpolation)->Arg(100)->Arg(10000);

} // namespace
