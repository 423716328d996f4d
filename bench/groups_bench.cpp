// Groups on a drawing of 10,000 groups of 10 lines: the membership step after
// a command that edited one entity in place, after one that deleted a member,
// and after one that replaced a member by a copy, and the growth of a clicked
// entity's selection by its groups. Aim: each under 2 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/commands/entity_commands.h"
#include "core/commands/transform_commands.h"
#include "core/history/entity_refs.h"
#include "dxf/document/entity_types.h"
#include "dxf/model/registry.h"
#include "dxf/geometry/copies.h"
#include "modules/state/groups/groups.h"

namespace {

using pelmio::EntityPtr;
namespace dxf = pelmio::dxf;
namespace groups = pelmio::groups;

constexpr int GROUPS = 10000;
constexpr int MEMBERS = 10;

struct Drawing {
    std::unique_ptr<dxf::Document> doc;
    std::vector<EntityPtr> lines;
};

Drawing& drawing() {
    static Drawing made = [] {
        Drawing d;
        d.doc = dxf::new_document(dxf::R2010, dxf::DocumentSetup::Minimal);
        dxf::DictionaryPtr dict = d.doc->objects().required_dict("ACAD_GROUP");
        for (int g = 0; g < GROUPS; ++g) {
            std::vector<EntityPtr> members;
            for (int m = 0; m < MEMBERS; ++m) {
                EntityPtr e = dxf::create_entity("LINE");
                e->set("start", dxf::Vec3{double(m), double(g), 0});
                e->set("end", dxf::Vec3{double(m) + 0.5, double(g), 0});
                d.doc->modelspace().add_entity(e);
                members.push_back(e);
                d.lines.push_back(e);
            }
            // Filed straight into the dictionary: making 10,000 groups through
            // the name checks would take the setup minutes.
            auto group = std::make_shared<dxf::Group>();
            group->set_owner(dict->handle_value());
            d.doc->objects().add_object(group);
            group->set_reactors({dict->handle()});
            dict->set_entry("G" + std::to_string(g), group->handle());
            group->set_data(members);
        }
        groups::after_command(*d.doc, {});
        return d;
    }();
    return made;
}

/// A move of one line: nothing leaves the drawing.
void BM_AfterCommand_OneEntityEdited(benchmark::State& state) {
    Drawing& d = drawing();
    const EntityPtr& e = d.lines[d.lines.size() / 2];
    double dx = 1;
    for (auto _ : state) {
        state.PauseTiming();
        pelmio::MoveEntityCommand(d.doc.get(), e, dx, 0).execute();
        dx = -dx;
        state.ResumeTiming();
        benchmark::DoNotOptimize(groups::after_command(*d.doc, {}));
    }
}
BENCHMARK(BM_AfterCommand_OneEntityEdited)->Unit(benchmark::kMicrosecond);

/// A delete of one member, then (untimed) its undo.
void BM_AfterCommand_OneMemberDeleted(benchmark::State& state) {
    Drawing& d = drawing();
    const EntityPtr& e = d.lines[d.lines.size() / 2 + 3];
    for (auto _ : state) {
        state.PauseTiming();
        pelmio::DeleteEntityCommand cmd(d.doc.get(), e);
        cmd.execute();
        state.ResumeTiming();
        benchmark::DoNotOptimize(groups::after_command(*d.doc, {}));
        state.PauseTiming();
        cmd.undo();
        groups::after_command(*d.doc, {{e, e}});
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AfterCommand_OneMemberDeleted)->Unit(benchmark::kMicrosecond);

/// One member replaced by a copy that takes its place.
void BM_AfterCommand_OneMemberReplaced(benchmark::State& state) {
    Drawing& d = drawing();
    std::size_t at = d.lines.size() / 3;
    for (auto _ : state) {
        state.PauseTiming();
        EntityPtr old = d.lines[at];
        EntityPtr copy = dxf::copy(*old);
        d.doc->modelspace().add_entity(copy);
        d.doc->modelspace().delete_entity(old);
        d.lines[at] = copy;
        state.ResumeTiming();
        benchmark::DoNotOptimize(groups::after_command(*d.doc, {{old, copy}}));
    }
}
BENCHMARK(BM_AfterCommand_OneMemberReplaced)->Unit(benchmark::kMicrosecond);

/// A click on one member grown to its group.
void BM_ExpandClick(benchmark::State& state) {
    Drawing& d = drawing();
    const std::vector<EntityPtr> clicked{d.lines[d.lines.size() / 4 + 5]};
    for (auto _ : state) benchmark::DoNotOptimize(groups::expand(*d.doc, clicked));
    state.counters["selected"] = static_cast<double>(groups::expand(*d.doc, clicked).size());
}
BENCHMARK(BM_ExpandClick)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
