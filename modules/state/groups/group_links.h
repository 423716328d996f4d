#pragma once
// Private to the groups module: the places members left (held weakly by the
// entity objects), which objects a drawing's members are, and the name rules
// as groups apply them.
#include <string>
#include <string_view>

#include "dxf/document/document.h"
#include "dxf/named/groups.h"
#include "modules/state/groups/name_rules.h"

namespace pelmio::groups {

/// Notes the objects of the group's members, so that a member that leaves
/// the drawing can still be told by its object.
void note_members(dxf::Document& doc, const dxf::Group& group);
/// Before the group `name` is dissolved: takes its handle out of the reactors
/// of the entities that left it and may return, now or, for those whose
/// object is not known, when they come back.
void forget_dissolved_group(dxf::Document& doc, std::string_view name, std::string_view group_handle);

} // namespace pelmio::groups
