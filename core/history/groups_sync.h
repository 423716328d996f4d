#pragma once
// What the history needs of the drawing's groups: the set of entities a delete
// took out of their layout without destroying them, and the step that keeps
// group members in line after every command. The default sync works over the
// drawing's GROUP objects (DxfGroupSync, through the groups service of
// core/services/groups.h) and over the small in-memory group table of a
// drawing that has one; the groups feature replaces it through set_group_sync.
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

/// The service the history calls; DxfGroupSync by default.
GroupSync& group_sync();
void set_group_sync(std::shared_ptr<GroupSync> service);

/// The in-memory group table of a drawing (kept in its app data).
struct MemoryGroups {
    struct Group {
        std::string name;
        std::vector<EntityPtr> members;
    };
    /// A place a member left: group name and index.
    struct Place {
        std::string group;
        std::size_t index = 0;
    };
    std::vector<Group> groups;
    std::vector<std::pair<EntityPtr, std::vector<Place>>> places;

    /// The table of a drawing; created when `create`, else null when it has none.
    static MemoryGroups* of(dxf::Document& doc, bool create);
    Group* find(std::string_view name);
};

/// The default sync over MemoryGroups.
class MemoryGroupSync : public GroupSync {
public:
    std::pair<int, int> after_command(dxf::Document& doc, const ReplacementPairs& pairs) override;
};

/// The group sync over the drawing's GROUP objects (and over the in-memory
/// table of a drawing that has one). Members are found by handle, so a member
/// that left the drawing is still listed until the sync takes it out; its
/// place is remembered under its handle for its return.
class DxfGroupSync : public GroupSync {
public:
    std::pair<int, int> after_command(dxf::Document& doc, const ReplacementPairs& pairs) override;
};

} // namespace pelmio
