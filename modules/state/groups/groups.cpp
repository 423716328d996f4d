/*
 * Reads and changes a drawing's groups through the ACAD_GROUP dictionary, resolving each handle in
 * the entity database on each call, so nothing is cached between calls. A name from outside goes
 * through find, which gives back the stored key and the object; remove, rename and rename_back
 * then work with that stored spelling. create makes the group, and restore and copy_groups go
 * through it, so they meet the same duplicate and layout checks. The two service classes near the
 * end forward to these functions, and install_groups hands them to the commands and the history.
 */
#include "modules/state/groups/groups.h"

#include <algorithm>
#include <unordered_set>

#include "core/base/log.h"
#include "core/base/user_error.h"
#include "core/history/entity_refs.h"
#include "core/services/object_names.h"
#include "modules/state/cad_names/cad_names.h"
#include "dxf/document/blocks.h"
#include "dxf/document/tables.h"
#include "dxf/errors.h"
#include "dxf/named/dictionaries.h"
#include "modules/state/groups/group_links.h"
#include "modules/state/groups/name_rules.h"

namespace pelmio::groups {

namespace {

/// The ACAD_GROUP dictionary when the drawing has one; never created here.
dxf::DictionaryPtr group_dict(const dxf::Document& doc) {
    // A missing entry, or one of another type, also ends as null through the cast, so it reads the
    // same as a drawing without groups.
    if (doc.dxfversion() < dxf::R2000 || !doc.rootdict()) return nullptr;
    return std::dynamic_pointer_cast<dxf::Dictionary>(doc.rootdict()->get_object("ACAD_GROUP"));
}

// Builds the error and leaves the throwing to the caller, so that the control flow stays visible
// there.
dxf::DxfKeyError missing_group(std::string_view name) {
    return dxf::DxfKeyError("グループ「" + std::string(name) + "」がありません");
}

// Told to the user for whatever DxfError stops the building step of create, the mixed-layout error
// raised there included.
const char* const NOT_GROUPABLE = "グループにできない図形があります (モデル空間の図形だけを選んでください)";

/// The key under which the dictionary files the group, "" when none.
std::string key_of(const dxf::Document& doc, const dxf::Group& g) {
    // Searches by handle because a group made without a name is filed under a key its maker does
    // not know.
    dxf::DictionaryPtr dict = group_dict(doc);
    if (!dict) return {};
    const std::string handle = g.handle();
    for (const auto& [key, filed] : dict->entries()) {
        if (filed == handle) return key;
    }
    return {};
}

/// The layout an entity stands in, or null for one inside a block definition or in none.
dxf::BlockLayoutPtr layout_of(dxf::Document& doc, const EntityPtr& e) {
    // The lookup goes by block record handle and can answer an ordinary block definition as well;
    // the second test turns that away.
    dxf::BlockLayoutPtr space = doc.blocks().by_record_handle(e->owner_value());
    if (!space || !(space->is_modelspace() || space->is_layout())) return nullptr;
    return space;
}

} // namespace

// The version and root dictionary tests answer quietly; a DxfError from the constructor is logged
// and gives nothing too, while other exceptions pass to the caller.
std::optional<dxf::GroupCollection> collection(dxf::Document& doc) {
    if (doc.dxfversion() < dxf::R2000 || !doc.rootdict()) return std::nullopt;
    try {
        return dxf::GroupCollection(doc);
    } catch (const dxf::DxfError&) {
        log_caught("groups", "the drawing gives no groups collection");
        return std::nullopt;
    }
}

// The result holds copied names and shared pointers, so a caller may add, rename or remove groups
// while walking it.
std::vector<NamedGroup> iter_groups(const dxf::Document& doc) {
    std::vector<NamedGroup> out;
    dxf::DictionaryPtr dict = group_dict(doc);
    if (!dict) return out;
    out.reserve(dict->size());
    for (const auto& [name, handle] : dict->entries()) {
        auto g = std::dynamic_pointer_cast<dxf::Group>(doc.entitydb().get(handle));
        if (g && g->is_alive()) out.emplace_back(name, std::move(g));
    }
    return out;
}

// Entries are counted without being resolved, so this can be true while iter_groups comes back
// empty, for instance when the sole entry points at an erased group.
bool has_groups(const dxf::Document& doc) {
    dxf::DictionaryPtr dict = group_dict(doc);
    return dict && dict->size() > 0;
}

// Built on iter_groups, so check_name and next_name see just the names of living groups.
std::vector<std::string> group_names(const dxf::Document& doc) {
    std::vector<std::string> out;
    for (auto& [name, g] : iter_groups(doc)) out.push_back(name);
    return out;
}

std::pair<std::optional<std::string>, dxf::GroupPtr> find(const dxf::Document& doc, std::string_view name) {
    dxf::DictionaryPtr dict = group_dict(doc);
    if (!dict) return {std::nullopt, nullptr};
    // Both sides are compared as keys, so the spelling asked for may differ from the stored one.
    // The stored spelling is what is returned, since the dictionary calls of remove and rename
    // need it.
    const std::string wanted = group_name_key(name);
    for (const auto& [stored, handle] : dict->entries()) {
        if (group_name_key(stored) != wanted) continue;
        auto g = std::dynamic_pointer_cast<dxf::Group>(doc.entitydb().get(handle));
        // A dead entry under the same key does not end the search; a later living one can still be
        // found.
        if (g && g->is_alive()) return {stored, g};
    }
    return {std::nullopt, nullptr};
}

// Leaves the group's own handle list as it is: handles that lead to no entity in the drawing are
// passed over in the answer, not taken out. A group without a document gives an empty list.
std::vector<EntityPtr> members(const dxf::Group& group) {
    std::vector<EntityPtr> out;
    const dxf::Document* doc = group.doc();
    if (!doc) return out;
    out.reserve(group.size());
    for (const std::string& h : group.handles()) {
        auto e = std::dynamic_pointer_cast<dxf::Entity>(doc->entitydb().get(h));
        if (still_in_drawing(e)) out.push_back(std::move(e));
    }
    return out;
}

namespace {

/// A flag of the group, or `fallback` when it cannot be read.
bool read_flag(const dxf::Group& group, bool (dxf::Group::*flag)() const, bool fallback) {
    // The flag arrives as a pointer to a member function, so both flags share one guarded read and
    // differ in the fallback alone.
    try {
        return (group.*flag)();
    } catch (const std::exception&) {
        log_caught("groups", "a flag of a group could not be read");
        return fallback;
    }
}

} // namespace

// A flag that cannot be read counts as a named group.
bool is_unnamed(const dxf::Group& group) { return read_flag(group, &dxf::Group::unnamed, false); }

// A flag that cannot be read counts as selectable, the same default that create declares.
bool is_selectable(const dxf::Group& group) { return read_flag(group, &dxf::Group::selectable, true); }

std::string check_name(const dxf::Document& doc, std::string_view name, std::optional<std::string_view> current) {
    return group_name_problem(name, group_names(doc), current);
}

std::string next_name(const dxf::Document& doc) { return next_free_group_name(AUTO_NAME_PREFIX, group_names(doc)); }

dxf::GroupPtr create(dxf::Document& doc, std::string_view name, const std::vector<EntityPtr>& entities,
                     std::string_view description, bool unnamed, bool selectable) {
    // Asked before anything else, so a drawing that cannot hold groups is refused while it is
    // still unchanged.
    std::optional<dxf::GroupCollection> groups = collection(doc);
    if (!groups) throw UserError("この図面にはグループを残せません");
    const std::string wanted = cad_names::trim(name);
    // find compares by key, so a name that differs from an existing one in spelling alone can be
    // refused; the message shows the stored spelling.
    if (auto [stored, g] = find(doc, wanted); g) {
        throw UserError("「" + *stored + "」という名前のグループがすでにあります");
    }
    std::vector<EntityPtr> chosen;
    // Repeats are recognised by object identity and the first place is kept: a, b, a becomes a, b.
    std::unordered_set<const dxf::Entity*> seen;
    for (const EntityPtr& e : entities) {
        if (still_in_drawing(e) && seen.insert(e.get()).second) chosen.push_back(e);
    }
    // Made without a name first: the library's table rules refuse names that
    // other programs write ("*A3"), which restores and copies pass on.
    dxf::GroupPtr g = groups->new_group({}, description, selectable);
    // Undoes a half-made group. The key is looked up afresh because the failure may have come
    // before or after the renaming. Its own exceptions are logged and stopped here so that the
    // UserError still reaches the caller.
    const auto discard = [&] {
        try {
            g->clear();
            if (const std::string key = key_of(doc, *g); !key.empty()) groups->delete_group(key);
        } catch (const std::exception&) {
            log_caught("groups", "a group that could not be made was not taken away again");
        }
    };
    try {
        dxf::BlockLayoutPtr space;
        for (const EntityPtr& e : chosen) {
            // The first entity sets the layout and the rest must match it: two lines in model
            // space with one in a paper layout are refused. An empty list passes and gives an
            // empty group.
            dxf::BlockLayoutPtr here = layout_of(doc, e);
            if (!here || (space && here != space)) throw dxf::DxfValueError("members of different layouts");
            space = here;
        }
        // An empty name leaves the group under the key it received when it was made.
        if (const std::string key = key_of(doc, *g); !wanted.empty() && key != wanted) {
            dxf::rename_entry(*group_dict(doc), key, wanted);
        }
        // Written outright because the group was made nameless and named afterwards; the caller's
        // choice decides, not how it came to its name.
        g->set("unnamed", std::int64_t{unnamed ? 1 : 0});
        g->set_data(chosen);
    } catch (const dxf::DxfError&) {
        log_caught("groups", "a group was refused");
        discard();
        throw UserError(NOT_GROUPABLE);
    }
    note_members(doc, *g);
    return g;
}

GroupSnapshot remove(dxf::Document& doc, std::string_view name) {
    auto [stored, g] = find(doc, name);
    if (!g) throw missing_group(name);
    // Taken while the group is still whole, since description, flags and members are read from it.
    // Members out of the drawing at this moment are not in the snapshot, so restore does not bring
    // them back into the group.
    GroupSnapshot snap{*stored, g->description(), is_unnamed(*g), is_selectable(*g), members(*g)};
    const std::string handle = g->handle();
    // Members that are out of the drawing now keep the handle for their
    // return; with the group gone it would stay behind in their reactors.
    forget_dissolved_group(doc, *stored, handle);
    dxf::GroupCollection(doc).delete_group(*stored);
    return snap;
}

// Makes a new group object through create, so it raises UserError when the name has been taken
// meanwhile. With no member left alive the group comes back empty.
dxf::GroupPtr restore(dxf::Document& doc, const GroupSnapshot& snapshot) {
    std::vector<EntityPtr> live;
    for (const EntityPtr& e : snapshot.members) {
        if (still_in_drawing(e)) live.push_back(e);
    }
    return create(doc, snapshot.name, live, snapshot.description, snapshot.unnamed, snapshot.selectable);
}

bool rename(dxf::Document& doc, std::string_view old_name, std::string_view new_name) {
    auto [stored, g] = find(doc, old_name);
    if (!g) throw missing_group(old_name);
    // The refusal comes before the first change, so a bad name leaves key and flag as they were.
    if (std::string reason = check_name(doc, new_name, *stored); !reason.empty()) throw UserError(reason);
    const std::string wanted = cad_names::trim(new_name);
    // Read before the flag is cleared below; the caller needs the old value for rename_back.
    const bool was_unnamed = is_unnamed(*g);
    // Compared as text and not by key, so a change of spelling alone still refiles the entry. With
    // identical text the entry stays and just the flag is cleared.
    if (wanted != *stored) dxf::rename_entry(*group_dict(doc), *stored, wanted);
    g->set("unnamed", std::int64_t{0});
    return was_unnamed;
}

// Takes the old name without check_name: it was a stored name before and may be one that typed
// names are refused.
void rename_back(dxf::Document& doc, std::string_view current, std::string_view old_name, bool was_unnamed) {
    auto [stored, g] = find(doc, current);
    if (!g) throw missing_group(current);
    if (*stored != old_name) dxf::rename_entry(*group_dict(doc), *stored, old_name);
    g->set("unnamed", std::int64_t{was_unnamed ? 1 : 0});
}

std::pair<int, int> copy_groups(const dxf::Document& src_doc, dxf::Document& dst_doc, const std::vector<EntityPtr>& src_list,
                                const std::vector<EntityPtr>& dst_list) {
    const std::vector<NamedGroup> groups = iter_groups(src_doc);
    const int n = static_cast<int>(groups.size());
    if (groups.empty()) return {0, 0};
    // The lists are read as pairs, so unequal lengths mean that no pairing can be relied on and no
    // group is copied.
    if (src_list.size() != dst_list.size()) return {0, n};
    std::unordered_map<const dxf::Entity*, EntityPtr> copy_of;
    for (std::size_t i = 0; i < src_list.size(); ++i) {
        // One empty place or differing type shows the pairing is off, and the whole copy is given
        // up before the target is touched.
        if (!src_list[i] || !dst_list[i] || src_list[i]->dxftype() != dst_list[i]->dxftype()) return {0, n};
        copy_of.emplace(src_list[i].get(), dst_list[i]);
    }
    int copied = 0;
    for (const auto& [name, g] : groups) {
        const std::vector<EntityPtr> live = members(*g);
        std::vector<EntityPtr> mapped;
        for (const EntityPtr& m : live) {
            if (auto it = copy_of.find(m.get()); it != copy_of.end()) mapped.push_back(it->second);
        }
        // A group is copied with those members that have a copy: of three live members with two
        // copied, two go over. It is skipped when it has live members and none was copied; a group
        // that was already empty is copied empty.
        if (!live.empty() && mapped.empty()) continue;
        try {
            create(dst_doc, name, mapped, g->description(), is_unnamed(*g), is_selectable(*g));
            ++copied;
        } catch (const UserError& e) {
            // A refusal, such as a name already used in the target, costs this one group and the
            // loop goes on.
            log_line("groups", "グループ「" + name + "」を写せませんでした: " + e.what());
        }
    }
    // Skipped and refused groups count together: five groups with one skipped and one refused give
    // {3, 2}.
    return {copied, n - copied};
}

namespace {

/// The commands' service over this module.
class ModuleGroupsService : public GroupsService {
public:
    dxf::GroupPtr create(dxf::Document& doc, std::string_view name, const std::vector<EntityPtr>& entities,
                         std::string_view description, bool unnamed, bool selectable) override {
        // The namespace has to be written out: a bare create would find this method itself and
        // call it without end. The same holds for the other forwarding methods.
        return groups::create(doc, name, entities, description, unnamed, selectable);
    }
    GroupSnapshot remove(dxf::Document& doc, std::string_view name) override { return groups::remove(doc, name); }
    dxf::GroupPtr restore(dxf::Document& doc, const GroupSnapshot& snapshot) override {
        return groups::restore(doc, snapshot);
    }
    std::pair<std::optional<std::string>, dxf::GroupPtr> find(dxf::Document& doc, std::string_view name) override {
        return groups::find(doc, name);
    }
    bool rename(dxf::Document& doc, std::string_view old_name, std::string_view new_name) override {
        return groups::rename(doc, old_name, new_name);
    }
    void rename_back(dxf::Document& doc, std::string_view current, std::string_view old_name,
                     bool was_unnamed) override {
        groups::rename_back(doc, current, old_name, was_unnamed);
    }
    std::vector<std::pair<std::string, dxf::GroupPtr>> iter_groups(dxf::Document& doc) override {
        return groups::iter_groups(doc);
    }
};

// Lets the history reach after_command without depending on this module.
class ModuleGroupSync : public GroupSync {
public:
    std::pair<int, int> after_command(dxf::Document& doc, const ReplacementPairs& pairs) override {
        return groups::after_command(doc, pairs);
    }
};

} // namespace

// Neither class has fields, so one shared instance of each serves whichever document is passed in.
void install_groups() {
    set_name_trim(cad_names::trim);
    set_groups_service(std::make_shared<ModuleGroupsService>());
    set_group_sync(std::make_shared<ModuleGroupSync>());
}

} // namespace pelmio::groups
