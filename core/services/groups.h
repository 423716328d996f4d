#pragma once
// What the named-object commands need of the groups feature: the drawing's
// DXF GROUP objects in its ACAD_GROUP dictionary, created, removed, restored
// from a snapshot, found and renamed. The groups module is the one
// implementation; it installs itself through set_groups_service.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/model/entity.h"
#include "dxf/named/groups.h"

namespace pelmio {

using dxf::EntityPtr;

/// A group as it was before it was removed.
struct GroupSnapshot {
    std::string name;
    std::string description;
    bool unnamed = false;
    bool selectable = true;
    /// The live members in group order.
    std::vector<EntityPtr> members;
};

/// Refusals the user sees are UserError with their Japanese message; a group
/// that is not there is a dxf::DxfKeyError.
class GroupsService {
public:
    virtual ~GroupsService() = default;
    /// A new GROUP of the live, distinct entities in the given order, all of
    /// one layout. The name is trimmed but not checked against the name rules
    /// (the dialogs check typed names first; restores and copies pass names
    /// that exist already, an unnamed "*A3" of another program among them).
    /// Nothing is left behind when it raises.
    virtual dxf::GroupPtr create(dxf::Document& doc, std::string_view name, const std::vector<EntityPtr>& entities,
                                 std::string_view description = {}, bool unnamed = false, bool selectable = true) = 0;
    /// Deletes the group (found without regard to case) and returns its
    /// snapshot; the entities stay.
    virtual GroupSnapshot remove(dxf::Document& doc, std::string_view name) = 0;
    /// create from a snapshot with those of its members still in the drawing.
    virtual dxf::GroupPtr restore(dxf::Document& doc, const GroupSnapshot& snapshot) = 0;
    /// (stored name, group) for the name compared without regard to case, or (nothing, null).
    virtual std::pair<std::optional<std::string>, dxf::GroupPtr> find(dxf::Document& doc, std::string_view name) = 0;
    /// Re-files the same group under the trimmed new name (name rules checked)
    /// and clears its unnamed flag; returns whether it had been unnamed.
    virtual bool rename(dxf::Document& doc, std::string_view old_name, std::string_view new_name) = 0;
    /// Re-files the group under its old name unchanged and sets the unnamed flag back.
    virtual void rename_back(dxf::Document& doc, std::string_view current, std::string_view old_name,
                             bool was_unnamed) = 0;
    /// (name, group) of every live GROUP in dictionary order; empty without a
    /// group dictionary (none is created).
    virtual std::vector<std::pair<std::string, dxf::GroupPtr>> iter_groups(dxf::Document& doc) = 0;
};

/// The installed service; UserError while none is installed.
GroupsService& groups_service();
/// Installs the service; null uninstalls it.
void set_groups_service(std::shared_ptr<GroupsService> service);

} // namespace pelmio
