#include "core/history/groups_sync.h"

#include <algorithm>
#include <any>
#include <map>

#include "core/history/entity_refs.h"
#include "dxf/named/dictionaries.h"
#include "dxf/named/groups.h"
#include "dxf/document/tables.h"

namespace pelmio {

void DetachedSet::prune() const {
    std::erase_if(_members, [](const auto& kv) { return kv.second.expired(); });
}

void DetachedSet::add(const EntityPtr& e) {
    if (!e) return;
    prune();
    _members[e.get()] = e;
}

void DetachedSet::remove(const dxf::Entity* e) { _members.erase(e); }

bool DetachedSet::contains(const dxf::Entity* e) const {
    auto it = _members.find(e);
    if (it == _members.end()) return false;
    // A dead weak reference at the same address is another object.
    EntityPtr held = it->second.lock();
    return held && held.get() == e;
}

bool DetachedSet::empty() const {
    prune();
    return _members.empty();
}

DetachedSet& DETACHED() {
    static DetachedSet set;
    return set;
}

namespace {

std::shared_ptr<GroupSync>& group_sync_slot() {
    static std::shared_ptr<GroupSync> service = std::make_shared<DxfGroupSync>();
    return service;
}

constexpr const char* GROUPS_KEY = "pelmio_memory_groups";

bool holds(const MemoryGroups::Group& g, const EntityPtr& e) {
    return std::find(g.members.begin(), g.members.end(), e) != g.members.end();
}

} // namespace

GroupSync& group_sync() { return *group_sync_slot(); }

void set_group_sync(std::shared_ptr<GroupSync> service) {
    group_sync_slot() = service ? std::move(service) : std::make_shared<DxfGroupSync>();
}

MemoryGroups* MemoryGroups::of(dxf::Document& doc, bool create) {
    auto& data = doc.app_data();
    auto it = data.find(GROUPS_KEY);
    if (it != data.end()) {
        if (auto* p = std::any_cast<std::shared_ptr<MemoryGroups>>(&it->second)) return p->get();
    }
    if (!create) return nullptr;
    auto table = std::make_shared<MemoryGroups>();
    data[GROUPS_KEY] = table;
    return table.get();
}

MemoryGroups::Group* MemoryGroups::find(std::string_view name) {
    const std::string key = dxf::name_key(name);
    for (Group& g : groups) {
        if (dxf::name_key(g.name) == key) return &g;
    }
    return nullptr;
}

std::pair<int, int> MemoryGroupSync::after_command(dxf::Document& doc, const ReplacementPairs& pairs) {
    MemoryGroups* table = MemoryGroups::of(doc, false);
    if (!table || table->groups.empty()) return {0, 0};
    int put_back = 0;
    int taken_out = 0;
    // 1. A group that still lists a replaced entity lists its replacement.
    for (const ReplacementPair& p : pairs) {
        if (still_in_drawing(p.old_entity) || !still_in_drawing(p.new_entity)) continue;
        for (MemoryGroups::Group& g : table->groups) {
            if (holds(g, p.new_entity)) continue;
            for (EntityPtr& m : g.members) {
                if (m == p.old_entity) {
                    m = p.new_entity;
                    ++put_back;
                    break;
                }
            }
        }
    }
    // 2. A returning entity takes the places remembered for its old one.
    for (const ReplacementPair& p : pairs) {
        auto it = std::find_if(table->places.begin(), table->places.end(),
                               [&](const auto& entry) { return entry.first == p.old_entity; });
        if (it == table->places.end()) continue;
        std::vector<MemoryGroups::Place> places = it->second;
        table->places.erase(it);
        std::sort(places.begin(), places.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
        for (const MemoryGroups::Place& place : places) {
            MemoryGroups::Group* g = table->find(place.group);
            if (!g || holds(*g, p.new_entity)) continue;
            const std::size_t at = std::min(place.index, g->members.size());
            g->members.insert(g->members.begin() + static_cast<std::ptrdiff_t>(at), p.new_entity);
            ++put_back;
        }
    }
    // 3. Members that have left the drawing leave their groups, remembering where they stood.
    for (MemoryGroups::Group& g : table->groups) {
        for (std::size_t i = g.members.size(); i-- > 0;) {
            const EntityPtr m = g.members[i];
            if (still_in_drawing(m)) continue;
            auto it = std::find_if(table->places.begin(), table->places.end(),
                                   [&](const auto& entry) { return entry.first == m; });
            if (it == table->places.end()) {
                table->places.push_back({m, {}});
                it = std::prev(table->places.end());
            }
            it->second.push_back({g.name, i});
            g.members.erase(g.members.begin() + static_cast<std::ptrdiff_t>(i));
            ++taken_out;
        }
    }
    return {put_back, taken_out};
}

namespace {

struct GroupPlace {
    std::string group;
    std::size_t index = 0;
};
/// Member handle -> the places it left, kept with the drawing.
using GroupPlaces = std::map<std::string, std::vector<GroupPlace>>;
constexpr const char* PLACES_KEY = "pelmio_group_places";

GroupPlaces& places_of(dxf::Document& doc) {
    auto& slot = doc.app_data()[PLACES_KEY];
    if (auto* p = std::any_cast<std::shared_ptr<GroupPlaces>>(&slot)) return **p;
    auto places = std::make_shared<GroupPlaces>();
    slot = places;
    return *places;
}

bool lists(const dxf::Group& g, const std::string& handle) {
    return std::find(g.handles().begin(), g.handles().end(), handle) != g.handles().end();
}

// The live GROUP objects of the drawing's ACAD_GROUP dictionary, read
// straight from the DXF objects: the history sits below the groups feature
// and must not call back into it; a groups feature with a service of its own
// plugs in its own GroupSync as well.
std::vector<std::pair<std::string, dxf::GroupPtr>> live_groups(dxf::Document& doc) {
    std::vector<std::pair<std::string, dxf::GroupPtr>> out;
    if (doc.dxfversion() < dxf::R2000 || !doc.rootdict()) return out;
    auto dict = std::dynamic_pointer_cast<dxf::Dictionary>(doc.rootdict()->get_object("ACAD_GROUP"));
    if (!dict) return out;
    for (const auto& [name, handle] : dict->entries()) {
        auto g = std::dynamic_pointer_cast<dxf::Group>(doc.entitydb().get(handle));
        if (g && g->is_alive()) out.emplace_back(name, g);
    }
    return out;
}

dxf::GroupPtr live_group_named(const std::vector<std::pair<std::string, dxf::GroupPtr>>& groups,
                               std::string_view name) {
    const std::string key = dxf::name_key(name);
    for (const auto& [stored, g] : groups) {
        if (dxf::name_key(stored) == key) return g;
    }
    return nullptr;
}

bool member_in_drawing(dxf::Document& doc, const std::string& handle) {
    return still_in_drawing(std::dynamic_pointer_cast<dxf::Entity>(doc.entitydb().get(handle)));
}

} // namespace

std::pair<int, int> DxfGroupSync::after_command(dxf::Document& doc, const ReplacementPairs& pairs) {
    auto [put_back, taken_out] = MemoryGroupSync().after_command(doc, pairs);
    auto groups = live_groups(doc);
    if (groups.empty()) return {put_back, taken_out};
    // 1. A group that still lists a replaced entity lists its replacement.
    for (const ReplacementPair& p : pairs) {
        if (!p.old_entity || !p.new_entity || still_in_drawing(p.old_entity) || !still_in_drawing(p.new_entity)) continue;
        const std::string old_handle = p.old_entity->handle();
        for (auto& [name, g] : groups) {
            if (lists(*g, p.new_entity->handle())) continue;
            auto it = std::find(g->handles().begin(), g->handles().end(), old_handle);
            if (it == g->handles().end()) continue;
            g->replace_at(static_cast<std::size_t>(it - g->handles().begin()), p.new_entity);
            ++put_back;
        }
    }
    // 2. A returning entity takes the places remembered for its old one.
    GroupPlaces& places = places_of(doc);
    for (const ReplacementPair& p : pairs) {
        if (!p.old_entity || !p.new_entity || !still_in_drawing(p.new_entity)) continue;
        auto it = places.find(p.old_entity->handle());
        if (it == places.end()) continue;
        std::vector<GroupPlace> where = std::move(it->second);
        places.erase(it);
        std::sort(where.begin(), where.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
        for (const GroupPlace& place : where) {
            dxf::GroupPtr g = live_group_named(groups, place.group);
            if (!g || lists(*g, p.new_entity->handle())) continue;
            g->insert(place.index, p.new_entity);
            ++put_back;
        }
    }
    // 3. Members that have left the drawing leave their groups, remembering where they stood.
    for (auto& [name, g] : groups) {
        for (std::size_t i = g->handles().size(); i-- > 0;) {
            if (member_in_drawing(doc, g->handles()[i])) continue;
            const std::string handle = g->remove_at(i);
            places[handle].push_back({name, i});
            ++taken_out;
        }
    }
    return {put_back, taken_out};
}

} // namespace pelmio
