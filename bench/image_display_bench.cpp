// The display pixels of attached images: the first display of a
// 24-megapixel photograph on the canvas (a reduced preview, the full pixels
// following from a worker), the time until those full pixels are in the
// cache (decode, reduction to the display limit, RGBA), later renders that
// find it in the cache, and eight threads loading and evicting at once under
// a small budget. Target: the first display under 300 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/run_folder.h"
#include "modules/state/image_attach/display_cache.h"

using namespace pelmio;

namespace {

std::filesystem::path bench_dir() {
    static const bench::RunFolder folder("pelmio_image_bench");
    return folder.dir;
}

/// A 6000 × 4000 photograph-like JPEG (gradients and noise, quality 90).
const std::string& photo_24mp() {
    static const std::string path = [] {
        const auto p = bench_dir() / "photo_24mp.jpg";
        if (!std::filesystem::exists(p)) {
            cv::Mat m(4000, 6000, CV_8UC3);
            cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(255));
            cv::GaussianBlur(m, m, cv::Size(9, 9), 3);
            cv::imwrite(p.string(), m, {cv::IMWRITE_JPEG_QUALITY, 90});
        }
        return p.string();
    }();
    return path;
}

/// Outside the timing: the worker idle, and a new modification time, which is
/// a new file state, so that nothing cached applies.
void fresh_state(benchmark::State& state, const std::string& path) {
    state.PauseTiming();
    wait_for_display_decodes();
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(1));
    state.ResumeTiming();
}

void BM_FirstDisplayOf24MegapixelJpeg(benchmark::State& state) {
    const std::string& path = photo_24mp();
    for (auto _ : state) {
        fresh_state(state, path);
        DisplayImagePtr image = display_image_for_canvas(path);
        if (!image) state.SkipWithError("not decoded");
        benchmark::DoNotOptimize(image);
    }
    wait_for_display_decodes();
}
BENCHMARK(BM_FirstDisplayOf24MegapixelJpeg)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FullPixelsOf24MegapixelJpeg(benchmark::State& state) {
    const std::string& path = photo_24mp();
    for (auto _ : state) {
        fresh_state(state, path);
        benchmark::DoNotOptimize(display_image_for_canvas(path));
        wait_for_display_decodes();
        if (display_image_for_canvas(path)->preview) state.SkipWithError("the full pixels did not come");
    }
}
BENCHMARK(BM_FullPixelsOf24MegapixelJpeg)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_LaterRenderOf24MegapixelJpeg(benchmark::State& state) {
    const std::string& path = photo_24mp();
    load_display_image(path);
    for (auto _ : state) {
        DisplayImagePtr image = load_display_image(path);
        benchmark::DoNotOptimize(adjusted_display_image(image));
    }
}
BENCHMARK(BM_LaterRenderOf24MegapixelJpeg)->Unit(benchmark::kMicrosecond);

void BM_EightThreadsLoadAndEvict(benchmark::State& state) {
    static const std::vector<std::string> files = [] {
        std::vector<std::string> out;
        for (int i = 0; i < 16; ++i) {
            const auto p = bench_dir() / ("tile_" + std::to_string(i) + ".png");
            if (!std::filesystem::exists(p)) cv::imwrite(p.string(), cv::Mat(400, 600, CV_8UC4, cv::Scalar(i * 10, 50, 90, 255)));
            out.push_back(p.string());
        }
        return out;
    }();
    if (state.thread_index() == 0) set_display_cache_budget(4 * 600 * 400 * 4);
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 3;
    for (auto _ : state) {
        DisplayImagePtr image = load_display_image(files[i++ % files.size()]);
        benchmark::DoNotOptimize(adjusted_display_image(image, 60, 10, 50, 0.0));
    }
    if (state.thread_index() == 0) set_display_cache_budget(std::nullopt);
}
BENCHMARK(BM_EightThreadsLoadAndEvict)->Threads(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
