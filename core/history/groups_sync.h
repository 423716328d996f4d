#pragma once
// What the history needs of the drawing's groups: the set of entities a delete
// took out of their layout without destroying them, and the step that keeps
// group members in line after every command. That step is the groups
// module's, the one implementation of the groups' rules; it installs it
// through set_group_sync, and without it the history has no groups to keep.
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/model/entity.h"

namespace pelmio {

using dxf::EntityPtr;

/// (old, new): old has left the drawing, new is the live entity that stands for it.
struct ReplacementPair {
    EntityPtr old_entity;
    EntityPtr new_entity;
};
using ReplacementPairs = std::vector<ReplacementPair>;

/// A weak set of entities: membership keeps no entity alive.
class DetachedSet {
public:
    void add(const EntityPtr& e);
    void remove(const dxf::Entity* e);
    bool contains(const dxf::Entity* e) const;
    bool empty() const;
    void clear() { _members.clear(); }

private:
    void prune() const;
    mutable std::unordered_map<const dxf::Entity*, std::weak_ptr<dxf::Entity>> _members;
};

/// The entities that deletes hold detached for their undo (window thread only).
DetachedSet& DETACHED();

/// The groups' side of the sync after every command run.
class GroupSync {
public:
    virtual ~GroupSync() = default;
    /// Puts each new entity where its old one stood in the groups and takes
    /// members that have left the drawing out, remembering their places.
    /// Returns (members put back, members taken out).
    virtual std::pair<int, int> after_command(dxf::Document& doc, const ReplacementPairs& pairs) = 0;
};

/// The installed sync, or null.
GroupSync* group_sync_if_installed() noexcept;
/// Installs the sync; null uninstalls it.
void set_group_sync(std::shared_ptr<GroupSync> service);

} // namespace pelmio
