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

#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/io/tag_reader.h"
#include "dxf/io/tag_writer.h"
#include "dxf/model/registry.h"

using namespace pelmio::dxf;

namespace {

EntityPtr ellipse(Vec3 center, Vec3 major, double ratio) {
    EntityPtr e = create_entity("ELLIPSE");
    if (e->is_supported("major_axis")) {
        e->set("center", center);
        e->set("major_axis", major);
        e->set("ratio", ratio);
        e->set("start_param", 0.0);
        e->set("end_param", 6.283185307179586);
        return e;
    }
    // without the entity catalogue the type is kept as its tags
    e->add_unknown_tag(1, Tag(100, "AcDbEllipse"));
    e->add_unknown_tag(1, Tag(10, center));
    e->add_unknown_tag(1, Tag(11, major));
    e->add_unknown_tag(1, Tag(40, format_double(ratio)));
    e->add_unknown_tag(1, Tag(41, "0.0"));
    e->add_unknown_tag(1, Tag(42, "6.283185307179586"));
    return e;
}

/// A drawing like the large ones of PDF and JWW conversions, with `count`
/// model-space entities.
std::string write_drawing(int count) {
    auto doc = new_document(R2010);
    for (int i = 0; i < 20; ++i) doc->layers().add("壁" + std::to_string(i))->set("color", std::int64_t{i % 7 + 1});
    auto block = doc->blocks().new_block("SYMBOL");
    for (int i = 0; i < 4; ++i) {
        auto l = create_entity("LINE");
        l->set("start", Vec3{0, 0, 0});
        l->set("end", Vec3{std::cos(i * 1.5), std::sin(i * 1.5), 0});
        block->add_entity(l);
    }
    BlockLayout& ms = doc->modelspace();
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> coord(0, 100000);
    const char* texts[] = {"寸法線", "壁芯 120", "通り芯 X1", "階段", "開口部 W900"};
    for (int i = 0; i < count; ++i) {
        std::string layer = "壁" + std::to_string(i % 20);
        Vec3 p{coord(rng), coord(rng), 0};
        EntityPtr e;
        switch (i % 8) {
        case 0:
        case 1:
        case 2:
            e = create_entity("LINE");
            e->set("start", p);
            e->set("end", Vec3{p.x + 100.5, p.y + 33.25, 0});
            break;
        case 3:
            e = create_entity("ARC");
            e->set("center", p);
            e->set("radius", 25.0 + i % 10);
            e->set("start_angle", 15.0);
            e->set("end_angle", 195.0);
            break;
        case 4:
            e = create_entity("CIRCLE");
            e->set("center", p);
            e->set("radius", 12.5);
            break;
        case 5: e = ellipse(p, Vec3{40, 10, 0}, 0.5); break;
        case 6: {
            auto pl = std::static_pointer_cast<LWPolyline>(create_entity("LWPOLYLINE"));
            std::vector<LwVertex> v;
            for (int k = 0; k < 4; ++k) {
                LwVertex x{p.x + k * 10.0, p.y + (k % 2) * 5.0};
                if (k == 1) {
                    x.bulge = 0.4142;
                    x.present = LwVertex::BULGE;
                }
                v.push_back(x);
            }
            pl->set_vertices(v);
            e = pl;
            break;
        }
        default:
            if (i % 16 == 7) {
                e = create_entity("TEXT");
                e->set("insert", p);
                e->set("height", 3.5);
                e->set("text", std::string(texts[i % 5]));
            } else {
                e = create_entity("INSERT");
                e->set("name", std::string("SYMBOL"));
                e->set("insert", p);
                e->set("rotation", 90.0);
            }
        }
        e->set_layer(layer);
        ms.add_entity(e);
    }
    return write_string(*doc);
}

/// The bytes of write_drawing(count), made once per count.
const std::string& generated_drawing(int count = 200000) {
    static std::map<int, std::string> made;
    auto [it, fresh] = made.try_emplace(count);
    if (fresh) it->second = write_drawing(count);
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
