#pragma once
// The undoable command and the one typed way to reach the entity references it
// holds. The history, the rebinding of replaced entities, the touched-entities
// rule and the locked-layer gate all read commands through visit_entity_refs,
// so the field names below (`entity`, `copied`, `_removed`, ...) are the
// interface between them and every command class.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_set>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/model/entity.h"

namespace pelmio {

using dxf::EntityPtr;
class Command;
using CommandPtr = std::shared_ptr<Command>;

/// Which entities a command changes, for the locked-layer gate. A command that
/// is not a leaf counts as "another command" (a creation, a layer change, ...).
struct LockLeaf {
    bool leaf = false;
    /// Leaving out the locked entities' part leaves the rest unchanged.
    bool separable = false;
    /// The reference fields that name the changed entities, in order.
    std::vector<std::string_view> fields;
};

/// Where a command puts new entities: its drawing and the destination layer names.
struct CreationLayers {
    const dxf::Document* doc = nullptr;
    std::vector<std::string> names;
};

/// Walks the entity references of commands. A command calls one method per
/// reference field; the visitor keeps the nesting level, enters every list,
/// record and nested command once, and lets a reference be replaced in place.
/// Levels follow the value graph: a root command is level 0, its fields level
/// 1, the elements of a list field level 2 and so on; containers deeper than
/// level 6 are not entered, so references down to level 7 are reached.
class EntityRefVisitor {
public:
    static constexpr int MAX_ENTER_LEVEL = 6;

    /// Called for every reference reached; `path` is the field path ("plan.touched").
    using RefFn = std::function<void(std::string_view path, EntityPtr& slot)>;
    /// Called for every command reached with its command depth (root 0); true enters it.
    using CommandFn = std::function<bool(Command& cmd, int command_depth)>;

    EntityRefVisitor(RefFn on_ref, CommandFn on_command, bool commands_only = false);

    /// Walks a root command at level 0.
    void walk(Command& root);

    /// A field that holds one entity (or nothing).
    void ref(std::string_view field, EntityPtr& slot);
    /// A list of entities, entered once.
    void refs(std::string_view field, std::vector<EntityPtr>& list);
    /// A field that holds a command.
    void command(std::string_view field, CommandPtr& slot);
    /// A list of commands (a batch's members), entered once.
    void commands(std::string_view field, std::vector<CommandPtr>& list);
    /// A record of the program's own (a plan, a snapshot), entered once; `body`
    /// reports its fields.
    void record(std::string_view field, const void* identity, const std::function<void()>& body);
    /// A set of entities: members that the visitor replaces are swapped for
    /// their new entity; members are not walked further.
    void ref_set(std::string_view field, std::set<EntityPtr>& set);
    /// A map keyed by entities: each value is walked by `value`, and a key that
    /// the visitor replaces is re-filed under its new entity.
    template <class V, class F>
    void ref_map(std::string_view field, std::map<EntityPtr, V>& map, F&& value);

    int level() const noexcept { return _level; }
    /// The command whose fields are being reported (null outside a walk).
    Command* current_command() const noexcept { return _current; }
    /// Its place among the commands entered so far, in pre-order (root 0).
    std::size_t current_index() const noexcept { return _current_index; }
    /// Whether the walk passed over a command because it lay too deep.
    bool pruned() const noexcept { return _pruned; }

private:
    bool enter(const void* identity);
    bool entered(const void* identity) const;
    std::string path_of(std::string_view field) const;

    RefFn _on_ref;
    CommandFn _on_command;
    bool _commands_only;
    int _level = 0;
    int _command_depth = 0;
    Command* _current = nullptr;
    std::size_t _current_index = 0;
    std::size_t _entered_commands = 0;
    bool _pruned = false;
    std::vector<std::string> _path;
    /// What was entered: a short list first, since most walks (one command's
    /// fields) enter a handful of things, then a set.
    std::vector<const void*> _visited_few;
    std::unordered_set<const void*> _visited;
};

/// An undoable change of an open drawing. execute applies it (raising on
/// failure after taking back its own partial work); undo takes back the last
/// execute. Commands hold live entity objects, never handles.
class Command {
public:
    virtual ~Command();
    virtual void execute() = 0;
    virtual void undo() = 0;
    /// Short name of the operation; by default the class name.
    virtual std::string description() const;
    /// The class name without namespace ("MoveEntityCommand").
    std::string class_name() const;

    /// Commands that change named objects only and no entity.
    virtual bool touches_no_entities() const { return false; }
    /// Whether running the command never points one of its reference fields
    /// at another entity: the history then notes no references before a run
    /// to find the replaced ones after it.
    virtual bool keeps_entity_refs() const { return false; }
    /// Reports every entity reference the command holds (fields, lists, maps,
    /// sets, own records and nested commands) to the visitor.
    virtual void visit_entity_refs(EntityRefVisitor&) {}
    /// The drawing the command edits (its `doc` field), or null.
    virtual dxf::Document* command_doc() const { return nullptr; }
    /// The reference fields whose entities the last run added, removed or
    /// changed, in order; nothing when that cannot be told cheaply.
    virtual std::optional<std::vector<std::string_view>> touched_fields() const { return std::nullopt; }
    /// What the locked-layer gate reads about the entities it changes.
    virtual LockLeaf lock_leaf() const { return {}; }
    /// The layers the command puts new entities on (checked before it runs).
    virtual CreationLayers creation_layers() const { return {}; }
};

/// The model space the commands of a drawing work on; DxfValueError without a drawing.
dxf::BlockLayout& modelspace_of(dxf::Document* doc);

/// A type's name without namespace, as the compiler spells the class ("UserError").
std::string short_type_name(const std::type_info& type);

/// The value of one named reference field of a command (`entity`, `copied`,
/// `_removed`, ...), null when the command has no such field or it holds nothing.
EntityPtr entity_field(Command& cmd, std::string_view field);
/// The entities of the named fields in the order of `fields` (each field may
/// hold one entity or a list); empty fields are left out.
std::vector<EntityPtr> entities_of_fields(Command& cmd, const std::vector<std::string_view>& fields);

template <class V, class F>
void EntityRefVisitor::ref_map(std::string_view field, std::map<EntityPtr, V>& map, F&& value) {
    const int level = _level + 1;
    if (_commands_only || level > MAX_ENTER_LEVEL || !enter(&map)) return;
    const int saved = _level;
    _level = level;
    _path.emplace_back(field);
    std::vector<EntityPtr> keys;
    keys.reserve(map.size());
    for (auto& kv : map) keys.push_back(kv.first);
    for (const EntityPtr& key : keys) {
        auto it = map.find(key);
        if (it == map.end()) continue;
        value(it->second);
        EntityPtr new_key = key;
        _on_ref(path_of({}), new_key);
        if (new_key != key) {
            V moved = std::move(it->second);
            map.erase(it);
            map.insert_or_assign(new_key, std::move(moved));
        }
    }
    _path.pop_back();
    _level = saved;
}

} // namespace pelmio
