#pragma once
// Times a stage that changes its input in place: each iteration starts from
// a fresh copy of the same input, made outside the timing.
#include <benchmark/benchmark.h>

namespace pelmio::bench {

/// Runs `stage` on a fresh copy of `base` each iteration, the copy untimed,
/// and returns the last copy as the stage left it.
template <class Input, class Stage>
Input time_on_copies(benchmark::State& state, const Input& base, Stage stage) {
    Input work;
    for (auto _ : state) {
        state.PauseTiming();
        work = base;
        state.ResumeTiming();
        stage(work);
    }
    return work;
}

} // namespace pelmio::bench
