// Membership that follows the entities: the members a command took out of the
// drawing leave their groups and their places are remembered; an undo that
// brings them (or copies of them) back puts them where they stood. Also the
// growth of a selection by groups, which finds an entity's groups through
// its reactors, as the format links them.
#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "core/base/log.h"
#include "core/history/entity_refs.h"
#include "modules/state/groups/group_links.h"
#include "modules/state/groups/groups.h"

namespace pelmio::groups {

namespace {

/// A place a member left: the group's dictionary key then, and its index.
struct Place {
    std::string group;
    std::size_t index = 0;
};
struct Link {
    std::weak_ptr<dxf::Entity> entity;
    std::vector<Place> places;
};
/// Removed member -> its places. Held weakly: the old objects live as long as
/// a command of some history can still bring them back.
using Links = std::unordered_map<const dxf::Entity*, Link>;

Links& LINKS() {
    static Links links;
    return links;
}

void prune_links() {
    std::erase_if(LINKS(), [](const auto& kv) { return kv.second.entity.expired(); });
}

/// The places of `e`, taken out of the map.
std::vector<Place> take_places(const EntityPtr& e) {
    Links& links = LINKS();
    auto it = links.find(e.get());
    if (it == links.end()) return {};
    std::vector<Place> out;
    // A dead weak reference at the same address was another object.
    if (it->second.entity.lock() == e) out = std::move(it->second.places);
    links.erase(it);
    return out;
}

void add_place(const EntityPtr& e, Place place) {
    Links& links = LINKS();
    if (links.size() >= 1024 && links.size() % 1024 == 0) prune_links();
    Link& link = links[e.get()];
    if (link.entity.lock() != e) link = Link{e, {}};
    link.places.push_back(std::move(place));
}

/// What the sync keeps per drawing: the objects of the members it has met,
/// the places of members it left without knowing their object (a delete
/// keeps an entity's handle, so its return is still told by it), and the
/// marks of the last run that left every group with live members only.
struct SyncState {
    std::unordered_map<dxf::Handle, std::weak_ptr<dxf::Entity>> objects;
    std::unordered_map<dxf::Handle, std::vector<Place>> places_by_handle;
    /// Handles of the groups dissolved here, never to be named by a returning entity.
    std::unordered_set<std::string> dissolved;
    bool objects_noted = false;
    bool clean = false;
    std::size_t stored = 0;
    dxf::Handle next_handle = 0;
    /// (member handle, a group that may list it): every listing is in, and
    /// a group that has let the handle go may still be. Holds while
    /// Group::member_edits() stays at `indexed_edits`; made, sorted, by a
    /// run that looked at every member, flat because a drawing may have a
    /// hundred thousand members. Listings made since by this module are in
    /// `groups_added`.
    std::vector<std::pair<dxf::Handle, const dxf::Group*>> groups_by_member;
    std::unordered_multimap<dxf::Handle, const dxf::Group*> groups_added;
    bool indexed = false;
    std::uint64_t indexed_edits = 0;
    /// The entity table's count of removals at the end of the last run.
    std::uint64_t removals = 0;
};
constexpr const char* STATE_KEY = "pelmio_groups_sync";

SyncState& state_of(dxf::Document& doc) {
    auto& slot = doc.app_data()[STATE_KEY];
    if (auto* p = std::any_cast<std::shared_ptr<SyncState>>(&slot)) return **p;
    auto state = std::make_shared<SyncState>();
    slot = state;
    return *state;
}

/// An entity that comes back no longer names a group dissolved while it was away.
void drop_dissolved_reactors(dxf::Document& doc, const ReplacementPairs& replaced) {
    if (replaced.empty()) return;
    auto slot = doc.app_data().find(STATE_KEY);
    if (slot == doc.app_data().end()) return;
    const auto* state = std::any_cast<std::shared_ptr<SyncState>>(&slot->second);
    if (!state || (*state)->dissolved.empty()) return;
    for (const ReplacementPair& p : replaced) {
        if (!still_in_drawing(p.new_entity)) continue;
        for (const std::string& r : p.new_entity->reactors()) {
            if ((*state)->dissolved.count(r)) p.new_entity->discard_reactor(r);
        }
    }
}

/// The live entity a member handle names, or null.
EntityPtr live_member(const dxf::Document& doc, const std::string& hex) {
    const std::optional<dxf::Handle> h = dxf::parse_handle(hex);
    if (!h) return nullptr;
    const dxf::ObjectPtr* filed = doc.entitydb().objects().lookup(*h);
    if (!filed || !*filed || !(*filed)->is_alive()) return nullptr;
    auto e = std::dynamic_pointer_cast<dxf::Entity>(*filed);
    if (!e) return nullptr;
    const DetachedSet& detached = DETACHED();
    if (!detached.empty() && detached.contains(e.get())) return nullptr;
    return e;
}

/// Whether a member handle names an object that is in the drawing, without
/// taking hold of it: the scan after every command that removed something
/// asks this of every member.
bool member_live(const dxf::Document& doc, const DetachedSet& detached, const std::string& hex) {
    const std::optional<dxf::Handle> h = dxf::parse_handle(hex);
    if (!h) return false;
    const dxf::ObjectPtr* filed = doc.entitydb().objects().lookup(*h);
    if (!filed || !*filed || !(*filed)->is_alive()) return false;
    return detached.empty() || !detached.contains(static_cast<const dxf::Entity*>(filed->get()));
}

bool lists(const dxf::Group& g, const std::string& handle) {
    return std::find(g.handles().begin(), g.handles().end(), handle) != g.handles().end();
}

/// The groups among `candidates` (group handles) filed in the dictionary, in its order.
std::vector<NamedGroup> filed_groups(dxf::Document& doc, const std::unordered_set<std::string>& candidates) {
    std::vector<NamedGroup> out;
    if (candidates.empty()) return out;
    dxf::DictionaryPtr dict = doc.rootdict() ? std::dynamic_pointer_cast<dxf::Dictionary>(
                                                   doc.rootdict()->get_object("ACAD_GROUP"))
                                             : nullptr;
    if (!dict) return out;
    for (const auto& [name, handle] : dict->entries()) {
        if (!candidates.count(handle)) continue;
        auto g = std::dynamic_pointer_cast<dxf::Group>(doc.entitydb().get(handle));
        if (g && g->is_alive()) out.emplace_back(name, std::move(g));
    }
    return out;
}

/// The handles of the groups an entity names as reactors.
void reactor_groups(const EntityPtr& e, std::unordered_set<std::string>& out) {
    for (std::string& r : e->reactors()) out.insert(std::move(r));
}

} // namespace

void note_members(dxf::Document& doc, const dxf::Group& group) {
    SyncState& state = state_of(doc);
    for (const std::string& hex : group.handles()) {
        if (EntityPtr e = live_member(doc, hex)) state.objects[e->handle_value()] = e;
    }
}

void forget_dissolved_group(dxf::Document& doc, std::string_view name, std::string_view group_handle) {
    state_of(doc).dissolved.insert(std::string(group_handle));
    const std::string key = group_name_key(name);
    for (auto& [raw, link] : LINKS()) {
        EntityPtr e = link.entity.lock();
        if (!e) continue;
        const bool was_member = std::any_of(link.places.begin(), link.places.end(),
                                            [&](const Place& p) { return group_name_key(p.group) == key; });
        if (was_member) e->discard_reactor(group_handle);
    }
}

std::vector<NamedGroup> groups_of(dxf::Document& doc, const std::vector<EntityPtr>& entities) {
    if (entities.empty() || !has_groups(doc)) return {};
    std::unordered_set<std::string> candidates;
    std::vector<const EntityPtr*> live;
    for (const EntityPtr& e : entities) {
        if (!still_in_drawing(e)) continue;
        live.push_back(&e);
        reactor_groups(e, candidates);
    }
    std::vector<NamedGroup> out;
    for (NamedGroup& named : filed_groups(doc, candidates)) {
        const bool holds = std::any_of(live.begin(), live.end(),
                                       [&](const EntityPtr* e) { return lists(*named.second, (*e)->handle()); });
        if (holds) out.push_back(std::move(named));
    }
    return out;
}

std::vector<EntityPtr> expand(dxf::Document& doc, const std::vector<EntityPtr>& entities, const Allow& allow) {
    std::vector<EntityPtr> result = entities;
    if (result.empty() || !has_groups(doc)) return result;
    std::unordered_set<std::string> candidates;
    for (const EntityPtr& e : entities) {
        if (still_in_drawing(e)) reactor_groups(e, candidates);
    }
    const std::vector<NamedGroup> groups = filed_groups(doc, candidates);
    if (groups.empty()) return result;
    std::unordered_set<const dxf::Entity*> taken;
    for (const EntityPtr& e : result) taken.insert(e.get());
    for (const EntityPtr& e : entities) {
        if (!still_in_drawing(e)) continue;
        const std::string handle = e->handle();
        for (const auto& [name, g] : groups) {
            if (!is_selectable(*g) || !lists(*g, handle)) continue;
            for (const std::string& hex : g->handles()) {
                EntityPtr m = live_member(doc, hex);
                if (!m || taken.count(m.get()) || m->owner_value() != e->owner_value()) continue;
                if (allow && !allow(m)) continue;
                taken.insert(m.get());
                result.push_back(std::move(m));
            }
        }
    }
    return result;
}

namespace {

/// Calls `f` with every group the index has for the member handle.
template <typename F>
void for_each_indexed(const SyncState& state, dxf::Handle h, F&& f) {
    const auto& built = state.groups_by_member;
    auto it = std::lower_bound(built.begin(), built.end(), h, [](const auto& e, dxf::Handle v) { return e.first < v; });
    for (; it != built.end() && it->first == h; ++it) f(it->second);
    const auto [first, last] = state.groups_added.equal_range(h);
    for (auto added = first; added != last; ++added) f(added->second);
}

/// Adds the listings of `g` that the index lacks.
void index_group(SyncState& state, const dxf::Group& g) {
    for (const std::string& hex : g.handles()) {
        const std::optional<dxf::Handle> h = dxf::parse_handle(hex);
        if (!h) continue;
        bool known = false;
        for_each_indexed(state, *h, [&](const dxf::Group* listed) { known = known || listed == &g; });
        if (!known) state.groups_added.emplace(*h, &g);
    }
}

/// The index made anew from every listing of the groups.
void index_all(SyncState& state, const std::vector<NamedGroup>& groups) {
    state.groups_by_member.clear();
    state.groups_added.clear();
    for (const auto& [name, g] : groups) {
        for (const std::string& hex : g->handles()) {
            const std::optional<dxf::Handle> h = dxf::parse_handle(hex);
            if (h) state.groups_by_member.emplace_back(*h, g.get());
        }
    }
    std::sort(state.groups_by_member.begin(), state.groups_by_member.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    state.groups_by_member.shrink_to_fit();
}

/// The groups, in dictionary order, that may list one of the handles; none
/// listed in the index are left out.
std::vector<const NamedGroup*> groups_listing(const SyncState& state, const std::vector<NamedGroup>& groups,
                                              const std::vector<dxf::Handle>& handles) {
    std::unordered_set<const dxf::Group*> wanted;
    for (const dxf::Handle h : handles) for_each_indexed(state, h, [&](const dxf::Group* g) { wanted.insert(g); });
    std::vector<const NamedGroup*> out;
    if (wanted.empty()) return out;
    for (const NamedGroup& named : groups) {
        if (wanted.count(named.second.get())) out.push_back(&named);
    }
    return out;
}

} // namespace

std::pair<int, int> after_command(dxf::Document& doc, const ReplacementPairs& replaced) {
    drop_dissolved_reactors(doc, replaced);
    if (!has_groups(doc)) return {0, 0};
    SyncState& state = state_of(doc);
    const std::size_t stored = doc.entitydb().size();
    const dxf::Handle next_handle = doc.entitydb().next_handle();
    // Nothing came back, no object left or arrived and nothing is held
    // detached: every member is as live as after the last run.
    if (replaced.empty() && state.clean && state.stored == stored && state.next_handle == next_handle &&
        DETACHED().empty())
        return {0, 0};
    // After a run that left every member live, with no group changed since
    // but by this module, only the groups of the handles that left since can
    // hold a member out of the drawing: the others are not looked at. The
    // entities held detached are not in the table's account of removals.
    std::vector<dxf::Handle> left;
    const bool narrow = state.clean && state.indexed && state.indexed_edits == dxf::Group::member_edits() &&
                        DETACHED().empty() && doc.entitydb().removed_since(state.removals, left);
    state.clean = false;
    const std::vector<NamedGroup> groups = iter_groups(doc);
    // Name key -> group, made only when a remembered place is looked up.
    std::map<std::string, dxf::GroupPtr> by_key;
    const auto group_by_key = [&](const std::string& name) -> dxf::GroupPtr {
        if (by_key.empty()) {
            for (const auto& [stored, g] : groups) by_key.emplace(group_name_key(stored), g);
        }
        auto found = by_key.find(group_name_key(name));
        return found == by_key.end() ? nullptr : found->second;
    };
    int put_back = 0;
    int dropped = 0;

    // Direct replacement: a group that lists an old entity lists its new one in that place.
    std::unordered_map<std::string, EntityPtr> successor;
    std::vector<dxf::Handle> succeeded;
    for (const ReplacementPair& p : replaced) {
        if (p.old_entity && still_in_drawing(p.new_entity) && !still_in_drawing(p.old_entity) &&
            p.old_entity->handle() != p.new_entity->handle()) {
            successor[p.old_entity->handle()] = p.new_entity;
            succeeded.push_back(p.old_entity->handle_value());
        }
    }
    const auto replace_successors = [&](const dxf::GroupPtr& g) {
        for (std::size_t i = 0; i < g->handles().size(); ++i) {
            auto it = successor.find(g->handles()[i]);
            if (it == successor.end() || lists(*g, it->second->handle())) continue;
            g->replace_at(i, it->second);
            state.objects[it->second->handle_value()] = it->second;
            ++put_back;
        }
    };
    if (!successor.empty()) {
        if (narrow) {
            for (const NamedGroup* named : groups_listing(state, groups, succeeded)) {
                replace_successors(named->second);
                index_group(state, *named->second);
            }
        } else {
            for (const auto& [name, g] : groups) replace_successors(g);
        }
    }

    // Remembered places, gathered per group and inserted in ascending order of index.
    struct Return {
        std::size_t index;
        EntityPtr entity;
    };
    std::map<dxf::Group*, std::vector<Return>> returns;
    std::vector<dxf::GroupPtr> order;
    for (const ReplacementPair& p : replaced) {
        if (!p.old_entity) continue;
        std::vector<Place> places = take_places(p.old_entity);
        if (auto by_handle = state.places_by_handle.find(p.old_entity->handle_value());
            by_handle != state.places_by_handle.end()) {
            places.insert(places.end(), by_handle->second.begin(), by_handle->second.end());
            state.places_by_handle.erase(by_handle);
        }
        if (places.empty() || !still_in_drawing(p.new_entity)) continue;
        for (const Place& place : places) {
            dxf::GroupPtr g = group_by_key(place.group);
            if (!g) continue;
            auto& list = returns[g.get()];
            if (list.empty()) order.push_back(g);
            list.push_back({place.index, p.new_entity});
        }
    }
    for (const dxf::GroupPtr& g : order) {
        auto& list = returns[g.get()];
        std::stable_sort(list.begin(), list.end(), [](const Return& a, const Return& b) { return a.index < b.index; });
        for (const Return& r : list) {
            if (g->insert(r.index, r.entity)) {
                state.objects[r.entity->handle_value()] = r.entity;
                ++put_back;
            }
        }
        if (narrow) index_group(state, *g);
    }

    // Members out of the drawing leave their groups; their places are remembered.
    const DetachedSet& detached = DETACHED();
    const auto drop_gone = [&](const std::string& name, const dxf::GroupPtr& g) {
        std::vector<std::size_t> gone;
        for (std::size_t i = 0; i < g->handles().size(); ++i) {
            if (!member_live(doc, detached, g->handles()[i])) {
                gone.push_back(i);
            } else if (!state.objects_noted) {
                // Met once, so that its object is known when it leaves; later
                // members come through this module, which notes them.
                if (EntityPtr m = live_member(doc, g->handles()[i])) state.objects.try_emplace(m->handle_value(), m);
            }
        }
        for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
            const std::optional<dxf::Handle> h = dxf::parse_handle(g->handles()[*it]);
            EntityPtr object;
            if (h) {
                if (auto known = state.objects.find(*h); known != state.objects.end()) object = known->second.lock();
            }
            // The library leaves the reactor on an entity out of the drawing, for its return.
            g->remove_at(*it);
            if (object) add_place(object, Place{name, *it});
            else if (h) state.places_by_handle[*h].push_back(Place{name, *it});
            ++dropped;
        }
    };
    if (narrow) {
        for (const NamedGroup* named : groups_listing(state, groups, left)) drop_gone(named->first, named->second);
    } else {
        for (const auto& [name, g] : groups) drop_gone(name, g);
        index_all(state, groups);
        state.indexed = true;
    }
    state.indexed_edits = dxf::Group::member_edits();
    state.objects_noted = true;
    state.clean = true;
    state.stored = doc.entitydb().size();
    state.next_handle = doc.entitydb().next_handle();
    state.removals = doc.entitydb().removals();
    return {put_back, dropped};
}

} // namespace pelmio::groups
