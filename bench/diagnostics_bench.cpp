// What the stall watchdog costs: how long the window thread is held for one
// stack capture (the walk inside the signal handler; names are looked up
// afterwards on the watchdog thread), and the start-up cut of a stall.log
// of 600 KiB.
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "app/diagnostics/stall_watchdog.h"
#include "platform/thread_stack.h"

namespace {

// A watched thread a few calls deep, busy as a stalled window thread is.
__attribute__((noinline)) void busy_level(int depth, std::atomic<bool>& stop) {
    if (depth > 0) return busy_level(depth - 1, stop);
    while (!stop.load(std::memory_order_relaxed)) {
    }
}

// The watched thread, running busy_level until the benchmark ends.
struct WatchedThread {
    std::atomic<bool> stop{false};
    std::atomic<std::uintptr_t> watched{0};
    std::thread thread;
    WatchedThread() {
        thread = std::thread([this] {
            watched = pelmio::platform::watch_current_thread().native;
            busy_level(12, stop);
        });
        while (watched.load() == 0) std::this_thread::yield();
    }
    ~WatchedThread() {
        stop = true;
        thread.join();
    }
    pelmio::platform::ThreadRef ref() const { return {watched.load()}; }
};

void BM_StackCapturePause(benchmark::State& state) {
    const WatchedThread target;
    long long frames = 0;
    for (auto _ : state) {
        const pelmio::platform::ThreadStack stack = pelmio::platform::capture_thread_stack(target.ref());
        if (!stack.error.empty()) {
            state.SkipWithError(stack.error.c_str());
            break;
        }
        frames = static_cast<long long>(stack.frames.size());
        state.SetIterationTime(static_cast<double>(stack.pause_ns) * 1e-9);
    }
    state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_StackCapturePause)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The whole capture as the watchdog thread sees it, names included.
void BM_StackCaptureWhole(benchmark::State& state) {
    const WatchedThread target;
    for (auto _ : state) benchmark::DoNotOptimize(pelmio::platform::capture_thread_stack(target.ref()));
}
BENCHMARK(BM_StackCaptureWhole)->Unit(benchmark::kMicrosecond);

void BM_StallLogCutAtStart(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("stall.log");
    QByteArray text;
    const QByteArray line = QStringLiteral("--- 12:34:56 GUI 停止 0.7 秒超 (記録 1/10) ---\n  frame+0x1f  [pelmio]\n").toUtf8();
    while (text.size() < 600 * 1024) text += line;
    for (auto _ : state) {
        state.PauseTiming();
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
        f.close();
        state.ResumeTiming();
        benchmark::DoNotOptimize(pelmio::cut_stall_log(path));
    }
}
BENCHMARK(BM_StallLogCutAtStart)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
