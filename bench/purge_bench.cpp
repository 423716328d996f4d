// Purge on large drawings: the scan for use over 1,000,000 mixed entities
// (aim: under 1 s), and a block definition of 40,000 entities taken out of
// the drawing and put back (aim: under 50 ms for both).
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/generated_drawing.h"
#include "modules/state/purge/purge.h"

namespace {

namespace dxf = pelmio::dxf;
namespace purge = pelmio::purge;

dxf::Document& million() {
    static std::unique_ptr<dxf::Document> doc = pelmio::bench::generated_drawing(1000000, dxf::R2010);
    return *doc;
}

void BM_CollectUsedMillion(benchmark::State& st) {
    dxf::Document& doc = million();
    for (auto _ : st) benchmark::DoNotOptimize(purge::collect_used(doc));
    st.counters["entities"] = static_cast<double>(doc.modelspace().size());
}
BENCHMARK(BM_CollectUsedMillion)->Unit(benchmark::kMillisecond)->Iterations(3);

struct BigBlock {
    std::unique_ptr<dxf::Document> doc = dxf::new_document(dxf::R2010);
    std::vector<purge::PurgeItem> items{{"block", "BIG", ""}};
    BigBlock() {
        dxf::BlockLayoutPtr block = doc->blocks().new_block("BIG");
        for (int i = 0; i < 40000; ++i) dxf::add_line(*block, {double(i), 0, 0}, {double(i), 1, 0});
    }
};

/// The whole round: the scan inside detach, the detach and the attach.
void BM_DetachAttachBlock40k(benchmark::State& st) {
    BigBlock big;
    for (auto _ : st) {
        auto [taken, left] = purge::detach(*big.doc, big.items);
        if (taken.size() != 1 || !purge::attach(*big.doc, taken).empty()) st.SkipWithError("not purged and put back");
    }
}
BENCHMARK(BM_DetachAttachBlock40k)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
