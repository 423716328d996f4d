// One click on the generated drawing of 1,000,000 mixed entities, at the
// place where most entities lie, with the pick threshold of 20 pixels on a
// 1600-pixel-wide canvas that shows the whole drawing (zoom 1) or a
// hundredth of it (zoom 100): the SELECT tool's search, which measures every
// candidate within the threshold for cycling, and the plain pick, which
// stops at the nearest; each with
// nothing hidden and with 100,000 entities hidden for the moment.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

#include "bench/generated_drawing.h"
#include "modules/geom/click_pick/click_pick.h"
#include "render/layer_visibility.h"

namespace {

using namespace pelmio;

constexpr int ENTITIES = 1000000;
constexpr std::size_t HIDDEN = 100000;

const dxf::Document& drawing() {
    static const std::unique_ptr<dxf::Document> doc = bench::generated_pick_drawing(ENTITIES);
    return *doc;
}

const SpatialIndex& index() {
    static const std::unique_ptr<SpatialIndex> built = [] {
        auto made = std::make_unique<SpatialIndex>();
        made->build_from_doc(drawing(), {}, 2);
        return made;
    }();
    return *built;
}

/// The centre of the square of side 2 × `radius` that holds the most box centres.
dxf::Vec2 densest_spot(double radius) {
    static std::map<double, dxf::Vec2> found;
    if (const auto it = found.find(radius); it != found.end()) return it->second;
    const double side = 2.0 * radius;
    std::unordered_map<std::int64_t, int> counts;
    std::int64_t best_key = 0;
    int best = 0;
    for (const dxf::EntityPtr& e : drawing().modelspace()) {
        const Box* b = index()._bbox_by_id().find(e.get());
        if (!b) continue;
        const auto kx = static_cast<std::int64_t>(std::floor((b->xmin + b->xmax) / 2.0 / side));
        const auto ky = static_cast<std::int64_t>(std::floor((b->ymin + b->ymax) / 2.0 / side));
        const std::int64_t key = kx * 1000003 + ky;
        if (++counts[key] > best) {
            best = counts[key];
            best_key = key;
        }
    }
    const std::int64_t ky = ((best_key % 1000003) + 1000003) % 1000003;
    const std::int64_t kx = (best_key - ky) / 1000003;
    const dxf::Vec2 spot{(static_cast<double>(kx) + 0.5) * side, (static_cast<double>(ky) + 0.5) * side};
    return found[radius] = spot;
}

/// Every tenth entity up to HIDDEN, hidden for the moment.
const std::set<std::string>& hidden_handles() {
    static const std::set<std::string> handles = [] {
        std::set<std::string> out;
        std::size_t i = 0;
        for (const dxf::EntityPtr& e : drawing().modelspace()) {
            if (i++ % 10 == 0) out.insert(e->handle());
            if (out.size() == HIDDEN) break;
        }
        return out;
    }();
    return handles;
}

/// The window's scope rule: the layer is drawn and the entity not hidden.
struct Scope {
    ShownLayers shown = doc_visible_layers(drawing());
    const std::set<std::string>* hidden = nullptr;
    bool operator()(const dxf::Entity& e) const {
        if (!shown.contains(e.layer())) return false;
        return !hidden || hidden->empty() || !hidden->count(e.handle());
    }
};

void click(benchmark::State& state, bool select_tool) {
    const double radius = 20.0 * (100000.0 / 1600.0) / static_cast<double>(state.range(0));
    Scope scope;
    if (state.range(1) != 0) scope.hidden = &hidden_handles();
    const dxf::Vec2 at = densest_spot(radius);
    const PickScopeTest test = [&scope](const dxf::Entity& e) { return scope(e); };
    std::size_t measured = 0;
    for (auto _ : state) {
        if (select_tool) {
            std::vector<MeasuredPick> collected;
            const PickCandidate found = find_pick_candidate(&index(), drawing(), at.x, at.y, radius, test, &collected);
            measured = collected.size();
            const std::vector<dxf::EntityPtr> hits =
                cycle_hits(std::move(collected), radius, [&scope](const dxf::EntityPtr& e) { return scope(*e); });
            benchmark::DoNotOptimize(found.entity);
            benchmark::DoNotOptimize(hits.data());
        } else {
            benchmark::DoNotOptimize(find_pick_candidate(&index(), drawing(), at.x, at.y, radius, test).entity);
        }
    }
    state.counters["measured"] = static_cast<double>(measured);
    state.counters["threshold"] = radius;
}

void BM_SelectToolClick(benchmark::State& state) { click(state, true); }
void BM_PlainPick(benchmark::State& state) { click(state, false); }

BENCHMARK(BM_SelectToolClick)->ArgsProduct({{1, 100}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPick)->ArgsProduct({{1, 100}, {0, 1}})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
