// The text search engine on a drawing of 200,000 entities in the usual mix
// with 50,000 texts among them (TEXT and MTEXT with format codes): one scan
// of the model space for a Japanese word and for a Latin word with width
// folding (target under 150 ms each), and the plans of one すべて置換 over
// 10,000 hits (part of the 1 s budget of a replacement with refresh).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/mixed_drawing.h"
#include "dxf/entities/factories.h"
#include "modules/annotate/text_find/text_find.h"

namespace {

using namespace pelmio;

/// The mixed drawing of 200,000 entities (20,000 texts) with 30,000 texts more.
dxf::Document& drawing() {
    static std::unique_ptr<dxf::Document> doc = [] {
        auto d = bench::mixed_drawing(200000);
        dxf::BlockLayout& ms = d->modelspace();
        for (int i = 0; i < 30000; ++i) {
            const dxf::Vec3 p{i * 3.0, (i % 500) * 11.0, 0};
            if (i % 2 == 0)
                dxf::add_mtext(ms, "{\\fMS Gothic|b0;居間}\\P\\H0.7x;床 %%c" + std::to_string(i % 97), {{"insert", p}});
            else
                dxf::add_text(ms, "Room %%u" + std::to_string(i) + "%%u 廊下", {{"insert", p}});
        }
        return d;
    }();
    return *doc;
}

void BM_ScanJapaneseWord(benchmark::State& state) {
    dxf::Document& doc = drawing();
    const text_find::Query query{"居間", false, false};
    std::size_t hits = 0;
    for (auto _ : state) {
        hits = text_find::scan(&doc, query).size();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_ScanJapaneseWord)->Unit(benchmark::kMillisecond);

void BM_ScanLatinWordFoldingWidth(benchmark::State& state) {
    dxf::Document& doc = drawing();
    const text_find::Query query{"ＲＯＯＭ", false, true};
    std::size_t hits = 0;
    for (auto _ : state) {
        hits = text_find::scan(&doc, query).size();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_ScanLatinWordFoldingWidth)->Unit(benchmark::kMillisecond);

void BM_PlanTenThousandReplacements(benchmark::State& state) {
    dxf::Document& doc = drawing();
    const text_find::Query query{"Room", false, false};
    std::vector<text_find::Hit> hits = text_find::scan(&doc, query);
    hits.resize(std::min<std::size_t>(hits.size(), 10000));
    for (auto _ : state) {
        int planned = 0;
        for (const text_find::Hit& h : hits) planned += text_find::plan(h, query, "部屋").first ? 1 : 0;
        benchmark::DoNotOptimize(planned);
    }
    state.counters["plans"] = static_cast<double>(hits.size());
}
BENCHMARK(BM_PlanTenThousandReplacements)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
