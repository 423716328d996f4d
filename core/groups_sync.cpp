/*
 * Keeps group membership in step with entities that leave the drawing, return or are replaced.
 * DetachedSet remembers detached entities weakly, and _in_drawing consults it.
 * MemoryGroupSync::after_command works on the group table kept in the document's app_data: it
 * swaps replaced members, reinserts returning ones, then takes out those that left. That order
 * matters, since a replaced member would otherwise be removed before its successor could take its
 * place.
 */
#include "core/groups_sync.h"

#include <algorithm>
#include <any>

#include "core/entity_refs.h"
#include "core/services/groups.h"
#include "dxf/document/tables.h"

namespace pelmio {

void DetachedSet::prune() const {
    std::erase_if(_members, [](const auto& kv) { return kv.second.expired(); });
}

// Holds the entity weakly, so being in the set does not keep it alive. Assigning also overwrites a
// stale entry left by a dead object at the same address.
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

// Prunes first, so a set holding nothing but dead entries counts as empty.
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

// Null brings the default service back. A reference obtained earlier from group_sync() refers to
// the previous service, which survives only while someone else shares it.
void set_group_sync(std::shared_ptr<GroupSync> service) {
    group_sync_slot() = service ? std::move(service) : std::make_shared<DxfGroupSync>();
}

// The document's app_data shares ownership of the table and the caller gets a plain pointer.
// Without `create`, a missing entry or one of another type gives null.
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
        // A pair counts only when the old entity is gone and the new one is present; otherwise the
        // group keeps its member.
        if (_in_drawing(p.old_entity) || !_in_drawing(p.new_entity)) continue;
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
        // Copied because the erase on the next line destroys the entry. The places are used up
        // even if a group no longer exists.
        std::vector<MemoryGroups::Place> places = it->second;
        table->places.erase(it);
        std::sort(places.begin(), places.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
        for (const MemoryGroups::Place& place : places) {
            MemoryGroups::Group* g = table->find(place.group);
            if (!g || holds(*g, p.new_entity)) continue;
            // The group may have shrunk meanwhile: a remembered index of 5 in a group of 3 members
            // appends at 3.
            const std::size_t at = std::min(place.index, g->members.size());
            g->members.insert(g->members.begin() + static_cast<std::ptrdiff_t>(at), p.new_entity);
            ++put_back;
        }
    }
    // 3. Members that have left the drawing leave their groups, remembering where they stood.
    for (MemoryGroups::Group& g : table->groups) {
        // Going backwards keeps the recorded indices those of the list before this pass: when B
        // and D leave A, B, C, D, they are remembered at 1 and 3. Going forwards, D would be noted
        // at 2.
        for (std::size_t i = g.members.size(); i-- > 0;) {
            // A copy, not a reference, since the erase below removes the slot it came from.
            const EntityPtr m = g.members[i];
            if (_in_drawing(m)) continue;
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

} // namespace pelmio
