// Document benchmarks: loading a generated 200,000-entity R2010 drawing into
// the full model (and the tag reader alone on the same bytes) and one of
// 1,000,000 entities, memory per entity, delete_many of 70 % of 100,000
// entities, set_order of 100,000, and taking out and putting back 10 % of a
// million entities (the delete and undo of a large selection).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

#include "bench/generated_drawing.h"
#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/io/tag_reader.h"
#include "dxf/io/tag_writer.h"
#include "dxf/model/registry.h"

using namespace pelmio::dxf;

namespace {

/// The bytes of the generated drawing of `count` entities (R2010), made once per count.
const std::string& generated_drawing(int count = 200000) {
    static std::map<int, std::string> made;
    auto [it, fresh] = made.try_emplace(count);
    if (fresh) it->second = pelmio::bench::generated_drawing_bytes(count, R2010);
    return it->second;
}

std::size_t heap_in_use() { return mallinfo2().uordblks; }

/// Loads the generated drawing of `count` entities into the full model, with
/// the heap it takes per entity.
void load_drawing(benchmark::State& state, int count) {
    const std::string& bytes = generated_drawing(count);
    double per_entity = 0;
    for (auto _ : state) {
        // The heap survey walks every free block: it stays out of the timing.
        state.PauseTiming();
        const std::size_t before = heap_in_use();
        state.ResumeTiming();
        auto doc = read_bytes(bytes);
        benchmark::DoNotOptimize(doc);
        state.PauseTiming();
        const std::size_t after = heap_in_use();
        per_entity = static_cast<double>(after - before) / static_cast<double>(doc->modelspace().size());
        doc.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
    state.counters["bytes_per_entity"] = per_entity;
}

void BM_LoadDrawing(benchmark::State& state) { load_drawing(state, 200000); }
BENCHMARK(BM_LoadDrawing)->Unit(benchmark::kMillisecond)->Iterations(3);

/// The same kind of drawing with 1,000,000 entities (about 200 MB), read once.
void BM_LoadMillion(benchmark::State& state) { load_drawing(state, 1000000); }
BENCHMARK(BM_LoadMillion)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TagReaderOnly(benchmark::State& state) {
    const std::string& bytes = generated_drawing();
    for (auto _ : state) {
        TagReader reader(bytes, "utf-8");
        Tag t;
        std::size_t n = 0;
        while (reader.next(t)) ++n;
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_TagReaderOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

/// Memory of simple entities alone: 100,000 LINEs built in memory.
void BM_LineMemory(benchmark::State& state) {
    for (auto _ : state) {
        auto doc = new_document(R2010);
        BlockLayout& ms = doc->modelspace();
        std::size_t before = heap_in_use();
        for (int i = 0; i < 100000; ++i) {
            auto l = create_entity("LINE");
            l->set_layer("壁1");
            l->set("start", Vec3{double(i), 0, 0});
            l->set("end", Vec3{double(i), 10, 0});
            ms.add_entity(l);
        }
        state.counters["bytes_per_line"] = static_cast<double>(heap_in_use() - before) / 100000.0;
    }
}
BENCHMARK(BM_LineMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

std::unique_ptr<Document> lines_document(int n) {
    auto doc = new_document(R2010, DocumentSetup::Minimal);
    BlockLayout& ms = doc->modelspace();
    for (int i = 0; i < n; ++i) {
        auto l = create_entity("LINE");
        l->set("start", Vec3{double(i), 0, 0});
        ms.add_entity(l);
    }
    return doc;
}

void BM_DeleteMany70Percent(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto doc = lines_document(n);
        std::vector<EntityPtr> victims;
        for (int i = 0; i < n; ++i) {
            if (i % 10 < 7) victims.push_back(doc->modelspace().space()[static_cast<std::size_t>(i)]);
        }
        state.ResumeTiming();
        doc->modelspace().delete_many(victims);
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_DeleteMany70Percent)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_SetOrder(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto doc = lines_document(n);
    std::vector<EntityPtr> order = doc->modelspace().space().entities();
    for (auto _ : state) {
        std::reverse(order.begin(), order.end());
        doc->modelspace().set_order(order);
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_SetOrder)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

/// Every tenth entity of the model space, spread over the whole list.
std::vector<EntityPtr> every_tenth(const BlockLayout& ms) {
    std::vector<EntityPtr> out;
    out.reserve(ms.size() / 10 + 1);
    for (std::size_t i = 0; i < ms.size(); i += 10) out.push_back(ms[i]);
    return out;
}

void BM_TakeOut10Percent(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto doc = lines_document(n);
    BlockLayout& ms = doc->modelspace();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<EntityPtr> victims = every_tenth(ms);
        state.ResumeTiming();
        TakenOut taken = ms.take_out(victims);
        state.PauseTiming();
        ms.put_back(taken);
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_TakeOut10Percent)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_PutBack10Percent(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto doc = lines_document(n);
    BlockLayout& ms = doc->modelspace();
    for (auto _ : state) {
        state.PauseTiming();
        TakenOut taken = ms.take_out(every_tenth(ms));
        state.ResumeTiming();
        ms.put_back(taken);
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_PutBack10Percent)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
