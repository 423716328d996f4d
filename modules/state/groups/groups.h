#pragma once
// Groups: named sets of entities that are picked and moved as one, kept in
// the drawing as DXF GROUP objects of the ACAD_GROUP dictionary so that other
// programs' groups (unnamed "*A1" ones included) work the same way. Reading,
// making, dissolving, renaming and copying them, growing a selection by them,
// and keeping their members in line with the entities after every command.
//
// Refusals the user sees are UserError (the value errors) with their Japanese
// sentence; a group that is not there is a dxf::DxfKeyError naming it.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/history/groups_sync.h"
#include "core/services/groups.h"
#include "dxf/document/document.h"
#include "dxf/named/groups.h"

namespace pelmio::groups {

/// Proposed names are this prefix followed by 1, 2, 3 ...
inline constexpr std::string_view AUTO_NAME_PREFIX = "グループ";

/// The entities deletes hold outside the drawing for their undo (weakly held).
using pelmio::DETACHED;

/// (dictionary key, group).
using NamedGroup = std::pair<std::string, dxf::GroupPtr>;
/// Whether a member may join a grown selection.
using Allow = std::function<bool(const EntityPtr&)>;

/// The drawing's groups collection, or nothing when it cannot hold groups.
std::optional<dxf::GroupCollection> collection(dxf::Document& doc);
/// The GROUP objects in dictionary order; entries that are not a group in
/// existence are passed over. Empty without a collection.
std::vector<NamedGroup> iter_groups(const dxf::Document& doc);
/// True when the dictionary has any entry at all.
bool has_groups(const dxf::Document& doc);
std::vector<std::string> group_names(const dxf::Document& doc);
/// The first group whose name is the same name, or (nothing, null).
std::pair<std::optional<std::string>, dxf::GroupPtr> find(const dxf::Document& doc, std::string_view name);

/// The members still in the drawing, in list order.
std::vector<EntityPtr> members(const dxf::Group& group);
bool is_unnamed(const dxf::Group& group);
bool is_selectable(const dxf::Group& group);

/// Every group holding any of the live entities, in dictionary order, once each.
std::vector<NamedGroup> groups_of(dxf::Document& doc, const std::vector<EntityPtr>& entities);
/// The entities followed by the members of their selectable groups that are
/// live, in the same layout as the entity that brought them and allowed; one
/// level only (a member's other groups are not followed).
std::vector<EntityPtr> expand(dxf::Document& doc, const std::vector<EntityPtr>& entities, const Allow& allow = {});

/// After a command run: puts each returning entity where its old one stood
/// and takes members that left the drawing out, remembering their places.
/// Returns (members put back, members dropped).
std::pair<int, int> after_command(dxf::Document& doc, const ReplacementPairs& replaced);

/// "" when `name` may name a group, else the reason for the user; `current`
/// is the group's present name while it is being renamed.
std::string check_name(const dxf::Document& doc, std::string_view name,
                       std::optional<std::string_view> current = std::nullopt);
/// The first free AUTO_NAME_PREFIX name.
std::string next_name(const dxf::Document& doc);

/// A new group of the live entities (each once, in order). The name is not
/// checked against the name rules: callers check typed names first, and
/// restores and copies pass names that exist already ("*A1" included).
/// Nothing is left in the drawing when it raises.
dxf::GroupPtr create(dxf::Document& doc, std::string_view name, const std::vector<EntityPtr>& entities,
                     std::string_view description = {}, bool unnamed = false, bool selectable = true);
/// Dissolves the group: its members keep their geometry and lose the
/// group's handle from their reactors, also those that are out of the
/// drawing at the moment and may come back through an undo.
GroupSnapshot remove(dxf::Document& doc, std::string_view name);
/// The group made again from a snapshot, with the members still live.
dxf::GroupPtr restore(dxf::Document& doc, const GroupSnapshot& snapshot);
/// Files the group under the trimmed new name and clears its unnamed flag;
/// returns the flag as it was.
bool rename(dxf::Document& doc, std::string_view old_name, std::string_view new_name);
/// The undo of rename: the group found by `current` is filed under `old_name` again.
void rename_back(dxf::Document& doc, std::string_view current, std::string_view old_name, bool was_unnamed);

/// Copies the source's groups into the target, src_list[i] having been
/// copied as dst_list[i]. Returns (groups copied, groups not copied).
std::pair<int, int> copy_groups(const dxf::Document& src_doc, dxf::Document& dst_doc,
                                const std::vector<EntityPtr>& src_list, const std::vector<EntityPtr>& dst_list);

/// Makes the history and the named-object commands use this module and its name trim.
void install_groups();

} // namespace pelmio::groups
