#include "core/history/groups_sync.h"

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

// Installed once at start-up, before any command runs.
std::shared_ptr<GroupSync>& group_sync_slot() {
    static std::shared_ptr<GroupSync> service;
    return service;
}

} // namespace

GroupSync* group_sync_if_installed() noexcept { return group_sync_slot().get(); }

void set_group_sync(std::shared_ptr<GroupSync> service) { group_sync_slot() = std::move(service); }

} // namespace pelmio
